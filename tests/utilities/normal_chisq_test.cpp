// Tests of the normal and chi-square tail probabilities: poz, pochisq,
// critz, critchi.
//
// poz is a polynomial approximation, not the exact normal distribution:
// against mpmath on a 0.001 grid over [-6.5, 6.5] its largest absolute
// error is 1.052e-9 (near |z| = 2.173), so comparisons with the true normal
// probability use kPozError below.  The odd chi-square tails inherit twice
// that error; the even ones are exact finite sums and are compared to
// within a few DBL_EPSILON.  The approximation's own values are pinned down
// by hand calculations on its coefficients.
//
// Reference values marked "mpmath" were computed once with mpmath at 40
// digits (ncdf, gammainc regularised, erfinv, and bisection of gammainc for
// the chi-square quantiles) and pasted here.
#include <float.h>
#include <math.h>

#include <gtest/gtest.h>

#include "utilities.h"

namespace {

// Bound on |poz(z) - P(Z <= z)| over the whole line (measured maximum
// 1.052e-9, see above).
const double kPozError = 1.1e-9;

// ---------------------------------------------------------------- poz

TEST(Poz, FixedValuesAtZeroAndBeyondSix) {
    EXPECT_EQ(poz(0.0), 0.5);
    EXPECT_EQ(poz(-0.0), 0.5);
    // |z| >= 6 makes P(|Z| < |z|) exactly 1.
    EXPECT_EQ(poz(6.0), 1.0);
    EXPECT_EQ(poz(-6.0), 0.0);
    EXPECT_EQ(poz(40.0), 1.0);
    EXPECT_EQ(poz(-1e300), 0.0);
    EXPECT_EQ(poz(INFINITY), 1.0);
    EXPECT_EQ(poz(-INFINITY), 0.0);
    EXPECT_TRUE(std::isnan(poz(NAN)));
}

// Values of the approximation itself.  At the branch points the polynomials
// reduce to sums of their coefficients, which pins down every coefficient
// sum: P1(1) = 0.47724986822, P2(1) = 0.999999998029 and
// P2(-1) = 0.954499734081 (exact decimal sums, by hand).
TEST(Poz, ApproximationValuesByHandCalculation) {
    // Documented value at 1.96 (true value 0.9750021048517796).
    EXPECT_NEAR(poz(1.96), 0.9750021046968599, DBL_EPSILON);
    // |z| = 2 exactly: y = 1 goes to the second polynomial, u = -1.
    EXPECT_NEAR(poz(2.0), (1.0 + 0.954499734081) * 0.5, 2 * DBL_EPSILON);
    EXPECT_NEAR(poz(-2.0), (1.0 - 0.954499734081) * 0.5, 2 * DBL_EPSILON);
    // Just below |z| = 2: the first polynomial at w = 1, x = 2 P1(1).
    EXPECT_NEAR(poz(nextafter(2.0, 0.0)), (1.0 + 2 * 0.47724986822) * 0.5, 2 * DBL_EPSILON);
    // Just below |z| = 6: the second polynomial at u = 1.
    EXPECT_NEAR(poz(-nextafter(6.0, 0.0)), (1.0 - 0.999999998029) * 0.5, 1e-20);
    // Small z: x = P1(0) z = 0.797884560593 z.
    EXPECT_NEAR(poz(1e-8), 0.5 + 0.797884560593 * 1e-8 * 0.5, DBL_EPSILON);
    EXPECT_NEAR(poz(-1e-8), 0.5 - 0.797884560593 * 1e-8 * 0.5, DBL_EPSILON);
}

struct NormalCase {
    double z;
    long double p;  // P(Z <= z)
};

// mpmath: ncdf(z).
const NormalCase kNormal[] = {
    {-5.5, 1.898956246588771938385127e-8L},
    {-3, 0.001349898031630094526651815L},
    {-2.173, 0.01489015864235611085114204L},
    {-1, 0.1586552539314570514147675L},
    {-0.3, 0.3820885778110473669277264L},
    {0.25, 0.5987063256829237242408538L},
    {1, 0.8413447460685429485852325L},
    {1.5, 0.9331927987311419339955060L},
    {1.96, 0.9750021048517795637871763L},
    {2.173, 0.9851098413576438891488580L},
    {2.5, 0.9937903346742238648330219L},
    {4, 0.9999683287581668800787462L},
    {5.9, 0.9999999981824921369005715L},
};

TEST(Poz, MatchesNormalDistributionToApproximationAccuracy) {
    for (const NormalCase &c : kNormal) {
        SCOPED_TRACE(c.z);
        EXPECT_NEAR(poz(c.z), (double)c.p, kPozError);
    }
}

// Both tails come from the same x = P(|Z| < |z|).
TEST(Poz, TailsAddToOne) {
    for (double z = 0.0625; z < 7.0; z += 0.0625) {
        SCOPED_TRACE(z);
        EXPECT_NEAR(poz(z) + poz(-z), 1.0, DBL_EPSILON);
    }
}

// ------------------------------------------------------------ pochisq

TEST(Pochisq, OutsideTheDomainGivesOne) {
    EXPECT_EQ(pochisq(0.0, 1), 1.0);
    EXPECT_EQ(pochisq(-1.0, 1), 1.0);
    EXPECT_EQ(pochisq(-1e300, 4), 1.0);
    EXPECT_EQ(pochisq(1.0, 0), 1.0);
    EXPECT_EQ(pochisq(1.0, -5), 1.0);
    EXPECT_TRUE(std::isnan(pochisq(NAN, 1)));
    EXPECT_TRUE(std::isnan(pochisq(NAN, 2)));
    EXPECT_TRUE(std::isnan(pochisq(NAN, 5)));
}

TEST(Pochisq, DocumentedValues) {
    // The 5 % point of chi-square with 1 df is 3.8414588206941 (mpmath).
    EXPECT_NEAR(pochisq(3.841459, 1), 0.05, 1e-8);
    // Closed form exp(-x/2) for 2 df.
    EXPECT_EQ(pochisq(2.0, 2), exp(-1.0));
    // Above x = 40 exp(-x/2) counts as 0.
    EXPECT_EQ(pochisq(41.0, 2), 0.0);
    EXPECT_GT(pochisq(40.0, 2), 0.0);
    // Odd start term 0 (poz is 0 below -6) and the one series term, of
    // logarithm ln(25)/2 - 25 - ln(sqrt(pi)/2) = -23.27, below exp(-20).
    EXPECT_EQ(pochisq(50.0, 3), 0.0);
}

// One degree of freedom is exactly the two-sided normal tail through poz.
TEST(Pochisq, OneDegreeIsTwiceTheNormalTail) {
    const double xs[] = {1e-12, 0.01, 0.5, 1.0, 2.0, 3.841459, 4.0, 10.0, 25.0, 35.99, 36.0, 41.0, 100.0};
    for (double x : xs) {
        SCOPED_TRACE(x);
        EXPECT_EQ(pochisq(x, 1), 2.0 * poz(-sqrt(x)));
    }
    // Against the upper normal tail 1 - poz(z), the statistic being z * z.
    for (double z = 0.125; z <= 6.0; z += 0.125) {
        SCOPED_TRACE(z);
        EXPECT_NEAR(pochisq(z * z, 1), 2.0 * (1.0 - poz(z)), 4 * DBL_EPSILON);
    }
}

// Adding two degrees of freedom adds the term
// (x/2)^(df/2) exp(-x/2) / gamma(df/2 + 1); this checks the series part of
// both parities to double precision, whatever poz's approximation error.
// The term is formed in long double, from the C library's lgammal.
TEST(Pochisq, TwoMoreDegreesAddOneSeriesTerm) {
    const double xs[] = {0.1, 1.0, 3.0, 7.5, 15.0, 30.0, 39.9};
    for (int df = 1; df <= 9; df++) {
        for (double x : xs) {
            SCOPED_TRACE(testing::Message() << "df " << df << " x " << x);
            const double term = (double)expl((df / 2.0L) * logl(x / 2.0L) - x / 2.0L -
                                             lgammal(df / 2.0L + 1.0L));
            const double upper = pochisq(x, df + 2);
            EXPECT_NEAR(upper - pochisq(x, df), term, 4 * DBL_EPSILON * upper);
        }
    }
}

struct ChiSquareCase {
    double x;
    int df;
    long double q;  // P(X >= x)
};

// mpmath: gammainc(df/2, x/2, inf, regularized=True).
const ChiSquareCase kChiSquare[] = {
    {0.5, 1, 0.4795001221869534623172533L},
    {3.841459, 1, 0.04999999465319576639345073L},
    {10, 1, 0.001565402258002549677499804L},
    {39, 1, 4.238055426079458127814118e-10L},
    {1, 2, 0.6065306597126334236037995L},
    {15, 2, 5.530843701478335831020001e-4L},
    {39.5, 2, 2.646573638909117000693224e-9L},
    {2, 3, 0.5724067044708798339990476L},
    {7.8, 3, 0.05033109785985335462278469L},
    {30, 3, 1.380057031293254728222026e-6L},
    {3, 4, 0.5578254003710745723332012L},
    {9.5, 4, 0.04974724741794364651816115L},
    {38, 4, 1.120559287507453508002597e-7L},
    {1, 5, 0.9625657732472963689570821L},
    {11, 5, 0.05137998348306953220749414L},
    {4, 6, 0.6766764161830634594699975L},
    {25, 6, 3.414545968917082297267395e-4L},
    {6, 7, 0.5397493503955574099622243L},
    {14, 7, 0.05118135341306545146136516L},
    {0.3, 8, 0.9999812858603374736639694L},
    {20, 8, 0.01033605067592571786626967L},
    {10, 9, 0.3504852123233613421853318L},
    {35, 9, 5.958332974356736239298199e-5L},
    {5, 10, 0.8911780189141512423483465L},
    {18.3, 10, 0.05010906141146245159319483L},
    {40, 10, 1.694474393006738390370800e-5L},
};

// Up to x = 40: even df to 4 DBL_EPSILON relative (largest seen 1.3), odd
// df to twice poz's error (largest seen 1.14e-9).
TEST(Pochisq, MatchesChiSquareDistribution) {
    for (const ChiSquareCase &c : kChiSquare) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " df " << c.df);
        const double want = (double)c.q;
        const double tol = (c.df % 2 == 0) ? 4 * DBL_EPSILON * want : 2 * kPozError;
        EXPECT_NEAR(pochisq(c.x, c.df), want, tol);
    }
}

