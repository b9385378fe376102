/*
 * input_error.cpp - the input error and the reporting of input errors.
 *
 * Every input error ends the run before anything is computed from the
 * faulty values: one line on standard error, exit status 1, and one line in
 * utility.log.  For bad input that line is the message itself; a file that
 * does not open is logged as the fatal-error reporter logs it ("Can not
 * open file: ..."), and storage that cannot be had with the allocator's
 * out-of-memory line, after the message saying what could not be held.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "input.h"
#include "utilities.h"

namespace dornel {

namespace {

// Copies the string into room bytes, cut to fit.
void copy_cut(char *to, size_t room, const char *from) {
    if (from == nullptr) from = "";
    const size_t n = strnlen(from, room - 1);
    memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

InputError::InputError() noexcept : kind_(Kind::kBadInput), row_(0), column_(0) {
    file_[0] = '\0';
    text_[0] = '\0';
    message_[0] = '\0';
}

InputError::InputError(Kind kind, const char *message, const char *file, long long row,
                       long long column, const char *text) noexcept
    : kind_(kind), row_(row), column_(column) {
    copy_cut(file_, sizeof file_, file);
    copy_cut(text_, sizeof text_, text);
    copy_cut(message_, sizeof message_, message);
}

InputError InputError::formatted(Kind kind, const char *file, long long row, long long column,
                                 const char *text, const char *format, ...) noexcept {
    InputError error(kind, "", file, row, column, text);
    va_list args;
    va_start(args, format);
    vsnprintf(error.message_, sizeof error.message_, format, args);
    va_end(args);
    return error;
}

void report_input_error(const InputError &error) {
    if (error.kind() == InputError::Kind::kBadInput) inputerror(error.message());
    fprintf(stderr, "%s\n", error.message());
    if (error.kind() == InputError::Kind::kCannotOpen)
        ErrHandle(ERR_OPEN_FILE, error.file(), 0);
    else
        ErrHandle(ERR_NO_MEMORY, "MemAlloc", 0);
    exit(1);  // not reached: ErrHandle ends the process
}

}  // namespace dornel

void inputerror(const char *message) {
    fprintf(stderr, "%s\n", message);
    FILE *log = fopen("utility.log", "w");
    if (log != nullptr) {
        fprintf(log, "%s\n", message);
        fclose(log);
    }
    exit(1);
}
