// Numbers in readin.ped read back as the same doubles: integers without a
// decimal point, other values in the shortest text (the shorter of the fixed
// and scientific forms of the shortest digit string, fixed on a tie).
#include <float.h>
#include <math.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "prep.h"

namespace {

std::string text_of(double x) {
    char buf[32];
    const int n = prep::format_number(x, buf);
    return std::string(buf, (size_t)n);
}

TEST(FormatNumber, Table) {
    // Digits from Python's repr (the shortest round-trip digit string); the
    // form chosen by character count, worked by hand.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {2.0, "2"},
        {-17.0, "-17"},
        {1000.0, "1000"},
        {100000.0, "100000"},               // an integer, not 1e+05
        {999999999999999.0, "999999999999999"},
        {1e15, "1e+15"},                    // past the integer range: shortest form
        {123456789012345678.0, "123456789012345680"},  // fixed (18) beats 1.2345678901234568e+17
        {0.1, "0.1"},
        {2.0 / 3.0, "0.6666666666666666"},
        {1.0 / 6.0, "0.16666666666666666"},
        {-0.0325, "-0.0325"},
        {1e-7, "1e-07"},
        {0.0001, "1e-04"},                  // 5 characters against 0.0001's 6
        {0.001, "0.001"},                   // 5 against 1e-03's 5: fixed on a tie
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-324, "5e-324"},
        {DBL_MAX, "1.7976931348623157e+308"},
    };
    for (const auto &c : cases) EXPECT_EQ(text_of(c.value), c.text) << c.value;
}

// Invariant: every text reads back as the double it was made from.
TEST(FormatNumber, ReadsBack) {
    unsigned long long state = 88172645463325252ull;
    for (int i = 0; i < 20000; i++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double x;
        memcpy(&x, &state, sizeof x);
        if (!isfinite(x)) continue;
        const std::string text = text_of(x);
        EXPECT_EQ(strtod(text.c_str(), nullptr), x) << text;
        EXPECT_EQ(text.find('.') != std::string::npos && x == floor(x) && fabs(x) < 1e15, false);
    }
}

}  // namespace
