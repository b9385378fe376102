// Tests of the F distribution and the regularised incomplete beta function.
//
// Reference values marked "mpmath" were computed once with mpmath at 40
// digits (betainc with regularized=True, the F CDF as
// I_x(df1/2, df2/2) at x = df1 f / (df2 + df1 f), the two-sided t test
// p-value as I_x(df/2, 1/2) at x = df / (df + t^2)) from the arguments as
// stored in doubles, and pasted here.
//
// Tolerances: F_Distribution, and the p-value 1 - F_Distribution(t^2, 1,
// df) that the regression report prints, to 1 DBL_EPSILON absolute
// (largest error seen 0.36 DBL_EPSILON over 255 pairs of t in [0.01, 20]
// and df in [3, 500], and over 84 F values).  Beta_Distribution to
// DBL_EPSILON + 4 ln gamma(a + b) LDBL_EPSILON absolute: above a + b = 171
// the complete beta comes from log-gamma values whose absolute rounding
// becomes a relative error.
#include <float.h>
#include <math.h>

#include <gtest/gtest.h>

#include "utilities.h"

namespace {

const long double kPi = 3.14159265358979323846264338327950288L;

double beta_tolerance(double a, double b) {
    const long double lg = lgammal((long double)a + b);
    return (double)(DBL_EPSILON + 4 * (lg > 0.0L ? lg : 0.0L) * LDBL_EPSILON);
}

// ------------------------------------------------------ F_Distribution

TEST(FDistribution, DocumentedValues) {
    // Two-sided p-value 0.073388 for t = 2 with 10 df.
    EXPECT_NEAR(F_Distribution(4.0, 1, 10), 0.926612, 5e-7);
    // Closed forms: I_0.5(1/2, 1/2) = I_0.5(1, 1) = 1/2.
    EXPECT_NEAR(F_Distribution(1.0, 1, 1), 0.5, DBL_EPSILON);
    EXPECT_NEAR(F_Distribution(1.0, 2, 2), 0.5, DBL_EPSILON);
    // x = 2/3 and I_x(1/2, 1) = sqrt(x): sqrt(2/3) = 0.816497.
    EXPECT_NEAR(F_Distribution(4.0, 1, 2), sqrt(2.0 / 3.0), 2 * DBL_EPSILON);
}

// Degrees of freedom that are not positive lead to the fixed values of
// Beta_Distribution for the quotient g / (b + g) they give.
TEST(FDistribution, FixedValuesOutsideTheDomain) {
    EXPECT_EQ(F_Distribution(0.0, 1, 5), 0.0);
    EXPECT_EQ(F_Distribution(-1.0, 1, 5), 0.0);
    EXPECT_EQ(F_Distribution(-INFINITY, 3, 7), 0.0);
    // df2 = 0: the quotient is exactly 1.
    EXPECT_EQ(F_Distribution(2.0, 1, 0), 1.0);
    EXPECT_EQ(F_Distribution(0.5, 4, 0), 1.0);
    EXPECT_EQ(F_Distribution(1e300, 1, 0), 1.0);
    // Negative df2: 1 / (-1.5 + 1) = -2, and 3 / (-0.5 + 3) = 1.2.
    EXPECT_EQ(F_Distribution(2.0, 1, -3), 0.0);
    EXPECT_EQ(F_Distribution(2.0, 3, -1), 1.0);
    // df1 = 0: the quotient is 0.
    EXPECT_EQ(F_Distribution(2.0, 0, 5), 0.0);
    EXPECT_EQ(F_Distribution(2.0, 0, -5), 0.0);
}

// Arguments that reach the incomplete beta with a quotient inside (0, 1)
// but shapes that are not positive, or a quotient that is not a number.
TEST(FDistribution, NotANumberCases) {
    // Both df negative: x = -2 / (-2 - 2) = 0.5 with a = -1, b = -2.
    EXPECT_TRUE(std::isnan(F_Distribution(2.0, -2, -4)));
    // Both df 0: 0 / 0.
    EXPECT_TRUE(std::isnan(F_Distribution(2.0, 0, 0)));
    // f not a number, or infinite (inf / inf).
    EXPECT_TRUE(std::isnan(F_Distribution(NAN, 1, 10)));
    EXPECT_TRUE(std::isnan(F_Distribution(INFINITY, 1, 10)));
}

struct FCase {
    double f;
    int df1;
    int df2;
    long double p;  // P(F <= f)
};

// mpmath: the F CDF.
const FCase kF[] = {
    {0.3, 1, 3, 0.3779975457857258573158151L},
    {4, 1, 3, 0.8606740314411568231519045L},
    {1, 1, 10, 0.6591068676979401273252997L},
    {9, 1, 10, 0.9866563449774304227931794L},
    {0.3, 1, 50, 0.4136806602761816737264087L},
    {4, 1, 50, 0.9490529312623067524881400L},
    {1, 1, 500, 0.6822057927393915991286383L},
    {9, 1, 500, 0.9971655081871488604279624L},
    {0.3, 2, 3, 0.2392742256872692798271925L},
    {4, 2, 3, 0.8575728269453381324003981L},
    {1, 2, 10, 0.5981224279835390946502058L},
    {9, 2, 10, 0.9941895489974415422145535L},
    {0.3, 2, 50, 0.2578576973324383078036841L},
    {4, 2, 50, 0.9755347155613031219303969L},
    {1, 2, 500, 0.6313860237639857021898575L},
    {9, 2, 500, 0.9998554356700223576541584L},
    {0.3, 5, 3, 0.1139511458092782297761108L},
    {4, 5, 3, 0.8583866623451469941945012L},
    {1, 5, 10, 0.5348805734621995894449470L},
    {9, 5, 10, 0.9981777181015305889140991L},
    {0.3, 5, 50, 0.08944398602734858835789342L},
    {4, 5, 50, 0.9960495563077502837132427L},
    {1, 5, 500, 0.5829056598649181594158043L},
    {9, 5, 500, 0.9999999666092689245248595L},
};

TEST(FDistribution, MatchesFDistribution) {
    for (const FCase &c : kF) {
        SCOPED_TRACE(testing::Message() << "f " << c.f << " df " << c.df1 << ", " << c.df2);
        EXPECT_NEAR(F_Distribution(c.f, c.df1, c.df2), (double)c.p, DBL_EPSILON);
    }
}

// F_Distribution is the incomplete beta at df1 f / (df2 + df1 f).  The
// quotient it forms, (df1/2) f / (df2/2 + (df1/2) f), differs from this one
// only by exact halvings, so the two agree exactly.
TEST(FDistribution, IsTheIncompleteBetaOfTheQuotient) {
    const double fs[] = {0.01, 0.3, 1.0, 2.5, 7.0, 40.0};
    const int dfs1[] = {1, 2, 3, 5, 12};
    const int dfs2[] = {1, 3, 10, 50, 500};
    for (double f : fs)
        for (int df1 : dfs1)
            for (int df2 : dfs2) {
                SCOPED_TRACE(testing::Message() << "f " << f << " df " << df1 << ", " << df2);
                const double x = df1 * f / (df2 + df1 * f);
                EXPECT_EQ(F_Distribution(f, df1, df2), Beta_Distribution(x, df1 / 2.0, df2 / 2.0));
            }
}

struct PValueCase {
    double t;
    int df;
    long double p;  // two-sided P(|T| >= t) for Student's t with df df
};

// mpmath: the two-sided t test p-value.
const PValueCase kPValue[] = {
    {0.5, 3, 0.6514479648481509944350713L},
    {0.5, 10, 0.6278936057429729427062533L},
    {0.5, 30, 0.6207230048851272859604003L},
    {0.5, 100, 0.6181735658308865719847452L},
    {0.5, 500, 0.6172950500946657157918830L},
    {1, 3, 0.3910022189557706419110034L},
    {1, 10, 0.3408931323020598726747003L},
    {1, 30, 0.3253086154260298912337740L},
    {1, 100, 0.3197241557841233604003295L},
    {1, 500, 0.3177942072606084008713617L},
    {1.96, 3, 0.1448522085648536552200252L},
    {1.96, 10, 0.07843624024769971293223161L},
    {1.96, 30, 0.05934231289605047631475579L},
    {1.96, 100, 0.05277890136622966604324233L},
    {1.96, 500, 0.05055078981976594506842017L},
    {2, 3, 0.1393259685588431768480955L},
    {2, 10, 0.07338803477074036561786257L},
    {2, 30, 0.05462504496298310392051805L},
    {2, 100, 0.04821217873113367960095602L},
    {2, 500, 0.04604068276903144290432655L},
    {3, 3, 0.05766888562243730857767008L},
    {3, 10, 0.01334365502256957720682059L},
    {3, 30, 0.005389964065651946612762635L},
    {3, 100, 0.003407915343329449537034994L},
    {3, 500, 0.002834491812851139572037617L},
    {5, 3, 0.01539243807330230098662518L},
    {5, 10, 5.373336027564526170876559e-4L},
    {5, 30, 2.329668546700779513287512e-5L},
    {5, 100, 2.450173413503800422986211e-6L},
    {5, 500, 7.946415047909558607661147e-7L},
};

// The p-value of the regression report, printed with 14 decimals.
TEST(FDistribution, TwoSidedTTestPValues) {
    for (const PValueCase &c : kPValue) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << " df " << c.df);
        EXPECT_NEAR(1.0 - F_Distribution(c.t * c.t, 1, c.df), (double)c.p, DBL_EPSILON);
        // The sign of t does not matter.
        EXPECT_EQ(F_Distribution(c.t * c.t, 1, c.df), F_Distribution((-c.t) * (-c.t), 1, c.df));
    }
}