// mpmath, as above.
const ChiSquareCase kChiSquareLarge[] = {
    {41, 1, 1.522292196256310052008845e-10L},
    {45, 3, 9.252702104537278617039560e-10L},
    {40.1, 2, 1.960629974079789938619871e-9L},
    {40.1, 4, 4.127126095437957960105968e-8L},
    {45, 5, 1.450877169658265834103396e-8L},
    {50, 6, 4.701068998290320971293007e-9L},
    {60, 9, 1.340678048395961262127652e-9L},
    {80, 10, 5.020464318829133351303688e-13L},
};

// Above x = 40 exp(-x/2) and every series term below exp(-20) are dropped:
// the result stays within 2 exp(-20) (4.1e-9) of the true tail.
TEST(Pochisq, LargeStatisticDropsTermsBelowExpMinusTwenty) {
    for (const ChiSquareCase &c : kChiSquareLarge) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " df " << c.df);
        EXPECT_NEAR(pochisq(c.x, c.df), (double)c.q, 2 * exp(-20.0));
    }
}

// The terms that are kept are summed accurately through their logarithms:
// against the sum of exactly those terms (a^z exp(-a) / gamma(z + 1) with
// a = 30 and logarithm at least -20, mpmath), to 32 DBL_EPSILON relative,
// the rounding of c * z - a - e being amplified by exp.  The dropped terms
// (z up to 7 for 20 df) add up to 4.66e-10.
TEST(Pochisq, LargeStatisticSumsTheKeptTermsAccurately) {
    const double even = 7.12128475961549916254959e-6;  // 20 df, z = 8..9
    const double odd = 1.277034758711369098655191e-5;  // 21 df, z = 7.5..10
    EXPECT_NEAR(pochisq(60.0, 20), even, 32 * DBL_EPSILON * even);
    EXPECT_NEAR(pochisq(60.0, 21), odd, 32 * DBL_EPSILON * odd);
}

