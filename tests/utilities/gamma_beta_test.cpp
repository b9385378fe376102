// Tests of the gamma, log-gamma and complete beta functions.
//
// Reference values marked "mpmath" were computed once with mpmath at 40
// digits (gamma, loggamma, beta) from the arguments as stored (long double
// or double) and pasted here.
//
// Tolerances:
// - xGamma_Function: relative (512 + 2 |x|) LDBL_EPSILON, plus
//   |pi x / sin(pi x)| LDBL_EPSILON for negative x.  The Lanczos sum
//   cancels terms of up to 3.5e4 (largest error seen, over some 2000
//   random arguments, 312 LDBL_EPSILON, for |x| < 50); the power
//   ((g + x) - 0.5) / e to the x - 0.5 turns the rounding of its base
//   into an x-fold relative error (about 0.75 |x| seen up to 1755.5); and
//   near a negative integer the rounding of pi x is magnified by
//   1 / sin(pi x) in the reflection formula.
// - Gamma_Function, Ln_Gamma_Function: 1 DBL_EPSILON relative (largest
//   seen 0.38): the extended error vanishes in the rounding to double.
// - xLn_Gamma_Function: up to 171 the log of the gamma value, so absolute
//   error the relative one of xGamma_Function; above 171 (Stirling's
//   series) 4 LDBL_EPSILON relative (largest seen 1.6).
// - Beta_Function: 1 DBL_EPSILON relative while a + b <= 171; above, the
//   log-gamma values each carry an absolute error of an ulp or two of
//   ln gamma(a + b) in long double, which exp turns into a relative one,
//   hence DBL_EPSILON + 4 ln gamma(a + b) LDBL_EPSILON (largest seen 2.7
//   DBL_EPSILON, for B(2.5, 1000); 1554 LDBL_EPSILON for the extended
//   B(0.5, 200) against a bound of 3446).
#include <float.h>
#include <math.h>

#include <gtest/gtest.h>

#include "utilities.h"

