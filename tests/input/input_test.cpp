// The readers of readin.ped: the exact number conversion against the C
// library's strtod, the tokenizer against isspace, the shown form of a bad
// token, and both readers (row-pointer matrix and column store) over one
// data file at many thread counts and block sizes; and the input error
// that the readers of both files throw.  Expected values come from strtod
// on the very tokens written (an independent converter) and from
// hand-worked messages.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "block_scan.h"
#include "dataset.h"
#include "dataset_reader.h"
#include "input.h"
#include "memory_size.h"
#include "number_text.h"
#include "program_run.h"

namespace {

using input_text::parse_number;

uint64_t bits_of(double v) {
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

// strtod on a NUL-terminated copy: the value, and whether it took the whole
// token.
bool reference_number(const std::string &token, double *value) {
    char *stop = nullptr;
    *value = strtod(token.c_str(), &stop);
    return !token.empty() && stop == token.c_str() + token.size();
}

std::string digits(std::mt19937_64 &rng, int count) {
    std::string s;
    for (int i = 0; i < count; i++) s += (char)('0' + rng() % 10);
    return s;
}

// A random token in one of the forms that "%lf" reads (and a few it does
// not), weighted toward the edges of the fast path: 15 to 20 digits,
// exponents near +-22, halfway cases, subnormals, overflow.
std::string random_token(std::mt19937_64 &rng) {
    static const char *const kSigns[] = {"", "", "-", "+"};
    std::string t = kSigns[rng() % 4];
    switch (rng() % 8) {
    case 0:  // an integer of up to 22 digits
        t += digits(rng, 1 + (int)(rng() % 22));
        break;
    case 1:  // digits.digits
        t += digits(rng, (int)(rng() % 12)) + "." + digits(rng, 1 + (int)(rng() % 12));
        break;
    case 2:  // "1." and ".5" forms
        t += rng() % 2 ? digits(rng, 1 + (int)(rng() % 5)) + "."
                       : "." + digits(rng, 1 + (int)(rng() % 8));
        break;
    case 3: {  // mantissa and exponent near the fast path's limits
        t += digits(rng, 1 + (int)(rng() % 20));
        if (rng() % 2) t += "." + digits(rng, (int)(rng() % 6));
        t += rng() % 2 ? "e" : "E";
        t += kSigns[rng() % 4];
        t += std::to_string(rng() % 30);
        break;
    }
    case 4:  // far exponents: overflow, underflow, subnormals
        t += digits(rng, 1 + (int)(rng() % 17)) + "e" + (rng() % 2 ? "-" : "") +
             std::to_string(280 + rng() % 60);
        break;
    case 5: {  // values printed with %.17g: the shortest round trips
        char text[40];
        const double v = ldexp((double)(rng() >> 11), (int)(rng() % 200) - 100);
        snprintf(text, sizeof text, "%.*g", 1 + (int)(rng() % 17), v);
        t += text;
        break;
    }
    case 6:  // leading zeros and zero forms
        t += std::string(1 + rng() % 6, '0') + digits(rng, (int)(rng() % 16));
        if (rng() % 2) t += ".0";
        break;
    default: {  // forms outside the fast path, and malformed tokens
        static const char *const kOdd[] = {"0x1p1", "0x1.8p3", "inf", "nan", "1e", "1e+",
                                           ".",     "-",       "1.2.3", "1x", "e5", "1e5x",
                                           "0x",    "1..2",    "++1",   "1e0000005"};
        t += kOdd[rng() % (sizeof kOdd / sizeof kOdd[0])];
        break;
    }
    }
    return t;
}

TEST(NumberConversion, BitIdenticalToStrtodOverRandomTokens) {
    std::mt19937_64 rng(20261222);
    int accepted = 0;
    for (int i = 0; i < 400000; i++) {
        const std::string token = random_token(rng);
        double expected = 0.0, actual = 0.0;
        const bool reference_ok = reference_number(token, &expected);
        const bool ok = parse_number(token.data(), token.size(), &actual);
        ASSERT_EQ(ok, reference_ok) << "token \"" << token << "\"";
        if (!ok) continue;
        accepted++;
        if (isnan(expected))
            ASSERT_TRUE(isnan(actual)) << "token \"" << token << "\"";
        else
            ASSERT_EQ(bits_of(actual), bits_of(expected)) << "token \"" << token << "\"";
    }
    EXPECT_GT(accepted, 300000);  // the table is mostly numbers, not rejects
}

TEST(NumberConversion, TokensAreTakenWholeOrNotAtAll) {
    // Each row: token, accepted, value (from the C standard's reading of
    // the form; -0 keeps its sign).
    const struct {
        const char *token;
        bool ok;
        double value;
    } cases[] = {
        {"+1", true, 1.0},          {"1.", true, 1.0},       {".0", true, 0.0},
        {"-0", true, -0.0},         {"0x1p1", true, 2.0},    {"1e-400", true, 0.0},
        {"2.5e+1", true, 25.0},     {"007", true, 7.0},
        {"9007199254740993", true, 9007199254740992.0},  // halfway: rounds to even
        {"1e22", true, 1e22},       {"1e23", true, 1e23},    {"3.0x", false, 0},
        {"", false, 0},             {".", false, 0},         {"1e", false, 0},
        {"1 ", false, 0},           {"--1", false, 0},       {"1,5", false, 0},
    };
    for (const auto &c : cases) {
        double v = 12345.0;
        const bool ok = parse_number(c.token, strlen(c.token), &v);
        EXPECT_EQ(ok, c.ok) << c.token;
        if (ok && c.ok) EXPECT_EQ(bits_of(v), bits_of(c.value)) << c.token;
    }
    // A NUL inside a token ends the number for strtod: not a whole number.
    double v = 0.0;
    EXPECT_FALSE(parse_number("1\0", 2, &v));
}

TEST(Tokenizer, CountsTokensAsIsspaceSplitsThem) {
    // isspace in the "C" locale is the reference set of blanks.
    const char alphabet[] = {' ', '\t', '\n', '\v', '\f', '\r',
                             'a', '1', '\0', '\x1c', '\xff', '-'};
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 3000; trial++) {
        std::string text;
        const int length = (int)(rng() % 100);
        for (int i = 0; i < length; i++) text += alphabet[rng() % sizeof alphabet];
        int64_t expected = 0;
        bool previous_blank = true;
        for (char c : text) {
            const bool blank = isspace((unsigned char)c) != 0;
            expected += !blank && previous_blank;
            previous_blank = blank;
        }
        ASSERT_EQ(input_text::count_tokens(text.data(), text.data() + text.size()), expected)
            << "trial " << trial;
    }
}

TEST(ShownToken, NonPrintableBytesEscapedAndCutAfterFortyRawBytes) {
    const std::string a39(39, 'a'), a40(40, 'a'), a41(41, 'a');
    const struct {
        std::string token, shown;
    } cases[] = {
        {"3.0x", "3.0x"},
        {"\xff\xfe", "\\xff\\xfe"},
        {std::string("a\x01" "b\x7f", 4), "a\\x01b\\x7f"},
        {std::string("1\0" "2", 3), "1\\x002"},
        {"\xc3\xa9t\xc3\xa9", "\\xc3\\xa9t\\xc3\\xa9"},  // UTF-8 is shown byte by byte
        {"\xef\xbb\xbf" "100", "\\xef\\xbb\\xbf100"},
        {a40, a40},
        {a41, a40 + "..."},
        {a39 + "\xff\xff", a39 + "\\xff..."},  // the cut counts raw bytes
        {"\\x41", "\\x41"},                      // printable bytes stay as they are
    };
    for (const auto &c : cases)
        EXPECT_EQ(input_text::shown_token(c.token.data(), c.token.size()), c.shown) << c.shown;
}

TEST(ShownBytes, DecimalUnitsWithOneDecimalBelowTen) {
    // Worked by hand: units of 1000; one decimal when the value is below 10.
    const struct {
        double bytes;
        const char *shown;
    } cases[] = {
        {0, "0 bytes"},          {999, "999 bytes"},       {1000, "1.0 kB"},
        {1.6e9, "1.6 GB"},       {8e9, "8.0 GB"},          {68719476704.0, "69 GB"},
        {206158430112.0, "206 GB"}, {2.000016e15, "2.0 PB"}, {1.7179903535738352e16, "17 PB"},
    };
    for (const auto &c : cases) EXPECT_EQ(input_text::shown_bytes(c.bytes), c.shown) << c.bytes;
}

// A folder made current for the test, removed afterwards.
class ReaderFolder : public program_run::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous_), 0);
        ProgramFolder::TearDown();
    }
    char previous_[4096];
};

