// Tests of the SKAT-O p-value: the integral of Lee, Wu and Lin (2012)
// against an independent evaluation, and the cases where it has a closed
// form.
//
// Reference values: tests/gene_tests/reference_values.py skato (mpmath
// 1.2.1 at 30 digits, the integral at 20): p_rho by Ruben's series or
// Imhof's formula, R^(1/2) from mpmath.eigsy, quantiles by mpmath.findroot
// on the log tail, the integral by mpmath.quad (tanh-sinh) over the pieces
// between the kinks of delta.  The program evaluates the same expression
// with Davies' inversion, Illinois steps and Gauss-Kronrod (7, 15); the
// largest relative difference on these cases is 1.2e-6.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "skat_o.h"

namespace {

using dornel::gene_tests::skat_o;

// The null covariance k = W C W of four RVs (the reference script's).
const std::vector<double> kCovariance = {4.0, 0.6, 0.2, 0.0, 0.6, 3.0, 0.4, 0.1,
                                         0.2, 0.4, 2.0, 0.3, 0.0, 0.1, 0.3, 1.5};

struct Case {
    std::vector<double> s;  // scaled scores
    double min_p;           // the least p over rho
    double rho;             // where it is attained
    double p;               // the SKAT-O p-value
};

// mpmath (see the banner).
const Case kCases[] = {
    {{0.5, -1.0, 0.8, 0.3}, 0.87122476891616602, 1.0, 0.95988799913139919},
    {{2.5, 2.0, 1.8, 1.2}, 0.042735372306937735, 1.0, 0.065959651528564002},
    {{-4.0, 3.5, -2.0, 2.5}, 0.0099148894320917991, 0.0, 0.01523922100858079},
};

TEST(SkatO, AgreesWithAnIndependentEvaluation) {
    double worst = 0.0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.p);
        const auto r = skat_o(kCovariance, c.s);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.min_p, c.min_p, 1e-6 * c.min_p);
        EXPECT_EQ(r.rho, c.rho);
        EXPECT_NEAR(r.p, c.p, 1e-3 * c.p);
        EXPECT_NEAR(r.log_p, log(c.p), 1e-3);
        EXPECT_EQ(r.liu_tails, 0);
        worst = std::max(worst, fabs(r.p - c.p) / c.p);
        // The grid's points on four threads: the same bits.
        const auto threaded = skat_o(kCovariance, c.s, 4);
        EXPECT_EQ(threaded.p, r.p);
        EXPECT_EQ(threaded.min_p, r.min_p);
    }
    EXPECT_LT(worst, 1e-5);  // what the method reaches here (see the banner)
}

// One RV: every rho gives the same statistic and distribution, so the
// least p is SKAT's and it is its own p-value, P(chi2_1 > s^2 / k).
TEST(SkatO, OneRvIsSkat) {
    for (double s : {0.3, 2.0, 6.0}) {
        const auto r = skat_o({2.5}, {s});
        ASSERT_TRUE(r.ok);
        const double p = erfc(sqrt(s * s / 2.5 / 2.0));
        EXPECT_NEAR(r.min_p, p, 1e-12 * p) << s;
        EXPECT_NEAR(r.p, p, 1e-12 * p) << s;
    }
}

// RVs carried by the same individuals with the same genotypes: k = c 1 1'
// has rank one, kappa is 0, and the test is the burden test's score test
// whatever rho: P(chi2_1 > (1's)^2 / (1'k1)).
TEST(SkatO, RankOneCovarianceIsTheBurden) {
    const std::vector<double> k(9, 1.5);
    const std::vector<double> s = {1.0, 1.0, 1.0};  // equal scores, as for one genotype vector
    const auto r = skat_o(k, s);
    ASSERT_TRUE(r.ok);
    const double p = erfc(sqrt(9.0 / 13.5 / 2.0));
    EXPECT_NEAR(r.p, p, 1e-9 * p);
}

}  // namespace
