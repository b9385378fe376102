/*
 * par_reader.cpp - the reader of readin.par.
 *
 * The first four white-space-separated decimal integers (nind, ncov, ncv,
 * nrv); anything after them is ignored.  The file is read in blocks until
 * the four are in, and a UTF-8 byte-order mark at its start is skipped.
 */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "input.h"
#include "input_file.h"
#include "number_text.h"

namespace dornel {

namespace {

const char *const kParFile = "readin.par";
const char *const kCountNames[4] = {"nind", "ncov", "ncv", "nrv"};

// Reads the four counts of the open readin.par; throws its faults.
void read_counts(input_text::InputFile &file, int values[4]) {
    // The counts are near the start: read blocks until they are in.
    std::string text;
    bool at_eof = false, first_block = true;
    size_t pos = 0;
    for (int i = 0; i < 4; i++) {
        size_t start = 0, stop = 0;
        for (;;) {
            while (pos < text.size() && input_text::is_blank(text[pos])) pos++;
            start = pos;
            while (pos < text.size() && !input_text::is_blank(text[pos])) pos++;
            stop = pos;
            if (start < stop && (pos < text.size() || at_eof)) break;
            if (at_eof) break;
            char block[65536];
            const size_t got = file.read_block(block, sizeof block);
            text.append(block, got);
            if (first_block && text.size() >= 3) {
                input_text::blank_byte_order_mark(&text[0], text.size());
                first_block = false;
            }
            if (got < sizeof block) at_eof = true;
            pos = start;
        }
        if (start == stop)
            throw InputError::formatted(InputError::Kind::kBadInput, kParFile, 0, i + 1, "",
                                        "%s: expected 4 counts (nind ncov ncv nrv), found %d",
                                        kParFile, i);
        const char *token = text.data() + start;
        const size_t length = stop - start;
        // A decimal integer: optional sign, then digits only.
        const size_t sign = (token[0] == '+' || token[0] == '-') ? 1 : 0;
        bool decimal = length > sign;
        for (size_t c = sign; c < length; c++)
            if (token[c] < '0' || token[c] > '9') decimal = false;
        if (!decimal) {
            const std::string shown = input_text::shown_token(token, length);
            throw InputError::formatted(InputError::Kind::kBadInput, kParFile, 0, i + 1,
                                        shown.c_str(),
                                        "%s: count %d (%s): \"%s\" is not a decimal integer",
                                        kParFile, i + 1, kCountNames[i], shown.c_str());
        }
        const std::string digits(token, length);
        errno = 0;
        const long long value = strtoll(digits.c_str(), nullptr, 10);
        if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
            const std::string shown = input_text::shown_token(token, length);
            throw InputError::formatted(InputError::Kind::kBadInput, kParFile, 0, i + 1,
                                        shown.c_str(),
                                        "%s: count %d (%s): \"%s\" is out of the range of an "
                                        "int",
                                        kParFile, i + 1, kCountNames[i], shown.c_str());
        }
        values[i] = (int)value;
    }
}

}  // namespace

Counts read_counts() {
    input_text::InputFile file(kParFile);
    int values[4] = {0, 0, 0, 0};
    read_counts(file, values);
    Counts counts;
    counts.nind = values[0];
    counts.ncov = values[1];
    counts.ncv = values[2];
    counts.nrv = values[3];
    return counts;
}

}  // namespace dornel

int parreadin(int count, int index) {
    (void)count;  // the file always holds four counts
    dornel::Counts counts;
    dornel::run_reporting_input_errors([&] { counts = dornel::read_counts(); });
    const int values[4] = {counts.nind, counts.ncov, counts.ncv, counts.nrv};
    return values[index];
}