// One data set of 41 rows with 2 covariates, 3 CVs and 4 RVs, written with
// every kind of separator and many number forms.  Genotype columns:
//   CV 1  only 0/1/2 in several forms (2.0, +1, 1e0, 0x1p1): stays bytes
//   CV 2  a dosage 0.5 in row 23: turns into doubles there
//   CV 3  -0 in row 6: doubles (the sign of zero must survive)
//   RV 1  255 in row 30: still a byte
//   RV 2  256 in the last row: doubles
//   RV 3  all zero; RV 4 0/1/2 and two-digit 10: bytes
struct Fixture {
    static constexpr int kRows = 41, kCov = 2, kCv = 3, kRv = 4, kCols = 11;
    std::string text;
    std::vector<double> expected;  // row-major, as strtod reads the tokens
};

Fixture make_fixture(bool byte_order_mark) {
    Fixture f;
    std::mt19937_64 rng(99);
    static const char *const kSeparators[] = {" ", " ", " ", "\t", "  ", "\n", "\r\n", " \n\t "};
    if (byte_order_mark) f.text = "\xef\xbb\xbf";
    for (int i = 0; i < Fixture::kRows; i++) {
        for (int j = 0; j < Fixture::kCols; j++) {
            std::string token;
            if (j == 0) {
                token = std::to_string(1000 + i);
            } else if (j <= Fixture::kCov + 1) {
                char text[40];
                const double v = ((double)(rng() % 2000000) - 1000000.0) / 7.0;
                static const char *const kFormats[] = {"%.6f", "%.17g", "%g", "%.3e", "%a"};
                snprintf(text, sizeof text, kFormats[rng() % 5], v);
                token = text;
            } else {
                const int v = j - Fixture::kCov - 2;  // genotype column 0 .. 6
                static const char *const kByteForms[] = {"0", "1", "2", "2.0", "+1", "1e0",
                                                         "0x1p1", "0.", "00"};
                token = std::to_string(rng() % 3);
                if (v == 0) token = kByteForms[rng() % 9];
                if (v == 1 && i == 23) token = "0.5";
                if (v == 2 && i == 6) token = "-0";
                if (v == 3 && i == 30) token = "255";
                if (v == 4 && i == Fixture::kRows - 1) token = "256";
                if (v == 5) token = "0";
                if (v == 6 && i % 9 == 4) token = "10";
            }
            double value = 0.0;
            EXPECT_TRUE(reference_number(token, &value)) << token;
            f.expected.push_back(value);
            f.text += token;
            f.text += kSeparators[rng() % 8];
        }
    }
    f.text += "7 surplus numbers and words are never read\n";
    return f;
}