// -------------------------------------------------------------- critz

// Many degrees of freedom against a small statistic: the lower tail
// P(X < x) is far below 1e-300 (Chernoff: P(X < x) <= (x/df)^(df/2)
// e^((df - x)/2), here below 1e-1000000), so the correctly rounded upper tail
// is exactly 1.  The odd series starts from 2 poz(-sqrt(x)), good to about
// 2e-9, and overshoots 1 by 9e-10 at the first case: the result must be
// within that error of 1 and never above it.  The second case has 2^30
// series terms, of which all but a few hundred underflow.
TEST(Pochisq, ManyDegreesOfFreedomGiveOneAndNoMore) {
    const struct {
        double x;
        int df;
    } cases[] = {{10.994741852223999, 720897}, {1.0, 2147483647}, {30.0, 1000001}};
    for (const auto &c : cases) {
        const double v = pochisq(c.x, c.df);
        EXPECT_LE(v, 1.0) << c.x << " " << c.df;
        EXPECT_GE(v, 1.0 - 2e-9) << c.x << " " << c.df;
    }
}

TEST(Critz, OutsideTheOpenUnitIntervalGivesZero) {
    EXPECT_EQ(critz(0.0), 0.0);
    EXPECT_EQ(critz(-0.5), 0.0);
    EXPECT_EQ(critz(1.0), 0.0);
    EXPECT_EQ(critz(2.0), 0.0);
}

