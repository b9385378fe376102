/*
 * number_text.cpp - the tokens of the input files and the fallback of the
 * number conversion.
 *
 * Tokens are counted sixteen bytes at a time with SSE2 (part of every
 * x86-64), with a popcnt build chosen at run time; the conversion's
 * fallback takes every form that the inline fast path leaves to it.
 */
#include "number_text.h"

#include <emmintrin.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <string>
#include <system_error>

namespace input_text {

const unsigned char kBlank[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0,  // \t \n \v \f \r
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1,  // ' '
};

namespace {

// A token starts at a byte that is not blank and follows a blank.
__attribute__((always_inline)) inline int64_t count_starts(const char *begin, const char *end) {
    int64_t count = 0;
    unsigned previous_blank = 1;
    const char *p = begin;
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                  four = _mm_set1_epi8(4);
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128((const __m128i *)p);
        // '\t' to '\r' are the five codes 9 to 13: bytes - 9 is at most 4.
        const __m128i shifted = _mm_sub_epi8(bytes, tab);
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(shifted, four), shifted);
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(bytes, space), low);
        const unsigned mask = (unsigned)_mm_movemask_epi8(blank);
        const unsigned starts = ~mask & 0xffffu & ((mask << 1) | previous_blank);
        count += __builtin_popcount(starts);
        previous_blank = mask >> 15;
    }
    for (; p < end; p++) {
        const unsigned blank = kBlank[(unsigned char)*p];
        count += !blank && previous_blank;
        previous_blank = blank;
    }
    return count;
}

// The same compiled for processors with the popcnt instruction.
__attribute__((target("popcnt"))) int64_t count_starts_popcnt(const char *begin,
                                                              const char *end) {
    return count_starts(begin, end);
}

}  // namespace

int64_t count_tokens(const char *begin, const char *end) {
    // Chosen once, at run time: the build carries no host-specific flags.
    static const bool has_popcnt = __builtin_cpu_supports("popcnt");
    return has_popcnt ? count_starts_popcnt(begin, end) : count_starts(begin, end);
}

std::string shown_token(const char *token, size_t length) {
    const size_t shown = length > 40 ? 40 : length;
    std::string text;
    for (size_t i = 0; i < shown; i++) {
        const unsigned char c = (unsigned char)token[i];
        if (c >= 0x20 && c < 0x7f) {
            text += (char)c;
        } else {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    if (shown < length) text += "...";
    return text;
}

bool parse_number_slow(const char *token, size_t length, double *value) {
    const std::from_chars_result fast = std::from_chars(token, token + length, *value);
    if (fast.ec == std::errc() && fast.ptr == token + length) return true;
    // Forms from_chars does not take: a leading '+', hexadecimal, values
    // that overflow or underflow.  strtod needs the token NUL-terminated:
    // a short one is copied on the stack, a long one to the heap (which
    // may throw std::bad_alloc).
    char local[128];
    std::string heap;
    const char *text = local;
    if (length < sizeof local) {
        memcpy(local, token, length);
        local[length] = '\0';
    } else {
        heap.assign(token, length);
        text = heap.c_str();
    }
    char *stop = nullptr;
    errno = 0;
    *value = strtod(text, &stop);
    return length > 0 && stop == text + length;
}

}  // namespace input_text