namespace {

const long double kPi = 3.14159265358979323846264338327950288L;

long double xgamma_tolerance(long double x) {
    long double t = 512.0L + 2.0L * fabsl(x);
    if (x < 0.0L) t += fabsl(kPi * x / sinl(kPi * x));
    return t * LDBL_EPSILON;
}

long double relative_error(long double got, long double want) { return fabsl(got - want) / fabsl(want); }

// ------------------------------------------------------------- gamma

TEST(XGammaFunction, DocumentedValues) {
    // 17 significant digits or better.
    EXPECT_LT(relative_error(xGamma_Function(5.0L), 24.0L), 1e-17L);
    EXPECT_LT(relative_error(xGamma_Function(0.5L), sqrtl(kPi)), 1e-17L);
    // Reflection with xGamma(1.5): -2 sqrt(pi).
    EXPECT_LT(relative_error(xGamma_Function(-0.5L), -2.0L * sqrtl(kPi)), 1e-17L);
}

TEST(XGammaFunction, PolesAndOverflowGiveLdblMax) {
    EXPECT_EQ(xGamma_Function(0.0L), LDBL_MAX);
    EXPECT_EQ(xGamma_Function(-0.0L), LDBL_MAX);
    EXPECT_EQ(xGamma_Function(-1.0L), LDBL_MAX);
    EXPECT_EQ(xGamma_Function(-3.0L), LDBL_MAX);
    EXPECT_EQ(xGamma_Function(-1e6L), LDBL_MAX);
    // The pole test comes before the cut-off below -1754.5.
    EXPECT_EQ(xGamma_Function(-1755.0L), LDBL_MAX);
    EXPECT_EQ(xGamma_Function(1755.6L), LDBL_MAX);
    EXPECT_EQ(xGamma_Function(1e10L), LDBL_MAX);
    EXPECT_EQ(xGamma_Function((long double)INFINITY), LDBL_MAX);
}

TEST(XGammaFunction, BelowMinus1754Point5GivesZero) {
    EXPECT_EQ(xGamma_Function(-1754.6L), 0.0L);
    EXPECT_EQ(xGamma_Function(-2000.5L), 0.0L);
    // Just above the cut-off the value is computed (it is -8.4e-4932).
    EXPECT_LT(xGamma_Function(-1754.4L), 0.0L);
}

TEST(XGammaFunction, NotANumberGivesNotANumber) { EXPECT_TRUE(std::isnan(xGamma_Function(NAN))); }

struct XGammaCase {
    long double x;
    long double gamma;
};

// mpmath: gamma(x).  900 is the last argument of the direct approximation;
// 900.5 and above go through the duplication formula; negative arguments
// through the reflection formula.
const XGammaCase kXGamma[] = {
    {0.5L, 1.772453850905516027298167L},
    {1L, 1.000000000000000000000000L},
    {1.5L, 0.8862269254527580136490837L},
    {2.5L, 1.329340388179137020473626L},
    {3.7L, 4.170651783796603165604710L},
    {5L, 24.00000000000000000000000L},
    {7.5L, 1871.254305797788346476077L},
    {10L, 362880.0000000000000000000L},
    {20.25L, 2.560401333284764655895682e+17L},
    {33.3L, 7.487577596522706589857167e+35L},
    {50L, 6.082818640342675608722522e+62L},
    {100.5L, 9.320963104082716608349110e+156L},
    {150L, 3.808922637630569726985955e+260L},
    {170L, 4.269068009004705274939252e+304L},
    {171L, 7.257415615307998967396728e+306L},
    {0.001L, 999.4237724845954661564868L},
    {1e-10L, 9.999999999422784335013593e+9L},
    {-0.5L, -3.544907701811032054596335L},
    {-1.5L, 2.363271801207354703064223L},
    {-2.5L, -0.9453087204829418812256893L},
    {-10.3L, -5.262363239535626988295333e-7L},
    {-100.7L, -1.646701216921834158663308e-159L},
    {-170.2L, -2.634834053819404360350782e-307L},
    {300L, 1.020191707388135453451235e+612L},
    {500.5L, 5.455253785823923385340009e+1132L},
    {899.9L, 3.800458281531659781040677e+2266L},
    {900L, 7.502978023293982398208785e+2266L},
    {900.5L, 2.250580804628970846480730e+2268L},
    {1000L, 4.023872600770937735437024e+2564L},
    {1200.3L, 4.439793946122991191762855e+3173L},
    {1755L, 1.979261890105010055381794e+4930L},
    {1755.5L, 8.291075889379432690465797e+4931L},
    {-500.5L, -1.150617119792307759461017e-1135L},
    {-1000.25L, -1.963146937403278107341967e-2568L},
    {-1754.4L, -8.409286175619398966364908e-4932L},
};

TEST(XGammaFunction, MatchesGammaFunction) {
    for (const XGammaCase &c : kXGamma) {
        SCOPED_TRACE((double)c.x);
        EXPECT_LE(relative_error(xGamma_Function(c.x), c.gamma), xgamma_tolerance(c.x));
    }
}

// gamma(x + 1) = x gamma(x), also across 900 where the method changes.
TEST(XGammaFunction, RecurrenceHolds) {
    const long double xs[] = {0.25L, 3.5L, 42.125L, 170.5L, 899.25L, 899.5L, 899.75L, 1300.5L, -7.25L, -900.5L};
    for (long double x : xs) {
        SCOPED_TRACE((double)x);
        const long double tol = xgamma_tolerance(x) + xgamma_tolerance(x + 1.0L);
        EXPECT_LE(relative_error(xGamma_Function(x + 1.0L), x * xGamma_Function(x)), tol);
    }
}

TEST(GammaFunction, MaxArguments) {
    EXPECT_EQ(Gamma_Function_Max_Arg(), 171.0);
    EXPECT_EQ(xGamma_Function_Max_Arg(), 1755.5L);
}

TEST(GammaFunction, ClampsToTheDoubleRange) {
    // Above 171 DBL_MAX without computing (gamma(171.5) would still fit in a
    // long double).
    EXPECT_EQ(Gamma_Function(171.5), DBL_MAX);
    EXPECT_EQ(Gamma_Function(1e300), DBL_MAX);
    EXPECT_EQ(Gamma_Function(INFINITY), DBL_MAX);
    // Poles.
    EXPECT_EQ(Gamma_Function(0.0), DBL_MAX);
    EXPECT_EQ(Gamma_Function(-3.0), DBL_MAX);
    // Computed in extended precision, beyond the double range on both sides
    // of the pole at 0: gamma(x) is about 1 / x.
    EXPECT_EQ(Gamma_Function(1e-310), DBL_MAX);
    EXPECT_EQ(Gamma_Function(-1e-310), -DBL_MAX);
    // Too small for a double.
    EXPECT_EQ(Gamma_Function(-500.5), 0.0);
    // A value that is not a number fails the range test and gives DBL_MAX.
    EXPECT_EQ(Gamma_Function(NAN), DBL_MAX);
}

struct GammaCase {
    double x;
    long double gamma;
};

// mpmath: gamma(x) for the double x.
const GammaCase kGamma[] = {
    {0.5, 1.772453850905516027298167L},
    {1.5, 0.8862269254527580136490837L},
    {3.7, 4.170651783796604030086985L},
    {10, 362880.0000000000000000000L},
    {20.25, 2.560401333284764655895682e+17L},
    {33.3, 7.487577596522632327444354e+35L},
    {100.5, 9.320963104082716608349110e+156L},
    {170, 4.269068009004705274939252e+304L},
    {171, 7.257415615307998967396728e+306L},
    {0.001, 999.4237724845954452983210L},
    {1e-300, 9.999999999999999749409082e+299L},
    {-0.5, -3.544907701811032054596335L},
    {-2.5, -0.9453087204829418812256893L},
    {-10.3, -5.262363239535609559200224e-7L},
    {-100.7, -1.646701216921823221573136e-159L},
    {-170.2, -2.634834053819687779642616e-307L},
};

TEST(GammaFunction, MatchesGammaFunction) {
    for (const GammaCase &c : kGamma) {
        SCOPED_TRACE(c.x);
        EXPECT_LE(relative_error(Gamma_Function(c.x), c.gamma), DBL_EPSILON);
    }
    // Integers come out exact: (n - 1)! for n = 1..23 fits a double exactly.
    double factorial = 1.0;
    for (int n = 1; n <= 23; n++) {
        EXPECT_EQ(Gamma_Function(n), factorial) << n;
        factorial *= n;
    }
}

// ---------------------------------------------------------- log-gamma

struct XLnGammaCase {
    long double x;
    long double lngamma;
};

// mpmath: loggamma(x).
const XLnGammaCase kXLnGamma[] = {
    {0.5L, 0.5723649429247000870717137L},
    {3L, 0.6931471805599453094172321L},
    {3.5L, 1.200973602347074224816022L},
    {10L, 12.80182748008146961120772L},
    {25.7L, 57.03375390769475440902119L},
    {100L, 359.1342053695753987760440L},
    {170L, 701.4372638087370853464547L},
    {171L, 706.5730622457873471107223L},
    {171.5L, 709.1431630309282422723639L},
    {172L, 711.7147258022900069535218L},
    {200L, 857.9336698258574368182534L},
    {1000L, 5905.220423209181211826077L},
    {1e4L, 82099.71749644237727264896L},
    {1e6L, 1.281550456914761165997697e+7L},
    {1e10L, 2.202585092888105814700419e+11L},
    {1e15L, 3.353877639491066890982021e+16L},
    {1e100L, 2.292585092994045683941857e+102L},
    {1e-5L, 11.51291969289582570742594L},
    {1e-300L, 690.7755278982137052054321L},
};

TEST(XLnGammaFunction, MatchesLogGamma) {
    for (const XLnGammaCase &c : kXLnGamma) {
        SCOPED_TRACE((double)c.x);
        const long double got = xLn_Gamma_Function(c.x);
        if (c.x <= 171.0L)
            EXPECT_LE(fabsl(got - c.lngamma), xgamma_tolerance(c.x));
        else
            EXPECT_LE(relative_error(got, c.lngamma), 4 * LDBL_EPSILON);
    }
    // ln gamma(1) = ln gamma(2) = 0.
    EXPECT_LE(fabsl(xLn_Gamma_Function(1.0L)), xgamma_tolerance(1.0L));
    EXPECT_LE(fabsl(xLn_Gamma_Function(2.0L)), xgamma_tolerance(2.0L));
}

// 171 (the double limit, also for the extended entry) is still the log of
// the gamma value; the table above covers the series beyond it.
TEST(XLnGammaFunction, At171TakesTheLogOfTheGammaValue) {
    EXPECT_EQ(xLn_Gamma_Function(171.0L), logl(xGamma_Function(171.0L)));
    EXPECT_EQ(Ln_Gamma_Function(171.0), log(Gamma_Function(171.0)));
}

struct LnGammaCase {
    double x;
    long double lngamma;
};

// mpmath: loggamma(x) for the double x.
const LnGammaCase kLnGamma[] = {
    {0.5, 0.5723649429247000870717137L},
    {3, 0.6931471805599453094172321L},
    {3.5, 1.200973602347074224816022L},
    {10, 12.80182748008146961120772L},
    {25.7, 57.03375390769475211392490L},
    {100, 359.1342053695753987760440L},
    {170, 701.4372638087370853464547L},
    {171, 706.5730622457873471107223L},
    {171.5, 709.1431630309282422723639L},
    {172, 711.7147258022900069535218L},
    {200, 857.9336698258574368182534L},
    {1000, 5905.220423209181211826077L},
    {1e6, 1.281550456914761165997697e+7L},
    {1e15, 3.353877639491066890982021e+16L},
    {1e100, 2.292585092994045720635751e+102L},
    {1e-300, 690.7755278982137051803383L},
};

TEST(LnGammaFunction, MatchesLogGamma) {
    for (const LnGammaCase &c : kLnGamma) {
        SCOPED_TRACE(c.x);
        EXPECT_LE(relative_error(Ln_Gamma_Function(c.x), c.lngamma), DBL_EPSILON);
    }
    EXPECT_EQ(Ln_Gamma_Function(1.0), 0.0);
    EXPECT_EQ(Ln_Gamma_Function(2.0), 0.0);
}

TEST(LnGammaFunction, NegativeGammaAndPoles) {
    // gamma(-0.5) < 0: its logarithm is not a number.
    EXPECT_TRUE(std::isnan(Ln_Gamma_Function(-0.5)));
    EXPECT_TRUE(std::isnan(xLn_Gamma_Function(-0.5L)));
    // gamma(-1.5) > 0: ln(4 sqrt(pi) / 3) = 0.8600470153764810 (mpmath).
    EXPECT_NEAR(Ln_Gamma_Function(-1.5), 0.8600470153764810, 2 * DBL_EPSILON);
    // At a pole the clamped value is taken: ln DBL_MAX and ln LDBL_MAX.
    EXPECT_EQ(Ln_Gamma_Function(0.0), log(DBL_MAX));
    EXPECT_EQ(xLn_Gamma_Function(-2.0L), logl(LDBL_MAX));
}

// --------------------------------------------------------------- beta

struct BetaCase {
    double a;
    double b;
    long double beta;
};

// mpmath: beta(a, b).  Up to (1, 170) and (120, 51.5) a + b <= 171 and
// the gamma quotient is used; the last four rows go through log-gamma.
const BetaCase kBeta[] = {
    {2, 3, 0.08333333333333333333333333L},
    {0.5, 0.5, 3.141592653589793238462643L},
    {3, 4.5, 0.01243201243201243201243201L},
    {10, 10, 1.082508822446902942258979e-6L},
    {0.1, 0.2, 14.59937149276482909238880L},
    {1e-5, 3, 99998.50001749980432163209L},
    {50, 121, 5.606821377395800563631743e-46L},
    {85.5, 85.5, 1.282707239708529043565728e-52L},
    {1, 170, 0.005882352941176470588235294L},
    {120, 51.5, 1.273636649880297790876894e-46L},
    {0.5, 200, 0.1254097702673781600082700L},
    {0.5, 250, 0.1121558882175511825991882L},
    {100, 200, 3.607285449794666051516045e-84L},
    {2.5, 1000, 4.195874018104477926139354e-8L},
};

TEST(BetaFunction, MatchesBetaFunction) {
    for (const BetaCase &c : kBeta) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b);
        const double sum = c.a + c.b;
        const long double tol = (sum <= 171.0) ? DBL_EPSILON : DBL_EPSILON + 4 * lgammal(sum) * LDBL_EPSILON;
        EXPECT_LE(relative_error(Beta_Function(c.a, c.b), c.beta), tol);
    }
}

