// The system calls through which dornel-prep writes its output, with a test
// seam: DORNEL_PREP_FAIL_AT=[OP:]K makes the K-th call (of OP: write, fsync,
// close, mkdir, link, rename; of any when OP is left out) fail with EIO, and
// DORNEL_PREP_KILL_AT=[OP:]K ends the process with SIGKILL just before it,
// as a crash would, and DORNEL_PREP_TERM_AT=[OP:]K sends it SIGTERM just
// before it, as a user or a batch system stopping the run would. The tests
// use them to stop a run at every step.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "prep.h"

namespace prep {

namespace {

struct SeamPoint {
    bool set = false;
    std::string op;  // empty: any
    long long at = 0;
    long long seen = 0;
};

SeamPoint read_point(const char *variable) {
    SeamPoint p;
    const char *text = getenv(variable);
    if (text == nullptr || *text == '\0') return p;
    const char *colon = strchr(text, ':');
    const char *number = colon ? colon + 1 : text;
    if (colon) p.op.assign(text, (size_t)(colon - text));
    char *end = nullptr;
    p.at = strtoll(number, &end, 10);
    p.set = end != number && *end == '\0' && p.at > 0;
    return p;
}

SeamPoint &fail_point() {
    static SeamPoint p = read_point("DORNEL_PREP_FAIL_AT");
    return p;
}

SeamPoint &kill_point() {
    static SeamPoint p = read_point("DORNEL_PREP_KILL_AT");
    return p;
}

SeamPoint &term_point() {
    static SeamPoint p = read_point("DORNEL_PREP_TERM_AT");
    return p;
}

bool reached(SeamPoint &p, const char *op) {
    if (!p.set || (!p.op.empty() && p.op != op)) return false;
    return ++p.seen == p.at;
}

// False (errno EIO) when the seam makes this call fail.
bool pass(const char *op) {
    if (reached(kill_point(), op)) raise(SIGKILL);
    if (reached(term_point(), op)) raise(SIGTERM);
    if (reached(fail_point(), op)) {
        errno = EIO;
        return false;
    }
    return true;
}

}  // namespace

bool io_write_all(int fd, const char *data, size_t length) {
    while (length > 0) {
        if (!pass("write")) return false;
        const ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= (size_t)n;
    }
    return true;
}

int io_fsync(int fd) { return pass("fsync") ? fsync(fd) : -1; }

int io_close(int fd) {
    if (!pass("close")) {
        close(fd);
        errno = EIO;
        return -1;
    }
    return close(fd);
}

int io_mkdir(const char *path) { return pass("mkdir") ? mkdir(path, 0777) : -1; }

int io_link(const char *from, const char *to) { return pass("link") ? link(from, to) : -1; }

int io_rename(const char *from, const char *to, unsigned flags) {
    if (!pass("rename")) return -1;
    if (flags == 0) return rename(from, to);
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int io_sync_folder(const char *path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int result = io_fsync(fd);
    const int saved = errno;
    close(fd);
    errno = saved;
    return result;
}

}  // namespace prep
