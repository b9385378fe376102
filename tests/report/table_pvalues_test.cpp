// Tests of the results table's p-values: chisq_upper, f_upper, t_two_sided
// and bonferroni.
//
// Reference values were computed once with R 4.2.2 (print with
// digits = 17) and pasted here; the comment over each table gives the R
// expression.  Every one was checked against mpmath 1.3.0 at 60 digits
// (gammainc and betainc regularised, erfc for the normal): the two agree to
// within 1e-14 relative in log10p and in p.
//
// Tolerance: 1e-12 relative for log10p always, and for p where it does not
// underflow.  Where the true p is below the smallest double (log10p below
// about -324) p must be exactly 0 while log10p is still checked to 1e-12.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "table_pvalues.h"

namespace {

using dornel::report::bonferroni;
using dornel::report::chisq_upper;
using dornel::report::f_upper;
using dornel::report::t_two_sided;
using dornel::report::TailProbability;

const double kRelative = 1e-12;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Checks both fields of a computed pair against the reference.  An
// expected p of 0 marks an underflowed tail, which must be exactly 0.
void expect_tail(const TailProbability& got, double p, double log10p) {
    EXPECT_NEAR(got.log10p, log10p, kRelative * std::fabs(log10p));
    if (p == 0.0) {
        EXPECT_EQ(got.p, 0.0);
    } else {
        EXPECT_NEAR(got.p, p, kRelative * p);
    }
}

void expect_exact(const TailProbability& got, double p, double log10p) {
    EXPECT_EQ(got.p, p);
    EXPECT_EQ(got.log10p, log10p);
}

void expect_nan(const TailProbability& got) {
    EXPECT_TRUE(std::isnan(got.p)) << "p = " << got.p;
    EXPECT_TRUE(std::isnan(got.log10p)) << "log10p = " << got.log10p;
}

// ---------------------------------------------------------------- chi-square

struct ChisqCase {
    double statistic;
    double df;
    double log10p;  // R: pchisq(x, df, lower.tail = FALSE, log.p = TRUE) / log(10)
    double p;       // R: pchisq(x, df, lower.tail = FALSE); 0 = underflowed
};

const ChisqCase kChisqCases[] = {
    {0.5, 1, -0.31921127782572029, 0.47950012218695348},
    {3.84, 1, -1.3006521393247679, 0.050043521248705224},
    {50, 1, -11.813196232486758, 1.5374597944280343e-12},
    {500, 1, -110.02202970476327, 9.5053977665540927e-111},
    {2000, 1, -436.04327371607286, 0},
    {5000, 1, -1087.6838365143219, 0},
    {1, 3, -0.09623089679249551, 0.80125195690120077},
    {15, 4, -2.3277896885600957, 0.0047012171462565864},
    {40, 10, -4.7709649898598876, 1.6944743930067385e-05},
    {300, 50, -36.635611043312934, 2.31413641651407e-37},
    {3000, 7, -644.02234697117024, 0},
    {7.5, 0.5, -2.6855355526703635, 0.0020628347904533078},
};

TEST(ChisqUpper, MatchesReferenceTable) {
    for (const ChisqCase& c : kChisqCases) {
        SCOPED_TRACE(testing::Message() << "chi-square " << c.statistic << " on "
                                        << c.df << " df");
        expect_tail(chisq_upper(c.statistic, c.df), c.p, c.log10p);
    }
}

TEST(ChisqUpper, StatisticAtOrBelowZeroIsCertain) {
    for (double statistic : {0.0, -0.0, -1e-300, -3.5, -kInf}) {
        for (double df : {1.0, 4.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << statistic << " on " << df << " df");
            expect_exact(chisq_upper(statistic, df), 1.0, 0.0);
        }
    }
}

TEST(ChisqUpper, InfiniteStatisticHasZeroTail) {
    expect_exact(chisq_upper(kInf, 3), 0.0, -kInf);
}

TEST(ChisqUpper, NaNInGivesNaNOut) {
    expect_nan(chisq_upper(kNaN, 1));
    expect_nan(chisq_upper(3.84, kNaN));
    expect_nan(chisq_upper(0.0, kNaN));  // NaN wins over the statistic <= 0 rule
}

// ------------------------------------------------------------------------ F

struct FCase {
    double f;
    double df1;
    double df2;
    double log10p;  // R: pf(f, df1, df2, lower.tail = FALSE, log.p = TRUE) / log(10)
    double p;       // R: pf(f, df1, df2, lower.tail = FALSE); 0 = underflowed
};

const FCase kFCases[] = {
    {0.5, 1, 10, -0.30482707618064003, 0.49564750438312},
    {2.5, 3, 100, -1.1949550165637945, 0.063832959979086487},
    {4, 2, 20, -1.4612803567823798, 0.034571613033607791},
    {30, 1, 50, -5.8527151780151394, 1.4037340092113392e-06},
    {100, 5, 200, -51.738966096806514, 1.8240380902732855e-52},
    {1e6, 3, 1000, -1737.2308043729408, 0},
    {1e300, 2, 10, -1496.5051499783199, 0},
    {50, 4, kInf, -41.42512681654253, 3.7572767357810449e-42},
};

TEST(FUpper, MatchesReferenceTable) {
    for (const FCase& c : kFCases) {
        SCOPED_TRACE(testing::Message() << "F " << c.f << " on " << c.df1 << " and "
                                        << c.df2 << " df");
        expect_tail(f_upper(c.f, c.df1, c.df2), c.p, c.log10p);
    }
}

TEST(FUpper, StatisticAtOrBelowZeroIsCertain) {
    for (double f : {0.0, -0.0, -2.0, -kInf}) {
        SCOPED_TRACE(testing::Message() << "F " << f);
        expect_exact(f_upper(f, 3, 40), 1.0, 0.0);
    }
}

TEST(FUpper, UndefinedArgumentsGiveNaN) {
    const double cases[][3] = {
        {kNaN, 3, 40}, {2.0, kNaN, 40}, {2.0, 3, kNaN},
        {2.0, 0, 40},  {2.0, -1, 40},   {2.0, 3, 0},
        {2.0, 3, -5},  {0.0, 0, 40},    {0.0, 3, -5},  // before the f <= 0 rule
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "F " << c[0] << " on " << c[1] << " and "
                                        << c[2] << " df");
        expect_nan(f_upper(c[0], c[1], c[2]));
    }
}

