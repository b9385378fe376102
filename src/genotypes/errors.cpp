// The library's input error and the text of names and tokens in messages.
#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <utility>

#include "internal.h"

namespace dornel {
namespace genotypes {

// Turns an input fault into a thrown GenotypeError. throw_error formats the text and copies the
// place into the exception, while check_sample_id passes a bad ID through printable first, so a
// newline in it cannot split the message.
GenotypeError::GenotypeError(const std::string &message, std::string file, std::string record,
                             int column)
    : std::runtime_error(message),
      file_(std::move(file)),
      record_(std::move(record)),
      column_(column) {}

void throw_error(const Place &place, const char *format, ...) {
    va_list args, again;
    va_start(args, format);
    // Measuring uses up args, so the second vsnprintf needs its own copy.
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message(n > 0 ? (size_t)n : 0, '\0');
    // The extra byte is for the terminating NUL, which falls on the string's own terminator. A
    // failed or empty format leaves the message empty.
    if (n > 0) vsnprintf(&message[0], (size_t)n + 1, format, again);
    va_end(again);
    throw GenotypeError(message, place.file, place.record, place.column);
}

std::string printable(const std::string &text) {
    std::string shown;
    for (unsigned char c : text) {
        // Bytes from 0x80 up pass unchanged, keeping UTF-8 names readable; a tab becomes \x09.
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += (char)c;
        }
    }
    return shown;
}

namespace {
bool has_control(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}
}  // namespace

void check_sample_id(const std::string &id, const std::string &where) {
    if (id.empty()) throw_error({}, "%s: empty sample ID", where.c_str());
    if (has_control(id))
        throw_error({}, "%s: sample ID \"%s\" holds a control character", where.c_str(),
                    printable(id).c_str());
}

}  // namespace genotypes
}  // namespace dornel
