/*
 * formatting.cpp - fixed-width number formatting: a double as text of an
 * exact width of 1 to 20 characters.
 *
 * Two forms are built with sprintf: a fixed-point form with as many
 * decimals as the width leaves, whose trailing zeros are traded for
 * leading blanks, and an exponential form with as many mantissa digits as
 * the width leaves.  cvtbest reads both back with atof and returns the one
 * with the smaller relative error, the fixed form on a tie.  Each form is
 * written into its own static buffer, so a result stays valid until the
 * next call of the routine that made it; nothing here is safe to call from
 * several threads at once.  Internal invariants are checked by assertions.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cassert>

#include "utilities.h"

// The assertions compare strlen() with the int width directly; that is safe
// because both sides are small and non-negative there.
#pragma GCC diagnostic ignored "-Wsign-compare"

namespace {

// Largest width handled.  A part of a result (before or after its full
// stop) holds at most a whole result and the terminator; a result buffer
// holds any result plus the one extra character of a form formatted wider
// than the field, the sign and the terminator, with a margin that also
// covers the two parts joined with a full stop.
constexpr int kMaxWidth = 20;
constexpr int kPartSize = kMaxWidth + 2;
constexpr int kBufferSize = 48;

// The powers of ten that a double holds exactly, 1e0 to 1e22.
const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Number of digits before the full stop of positive d: 0 below 1, else
// floor(log10(d)) + 1.  log10 rounds to the next power of ten for some
// values just below it (9999999999999998 gives 16 exactly), so the count is
// checked against the exact powers of ten that matter for a width of 20.
int count_integer_digits(double d) {
    if (d < 1.0) return 0;
    int digits = (int)floor(log10(d)) + 1;
    if (digits >= 2 && digits <= 23 && d < kPowersOfTen[digits - 1]) {
        digits--;
    } else if (digits <= 22 && d >= kPowersOfTen[digits]) {
        digits++;
    }
    return digits;
}

// Length of the exponent (letter, sign and digits) that printf writes for
// a decimal exponent: two digits up to 99 in magnitude, else three.
int exponent_length(int exponent) { return (exponent > 99 || exponent < -99) ? 5 : 4; }

// Writes positive d into p in the exponential form: one significant digit
// in width characters when room (the characters left by the exponent) is 1
// or 2, a leading blank of room 2 turned into a full stop after the digit;
// else room - 2 decimals.  Returns the length of the exponent written,
// which differs from width - room when rounding carried the mantissa to 10
// across 1e100 or 1e-99.
int write_exponential(char *p, double d, int width, int room) {
    if (room <= 2) {
        sprintf(p, "%*.0e", width, d);
        if (p[0] == ' ') {
            p[0] = p[1];
            p[1] = '.';
        }
    } else {
        sprintf(p, "%.*e", room - 2, d);
    }
    return (int)strlen(strchr(p, 'e'));
}

}  // namespace

/* Trades the trailing zeros of the fraction in s (and a full stop left
 * bare) for leading blanks, keeping the length of s.  A string without a
 * full stop is left unchanged. */
static void StripTrailingZeros(char *s) {
    const char *stop = strchr(s, '.');
    if (stop == nullptr) return;
    const int n = (int)strlen(s);
    char before[kPartSize];
    char after[kPartSize];
    const size_t lead = (size_t)(stop - s);
    memcpy(before, s, lead);
    before[lead] = '\0';
    strcpy(after, stop + 1);
    size_t keep = strlen(after);
    while (keep > 0 && (after[keep - 1] == '0' || after[keep - 1] == '.')) after[--keep] = '\0';
    if (keep == 0) {
        sprintf(s, "%*s", n, before);
    } else {
        sprintf(s, "%*s.%s", n - 1 - (int)keep, before, after);
    }
}

/* The fixed form of finite d in exactly width (1 to 20) characters: a whole
 * number below 2^53 as it is, else as many decimals as fit, the leading
 * zero of a value below 1 dropped, then StripTrailingZeros.  Null when the
 * integer digits do not fit.  A value below 1 that rounds to 1 gives the
 * text of 1.  Returns a pointer into the routine's own static buffer. */
