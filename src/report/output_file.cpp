/*
 * output_file.cpp - the outputs beside the report (output_file.h): the
 * choice between a stream and an atomic replacement by the destination's
 * file type, the temporary file and its removal on every way out, and the
 * gzip (zlib's deflate with the gzip wrapper) and zstd (libzstd's
 * streaming compressor) encodings.
 *
 * The removal on a signal: the temporary file's name is put, before the
 * file is created, into a fixed entry that the handler reads; the handler
 * unlinks each armed entry, restores the signal's default action and
 * raises it again, so the run still ends as the signal asks.  unlink,
 * sigaction and raise are async-signal-safe, and the entries are read
 * through lock-free atomics.  A signal that the process ignores (nohup) or
 * that has another handler is left as it is.
 */
#include "output_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "sha256.h"

namespace dornel {
namespace report {

namespace {

// ---- temporary files removed on a signal or at exit ------------------------

struct Armed {
    std::atomic<bool> taken{false};  // the entry belongs to an OutputFile
    std::atomic<bool> armed{false};  // path names a temporary file to remove
    char path[PATH_MAX];
};

Armed armed_files[4];
static_assert(std::atomic<bool>::is_always_lock_free, "signal handler reads atomics");

void remove_armed_files() {
    for (Armed &a : armed_files)
        if (a.armed.load(std::memory_order_acquire)) unlink(a.path);
}

extern "C" void remove_and_reraise(int signal_number) {
    const int saved = errno;
    remove_armed_files();
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);  // delivered once the handler returns
    errno = saved;
}

extern "C" void remove_at_exit() { remove_armed_files(); }

// The signals whose default action ends the process and that a user, a
// batch system or a closed pipe sends: SIGKILL cannot be caught.
const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ};

// Installs the handler and the exit hook, once per process.
void install_cleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    atexit(remove_at_exit);
    for (int s : kEndingSignals) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = remove_and_reraise;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

// An entry for name, or -1 when all are taken or the name is too long
// (the file is then still removed on failure and at exit by its owner,
// but not on a signal).
int arm(const std::string &name) {
    if (name.size() >= PATH_MAX) return -1;
    for (int i = 0; i < (int)(sizeof armed_files / sizeof armed_files[0]); i++) {
        bool expected = false;
        if (!armed_files[i].taken.compare_exchange_strong(expected, true)) continue;
        memcpy(armed_files[i].path, name.c_str(), name.size() + 1);
        armed_files[i].armed.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void disarm(int slot) {
    if (slot < 0) return;
    armed_files[slot].armed.store(false, std::memory_order_release);
    armed_files[slot].taken.store(false);
}

// ---- names ---------------------------------------------------------------

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

bool ends_with(const std::string &s, const std::string &suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// This host's name as it goes into a temporary file's name: letters,
// digits and '-' only, so that the name's fields split at dots.
std::string host_field() {
    char buf[256] = {0};
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "host";
    std::string out;
    for (const char *p = buf; *p; p++) {
        const char c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out.push_back(keep ? c : '-');
    }
    return out;
}

void split_path(const std::string &path, std::string *folder, std::string *base) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *base = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *base = path.substr(slash + 1);
    }
}

// Removes BASE.tmp.HOST.PID.XXXXXX in folder where HOST is this host and
// no process PID is alive: the temporary files of runs that were killed
// before they could remove them.  Only regular files of this user.
void remove_stale_temporaries(const std::string &folder, const std::string &base,
                              const std::string &host) {
    const std::string prefix = base + ".tmp." + host + ".";
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const struct dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());  // PID.XXXXXX
        const size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos || rest.size() - dot - 1 != 6) continue;
        if (rest.find_first_not_of("0123456789") != dot || dot > 9) continue;
        const long pid = strtol(rest.c_str(), nullptr, 10);
        if (pid <= 0 || pid == (long)getpid()) continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to tell
        const std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        unlink(path.c_str());
    }
    closedir(dir);
}

std::string cause(const char *what, const std::string &path, int error) {
    return std::string(what) + " " + path + ": " + strerror(error != 0 ? error : EIO);
}

// ---- writing --------------------------------------------------------------

// Writes bytes to fd whole, counting and digesting them; false with errno.
class RawWriter {
  public:
    explicit RawWriter(int fd) : fd_(fd) {}
    bool write_all(const void *data, size_t size) {
        const char *p = static_cast<const char *>(data);
        digest_.update(p, size);
        bytes_ += size;
        while (size > 0) {
            const ssize_t wrote = ::write(fd_, p, size);
            if (wrote < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += wrote;
            size -= (size_t)wrote;
        }
        return true;
    }
    uint64_t bytes() const { return bytes_; }
    std::string hex() { return digest_.hex(); }

  private:
    int fd_;
    uint64_t bytes_ = 0;
    Sha256 digest_;
};

bool write_gzip(RawWriter *out, const std::string &text) {
    z_stream z;
    memset(&z, 0, sizeof z);
    // 15 + 16: a 32 KiB window with the gzip header and trailer.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        errno = ENOMEM;
        return false;
    }
    std::vector<unsigned char> buf(1 << 16);
    size_t done = 0;
    bool ok = true;
    int flush = Z_NO_FLUSH;
    while (ok) {
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
            const size_t chunk = std::min<size_t>(text.size() - done, 1u << 20);
            z.next_in = (Bytef *)(text.data() + done);
            z.avail_in = (uInt)chunk;
            done += chunk;
            if (done == text.size()) flush = Z_FINISH;
        }
        z.next_out = buf.data();
        z.avail_out = (uInt)buf.size();
        const int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) {
            errno = EIO;
            ok = false;
            break;
        }
        ok = out->write_all(buf.data(), buf.size() - z.avail_out);
        if (status == Z_STREAM_END) break;
    }
    const int error = errno;
    deflateEnd(&z);
    errno = error;
    return ok;
}