// --------------------------------------------------- Beta_Distribution

TEST(BetaDistribution, ClosedForms) {
    // I_x(2, 3) = 6x^2 - 8x^3 + 3x^4: 11/16 at 1/2 (continued fraction).
    EXPECT_NEAR(Beta_Distribution(0.5, 2.0, 3.0), 0.6875, DBL_EPSILON);
    // I_x(1, b) = 1 - (1 - x)^b and I_x(a, 1) = x^a.
    EXPECT_NEAR(Beta_Distribution(0.3, 1.0, 2.0), 0.51, DBL_EPSILON);
    EXPECT_NEAR(Beta_Distribution(0.3, 2.0, 1.0), 0.09, DBL_EPSILON);
    // I_x(1/2, 1/2) = (2/pi) asin(sqrt(x)), both shapes raised by 1.
    EXPECT_NEAR(Beta_Distribution(0.3, 0.5, 0.5), (double)(2.0L / kPi * asinl(sqrtl(0.3L))), DBL_EPSILON);
    // I_1/2(a, a) = 1/2, below, at and above 1.
    const double as[] = {0.3, 0.5, 1.0, 2.5, 3.0, 40.0, 1000.0};
    for (double a : as) {
        SCOPED_TRACE(a);
        EXPECT_NEAR(Beta_Distribution(0.5, a, a), 0.5, beta_tolerance(a, a));
    }
}

