// The adaptive resampling test of the burden F: resampled traits from the
// seed alone, the same result at every thread count for every scheme, the
// stop at the R-th exceedance against a count made here, no test of a
// negative or undefined observed F, and the null distribution of the p-value.
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "generated_datasets.h"
#include "permutation_model.h"
#include "resampling.h"
#include "utilities.h"

namespace {

using namespace generated;
using dornel::NullModel;
using dornel::PermutationSettings;
using dornel::Resampling;

PermutationSettings settings_of(long long budget, long long stop, uint64_t seed) {
    PermutationSettings s;
    s.max_permutations = budget;
    s.stop_exceedances = stop;
    s.seed = seed;
    return s;
}

// Under the global null, trait k is the fitted values on the intercept and
// the covariates plus their residuals permuted; it depends on the seed and
// k alone.
TEST(ResampledTraits, ArePermutationsOfTheNullResidualsFromTheSeedAlone) {
    const Dataset d = make_dataset({"small", 60, 2, 3, 6, 0.6, 0.8, 0}, 11);
    PermutationSettings s = settings_of(0, 10, 5);
    s.null_model = NullModel::covariates;
    const std::vector<double> a = dornel::resampled_trait(d, s, {}, 3);
    EXPECT_EQ(a, dornel::resampled_trait(d, s, {}, 3));
    EXPECT_NE(a, dornel::resampled_trait(d, s, {}, 4));
    PermutationSettings other = s;
    other.seed = 6;
    EXPECT_NE(a, dornel::resampled_trait(d, other, {}, 3));
    // With no covariates the fitted values are the mean: the permuted trait
    // holds the very trait values, reordered (to rounding of mean + (y - mean)).
    Dataset plain = d;
    plain.ncov = 0;
    plain.covariates.clear();
    std::vector<double> permuted = dornel::resampled_trait(plain, s, {}, 3), original = plain.trait;
    EXPECT_NE(permuted, original);
    std::sort(permuted.begin(), permuted.end());
    std::sort(original.begin(), original.end());
    for (size_t i = 0; i < original.size(); i++) EXPECT_NEAR(permuted[i], original[i], 1e-12);
}

TEST(AdaptiveTest, SameResultAtEveryThreadCountForEveryScheme) {
    const Dataset d = make_dataset({"weak", 300, 3, 4, 20, 0.3, 0.15, 0}, 99);
    const dornel::RunResults observed = dornel::run_analysis(d, 1);
    int levels = 0;
    // Blocks from a covariate rounded to three levels.
    std::vector<double> grouped(d.nind);
    for (int i = 0; i < d.nind; i++) grouped[i] = d.covariates[1][i] < -0.5 ? 0 : d.covariates[1][i] < 0.5 ? 1 : 2;
    const std::vector<int> blocks = dornel::exchangeability_blocks(grouped, &levels);
    ASSERT_EQ(levels, 3);
    struct Scheme {
        const char *name;
        NullModel null_model;
        Resampling resampling;
        bool within;
    };
    const Scheme schemes[] = {
        {"permute, covariates and CVs", NullModel::covariates_and_cvs, Resampling::permute, false},
        {"permute, covariates", NullModel::covariates, Resampling::permute, false},
        {"permute within blocks", NullModel::covariates_and_cvs, Resampling::permute, true},
        {"sign flip", NullModel::covariates_and_cvs, Resampling::signflip, false},
    };
    std::vector<long long> counts;
    for (const Scheme &scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        PermutationSettings s = settings_of(400, 30, 42);
        s.null_model = scheme.null_model;
        s.resampling = scheme.resampling;
        const std::vector<int> &b = scheme.within ? blocks : std::vector<int>();
        const dornel::PermutationTest one = dornel::permutation_test(d, observed, s, b, 1);
        EXPECT_GT(one.permutations, 32);  // the stop lies past the first block of draws
        for (int threads : {2, 3, 5}) {
            SCOPED_TRACE(threads);
            const dornel::PermutationTest many = dornel::permutation_test(d, observed, s, b, threads);
            EXPECT_EQ(many.permutations, one.permutations);
            EXPECT_EQ(many.exceedances, one.exceedances);
            EXPECT_EQ(many.p, one.p);
        }
        // Threads asked anew for each block of draws, a different number
        // each time (as threads fall idle during a scan).
        int call = 0;
        const dornel::PermutationTest varying = dornel::permutation_test(
            d, observed, s, b, [&call] { return 1 + (call++ * 3) % 5; });
        EXPECT_GT(call, 1);
        EXPECT_EQ(varying.permutations, one.permutations);
        EXPECT_EQ(varying.exceedances, one.exceedances);
        EXPECT_EQ(varying.p, one.p);
        counts.push_back(one.permutations);
    }
    // The schemes draw differently: not all stop at the same draw.
    EXPECT_LT(std::count(counts.begin(), counts.end(), counts[0]), (long)counts.size());
}

// The stop and the p-value against a count made here from the resampled
// statistics one by one: p = R / b at the b-th draw that brings R
// exceedances, else (s + 1) / (B + 1).
TEST(AdaptiveTest, StopsAtTheRthExceedance) {
    struct Case {
        const char *name;
        Shape shape;
        long long budget, stop;
        Resampling resampling;
        bool stops;  // the count reaches the stop within the budget
    };
    const Case cases[] = {
        {"stops inside the budget", {"weak", 200, 2, 3, 15, 0.2, 0.1, 0}, 500, 40, Resampling::permute, true},
        {"sign flips, inside the budget", {"weak", 200, 2, 3, 15, 0.2, 0.1, 0}, 2000, 20, Resampling::signflip, true},
        {"budget runs out", {"strong", 200, 2, 3, 15, 0.2, 1.2, 0}, 150, 10, Resampling::permute, false},
        {"no class: F = 0 is always reached", {"no_rvs", 100, 2, 3, 0, 0.5, 0.0, 0}, 100, 7, Resampling::permute, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Dataset d = make_dataset(c.shape, 5);
        const dornel::RunResults observed = dornel::run_analysis(d, 1);
        PermutationSettings s = settings_of(c.budget, c.stop, 7);
        s.resampling = c.resampling;
        const dornel::PermutationTest test = dornel::permutation_test(d, observed, s, {}, 2);

        const dornel::PermutationModel model(d);
        long long exceed = 0, run = 0;
        for (long long k = 0; k < c.budget && exceed < c.stop; k++, run++) {
            const std::vector<double> y = dornel::resampled_trait(d, s, {}, k);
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

// A negative observed F (a singular design) or one that is not a number
// has no test: p NaN and no draw.
TEST(AdaptiveTest, NoTestOfANegativeOrUndefinedObservedF) {
    const Dataset d = make_dataset({"weak", 120, 2, 3, 10, 0.2, 0.3, 0}, 3);
    dornel::RunResults observed = dornel::run_analysis(d, 1);
    for (double f : {-1e-9, (double)NAN}) {
        SCOPED_TRACE(f);
        observed.burden.f = f;
        const dornel::PermutationTest test =
            dornel::permutation_test(d, observed, settings_of(100, 10, 1), {}, 2);
        EXPECT_TRUE(test.requested);
        EXPECT_TRUE(isnan(test.p));
        EXPECT_EQ(test.permutations, 0);
    }
}

// A fixed-seed small null check: on sets whose trait depends on the
// covariates only, the p-values of each scheme are uniform (their fraction
// below 0.1 and below 0.5 within binomial 99.9 % bounds), while the
// nominal burden F test of the same sets is far too small too often.
TEST(AdaptiveTest, NullSetsGiveUniformPValues) {
    const int kSets = 300;
    struct Scheme {
        const char *name;
        NullModel null_model;
        Resampling resampling;
    };
    const Scheme schemes[] = {
        {"permute, covariates and CVs", NullModel::covariates_and_cvs, Resampling::permute},
        {"permute, covariates", NullModel::covariates, Resampling::permute},
        {"sign flip", NullModel::covariates_and_cvs, Resampling::signflip},
    };
    for (const Scheme &scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        int below_10 = 0, below_50 = 0, nominal_below_5 = 0;
        for (int s = 0; s < kSets; s++) {
            const Dataset d = make_dataset({"null", 120, 2, 3, 12, 0.0, 0.0, 0}, 1000 + s);
            const dornel::RunResults observed = dornel::run_analysis(d, 1);
            PermutationSettings settings = settings_of(999, 10, 2026 + s);
            settings.null_model = scheme.null_model;
            settings.resampling = scheme.resampling;
            const double p = dornel::permutation_test(d, observed, settings, {}, 1).p;
            below_10 += p <= 0.1;
            below_50 += p <= 0.5;
            const dornel::BurdenTest &b = observed.burden;
            if (b.df1 > 0 && 1.0 - F_Distribution(b.f, b.df1, b.df2) < 0.05) nominal_below_5++;
        }
        // Binomial(300, 0.1): 99.9 % of counts within 30 +- 17; (300, 0.5): 150 +- 29.
        EXPECT_NEAR(below_10, 30, 17);
        EXPECT_NEAR(below_50, 150, 29);
        // Binomial(300, 0.05) stays below 30 with probability above 0.999 if calibrated.
        EXPECT_GT(nominal_below_5, 30);
        printf("%s: p <= 0.1 in %d of %d null sets, <= 0.5 in %d; nominal burden p < 0.05 in %d\n",
               scheme.name, below_10, kSets, below_50, nominal_below_5);
    }
}

}  // namespace
