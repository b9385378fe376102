/*
 * input_file.cpp - an input file read in blocks with read() and pread(),
 * and its byte-order mark.
 *
 * Reads are retried when a signal interrupts them; a failed open or read
 * is thrown as an InputError naming the file and the system's reason.
 */
#include "input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input.h"

namespace input_text {

using dornel::InputError;

InputFile::InputFile(const char *name) : name_(name) {
    fd_ = open(name, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw InputError::formatted(InputError::Kind::kCannotOpen, name, 0, 0, "",
                                    "%s: cannot open file: %s", name, strerror(errno));
    struct stat info;
    seekable_ = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    size_ = seekable_ ? (int64_t)info.st_size : 0;
}

InputFile::~InputFile() { close(fd_); }

size_t InputFile::read_block(char *to, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd_, to + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) raise_read(errno);
        if (n == 0) break;
        got += (size_t)n;
    }
    return got;
}

ssize_t InputFile::read_at(char *to, size_t size, int64_t offset, int *error) const {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = seekable_ ? pread(fd_, to + got, size - got, (off_t)(offset + got))
                                    : read(fd_, to + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            return -1;
        }
        if (n == 0) break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}

void InputFile::raise_read(int error) const {
    throw InputError::formatted(InputError::Kind::kBadInput, name_, 0, 0, "",
                                "%s: cannot read file: %s", name_, strerror(error));
}

void blank_byte_order_mark(char *block, size_t size) {
    if (size >= 3 && memcmp(block, "\xef\xbb\xbf", 3) == 0) memset(block, ' ', 3);
}

}  // namespace input_text
