// Fuzz target of the fixed-width output routines: cvtbest (a double in a
// field of 1 to 20 characters) and TxtCenter (a text centred in a field).
//   fuzz/run.sh formatting 60
// or, in a build configured by fuzz/run.sh:
//   build-fuzz/fuzz/fuzz_formatting -timeout=10 fuzz/formatting/corpus
//
// Input layout: byte 0, a signed width for cvtbest; bytes 1 to 8, the
// double; byte 9, the TxtCenter width (signed, times 2); byte 10, its
// newline flag; the rest, the pad string and the text, separated by the
// first NUL byte.  Missing bytes count as 0.
//
// cvtbest checks: null for a width outside 1 to 20 and for a value that is
// not finite; otherwise null or exactly width characters from
// " 0123456789.+-e", that read back (strtold) to a value of the same sign
// within a relative error of 1 (the value 0.3 in width 1 reads back as 0;
// the text is read in extended precision, as 1.8e+308 exceeds a double),
// and within 2e-4 from width 12 on, where the exponential form always
// keeps at least five significant digits.
// TxtCenter checks: the bytes written equal the field worked out here, the
// text cut to the width when it fills the field, else the text between
// fills of (d + 1) / 2 and d / 2 pad characters, each fill starting at the
// pad's first character (blanks for an empty pad), and the newline.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "utilities.h"

namespace {

[[noreturn]] void fault(const char *what, double d, int width, const char *text) {
    fprintf(stderr, "fuzz check failed: %s: value %.17g, width %d, text \"%s\"\n", what, d,
            width, text != nullptr ? text : "(null)");
    abort();
}

void check_cvtbest(double d, int width) {
    const char *text = cvtbest(d, width);
    if (width < 1 || width > 20 || !isfinite(d)) {
        if (text != nullptr) fault("a text for a width or value without a form", d, width, text);
        return;
    }
    if (text == nullptr) {
        if (width >= 12) fault("no text from width 12 on", d, width, text);
        return;
    }
    if (strlen(text) != (size_t)width) fault("text of another width", d, width, text);
    if (strspn(text, " 0123456789.+-e") != (size_t)width) fault("unexpected character", d, width, text);
    // Read back in extended precision: text rounded beyond the largest
    // double (1.8e+308) is still a finite number there.
    const long double back = strtold(text, nullptr);
    if (d == 0.0) {
        if (back != 0.0L) fault("zero does not read back as zero", d, width, text);
        return;
    }
    if (back != 0.0L && (back < 0.0L) != (d < 0.0)) fault("sign lost", d, width, text);
    const long double error = fabsl((long double)d - back) / fabsl((long double)d);
    if (!(error <= 1.0)) fault("text far from the value", d, width, text);
    if (width >= 12 && !(error <= 2e-4)) fault("too few digits for the width", d, width, text);
}

// The text TxtCenter must write.
std::string expected_field(const std::string &text, int width, const std::string &pad,
                           int newline) {
    const long d = (long)width - (long)text.size();
    if (d <= 0) return width < 0 ? text : text.substr(0, (size_t)width);
    auto fill = [&](long count) {
        std::string f;
        for (long k = 0; k < count; k++) f += pad.empty() ? ' ' : pad[(size_t)k % pad.size()];
        return f;
    };
    return fill((d + 1) / 2) + text + fill(d / 2) + (newline != 0 ? "\n" : "");
}

void check_txtcenter(const std::string &text, int width, const std::string &pad, int newline) {
    char *written = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&written, &length);
    if (stream == nullptr) abort();
    TxtCenter(stream, text.c_str(), width, pad.c_str(), newline);
    fclose(stream);
    const std::string got(written, length);
    free(written);
    if (got != expected_field(text, width, pad, newline))
        fault("TxtCenter field", 0.0, width, text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t head[11] = {0};
    memcpy(head, data, size < sizeof head ? size : sizeof head);
    double d = 0.0;
    memcpy(&d, head + 1, sizeof d);
    check_cvtbest(d, (int8_t)head[0]);

    const char *rest = size > sizeof head ? (const char *)data + sizeof head : "";
    const size_t rest_size = size > sizeof head ? size - sizeof head : 0;
    const size_t pad_size = strnlen(rest, rest_size);
    const std::string pad(rest, pad_size);
    const std::string text =
        pad_size < rest_size ? std::string(rest + pad_size + 1, strnlen(rest + pad_size + 1,
                                                                        rest_size - pad_size - 1))
                             : "";
    check_txtcenter(text, 2 * (int8_t)head[9], pad, head[10] & 1);
    return 0;
}