static char *cvtflt(double d, int width) {
    static char buf[kBufferSize];
    assert((width > 0) && (width <= 20));

    long ld = 0;
    if (DoubleToLong(d, &ld)) {
        sprintf(buf, "%*ld", width, ld);
        assert(strlen(buf) >= width);
        if (strlen(buf) == width) return buf;
    }

    // A negative value keeps the first character for its sign.
    const bool negative = d < 0.0;
    char *p = buf;
    if (negative) {
        p = buf + 1;
        d = -d;
        width--;
    }
    assert(d > 0);

    const int digits = count_integer_digits(d);
    const int room = width - digits;
    if (room < 0) return nullptr;

    if (room == 0) {
        sprintf(p, "%*.0f", width, d);
        if (strlen(p) > width) return nullptr;
    } else if (room == 1 && digits == 0) {
        assert(width == 1);
        sprintf(p, "%.0f", d);
    } else if (room == 1) {
        // The whole number and a full stop; a digit added by rounding
        // pushes the full stop out.
        sprintf(p, "%.0f.", d);
        if (strlen(p) > width) {
            assert(strlen(p) == width + 1);
            p[width] = '\0';
        }
    } else {
        sprintf(p, "%*.*f", width, room - 1, d);
        // Below 1 the text is one wider than the field: drop its leading
        // zero.  When rounding reached 1 the leading 1 stays and the text
        // is cut like any other that rounding made longer.
        if (digits == 0 && p[0] == '0') p++;
        if (strlen(p) > width) {
            assert(p[width] == '0');
            p[width] = '\0';
        }
    }

    if (negative) {
        p--;
        *p = '-';
    }
    StripTrailingZeros(p);
    return p;
}

/* The exponential form of finite d in exactly width (1 to 20) characters,
 * with as many mantissa digits as fit; null when not even one digit fits.
 * Zero is written without a sign and needs a width of 5.  When rounding
 * moves the exponent across 1e100 or 1e-99 the form is made again for the
 * exponent printed.  Returns its own static buffer. */
static char *cvtexp(double d, int width) {
    static char buf[kBufferSize];
    assert((width > 0) && (width <= 20));

    if (d == 0.0) {
        if (width <= 4) return nullptr;
        sprintf(buf, "0.%0*d", width - 4, 0);
        strcpy(buf + width - 4, "e+00");
        return buf;
    }

    const bool negative = d < 0.0;
    char *p = buf;
    if (negative) {
        *p++ = '-';
        d = -d;
        width--;
    }

    int length = exponent_length((int)floor(log10(d)));
    // Just below 1e-99 a value too wide with three exponent digits may still
    // round up to two: try the short exponent, the check below settles it.
    if (width - length <= 0 && length == 5) length = 4;
    int room = width - length;
    if (room <= 0) return nullptr;

    const int printed = write_exponential(p, d, width, room);
    if (printed != length) {
        // Rounding gave the exponent a digit more (1e+100) or less (1e-99):
        // make the form again with the exponent as printed.
        room = width - printed;
        if (room <= 0) return nullptr;
        if (write_exponential(p, d, width, room) != printed) {
            // The extra mantissa digit undoes the carry to 1e-99 and the
            // exponent is back at three digits: keep the text with the
            // shorter mantissa, right-aligned behind one blank.
            write_exponential(p + 1, d, width - 1, width - 5);
            p[0] = ' ';
            if (negative) {
                buf[0] = ' ';
                buf[1] = '-';
            }
        }
    }

    assert(strlen(p) == width);
    return buf;
}

/* d in exactly width (1 to 20) characters: the fixed or the exponential
 * form, whichever reads back with the smaller relative error (the fixed
 * form on a tie, and always for zero).  Null for a width outside 1 to 20,
 * for a value that is not finite, and when neither form fits. */
char *cvtbest(double d, int width) {
    if (width <= 0 || width > kMaxWidth) return nullptr;
    if (!isfinite(d)) return nullptr;

    char *fixed = cvtflt(d, width);
    char *exponential = cvtexp(d, width);
    if (fixed == nullptr) return exponential;
    if (exponential == nullptr) return fixed;
    if (d == 0.0) return fixed;

    const double fixed_error = fabs(d - atof(fixed)) / fabs(d);
    const double exponential_error = fabs(d - atof(exponential)) / fabs(d);
    return exponential_error >= fixed_error ? fixed : exponential;
}
