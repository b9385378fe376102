/*
 * number_text.h - the tokens of the input files and their numbers
 * (internal to src/input).
 *
 * A token is a run of bytes other than the six blanks of C's isspace in the
 * "C" locale.  Numbers are converted as C's "%lf" reads them: an exact fast
 * path for plain decimals, inline because it runs once per number of
 * readin.ped, and a fallback to the C++ and C library converters for every
 * other form.
 */
#ifndef INPUT_NUMBER_TEXT_H
#define INPUT_NUMBER_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace input_text {

/* ---- Bytes and tokens ------------------------------------------------- */

// 1 for the blanks that separate tokens: ' ', '\t', '\n', '\v', '\f', '\r'.
extern const unsigned char kBlank[256];

inline bool is_blank(char c) { return kBlank[(unsigned char)c] != 0; }

// Number of tokens that start in [begin, end), the byte before begin being
// taken as a blank.
int64_t count_tokens(const char *begin, const char *end);

// A token as a message shows it: at most its first 40 bytes (counted on the
// raw bytes of the file), each byte outside printable ASCII written as \xHH,
// then "..." when the token was longer.
std::string shown_token(const char *token, size_t length);

/* ---- Numbers ---------------------------------------------------------- */

// Slow path of parse_number: std::from_chars, then strtod for the forms it
// does not take (a leading '+', hexadecimal, overflow and underflow).  May
// throw std::bad_alloc for a token too long to copy on the stack.
bool parse_number_slow(const char *token, size_t length, double *value);

// Converts a whole token as C's "%lf" reads it; false when the token is not
// entirely a number.  The fast path takes [+-]digits[.digits][e[+-]digits]
// with a mantissa of at most 2^53 and a decimal exponent within +-22: both
// the mantissa and the power of ten are exact doubles, so one correctly
// rounded multiplication or division gives the correctly rounded value,
// identical to strtod.  Everything else goes to parse_number_slow.
inline bool parse_number(const char *token, size_t length, double *value) {
    static const double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char *p = token, *end = token + length;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint64_t mantissa = 0;
    int digits = 0, exponent = 0;
    while (p < end && (unsigned)(*p - '0') < 10u) {
        mantissa = mantissa * 10 + (unsigned)(*p++ - '0');
        digits++;
    }
    if (p < end && *p == '.') {
        p++;
        while (p < end && (unsigned)(*p - '0') < 10u) {
            mantissa = mantissa * 10 + (unsigned)(*p++ - '0');
            digits++;
            exponent--;
        }
    }
    if (digits == 0 || digits > 19) return parse_number_slow(token, length, value);
    if (p < end && (*p == 'e' || *p == 'E')) {
        p++;
        bool negative_exponent = false;
        if (p < end && (*p == '-' || *p == '+')) negative_exponent = *p++ == '-';
        int written = 0, e = 0;
        while (p < end && (unsigned)(*p - '0') < 10u && written < 6) {
            e = e * 10 + (*p++ - '0');
            written++;
        }
        if (written == 0 || written == 6) return parse_number_slow(token, length, value);
        exponent += negative_exponent ? -e : e;
    }
    if (p != end) return parse_number_slow(token, length, value);
    double v;
    if (mantissa == 0) {
        v = 0.0;
    } else if (mantissa <= (uint64_t(1) << 53) && exponent >= -22 && exponent <= 22) {
        v = exponent >= 0 ? (double)mantissa * kPow10[exponent]
                          : (double)mantissa / kPow10[-exponent];
    } else {
        return parse_number_slow(token, length, value);
    }
    *value = negative ? -v : v;
    return true;
}

}  // namespace input_text

#endif  // INPUT_NUMBER_TEXT_H
