// The fast program against the straightforward reference program: on
// generated inputs of many shapes, and at thread counts 1, 2, 3 and 5, the
// whole standard output, standard error and exit status must be identical
// (the fast program's warnings about unreliable designs apart: they must be
// the same at every thread count).
// The inputs come from a fixed seed, so every run of the suite sees the same
// files; each shape is chosen to drive one path of the fits (zero columns
// and the refit, the 1e-20 pivot, non-finite inverses, dosages, empty
// families, wide families that need several coefficient chunks).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

enum Feature : unsigned {
    kZeroCv = 1u << 0,              // CV 1 is zero for everyone
    kZeroCovariate = 1u << 1,       // covariate 1 is zero for everyone
    kNoCarriers = 1u << 2,          // every RV genotype is 0
    kDosages = 1u << 3,             // CV and RV genotypes are dosages in [0, 2]
    kCopiedCovariate = 1u << 4,     // covariate 2 equals covariate 1
    kConstantCovariate = 1u << 5,   // covariate 1 is 3.0 for everyone
    kNearCopy = 1u << 6,            // covariate 2 is covariate 1 plus 1e-12 noise
    kHugeCovariate = 1u << 7,       // covariate 1 of the order of 1e160 (Gram overflows)
    kLargeCounts = 1u << 8,         // genotypes 300, -1 and 7 (CV 1, RV 2, RV 3)
    kZeroRv = 1u << 9,              // RV 1 is zero for everyone
    kAllCarriersHomozygous = 1u << 10,  // RV genotypes 0 or 2 only
    kTinyCovariate = 1u << 11,      // covariate 1 of the order of 1e-170 (squares underflow)
    kCvCopiesCovariate = 1u << 12,  // CV 1 equals covariate 1 (rounded to whole numbers)
    kWholeCountsAboveTwo = 1u << 13,  // RV 3 is 3 for some individuals (still whole counts)
};

struct Shape {
    const char *name;
    int nind, ncov, ncv, nrv;
    double cv_effect;  // trait effect of the first half of the CVs (0: none selected)
    double rv_effect;  // trait effect of the RVs, alternating in sign
    unsigned features;
};

void PrintTo(const Shape &s, std::ostream *os) { *os << s.name; }