void expect_store_matches(const dornel::Dataset &d, const Fixture &f, const std::string &where) {
    ASSERT_EQ(d.nind, Fixture::kRows);
    ASSERT_EQ((int)d.covariates.size(), Fixture::kCov);
    ASSERT_EQ((int)d.cvs.size(), Fixture::kCv);
    ASSERT_EQ((int)d.rvs.size(), Fixture::kRv);
    const bool compact[7] = {true, false, false, true, false, true, true};
    for (int v = 0; v < 7; v++) {
        const dornel::GenotypeColumn &g = v < 3 ? d.cvs[v] : d.rvs[v - 3];
        EXPECT_EQ(g.compact, compact[v]) << where << ", genotype column " << v;
    }
    for (int i = 0; i < Fixture::kRows; i++) {
        const double *row = &f.expected[(size_t)i * Fixture::kCols];
        for (int c = 0; c < Fixture::kCov; c++)
            ASSERT_EQ(bits_of(d.covariates[c][i]), bits_of(row[c + 1])) << where << " row " << i;
        ASSERT_EQ(bits_of(d.trait[i]), bits_of(row[Fixture::kCov + 1])) << where << " row " << i;
        for (int v = 0; v < 7; v++) {
            const dornel::GenotypeColumn &g = v < 3 ? d.cvs[v] : d.rvs[v - 3];
            ASSERT_EQ(bits_of(g.value(i)), bits_of(row[Fixture::kCov + 2 + v]))
                << where << " row " << i << " genotype column " << v;
        }
    }
}

