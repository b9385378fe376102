// The results table (--results FILE): its numbers against R, its layout in
// the edge cases of the run, and a file that is written whole or not at all.
//
// Expected values: R 4.2.2, tests/support/results_table_expected.R on the
// fixture folder with the run's decisions.  FINAL rows are summary(lm())
// (estimate, standard error, t, and 2 pt(-|t|, df) on the log scale); the
// SET row is anova() of the model without the burden scores against the
// final model.  CV_SCREEN: R's own likelihood-ratio statistic (from the
// log-likelihood of each lm fit), and pchisq(STAT, 1, lower.tail = FALSE,
// log.p = TRUE) at the program's statistic: the statistic is a difference
// of two log-likelihoods of some hundreds, so it is checked to an absolute
// 1e-9, and the tail at it to 1e-12 relative.  The values below are R's
// log10 p (negative); the table's LOG10P is -log10 p, so they are compared
// negated.
#include <math.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

using program_run::read_file;
using program_run::RunResult;

struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    const std::vector<std::string> *find(const std::string &section, const std::string &term,
                                         const std::string &test) const {
        for (const auto &r : rows)
            if (r[0] == section && r[1] == term && r[2] == test) return &r;
        return nullptr;
    }
    std::vector<const std::vector<std::string> *> section(const std::string &name) const {
        std::vector<const std::vector<std::string> *> out;
        for (const auto &r : rows)
            if (r[0] == name) out.push_back(&r);
        return out;
    }
};

std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

Table parse_table(const std::string &text) {
    Table t;
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (first) {
            t.header = split_tabs(line);
            first = false;
        } else {
            t.rows.push_back(split_tabs(line));
        }
    }
    return t;
}

// Columns of the table, by name.
enum Field { SECTION, TERM, TEST, BETA, SE, STAT, DF1, DF2, P, LOG10P, PERMUTATIONS, EXCEEDANCES };

double value(const std::vector<std::string> &row, Field f) { return strtod(row[f].c_str(), nullptr); }

void expect_relative(double actual, double expected, double tolerance, const std::string &what) {
    EXPECT_LE(fabs(actual - expected), tolerance * fabs(expected))
        << what << ": " << actual << " against " << expected;
}

class ResultsTable : public program_run::ProgramFolder {
protected:
    RunResult run_with_table(const std::string &file = "results.tsv") {
        return run("", "--results " + file);
    }
    std::string table_text(const std::string &file = "results.tsv") {
        return read_file(dir_ + "/" + file);
    }
};

struct CvExpected {
    const char *term;
    double r_statistic;  // from R's own fits
    double stat;         // the program's statistic, where R evaluated the tail
    double p, log10p;
};

struct CoefficientExpected {
    const char *term;
    double estimate, se, t, p, log10p;
};

struct FixtureExpected {
    const char *folder;
    int df;
    std::vector<CvExpected> cvs;
    std::vector<CoefficientExpected> final_rows;
    int f_df1;
    double f, f_p, f_log10p;
};