// Realistic frequencies: CVs 0.05 to 0.5; RVs 0.01 to 0.08, so that small
// samples still hold carriers.
std::string make_ped(const Shape &s, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    auto genotype = [&](double f) { return (unit(rng) < f ? 1 : 0) + (unit(rng) < f ? 1 : 0); };
    std::vector<double> cv_freq(s.ncv), rv_freq(s.nrv);
    for (double &f : cv_freq) f = 0.05 + 0.45 * unit(rng);
    for (double &f : rv_freq) f = 0.01 + 0.07 * unit(rng);

    std::ostringstream out;
    char number[64];
    for (int i = 0; i < s.nind; i++) {
        std::vector<double> cov(s.ncov), cv(s.ncv), rv(s.nrv);
        for (double &c : cov) c = normal(rng);
        for (int v = 0; v < s.ncv; v++) cv[v] = genotype(cv_freq[v]);
        for (int r = 0; r < s.nrv; r++) rv[r] = genotype(rv_freq[r]);
        if (s.features & kDosages) {
            for (double &g : cv) g = fmin(2.0, fmax(0.0, g + 0.25 * (unit(rng) - 0.5)));
            for (double &g : rv)
                if (g > 0.0 || unit(rng) < 0.05) g = fmin(2.0, g + 0.5 * unit(rng));
        }
        if ((s.features & kAllCarriersHomozygous))
            for (double &g : rv) g = g > 0.0 ? 2.0 : 0.0;
        if ((s.features & kLargeCounts) && s.ncv > 0 && i % 7 == 3) cv[0] = 300.0;
        if ((s.features & kLargeCounts) && s.nrv > 1 && i % 5 == 1) rv[1] = -1.0;
        if ((s.features & kLargeCounts) && s.nrv > 2 && i % 11 == 2) rv[2] = 7.0;
        if ((s.features & kWholeCountsAboveTwo) && s.nrv > 2 && i % 13 == 4) rv[2] = 3.0;
        if ((s.features & kZeroCv) && s.ncv > 0) cv[0] = 0.0;
        if ((s.features & kZeroRv) && s.nrv > 0) rv[0] = 0.0;
        if (s.features & kNoCarriers)
            for (double &g : rv) g = 0.0;
        if (s.ncov > 0) {
            if (s.features & kZeroCovariate) cov[0] = 0.0;
            if (s.features & kConstantCovariate) cov[0] = 3.0;
            if (s.features & kHugeCovariate) cov[0] *= 1e160;
            if (s.features & kTinyCovariate) cov[0] *= 1e-170;
            if (s.ncov > 1 && (s.features & kCopiedCovariate)) cov[1] = cov[0];
            if (s.ncov > 1 && (s.features & kNearCopy)) cov[1] = cov[0] + 1e-12 * normal(rng);
            if (s.ncv > 0 && (s.features & kCvCopiesCovariate)) {
                cov[0] = (double)genotype(0.3);
                cv[0] = cov[0];
            }
        }
        double trait = 2.0 + normal(rng);
        for (int c = 0; c < s.ncov; c++)
            if (!(s.features & (kHugeCovariate | kTinyCovariate)) || c > 0)
                trait += 0.3 * cov[c];
        for (int v = 0; v < s.ncv / 2; v++) trait += s.cv_effect * cv[v];
        for (int r = 0; r < s.nrv; r++) trait += (r % 2 ? -1.0 : 1.0) * s.rv_effect * rv[r];

        snprintf(number, sizeof number, "%d", i + 1);
        out << number;
        for (double c : cov) {
            snprintf(number, sizeof number, " %.10g", c);
            out << number;
        }
        snprintf(number, sizeof number, " %.10g", trait);
        out << number;
        for (double g : cv) {
            snprintf(number, sizeof number, " %.6g", g);
            out << number;
        }
        for (double g : rv) {
            snprintf(number, sizeof number, " %.6g", g);
            out << number;
        }
        out << '\n';
    }
    return out.str();
}

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

ProgramRun run_program(const std::string &dir, const std::string &program, const std::string &env) {
    const std::string command = "cd '" + dir + "' && " + env + " '" + program +
                                "' >stdout.txt 2>stderr.txt";
    const int raw = system(command.c_str());
    ProgramRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_text(dir + "/stdout.txt");
    r.err = read_text(dir + "/stderr.txt");
    return r;
}

// Standard error without the lines of the warnings about unreliable designs,
// which only the fast program prints.
std::string without_warnings(const std::string &err) {
    std::istringstream lines(err);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.rfind("warning: ", 0) != 0) kept += line + "\n";
    return kept;
}

// Index of the first differing line, for the failure message.
std::string first_difference(const std::string &a, const std::string &b) {
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int line = 1;; line++) {
        const bool ga = (bool)std::getline(sa, la), gb = (bool)std::getline(sb, lb);
        if (!ga && !gb) return "none";
        if (!ga || !gb || la != lb)
            return "line " + std::to_string(line) + ": reference \"" + (ga ? la : "<end>") +
                   "\" fast \"" + (gb ? lb : "<end>") + "\"";
    }
}

class Equivalence : public temp_folder::TempFolder, public testing::WithParamInterface<Shape> {};

