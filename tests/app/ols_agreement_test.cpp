// Runs the built program on the realistic command-line case (500
// individuals, 3 covariates, 6 CVs, 12 RVs) and checks the numbers of its
// report against least-squares fits computed independently, with numpy's
// SVD-based lstsq instead of the normal equations and an explicit inverse.
//
// The expected values below were computed with /usr/bin/python3 (numpy
// 1.24, scipy 1.10) from tests/cli/cases/realistic_500/readin.ped:
//   X = [1, covariates, CV 2, CV 5, ...]; b, *_ = numpy.linalg.lstsq(X, y)
//   RSS = sum((y - X b)^2)
//   loglik = -(n/2) (log(RSS/(n-2)) + log(6.28318)) - (n-2)/2
//   beta = mean(b)                      (intercept included)
//   t = b / sqrt(diag(inv(X'X)) RSS/df),  p = 2 scipy.stats.t.sf(|t|, df)
//   CV p-value = scipy.stats.chi2.sf(2 (loglik full - loglik without CV), 1)
// The designs: the CV screening uses all covariates and CVs; the scan uses
// the covariates, the selected CVs 2 and 5 and the carrier status (or, per
// RV, the status without that RV); the final model uses the covariates,
// CVs 2 and 5, the positive burden (RV 1) and the negative burden
// (RVs 2 and 6), as the report's heading states.
#include <stdio.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

// The report prints six decimals: half a unit of the last printed decimal,
// plus 1e-7 for the difference between the two ways of fitting (the design
// has condition number 4.6e2, so they agree to about 1e-10).
constexpr double kSixDecimals = 5e-7 + 1e-7;
// The final p-values come from the F distribution and scipy's t
// distribution; both are accurate far beyond this.
constexpr double kFinalPvalue = 1e-9;
// The CV p-values come from the polynomial normal approximation of ACM
// Algorithm 209, which differs from scipy's chi-square tail by up to about
// 2e-10 here and is exactly 0 beyond |z| = 6 (a p-value below 2e-9).
constexpr double kCvPvalue = 1e-8;


struct CvLine {
    double pvalue, adjusted;
};
struct ScanRow {
    double loglik, beta, diff, ratio, beta_diff;
};
struct FinalLine {
    double beta, tvalue, pvalue;
};

struct Report {
    std::vector<CvLine> cv;
    double full_loglik = NAN, full_beta = NAN;
    std::vector<ScanRow> rows;
    std::vector<std::string> heading;  // the three lines after the empty line
    std::vector<FinalLine> final_lines;
};

// Picks the numbers out of the report's lines by their fixed formats.
Report parse_report(const std::string &text) {
    Report r;
    std::istringstream lines(text);
    std::string line;
    bool after_table = false;
    while (std::getline(lines, line)) {
        int number;
        CvLine cv;
        ScanRow row;
        FinalLine fl;
        if (sscanf(line.c_str(), "CV %d with pvalue = %lf , and adjpvalue = %lf", &number,
                   &cv.pvalue, &cv.adjusted) == 3) {
            r.cv.push_back(cv);
        } else if (sscanf(line.c_str(), "Full Model Loglik = %lf & beta = %lf", &r.full_loglik,
                          &r.full_beta) == 2) {
        } else if (sscanf(line.c_str(), " %d , %lf , %lf , %lf , %lf , %lf", &number, &row.loglik,
                          &row.beta, &row.diff, &row.ratio, &row.beta_diff) == 6) {
            r.rows.push_back(row);
            after_table = true;
        } else if (sscanf(line.c_str(), "beta = %lf , tvalue = %lf , pvalue = %lf", &fl.beta,
                          &fl.tvalue, &fl.pvalue) == 3) {
            r.final_lines.push_back(fl);
        } else if (after_table && !line.empty() && line.rfind(" mat_inv", 0) != 0 &&
                   r.heading.size() < 3) {
            r.heading.push_back(line);
        }
    }
    return r;
}

class OlsAgreement : public program_run::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        use_inputs("tests/cli/cases/realistic_500");
        const program_run::RunResult result = run();
        ASSERT_EQ(result.status, 0) << result.err;
        report_ = parse_report(result.out);
    }

    Report report_;
};