const FixtureExpected kFixtures[] = {
    {"examples", 95,
     {{"CV1", 1.4451004902463751, 1.4451004902463751, 0.22931575026734122, -0.63956611526883023},
      {"CV2", 10.152609905177428, 10.152609905177542, 0.0014409709411578508, -2.8413447771471794},
      {"CV3", 0.19366315165029846, 0.19366315165029846, 0.65988513643536739, -0.18053165378183922}},
     {{"INTERCEPT", 10.471666899623099, 0.42363779665614265, 24.718443402071408,
       3.6832347022692128e-43, -42.433770606246149},
      {"COV1", 0.031285237096368254, 0.007534187424166454, 4.1524367971015135,
       7.1802789140958405e-05, -4.143858685493063},
      {"COV2", 0.64383540105050552, 0.20454421573570727, 3.1476588019600067,
       0.0021992008567222211, -2.6577351039804933},
      {"CV2", 0.61301251510247168, 0.15125732872931522, 4.0527789314559248,
       0.00010350586532051487, -3.985035039538849},
      {"BURDEN_POS", 2.9534050105120078, 0.36160857893201043, 8.167408580943281,
       1.3346292781533635e-12, -11.874639352135498}},
     1, 66.706562928065935, 1.3346292781533635e-12, -11.874639352135498},
    {"tests/cli/cases/final_both", 74,
     {{"CV1", 3.43843712534715, 3.43843712534715, 0.063695919195948372, -1.1958883907015747},
      {"CV2", 5.9803466912569547, 5.9803466912569547, 0.014466158278831479, -1.8396467874590698}},
     {{"INTERCEPT", 10.0130592763136, 0.49841657295099767, 20.089739827527854,
       1.0905489824864229e-31, -30.962354823119835},
      {"COV1", 0.038706344160552734, 0.0098520353655552062, 3.9287662624393613,
       0.00019011552556245147, -3.7209824155344635},
      {"COV2", 1.0157814334684694, 0.23907442782145596, 4.2488083845883713,
       6.1793989939868668e-05, -4.2090537621745696},
      {"CV2", 0.84664412874791017, 0.20026583415846119, 4.2276014393848103,
       6.6667601764179235e-05, -4.1760851674830564},
      {"BURDEN_POS", 3.1174080030353473, 0.47762671568170295, 6.5268710913416141,
       7.3925535802463583e-09, -8.1312055190817212},
      {"BURDEN_NEG", -2.2133554710578065, 0.52878011090348609, -4.1857767064574638,
       7.7389539805007091e-05, -4.1113177358540653}},
     2, 32.00035217082975, 9.6820075946517901e-11, -10.01403458103059},
    {"tests/cli/cases/final_negative_only", 75,
     {{"CV1", 14.918454027546943, 14.918454027546886, 0.00011225947115534747, -3.9497770080352428},
      {"CV2", 2.4486056960010956, 2.4486056960010387, 0.11762931292961198, -0.9294844396778239}},
     {{"INTERCEPT", 10.273477618482239, 0.55852045231009517, 18.394093852767849,
       1.6156955780799349e-29, -28.791640463619817},
      {"COV1", 0.040212653498535936, 0.010263256874389646, 3.9181181949055888,
       0.00019535590286253045, -3.7091734616242822},
      {"COV2", 0.43833577382319233, 0.26347598778722098, 1.6636649795091967,
       0.10035271167401837, -0.99847088775894044},
      {"CV1", 1.041870787466646, 0.23853293247321256, 4.3678278578311147,
       3.9675581268731257e-05, -4.401476701877379},
      {"BURDEN_NEG", -2.9632447326873717, 0.68426133855767612, -4.3305745417875903,
       4.5433411679879561e-05, -4.3426246499757433}},
     1, 18.753875861978813, 4.5433411679879318e-05, -4.3426246499757459},
    // The report prints CV 2's p value and the intercept's as 0.
    {"tests/cli/cases/realistic_500", 492,
     {{"CV1", 0.71330673351781115, 0.71330673351803853, 0.39834823736920866, -0.39973710018165715},
      {"CV2", 47.272918982494502, 47.272918982495185, 6.1759612246182519e-12, -11.209295439354182},
      {"CV3", 3.3296121780347221, 3.3296121780349495, 0.068042917112751566, -1.1672170757353364},
      {"CV4", 0.0030927740378956514, 0.0030927740385777724, 0.9556503352995781,
       -0.019700983485642552},
      {"CV5", 28.023325210225494, 28.023325210225494, 1.1986195568855561e-07, -6.9213186405572795},
      {"CV6", 1.492649538539581, 1.4926495385404905, 0.22180582362778659, -0.65402705540863626}},
     {{"INTERCEPT", 9.6425968753765741, 0.35460260547087585, 27.192684787445923,
       4.4409946431294567e-100, -99.352519750685971},
      {"COV1", 0.040210039324432185, 0.0038413853036999728, 10.46758816037079,
       2.7581474348130562e-23, -22.559382522636461},
      {"COV2", 0.86041284325898293, 0.08935184969163032, 9.6294911210951533,
       3.1914406947881133e-20, -19.496013221472488},
      {"COV3", 0.11120213573689568, 0.010420698525049172, 10.671274624209603,
       4.6988150112644392e-24, -23.328011652480452},
      {"CV2", 0.48557053094167507, 0.065846954268213062, 7.3742291703244236,
       7.0629858897729441e-13, -12.151011661368804},
      {"CV5", 0.39054637423493299, 0.067126919538966337, 5.8180291441531997,
       1.0738381165131074e-08, -7.9690611845620936},
      {"BURDEN_POS", 1.9402306614648772, 0.33335224527257118, 5.8203617614107097,
       1.0599111428042029e-08, -7.9747305421006658},
      {"BURDEN_NEG", -0.91343143147161165, 0.23211895829110346, -3.9351866740934844,
       9.510191513308377e-05, -4.0218107372859739}},
     2, 25.191339809207211, 3.8387111729796299e-11, -10.415814563240758},
};

