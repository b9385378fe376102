// Tests of the Cauchy combination: closed forms of the combination of
// standard Cauchy quantiles, and p-values beyond the range of double.
#include <float.h>
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "cauchy_combination.h"

namespace {

using dornel::gene_tests::cauchy_combination;
using dornel::gene_tests::WeightedP;

// P(C > t) for a standard Cauchy C (closed form).
double cauchy_upper(double t) { return 0.5 - atan(t) / M_PI; }

TEST(CauchyCombination, ClosedForms) {
    // One p-value, or several equal ones, combine to that p-value: T is its
    // own Cauchy quantile, whatever the weights.
    for (double p : {0.9, 0.5, 0.2, 0.01, 1e-6}) {
        SCOPED_TRACE(p);
        const auto one = cauchy_combination({{log(p), 3.0}});
        EXPECT_NEAR(one.p, p, 1e-13 * p);
        const auto same = cauchy_combination({{log(p), 1.0}, {log(p), 0.2}, {log(p), 5.0}});
        EXPECT_NEAR(same.p, p, 1e-13 * p);
        // tan((1/2 - p) pi) = 1 / tan(pi p), the latter free of the
        // rounding of 1/2 - p.
        EXPECT_NEAR(same.stat, 1.0 / tan(M_PI * p), 1e-12 * fabs(same.stat) + 1e-15);
    }
    // 0.5 and 0.25 with weights 1 and 3: T = (0 + 3 tan(pi / 4)) / 4 = 0.75.
    const auto mixed = cauchy_combination({{log(0.5), 1.0}, {log(0.25), 3.0}});
    EXPECT_NEAR(mixed.stat, 0.75, 4 * DBL_EPSILON);
    EXPECT_NEAR(mixed.p, cauchy_upper(0.75), 4 * DBL_EPSILON);
    EXPECT_NEAR(mixed.log_p, log(cauchy_upper(0.75)), 8 * DBL_EPSILON);
    // A large p pulls T below 0: 0.9 and 0.6 -> T = (tan(-0.4 pi) + tan(-0.1 pi)) / 2.
    const auto high = cauchy_combination({{log(0.9), 1.0}, {log(0.6), 1.0}});
    const double t = (tan(-0.4 * M_PI) + tan(-0.1 * M_PI)) / 2.0;
    EXPECT_NEAR(high.stat, t, 1e-14 * fabs(t));
    EXPECT_NEAR(high.p, cauchy_upper(t), 1e-15);
    EXPECT_TRUE(std::isnan(cauchy_combination({}).p));
}

// Far below 1e-15 the quantile is 1 / (pi p); below the range of double,
// log p = -log(pi T) with T = sum w_k / (pi p_k) / sum w_k: for two equal
// weights on p = e^-1000 and e^-1001, T = (e^1000 + e^1001) / (2 pi), so
// log p = -1000 - log((1 + e) / 2) (closed form).
TEST(CauchyCombination, TinyPValuesOnTheLogScale) {
    const auto small = cauchy_combination({{log(1e-20), 1.0}, {log(0.5), 1.0}});
    EXPECT_NEAR(small.p, 2e-20, 1e-13 * 2e-20);  // T = 1 / (2 pi 1e-20)
    const auto tiny = cauchy_combination({{-1000.0, 1.0}, {-1001.0, 1.0}, {log(0.3), 2.0}});
    // With the third weight: T = (e^1000 + e^1001) / pi / 4 (+ a term of
    // size 1), log p = -1000 - log((1 + e) / 4).
    EXPECT_EQ(tiny.p, 0.0);
    EXPECT_NEAR(tiny.log_p, -1000.0 - log((1.0 + M_E) / 4.0), 1e-12 * 1000.0);
    EXPECT_TRUE(std::isinf(tiny.stat));
    // A p-value of 0 gives 0.
    const auto zero = cauchy_combination({{-INFINITY, 1.0}, {log(0.5), 1.0}});
    EXPECT_EQ(zero.p, 0.0);
    EXPECT_EQ(zero.log_p, -INFINITY);
}

// A p-value of exactly 1 enters as 1 / tan(pi) in double, about -8.2e15,
// and pulls the combination to 1 unless another is far smaller.
TEST(CauchyCombination, APValueOfOne) {
    const auto with_one = cauchy_combination({{0.0, 1.0}, {log(0.01), 1.0}});
    EXPECT_GT(with_one.p, 0.999);
    const auto beaten = cauchy_combination({{0.0, 1.0}, {log(1e-20), 1.0}});
    EXPECT_LT(beaten.p, 1e-19);
}

}  // namespace