TEST_F(OlsAgreement, CvPvaluesMatchTheChiSquareTailOfTheRssRatio) {
    // scipy.stats.chi2.sf of the numpy likelihood-ratio statistic.
    const double expected[] = {
        0.39834823736928393,     // CV 1, statistic 0.7133067335
        6.1759612246204208e-12,  // CV 2, statistic 47.2729189825
        0.068042917112770676,    // CV 3, statistic 3.3296121780
        0.95565033530609234,     // CV 4, statistic 0.0030927740
        1.1986195568856964e-07,  // CV 5, statistic 28.0233252102
        0.22180582362792384,     // CV 6, statistic 1.4926495385
    };
    ASSERT_EQ(report_.cv.size(), 6u);
    for (int v = 0; v < 6; v++) {
        EXPECT_NEAR(report_.cv[v].pvalue, expected[v], kCvPvalue) << "CV " << v + 1;
        // Bonferroni by 6 CVs, capped at 1.
        EXPECT_NEAR(report_.cv[v].adjusted, std::fmin(1.0, 6.0 * expected[v]), 6 * kCvPvalue)
            << "CV " << v + 1;
    }
}

TEST_F(OlsAgreement, ScanLogLikelihoodsAndBetasMatchNumpyFits) {
    // Full model: intercept, 3 covariates, CVs 2 and 5, carrier status.
    EXPECT_NEAR(report_.full_loglik, -724.3068736937, kSixDecimals);
    EXPECT_NEAR(report_.full_beta, 1.6689733404, kSixDecimals);
    // Leave-one-out models, RV 1 to 12: {loglik, mean coefficient}.
    const double expected[12][2] = {
        {-725.7988647937, 1.6427893489}, {-722.3338594262, 1.6824880990},
        {-724.4742377520, 1.6686377359}, {-724.8260617137, 1.6651894771},
        {-723.8573976947, 1.6771548393}, {-721.5573137570, 1.6872967464},
        {-724.9061338559, 1.6648542550}, {-724.8753270913, 1.6648279178},
        {-724.4385643898, 1.6683509596}, {-724.9655713280, 1.6655210744},
        {-723.5980579351, 1.6761229855}, {-724.8318259055, 1.6638076559},
    };
    ASSERT_EQ(report_.rows.size(), 12u);
    for (int r = 0; r < 12; r++) {
        EXPECT_NEAR(report_.rows[r].loglik, expected[r][0], kSixDecimals) << "RV " << r + 1;
        EXPECT_NEAR(report_.rows[r].beta, expected[r][1], kSixDecimals) << "RV " << r + 1;
        EXPECT_NEAR(report_.rows[r].diff, expected[r][0] - -724.3068736937, 2 * kSixDecimals)
            << "RV " << r + 1;
        EXPECT_NEAR(report_.rows[r].beta_diff, expected[r][1] - 1.6689733404, 2 * kSixDecimals)
            << "RV " << r + 1;
    }
}

TEST_F(OlsAgreement, FinalModelMatchesNumpyOls) {
    ASSERT_EQ(report_.heading.size(), 3u);
    EXPECT_EQ(report_.heading[0], "Final Combined Model Results ");
    EXPECT_EQ(report_.heading[2], "intercept, 3 COVs, 2  CVs, Positive RVs, Negative RVs ");
    // {estimate, t value, two-sided p-value with df = 492}: intercept,
    // covariates 1 to 3, CV 2, CV 5, positive burden, negative burden.
    const FinalLine expected[] = {
        {9.6425968754, 27.1926847874, 4.440995e-100},
        {0.0402100393, 10.4675881604, 2.758147e-23},
        {0.8604128433, 9.6294911211, 3.191441e-20},
        {0.1112021357, 10.6712746242, 4.698815e-24},
        {0.4855705309, 7.3742291703, 7.062986e-13},
        {0.3905463742, 5.8180291442, 1.073838e-08},
        {1.9402306615, 5.8203617614, 1.059911e-08},
        {-0.9134314315, -3.9351866741, 9.510192e-05},
    };
    ASSERT_EQ(report_.final_lines.size(), 8u);
    for (int i = 0; i < 8; i++) {
        EXPECT_NEAR(report_.final_lines[i].beta, expected[i].beta, kSixDecimals) << "line " << i;
        EXPECT_NEAR(report_.final_lines[i].tvalue, expected[i].tvalue, kSixDecimals)
            << "line " << i;
        EXPECT_NEAR(report_.final_lines[i].pvalue, expected[i].pvalue, kFinalPvalue)
            << "line " << i;
    }
}

}  // namespace