TEST_F(ResultsTable, AgreesWithRAndLeavesTheReportAsItIs) {
    for (const FixtureExpected &fx : kFixtures) {
        SCOPED_TRACE(fx.folder);
        use_inputs(fx.folder);
        const RunResult plain = run();
        const RunResult with_table = run_with_table();
        ASSERT_EQ(with_table.status, 0) << with_table.err;
        EXPECT_EQ(with_table.out, plain.out);
        const Table t = parse_table(table_text());

        const size_t ncv = fx.cvs.size();
        for (const CvExpected &cv : fx.cvs) {
            SCOPED_TRACE(cv.term);
            const auto *lrt = t.find("CV_SCREEN", cv.term, "LRT");
            const auto *adj = t.find("CV_SCREEN", cv.term, "LRT_ADJ");
            ASSERT_TRUE(lrt != nullptr && adj != nullptr);
            EXPECT_NEAR(value(*lrt, STAT), cv.r_statistic, 1e-9);
            expect_relative(value(*lrt, STAT), cv.stat, 1e-15, "statistic R was given");
            expect_relative(value(*lrt, P), cv.p, 1e-12, "P");
            expect_relative(value(*lrt, LOG10P), -cv.log10p, 1e-12, "LOG10P");
            EXPECT_EQ((*lrt)[DF1], "1");
            // Bonferroni by the number of CVs, capped at 1 (closed form).
            const double adjusted = std::min(1.0, cv.p * (double)ncv);
            expect_relative(value(*adj, P), adjusted, 1e-12, "adjusted P");
            expect_relative(1.0 - value(*adj, LOG10P), log10(adjusted) + 1.0, 1e-12,
                            "adjusted LOG10P");
        }

        const auto final_rows = t.section("FINAL");
        ASSERT_EQ(final_rows.size(), fx.final_rows.size());
        for (size_t i = 0; i < final_rows.size(); i++) {
            const auto &row = *final_rows[i];
            const CoefficientExpected &e = fx.final_rows[i];
            SCOPED_TRACE(e.term);
            EXPECT_EQ(row[TERM], e.term);
            EXPECT_EQ(row[TEST], "T");
            expect_relative(value(row, BETA), e.estimate, 1e-9, "estimate");
            expect_relative(value(row, SE), e.se, 1e-9, "standard error");
            expect_relative(value(row, STAT), e.t, 1e-9, "t");
            expect_relative(value(row, P), e.p, 1e-9, "P");
            expect_relative(value(row, LOG10P), -e.log10p, 1e-9, "LOG10P");
            EXPECT_EQ(row[DF2], std::to_string(fx.df));
        }

        const auto *set = t.find("SET", "BURDEN", "BURDEN_F");
        ASSERT_TRUE(set != nullptr);
        EXPECT_EQ((*set)[DF1], std::to_string(fx.f_df1));
        EXPECT_EQ((*set)[DF2], std::to_string(fx.df));
        expect_relative(value(*set, STAT), fx.f, 1e-9, "F");
        expect_relative(value(*set, P), fx.f_p, 1e-9, "F P");
        expect_relative(value(*set, LOG10P), -fx.f_log10p, 1e-9, "F LOG10P");
    }
}