struct BetaCase {
    double x;
    double a;
    double b;
    long double p;  // I_x(a, b)
};

// mpmath: betainc(a, b, 0, x, regularized=True).  Rows cover both shapes
// below 1, one equal to 1, one below and one above 1 each way round, and
// both above 1 on either side of (a - 1) / (a + b - 2).
const BetaCase kBeta[] = {
    {0.2, 0.5, 0.5, 0.2951672353008665571856763L},
    {0.7, 0.3, 0.8, 0.8550124906805812171559079L},
    {0.4, 1, 3.5, 0.8326871194438396122316272L},
    {0.6, 4.2, 1, 0.1170133065075874549552791L},
    {0.25, 0.5, 7, 0.9514197111129760742187500L},
    {0.9, 0.5, 7, 0.9999999780702157481306488L},
    {0.3, 6, 0.4, 1.315442313428647784480597e-4L},
    {0.5, 30, 40, 0.8857998873233515144945058L},
    {0.45, 200, 250, 0.5949756896673920064360921L},
    {0.01, 2, 300, 0.8038364237148565856824893L},
    {0.999, 3, 2, 0.9999940079969999999893632L},
    {0.1, 1.5, 2.5, 0.09788064294137979364583919L},
    {0.8, 1.5, 2.5, 0.9662712845514202079660398L},
};

TEST(BetaDistribution, MatchesIncompleteBeta) {
    for (const BetaCase &c : kBeta) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " a " << c.a << " b " << c.b);
        EXPECT_NEAR(Beta_Distribution(c.x, c.a, c.b), (double)c.p, beta_tolerance(c.a, c.b));
    }
}

// a = b = 3 turns at exactly x = 2 / 4 = 0.5: the direct continued
// fraction up to and at it, the symmetric form just above; both agree with
// the true value (mpmath) there.
TEST(BetaDistribution, SymmetricFormSwitchAtTheTurningPoint) {
    EXPECT_NEAR(Beta_Distribution(nextafter(0.5, 0.0), 3.0, 3.0), 0.4999999999999998959165914, DBL_EPSILON);
    EXPECT_NEAR(Beta_Distribution(0.5, 3.0, 3.0), 0.5, DBL_EPSILON);
    EXPECT_NEAR(Beta_Distribution(nextafter(0.5, 1.0), 3.0, 3.0), 0.5000000000000002081668171, DBL_EPSILON);
}