TEST_F(ReaderFolder, ColumnStoreHoldsEveryValueAtEveryThreadCountAndBlockSize) {
    for (bool mark : {false, true}) {
        const Fixture f = make_fixture(mark);
        program_run::write_file("readin.ped", f.text);
        for (int threads : {1, 2, 3, 5, 8}) {
            for (size_t block : {size_t(1), size_t(3), size_t(16), size_t(100), size_t(1) << 20}) {
                input_text::ScanOptions options;
                options.threads = threads;
                options.block_bytes = block;
                dornel::Dataset d;
                dornel::read_dataset_with(Fixture::kRows, Fixture::kCov, Fixture::kCv,
                                          Fixture::kRv, &d, options);
                expect_store_matches(d, f,
                                     "threads " + std::to_string(threads) + ", block " +
                                         std::to_string(block) + (mark ? ", with BOM" : ""));
            }
        }
    }
}

// Every value of the store against the row-major expected values.
void expect_values(const dornel::Dataset &d, int ncov, int ncv, int nrv,
                   const std::vector<double> &expected, const std::string &where) {
    const int cols = ncov + ncv + nrv + 2;
    for (int i = 0; i < d.nind; i++) {
        const double *row = &expected[(size_t)i * cols];
        for (int c = 0; c < ncov; c++)
            ASSERT_EQ(bits_of(d.covariates[c][i]), bits_of(row[c + 1])) << where << " row " << i;
        ASSERT_EQ(bits_of(d.trait[i]), bits_of(row[ncov + 1])) << where << " row " << i;
        for (int v = 0; v < ncv + nrv; v++) {
            const dornel::GenotypeColumn &g = v < ncv ? d.cvs[v] : d.rvs[v - ncv];
            ASSERT_EQ(bits_of(g.value(i)), bits_of(row[ncov + 2 + v]))
                << where << " row " << i << " genotype " << v;
        }
    }
}

TEST_F(ReaderFolder, LongRunsOfOneDigitGenotypesWithBreaksAnywhere) {
    // Rows of 60 genotypes, mostly one digit and one space (the text the
    // reader takes eight at a time), broken at random places by other
    // forms: a longer token, a tab, two spaces, a line break, a dosage.
    const int rows = 29, ncov = 1, ncv = 12, nrv = 48, cols = ncov + ncv + nrv + 2;
    std::mt19937_64 rng(5);
    std::string text;
    std::vector<double> expected;
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < cols; j++) {
            std::string token = j < 2 ? "3.25" : std::to_string(rng() % 3);
            std::string separator = " ";
            if (j >= 2 && rng() % 20 == 0) {
                static const char *const kBreaks[] = {"10", "1.0", "00", "+2", "9"};
                token = kBreaks[rng() % 5];
            }
            if (j >= 2 && rng() % 25 == 0) {
                static const char *const kSeparators[] = {"\t", "  ", "\n", "\r\n", " \v"};
                separator = kSeparators[rng() % 5];
            }
            if (j == cols - 1) separator = "\n";
            if (i == 17 && j == 30) token = "0.5";  // genotype 27 (RV 16) turns into doubles
            double value = 0.0;
            ASSERT_TRUE(reference_number(token, &value)) << token;
            expected.push_back(value);
            text += token + separator;
        }
    }
    program_run::write_file("readin.ped", text);
    for (int threads : {1, 3, 4}) {
        for (size_t block : {size_t(7), size_t(33), size_t(1000), size_t(1) << 20}) {
            input_text::ScanOptions options;
            options.threads = threads;
            options.block_bytes = block;
            dornel::Dataset d;
            dornel::read_dataset_with(rows, ncov, ncv, nrv, &d, options);
            const std::string where =
                "threads " + std::to_string(threads) + ", block " + std::to_string(block);
            ASSERT_EQ(d.nind, rows);
            expect_values(d, ncov, ncv, nrv, expected, where);
            for (int v = 0; v < ncv + nrv; v++)
                EXPECT_EQ((v < ncv ? d.cvs[v] : d.rvs[v - ncv]).compact, v != 27)
                    << where << " genotype " << v;
        }
    }
}

