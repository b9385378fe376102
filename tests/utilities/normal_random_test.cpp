// Tests of the normal density, cumulative probability and quantile, and of
// the uniform and normal pseudo-random generators.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <cfloat>

#include <gtest/gtest.h>

#include "utilities.h"

namespace {

const double kScale = 4.656612875e-10;  // the generator's documented scale

// Relative tolerance of a few roundings.
double rel_tol(double expected, double ulps) { return ulps * DBL_EPSILON * fabs(expected); }

// ---------------------------------------------------------------------------
// NorCDF
// ---------------------------------------------------------------------------

TEST(NorCDF, AgreesWithTheNormalDistributionWithinTheFormulaAccuracy) {
    // Abramowitz and Stegun 26.2.17 has absolute error below 7.5e-8.
    struct Case {
        double x, expected;  // mpmath ncdf at 25 digits
    };
    const Case cases[] = {
        {-8.0, 6.220960574271784123515995e-16},
        {-5.0, 2.866515718791939116737523e-07},
        {-3.0, 0.001349898031630094526651815},
        {-2.0, 0.02275013194817920720028264},
        {-1.5, 0.06680720126885806600449404},
        {-1.0, 0.1586552539314570514147675},
        {-0.5, 0.3085375387259868963622954},
        {-0.1, 0.4601721627229710163310661},
        {0.1, 0.5398278372770289836689339},
        {0.5, 0.6914624612740131036377046},
        {1.0, 0.8413447460685429485852325},
        {1.5, 0.933192798731141933995506},
        {2.0, 0.9772498680518207927997174},
        {3.0, 0.9986501019683699054733482},
        {5.0, 0.9999997133484281208060883},
        {8.0, 0.9999999999999993779039426},
    };
    for (const Case &c : cases) EXPECT_NEAR(NorCDF(c.x), c.expected, 7.5e-8) << "x = " << c.x;
}

TEST(NorCDF, AtZeroGivesTheFormulaValueNotOneHalf) {
    // 1 - 0.39894228 (b1 + b2 + b3 + b4 + b5), mpmath at 25 digits from the
    // double constants.
    const double expected = 0.5000000010279299327759506;
    EXPECT_NEAR(NorCDF(0.0), expected, rel_tol(expected, 2));
    EXPECT_NE(NorCDF(0.0), 0.5);
}

TEST(NorCDF, IsSymmetricAboutZero) {
    // Both branches share t and the exponential, so NorCDF(-x) and
    // 1 - NorCDF(x) differ only by the rounding of one subtraction.
    const double xs[] = {1e-8, 0.1, 0.7, 1.0, 1.96, 2.5, 4.0, 6.0, 9.0};
    for (double x : xs) EXPECT_NEAR(NorCDF(-x), 1 - NorCDF(x), DBL_EPSILON) << "x = " << x;
}

// ---------------------------------------------------------------------------
// Normal
// ---------------------------------------------------------------------------

TEST(Normal, DividesByTheLiteralNotTheComputedRootOfTwoPi) {
    EXPECT_EQ(Normal(0.0), 1 / 2.5066282745951782);  // closed form
    EXPECT_NE(Normal(0.0), 1 / sqrt(2 * M_PI));
}

TEST(Normal, MatchesTheDensityWithTheLiteralDivisor) {
    struct Case {
        double x, expected;  // mpmath at 25 digits: exp(-x^2/2) / 2.5066282745951782
    };
    const Case cases[] = {
        {0.5, 0.3520653267693308501229511},  {1.0, 0.241970724522601358070402},
        {2.0, 0.05399096651395963789021774}, {3.0, 0.004431848412001342806397033},
        {-1.5, 0.1295175956677426660619068}, {10.0, 7.694598626816383003133247e-23},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(Normal(c.x), c.expected, rel_tol(c.expected, 4)) << "x = " << c.x;
}

// ---------------------------------------------------------------------------
// normsinv
// ---------------------------------------------------------------------------

TEST(Normsinv, DomainAndRangeErrors) {
    struct Case {
        double p, expected;
        int err;
    };
    const Case cases[] = {
        {0.5, 0.0, 0},                // q = 0 makes the numerator exactly 0
        {0.0, -HUGE_VAL, ERANGE},
        {1.0, HUGE_VAL, ERANGE},
        {-0.1, 0.0, EDOM},
        {1.5, 0.0, EDOM},
        {-HUGE_VAL, 0.0, EDOM},
        {nextafter(1.0, 2.0), 0.0, EDOM},
    };
    for (const Case &c : cases) {
        errno = 12345;
        const double got = normsinv(c.p);
        EXPECT_EQ(got, c.expected) << "p = " << c.p;
        EXPECT_EQ(errno, c.err) << "p = " << c.p;
    }
}

TEST(Normsinv, SuccessfulCallResetsErrno) {
    errno = EDOM;
    normsinv(0.3);
    EXPECT_EQ(errno, 0);
    errno = ERANGE;
    normsinv(1e-50);
    EXPECT_EQ(errno, 0);
}

TEST(Normsinv, BoundsOfTheCentralRegionChooseTheFormula) {
    // Expected values: each rational function evaluated by mpmath at 60
    // digits at the given double p.  Near the bounds both central
    // polynomials cancel heavily (terms near 100 summing to about 0.01), so
    // double evaluation loses some four digits: the tolerance is 1024 ulps.
    // The central and tail formulas differ by 2.25e-9 relative there, far
    // beyond it.
    struct Case {
        const char *name;
        double p, expected;
    };
    const Case cases[] = {
        {"LOW, central", 0.02425, -1.972961049084930366614838},
        {"below LOW, lower tail", nextafter(0.02425, 0.0), -1.972961053530961880266633},
        {"HIGH, central", 0.97575, 1.972961049084930488413344},
        {"above HIGH, upper tail", nextafter(0.97575, 1.0), 1.972961053530963889942797},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(normsinv(c.p), c.expected, rel_tol(c.expected, 1024)) << c.name;
}

TEST(Normsinv, AgreesWithTheNormalQuantileWithinTheApproximationError) {
    // Acklam's approximation: relative error below 1.15e-9 for p >= 1e-100
    // (it grows beyond that deep in the tail).
    struct Case {
        double p, expected;  // mpmath at 60 digits: root of ncdf(x) = p
    };
    const Case cases[] = {
        {1e-100, -21.27345356096532429418},
        {1e-20, -9.262340089798407579572},
        {1e-10, -6.3613409024040561991},
        {1e-05, -4.264890793922824610234},
        {0.001, -3.090232306167813535358},
        {0.01, -2.326347874040841093075},
        {0.02, -2.053748910631823044339},
        {0.05, -1.644853626951472687952},
        {0.1, -1.281551565544600435335},
        {0.25, -0.6744897501960817432022},
        {0.4, -0.2533471031357997413247},
        {0.49, -0.02506890825871105803269},
        {0.6, 0.2533471031357997413247},
        {0.75, 0.6744897501960817432022},
        {0.9, 1.281551565544600593487},
        {0.95, 1.644853626951472284276},
        {0.98, 2.053748910631822686059},
        {0.99, 2.326347874040840767637},
        {0.999, 3.090232306167813277758},
        {0.99999, 4.264890793923840769948},
    };
    for (const Case &c : cases) {
        errno = EDOM;
        EXPECT_NEAR(normsinv(c.p), c.expected, 1.15e-9 * fabs(c.expected)) << "p = " << c.p;
        EXPECT_EQ(errno, 0) << "p = " << c.p;
    }
}

TEST(Normsinv, InvertsNorCDFWithinTheirCombinedError) {
    // NorCDF is off by at most 7.5e-8 in probability; at density >= 0.05 that
    // is at most 1.5e-6 in x.
    for (double x = -1.9; x <= 1.9; x += 0.1) EXPECT_NEAR(normsinv(NorCDF(x)), x, 1.6e-6);
}

// ---------------------------------------------------------------------------
// Utl_uniform
// ---------------------------------------------------------------------------

TEST(UtlUniform, SequenceFromSeedOne) {
    double seed = 1;
    EXPECT_EQ(Utl_uniform(&seed), 16807 * kScale);  // closed form
    EXPECT_EQ(seed, 16807.0);
    EXPECT_EQ(Utl_uniform(&seed), 282475249 * kScale);
    EXPECT_EQ(seed, 282475249.0);
    EXPECT_EQ(Utl_uniform(&seed), 1622650073 * kScale);
    EXPECT_EQ(seed, 1622650073.0);
}

TEST(UtlUniform, TenThousandthSeedOfTheMinimalStandard) {
    // Park and Miller (1988): from seed 1, the seed after 10000 draws is
    // 1043618065.
    double seed = 1;
    for (int k = 0; k < 10000; k++) Utl_uniform(&seed);
    EXPECT_EQ(seed, 1043618065.0);
}

TEST(UtlUniform, SingleStepsAcrossTheHalfSplit) {
    struct Case {
        double seed, next;  // exact integer arithmetic: 16807 seed mod 2^31 - 1
    };
    const Case cases[] = {
        {65535, 1101446745},         {65536, 1101463552},      {65537, 1101480359},
        {127773, 2147480811},        {127774, 13971},          {1000000000, 792978578},
        {2147418112, 1046036902},    {2147483645, 2147450033}, {2147483646, 2147466840},
        {1043618065, 1589873406},
    };
    for (const Case &c : cases) {
        double seed = c.seed;
        const double u = Utl_uniform(&seed);
        EXPECT_EQ(seed, c.next) << "seed " << c.seed;
        EXPECT_EQ(u, c.next * kScale) << "seed " << c.seed;
    }
}

TEST(UtlUniform, LargestValueIsJustBelowOne) {
    // 16807 * 739806647 = 2147483646 mod 2^31 - 1 (exact integer arithmetic).
    double seed = 739806647;
    const double u = Utl_uniform(&seed);
    EXPECT_EQ(seed, 2147483646.0);
    EXPECT_EQ(u, 2147483646 * kScale);
    EXPECT_LT(u, 1.0);
}

TEST(UtlUniform, ZeroIsAFixedPoint) {
    const double seeds[] = {0.0, 2147483647.0};
    for (double start : seeds) {
        double seed = start;
        EXPECT_EQ(Utl_uniform(&seed), 0.0) << start;
        EXPECT_EQ(seed, 0.0) << start;
        EXPECT_EQ(Utl_uniform(&seed), 0.0) << start;
        EXPECT_EQ(seed, 0.0) << start;
    }
}

TEST(UtlUniform, OutOfRangeSeedsAreReducedIntoRange) {
    // Reduced seed: whole part (toward zero) modulo 2^31 - 1, plus 2^31 - 1
    // when negative; not-a-number and infinities become 1.  Values by exact
    // integer arithmetic in Python.
    struct Case {
        double seed, reduced;
    };
    const Case cases[] = {
        {-1.0, 2147483646},
        {-1.5, 2147483646},
        {-0.5, 0},
        {0.9, 0},
        {1.5, 1},
        {12345.999, 12345},
        {-2147483646.0, 1},
        {-2147483647.0, 0},
        {-2147483648.0, 2147483646},
        {2147483648.0, 1},
        {4294967294.0, 0},
        {4294967295.5, 1},
        {1e18, 1126526311},
        {-1e18, 1020957336},
        {1e300, 260391960},
        {NAN, 1},
        {HUGE_VAL, 1},
        {-HUGE_VAL, 1},
    };
    for (const Case &c : cases) {
        double bad = c.seed;
        double good = c.reduced;
        for (int draw = 0; draw < 3; draw++) {
            const double u_bad = Utl_uniform(&bad);
            const double u_good = Utl_uniform(&good);
            EXPECT_EQ(u_bad, u_good) << "seed " << c.seed << ", draw " << draw;
            EXPECT_EQ(bad, good) << "seed " << c.seed << ", draw " << draw;
            EXPECT_TRUE(bad >= 0 && bad <= 2147483646 && bad == floor(bad)) << "seed " << c.seed;
        }
    }
}

// ---------------------------------------------------------------------------
// Utl_gasdev
// ---------------------------------------------------------------------------

// Brings the held-back deviate to the empty state: a call that does not
// move its seed has just handed out the held deviate; one that does has
// just stored a new one, which a second call hands out.
void reach_empty_state() {
    double seed = 12345;
    Utl_gasdev(&seed);
    if (seed != 12345) Utl_gasdev(&seed);
}

TEST(UtlGasdev, PairsFromKnownSeeds) {
    // Python with mpmath: the uniforms of the generator in double, the pairs
    // rejected until 0 < r < 1, fac = sqrt(-2 log r / r) at 40 digits.
    struct Case {
        double seed;
        int draws;         // uniforms drawn by the first call
        double seed_after; // seed after those draws
        double returned;   // x2 * fac
        double held;       // x1 * fac
    };
    const Case cases[] = {
        {987654321, 2, 1791818921, 0.68966444465877911159, 0.51030031392442772426},
        {1, 4, 984943658, -0.259093294076210483, 1.6015921680623411625},
        {4, 8, 1536436218, 0.5983994934726804772, -0.86603002656492278151},
        {2147483646, 4, 1162539989, 0.25909329366855648798, -1.6015921679176403705},
    };
    for (const Case &c : cases) {
        reach_empty_state();
        double seed = c.seed;
        EXPECT_NEAR(Utl_gasdev(&seed), c.returned, rel_tol(c.returned, 8)) << "seed " << c.seed;
        EXPECT_EQ(seed, c.seed_after) << "seed " << c.seed;
        EXPECT_NEAR(Utl_gasdev(&seed), c.held, rel_tol(c.held, 8)) << "seed " << c.seed;
        EXPECT_EQ(seed, c.seed_after) << "second call drew, seed " << c.seed;

        double replay = c.seed;
        for (int k = 0; k < c.draws; k++) Utl_uniform(&replay);
        EXPECT_EQ(replay, c.seed_after) << "draw count, seed " << c.seed;
    }
}

TEST(UtlGasdev, DeviatesAreTheFirstAcceptedPairOfUniformsScaled) {
    // For many seeds: replay the uniforms, find the first pair in the unit
    // disc, and compare bit for bit with x2 * fac (returned) and x1 * fac
    // (held); the first call draws an even number of uniforms, the second
    // none.
    double start = 42;
    for (int trial = 0; trial < 200; trial++) {
        Utl_uniform(&start);
        reach_empty_state();

        double replay = start;
        int draws = 0;
        double x1 = 0, x2 = 0, r = 0;
        do {
            x1 = 2 * Utl_uniform(&replay) - 1;
            x2 = 2 * Utl_uniform(&replay) - 1;
            draws += 2;
            r = x1 * x1 + x2 * x2;
        } while (r >= 1 || r == 0);
        const double fac = sqrt(-2 * log(r) / r);

        double seed = start;
        ASSERT_EQ(Utl_gasdev(&seed), x2 * fac) << "seed " << start;
        ASSERT_EQ(seed, replay) << "seed " << start << " after " << draws << " draws";
        ASSERT_EQ(Utl_gasdev(&seed), x1 * fac) << "seed " << start;
        ASSERT_EQ(seed, replay) << "seed " << start;
    }
}

TEST(UtlGasdev, HeldDeviateIsSharedByAllSeeds) {
    reach_empty_state();
    double first = 987654321;
    Utl_gasdev(&first);
    double other = 5;
    // The deviate held from seed 987654321 (Python with mpmath, as above).
    EXPECT_NEAR(Utl_gasdev(&other), 0.51030031392442772426, rel_tol(0.5103, 8));
    EXPECT_EQ(other, 5.0);
}

TEST(UtlGasdev, SeedsAtTheFixedPointStartFromOne) {
    // Each of these seeds would keep every uniform at 0 and the polar loop
    // would never end: the alarm ends the test program instead of letting it
    // hang.  Expected values: the pair from seed 1 (Python with mpmath, as
    // above).
    const double seeds[] = {0.0, 2147483647.0, 0.5, -2147483647.0, 4294967294.0};
    alarm(20);
    for (double start : seeds) {
        reach_empty_state();
        double seed = start;
        EXPECT_NEAR(Utl_gasdev(&seed), -0.259093294076210483, rel_tol(0.259, 8)) << start;
        EXPECT_EQ(seed, 984943658.0) << start;
        EXPECT_NEAR(Utl_gasdev(&seed), 1.6015921680623411625, rel_tol(1.6, 8)) << start;
    }
    alarm(0);
}

}  // namespace