// I_x(a, b) + I_1-x(b, a) = 1; 1 - x is exact for x in [1/2, 1).
TEST(BetaDistribution, ReflectionAddsToOne) {
    const double xs[] = {0.5, 0.55, 0.7, 0.9, 0.99};
    const double shapes[][2] = {{0.3, 0.6}, {0.5, 4.0}, {1.0, 2.5}, {2.0, 3.0}, {7.5, 1.2}, {0.8, 12.0}, {60.0, 45.0}};
    for (double x : xs)
        for (const auto &s : shapes) {
            SCOPED_TRACE(testing::Message() << "x " << x << " a " << s[0] << " b " << s[1]);
            EXPECT_NEAR(Beta_Distribution(x, s[0], s[1]) + Beta_Distribution(1.0 - x, s[1], s[0]), 1.0,
                        2 * DBL_EPSILON);
        }
}

// A tiny shape parameter next to a larger one: the recurrence subtracts
// nearly equal terms.  As b -> 0, I_x(a, b) -> 0 for x < 1 and as a -> 0,
// I_x(a, b) -> 1 (the mass gathers at 1 and 0 respectively), so the values
// lie at the ends of [0, 1] and never beyond them.
TEST(BetaDistribution, TinyShapeParameterStaysWithinZeroAndOne) {
    const struct {
        double x, a, b, low, high;
    } cases[] = {
        {0.12739183788708999, 2.0, 1.2648080533535912e-321, 0.0, 1e-300},
        {0.5, 3.0, 4.9406564584124654e-324, 0.0, 1e-300},
        {0.87260816211291001, 1.2648080533535912e-321, 2.0, 1.0 - 1e-15, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " a " << c.a << " b " << c.b);
        const double v = Beta_Distribution(c.x, c.a, c.b);
        EXPECT_GE(v, c.low);
        EXPECT_LE(v, c.high);
    }
}

TEST(BetaDistribution, RangeOfXIsCheckedFirst) {
    EXPECT_EQ(Beta_Distribution(0.0, 2.0, 3.0), 0.0);
    EXPECT_EQ(Beta_Distribution(-0.5, 2.0, 3.0), 0.0);
    EXPECT_EQ(Beta_Distribution(1.0, 2.0, 3.0), 1.0);
    EXPECT_EQ(Beta_Distribution(7.0, 2.0, 3.0), 1.0);
    // Whatever the shape parameters.
    EXPECT_EQ(Beta_Distribution(0.0, -1.0, 2.0), 0.0);
    EXPECT_EQ(Beta_Distribution(-0.5, NAN, NAN), 0.0);
    EXPECT_EQ(Beta_Distribution(1.0, 0.0, 0.0), 1.0);
    EXPECT_EQ(Beta_Distribution(2.0, 3.0, NAN), 1.0);
    // An x that is not a number passes both tests.
    EXPECT_TRUE(std::isnan(Beta_Distribution(NAN, 2.0, 3.0)));
    EXPECT_TRUE(std::isnan(Beta_Distribution(NAN, 0.5, 0.5)));
}

// Inside (0, 1), a shape parameter that is not a positive finite number
// gives a quiet not-a-number instead of a division by zero or an endless
// recursion.
TEST(BetaDistribution, ShapeNotPositiveGivesNotANumber) {
    const double bad[] = {0.0, -0.0, -0.5, -1.0, -3.0, NAN, INFINITY, -INFINITY};
    for (double s : bad) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(std::isnan(Beta_Distribution(0.5, s, 2.0)));
        EXPECT_TRUE(std::isnan(Beta_Distribution(0.5, 2.0, s)));
        EXPECT_TRUE(std::isnan(Beta_Distribution(0.3, s, 0.5)));
        EXPECT_TRUE(std::isnan(Beta_Distribution(0.7, s, s)));
    }
    // Just above zero is still in the domain: I_x(a, b) -> 1 as a -> 0.
    EXPECT_NEAR(Beta_Distribution(0.5, 1e-300, 2.0), 1.0, DBL_EPSILON);
}

}  // namespace
