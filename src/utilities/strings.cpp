/*
 * strings.cpp - string routines: centred output, space removal and
 * collapsing, upper-casing, and identifier, printable and case-insensitive
 * tests on NUL-terminated byte strings.
 *
 * Character classes are those of the C library in the default C locale
 * (ASCII letters and digits, printable characters from space to tilde).
 * Every character is passed to the classification and case routines as an
 * unsigned char, so bytes of 128 and above are well defined (and belong to
 * no class).  Only code 32 counts as a space.
 */
#include <ctype.h>
#include <string.h>

#include "utilities.h"

namespace {

// Writes count characters of fill: the pad string whole count / length
// times, then its first count % length characters.  An empty pad string
// fills with blanks.
void write_fill(FILE *stream, const char *pad, long count) {
    const size_t length = strlen(pad);
    if (length == 0) {
        for (long k = 0; k < count; k++) fputc(' ', stream);
        return;
    }
    const long whole = count / (long)length;
    const long rest = count % (long)length;
    for (long k = 0; k < whole; k++) fputs(pad, stream);
    fwrite(pad, 1, (size_t)rest, stream);
}

}  // namespace

/* Writes text centred in a field of width characters.  Text that fills or
 * overflows the field is written cut to width (a negative width writes it
 * whole) with no fill and no newline.  Otherwise the surplus d is split as
 * (d + 1) / 2 on the left and d / 2 on the right, each side filled with the
 * pad string from its first character (blanks when pad is empty); a newline
 * follows when newline is not 0.  Results of the writes are ignored. */
void TxtCenter(FILE *stream, const char *text, int width, const char *pad, int newline) {
    const long d = (long)width - (long)strlen(text);
    if (d <= 0) {
        fprintf(stream, "%.*s", width, text);
        return;
    }
    write_fill(stream, pad, (d + 1) / 2);
    fputs(text, stream);
    write_fill(stream, pad, d / 2);
    if (newline != 0) fputc('\n', stream);
}

/* Removes every space (code 32) from s in place; tabs and other white space
 * stay. */
void DeSpace(char *s) {
    char *out = s;
    for (const char *in = s; *in != '\0'; in++)
        if (*in != ' ') *out++ = *in;
    *out = '\0';
}

/* Collapses the spaces of s in place: leading and trailing spaces go and
 * each inner run of spaces becomes one.  State 0: nothing copied yet;
 * state 1: inside a word; state 2: spaces pending after a word. */
void UnPad(char *s) {
    int state = 0;
    char *out = s;
    for (const char *in = s; *in != '\0'; in++) {
        if (*in == ' ') {
            if (state == 1) state = 2;
            continue;
        }
        if (state == 2) *out++ = ' ';
        *out++ = *in;
        state = 1;
    }
    *out = '\0';
}

/* Replaces each character of s by its toupper, in place. */
void UpperCase(char *s) {
    for (; *s != '\0'; s++) *s = (char)toupper((unsigned char)*s);
}

/* 1 if s is a letter followed only by letters, digits and underscores;
 * 0 otherwise, including for the empty string and a leading underscore. */
int IsLiteral(const char *s) {
    if (!isalpha((unsigned char)*s)) return 0;
    for (s++; *s != '\0'; s++) {
        const unsigned char c = (unsigned char)*s;
        if (!isalpha(c) && !isdigit(c) && c != '_') return 0;
    }
    return 1;
}

/* The first character of s that is neither printable (space to tilde) nor
 * a tab nor a newline, or null when there is none.  Letters, digits, space
 * and full stop are accepted before the printable class is consulted. */
char *UnPrintable(const char *s) {
    for (; *s != '\0'; s++) {
        const unsigned char c = (unsigned char)*s;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == ' ' || c == '.')
            continue;
        if (c == '\t' || c == '\n' || isprint(c)) continue;
        return (char *)s;
    }
    return nullptr;
}

/* 1 if a and b are equal character by character after tolower, else 0; a
 * string and a longer one that begins with it are not equal. */
int CI_streq(const char *a, const char *b) {
    for (;; a++, b++) {
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return 0;
        if (*a == '\0') return 1;
    }
}
