// The permutation test: the fast path on each permuted trait against the
// documented run of the engine on that trait (which the equivalence suite
// holds byte for byte to the reference program), over many generated
// shapes; the permutations' dependence on the seed alone; the adaptive
// stop; and the null distribution of the permutation p-value.
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "permutations.h"
#include "utilities.h"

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
        d.trait.mutable_data()[i] = t;
    }
    d.covariates.assign(cov.begin(), cov.end());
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

// Permutation k is a permutation of the residuals of the trait on the
// intercept and the covariates, added to their fitted values; it depends on
// the seed and k alone.
TEST(PermutedTraits, ArePermutationsOfTheNullResidualsFromTheSeedAlone) {
    const Dataset d = make_dataset(kShapes[0], 11);
    const std::vector<double> a = dornel::permuted_trait(d, 5, 3);
    EXPECT_EQ(a, dornel::permuted_trait(d, 5, 3));
    EXPECT_NE(a, dornel::permuted_trait(d, 6, 3));
    EXPECT_NE(a, dornel::permuted_trait(d, 5, 4));
    // With no covariates the fitted values are the mean: the permuted trait
    // holds the very trait values, reordered (to rounding of mean + (y - mean)).
    Dataset plain = d;
    plain.ncov = 0;
    plain.covariates.clear();
    std::vector<double> permuted = dornel::permuted_trait(plain, 5, 3), original = plain.trait;
    EXPECT_NE(permuted, original);
    std::sort(permuted.begin(), permuted.end());
    std::sort(original.begin(), original.end());
    for (size_t i = 0; i < original.size(); i++) EXPECT_NEAR(permuted[i], original[i], 1e-12);
}

TEST(PermutationTest, SameResultAtEveryThreadCount) {
    const Dataset d = make_dataset({"weak", 300, 3, 4, 20, 0.3, 0.15, 0}, 99);
    const dornel::RunResults observed = dornel::run_analysis(d, 1);
    dornel::PermutationSettings settings;
    settings.max_permutations = 400;
    settings.stop_exceedances = 30;
    settings.seed = 42;
    const dornel::PermutationTest one = dornel::permutation_test(d, observed, settings, 1);
    EXPECT_GT(one.permutations, 32);  // the stop lies past the first block
    for (int threads : {2, 3, 5}) {
        SCOPED_TRACE(threads);
        const dornel::PermutationTest many = dornel::permutation_test(d, observed, settings, threads);
        EXPECT_EQ(many.permutations, one.permutations);
        EXPECT_EQ(many.exceedances, one.exceedances);
        EXPECT_EQ(many.p, one.p);
    }
}

// The stop and the p-value against a count made here from the permuted
// statistics one by one: p = R / b at the b-th permutation that brings R
// exceedances, else (s + 1) / (B + 1).
TEST(PermutationTest, StopsAtTheRthExceedance) {
    struct Case {
        const char *name;
        Shape shape;
        long long budget, stop;
        bool stops;  // the count reaches the stop within the budget
    };
    const Case cases[] = {
        {"stops inside the budget", {"weak", 200, 2, 3, 15, 0.2, 0.1, 0}, 500, 40, true},
        {"budget runs out", {"strong", 200, 2, 3, 15, 0.2, 1.2, 0}, 150, 10, false},
        {"no class: F = 0 is always reached", {"no_rvs", 100, 2, 3, 0, 0.5, 0.0, 0}, 100, 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Dataset d = make_dataset(c.shape, 5);
        const dornel::RunResults observed = dornel::run_analysis(d, 1);
        dornel::PermutationSettings settings;
        settings.max_permutations = c.budget;
        settings.stop_exceedances = c.stop;
        settings.seed = 7;
        const dornel::PermutationTest test = dornel::permutation_test(d, observed, settings, 2);

        const dornel::PermutationModel model(d);
        long long exceed = 0, run = 0;
        for (long long k = 0; k < c.budget && exceed < c.stop; k++, run++) {
            const std::vector<double> y = dornel::permuted_trait(d, 7, k);
            if (!(model.evaluate(y.data()).f < observed.burden.f)) exceed++;
        }
        EXPECT_EQ(exceed == c.stop, c.stops);
        EXPECT_EQ(test.permutations, run);
        EXPECT_EQ(test.exceedances, exceed);
        const double expected = exceed == c.stop ? (double)c.stop / (double)run
                                                 : (exceed + 1.0) / (c.budget + 1.0);
        EXPECT_DOUBLE_EQ(test.p, expected);
    }
}

// A fixed-seed small null check: on sets whose trait depends on the
// covariates only, the permutation p-values are uniform (their fraction
// below 0.1 and below 0.5 within binomial 99.9 % bounds), while the
// nominal burden F test of the same sets is far too small too often.
TEST(PermutationTest, NullSetsGiveUniformPValues) {
    const int kSets = 300;
    int perm_below_10 = 0, perm_below_50 = 0, nominal_below_5 = 0;
    for (int s = 0; s < kSets; s++) {
        const Dataset d = make_dataset({"null", 120, 2, 3, 12, 0.0, 0.0, 0}, 1000 + s);
        const dornel::RunResults observed = dornel::run_analysis(d, 1);
        dornel::PermutationSettings settings;
        settings.max_permutations = 999;
        settings.stop_exceedances = 10;
        settings.seed = 2026 + s;
        const double p = dornel::permutation_test(d, observed, settings, 1).p;
        perm_below_10 += p <= 0.1;
        perm_below_50 += p <= 0.5;
        const dornel::BurdenTest &b = observed.burden;
        if (b.df1 > 0 && 1.0 - F_Distribution(b.f, b.df1, b.df2) < 0.05) nominal_below_5++;
    }
    // Binomial(300, 0.1): 99.9 % of counts within 30 +- 17; (300, 0.5): 150 +- 29.
    EXPECT_NEAR(perm_below_10, 30, 17);
    EXPECT_NEAR(perm_below_50, 150, 29);
    // Binomial(300, 0.05) stays below 30 with probability above 0.999 if calibrated.
    EXPECT_GT(nominal_below_5, 30);
    printf("null sets: permutation p <= 0.1 in %d of %d, <= 0.5 in %d; nominal burden p < 0.05 in %d\n",
           perm_below_10, kSets, perm_below_50, nominal_below_5);
}

}  // namespace