TEST_P(Equivalence, SameReportAtEveryThreadCount) {
    const Shape &s = GetParam();
    std::ofstream(dir_ + "/readin.par") << s.nind << ' ' << s.ncov << ' ' << s.ncv << ' ' << s.nrv
                                        << '\n';
    unsigned seed = 12345;
    for (const char *c = s.name; *c; c++) seed = seed * 31 + (unsigned char)*c;
    std::ofstream(dir_ + "/readin.ped", std::ios::binary) << make_ped(s, seed);

    const ProgramRun reference = run_program(dir_, DORNEL_REFERENCE, "");
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_NE(reference.out.find("Final Combined"), std::string::npos);
    std::string first_err;
    for (int threads : {1, 2, 3, 5}) {
        const ProgramRun fast =
            run_program(dir_, DORNEL_PROGRAM, "OMP_NUM_THREADS=" + std::to_string(threads));
        EXPECT_EQ(fast.status, reference.status) << "threads " << threads;
        EXPECT_EQ(without_warnings(fast.err), reference.err) << "threads " << threads;
        if (threads == 1) first_err = fast.err;
        EXPECT_EQ(fast.err, first_err) << "threads " << threads;
        EXPECT_TRUE(fast.out == reference.out)
            << "threads " << threads << ", first difference at "
            << first_difference(reference.out, fast.out);
    }
}

// Sizes stay small: every shape runs the reference once and the program four
// times, in the sanitizer build too.
const Shape kShapes[] = {
    // name, nind, ncov, ncv, nrv, cv effect, rv effect, features
    {"realistic", 400, 3, 6, 12, 0.4, 0.8, 0},
    {"no_cv_selected", 300, 2, 5, 8, 0.0, 0.0, 0},
    {"many_cvs_selected", 500, 4, 10, 15, 0.6, 0.5, 0},
    {"wide_cv_family", 350, 6, 40, 6, 0.3, 0.6, 0},          // CV family of 47 columns
    {"wide_rv_family", 600, 20, 24, 10, 0.5, 0.6, 0},         // many selected CVs
    {"ncov0", 300, 0, 4, 9, 0.5, 0.7, 0},
    {"ncv0", 300, 3, 0, 9, 0.0, 0.7, 0},
    {"ncov0_ncv0", 200, 0, 0, 6, 0.0, 0.7, 0},
    {"nrv0", 250, 2, 4, 0, 0.5, 0.0, 0},
    {"nrv1", 250, 2, 4, 1, 0.5, 0.9, 0},
    {"nrv0_ncov0_ncv0", 50, 0, 0, 0, 0.0, 0.0, 0},
    {"tiny_n", 9, 2, 3, 4, 0.5, 0.5, 0},                      // ncov + ncv + 4 individuals
    {"zero_cv", 300, 2, 5, 8, 0.5, 0.6, kZeroCv},
    {"zero_covariate", 300, 3, 4, 8, 0.5, 0.6, kZeroCovariate},
    {"no_carriers_nan_ratio", 300, 2, 4, 6, 0.5, 0.0, kNoCarriers},
    {"zero_rv", 300, 2, 4, 7, 0.5, 0.8, kZeroRv},
    {"homozygous_carriers", 300, 2, 4, 7, 0.5, 0.8, kAllCarriersHomozygous},
    {"dosages", 350, 3, 5, 10, 0.5, 0.8, kDosages},
    {"large_counts", 300, 2, 4, 8, 0.5, 0.7, kLargeCounts},
    {"whole_counts_above_two", 300, 2, 4, 8, 0.5, 0.7, kWholeCountsAboveTwo},
    {"copied_covariate", 300, 3, 4, 8, 0.5, 0.7, kCopiedCovariate},
    {"constant_covariate", 300, 3, 4, 8, 0.5, 0.7, kConstantCovariate},
    {"near_copy", 300, 3, 4, 8, 0.5, 0.7, kNearCopy},
    {"cv_copies_covariate", 300, 3, 4, 8, 0.8, 0.7, kCvCopiesCovariate},
    {"huge_covariate", 300, 3, 4, 8, 0.5, 0.7, kHugeCovariate},
    {"tiny_covariate", 300, 3, 4, 8, 0.5, 0.7, kTinyCovariate},
    {"zero_columns_everywhere", 200, 3, 5, 6, 0.5, 0.0,
     kZeroCv | kZeroCovariate | kNoCarriers},
    {"larger_sample", 1500, 5, 12, 30, 0.3, 0.5, 0},
};

INSTANTIATE_TEST_SUITE_P(Shapes, Equivalence, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
