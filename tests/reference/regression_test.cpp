// Tests of the regression engine: LLH, BB and finalreg on small data whose
// fits are known in closed form or were computed independently.
#include <math.h>
#include <stdio.h>

#include <cfloat>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference.h"
#include "work_storage.h"

namespace {

using utl::DoubleMatrix;

// n x cols matrix from columns given one after the other.
void fill(DoubleMatrix &m, const std::vector<std::vector<double>> &columns) {
    for (size_t c = 0; c < columns.size(); c++)
        for (size_t i = 0; i < columns[c].size(); i++) m.get()[i][c] = columns[c][i];
}

struct Data {
    Data(const std::vector<double> &y_values, const std::vector<std::vector<double>> &x_columns)
        : n((int)y_values.size()), p((int)x_columns.size()), y(n, 1), X(n, p) {
        fill(y, {y_values});
        fill(X, x_columns);
    }
    int n, p;
    DoubleMatrix y, X;
};

const char kNotInvertible[] = "\n mat_inv(): Matrix not invertible.\n\n";

TEST(LLH, ClosedFormValues) {
    struct Case {
        const char *name;
        std::vector<double> y;
        std::vector<std::vector<double>> x;
        double expected;  // mpmath at 30 digits of the closed form
    };
    const Case cases[] = {
        // p = 0: mean 2.5, RSS 5, sigma2 5/2: -2 (log 2.5 + log 6.28318) - 1.
        {"intercept only", {1, 2, 3, 4}, {}, -6.50833390723855751163434382733},
        // n = 3, p = 1: slope 1.5, RSS 1/6, sigma2 = RSS / 1:
        // -1.5 (log(1/6) + log 6.28318) - 1/2.
        {"n3 p1", {1, 2, 4}, {{0, 1, 2}}, -0.56917512877560303473175101527},
    };
    for (const Case &c : cases) {
        Data d(c.y, c.x);
        EXPECT_NEAR(LLH(d.y, d.X, d.p, d.n), c.expected, 8 * DBL_EPSILON * fabs(c.expected))
            << c.name;
    }
}

TEST(LLH, DifferenceOfTwoFitsIsHalfNTimesLogRssRatio) {
    // Same y, two nested designs: LLH1 - LLH2 = (n/2) log(RSS2 / RSS1).
    // RSS values by hand: intercept only, y = (1, 2, 4, 3, 5): mean 3, RSS 10;
    // with x = (1, 2, 3, 4, 5): slope 0.9, RSS 10 - 8.1 = 1.9.
    Data with_x({1, 2, 4, 3, 5}, {{1, 2, 3, 4, 5}});
    Data without({1, 2, 4, 3, 5}, {});
    const double diff = LLH(with_x.y, with_x.X, 1, 5) - LLH(without.y, without.X, 0, 5);
    EXPECT_NEAR(diff, 2.5 * log(10.0 / 1.9), 1e-12);
}

TEST(LLH, ColumnOrderDoesNotMatter) {
    Data a({3, 1, 4, 1, 5, 9, 2}, {{1, 0, 2, 1, 3, 0, 1}, {2, 7, 1, 8, 2, 8, 1}});
    Data b({3, 1, 4, 1, 5, 9, 2}, {{2, 7, 1, 8, 2, 8, 1}, {1, 0, 2, 1, 3, 0, 1}});
    EXPECT_NEAR(LLH(a.y, a.X, 2, 7), LLH(b.y, b.X, 2, 7), 1e-12);
    EXPECT_NEAR(BB(a.y, a.X, 2, 7), BB(b.y, b.X, 2, 7), 1e-12);
}

TEST(BB, MeanOfCoefficientsIncludingIntercept) {
    struct Case {
        const char *name;
        std::vector<double> y;
        std::vector<std::vector<double>> x;
        double expected;  // by hand
    };
    const Case cases[] = {
        {"intercept only is the mean of y", {2, 4, 9}, {}, 5.0},
        {"exact fit 1 + x", {1, 2, 3}, {{0, 1, 2}}, 1.0},
        {"intercept 10, slope 0", {10, 10, 10}, {{1, 2, 3}}, 5.0},
    };
    for (const Case &c : cases) {
        Data d(c.y, c.x);
        EXPECT_NEAR(BB(d.y, d.X, d.p, d.n), c.expected, 16 * DBL_EPSILON) << c.name;
    }
}

TEST(FailedInversion, AllZeroColumnIsLeftOutOfTheFit) {
    // x2 is entirely zero: the normal matrix has a zero row.  The fit is
    // made without it, so LLH equals the fit on x1 alone and BB divides the
    // sum of the two remaining coefficients by 3.  Data: y = 1 + x exactly
    // plus one disturbance, fitted by hand below.
    const std::vector<double> y = {1, 2, 3, 5};
    const std::vector<double> x1 = {0, 1, 2, 3};
    const std::vector<double> zero = {0, 0, 0, 0};
    Data with_zero(y, {x1, zero});
    Data zero_first(y, {zero, x1});
    Data without(y, {x1});

    testing::internal::CaptureStdout();
    const double llh = LLH(with_zero.y, with_zero.X, 2, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kNotInvertible);
    EXPECT_EQ(llh, LLH(without.y, without.X, 1, 4));

    // Least squares on x1: slope 1.3, intercept 0.8 (hand calculation), so
    // BB is (0.8 + 1.3 + 0) / 3 = 0.7.
    testing::internal::CaptureStdout();
    const double bb = BB(with_zero.y, with_zero.X, 2, 4);
    const double bb_first = BB(zero_first.y, zero_first.X, 2, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(kNotInvertible) + kNotInvertible);
    EXPECT_NEAR(bb, 0.7, 8 * DBL_EPSILON);
    EXPECT_EQ(bb, bb_first);
}

TEST(FailedInversion, EveryPredictorZeroLeavesTheInterceptModel) {
    Data d({2, 4, 9, 5}, {{0, 0, 0, 0}});
    Data mean_only({2, 4, 9, 5}, {});
    testing::internal::CaptureStdout();
    EXPECT_EQ(LLH(d.y, d.X, 1, 4), LLH(mean_only.y, mean_only.X, 0, 4));
    EXPECT_DOUBLE_EQ(BB(d.y, d.X, 1, 4), 5.0 / 2.0);  // mean 5, halved
    testing::internal::GetCapturedStdout();
}

std::string report(Data &d) {
    testing::internal::CaptureStdout();
    finalreg(d.y, d.X, d.n, d.p);
    return testing::internal::GetCapturedStdout();
}

// Parses "beta = %lf  , tvalue = %lf  , pvalue = %15.14f \n" lines.
std::vector<std::vector<double>> parse_lines(const std::string &text) {
    std::vector<std::vector<double>> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        double b = 0, t = 0, p = 0;
        if (sscanf(line.c_str(), "beta = %lf  , tvalue = %lf  , pvalue = %lf", &b, &t, &p) == 3)
            lines.push_back({b, t, p});
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(Finalreg, InterceptOnlyIsTheOneSampleTTest) {
    // Mean 2.75, t = mean sqrt(n) / sd, two-sided p with 5 df: numpy/scipy
    // (scipy.stats.t.sf).
    Data d({2.0, 3.5, 1.0, 4.5, 3.0, 2.5}, {});
    const auto lines = parse_lines(report(d));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0][0], 2.75, 1e-6);
    EXPECT_NEAR(lines[0][1], 5.546414324985718, 1e-6);
    EXPECT_NEAR(lines[0][2], 0.002616668811889823, 1e-14);
}