TEST_F(ReaderFolder, PipeIsReadInOrderWithItsByteOrderMark) {
    // A named pipe cannot be read at offsets: one thread reads each block
    // (of at least the 3 bytes of the mark) while the others convert.
    const Fixture f = make_fixture(true);
    for (size_t block : {size_t(1), size_t(50)}) {
        ASSERT_EQ(mkfifo("readin.ped", 0600), 0);
        std::thread writer([&] {
            const int fd = open("readin.ped", O_WRONLY);
            ASSERT_GE(fd, 0);
            for (size_t at = 0; at < f.text.size(); at += 7) {
                const size_t n = f.text.size() - at < 7 ? f.text.size() - at : 7;
                ASSERT_EQ(write(fd, f.text.data() + at, n), (ssize_t)n);
            }
            close(fd);
        });
        input_text::ScanOptions options;
        options.threads = 3;
        options.block_bytes = block;
        dornel::Dataset d;
        dornel::read_dataset_with(Fixture::kRows, Fixture::kCov, Fixture::kCv, Fixture::kRv, &d,
                                  options);
        writer.join();
        expect_store_matches(d, f, "pipe, block " + std::to_string(block));
        ASSERT_EQ(unlink("readin.ped"), 0);
    }
}

void read_fixture_within(double limit) {
    input_text::ScanOptions options;
    options.memory_limit = limit;
    options.threads = 3;
    options.block_bytes = 64;
    dornel::Dataset d;
    dornel::run_reporting_input_errors([&] {
        dornel::read_dataset_with(Fixture::kRows, Fixture::kCov, Fixture::kCv, Fixture::kRv, &d,
                                  options);
    });
    if (d.nind == Fixture::kRows) exit(0);
}

TEST_F(ReaderFolder, StoreThatWouldPassTheMemoryIsRefusedAsItGrows) {
    program_run::write_file("readin.ped", make_fixture(false).text);
    // By hand: held compactly the fixture takes 41 x (3 doubles + 7 bytes)
    // = 1271 bytes; each of its three genotype columns that turn into
    // doubles adds 41 x 7 = 287 (1558, 1845, then 2132 bytes).
    const struct {
        double limit;
        int status;
        const char *message;
    } cases[] = {
        {1000, 1,
         "^not enough memory for the data columns: 41 individuals x 11 columns \\(1\\.3 kB\\), "
         "more than this machine's memory \\(1\\.0 kB\\)\n$"},
        {1600, 1,
         "^not enough memory for the data columns: 41 individuals x 11 columns \\(1\\.8 kB\\), "
         "more than this machine's memory \\(1\\.6 kB\\)\n$"},
        {2132, 0, "^$"},
    };
    for (const auto &c : cases)
        EXPECT_EXIT(read_fixture_within(c.limit), testing::ExitedWithCode(c.status), c.message)
            << "limit " << c.limit;
}

// Reads readin.ped for the counts with a memory check that always passes,
// in an address space of 1 GB (unless the sanitizers, which reserve far
// more, are in): a store sized from the counts before a number is read
// could not be had there.
void read_small_file_with_counts(int nind, int ncov, int ncv, int nrv) {
#if !DORNEL_SANITIZED
    const struct rlimit limit = {1u << 30, 1u << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) exit(3);
#endif
    input_text::ScanOptions options;
    options.memory_limit = 1e15;
    options.threads = 2;
    dornel::Dataset d;
    dornel::run_reporting_input_errors([&] { dornel::read_dataset_with(nind, ncov, ncv, nrv, &d, options); });
    exit(d.nind == nind ? 0 : 4);
}

