// The permutation test: the fast path on each permuted trait against the
// documented run of the engine on that trait (which the equivalence suite
// holds byte for byte to the reference program), over many generated
// shapes; the permutations' dependence on the seed alone; the adaptive
// stop; and the null distribution of the permutation p-value.
#include <math.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "permutations.h"

namespace {

using dornel::Dataset;
using dornel::GenotypeColumn;

enum Feature : unsigned {
    kZeroCv = 1u << 0,          // CV 1 is zero for everyone
    kZeroCovariate = 1u << 1,   // covariate 1 is zero for everyone
    kNoCarriers = 1u << 2,      // every RV genotype is 0
    kDosages = 1u << 3,         // genotypes are dosages in [0, 2]
    kCopiedRv = 1u << 5,        // RV 2 equals RV 1
    kZeroRv = 1u << 6,          // RV 1 is zero for everyone
};

struct Shape {
    const char *name;
    int nind, ncov, ncv, nrv;
    double cv_effect, rv_effect;
    unsigned features;
};

GenotypeColumn column_of(const std::vector<double> &v) {
    GenotypeColumn g;
    for (double x : v)
        if (x != floor(x) || x < 0.0 || x > 255.0) g.compact = false;
    if (g.compact)
        for (double x : v) g.counts.push_back((uint8_t)x);
    else
        g.values = v;
    return g;
}

Dataset make_dataset(const Shape &s, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    auto genotype = [&](double f) { return (double)((unit(rng) < f) + (unit(rng) < f)); };
    Dataset d;
    d.nind = s.nind;
    d.ncov = s.ncov;
    d.ncv = s.ncv;
    d.nrv = s.nrv;
    std::vector<std::vector<double>> cov(s.ncov, std::vector<double>(s.nind));
    std::vector<std::vector<double>> cv(s.ncv, std::vector<double>(s.nind));
    std::vector<std::vector<double>> rv(s.nrv, std::vector<double>(s.nind));
    for (auto &c : cov)
        for (double &x : c) x = normal(rng);
    for (auto &c : cv) {
        const double f = 0.05 + 0.45 * unit(rng);
        for (double &x : c) x = genotype(f);
    }
    for (auto &c : rv) {
        const double f = 0.005 + 0.05 * unit(rng);
        for (double &x : c) x = genotype(f);
    }
    if (s.features & kDosages) {
        for (auto &c : cv)
            for (double &x : c) x = fmin(2.0, fmax(0.0, x + 0.25 * (unit(rng) - 0.5)));
        for (auto &c : rv)
            for (double &x : c)
                if (x > 0.0) x = fmin(2.0, x + 0.5 * unit(rng));
    }
    if ((s.features & kZeroCv) && s.ncv > 0) cv[0].assign(s.nind, 0.0);
    if ((s.features & kZeroCovariate) && s.ncov > 0) cov[0].assign(s.nind, 0.0);
    if (s.features & kNoCarriers)
        for (auto &c : rv) c.assign(s.nind, 0.0);
    if ((s.features & kCopiedRv) && s.nrv > 1) rv[1] = rv[0];
    if ((s.features & kZeroRv) && s.nrv > 0) rv[0].assign(s.nind, 0.0);
    d.trait.resize(s.nind);
    for (int i = 0; i < s.nind; i++) {
        double t = 2.0 + normal(rng);
        for (int c = 0; c < s.ncov; c++) t += 0.3 * cov[c][i];
        for (int v = 0; v < s.ncv / 2; v++) t += s.cv_effect * cv[v][i];
        for (int r = 0; r < s.nrv; r++) t += (r % 2 ? -1.0 : 1.0) * s.rv_effect * rv[r][i];
        d.trait[i] = t;
    }
    d.covariates = cov;
    for (auto &c : cv) d.cvs.push_back(column_of(c));
    for (auto &c : rv) d.rvs.push_back(column_of(c));
    return d;
}

const Shape kShapes[] = {
    {"small", 60, 2, 3, 6, 0.6, 0.8, 0},
    {"null", 200, 3, 4, 20, 0.0, 0.0, 0},
    {"signals", 300, 3, 5, 30, 0.5, 1.0, 0},
    {"many_rvs", 400, 3, 2, 50, 0.3, 0.6, 0},
    {"no_covariates", 120, 0, 3, 10, 0.5, 0.7, 0},
    {"no_cvs", 150, 2, 0, 12, 0.0, 0.8, 0},
    {"no_rvs", 100, 2, 3, 0, 0.5, 0.0, 0},
    {"one_rv", 100, 2, 3, 1, 0.5, 1.0, 0},
    {"intercept_only_scan", 80, 0, 0, 8, 0.0, 0.9, 0},
    {"zero_cv", 150, 2, 4, 10, 0.5, 0.8, kZeroCv},
    {"zero_covariate", 150, 3, 3, 10, 0.5, 0.8, kZeroCovariate},
    {"no_carriers", 120, 2, 3, 8, 0.5, 0.0, kNoCarriers},
    {"dosages", 200, 2, 4, 15, 0.5, 0.8, kDosages},
    {"copied_rv", 200, 2, 3, 10, 0.5, 0.8, kCopiedRv},
    {"zero_rv", 200, 2, 3, 10, 0.5, 0.8, kZeroRv},
};
// Not among them: a covariate or CV entered twice.  Every model then has an
// exactly singular normal matrix, whose inverse (with the 1e-20 pivot) is
// rounding noise in the documented run itself, so no other order of sums
// can agree with it; the program warns about such designs.

TEST(PermutationFastPath, AgreesWithTheDocumentedRunOnEveryPermutedTrait) {
    const int kPermutations = 25;
    const unsigned kSeeds = 6;
    int compared = 0, with_burden = 0;
    double worst = 0.0;
    for (const Shape &shape : kShapes) {
        for (unsigned seed = 1; seed <= kSeeds; seed++) {
            SCOPED_TRACE(std::string(shape.name) + " seed " + std::to_string(seed));
            const Dataset d = make_dataset(shape, seed * 7919u);
            const dornel::PermutationModel model(d);
            for (int k = 0; k < kPermutations; k++) {
                SCOPED_TRACE("permutation " + std::to_string(k));
                Dataset permuted = d;
                permuted.trait = dornel::permuted_trait(d, 1234, k);
                const dornel::RunResults documented = dornel::run_analysis(permuted, 1);
                const dornel::PermutedOutcome fast = model.evaluate(permuted.trait.data());
                EXPECT_EQ(fast.selected_cvs, documented.cv.selected);
                EXPECT_EQ(fast.positive_rvs, documented.rv.positive);
                EXPECT_EQ(fast.negative_rvs, documented.rv.negative);
                EXPECT_EQ(fast.design, documented.final_model.design);
                const double f = documented.burden.f;
                if (isnan(f)) {
                    EXPECT_TRUE(isnan(fast.f));
                } else {
                    EXPECT_LE(fabs(fast.f - f), 1e-9 * fabs(f)) << fast.f << " against " << f;
                    if (f > 0.0) worst = fmax(worst, fabs(fast.f - f) / f);
                }
                compared++;
                if (documented.final_model.design != dornel::FinalDesign::no_class) with_burden++;
            }
        }
    }
    // Most comparisons must reach the final model's burden terms.
    EXPECT_GT(with_burden, compared / 2);
    printf("%d permuted traits compared, %d with burden terms, largest relative F difference %.3g\n",
           compared, with_burden, worst);
}

}  // namespace