TEST(XBetaFunction, ClosedForms) {
    // B(2, 3) = 1/12 and B(1, 170) = 1/170 (a + b = 171 exactly, still the
    // gamma quotient), within the errors of the three gamma values.
    EXPECT_LE(relative_error(xBeta_Function(2.0L, 3.0L), 1.0L / 12.0L),
              xgamma_tolerance(2) + xgamma_tolerance(3) + xgamma_tolerance(5));
    EXPECT_LE(relative_error(xBeta_Function(1.0L, 170.0L), 1.0L / 170.0L),
              xgamma_tolerance(1) + xgamma_tolerance(170) + xgamma_tolerance(171));
    // B(0.5, 0.5) = pi.
    EXPECT_LE(relative_error(xBeta_Function(0.5L, 0.5L), kPi),
              2 * xgamma_tolerance(0.5) + xgamma_tolerance(1));
    // Log-gamma path, a = 0.5 and b = 200 (mpmath).
    EXPECT_LE(relative_error(xBeta_Function(0.5L, 200.0L), 0.1254097702673781600082700L),
              4 * lgammal(200.5L) * LDBL_EPSILON);
}

TEST(BetaFunction, OverflowGivesTheLargestValue) {
    // Log-gamma path: gamma(1e-4940) = 1e4940 overflows, so ln B exceeds
    // ln LDBL_MAX.
    EXPECT_EQ(xBeta_Function(1e-4940L, 200.0L), LDBL_MAX);
    // gamma(1e-310) = 1e310 does not fit a double.
    EXPECT_EQ(Beta_Function(1e-310, 1.0), DBL_MAX);
    // Pole of gamma(a).
    EXPECT_EQ(Beta_Function(0.0, 1.0), DBL_MAX);
    // A beta value that is not a number.
    EXPECT_EQ(Beta_Function(NAN, 1.0), DBL_MAX);
}

}  // namespace