TEST_F(ReaderFolder, HugeCountsOverASmallFileFailAtOnceWithTheMissingLine) {
    // 450 rows of "1 0.5 0\n" (3600 bytes, 1350 numbers) under counts of
    // 2147483647 rows of 3 columns: 2147483647 x 3 = 6442450941 numbers are
    // needed, the first missing is number 1351 = row 451, column 1.  The
    // column store of those counts would take 2147483647 x 9 bytes (19 GB).
    std::string rows;
    for (int i = 0; i < 450; i++) rows += "1 0.5 0\n";
    const struct {
        std::string text;
        int nind, nrv, status;
        const char *message;
    } cases[] = {
        {rows, 2147483647, 1, 1,
         "^readin\\.ped: row 451, column 1: missing; the file holds 1350 numbers, but "
         "2147483647 rows of 3 are needed \\(6442450941\\)\n$"},
        // A bad token inside the short file is the first fault in file order.
        {rows.substr(0, 800) + "1 x 0\n" + rows.substr(800), 2147483647, 1, 1,
         "^readin\\.ped: row 101, column 2: \"x\" is not a number\n$"},
        // 4 rows of 2 numbers take at least 2 x 8 - 1 = 15 bytes: a file of
        // exactly 15 is read whole, one of 14 cannot hold them.
        {"1 2 3 4 5 6 7 8", 4, 0, 0, "^$"},
        {"1 2 3 4 5 6 78", 4, 0, 1,
         "^readin\\.ped: row 4, column 2: missing; the file holds 7 numbers, but 4 rows of 2 "
         "are needed \\(8\\)\n$"},
    };
    for (const auto &c : cases) {
        program_run::write_file("readin.ped", c.text);
        EXPECT_EXIT(read_small_file_with_counts(c.nind, 0, 0, c.nrv),
                    testing::ExitedWithCode(c.status), c.message)
            << c.text.size() << " bytes";
    }
}

TEST_F(ReaderFolder, DataMatrixHoldsEveryValueAndOnesInColumnZero) {
    const Fixture f = make_fixture(true);
    program_run::write_file("readin.ped", f.text);
    std::vector<double> block((size_t)Fixture::kRows * Fixture::kCols, -1.0);
    std::vector<double *> rows(Fixture::kRows);
    for (int i = 0; i < Fixture::kRows; i++) rows[i] = &block[(size_t)i * Fixture::kCols];
    pedreadin(Fixture::kRows, Fixture::kCols, rows.data());
    for (int i = 0; i < Fixture::kRows; i++) {
        EXPECT_EQ(rows[i][0], 1.0);
        for (int j = 1; j < Fixture::kCols; j++)
            ASSERT_EQ(bits_of(rows[i][j]), bits_of(f.expected[(size_t)i * Fixture::kCols + j]))
                << "row " << i << " column " << j;
    }
}

// rows rows of 11 numbers (token i is 0.25 when i is a multiple of 3, else
// 1), with the tokens at the given indices replaced.
std::string data_with(int rows, const std::vector<std::pair<int, std::string>> &faults) {
    std::vector<std::string> tokens;
    for (int i = 0; i < rows * Fixture::kCols; i++) tokens.push_back(i % 3 ? "1" : "0.25");
    for (const auto &f : faults) tokens[f.first] = f.second;
    std::string text;
    for (size_t i = 0; i < tokens.size(); i++)
        text += tokens[i] + ((i + 1) % Fixture::kCols ? " " : "\n");
    return text;
}

void read_store(int threads, size_t block) {
    input_text::ScanOptions options;
    options.threads = threads;
    options.block_bytes = block;
    dornel::Dataset d;
    dornel::run_reporting_input_errors([&] {
        dornel::read_dataset_with(Fixture::kRows, Fixture::kCov, Fixture::kCv, Fixture::kRv, &d,
                                  options);
    });
}

TEST_F(ReaderFolder, FirstFaultInFileOrderIsReportedWhateverTheThreads) {
    // Token index 37 = 3 * 11 + 4 is row 4, column 5; index 200 = 18 * 11 + 2
    // is row 19, column 3 (rows and columns count from 1 in messages).
    const struct {
        std::vector<std::pair<int, std::string>> faults;
        int rows;  // rows written
        const char *message;
    } cases[] = {
        {{{37, "1.5x"}, {200, "abc"}}, 41,
         "readin.ped: row 4, column 5: \"1.5x\" is not a number"},
        {{{200, "1e999"}, {300, "x"}}, 41,
         "readin.ped: row 19, column 3: \"1e999\" is not a finite number"},
        {{{5, "\xff\xfe"}}, 41, "readin.ped: row 1, column 6: \"\\\\xff\\\\xfe\" is not a number"},
        // 40 rows of 11 = 440 numbers, 451 needed: the 441st is missing.
        {{}, 40,
         "readin.ped: row 41, column 1: missing; the file holds 440 numbers, but 41 rows of 11 "
         "are needed \\(451\\)"},
    };
    for (const auto &c : cases) {
        program_run::write_file("readin.ped", data_with(c.rows, c.faults));
        for (int threads : {1, 4})
            for (size_t block : {size_t(5), size_t(64), size_t(1) << 20})
                EXPECT_EXIT(read_store(threads, block), testing::ExitedWithCode(1),
                            std::string("^") + c.message + "\n$")
                    << "threads " << threads << ", block " << block;
    }
}