// The whole table of one small run, as it must read: the header, NA where
// a value does not apply, the classes by name.  The example's numbers are
// checked against R above; here the layout.
TEST_F(ResultsTable, LayoutOfEachSection) {
    use_inputs("examples");
    ASSERT_EQ(run_with_table().status, 0);
    const Table t = parse_table(table_text());
    EXPECT_EQ(t.header, (std::vector<std::string>{"SECTION", "TERM", "TEST", "BETA", "SE", "STAT",
                                                  "DF1", "DF2", "P", "LOG10P", "PERMUTATIONS",
                                                  "EXCEEDANCES"}));
    std::vector<std::string> keys;
    for (const auto &r : t.rows) {
        ASSERT_EQ(r.size(), t.header.size());
        keys.push_back(r[SECTION] + " " + r[TERM] + " " + r[TEST]);
        EXPECT_EQ(r[PERMUTATIONS], "NA");
        EXPECT_EQ(r[EXCEEDANCES], "NA");
    }
    // The example's report classes RV 1 positive and selects CV 2.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "CV_SCREEN CV1 LRT", "CV_SCREEN CV1 LRT_ADJ", "CV_SCREEN CV2 LRT",
                        "CV_SCREEN CV2 LRT_ADJ", "CV_SCREEN CV3 LRT", "CV_SCREEN CV3 LRT_ADJ",
                        "RV_SCAN RV1 CLASS_POS", "RV_SCAN RV2 CLASS_NONE", "RV_SCAN RV3 CLASS_NONE",
                        "RV_SCAN RV4 CLASS_NONE", "RV_SCAN RV5 CLASS_NONE", "FINAL INTERCEPT T",
                        "FINAL COV1 T", "FINAL COV2 T", "FINAL CV2 T", "FINAL BURDEN_POS T",
                        "SET BURDEN BURDEN_F"}));
    const auto &rv1 = *t.find("RV_SCAN", "RV1", "CLASS_POS");
    // The report's RV 1 row: diff loglik -11.758250, beta diff -0.251301.
    EXPECT_NEAR(value(rv1, STAT), -11.758250, 5e-7);
    EXPECT_NEAR(value(rv1, BETA), -0.251301, 5e-7);
    for (Field f : {SE, DF1, DF2, P, LOG10P}) EXPECT_EQ(rv1[f], "NA");
    const auto &cv1 = *t.find("CV_SCREEN", "CV1", "LRT");
    for (Field f : {BETA, SE, DF2}) EXPECT_EQ(cv1[f], "NA");
    const auto &intercept = *t.find("FINAL", "INTERCEPT", "T");
    EXPECT_EQ(intercept[DF1], "NA");
    // Numbers read back exactly: 17 significant digits.
    const auto &cv2 = *t.find("CV_SCREEN", "CV2", "LRT");
    char again[32];
    snprintf(again, sizeof again, "%.17g", value(cv2, STAT));
    EXPECT_EQ(cv2[STAT], again);
}

