/*
 * input.cpp - readers of readin.par and readin.ped.
 *
 * readin.par: the first four white-space-separated decimal integers (nind,
 * ncov, ncv, nrv); anything after them is ignored.  readin.ped: nind x ncol
 * numbers in row-major order, each read as a double; line breaks carry no
 * meaning and surplus numbers are ignored.  The data file is read in large
 * blocks and tokenised in place, so that biobank-sized files are read at
 * the speed of the number conversion itself.
 *
 * Every input fault ends the run before anything is computed from the
 * faulty values: one line on standard error, the same line in utility.log,
 * exit status 1.  A file that does not open is logged as the fatal-error
 * reporter logs it ("Can not open file: ...").
 */
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <string>
#include <vector>

#include "analysis.h"
#include "utilities.h"

namespace {

const char *const kParFile = "readin.par";
const char *const kPedFile = "readin.ped";
const char *const kCountNames[4] = {"nind", "ncov", "ncv", "nrv"};

[[noreturn]] void fail(const char *format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    inputerror(message);
}

// Opens an input file; one that does not open ends the run with a line on
// standard error and the open-failure line in utility.log.
FILE *open_input(const char *name) {
    FILE *file = fopen(name, "r");
    if (file == nullptr) {
        fprintf(stderr, "%s: cannot open file: %s\n", name, strerror(errno));
        ErrHandle(ERR_OPEN_FILE, name, 0);
        exit(1);  // not reached: ErrHandle ends the process
    }
    return file;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Shortens a token for a message so that one bad line cannot flood it.
std::string quote_token(const char *token, size_t length) {
    const size_t shown = length > 40 ? 40 : length;
    std::string text(token, shown);
    if (shown < length) text += "...";
    return text;
}

// Splits a file into white-space-separated tokens, reading it in blocks.
// A token is returned as a NUL-terminated piece of the block, valid until
// the next call.
class TokenReader {
public:
    explicit TokenReader(FILE *file) : file_(file), block_(kBlockSize + 1) {}

    bool next(const char **token, size_t *length) {
        for (;;) {
            while (pos_ < end_ && is_blank(block_[pos_])) pos_++;
            if (pos_ < end_) {
                size_t stop = pos_;
                while (stop < end_ && !is_blank(block_[stop])) stop++;
                if (stop < end_ || at_eof_) {
                    block_[stop] = '\0';  // the block has one spare byte
                    *token = &block_[pos_];
                    *length = stop - pos_;
                    pos_ = stop + (stop < end_ ? 1 : 0);
                    return true;
                }
            } else if (at_eof_) {
                return false;
            }
            refill();
        }
    }

private:
    static constexpr size_t kBlockSize = 1 << 20;

    // Keeps the unfinished token at the front and reads the next block
    // behind it, growing the block for a token longer than a block.
    void refill() {
        const size_t kept = end_ - pos_;
        memmove(block_.data(), block_.data() + pos_, kept);
        pos_ = 0;
        end_ = kept;
        if (block_.size() - 1 - end_ < kBlockSize / 2) block_.resize(block_.size() * 2);
        const size_t got = fread(block_.data() + end_, 1, block_.size() - 1 - end_, file_);
        end_ += got;
        if (got == 0) at_eof_ = true;
    }

    FILE *file_;
    std::vector<char> block_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool at_eof_ = false;
};

// Converts a whole token as C's "%lf" would read it; false when the token
// is not entirely a number.
bool parse_double(const char *token, size_t length, double *value) {
    const std::from_chars_result fast = std::from_chars(token, token + length, *value);
    if (fast.ec == std::errc() && fast.ptr == token + length) return true;
    // Forms the fast path does not take: a leading '+', hexadecimal, values
    // that overflow or underflow.
    char *stop = nullptr;
    errno = 0;
    *value = strtod(token, &stop);
    return stop == token + length && length > 0;
}

}  // namespace

void inputerror(const char *message) {
    fprintf(stderr, "%s\n", message);
    FILE *log = fopen("utility.log", "w");
    if (log != nullptr) {
        fprintf(log, "%s\n", message);
        fclose(log);
    }
    exit(1);
}

int parreadin(int count, int index) {
    (void)count;  // the file always holds four counts
    FILE *file = open_input(kParFile);
    TokenReader reader(file);
    int values[4];
    for (int i = 0; i < 4; i++) {
        const char *token = nullptr;
        size_t length = 0;
        if (!reader.next(&token, &length)) {
            fclose(file);
            fail("%s: expected 4 counts (nind ncov ncv nrv), found %d", kParFile, i);
        }
        // A decimal integer: optional sign, then digits only.
        size_t digits = (token[0] == '+' || token[0] == '-') ? 1 : 0;
        bool decimal = length > digits;
        for (size_t c = digits; c < length; c++)
            if (token[c] < '0' || token[c] > '9') decimal = false;
        if (!decimal) {
            const std::string shown = quote_token(token, length);
            fclose(file);
            fail("%s: count %d (%s): \"%s\" is not a decimal integer", kParFile, i + 1,
                 kCountNames[i], shown.c_str());
        }
        errno = 0;
        const long long value = strtoll(token, nullptr, 10);
        if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
            const std::string shown = quote_token(token, length);
            fclose(file);
            fail("%s: count %d (%s): \"%s\" is out of the range of an int", kParFile, i + 1,
                 kCountNames[i], shown.c_str());
        }
        values[i] = (int)value;
    }
    fclose(file);
    return values[index];
}