// ------------------------------------------------------------------------ t

struct TCase {
    double t;
    double df;
    double log10p;  // R: (log(2) + pt(-abs(t), df, log.p = TRUE)) / log(10)
    double p;       // R: 2 * pt(-abs(t), df); 0 = underflowed
};

const TCase kTCases[] = {
    {2, 10, -1.1343747419454269, 0.073388034770740393},
    {-2, 10, -1.1343747419454269, 0.073388034770740393},
    {2, 1000, -1.3394157998397394, 0.045770346493251658},
    {2, kInf, -1.3419860844769556, 0.045500263896358424},
    {0.01, 3, -0.0032042418447514888, 0.99264911141285195},
    {40, 10, -11.64190180079064, 2.2808577430857475e-12},
    {-40, 100, -62.608692970903277, 2.4621076021400736e-63},
    {40, kInf, -349.13597646368186, 0},
    {300, 10, -20.380333119401076, 4.1654975234292555e-21},
    {-300, 50, -82.33744312480728, 4.5978719830635999e-83},
    {300, 1000, -981.11647004695283, 0},
};

TEST(TTwoSided, MatchesReferenceTable) {
    for (const TCase& c : kTCases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << " on " << c.df << " df");
        expect_tail(t_two_sided(c.t, c.df), c.p, c.log10p);
    }
}

TEST(TTwoSided, ZeroIsCertain) {
    for (double t : {0.0, -0.0}) {
        for (double df : {1.0, 10.0, kInf}) {
            SCOPED_TRACE(testing::Message() << "t " << t << " on " << df << " df");
            expect_exact(t_two_sided(t, df), 1.0, 0.0);
        }
    }
}

TEST(TTwoSided, InfiniteTHasZeroTail) {
    for (double t : {kInf, -kInf}) {
        for (double df : {1.0, 10.0, kInf}) {
            SCOPED_TRACE(testing::Message() << "t " << t << " on " << df << " df");
            expect_exact(t_two_sided(t, df), 0.0, -kInf);
        }
    }
}

TEST(TTwoSided, UndefinedArgumentsGiveNaN) {
    const double cases[][2] = {
        {kNaN, 10}, {2.0, kNaN}, {2.0, 0}, {2.0, -3},
        {0.0, 0},   {kInf, -1},  // before the t = 0 and infinite-t rules
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c[0] << " on " << c[1] << " df");
        expect_nan(t_two_sided(c[0], c[1]));
    }
}

// --------------------------------------------------------------- Bonferroni

struct BonferroniCase {
    TailProbability in;
    int tests;
    double p;       // R: min(1, tests * p)
    double log10p;  // R: min(0, log10(tests) + log10p)
};

const BonferroniCase kBonferroniCases[] = {
    {{0.01, -2}, 1, 0.01, -2},
    {{0.01, -2}, 10, 0.10000000000000001, -1},
    {{0.050043521248705224, -1.3006521393247679}, 3, 0.15013056374611566,
     -0.82353088460510548},
    {{0.1, -1}, 10, 1, 0},                    // exactly at the cap
    {{0.2, -0.69897000433601875}, 10, 1, 0},  // above the cap
    {{1, 0}, 500, 1, 0},
    {{9.5053977665540927e-111, -110.02202970476327}, 2147483647,
     2.0412686261905237e-101, -100.69009983938209},
    {{0, -436.04327371607286}, 1000000, 0, -430.04327371607286},  // underflowed p
};

TEST(Bonferroni, MatchesReferenceTable) {
    for (const BonferroniCase& c : kBonferroniCases) {
        SCOPED_TRACE(testing::Message() << "p " << c.in.p << " (log10 " << c.in.log10p
                                        << ") over " << c.tests << " tests");
        TailProbability got = bonferroni(c.in, c.tests);
        EXPECT_LE(got.p, 1.0);
        EXPECT_LE(got.log10p, 0.0);
        if (c.log10p == 0.0) {
            expect_exact(got, 1.0, 0.0);
        } else {
            expect_tail(got, c.p, c.log10p);
        }
    }
}

TEST(Bonferroni, UndefinedInputGivesNaN) {
    expect_nan(bonferroni({kNaN, kNaN}, 10));
    expect_nan(bonferroni({kNaN, -2}, 10));
    expect_nan(bonferroni({0.01, kNaN}, 10));
    expect_nan(bonferroni({0.01, -2}, 0));
    expect_nan(bonferroni({0.01, -2}, -5));
}

}  // namespace