// Hand calculation of the bisection: 24 halvings of [-6, 6] end on an
// interval of 12 / 2^24 and return its midpoint.
TEST(Critz, BisectionEndsHalfAnIntervalFromTheBoundary) {
    // poz(0) = 0.5 is not above 0.5, so 0 is the lower end throughout.
    EXPECT_EQ(critz(0.5), 6.0 / 16777216.0);
    // poz is above 1e-12 everywhere above -6, so -6 stays the lower end.
    EXPECT_EQ(critz(1e-12), -6.0 + 6.0 / 16777216.0);
    EXPECT_NEAR(critz(0.975), 1.95996, 5e-6);  // documented, 6 digits
}

struct QuantileCase {
    double p;
    long double z;        // the true quantile
    long double density;  // the density there
};

// mpmath: sqrt(2) erfinv(2p - 1) and npdf.
const QuantileCase kNormalQuantile[] = {
    {0.025, -1.959963984540054211779584L, 0.05844506980503536371898654L},
    {0.1, -1.281551565544600435334517L, 0.1754983319324868137433772L},
    {0.3, -0.5244005127080408159694544L, 0.3476926142000737573073671L},
    {0.6, 0.2533471031357997413246887L, 0.3863425334968604605082511L},
    {0.9, 1.281551565544600593487448L, 0.1754983319324867781731758L},
    {0.95, 1.644853626951472284276316L, 0.1031356403753713740096350L},
    {0.975, 1.959963984540053855604431L, 0.05844506980503540451893297L},
    {0.99, 2.326347874040840767637189L, 0.02665214220345806879428279L},
};

// Within half the final interval (5e-7) of the point where poz crosses p,
// which lies within kPozError / density of the true quantile.
TEST(Critz, MatchesNormalQuantile) {
    for (const QuantileCase &c : kNormalQuantile) {
        SCOPED_TRACE(c.p);
        EXPECT_NEAR(critz(c.p), (double)c.z, 5e-7 + kPozError / (double)c.density);
    }
}

// ------------------------------------------------------------ critchi

TEST(Critchi, OutsideTheOpenUnitIntervalGivesFixedValues) {
    EXPECT_EQ(critchi(0.0, 1), 99999.0);
    EXPECT_EQ(critchi(-1.0, 3), 99999.0);
    EXPECT_EQ(critchi(1.0, 1), 0.0);
    EXPECT_EQ(critchi(5.0, 2), 0.0);
}

TEST(Critchi, DocumentedValues) {
    EXPECT_NEAR(critchi(0.05, 1), 3.84146, 5e-6);  // 6 digits
    // The first probe 1e6 lies above 99999 and has tail 0.  pochisq(x, 1) is
    // 0 from x = 36 (poz(-6) = 0) and (1 - 0.999999998029) = 1.97e-9 just
    // below, so the bisection closes on 36.
    EXPECT_NEAR(critchi(1e-12, 1), 36.0, 1e-6);
    // The same with 2 df: first probe 2e6, and pochisq(x, 2) is exp(-20)
    // at 40 but 0 above it.
    EXPECT_NEAR(critchi(1e-12, 2), 40.0, 1e-6);
}

struct ChiQuantileCase {
    double p;
    int df;
    long double x;        // the true quantile
    long double density;  // the chi-square density there
};

// mpmath: bisection of gammainc(df/2, x/2, inf, regularized=True) = p.
const ChiQuantileCase kChiQuantile[] = {
    {0.05, 1, 3.841458820694125865282646L, 0.02981946110542980169170378L},
    {0.01, 1, 6.634896601021215101354111L, 0.005613626262809884793072318L},
    {0.05, 2, 5.991464547107981875848145L, 0.02500000000000000138777878L},
    {0.5, 3, 2.365973884375338266139163L, 0.1879967484867822311205773L},
    {0.01, 5, 15.08627246938899006221477L, 0.004127806103113167482577545L},
    {0.5, 10, 9.341817765591967440625350L, 0.09285694495619131566021874L},
    {0.001, 3, 16.26623619623813086832848L, 4.724820264201939827191104e-4L},
    {0.1, 8, 13.36156613651172709745419L, 0.03117982279531889247907481L},
};

// Within half the final interval of the crossing point of pochisq, which
// for odd df lies within 2 kPozError / density of the true quantile.
TEST(Critchi, MatchesChiSquareQuantile) {
    for (const ChiQuantileCase &c : kChiQuantile) {
        SCOPED_TRACE(testing::Message() << "p " << c.p << " df " << c.df);
        const double shift = (c.df % 2 == 0) ? 1e-12 : 2 * kPozError / (double)c.density;
        EXPECT_NEAR(critchi(c.p, c.df), (double)c.x, 5e-7 + shift);
    }
}

}  // namespace