TEST_F(ReaderFolder, SurplusNumbersAreNeverRead) {
    // Everything after the 451 needed numbers is ignored, faults included.
    // The last needed number (index 450, a multiple of 3) is 0.25 in the
    // last column, RV 4 of row 41.
    std::string text = data_with(41, {});
    text += "not-a-number \xff 1e999\n";
    program_run::write_file("readin.ped", text);
    for (int threads : {1, 3}) {
        for (size_t block : {size_t(2), size_t(1) << 20}) {
            input_text::ScanOptions options;
            options.threads = threads;
            options.block_bytes = block;
            dornel::Dataset d;
            dornel::read_dataset_with(Fixture::kRows, Fixture::kCov, Fixture::kCv, Fixture::kRv,
                                      &d, options);
            EXPECT_EQ(d.rvs[3].value(40), 0.25);
            EXPECT_FALSE(d.rvs[3].compact);
            EXPECT_EQ(d.rvs[2].value(40), 1.0);  // index 449
        }
    }
}

// What a reader threw, field by field ("none" when it returned).
struct Thrown {
    std::string kind = "none", file, text, message;
    long long row = -1, column = -1;
};

template <class Read>
Thrown thrown_by(Read read) {
    Thrown t;
    try {
        read();
    } catch (const dornel::InputError &e) {
        static const char *const kKinds[] = {"bad input", "cannot open", "no memory"};
        t.kind = kKinds[(int)e.kind()];
        t.file = e.file();
        t.text = e.text();
        t.message = e.what();
        t.row = e.row();
        t.column = e.column();
    }
    return t;
}

void expect_thrown(const Thrown &t, const Thrown &expected, const std::string &where) {
    EXPECT_EQ(t.kind, expected.kind) << where;
    EXPECT_EQ(t.file, expected.file) << where;
    EXPECT_EQ(t.row, expected.row) << where;
    EXPECT_EQ(t.column, expected.column) << where;
    EXPECT_EQ(t.text, expected.text) << where;
    EXPECT_EQ(t.message, expected.message) << where;
}