// Runs whose sections are empty, whose final model has no burden term, or
// whose fits left a column out.
TEST_F(ResultsTable, EdgeShapesOfTheRun) {
    struct Case {
        const char *folder;
        bool burden;  // the expected report's final design has a burden score
    };
    const Case cases[] = {
        {"tests/cli/cases/ncv0", true},           {"tests/cli/cases/nrv0", false},
        {"tests/cli/cases/nrv1", false},          {"tests/cli/cases/ncov0_ncv0", false},
        {"tests/cli/cases/final_no_class", false}, {"tests/cli/cases/monomorphic_rvs", false},
        {"tests/cli/cases/zero_covariate", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        use_inputs(c.folder);
        const RunResult r = run_with_table();
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string report = read_file(std::string(DORNEL_SOURCE_DIR) + "/" + c.folder +
                                             "/expected.out");
        EXPECT_EQ(r.out, report);
        // Rows expected from the report: two per CV line, one per RV row, one
        // per coefficient line.
        size_t cv_lines = 0, rv_lines = 0, coefficient_lines = 0;
        bool in_table = false;
        size_t start = 0;
        while (start < report.size()) {
            const size_t end = report.find('\n', start);
            const std::string line = report.substr(start, end - start);
            start = end + 1;
            if (line.rfind("CV ", 0) == 0) cv_lines++;
            if (line.rfind("beta = ", 0) == 0) coefficient_lines++;
            if (line.rfind(" RVs, ", 0) == 0)
                in_table = true;
            else if (in_table && line.size() > 2 && line[0] == ' ')
                rv_lines++;
            else
                in_table = false;
        }
        const Table t = parse_table(table_text());
        EXPECT_EQ(t.section("CV_SCREEN").size(), 2 * cv_lines);
        EXPECT_EQ(t.section("RV_SCAN").size(), rv_lines);
        EXPECT_EQ(t.section("FINAL").size(), coefficient_lines);
        const auto *set = t.find("SET", "BURDEN", "BURDEN_F");
        ASSERT_TRUE(set != nullptr);
        if (c.burden) {
            EXPECT_GT(value(*set, STAT), 0.0);
        } else {
            // No class with members: F = 0 and P = 1 (closed form).
            EXPECT_EQ((*set)[DF1], "0");
            EXPECT_EQ((*set)[STAT], "0");
            EXPECT_EQ((*set)[P], "1");
            EXPECT_EQ((*set)[LOG10P], "0");
        }
    }
    // Covariate 2 of zero_covariate is all zero: the final fit leaves it out
    // (the report prints estimate 0 and nan), so its row is NA throughout,
    // as R's lm shows an aliased column, and the residual df counts only the
    // columns fitted: 50 individuals - 4 coefficients = 46 (R: df.residual).
    const Table t = parse_table(table_text());
    const auto *cov2 = t.find("FINAL", "COV2", "T");
    ASSERT_TRUE(cov2 != nullptr);
    for (Field f : {BETA, SE, STAT, P, LOG10P}) EXPECT_EQ((*cov2)[f], "NA");
    EXPECT_EQ((*cov2)[DF2], "46");
}

TEST_F(ResultsTable, GzipWhenTheNameEndsInGz) {
    use_inputs("tests/cli/cases/final_both");
    ASSERT_EQ(run_with_table("plain.tsv").status, 0);
    ASSERT_EQ(run_with_table("packed.tsv.gz").status, 0);
    const std::string packed = table_text("packed.tsv.gz");
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ((unsigned char)packed[0], 0x1f);  // the gzip magic number
    EXPECT_EQ((unsigned char)packed[1], 0x8b);
    gzFile z = gzopen((dir_ + "/packed.tsv.gz").c_str(), "rb");
    ASSERT_NE(z, nullptr);
    std::string text;
    char buf[4096];
    int got;
    while ((got = gzread(z, buf, sizeof buf)) > 0) text.append(buf, got);
    gzclose(z);
    EXPECT_EQ(text, table_text("plain.tsv"));
}

// A table that cannot be written fails the run before its work, with
// nothing on standard output, and leaves no partial file and no temporary
// file; an earlier table at the same place stays as it was.
TEST_F(ResultsTable, WrittenWholeOrNotAtAll) {
    use_inputs("examples");
    const std::string report = read_file(std::string(DORNEL_SOURCE_DIR) + "/examples/expected.out");

    const RunResult missing_folder = run_with_table("no/such/folder/results.tsv");
    EXPECT_EQ(missing_folder.status, 1);
    EXPECT_EQ(missing_folder.out, "");
    EXPECT_NE(missing_folder.err.find("no/such/folder/results.tsv"), std::string::npos)
        << missing_folder.err;

    // A folder that cannot be written into (not for root, who may write anywhere).
    if (geteuid() != 0) {
        ASSERT_EQ(mkdir((dir_ + "/locked").c_str(), 0500), 0);
        const RunResult locked = run_with_table("locked/results.tsv");
        EXPECT_EQ(locked.status, 1);
        EXPECT_EQ(locked.out, "");
    }

    // A folder of that name is refused and stays.
    ASSERT_EQ(mkdir((dir_ + "/taken.tsv").c_str(), 0700), 0);
    const RunResult taken = run_with_table("taken.tsv");
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.out, "");
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/taken.tsv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // Only the run's own files are left in the folder: no temporary table.
    const RunResult listing = run_program("/bin/ls", "", "-A");
    EXPECT_EQ(listing.out, "readin.par\nreadin.ped\nstderr.txt\nstdout.txt\ntaken.tsv\n")
        << listing.out;

    // A device is written as it is, never replaced by a file: the full
    // disk's write fails the run, and /dev/full stays a device.
    struct stat device;
    if (stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode)) {
        const RunResult full = run_with_table("/dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.out, report);  // found only when the table is written
        EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
        ASSERT_EQ(stat("/dev/full", &device), 0);
        EXPECT_TRUE(S_ISCHR(device.st_mode));
        // A pipe, as a script reads it.
        const RunResult piped = run("", "--results /dev/stdout");
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.out.substr(0, report.size()), report);
        EXPECT_EQ(piped.out.substr(report.size(), 8), "SECTION\t");
    }
}

