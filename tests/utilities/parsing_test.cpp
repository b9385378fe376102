/*
 * parsing_test.cpp - tests of the validated numeric parsing.
 *
 * Tables of strings with the result, the valerrno and the output each
 * conversion leaves (a sentinel in the output shows when it is not
 * written); valerrno is spoilt before every call to show that each call
 * sets it.  errno handling, the exact conversion of doubles to long, and
 * the fixed values of the codes.  Expected values are hand
 * calculations from the C library's conversion rules (strtol in base 10,
 * strtod in the C locale, IEEE double).
 */
#include <errno.h>
#include <limits.h>
#include <math.h>

#include <gtest/gtest.h>

#include "utilities.h"

namespace {

// valerrno as the program found it, read during static initialisation,
// before any test has called a conversion.
const int kInitialValerrno = valerrno;

// Written to an output before a call; still there afterwards means the
// output was not written.
constexpr long kLongSentinel = -7777;
constexpr int kIntSentinel = -7777;
constexpr double kDoubleSentinel = -7777.25;

// A code that no routine sets, put into valerrno before a call.
constexpr int kSpoilt = 99;

TEST(ValidationCodes, HaveTheirFixedValuesAndValerrnoStartsAtZero) {
    EXPECT_EQ(kInitialValerrno, 0);
    EXPECT_EQ(VAL_SYNTAX, 1);
    EXPECT_EQ(VAL_OVERFLOW, 2);
    EXPECT_EQ(VAL_UNDERFLOW, 3);
    EXPECT_EQ(INTERNAL_ERROR, 1);
}

// ---------------------------------------------------------------------------
// IsLong
// ---------------------------------------------------------------------------

struct LongCase {
    const char *text;
    int result;
    int code;  // expected valerrno
    long out;  // kLongSentinel: not written
};

// Hand calculation from strtol base 10 and the blank set {space, tab}.
const LongCase kLongCases[] = {
    {"", 0, 1, kLongSentinel},                       // empty: syntax, not written
    {" \t \t", 0, 1, kLongSentinel},                 // blanks only
    {"42", 1, 0, 42},                                // plain
    {" 42 ", 1, 0, 42},                              // blanks around
    {"+42", 1, 0, 42},                               // explicit sign
    {"-42", 1, 0, -42},                              // negative
    {"42\t", 1, 0, 42},                              // tab after the number
    {"42\n", 0, 1, 42},                              // newline is not a blank
    {"42\r", 0, 1, 42},                              // nor carriage return
    {"\n42", 1, 0, 42},                              // strtol skips a leading newline
    {"\v 42", 1, 0, 42},                             // and a leading vertical tab
    {"\n", 0, 1, 0},                                 // no digits: strtol gives 0
    {"12abc", 0, 1, 12},                             // junk: the leading digits stay
    {"1 2", 0, 1, 1},                                // second number is junk
    {"0x1A", 0, 1, 0},                               // base 10 only: "0" then junk
    {"abc", 0, 1, 0},                                // nothing parsed
    {"- 42", 0, 1, 0},                               // sign apart from digits
    {"9223372036854775807", 1, 0, LONG_MAX},         // 2^63 - 1
    {"-9223372036854775808", 1, 0, LONG_MIN},        // -2^63
    {"9223372036854775808", 0, 2, LONG_MAX},         // 2^63: overflow, clamped
    {"-9223372036854775809", 0, 2, LONG_MIN},        // below -2^63: overflow, clamped
    {" 99999999999999999999\t", 0, 2, LONG_MAX},     // overflow between blanks
    {"99999999999999999999x", 0, 1, LONG_MAX},       // junk outranks overflow
};

TEST(IsLong, TableOfStrings) {
    for (const LongCase &c : kLongCases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        long out = kLongSentinel;
        valerrno = kSpoilt;
        EXPECT_EQ(IsLong(c.text, &out), c.result);
        EXPECT_EQ(valerrno, c.code);
        EXPECT_EQ(out, c.out);
    }
}

// ---------------------------------------------------------------------------
// IsInteger
// ---------------------------------------------------------------------------

struct IntCase {
    const char *text;
    int result;
    int code;
    int out;  // kIntSentinel: not written
};

// Hand calculation; the int range is -2^31 to 2^31 - 1.
const IntCase kIntCases[] = {
    {"2147483647", 1, 0, INT_MAX},                   // 2^31 - 1
    {"-2147483648", 1, 0, INT_MIN},                  // -2^31
    {" 7\t", 1, 0, 7},                               // blanks around
    {"2147483648", 0, 2, kIntSentinel},              // 2^31: overflow, not written
    {"-2147483649", 0, 2, kIntSentinel},             // below -2^31
    {"9223372036854775808", 0, 2, kIntSentinel},     // overflow already as a long
    {"12abc", 0, 1, kIntSentinel},                   // syntax from IsLong, not written
    {"", 0, 1, kIntSentinel},                        // empty
    {"\t", 0, 1, kIntSentinel},                      // blank
};

TEST(IsInteger, TableOfStrings) {
    for (const IntCase &c : kIntCases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        int out = kIntSentinel;
        valerrno = kSpoilt;
        EXPECT_EQ(IsInteger(c.text, &out), c.result);
        EXPECT_EQ(valerrno, c.code);
        EXPECT_EQ(out, c.out);
    }
}

// ---------------------------------------------------------------------------
// IsDouble
// ---------------------------------------------------------------------------

struct DoubleCase {
    const char *text;
    int result;
    int code;
    double out;  // kDoubleSentinel: not written; compared bit for bit
};

// Hand calculation from strtod; every expected output is the correctly
// rounded double of its text (exact for the short decimals used).
const DoubleCase kDoubleCases[] = {
    {"", 0, 1, kDoubleSentinel},                     // empty
    {"  \t", 0, 1, kDoubleSentinel},                 // blanks only
    {"1.5 ", 1, 0, 1.5},                             // trailing blank
    {"\t-2.25e1", 1, 0, -22.5},                      // leading tab, exponent
    {"0", 1, 0, 0.0},                                // zero without a range error
    {"0x1p3", 1, 0, 8.0},                            // strtod syntax includes hex
    {"1e400", 0, 2, HUGE_VAL},                       // overflow to +inf
    {"-1e400", 0, 2, -HUGE_VAL},                     // overflow to -inf
    {"1e-400", 0, 3, 0.0},                           // underflow to zero
    {"1e-310", 1, 0, 1e-310},                        // denormal is accepted
    {"inf", 1, 0, HUGE_VAL},                         // spelt infinity, no range error
    {"-Infinity", 1, 0, -HUGE_VAL},                  // long spelling
    {"1.5x", 0, 1, 1.5},                             // junk: the parsed part stays
    {"1.5\n", 0, 1, 1.5},                            // newline is not a blank
    {"1e", 0, 1, 1.0},                               // incomplete exponent is junk
    {"x", 0, 1, 0.0},                                // nothing parsed
};

TEST(IsDouble, TableOfStrings) {
    for (const DoubleCase &c : kDoubleCases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        double out = kDoubleSentinel;
        valerrno = kSpoilt;
        EXPECT_EQ(IsDouble(c.text, &out), c.result);
        EXPECT_EQ(valerrno, c.code);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(signbit(out), signbit(c.out));
    }
}

TEST(IsDouble, AcceptsNotANumberAndNegativeZero) {
    double out = kDoubleSentinel;
    valerrno = kSpoilt;
    EXPECT_EQ(IsDouble(" nan\t", &out), 1);
    EXPECT_EQ(valerrno, 0);
    EXPECT_TRUE(isnan(out));

    valerrno = kSpoilt;
    EXPECT_EQ(IsDouble("-0", &out), 1);
    EXPECT_EQ(valerrno, 0);
    EXPECT_EQ(out, 0.0);
    EXPECT_TRUE(signbit(out));
}

// errno is cleared before a conversion and then left as the C library set
// it; a blank string returns before converting and leaves errno alone.
TEST(ParsingErrno, ClearedBeforeConvertingAndLeftAsTheLibrarySetIt) {
    long l = 0;
    double x = 0.0;

    errno = EDOM;
    EXPECT_EQ(IsLong("42", &l), 1);
    EXPECT_EQ(errno, 0);

    errno = EDOM;
    EXPECT_EQ(IsLong("9223372036854775808", &l), 0);
    EXPECT_EQ(errno, ERANGE);

    errno = EDOM;
    EXPECT_EQ(IsDouble("1e400", &x), 0);
    EXPECT_EQ(errno, ERANGE);

    errno = EDOM;
    EXPECT_EQ(IsDouble("2.5", &x), 1);
    EXPECT_EQ(errno, 0);

    errno = EDOM;
    EXPECT_EQ(IsDouble(" ", &x), 0);
    EXPECT_EQ(errno, EDOM);
}

// A later success clears the code a failure left.
TEST(Valerrno, DescribesOnlyTheMostRecentCall) {
    long l = 0;
    int i = 0;
    double x = 0.0;
    EXPECT_EQ(IsDouble("1e-400", &x), 0);
    EXPECT_EQ(valerrno, VAL_UNDERFLOW);
    EXPECT_EQ(IsInteger("5", &i), 1);
    EXPECT_EQ(valerrno, 0);
    EXPECT_EQ(IsInteger("2147483648", &i), 0);
    EXPECT_EQ(valerrno, VAL_OVERFLOW);
    EXPECT_EQ(IsLong("2147483648", &l), 1);
    EXPECT_EQ(valerrno, 0);
}

// ---------------------------------------------------------------------------
// DoubleToLong
// ---------------------------------------------------------------------------

struct ToLongCase {
    double d;
    int result;
    long out;  // kLongSentinel: not written
};

// Hand calculation: exact only for whole numbers of magnitude below 2^53.
const ToLongCase kToLongCases[] = {
    {3.0, 1, 3},                                     // whole
    {-3.0, 1, -3},                                   // negative whole
    {0.0, 1, 0},                                     // zero
    {-0.0, 1, 0},                                    // negative zero
    {9007199254740991.0, 1, 9007199254740991L},      // 2^53 - 1
    {-9007199254740991.0, 1, -9007199254740991L},    // -(2^53 - 1)
    {2.5, 0, kLongSentinel},                         // fraction
    {-2.5, 0, kLongSentinel},                        // negative fraction
    {1e-300, 0, kLongSentinel},                      // tiny fraction
    {9007199254740992.0, 0, kLongSentinel},          // 2^53
    {-9007199254740992.0, 0, kLongSentinel},         // -2^53
    {9223372036854775808.0, 0, kLongSentinel},       // 2^63
    {1e19, 0, kLongSentinel},                        // beyond 2^63
    {-1e19, 0, kLongSentinel},                       // below -2^63
    {HUGE_VAL, 0, kLongSentinel},                    // +inf
    {-HUGE_VAL, 0, kLongSentinel},                   // -inf
    {NAN, 0, kLongSentinel},                         // not-a-number
};

TEST(DoubleToLong, TableOfValuesLeavesValerrnoAlone) {
    for (const ToLongCase &c : kToLongCases) {
        SCOPED_TRACE(testing::Message() << "d = " << c.d);
        long out = kLongSentinel;
        valerrno = kSpoilt;
        EXPECT_EQ(DoubleToLong(c.d, &out), c.result);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(valerrno, kSpoilt);
    }
}

}  // namespace