TEST_F(ReaderFolder, InputErrorNamesTheFileRowColumnAndTextOfTheFault) {
    // readin.par cases are read as the program reads them (the counts,
    // then their checks); readin.ped cases (the fixture's 41 x 11) by the
    // column store at two thread counts and block sizes and by the matrix
    // reader, which must throw the same.  A count has no row; its column
    // is its place among the four.  Token 37 is row 4, column 5; token 5
    // is row 1, column 6; token 200 is row 19, column 3.
    const struct {
        const char *par;  // readin.par, or null for a readin.ped case
        std::string ped;  // readin.ped ("-" for none)
        Thrown expected;
    } cases[] = {
        {"41 1.5 0 0\n", "-",
         {"bad input", "readin.par", "1.5",
          "readin.par: count 2 (ncov): \"1.5\" is not a decimal integer", 0, 2}},
        {"\xef\xbb\xbf" "41 0 0 2147483648\n", "-",
         {"bad input", "readin.par", "2147483648",
          "readin.par: count 4 (nrv): \"2147483648\" is out of the range of an int", 0, 4}},
        {"41 2\t3\n", "-",
         {"bad input", "readin.par", "",
          "readin.par: expected 4 counts (nind ncov ncv nrv), found 3", 0, 4}},
        {"41 2 -3 4\n", "-",
         {"bad input", "readin.par", "-3",
          "readin.par: count 3 (ncv) is -3; counts cannot be negative", 0, 3}},
        {"6 2 1 0\n", "-",
         {"bad input", "readin.par", "",
          "readin.par: 6 individuals are too few for 2 covariates and 1 common variants: at "
          "least 7 (ncov + ncv + 4) are needed",
          0, 0}},
        {nullptr, data_with(41, {{37, "1.5x"}, {200, "abc"}}),
         {"bad input", "readin.ped", "1.5x",
          "readin.ped: row 4, column 5: \"1.5x\" is not a number", 4, 5}},
        {nullptr, data_with(41, {{5, "\xff\xfe"}}),
         {"bad input", "readin.ped", "\\xff\\xfe",
          "readin.ped: row 1, column 6: \"\\xff\\xfe\" is not a number", 1, 6}},
        {nullptr, data_with(41, {{200, "-1e999"}}),
         {"bad input", "readin.ped", "-1e999",
          "readin.ped: row 19, column 3: \"-1e999\" is not a finite number", 19, 3}},
        // 40 rows and 3 numbers of the 41st: the 444th number is missing.
        {nullptr, data_with(40, {}) + "0.25 1 1\n",
         {"bad input", "readin.ped", "",
          "readin.ped: row 41, column 4: missing; the file holds 443 numbers, but 41 rows of "
          "11 are needed (451)",
          41, 4}},
        {nullptr, "-",
         {"cannot open", "readin.ped", "",
          "readin.ped: cannot open file: No such file or directory", 0, 0}},
    };
    for (const auto &c : cases) {
        unlink("readin.par");
        unlink("readin.ped");
        if (c.par != nullptr) program_run::write_file("readin.par", c.par);
        if (c.ped != "-") program_run::write_file("readin.ped", c.ped);
        const std::string where = c.expected.message;
        if (c.par != nullptr) {
            expect_thrown(thrown_by([] {
                              const dornel::Counts n = dornel::read_counts();
                              dornel::check_counts(n.nind, n.ncov, n.ncv, n.nrv);
                          }),
                          c.expected, where);
            continue;
        }
        for (int threads : {1, 4}) {
            for (size_t block : {size_t(5), size_t(1) << 20}) {
                input_text::ScanOptions options;
                options.threads = threads;
                options.block_bytes = block;
                dornel::Dataset d;
                expect_thrown(thrown_by([&] {
                                  dornel::read_dataset_with(Fixture::kRows, Fixture::kCov,
                                                            Fixture::kCv, Fixture::kRv, &d,
                                                            options);
                              }),
                              c.expected, where + " (column store)");
                // Nothing of the data set is left after the error.
                EXPECT_EQ(d.nind, 0) << where;
                EXPECT_TRUE(d.trait.empty() && d.covariates.empty() && d.cvs.empty() &&
                            d.rvs.empty())
                    << where;
            }
        }
        std::vector<double> block((size_t)Fixture::kRows * Fixture::kCols);
        std::vector<double *> rows(Fixture::kRows);
        for (int i = 0; i < Fixture::kRows; i++) rows[i] = &block[(size_t)i * Fixture::kCols];
        expect_thrown(thrown_by([&] {
                          dornel::read_matrix(Fixture::kRows, Fixture::kCols, rows.data());
                      }),
                      c.expected, where + " (matrix)");
    }
}

TEST_F(ReaderFolder, StorageThatCannotBeHadIsThrownWithoutFileOrPlace) {
    // The fixture held compactly takes 1271 bytes (1.3 kB); a data matrix
    // of 2147483647 x 2147483647 doubles (3.7e19 bytes, 37 EB) is more than
    // any machine holds.
    program_run::write_file("readin.ped", make_fixture(false).text);
    input_text::ScanOptions options;
    options.memory_limit = 1000;
    dornel::Dataset d;
    expect_thrown(thrown_by([&] {
                      dornel::read_dataset_with(Fixture::kRows, Fixture::kCov, Fixture::kCv,
                                                Fixture::kRv, &d, options);
                  }),
                  {"no memory", "", "",
                   "not enough memory for the data columns: 41 individuals x 11 columns (1.3 "
                   "kB), more than this machine's memory (1.0 kB)",
                   0, 0},
                  "column store");
    const Thrown matrix = thrown_by([] { dornel::check_matrix_room(2147483647, 2147483647); });
    EXPECT_EQ(matrix.kind, "no memory");
    EXPECT_EQ(matrix.file, "");
    EXPECT_EQ(matrix.message.rfind("not enough memory for the data matrix: 2147483647 x "
                                   "2147483647 numbers (37 EB), more than this machine's "
                                   "memory (",
                                   0),
              0u)
        << matrix.message;
}

}  // namespace