TEST_F(ResultsTable, OptionNeedsItsFileName) {
    use_inputs("examples");
    for (const char *args : {"--results", "--results=", "--results ''"}) {
        SCOPED_TRACE(args);
        const RunResult r = run("", args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("--results needs a file name"), std::string::npos) << r.err;
    }
    // Other arguments are still ignored, before and after the option.
    const RunResult r = run("", "extra --results=t.tsv more");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, read_file(std::string(DORNEL_SOURCE_DIR) + "/examples/expected.out"));
    EXPECT_FALSE(table_text("t.tsv").empty());
}

// The permutation options: the row they add, the report they leave alone,
// and the command lines they refuse.
TEST_F(ResultsTable, PermutationRow) {
    use_inputs("examples");
    const std::string report = read_file(std::string(DORNEL_SOURCE_DIR) + "/examples/expected.out");
    const RunResult r = run("", "--results t.tsv --permutations 300 --perm-stop 5 --seed 9");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, report);
    const Table t = parse_table(table_text("t.tsv"));
    const auto *f = t.find("SET", "BURDEN", "BURDEN_F");
    const auto *perm = t.find("SET", "BURDEN", "BURDEN_F_PERM");
    ASSERT_TRUE(f != nullptr && perm != nullptr);
    EXPECT_EQ((*perm)[STAT], (*f)[STAT]);  // the observed F
    // The example's burden F (66.7 on 1 and 95 df) is never reached in 300
    // permutations: p = (0 + 1) / (300 + 1).
    EXPECT_EQ((*perm)[PERMUTATIONS], "300");
    EXPECT_EQ((*perm)[EXCEEDANCES], "0");
    expect_relative(value(*perm, P), 1.0 / 301.0, 1e-15, "P");
    // -log10(1 / 301) = log10(301) = 2.47856649559384335711... (mpmath, 30 digits).
    expect_relative(value(*perm, LOG10P), 2.4785664955938434, 1e-15, "LOG10P");
    // Without the options there is no such row.
    ASSERT_EQ(run_with_table("plain.tsv").status, 0);
    EXPECT_EQ(parse_table(table_text("plain.tsv")).find("SET", "BURDEN", "BURDEN_F_PERM"), nullptr);

    // No class: the observed F is 0, reached by every permutation, so the
    // test stops at the R-th with p = 1.
    use_inputs("tests/cli/cases/final_no_class");
    ASSERT_EQ(run("", "--results n.tsv --permutations 1000").status, 0);
    const Table no_class = parse_table(table_text("n.tsv"));
    const auto *none = no_class.find("SET", "BURDEN", "BURDEN_F_PERM");
    ASSERT_TRUE(none != nullptr);
    EXPECT_EQ((*none)[PERMUTATIONS], "10");
    EXPECT_EQ((*none)[EXCEEDANCES], "10");
    EXPECT_EQ((*none)[P], "1");

    struct Refused {
        const char *args, *message;
    };
    const Refused refused[] = {
        {"--permutations 100", "--permutations needs --results FILE"},
        {"--results t.tsv --permutations 0", "--permutations needs a whole number"},
        {"--results t.tsv --permutations 1e3", "--permutations needs a whole number"},
        {"--results t.tsv --permutations", "--permutations needs a whole number"},
        {"--results t.tsv --permutations 10 --perm-stop 0", "--perm-stop needs a whole number"},
        {"--results t.tsv --permutations 10 --seed -1", "--seed needs a whole number"},
        {"--results t.tsv --seed 3", "--perm-stop and --seed go with --permutations"},
    };
    for (const Refused &x : refused) {
        SCOPED_TRACE(x.args);
        const RunResult bad = run("", x.args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_NE(bad.err.find(x.message), std::string::npos) << bad.err;
    }
}

