// Fuzz target of the validated parsers IsLong, IsInteger, IsDouble and
// DoubleToLong.
//   fuzz/run.sh parsing 60
// or, in a build configured by fuzz/run.sh:
//   build-fuzz/fuzz/fuzz_parsing -timeout=10 fuzz/parsing/corpus
//
// The input, up to its first NUL byte, is the string parsed; its first 8
// bytes are also taken as a double for DoubleToLong.  Checks, against
// rules worked out here independently of the parsers:
// - IsLong: the string is valid exactly when it is C white space, an
//   optional sign and decimal digits, followed by nothing but blanks and
//   tabs (and is not blank); the value, worked out digit by digit in 128-bit
//   arithmetic, is stored, or VAL_OVERFLOW with the extreme long when it is
//   out of range; a blank string leaves the output alone.
// - IsInteger: agrees with IsLong, with VAL_OVERFLOW (output alone) outside
//   int range.
// - IsDouble: for a plain decimal number (digits, optional fraction and
//   exponent) the value equals std::from_chars' correctly rounded reading,
//   bit for bit, and the outcome code matches the range of that value.
// - every call: the result is 1 exactly when valerrno is 0.
// - DoubleToLong: succeeds exactly for whole numbers of magnitude below
//   2^53, with the exact value; otherwise the output is left alone.
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <string>

#include "utilities.h"

namespace {

[[noreturn]] void fault(const char *what, const std::string &s) {
    fprintf(stderr, "fuzz check failed: %s, input \"%s\"\n", what, s.c_str());
    abort();
}

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool all_blank(const std::string &s, size_t from) {
    for (size_t i = from; i < s.size(); i++)
        if (!is_blank(s[i])) return false;
    return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What IsLong must give for s: valid, overflow, or syntax; *value is the
// saturated value of the leading number.
enum Outcome { kValid, kSyntax, kOverflow };
Outcome expected_long(const std::string &s, long *value) {
    *value = 0;
    if (all_blank(s, 0)) return kSyntax;
    size_t i = 0;
    while (i < s.size() && is_c_space(s[i])) i++;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const size_t digits_from = i;
    __int128 v = 0;
    bool big = false;
    for (; i < s.size() && is_digit(s[i]); i++) {
        if (!big) v = v * 10 + (s[i] - '0');
        if (v > (__int128)LONG_MAX + 1) big = true;
    }
    if (i == digits_from) return kSyntax;  // no digits: nothing was read
    if (negative) v = -v;
    const bool out_of_range = big || v > LONG_MAX || v < LONG_MIN;
    *value = out_of_range ? (negative ? LONG_MIN : LONG_MAX) : (long)v;
    if (!all_blank(s, i)) return kSyntax;
    return out_of_range ? kOverflow : kValid;
}

void check_long_and_int(const std::string &s) {
    long want = 0;
    const Outcome outcome = expected_long(s, &want);
    const long sentinel = 0x5A5A5A5A5A5AL;
    long got = sentinel;
    const int ok = IsLong(s.c_str(), &got);
    if (ok != (valerrno == 0)) fault("IsLong result and valerrno disagree", s);
    const int want_code = outcome == kValid ? 0 : outcome == kSyntax ? VAL_SYNTAX : VAL_OVERFLOW;
    if (valerrno != want_code) fault("IsLong outcome code", s);
    if (all_blank(s, 0)) {
        if (got != sentinel) fault("IsLong wrote the output for a blank string", s);
    } else if (got != want) {
        fault("IsLong value", s);
    }

    const int int_sentinel = 0x5A5A5A5A;
    int got_int = int_sentinel;
    const int int_ok = IsInteger(s.c_str(), &got_int);
    if (int_ok != (valerrno == 0)) fault("IsInteger result and valerrno disagree", s);
    if (outcome != kValid) {
        if (valerrno != want_code || got_int != int_sentinel) fault("IsInteger after IsLong", s);
    } else if (want > INT_MAX || want < INT_MIN) {
        if (valerrno != VAL_OVERFLOW || got_int != int_sentinel) fault("IsInteger range", s);
    } else if (valerrno != 0 || got_int != (int)want) {
        fault("IsInteger value", s);
    }
}

// True when s is, after C white space, an optional sign and a plain
// decimal number (digits with an optional fraction and exponent) followed
// by blanks and tabs only; *number receives the number without the sign.
bool plain_decimal(const std::string &s, bool *negative, std::string *number) {
    size_t i = 0;
    while (i < s.size() && is_c_space(s[i])) i++;
    *negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) *negative = s[i++] == '-';
    const size_t from = i;
    size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) i++, digits++;
    if (i < s.size() && s[i] == '.') {
        i++;
        while (i < s.size() && is_digit(s[i])) i++, digits++;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) j++;
        const size_t exp_from = j;
        while (j < s.size() && is_digit(s[j])) j++;
        if (j > exp_from) i = j;  // otherwise the 'e' is not part of the number
    }
    *number = s.substr(from, i - from);
    return all_blank(s, i);
}

