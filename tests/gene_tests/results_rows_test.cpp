// The GENE_TEST rows of the program's results table, end to end: the
// program run on fixture folders with --results, its rows against values
// computed independently, the report left as it is, the rows' place and
// layout, the NA rows with their note, and the null model of --null-model.
//
// Expected values: tests/gene_tests/gene_tests_expected.R (R 4.2.2: lm,
// qr.resid, eigen, pf and pchisq on the log scale) gives the burden fit,
// SKAT's Q, the SKAT-O inputs and the ACAT-V parts; reference_values.py
// table (mpmath 1.2.1, 30 digits) turns them into the SKAT, SKAT-O, ACAT-V
// and ACAT-O p-values (mixture tails by Ruben's series or Imhof's formula,
// the SKAT-O integral by mpmath.quad).
#include <math.h>

#include <string>
#include <vector>

#include "program_run.h"

namespace {

using program_run::read_file;
using program_run::RunResult;

enum Field { SECTION, TERM, TEST, BETA, SE, STAT, DF1, DF2, P, LOG10P, PERMUTATIONS, EXCEEDANCES };

std::vector<std::vector<std::string>> parse(const std::string &text) {
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        std::vector<std::string> fields;
        size_t from = 0;
        for (;;) {
            const size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

double value(const std::vector<std::string> &row, Field f) { return strtod(row[f].c_str(), nullptr); }

struct Expected {
    const char *folder;
    const char *args;
    double burden_beta, burden_se, burden_f;
    int burden_df;
    double burden_log10p;
    double skat_q, skat_p;
    double skato_min_p, skato_p;
    double acatv_t, acatv_p;
    double acato_t, acato_p;
};

// R and mpmath (see the banner).
const Expected kExpected[] = {
    {"tests/cli/cases/realistic_500", "",
     0.0089615414862365458, 0.0049951198909110464, 3.2186489093554451, 489,
     -2.6115407197001903 / M_LN10,
     211332.4182273495, 1.8927517268479952e-7,
     1.8927517268479993e-7, 4.7456205027062039e-7,
     21.508512606613576, 0.014788601799701382,
     5.6058551978843699e+5, 5.6781681821460903e-7},
    {"examples", "",
     0.060045625387200707, 0.01917604973673603, 9.8049289280667935, 93,
     -6.0633451766902811 / M_LN10,
     43028.539809363989, 1.9109978917202044e-8,
     1.8319026487843129e-8, 4.0646578304640617e-8,
     115.67230438354329, 0.0027517559911348591,
     5.5523297104952479e+6, 5.7329067757288342e-8},
    {"tests/cli/cases/realistic_500", "--null-model covariates",
     0.010934128583478685, 0.0053425040509680324, 4.1886939873354008, 495,
     -3.1887817358999375 / M_LN10,
     193156.74614844128, 1.4050424772931595e-6,
     1.4050424772931654e-6, 3.4852513600052098e-6,
     48.483800926091698, 0.006564352512067973,
     75534.797443467481, 4.2140827398580996e-6},
};

class GeneTestRows : public program_run::ProgramFolder {
  protected:
    std::vector<std::vector<std::string>> table(const std::string &args, RunResult *r) {
        *r = run("", "--results t.tsv " + args);
        return parse(read_file(dir_ + "/t.tsv"));
    }
};

void expect_relative(double actual, double expected, double tolerance, const char *what) {
    EXPECT_LE(fabs(actual - expected), tolerance * fabs(expected))
        << what << ": " << actual << " against " << expected;
}

TEST_F(GeneTestRows, AgreeWithRAndMpmath) {
    for (const Expected &e : kExpected) {
        SCOPED_TRACE(std::string(e.folder) + " " + e.args);
        use_inputs(e.folder);
        RunResult r;
        const auto rows = table(e.args, &r);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, read_file(std::string(DORNEL_SOURCE_DIR) + "/" + e.folder + "/expected.out"));
        // The last five rows, in this order, after the SET rows.
        ASSERT_GE(rows.size(), 7u);
        const size_t first = rows.size() - 5;
        EXPECT_EQ(rows[first - 1][SECTION], "SET");
        const char *names[] = {"BURDEN", "SKAT", "SKATO", "ACATV", "ACATO"};
        for (size_t i = 0; i < 5; i++) {
            const auto &row = rows[first + i];
            ASSERT_EQ(row.size(), 12u);
            EXPECT_EQ(row[SECTION], "GENE_TEST");
            EXPECT_EQ(row[TERM], "RV");
            EXPECT_EQ(row[TEST], names[i]);
            EXPECT_EQ(row[PERMUTATIONS], "NA");
            EXPECT_EQ(row[EXCEEDANCES], "NA");
            // LOG10P is -log10(P) wherever P is a normal number.
            EXPECT_NEAR(value(row, LOG10P), -log10(value(row, P)),
                        1e-12 * fabs(value(row, LOG10P)) + 1e-15);
            if (i > 0) {
                for (Field f : {BETA, SE, DF1, DF2}) EXPECT_EQ(row[f], "NA") << names[i];
            }
        }
        const auto &burden = rows[first];
        expect_relative(value(burden, BETA), e.burden_beta, 1e-10, "burden beta");
        expect_relative(value(burden, SE), e.burden_se, 1e-10, "burden se");
        expect_relative(value(burden, STAT), e.burden_f, 1e-10, "burden F");
        EXPECT_EQ(burden[DF1], "1");
        EXPECT_EQ(burden[DF2], std::to_string(e.burden_df));
        expect_relative(value(burden, LOG10P), -e.burden_log10p, 1e-10, "burden -log10 p");
        expect_relative(value(rows[first + 1], STAT), e.skat_q, 1e-10, "SKAT Q");
        expect_relative(value(rows[first + 1], P), e.skat_p, 1e-4, "SKAT p");
        expect_relative(value(rows[first + 2], STAT), e.skato_min_p, 1e-4, "SKAT-O least p");
        expect_relative(value(rows[first + 2], P), e.skato_p, 1e-3, "SKAT-O p");
        expect_relative(value(rows[first + 3], STAT), e.acatv_t, 1e-9, "ACAT-V T");
        expect_relative(value(rows[first + 3], P), e.acatv_p, 1e-9, "ACAT-V p");
        expect_relative(value(rows[first + 4], STAT), e.acato_t, 1e-4, "ACAT-O T");
        expect_relative(value(rows[first + 4], P), e.acato_p, 1e-4, "ACAT-O p");
    }
}

// One RV: SKAT, SKAT-O and ACAT-V are the score test, P(chi2_1 > 17^2)
// here, pchisq(U^2 / (sigma2 g'P0 g), 1) = exp(-2.9961901857989366) from R.
TEST_F(GeneTestRows, OneRv) {
    use_inputs("tests/cli/cases/nrv1");
    RunResult r;
    const auto rows = table("", &r);
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t first = rows.size() - 5;
    const double p = exp(-2.9961901857989366);
    for (size_t i : {1, 2, 3}) expect_relative(value(rows[first + i], P), p, 1e-10, rows[first + i][TEST].c_str());
    expect_relative(value(rows[first + 1], STAT), 289.00032352487762, 1e-10, "SKAT Q");
}

// No RV, no carrier: the five rows are there, NA but for their names, and
// standard error says why.
TEST_F(GeneTestRows, NaRowsWithTheirReason) {
    struct Case {
        const char *folder, *reason;
    };
    const Case cases[] = {{"tests/cli/cases/nrv0", "the set has no rare variant"},
                          {"tests/cli/cases/monomorphic_rvs", "no individual carries a rare variant"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        use_inputs(c.folder);
        RunResult r;
        const auto rows = table("", &r);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out, read_file(std::string(DORNEL_SOURCE_DIR) + "/" + c.folder + "/expected.out"));
        EXPECT_EQ(r.err, std::string("DORNELsnp_RV: note: gene tests: every test is NA: ") + c.reason + "\n");
        const size_t first = rows.size() - 5;
        for (size_t i = 0; i < 5; i++) {
            EXPECT_EQ(rows[first + i][SECTION], "GENE_TEST");
            for (Field f : {BETA, SE, STAT, DF1, DF2, P, LOG10P}) EXPECT_EQ(rows[first + i][f], "NA");
        }
    }
}

}  // namespace