void checkcounts(int nind, int ncov, int ncv, int nrv) {
    const int counts[4] = {nind, ncov, ncv, nrv};
    for (int i = 0; i < 4; i++)
        if (counts[i] < 0)
            fail("%s: count %d (%s) is %d; counts cannot be negative", kParFile, i + 1,
                 kCountNames[i], counts[i]);
    const int64_t columns = (int64_t)ncov + ncv + nrv + 2;
    if (columns > INT_MAX)
        fail("%s: ncov + ncv + nrv + 2 = %lld columns is more than the %d that can be "
             "handled", kParFile, (long long)columns, INT_MAX);
    // The largest model has an intercept, the covariates, every CV and one
    // more column; each fit needs a residual degree of freedom.
    const int64_t needed = (int64_t)ncov + ncv + 4;
    if (nind < needed)
        fail("%s: %d individuals are too few for %d covariates and %d common variants: "
             "at least %lld (ncov + ncv + 4) are needed", kParFile, nind, ncov, ncv,
             (long long)needed);
}

void pedreadin(int rows, int cols, double **data) {
    FILE *file = open_input(kPedFile);
    TokenReader reader(file);
    const int64_t needed = (int64_t)rows * cols;
    for (int i = 0; i < rows; i++) {
        double *row = data[i];
        for (int j = 0; j < cols; j++) {
            const char *token = nullptr;
            size_t length = 0;
            if (!reader.next(&token, &length)) {
                const int64_t found = (int64_t)i * cols + j;
                fclose(file);
                fail("%s: row %d, column %d: missing; the file holds %lld numbers, but %d "
                     "rows of %d are needed (%lld)", kPedFile, i + 1, j + 1, (long long)found,
                     rows, cols, (long long)needed);
            }
            double value = 0.0;
            if (!parse_double(token, length, &value)) {
                const std::string shown = quote_token(token, length);
                fclose(file);
                fail("%s: row %d, column %d: \"%s\" is not a number", kPedFile, i + 1, j + 1,
                     shown.c_str());
            }
            if (!isfinite(value)) {
                const std::string shown = quote_token(token, length);
                fclose(file);
                fail("%s: row %d, column %d: \"%s\" is not a finite number", kPedFile, i + 1,
                     j + 1, shown.c_str());
            }
            row[j] = value;
        }
    }
    fclose(file);
    for (int i = 0; i < rows; i++) data[i][0] = 1.0;
}