void check_double(const std::string &s) {
    const double sentinel = -12345.678;
    double got = sentinel;
    const int ok = IsDouble(s.c_str(), &got);
    if (ok != (valerrno == 0)) fault("IsDouble result and valerrno disagree", s);
    if (all_blank(s, 0)) {
        if (valerrno != VAL_SYNTAX || got != sentinel) fault("IsDouble on a blank string", s);
        return;
    }
    if (ok && !isfinite(got)) {
        // Only spelled infinities and not-a-number may give such values.
        bool has_letter = false;
        for (char c : s) has_letter |= c == 'i' || c == 'I' || c == 'n' || c == 'N';
        if (!has_letter) fault("IsDouble accepted a value that is not finite", s);
    }
    bool negative = false;
    std::string number;
    if (!plain_decimal(s, &negative, &number)) return;
    double magnitude = 0.0;
    const std::from_chars_result r =
        std::from_chars(number.data(), number.data() + number.size(), magnitude);
    if (r.ptr != number.data() + number.size()) fault("from_chars did not read a plain number", s);
    if (r.ec == std::errc()) {
        const double want = negative ? -magnitude : magnitude;
        if (!ok || memcmp(&got, &want, sizeof want) != 0) {
            // strtod reports ERANGE for a value rounded to zero or into the
            // subnormal range; IsDouble fails only for the rounded zero.
            if (!(want == 0.0 && valerrno == VAL_UNDERFLOW && got == 0.0))
                fault("IsDouble differs from the correctly rounded value", s);
        }
    } else {
        // Out of range for from_chars: infinite (overflow) or rounded to 0.
        if (ok) {
            if (got == 0.0 || isinf(got)) fault("IsDouble accepted an out-of-range value", s);
        } else if (valerrno == VAL_OVERFLOW) {
            if (!isinf(got)) fault("IsDouble overflow without an infinite output", s);
        } else if (valerrno == VAL_UNDERFLOW) {
            if (got != 0.0) fault("IsDouble underflow without a zero output", s);
        } else {
            fault("IsDouble gave a syntax error for a plain number", s);
        }
    }
}

void check_double_to_long(double d, const std::string &s) {
    const long sentinel = 0x3C3C3C3CL;
    long got = sentinel;
    const int ok = DoubleToLong(d, &got);
    const bool whole = isfinite(d) && fabs(d) < 9007199254740992.0 && d == trunc(d);
    if (ok != (whole ? 1 : 0)) fault("DoubleToLong accepted the wrong values", s);
    if (whole && (double)got != d) fault("DoubleToLong value", s);
    if (!whole && got != sentinel) fault("DoubleToLong wrote the output on failure", s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string s((const char *)data, strnlen((const char *)data, size));
    check_long_and_int(s);
    check_double(s);
    double raw = 0.0;
    memcpy(&raw, data, size < sizeof raw ? size : sizeof raw);
    check_double_to_long(raw, s);
    double parsed = 0.0;
    if (IsDouble(s.c_str(), &parsed)) check_double_to_long(parsed, s);
    return 0;
}
