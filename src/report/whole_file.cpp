/*
 * whole_file.cpp - output files that appear whole or not at all
 * (whole_file.h), and gzip members through zlib's deflate.
 */
#include "whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <new>
#include <vector>

namespace dornel {
namespace report {

namespace {

// An error of 0 is reported as EIO, so a failure never reads as "Success".
std::string cause(const char *what, const std::string &path, int error) {
    return std::string(what) + " " + path + ": " + strerror(error != 0 ? error : EIO);
}

bool write_all(int fd, const char *data, size_t length) {
    // write() may take fewer bytes than asked: if 10 of 25 go out, the next call starts at data +
    // 10 with 15 left.
    size_t done = 0;
    while (done < length) {
        const ssize_t wrote = write(fd, data + done, length - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += (size_t)wrote;
    }
    return true;
}

}  // namespace

WholeFile::WholeFile(std::string path, std::string what)
    : path_(std::move(path)), what_(std::move(what)) {}

WholeFile::~WholeFile() { abandon(); }

// Each step resets its member, so a second call, or the destructor after a commit, does nothing.
// For a stream temporary_ is empty, and the destination is not unlinked.
void WholeFile::abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

bool WholeFile::open(std::string *error) {
    // stat() follows links, so a link is judged by what it points to.
    struct stat st;
    const bool exists = stat(path_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = cause("cannot write", path_, EISDIR);
        return false;
    }
    const bool device = path_.compare(0, 5, "/dev/") == 0 || path_.compare(0, 6, "/proc/") == 0;
    if (exists && (device || !S_ISREG(st.st_mode))) {
        // Appending: /dev/stdout redirected to a file opens that file anew.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd_ < 0) {
            *error = cause("cannot open", path_, errno);
            return false;
        }
        stream_ = true;
        return true;
    }
    target_ = path_;
    struct stat link;
    // rename() would replace the link itself, so the real path becomes the target. A link to a
    // missing file fails in realpath() and is refused.
    if (lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char *resolved = realpath(path_.c_str(), nullptr);
        if (resolved == nullptr) {
            *error = cause("cannot follow", path_, errno);
            return false;
        }
        target_ = resolved;
        free(resolved);
    }
    // Same folder, hence normally the same file system, which rename() needs.
    std::string name = target_ + ".tmp.XXXXXX";
    // mkstemp() overwrites the X's in place and needs a writable, null-terminated buffer.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    fd_ = mkstemp(buf.data());
    if (fd_ < 0) {
        *error = cause("cannot create a temporary file for", path_, errno);
        return false;
    }
    temporary_ = buf.data();
    // The permissions a newly created file gets (mkstemp makes it 0600).
    const mode_t mask = umask(0);
    // umask() reports the mask only by replacing it, so the old one goes straight back. A mask of
    // 022 gives 0666 & ~022 = 0644.
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0) {
        *error = cause("cannot write", path_, errno);
        abandon();
        return false;
    }
    return true;
}

bool WholeFile::write(const char *data, size_t length, std::string *error) {
    if (fd_ < 0) {
        *error = cause("cannot write", path_, EBADF);
        return false;
    }
    if (!write_all(fd_, data, length)) {
        *error = cause("cannot write", path_, errno);
        abandon();
        return false;
    }
    return true;
}

bool WholeFile::commit(std::string *error) {
    if (fd_ < 0) {
        *error = cause("cannot write", path_, EBADF);
        return false;
    }
    if (stream_) {
        const int fd = fd_;
        // Cleared before close(), so that abandon() cannot close the same number again after it
        // has been reused.
        fd_ = -1;
        if (close(fd) != 0) {
            *error = cause("cannot write", path_, errno);
            return false;
        }
        return true;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file. The first error is the one kept for the message.
    bool ok = fsync(fd_) == 0;
    int failure = ok ? 0 : errno;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && ok) ok = false, failure = errno;
    if (!ok) {
        *error = cause("cannot write", path_, failure);
        abandon();
        return false;
    }
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        *error = cause(("cannot rename " + what_ + " to").c_str(), path_, errno);
        abandon();
        return false;
    }
    temporary_.clear();
    // The rename itself lasts once the folder is synced.
    const size_t slash = target_.rfind('/');
    // "out/t.tsv" gives "out", "/t.tsv" gives "/", and "t.tsv" gives ".".
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

std::string gzip_member(const std::string &text) {
    z_stream z;
    // Null allocator fields make zlib use its default ones.
    memset(&z, 0, sizeof z);
    // Window bits 15 + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::bad_alloc();
    std::string out;
    size_t fed = 0;
    int result = Z_OK;
    char buffer[1 << 16];
    while (result != Z_STREAM_END) {
        // zlib counts in 32 bits: the text goes in pieces of at most 1 GiB.
        if (z.avail_in == 0 && fed < text.size()) {
            // A text of 2.5 GiB goes in as 1, 1 and 0.5 GiB, each piece only after the previous
            // one is used up.
            const size_t piece = std::min<size_t>(text.size() - fed, (size_t)1 << 30);
            z.next_in = (Bytef *)(text.data() + fed);
            z.avail_in = (uInt)piece;
            fed += piece;
        }
        z.next_out = (Bytef *)buffer;
        z.avail_out = sizeof buffer;
        // Once the last piece is handed over, every further call passes Z_FINISH until the trailer
        // is out. An empty text starts there and still gives a complete member.
        result = deflate(&z, fed == text.size() ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) break;
        try {
            out.append(buffer, sizeof buffer - z.avail_out);
        } catch (const std::bad_alloc &) {
            // z has no destructor, so zlib's state is freed by hand before the exception goes on.
            deflateEnd(&z);
            throw;
        }
    }
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::bad_alloc();
    return out;
}

bool gzip_name(const std::string &path) {
    // The size test comes first because size() - 3 would wrap around for a shorter name. The match
    // is case-sensitive: "a.GZ" fails.
    return path.size() >= 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
}

}  // namespace report
}  // namespace dornel
