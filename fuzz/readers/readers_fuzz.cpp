// Fuzz target of the input readers (read_counts, check_counts, read_dataset
// and read_matrix), fed through a scratch folder.
//   fuzz/run.sh readers 60
// or, in a build configured by fuzz/run.sh:
//   build-fuzz/fuzz/fuzz_readers -timeout=10 fuzz/readers/corpus
//
// An input is the text of readin.par, a NUL byte, and the text of
// readin.ped; without a NUL byte there is no readin.ped.
//
// The readers throw dornel::InputError on bad input and on data that cannot
// be held, so they run in the fuzzer's own process.  The process works in
// the scratch folder: LLVMFuzzerInitialize makes the fuzzer's relative
// paths (corpus folders, artifact prefix and other file flags) absolute
// first, so that they still lead where they did.  A fuzzer process that
// only supervises others (fork mode, jobs, merging) stays where it was
// started: it starts them by its program path as given.  The address
// space is capped a little above what is mapped at the start, so that
// counts asking for more storage than the cap exercise the out-of-storage
// path.
//
// Checks: nothing but an InputError leaves a reader (anything else ends the
// process); after each input every block the readers took has been freed
// (seen through the sanitizer's allocation hooks), every file descriptor
// closed, and no utility.log written.  An error is one line; its file,
// row, column and text agree with its message and with the tokens of the
// file (split here independently): a bad token is the token at that row and
// column, shown as messages show tokens, and one that strtod reads whole
// only when it is not finite; a missing number lies just past the file's
// last token.  A read that succeeds holds the first four decimal integers
// of readin.par as the counts, and a column store of their shape with
// every number finite and bit for bit what strtod gives for its token (the
// compact genotype columns included).  The matrix reader, on data small
// enough to hold, throws the same error or holds the same numbers (column
// 0 set to 1).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include "dataset.h"
#include "input.h"

extern "C" const char *__asan_default_options() {
    // A sanitizer report must end the process by a signal; requests beyond
    // the cap return null, as malloc does; a small quarantine keeps the
    // address space close to what the cap was set from.  Leaks are found
    // by the allocation tracking below, input by input.
    return "abort_on_error=1:allocator_may_return_null=1:detect_leaks=0:quarantine_size_mb=16";
}
extern "C" const char *__ubsan_default_options() {
    return "abort_on_error=1:halt_on_error=1:print_stacktrace=1";
}

