/*
 * parsing.cpp - validated numeric parsing: whole strings checked and
 * converted to a long, an int or a double, and doubles converted to a long
 * only when the conversion is exact.
 *
 * The conversions are those of the C library (strtol in base 10, strtod)
 * in the default C locale.  A string is valid when the number is followed
 * only by blanks and tabs; the reason for a failure is left in the global
 * valerrno (syntax, overflow or underflow).  Before converting, errno is
 * set to 0; afterwards it is left as the C library left it.
 */
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <cassert>

#include "utilities.h"

int valerrno = 0;

extern const int VAL_SYNTAX = 1;
extern const int VAL_OVERFLOW = 2;
extern const int VAL_UNDERFLOW = 3;
extern const int INTERNAL_ERROR = 1;

// The blanks allowed around a number: space and tab only.  Newline, carriage
// return, form feed and vertical tab are not blanks here.
static const char whitespace[] = " \t";

namespace {

// True when every character of s is a blank (the empty string included).
bool is_blank(const char *s) { return s[strspn(s, whitespace)] == '\0'; }

}  // namespace

/* Converts the whole of s to a long in base 10 (the C library skips leading
 * white space of its own and takes a sign).  Blank s: VAL_SYNTAX, *out not
 * written.  Junk after the number: VAL_SYNTAX, *out holds the leading part.
 * Out of range: VAL_OVERFLOW, *out holds LONG_MAX or LONG_MIN. */
int IsLong(const char *s, long *out) {
    if (is_blank(s)) {
        valerrno = VAL_SYNTAX;
        return 0;
    }
    char *end = nullptr;
    errno = 0;
    *out = strtol(s, &end, 10);
    if (!is_blank(end)) {
        valerrno = VAL_SYNTAX;
    } else if ((*out == LONG_MAX || *out == LONG_MIN) && errno == ERANGE) {
        valerrno = VAL_OVERFLOW;
    } else {
        valerrno = 0;
    }
    return valerrno == 0;
}

/* Converts the whole of s to an int through IsLong.  A failure of IsLong is
 * returned with its valerrno; a long outside the int range gives
 * VAL_OVERFLOW.  *out is written only on success. */
int IsInteger(const char *s, int *out) {
    long value = 0;
    if (!IsLong(s, &value)) return 0;
    if (value > 2147483647L || value < -2147483647L - 1L) {
        valerrno = VAL_OVERFLOW;
    } else {
        valerrno = 0;
        *out = (int)value;
    }
    return valerrno == 0;
}

/* Converts the whole of s to a double with strtod.  Blank s: VAL_SYNTAX,
 * *out not written.  Junk after the number: VAL_SYNTAX.  An infinite result
 * with a range error: VAL_OVERFLOW; a zero result with a range error:
 * VAL_UNDERFLOW.  Denormal results, and infinities or not-a-number spelt
 * out in the text, are accepted. */
int IsDouble(const char *s, double *out) {
    if (is_blank(s)) {
        valerrno = VAL_SYNTAX;
        return 0;
    }
    char *end = nullptr;
    errno = 0;
    *out = strtod(s, &end);
    if (!is_blank(end)) {
        valerrno = VAL_SYNTAX;
    } else if (fabs(*out) > 1.7976931348623157e308 && errno == ERANGE) {
        valerrno = VAL_OVERFLOW;
    } else if (*out == 0.0 && errno == ERANGE) {
        valerrno = VAL_UNDERFLOW;
    } else {
        valerrno = 0;
    }
    return valerrno == 0;
}

/* Converts d to a long when d is a whole number of magnitude below 2^53
 * (every such number is exact in a double and in a long): 1 with *out = d.
 * Otherwise 0 with *out unchanged; not-a-number fails the fraction test.
 * valerrno is not touched. */
int DoubleToLong(double d, long *out) {
    if (d < -9223372036854775808.0 || d > 9223372036854775808.0) return 0;
    if (fabs(d) >= 9007199254740992.0) return 0;
    double ld = 0.0;
    if (modf(d, &ld) != 0.0) return 0;
    assert(d == ld);
    *out = (long)d;
    return 1;
}