TEST(Finalreg, SimpleRegressionMatchesAnIndependentOlsFit) {
    // y = 1 + 2x + e, x = i / 4, n = 20, df = 18.  Expected values from
    // numpy.linalg.lstsq and scipy.stats.t.sf on the same numbers.
    std::vector<double> x;
    for (int i = 0; i < 20; i++) x.push_back(i / 4.0);
    Data d({1.3, 1.3, 2.1, 2.1, 3.25, 3.55, 3.85, 4.7, 4.7, 5.6, 6.0, 6.85, 6.75, 7.65, 7.95, 8.7,
            8.9, 9.3, 10.3, 10.15},
           {x});
    const std::string text = report(d);
    const auto lines = parse_lines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_NEAR(lines[0][0], 1.0300000000000014, 1e-6);
    EXPECT_NEAR(lines[0][1], 9.975237125083705, 1e-6);
    EXPECT_NEAR(lines[0][2], 9.27817436117455e-09, 1e-14);
    EXPECT_NEAR(lines[1][0], 1.987368421052632, 1e-6);
    EXPECT_NEAR(lines[1][1], 53.47340947643926, 1e-6);
    EXPECT_EQ(lines[1][2], 0.0);  // 2.7e-21 prints as zero with 14 decimals
    // The exact text of a line: two blanks before each comma, one at the end.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "beta = 1.030000  , tvalue = 9.975237  , pvalue = 0.00000000927817 \n");
}

TEST(Finalreg, ZeroTValueGivesPValueOne) {
    // Symmetric data: the slope of y on x is exactly 0 (hand calculation).
    Data d({1, 3, 1, 3, 1, 3}, {{1, 1, 2, 2, 3, 3}, {0, 1, 0, 1, 0, 1}});
    Data zero_slope({1, 2, 1, 2}, {{1, 0, 0, 1}});
    const std::string text = report(zero_slope);
    EXPECT_NE(text.find("beta = 0.000000  , tvalue = 0.000000  , pvalue = 1.00000000000000 \n"),
              std::string::npos)
        << text;
}

TEST(Finalreg, AllZeroColumnPrintsNanLineInItsPlace) {
    // The zero column is left out; the other lines are those of the fit
    // without it, whose degrees of freedom are n - 2.
    Data with_zero({1, 2, 3, 5, 4}, {{0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}});
    Data without({1, 2, 3, 5, 4}, {{0, 1, 2, 3, 4}});
    const std::string refit = report(without);
    const std::string text = report(with_zero);
    const size_t first_end = refit.find('\n') + 1;
    EXPECT_EQ(text, std::string(kNotInvertible) + refit.substr(0, first_end) +
                        "beta = 0.000000  , tvalue = nan  , pvalue =             nan \n" +
                        refit.substr(first_end));
}

}  // namespace