namespace {

std::string scratch;  // the working folder of the readers
const size_t kAddressSpaceMargin = size_t(1) << 30;
// The matrix reader runs when its matrix takes at most this many bytes.
const double kMatrixBytes = 64.0 * (1 << 20);

// ---- What the readers hold ------------------------------------------------

// The bookkeeping below is not instrumented for coverage: it is not what is
// fuzzed, and it runs for every allocation.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

bool tracking = false;  // inside a call of the readers
const size_t kTableSize = size_t(1) << 12;
const void *live_blocks[kTableSize];  // open addressing; null is empty
size_t live_count = 0;
bool table_full = false;

NOT_COVERED size_t slot_of(const volatile void *p) {
    return ((uintptr_t)p >> 4) * 0x9E3779B97F4A7C15ull >> 52;
}

NOT_COVERED void note_allocation(const volatile void *p, size_t) {
    if (!tracking || p == nullptr) return;
    if (live_count + 1 >= kTableSize / 2) {
        table_full = true;
        return;
    }
    size_t i = slot_of(p);
    while (live_blocks[i] != nullptr) i = (i + 1) % kTableSize;
    live_blocks[i] = (const void *)p;
    live_count++;
}

NOT_COVERED void note_release(const volatile void *p) {
    if (!tracking || p == nullptr) return;
    for (size_t i = slot_of(p); live_blocks[i] != nullptr; i = (i + 1) % kTableSize)
        if (live_blocks[i] == (const void *)p) {
            // Remove and re-insert the rest of the run.
            live_blocks[i] = nullptr;
            live_count--;
            for (size_t j = (i + 1) % kTableSize; live_blocks[j] != nullptr;
                 j = (j + 1) % kTableSize) {
                const void *q = live_blocks[j];
                live_blocks[j] = nullptr;
                size_t k = slot_of(q);
                while (live_blocks[k] != nullptr) k = (k + 1) % kTableSize;
                live_blocks[k] = q;
            }
            return;
        }
}

// The readers' read buffer of a few MB (several per input) would be a
// fresh mapping under the sanitizer each time, its pages faulting in one by
// one; one block at a time of 256 kB to 4 MB, asked for inside a call of
// the readers, comes instead from a pool that stays mapped.  The pool keeps
// the sanitizer's checks: everything but the block handed out is poisoned,
// a redzone lies in front of it, and a released block is poisoned again.
const size_t kPoolBytes = size_t(4) << 20;
const size_t kPoolRedzone = 4096;
uint8_t *pool = nullptr;
bool pool_busy = false;
size_t pool_block_size = 0;

void *pooled_new(size_t size) {
    if (!tracking || pool == nullptr || pool_busy || size < (size_t(256) << 10) ||
        size > kPoolBytes - kPoolRedzone)
        return nullptr;
    pool_busy = true;
    pool_block_size = size;
    ASAN_UNPOISON_MEMORY_REGION(pool + kPoolRedzone, size);
    return pool + kPoolRedzone;
}

bool pooled_delete(void *p) {
    if (pool == nullptr || p != pool + kPoolRedzone) return false;
    if (!pool_busy) abort();  // released twice
    ASAN_POISON_MEMORY_REGION(pool + kPoolRedzone, pool_block_size);
    pool_busy = false;
    return true;
}

void *checked_new(size_t size) {
    void *p = pooled_new(size);
    if (p == nullptr) p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

// ---- Routed library calls ------------------------------------------------

void *operator new(size_t size) { return checked_new(size); }
void *operator new[](size_t size) { return checked_new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    try {
        return checked_new(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](size_t size, const std::nothrow_t &t) noexcept {
    return operator new(size, t);
}
void operator delete(void *p) noexcept {
    if (!pooled_delete(p)) free(p);
}
void operator delete[](void *p) noexcept { operator delete(p); }
void operator delete(void *p, size_t) noexcept { operator delete(p); }
void operator delete[](void *p, size_t) noexcept { operator delete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { operator delete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { operator delete(p); }

namespace {

using dornel::InputError;

std::string slurp(const char *path) {
    std::string text;
    FILE *f = fopen(path, "rb");
    if (f == nullptr) return text;
    char block[4096];
    for (size_t got; (got = fread(block, 1, sizeof block, f)) > 0;) text.append(block, got);
    fclose(f);
    return text;
}

void spill(const char *path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path, "wb");
    if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
}

[[noreturn]] void fault(const char *what, const char *detail = "") {
    fprintf(stderr, "fuzz check failed: %s%s%s\n", what, *detail ? ": " : "", detail);
    fflush(stderr);
    abort();
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The white-space-separated tokens of text, a leading UTF-8 byte-order mark
// left out.
std::vector<std::string> tokens_of(const std::string &text) {
    std::vector<std::string> tokens;
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) i++;
        const size_t start = i;
        while (i < text.size() && !is_space(text[i])) i++;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

// A token as the messages show it: its first 40 bytes, those outside
// printable ASCII as \xHH, then "..." when it is longer.
std::string shown(const std::string &token) {
    std::string text;
    for (size_t i = 0; i < token.size() && i < 40; i++) {
        const unsigned char c = (unsigned char)token[i];
        char escaped[8];
        snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
        text += escaped;
    }
    return token.size() > 40 ? text + "..." : text;
}

// strtod on the token: true when it reads the whole token (a NUL byte
// inside ends what strtod sees, so such a token is never whole).
bool strtod_whole(const std::string &token, double *value) {
    char *end = nullptr;
    *value = strtod(token.c_str(), &end);
    return !token.empty() && end == token.c_str() + token.size();
}

bool starts_with(const std::string &s, const std::string &prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// An error as a message: one line, and its fields as the message and the
// files' tokens say.
void check_error(const InputError &e, const std::vector<std::string> &par,
                 const std::vector<std::string> &ped, int ncol) {
    const std::string message = e.what(), file = e.file(), text = e.text();
    if (message.empty() || message.find('\n') != std::string::npos)
        fault("an error that is not one line", message.c_str());
    if (e.kind() == InputError::Kind::kNoMemory) {
        if (!file.empty() || e.row() != 0 || e.column() != 0 || !text.empty() ||
            !starts_with(message, "not enough memory for "))
            fault("an out-of-memory error with a place", message.c_str());
        return;
    }
    if ((file != "readin.par" && file != "readin.ped") || !starts_with(message, file + ": "))
        fault("an error that does not name its file first", message.c_str());
    if ((e.kind() == InputError::Kind::kCannotOpen) !=
        (message.find(": cannot open file: ") != std::string::npos))
        fault("an open failure of the wrong kind", message.c_str());
    if (!text.empty() && message.find(text) == std::string::npos)
        fault("an error whose text is not in its message", message.c_str());
    if (e.row() < 0 || e.column() < 0 ||
        (e.row() > 0) != (e.column() > 0 && file == "readin.ped"))
        fault("an error with a place that does not fit its file", message.c_str());
    if (file == "readin.par" && e.column() > 0) {
        // A count: missing (the file holds fewer), negative (its value), or
        // a token that is not one (the token as shown).
        const size_t at = (size_t)(e.column() - 1);
        bool fits = false;
        if (e.column() > 4)
            fits = false;
        else if (message.find("; counts cannot be negative") != std::string::npos)
            fits = at < par.size() && text[0] == '-' &&
                   strtoll(par[at].c_str(), nullptr, 10) == strtoll(text.c_str(), nullptr, 10);
        else if (text.empty())
            fits = par.size() == at;
        else
            fits = at < par.size() && shown(par[at]) == text;
        if (!fits) fault("a count error that does not fit the tokens", message.c_str());
    }
    if (e.row() > 0) {
        char place[64];
        snprintf(place, sizeof place, "readin.ped: row %lld, column %lld: ", e.row(), e.column());
        if (!starts_with(message, place) || e.column() > ncol)
            fault("a row and column that differ from the message", message.c_str());
        const int64_t at = (e.row() - 1) * (int64_t)ncol + (e.column() - 1);
        if (text.empty()) {  // a number missing: the file ends just before it
            if ((int64_t)ped.size() != at) fault("a missing number that is there", message.c_str());
        } else {
            if (at >= (int64_t)ped.size() || shown(ped[(size_t)at]) != text)
                fault("a bad token that is not the one at its place", message.c_str());
            double v = 0.0;
            if (strtod_whole(ped[(size_t)at], &v) && std::isfinite(v))
                fault("a good number refused", message.c_str());
        }
    }
}

// The stored value of the store's column j (1 .. ncol - 1) in row i.
double stored_value(const dornel::Dataset &d, int i, int j) {
    if (j <= d.ncov) return d.covariates[j - 1][i];
    if (j == d.ncov + 1) return d.trait[i];
    if (j < d.ncov + d.ncv + 2) return d.cvs[j - d.ncov - 2].value(i);
    return d.rvs[j - d.ncov - d.ncv - 2].value(i);
}

// The readers on the files of the scratch folder, with the checks of what
// they threw or read.
void read_and_check() {
    const std::vector<std::string> par = tokens_of(slurp("readin.par"));
    const std::vector<std::string> ped = tokens_of(slurp("readin.ped"));
    dornel::Counts n;
    try {
        n = dornel::read_counts();
    } catch (const InputError &e) {
        check_error(e, par, ped, 0);
        return;
    }
    const int counts[4] = {n.nind, n.ncov, n.ncv, n.nrv};
    if (par.size() < 4) fault("counts read from fewer than four tokens");
    for (int i = 0; i < 4; i++) {
        char *end = nullptr;
        const long long v = strtoll(par[i].c_str(), &end, 10);
        if (*end != '\0' || v != counts[i]) fault("a count differs from its token");
    }
    try {
        dornel::check_counts(n.nind, n.ncov, n.ncv, n.nrv);
    } catch (const InputError &e) {
        check_error(e, par, ped, 0);
        return;
    }
    const int ncol = n.ncov + n.ncv + n.nrv + 2;

    dornel::Dataset data;
    InputError store_error;
    bool store_failed = false;
    try {
        dornel::read_dataset(n.nind, n.ncov, n.ncv, n.nrv, &data);
    } catch (const InputError &e) {
        check_error(e, par, ped, ncol);
        store_error = e;
        store_failed = true;
        if (data.nind != 0 || !data.trait.empty() || !data.covariates.empty() ||
            !data.cvs.empty() || !data.rvs.empty())
            fault("a column store left after an error");
    }
    if (!store_failed) {
        if ((int64_t)ped.size() < (int64_t)n.nind * ncol)
            fault("more numbers read than the file holds");
        if (data.nind != n.nind || data.ncov != n.ncov || data.ncv != n.ncv ||
            data.nrv != n.nrv || (int)data.covariates.size() != n.ncov ||
            (int)data.trait.size() != n.nind || (int)data.cvs.size() != n.ncv ||
            (int)data.rvs.size() != n.nrv)
            fault("the column store has the wrong shape");
        for (int i = 0; i < n.nind; i++)
            for (int j = 1; j < ncol; j++) {
                const double stored = stored_value(data, i, j);
                if (!std::isfinite(stored)) fault("a number that is not finite was accepted");
                double expected = 0.0;
                if (!strtod_whole(ped[(size_t)i * ncol + j], &expected))
                    fault("a token that strtod does not read whole was accepted");
                if (memcmp(&expected, &stored, sizeof stored) != 0)
                    fault("a number differs from strtod's reading of its token");
            }
    }

    // The matrix reader on the same file, when the file could fill its
    // matrix but for one row (the matrix is then as small as the input) and
    // the store's outcome did not hang on storage.
    if ((double)n.nind * ncol > (double)ped.size() + ncol ||
        (double)n.nind * ncol * sizeof(double) > kMatrixBytes ||
        (store_failed && store_error.kind() == InputError::Kind::kNoMemory))
        return;
    std::vector<double> cells((size_t)n.nind * ncol, -1.0);
    std::vector<double *> rows((size_t)n.nind);
    for (int i = 0; i < n.nind; i++) rows[i] = &cells[(size_t)i * ncol];
    try {
        dornel::read_matrix(n.nind, ncol, rows.data());
    } catch (const InputError &e) {
        if (e.kind() == InputError::Kind::kNoMemory) return;
        if (!store_failed || strcmp(e.what(), store_error.what()) != 0 ||
            e.row() != store_error.row() || e.column() != store_error.column() ||
            strcmp(e.text(), store_error.text()) != 0)
            fault("the matrix reader and the column store differ on an error", e.what());
        return;
    }
    if (store_failed) fault("the matrix reader took what the column store refused",
                            store_error.what());
    for (int i = 0; i < n.nind; i++) {
        if (rows[i][0] != 1.0) fault("column 0 of the matrix is not 1");
        for (int j = 1; j < ncol; j++) {
            const double stored = stored_value(data, i, j);
            if (memcmp(&rows[i][j], &stored, sizeof stored) != 0)
                fault("the matrix reader and the column store differ on a number");
        }
    }
}

// The lowest file descriptor that is free.
int lowest_free_descriptor() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) abort();
    close(fd);
    return fd;
}

// Caps the address space at what is mapped now (the sanitizers map much)
// plus a margin; only the soft limit, which the fuzzer's child processes
// (fork mode) may set again for themselves.
void cap_address_space() {
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f == nullptr || fscanf(f, "%lu", &pages) != 1) abort();
    fclose(f);
    struct rlimit cap;
    if (getrlimit(RLIMIT_AS, &cap) != 0) abort();
    const rlim_t limit = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + kAddressSpaceMargin;
    if (cap.rlim_max == RLIM_INFINITY || limit < cap.rlim_max) cap.rlim_cur = limit;
    setrlimit(RLIMIT_AS, &cap);
}

// The path as seen from folder: unchanged when absolute or empty.
std::string from_folder(const std::string &folder, const std::string &path) {
    return path.empty() || path[0] == '/' ? path : folder + "/" + path;
}

// True when the fuzzer runs as the supervisor of other fuzzer processes
// (fork, jobs, merge and crash modes), which it starts by the program path
// as given, from the folder it was started in; it runs no input itself.
bool supervises(int argc, char **argv) {
    static const char *const kModes[] = {"-fork=",          "-jobs=",
                                         "-merge=",         "-set_cover_merge=",
                                         "-minimize_crash=", "-cleanse_crash="};
    for (int i = 1; i < argc; i++)
        for (const char *mode : kModes)
            if (strncmp(argv[i], mode, strlen(mode)) == 0 && atoi(argv[i] + strlen(mode)) != 0)
                return true;
    return false;
}

// Makes the fuzzer's relative paths absolute: the corpus folders and files,
// and the flags naming files; without an artifact prefix, one naming the
// starting folder, where artifacts go by default.  The program path stays
// as it is: the fuzzer refuses a changed one.
void make_paths_absolute(int *argc, char ***argv) {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) abort();
    static const char *const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=",
                                             "-dict=",            "-merge_control_file=",
                                             "-features_dir=",    "-data_flow_trace="};
    static std::vector<std::string> storage;  // the new arguments, for the run's life
    static std::vector<char *> pointers;
    storage.clear();
    bool artifact_named = false;
    for (int i = 0; i < *argc; i++) {
        std::string arg = (*argv)[i];
        if (i == 0) {
            // the program: unchanged
        } else if (!arg.empty() && arg[0] != '-') {
            arg = from_folder(here, arg);
        } else {
            for (const char *flag : kPathFlags) {
                const size_t length = strlen(flag);
                if (arg.compare(0, length, flag) == 0) {
                    arg = flag + from_folder(here, arg.substr(length));
                    artifact_named |= strstr(flag, "artifact") != nullptr;
                }
            }
        }
        storage.push_back(arg);
    }
    if (!artifact_named) storage.push_back(std::string("-artifact_prefix=") + here + "/");
    pointers.clear();
    for (std::string &s : storage) pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    *argv = pointers.data();
    *argc = (int)storage.size();
}

void remove_scratch() {
    for (const char *name : {"readin.par", "readin.ped", "utility.log"})
        unlink((scratch + "/" + name).c_str());
    rmdir(scratch.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    if (supervises(*argc, *argv)) return 0;
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/dornel-fuzz-readers-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) abort();
    char absolute[PATH_MAX];
    if (realpath(pattern.c_str(), absolute) == nullptr) abort();
    scratch = absolute;
    atexit(remove_scratch);
    make_paths_absolute(argc, argv);
    if (chdir(scratch.c_str()) != 0) abort();
    void *block = mmap(nullptr, kPoolBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
    if (block == MAP_FAILED) abort();
    pool = (uint8_t *)block;
    memset(pool, 0, kPoolBytes);
    ASAN_POISON_MEMORY_REGION(pool, kPoolBytes);
    __sanitizer_install_malloc_and_free_hooks(note_allocation, note_release);
    cap_address_space();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *nul = (const uint8_t *)memchr(data, 0, size);
    const size_t par_size = nul != nullptr ? (size_t)(nul - data) : size;
    unlink("readin.ped");
    unlink("utility.log");
    spill("readin.par", data, par_size);
    if (nul != nullptr) spill("readin.ped", nul + 1, size - par_size - 1);

    const int free_before = lowest_free_descriptor();
    table_full = false;
    tracking = true;
    read_and_check();
    tracking = false;
    if (!table_full && live_count > 0) fault("the readers left storage allocated");
    if (pool_busy) fault("the readers left their read buffer allocated");
    if (lowest_free_descriptor() != free_before) fault("the readers left a file open");
    if (access("utility.log", F_OK) == 0) fault("a reader wrote utility.log");
    if (table_full) {  // blocks were not noted: start afresh
        live_count = 0;
        memset(live_blocks, 0, sizeof live_blocks);
    }
    return 0;
}