// A statistic that comes out negative (a singular design: the inversion's
// 1e-20 pivot leaves numbers of no meaning) is NA in the table with its
// tails, with a warning, never a number with P = 1; the report stays the
// documented one (the reference program's, byte for byte).  The fixtures
// are the example with CV 3 replaced by a copy of CV 1, and with covariate
// 2 made constant; the statistics below are what these designs give.
TEST_F(ResultsTable, NegativeStatisticsAreNotANumber) {
    struct Case {
        const char *name;
        int copy_to, copy_from;  // data column copy_to takes column copy_from (-1: none)
        double constant;         // for column copy_to when copy_from is -1
        std::vector<std::string> na_rows;  // TERM TEST of the rows written NA
        std::vector<std::string> warnings;
    };
    // Columns of a row: 0 unused, 1-2 covariates, 3 trait, 4-6 CVs, 7-11 RVs.
    const Case cases[] = {
        {"CV 3 a copy of CV 1", 6, 4, 0.0,
         {"CV1 LRT", "CV1 LRT_ADJ", "CV3 LRT", "CV3 LRT_ADJ"},
         {"warning: CV screening: the likelihood-ratio statistic of CV 1 is negative (-338.167)",
          "warning: CV screening: the likelihood-ratio statistic of CV 3 is negative (-338.167)"}},
        {"covariate 2 constant", 2, -1, 3.0,
         {"CV3 LRT", "CV3 LRT_ADJ", "BURDEN BURDEN_F", "BURDEN BURDEN_F_PERM"},
         {"warning: CV screening: the likelihood-ratio statistic of CV 3 is negative (-174.164)",
          "warning: final model: the burden F is negative (-81.7118): the design is singular or "
          "the burden scores add nothing to rounding; the results table writes it and its "
          "permutation p-value NA"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        use_inputs("examples");
        std::istringstream in(read_file(dir_ + "/readin.ped"));
        std::string ped, token;
        for (int i = 0; i < 100; i++) {
            std::vector<std::string> row(12);
            for (std::string &t : row) in >> t;
            if (c.copy_from >= 0)
                row[c.copy_to] = row[c.copy_from];
            else
                row[c.copy_to] = std::to_string(c.constant);
            for (size_t k = 0; k < row.size(); k++) ped += (k ? " " : "") + row[k];
            ped += "\n";
        }
        program_run::write_file(dir_ + "/readin.ped", ped);
        const RunResult r = run("", "--results t.tsv --permutations 100");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, run_program(DORNEL_REFERENCE_PROGRAM).out);
        for (const std::string &w : c.warnings) EXPECT_NE(r.err.find(w), std::string::npos) << r.err;
        const Table t = parse_table(table_text("t.tsv"));
        for (const auto &row : t.rows) {
            const std::string name = row[TERM] + " " + row[TEST];
            const bool na = std::find(c.na_rows.begin(), c.na_rows.end(), name) != c.na_rows.end();
            if (row[SECTION] == "CV_SCREEN" || row[SECTION] == "SET") {
                SCOPED_TRACE(name);
                EXPECT_EQ(row[STAT] == "NA", na);
                EXPECT_EQ(row[P] == "NA", na);
                EXPECT_EQ(row[LOG10P] == "NA", na);
                if (na && row[TEST] == "BURDEN_F_PERM") EXPECT_EQ(row[PERMUTATIONS], "0");
            }
        }
        // Without the table there is no NA to warn about.
        const RunResult plain = run("", "");
        EXPECT_EQ(plain.err.find("is negative"), std::string::npos) << plain.err;
    }
}

}  // namespace
