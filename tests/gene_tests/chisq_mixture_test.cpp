// Tests of the chi-square mixture tails behind SKAT and SKAT-O: the upper
// tail P(sum_j lambda_j X_j > q), X_j chi-square(1), against values
// computed independently at high precision, over six sets of weights (few
// and many, close and far apart) and tails from 0.5 down to 1e-14; Davies'
// inversion alone at its stated accuracy; Liu's approximation where it is
// exact; and the far tail beyond the range of double.
//
// Reference values: tests/gene_tests/reference_values.py tails, run with
// mpmath 1.2.1 at 30 significant digits: Imhof's inversion formula
// integrated by mpmath.quadosc; for "pairs" (2, 2, 1, 1, i.e. 2 chi2_2 +
// chi2_2) the closed form 2 exp(-q/4) - exp(-q/2) agrees to 20 digits.
// Each q is the 6-digit rounding of the quantile at the target tail.
// Measured with this table: the largest relative error is 9.3e-6 (at
// 1e-14), against the 1e-3 asked for.
#include <float.h>
#include <math.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chisq_mixture.h"

namespace {

using dornel::TailMethod;
using dornel::gene_tests::ChisqTerm;
using dornel::gene_tests::davies_cdf;
using dornel::gene_tests::liu_log_upper;
using dornel::gene_tests::mixture_upper;
using dornel::gene_tests::mixture_upper_many;

std::vector<double> thirty() {
    // 20 * 0.8^j rounded to 6 digits, as the reference script has them.
    const double v[] = {20, 16, 12.8, 10.24, 8.192, 6.5536, 5.24288, 4.1943, 3.35544, 2.68435,
                        2.14748, 1.71799, 1.37439, 1.09951, 0.879609, 0.703687, 0.56295,
                        0.45036, 0.360288, 0.28823, 0.230584, 0.184467, 0.147574, 0.118059,
                        0.0944473, 0.0755579, 0.0604463, 0.048357, 0.0386856, 0.0309485};
    return std::vector<double>(v, v + 30);
}

const std::map<std::string, std::vector<double>> kWeights = {
    {"pairs", {2, 2, 1, 1}},           {"two", {1, 0.5}},
    {"five", {10, 5, 2, 1, 0.5}},      {"spread", {100, 1, 0.01}},
    {"close", {1, 0.999, 0.998}},      {"thirty", thirty()},
};

struct TailCase {
    const char *weights;
    double q, p;  // mpmath, 30 digits (see above)
};

const TailCase kTails[] = {
    {"pairs", 4.90987, 0.50019871675580707341},
    {"pairs", 21.1832, 0.010000079192040393987},
    {"pairs", 39.6139, 0.000099998755198727652188},
    {"pairs", 58.0346, 1.0000074885502931969e-6},
    {"pairs", 76.4553, 1.0000029220165740386e-8},
    {"pairs", 94.876, 9.999981104771861536e-11},
    {"pairs", 113.297, 9.9991829982588529398e-13},
    {"pairs", 131.717, 1.0000884863912689325e-14},
    {"two", 0.954936, 0.51595478413741576028},
    {"two", 7.39556, 0.01000000936373181031},
    {"two", 15.8544, 0.000099998933739399169237},
    {"two", 24.6355, 9.9998915239082866807e-7},
    {"two", 33.5444, 1.00001124166853671e-8},
    {"two", 42.5223, 1.0000220283099385738e-10},
    {"two", 51.5436, 9.9998791840818853964e-13},
    {"two", 60.5945, 1.0000240987716845673e-14},
    {"five", 13.0494, 0.5258382689090073012},
    {"five", 77.8137, 0.0099999949713093275163},
    {"five", 162.366, 0.000099999887696065543031},
    {"five", 250.168, 9.9997526755458527634e-7},
    {"five", 339.253, 9.999901328331277619e-9},
    {"five", 429.03, 9.9998397555396652925e-11},
    {"five", 519.241, 9.9997565950735869911e-13},
    {"five", 609.749, 1.0000097978591748683e-14},
    {"spread", 46.5036, 0.50007903053187354851},
    {"spread", 664.505, 0.010000025842862245552},
    {"spread", 1514.69, 0.00009999782416619691285},
    {"spread", 2393.83, 9.9998931925993732572e-7},
    {"spread", 3285.14, 1.000002698721487896e-8},
    {"spread", 4183.16, 1.0000040496090536926e-10},
    {"spread", 5085.43, 9.9998942824642711227e-13},
    {"spread", 5990.62, 1.0000201034102762704e-14},
    {"close", 2.45194, 0.48358936791332498322},
    {"close", 11.3335, 0.010000123371250358227},
    {"close", 21.0864, 0.0001000013712589747449},
    {"close", 30.6342, 1.0000181331353440105e-6},
    {"close", 40.09, 9.9998196887056729616e-9},
    {"close", 49.4928, 9.9998087512553650995e-11},
    {"close", 58.861, 1.0000235959406159526e-12},
    {"close", 68.205, 1.0000027282634196143e-14},
    {"thirty", 88.9749, 0.51902870738221222895},
    {"thirty", 250.243, 0.0099999134220697195482},
    {"thirty", 422.387, 0.00010000118679016132708},
    {"thirty", 596.828, 1.0000102514728212138e-6},
    {"thirty", 773.826, 1.0000109172019891557e-8},
    {"thirty", 952.59, 9.9999947803935626295e-11},
    {"thirty", 1132.51, 9.9994219760372794564e-13},
    {"thirty", 1313.2, 9.9990001348475344339e-15},
};

TEST(MixtureTail, AgreesWithHighPrecisionDownTo1e14) {
    double worst = 0.0;
    for (const TailCase &c : kTails) {
        SCOPED_TRACE(std::string(c.weights) + " q = " + std::to_string(c.q));
        const auto t = mixture_upper(kWeights.at(c.weights), c.q);
        const double error = fabs(t.p - c.p) / c.p;
        EXPECT_LE(error, 1e-3);
        EXPECT_NEAR(t.log_p, log(c.p), 1e-3);
        EXPECT_NE(t.method, TailMethod::liu);  // Davies' or Ruben's, never the approximation
        worst = std::max(worst, error);
    }
    // The accuracy the method reaches on this table (see the banner).
    EXPECT_LT(worst, 2e-5);
}

// Davies' inversion alone keeps its stated absolute accuracy, here 1e-9 on
// the distribution function, for few and many weights.
TEST(MixtureTail, DaviesWithinItsAccuracy) {
    for (const TailCase &c : kTails) {
        if (c.p < 1e-4) continue;
        SCOPED_TRACE(std::string(c.weights) + " q = " + std::to_string(c.q));
        std::vector<ChisqTerm> terms;
        for (double l : kWeights.at(c.weights)) terms.push_back({l, 1, 0.0});
        const auto r = davies_cdf(terms, 0.0, c.q, 1e-9, 10000000);
        EXPECT_EQ(r.fault, 0);
        EXPECT_NEAR(1.0 - r.cdf, c.p, 1e-9);
    }
    // A constant Q (no weight) is a fault, not a number.
    const auto none = davies_cdf({{0.0, 1, 0.0}}, 0.0, 1.0, 1e-6, 1000);
    EXPECT_EQ(none.fault, dornel::gene_tests::kDaviesInvalid);
    // Too few terms allowed: a fault, and mixture_upper turns to Liu's method.
    const auto starved = davies_cdf({{1.0, 1, 0.0}, {0.5, 1, 0.0}}, 0.0, 3.0, 1e-9, 10);
    EXPECT_EQ(starved.fault, dornel::gene_tests::kDaviesTooManyTerms);
}

// Closed forms: one weight is the chi-square(1) tail; k equal weights a
// chi-square(k) tail, which Liu's matching reproduces exactly (its
// skewness and kurtosis match); no weight is Q = 0.
TEST(MixtureTail, ClosedForms) {
    // lambda chi2_1 > q: erfc(sqrt(q / (2 lambda))).
    for (double q : {0.1, 3.0, 40.0, 400.0}) {
        const auto one = mixture_upper({2.5}, q);
        // (from its logarithm: |log p| DBL_EPSILON relative, 2e-14 at q = 400)
        EXPECT_NEAR(one.p, erfc(sqrt(q / 5.0)), 1e-13 * erfc(sqrt(q / 5.0))) << q;
        EXPECT_EQ(one.method, TailMethod::exact);
    }
    // 6 equal weights 0.5: 0.5 chi2_6 > q is exp(-q) (1 + q + q^2 / 2).
    for (double q : {1.0, 6.0, 20.0}) {
        const double p = exp(-q) * (1.0 + q + q * q / 2.0);
        const std::vector<double> six(6, 0.5);
        EXPECT_NEAR(mixture_upper(six, q).p, p, 1e-6 * p) << q;
        EXPECT_NEAR(liu_log_upper(six, q), log(p), 1e-12) << q;
    }
    EXPECT_EQ(mixture_upper({}, 1.0).p, 0.0);
    EXPECT_EQ(mixture_upper({}, -1.0).p, 1.0);
    EXPECT_EQ(mixture_upper({1.0, 2.0}, 0.0).p, 1.0);
}

// Beyond the range of double the tilted inversion keeps log p: for the
// pairs, P(Q > q) = 2 exp(-q / 4) - exp(-q / 2), whose log at q = 2000 is
// log 2 - 500 and at q = 4000 log 2 - 1000 (to 1e-200), where p itself
// underflows.
TEST(MixtureTail, FarTailOnTheLogScale) {
    const std::vector<double> pairs = kWeights.at("pairs");
    const auto a = mixture_upper(pairs, 2000.0);
    EXPECT_NEAR(a.log_p, log(2.0) - 500.0, 1e-4);
    EXPECT_EQ(a.method, TailMethod::davies_tilted);
    const auto b = mixture_upper(pairs, 4000.0);
    EXPECT_EQ(b.p, 0.0);
    EXPECT_NEAR(b.log_p, log(2.0) - 1000.0, 1e-4);
}

// Many points at once give the points' own tails.
TEST(MixtureTail, ManyPointsAsOne) {
    for (const char *name : {"thirty", "five"}) {
        SCOPED_TRACE(name);
        const std::vector<double> &w = kWeights.at(name);
        std::vector<double> qs;
        for (const TailCase &c : kTails)
            if (std::string(c.weights) == name) qs.push_back(c.q);
        qs.push_back(-1.0);
        const auto many = mixture_upper_many(w, qs);
        ASSERT_EQ(many.size(), qs.size());
        for (size_t i = 0; i < qs.size(); i++) {
            const auto one = mixture_upper(w, qs[i]);
            EXPECT_NEAR(many[i].p, one.p, 2e-6 * one.p + 2e-6) << qs[i];
        }
    }
}

}  // namespace
