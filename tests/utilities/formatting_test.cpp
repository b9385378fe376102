/*
 * formatting_test.cpp - tests of the fixed-width number formatting.
 *
 * A table of values and widths with the exact text cvtbest returns, each
 * worked out by hand from the two forms (fixed point with as many decimals
 * as fit, trailing zeros traded for leading blanks; exponential with as
 * many mantissa digits as fit) and the read-back comparison, and checked
 * against Python's %-formatting, which rounds as the C library does.  The
 * exponential form is private, so its special cases are reached through
 * values for which it must win (the fixed form does not fit or reads back
 * farther).  Beside the table, an invariant over a deterministic spread of
 * values and every width: exact width, right alignment, and no text of
 * that width that printf can make reads back closer.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utilities.h"

namespace {

// cvtbest's result as a string, "(null)" for a null pointer, so that
// results compare and print in one expression.
std::string best_text(double d, int width) {
    const char *r = cvtbest(d, width);
    return r == nullptr ? std::string("(null)") : std::string(r);
}

struct FormatCase {
    double d;
    int width;
    const char *text;  // "(null)" for a null result
};

// Hand calculation of both forms and of the read-back comparison, checked
// with Python %-formatting.  Where a comment names the winning form, the
// other one is null or reads back farther.
const FormatCase kFormatCases[] = {
    // Zero: always the fixed form (the exponential form of zero is never chosen).
    {0.0, 4, "   0"},                                  // fixed; exponential null
    {0.0, 5, "    0"},                                 // fixed over '0e+00'
    {0.0, 6, "     0"},                                // fixed over '0.e+00'
    {0.0, 8, "       0"},                              // fixed over '0.00e+00'
    {-0.0, 5, "    0"},                                // no sign for negative zero
    // Whole numbers.
    {42.0, 5, "   42"},                                // exact, right-aligned
    {-42.0, 5, "  -42"},                               // sign before the digits
    {123456.0, 4, "(null)"},                           // neither form fits
    {1.0, 20, "                   1"},                 // widest field
    // Trailing zeros become leading blanks.
    {2.5, 6, "   2.5"},                                // fixed '2.500'; exponential '2.e+00' reads 2
    {-2.5, 6, "  -2.5"},                               // fixed '-2.50'
    {0.5, 6, "    .5"},                                // fixed '.50000', leading zero dropped
    {-0.5, 6, "   -.5"},                               // fixed '-.5000'
    // Rounding.
    {3.14159, 6, "3.1416"},                            // fixed, 4 decimals; exponential '3.e+00'
    {999.7, 4, "1000"},                                // '1000.' cut to the width
    {999.7, 3, "(null)"},                              // '1000' too wide; no exponential
    {12.34, 3, " 12"},                                 // '12.' with its full stop traded
    {9.9996, 5, "   10"},                              // tie with '1e+01': fixed wins
    // Values below 1 in widths 1 and 2.
    {0.3, 1, "0"},                                     // rounds to 0
    {0.7, 1, "1"},                                     // rounds to 1
    {-0.3, 2, "-0"},                                   // sign and 0
    {-0.3, 1, "(null)"},                               // no room for the sign
    // Large and small values.
    {123456789.0, 8, "1.23e+08"},                      // fixed needs 9 digits
    {6.02e23, 10, "6.0200e+23"},                       // fixed needs 24 digits
    {1e-300, 9, "1.00e-300"},                          // fixed is all blanks
    {-1.5e-7, 9, "-1.50e-07"},                         // fixed '-.0000001' reads 1e-7
    {1.5e-200, 9, "1.50e-200"},                        // three-digit exponent
    {-1e300, 7, "-1e+300"},                            // one digit, no full stop
    {5e-324, 8, "4.9e-324"},                           // smallest denormal reads back exactly
    {1e-5, 8, "  .00001"},                             // tie with '1.00e-05': fixed wins
    {0.001234, 6, ".00123"},                           // fixed; exponential '1.e-03'
    // The exponential form with room 1 and 2 (fixed needs 8 digits).
    {3e7, 5, "3e+07"},                                 // room 1
    {3e7, 6, "3.e+07"},                                // room 2: digit and full stop
    {2.5e7, 6, "2.e+07"},                              // room 2, exact tie rounds to even
    {-3e7, 7, "-3.e+07"},                              // room 2 after the sign
    // Whole numbers of 2^53 and beyond take the general fixed path.
    {9007199254740992.0, 16, "9007199254740992"},      // 2^53, no decimals
    {9999999999999998.0, 18, "  9999999999999998"},    // log10 gives 16 exactly here
    {1e16, 17, "10000000000000000"},                   // tie with '1.00000000000e+16'
    {-123456789012345678.0, 20, " -123456789012345680"},  // nearest double, printed exactly
    // Full precision in width 20.
    {0.1, 20, ".1000000000000000056"},                 // 19 decimals of the double 0.1
    {-1.0 / 3.0, 20, "-.333333333333333315"},          // 18 decimals after the sign
    {3.141592653589793, 20, "3.141592653589793116"},   // 18 decimals
    // Tiny values in narrow fields: nothing reads back non-zero.
    {1e-5, 3, "   "},                                  // fixed '.00' stripped to blanks
    {-1e-5, 4, "   -"},                                // fixed '-.00': only the sign stays
    // Widths outside 1 to 20.
    {1.0, 0, "(null)"},
    {1.0, -1, "(null)"},
    {1.0, 21, "(null)"},
};

TEST(Cvtbest, TableOfValuesAndWidths) {
    for (const FormatCase &c : kFormatCases) {
        SCOPED_TRACE(testing::Message() << "d = " << c.d << ", width " << c.width);
        EXPECT_EQ(best_text(c.d, c.width), c.text);
    }
}

// Values that are not finite give null in every width.
TEST(Cvtbest, NotFiniteGivesNull) {
    const double values[] = {NAN, -NAN, HUGE_VAL, -HUGE_VAL};
    for (double d : values) {
        for (int width = 1; width <= 20; width++) {
            EXPECT_EQ(cvtbest(d, width), nullptr) << "d = " << d << ", width " << width;
        }
    }
}

// Rounding that carries the exponential form across 1e100 or up to 1e-99
// changes the length of its exponent; the form is made again for the
// exponent printed.  The fixed form does not fit (beyond 1e100) or is
// blank (below 1e-99), so the exponential form is what cvtbest returns.
const FormatCase kExponentCarryCases[] = {
    // Hand calculation, checked with Python %-formatting.
    {9.9999e99, 9, "1.00e+100"},                       // '1.000e+100' would be 10 wide
    {9.9999e99, 7, "1.e+100"},                         // room 2 after the carry
    {9.9999e99, 6, "1e+100"},                          // room 1 after the carry
    {9.9999e99, 5, "(null)"},                          // '1e+100' does not fit
    {-9.9999e99, 10, "-1.00e+100"},                    // with the sign
    {9.99999e-100, 8, "1.00e-99"},                     // carry keeps the extra digit
    {9.99999e-100, 7, "1.0e-99"},                      // two blanks at room 2 otherwise
    {9.99999e-100, 6, "1.e-99"},                       // room 1 became room 2
    {9.95e-100, 5, "1e-99"},                           // too narrow for 'e-100', fits 'e-99'
    {9.96e-100, 8, " 1.0e-99"},                        // '9.96e-100' is 9 wide: short text, one blank
    {9.6e-100, 7, " 1.e-99"},                          // same at room 2
    {-9.6e-100, 8, " -1.e-99"},                        // blank before the sign
    {-9.96e-100, 9, " -1.0e-99"},                      // same with one decimal
};

TEST(Cvtbest, ExponentCarryKeepsTheWidth) {
    for (const FormatCase &c : kExponentCarryCases) {
        SCOPED_TRACE(testing::Message() << "d = " << c.d << ", width " << c.width);
        EXPECT_EQ(best_text(c.d, c.width), c.text);
    }
}

// A value below 1 that rounds to 1 in the fixed form gives the text of 1,
// never blanks.  In widths 2 and 3 the exponential form does not fit, so
// the result is the fixed form itself; in width 5 the fixed '    1' ties
// with '1e+00' and wins (a blank would have lost).
const FormatCase kRoundsToOneCases[] = {
    // Hand calculation.
    {0.99996, 5, "    1"},                             // 4 decimals round to 1.0000
    {-0.99996, 6, "    -1"},                           // same after the sign
    {0.96, 2, " 1"},                                   // 1 decimal rounds to 1.0
    {0.996, 3, "  1"},                                 // 2 decimals round to 1.00
    {-0.996, 4, "  -1"},                               // same after the sign
};

TEST(Cvtbest, BelowOneRoundingToOneReadsBackAsOne) {
    for (const FormatCase &c : kRoundsToOneCases) {
        SCOPED_TRACE(testing::Message() << "d = " << c.d << ", width " << c.width);
        EXPECT_EQ(best_text(c.d, c.width), c.text);
    }
}

// The result of one call stays in place while the other form is built in
// the next call: each form has its own buffer.
TEST(Cvtbest, FixedResultSurvivesAnExponentialOne) {
    char *fixed = cvtbest(2.5, 6);
    ASSERT_NE(fixed, nullptr);
    char *exponential = cvtbest(6.02e23, 10);
    ASSERT_NE(exponential, nullptr);
    EXPECT_STREQ(fixed, "   2.5");
    EXPECT_STREQ(exponential, "6.0200e+23");
}

// ---------------------------------------------------------------------------
// Invariant over many values and every width
// ---------------------------------------------------------------------------

// Deterministic 64-bit generator (splitmix64).
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return (double)(next() >> 11) * 0x1.0p-53; }

private:
    uint64_t state_;
};

// The values: random magnitudes from 1e-310 to 1e308 of both signs, powers
// of ten and their neighbours, and the rounding boundaries 0.99995..95 x
// 10^k (as 0.99996 is for width 5) with their neighbours, of both signs.
std::vector<double> spread_of_values() {
    std::vector<double> values = {0.0,   -0.0,   1e308,     -1e308,       0.99996,
                                  9.9996, 999.96, 9.99996e99, 9.99996e-100, -9.99996e-100};
    SplitMix64 rng(20240611);
    for (int i = 0; i < 4000; i++) {
        const double magnitude = pow(10.0, -310.0 + 618.0 * rng.uniform());
        values.push_back((rng.next() & 1) ? -magnitude : magnitude);
    }
    char text[64];
    for (int k = -310; k <= 307; k++) {
        snprintf(text, sizeof text, "1e%d", k);
        const double power = strtod(text, nullptr);
        values.push_back(power);
        values.push_back(nextafter(power, 0.0));
        values.push_back(nextafter(power, HUGE_VAL));
        // Every count of nines near 1, near 1e16 to 1e20, at the exponent
        // carries and at every seventh power; one and six elsewhere.
        const bool dense = k % 7 == 0 || (k >= -3 && k <= 20) || k == 100 || k == -99;
        for (int nines = 1; nines <= 6; nines += dense ? 1 : 5) {
            // nines 9s and a 5, scaled so that the value is just below 10^k.
            std::string digits(nines, '9');
            snprintf(text, sizeof text, "%s5e%d", digits.c_str(), k - nines - 1);
            const double boundary = strtod(text, nullptr);
            for (double v : {boundary, nextafter(boundary, 0.0), nextafter(boundary, HUGE_VAL)}) {
                if (v == 0.0) continue;
                values.push_back(v);
                values.push_back(-v);
            }
        }
    }
    return values;
}

// A text that printf makes for d with some precision, and how far it
// reads back from d.
struct Candidate {
    size_t length;
    double error;
};

double read_back_error(double d, const char *text) { return fabs(d - atof(text)) / fabs(d); }

// Every fixed text ("%.*f", 0 to 19 decimals, the leading zero of a value
// below 1 dropped) and every exponential text ("%.*e", 0 to 16 decimals,
// and "%#.0e" with its bare full stop) of d.
std::vector<Candidate> printf_candidates(double d) {
    std::vector<Candidate> candidates;
    char text[512];
    for (int decimals = 0; decimals <= 19; decimals++) {
        snprintf(text, sizeof text, "%.*f", decimals, d);
        char *t = text;
        if (strncmp(t, "0.", 2) == 0) {
            t++;
        } else if (strncmp(t, "-0.", 3) == 0) {
            t[1] = '-';
            t++;
        }
        candidates.push_back({strlen(t), read_back_error(d, t)});
    }
    for (int decimals = 0; decimals <= 16; decimals++) {
        snprintf(text, sizeof text, "%.*e", decimals, d);
        candidates.push_back({strlen(text), read_back_error(d, text)});
    }
    snprintf(text, sizeof text, "%#.0e", d);
    candidates.push_back({strlen(text), read_back_error(d, text)});
    return candidates;
}

// What is wrong with result r of cvtbest(d, width), or empty when nothing
// is: null exactly when no printf text fits; otherwise exactly width
// characters of " 0123456789.e+-", blanks only in front, the sign directly
// before the number, and a read-back error no larger than that of the
// closest printf text that fits.
std::string check_result(double d, int width, const char *r,
                         const std::vector<Candidate> &candidates) {
    bool any_fits = false;
    double best_error = HUGE_VAL;
    for (const Candidate &c : candidates) {
        if (c.length <= (size_t)width) {
            any_fits = true;
            if (c.error < best_error) best_error = c.error;
        }
    }
    if (d == 0.0) any_fits = true;  // "0" fits every width
    if (r == nullptr) return any_fits ? "null although a text fits" : "";
    if (!any_fits) return "a text although none fits";
    if (strlen(r) != (size_t)width) return "wrong width";
    if (strspn(r, " 0123456789.e+-") != strlen(r)) return "unexpected character";
    const char *body = r + strspn(r, " ");
    if (strchr(body, ' ') != nullptr) return "not right-aligned";
    if (body[0] != '\0' && strchr(body + 1, '-') != nullptr && strchr(body, 'e') == nullptr) {
        return "sign inside a fixed form";
    }
    if (body[0] == '-' && body[1] == ' ') return "sign apart from the number";
    if (d == 0.0) return atof(r) == 0.0 ? "" : "zero reads back non-zero";
    if (read_back_error(d, r) > best_error) return "a closer text of the width exists";
    return "";
}

TEST(CvtbestInvariant, ExactWidthAndNoCloserTextOverManyValuesAndEveryWidth) {
    const std::vector<double> values = spread_of_values();
    ASSERT_GT(values.size(), 5000u);
    int failures = 0;
    for (double d : values) {
        const std::vector<Candidate> candidates = printf_candidates(d);
        for (int width = 1; width <= 20; width++) {
            const char *r = cvtbest(d, width);
            const std::string fault = check_result(d, width, r, candidates);
            if (!fault.empty() && ++failures <= 20) {
                char shown[64];
                snprintf(shown, sizeof shown, "%.17g", d);
                ADD_FAILURE() << fault << ": d = " << shown << ", width " << width << ", got '"
                              << (r ? r : "(null)") << "'";
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
