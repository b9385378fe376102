// The program's resampling options: the values and combinations it
// refuses (status 2, a usage line, no report), the RUN rows of the table
// that say what ran, the warnings about blocks of one, and the transform of
// the trait, whose report is the documented report of the transformed trait.
#include <math.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "resampling.h"

namespace {

using program_run::read_file;
using program_run::write_file;

class ResamplingOptions : public program_run::ProgramFolder {
protected:
    // The RUN rows of the table as "TERM=TEST" lines.
    std::string run_rows(const std::string &file) {
        std::istringstream in(read_file(dir_ + "/" + file));
        std::string line, out;
        while (std::getline(in, line)) {
            if (line.compare(0, 4, "RUN\t") != 0) continue;
            const size_t a = line.find('\t', 4), b = line.find('\t', a + 1);
            out += line.substr(4, a - 4) + "=" + line.substr(a + 1, b - a - 1) + "\n";
        }
        return out;
    }
};

TEST_F(ResamplingOptions, RefusedValuesAndCombinations) {
    use_inputs("examples");
    struct Refused {
        const char *args, *message;
    };
    const Refused refused[] = {
        {"--results t.tsv --null-model all", "--null-model needs cvs (the covariates and every CV) or covariates"},
        {"--results t.tsv --null-model", "--null-model needs cvs"},
        {"--null-model covariates", "--null-model needs --results FILE"},
        {"--results t.tsv --permutations 10 --resample shuffle", "--resample needs permute or signflip"},
        {"--results t.tsv --resample signflip", "--resample and --perm-within go with --permutations"},
        {"--results t.tsv --perm-within COV2", "--resample and --perm-within go with --permutations"},
        {"--results t.tsv --permutations 10 --perm-within age", "--perm-within needs a covariate as the results table names it: COV1, COV2, ..."},
        {"--results t.tsv --permutations 10 --perm-within COV0", "--perm-within needs a covariate"},
        {"--results t.tsv --permutations 10 --perm-within=COV", "--perm-within needs a covariate"},
        {"--results t.tsv --permutations 10 --perm-within COV2 --resample signflip",
         "--perm-within goes with --resample permute"},
        {"--trait-transform log", "--trait-transform needs none or rint"},
        // Known only once the data are read: the example has 2 covariates.
        {"--results t.tsv --permutations 10 --perm-within COV3", "--perm-within COV3: the data have 2 covariates"},
    };
    for (const Refused &x : refused) {
        SCOPED_TRACE(x.args);
        const program_run::RunResult r = run("", x.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("DORNELsnp_RV: "), 0u) << r.err;
        EXPECT_NE(r.err.find(x.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: DORNELsnp_RV"), std::string::npos) << r.err;
    }
}

TEST_F(ResamplingOptions, TheTableSaysWhatRan) {
    use_inputs("examples");
    const std::string report = read_file(std::string(DORNEL_SOURCE_DIR) + "/examples/expected.out");
    struct Case {
        const char *args, *rows, *err;
    };
    const Case cases[] = {
        {"--results t.tsv", "", ""},
        {"--results t.tsv --permutations 50", "NULL_MODEL=CVS\nRESAMPLING=PERMUTE\n", ""},
        {"--results t.tsv --permutations 50 --null-model covariates --resample signflip",
         "NULL_MODEL=COVARIATES\nRESAMPLING=SIGNFLIP\n", ""},
        {"--results t.tsv --permutations 50 --resample=permute --perm-within=COV2",
         "NULL_MODEL=CVS\nRESAMPLING=PERMUTE\nPERM_WITHIN=COV2\n", ""},
        // Covariate 1 of the example takes 92 values among 100 individuals.
        {"--results t.tsv --permutations 50 --perm-within COV1",
         "NULL_MODEL=CVS\nRESAMPLING=PERMUTE\nPERM_WITHIN=COV1\n",
         "warning: --perm-within COV1: 84 of 100 individuals are alone in their block (92 blocks) "
         "and keep their own residual in every permutation\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const program_run::RunResult r = run("", c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, report);  // the report never changes
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(run_rows("t.tsv"), c.rows);
    }
}

// --trait-transform rint: the report is the documented report of the data
// with the transformed trait in its place (written back with 17 digits,
// which reads back exactly), and the table says so in a RUN row.
TEST_F(ResamplingOptions, TransformedTraitRunsTheWholeAnalysis) {
    use_inputs("examples");
    const std::string par = read_file(dir_ + "/readin.par");
    int nind = 0, ncov = 0, ncv = 0, nrv = 0;
    ASSERT_EQ(sscanf(par.c_str(), "%d %d %d %d", &nind, &ncov, &ncv, &nrv), 4);
    const int ncol = ncov + ncv + nrv + 2;
    std::istringstream in(read_file(dir_ + "/readin.ped"));
    std::vector<std::string> tokens(nind * ncol);
    for (std::string &t : tokens) in >> t;
    std::vector<double> trait(nind);
    for (int i = 0; i < nind; i++) trait[i] = strtod(tokens[i * ncol + ncov + 1].c_str(), nullptr);

    const program_run::RunResult transformed =
        run("", "--trait-transform rint --results t.tsv --permutations 200");
    ASSERT_EQ(transformed.status, 0) << transformed.err;
    EXPECT_EQ(run_rows("t.tsv"), "TRAIT_TRANSFORM=RINT\nNULL_MODEL=CVS\nRESAMPLING=PERMUTE\n");
    EXPECT_NE(transformed.out, read_file(std::string(DORNEL_SOURCE_DIR) + "/examples/expected.out"));

    const std::vector<double> z = dornel::rank_inverse_normal(trait);
    std::string ped;
    for (int i = 0; i < nind; i++) {
        for (int c = 0; c < ncol; c++) {
            char buf[40];
            if (c == ncov + 1)
                snprintf(buf, sizeof buf, "%.17g", z[i]);
            else
                snprintf(buf, sizeof buf, "%s", tokens[i * ncol + c].c_str());
            ped += std::string(c > 0 ? " " : "") + buf;
        }
        ped += "\n";
    }
    write_file(dir_ + "/readin.ped", ped);
    const program_run::RunResult plain = run("", "--results u.tsv --permutations 200");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(transformed.out, plain.out);
    // The table beside it too, but for the RUN row of the transform.
    std::string t = read_file(dir_ + "/t.tsv");
    const std::string marker = "RUN\tTRAIT_TRANSFORM\tRINT\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n";
    ASSERT_NE(t.find(marker), std::string::npos);
    t.erase(t.find(marker), marker.size());
    EXPECT_EQ(t, read_file(dir_ + "/u.tsv"));
}

}  // namespace