bool write_zstd(RawWriter *out, const std::string &text) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    if (cctx == nullptr) {
        errno = ENOMEM;
        return false;
    }
    // The frame carries a checksum of the content, checked by readers.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    std::vector<char> buf(ZSTD_CStreamOutSize());
    ZSTD_inBuffer in = {text.data(), text.size(), 0};
    bool ok = true;
    for (;;) {
        ZSTD_outBuffer o = {buf.data(), buf.size(), 0};
        const size_t remaining = ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_end);
        if (ZSTD_isError(remaining)) {
            errno = EIO;
            ok = false;
            break;
        }
        if (!out->write_all(buf.data(), o.pos)) {
            ok = false;
            break;
        }
        if (remaining == 0) break;
    }
    const int error = errno;
    ZSTD_freeCCtx(cctx);
    errno = error;
    return ok;
}

bool write_encoded(RawWriter *out, const std::string &text, Compression compression) {
    switch (compression) {
    case Compression::gzip:
        return write_gzip(out, text);
    case Compression::zstd:
        return write_zstd(out, text);
    case Compression::plain:
        break;
    }
    return out->write_all(text.data(), text.size());
}

}  // namespace

bool output_compression(const std::string &path, Compression *compression, std::string *suffix) {
    const std::string name = lower(path);
    if (ends_with(name, ".gz")) {
        *compression = Compression::gzip;
        return true;
    }
    if (ends_with(name, ".zst")) {
        *compression = Compression::zstd;
        return true;
    }
    static const char *const not_written[] = {".bz2", ".bz",  ".xz",  ".lzma", ".lz",  ".lz4",
                                              ".lzo", ".zip", ".7z",  ".z",    ".br",  ".sz",
                                              ".tgz", ".tbz", ".tbz2", ".txz", ".rar", ".zstd"};
    for (const char *s : not_written) {
        if (ends_with(name, s)) {
            *suffix = path.substr(path.size() - strlen(s));
            return false;
        }
    }
    *compression = Compression::plain;
    return true;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    disarm(slot_);
    slot_ = -1;
    temporary_.clear();
}

bool OutputFile::open(const std::string &path, std::string *error) {
    discard();
    path_ = path;
    stream_ = false;
    std::string suffix;
    if (!output_compression(path, &compression_, &suffix)) {
        *error = path + ": " + suffix + " files are not written (.gz gives gzip, .zst zstd)";
        return false;
    }

    // A device, a pipe, a socket, or the file that standard output or
    // standard error goes to, is written as it is: a rename would put a
    // file in its place, or take the report's file away from under it.
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = cause("cannot write", path, EISDIR);
        return false;
    }
    bool same_as_output = false;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat out;
        if (exists && fstat(fd, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino)
            same_as_output = true;
    }
    if (exists && (same_as_output || !S_ISREG(st.st_mode))) {
        // Appended to: the report comes first in a file that holds both.
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd_ < 0) {
            *error = cause("cannot open", path, errno);
            return false;
        }
        stream_ = true;
        return true;
    }

    target_ = path;
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char *resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            *error = cause("cannot follow", path, errno);
            return false;
        }
        target_ = resolved;
        free(resolved);
    }
    std::string folder, base;
    split_path(target_, &folder, &base);
    const std::string host = host_field();
    remove_stale_temporaries(folder, base, host);

    std::string name = target_ + ".tmp." + host + "." + std::to_string((long)getpid()) + ".XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    install_cleanup();
    // A signal between the creation and the arming leaves the file behind
    // for the next run to remove: its process is gone by then.
    fd_ = mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0) {
        *error = cause("cannot create a temporary file for", path, errno);
        return false;
    }
    temporary_ = buf.data();
    slot_ = arm(temporary_);

    // The mode, owner and group of the file replaced; a new file gets the
    // permissions of the umask (mkstemp makes it 0600).
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
        if (st.st_uid != geteuid() || st.st_gid != getegid()) {
            // Another owner only for the superuser; a group of one's own for anyone.
            if (fchown(fd_, st.st_uid, st.st_gid) != 0 && fchown(fd_, (uid_t)-1, st.st_gid) != 0) {
                // Left as the process's own: the table is still written.
            }
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd_, mode) != 0) {
        *error = cause("cannot set the permissions of a temporary file for", path, errno);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(const std::string &text, std::string *error) {
    if (fd_ < 0) {
        *error = cause("cannot write", path_, EBADF);
        return false;
    }
    RawWriter out(fd_);
    bool ok = write_encoded(&out, text, compression_) && (stream_ || fsync(fd_) == 0);
    int failure = ok ? 0 : errno;
    if (close(fd_) != 0 && ok) ok = false, failure = errno;
    fd_ = -1;
    if (!ok) {
        *error = cause("cannot write", path_, failure);
        discard();
        return false;
    }
    bytes_ = out.bytes();
    sha256_ = out.hex();
    if (stream_) return true;
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        *error = cause("cannot rename the temporary file to", path_, errno);
        discard();
        return false;
    }
    temporary_.clear();
    disarm(slot_);
    slot_ = -1;
    // The rename itself lasts once the folder is synced.
    std::string folder, base;
    split_path(target_, &folder, &base);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace report
}  // namespace dornel
