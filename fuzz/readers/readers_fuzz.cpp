// Fuzz target of the input readers (parreadin, checkcounts, pedreadin and
// read_dataset), fed through a scratch folder.
//   fuzz/run.sh readers 60
// or, in a build configured by fuzz/run.sh:
//   build-fuzz/fuzz/fuzz_readers -timeout=10 fuzz/readers/corpus
//
// An input is the text of readin.par, a NUL byte, and the text of
// readin.ped; without a NUL byte there is no readin.ped.
//
// The readers end the process with exit() on bad input.  They run in a
// child process, which a small fork server (started before the fuzzer
// grows) keeps ready.  In the child, exit() is routed (link option
// --wrap=exit) back to the point where the readers were called, and what
// the process end would have released is released there: every block
// allocated during the call and not freed (seen through the sanitizer's
// allocation hooks) and every stream opened and not closed (fopen and
// fclose are routed too), so that the next input meets the state of a
// fresh process.  The child serves a few hundred inputs and is then
// replaced, and a fault (a sanitizer report aborts) ends it; the server
// then answers for the input with the child's wait status.  Coverage
// counters are copied back to the fuzzer through a shared mapping after
// each input.  The child's address space is capped, so that counts asking
// for more storage than the cap exercise the out-of-storage path.
//
// Checks: every input ends with status 0 or 1, never by a signal; readers
// that return have closed every stream and freed every block they took.
// Status 1 leaves one line in utility.log; for an input error that line is
// also the whole of standard error.  Status 0 means the counts and numbers
// were read: the counts are the first four decimal integers of readin.par,
// the column store has the shape of the counts, every number in it is
// finite, and each came from a token that strtod reads whole and is bit for
// bit what strtod gives (the compact genotype columns included).
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include "dataset.h"
#include "input.h"
#include "utilities.h"

extern "C" const char *__asan_default_options() {
    // A sanitizer report must end the child by a signal, not by status 1
    // (the status of an input error); requests beyond the cap return null,
    // as malloc does; a small quarantine keeps the child's address space
    // close to a fresh process's.
    return "abort_on_error=1:allocator_may_return_null=1:detect_leaks=0:quarantine_size_mb=16";
}
extern "C" const char *__ubsan_default_options() {
    return "abort_on_error=1:halt_on_error=1:print_stacktrace=1";
}

namespace {

uint8_t *counters_begin = nullptr;  // the inline 8-bit coverage counters
uint8_t *counters_end = nullptr;
size_t counter_bytes = 0;
uint8_t *shared_counters = nullptr;

std::string scratch;  // the working folder of the readers
const size_t kAddressSpaceMargin = size_t(1) << 30;
const int kInputsPerChild = 500;
const int kServerGone = 42;  // a child's status when the fuzzer has gone

// ---- What exit() would have released --------------------------------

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

std::vector<FILE *> *open_streams = nullptr;

// The readers' 1 MB read buffer (five per input) would be a fresh mapping
// under the sanitizer each time, its pages faulting in one by one; one
// block at a time of 256 kB to 4 MB comes instead from a pool that stays
// mapped in the child.  The pool keeps the sanitizer's checks: everything
// but the block handed out is poisoned, a redzone lies in front of it, and
// a released block is poisoned again.
const size_t kPoolBytes = size_t(4) << 20;
const size_t kPoolRedzone = 4096;
uint8_t *pool = nullptr;
bool pool_busy = false;
size_t pool_block_size = 0;

void *pooled_new(size_t size) {
    if (pool == nullptr || pool_busy || size < (size_t(256) << 10) ||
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

// After a call of the readers that ended in exit(): the streams it left
// open are closed (which flushes them, as exit would; their frees are still
// noted), then tracking stops and the blocks left are freed.
NOT_COVERED void release_leftovers() {
    while (!open_streams->empty()) fclose(open_streams->back());
    tracking = false;
    for (size_t i = 0; i < kTableSize && live_count > 0; i++)
        if (live_blocks[i] != nullptr) {
            void *p = (void *)live_blocks[i];
            live_blocks[i] = nullptr;
            live_count--;
            free(p);
        }
    live_count = 0;
    if (pool_busy) pooled_delete(pool + kPoolRedzone);
}

sigjmp_buf reader_return;
int exit_status = 0;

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

extern "C" {
void __real_exit(int status);
FILE *__real_fopen(const char *path, const char *mode);
int __real_fclose(FILE *f);
void __real___sanitizer_cov_8bit_counters_init(uint8_t *start, uint8_t *stop);

void __wrap_exit(int status) {
    if (tracking) {
        exit_status = status;
        siglongjmp(reader_return, 1);
    }
    __real_exit(status);
}

FILE *__wrap_fopen(const char *path, const char *mode) {
    FILE *f = __real_fopen(path, mode);
    if (tracking && f != nullptr) {
        // The list must not grow while allocations are noted.
        if (open_streams->size() < open_streams->capacity())
            open_streams->push_back(f);
        else
            table_full = true;  // left open; the child is replaced after this input
    }
    return f;
}

int __wrap_fclose(FILE *f) {
    if (open_streams != nullptr)
        for (size_t i = 0; i < open_streams->size(); i++)
            if ((*open_streams)[i] == f) {
                open_streams->erase(open_streams->begin() + (long)i);
                break;
            }
    return __real_fclose(f);
}

// Each instrumented object hands its coverage counters to the fuzzer from
// a constructor; the call is routed here to note their bounds.
void __wrap___sanitizer_cov_8bit_counters_init(uint8_t *start, uint8_t *stop) {
    if (start < stop) {
        if (counters_begin == nullptr || start < counters_begin) counters_begin = start;
        if (counters_end == nullptr || stop > counters_end) counters_end = stop;
    }
    __real___sanitizer_cov_8bit_counters_init(start, stop);
}
}  // extern "C"

namespace {

std::string slurp(const std::string &path, bool *exists = nullptr) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (exists != nullptr) *exists = f != nullptr;
    if (f == nullptr) return text;
    char block[4096];
    for (size_t got; (got = fread(block, 1, sizeof block, f)) > 0;) text.append(block, got);
    fclose(f);
    return text;
}

void spill(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
}

[[noreturn]] void child_fault(const char *what) {
    fprintf(stderr, "fuzz check failed: %s\n", what);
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

// The readers as the driver calls them, and the checks of a read that
// succeeded.
void read_and_check() {
    const int nind = parreadin(4, 0);
    const int ncov = parreadin(4, 1);
    const int ncv = parreadin(4, 2);
    const int nrv = parreadin(4, 3);
    checkcounts(nind, ncov, ncv, nrv);
    const int ncol = ncov + ncv + nrv + 2;

    const std::vector<std::string> par_tokens = tokens_of(slurp("readin.par"));
    const int counts[4] = {nind, ncov, ncv, nrv};
    if (par_tokens.size() < 4) child_fault("counts read from fewer than four tokens");
    for (int i = 0; i < 4; i++) {
        char *end = nullptr;
        const long long v = strtoll(par_tokens[i].c_str(), &end, 10);
        if (*end != '\0' || v != counts[i]) child_fault("a count differs from its token");
    }

    dornel::Dataset data;
    dornel::read_dataset(nind, ncov, ncv, nrv, &data);

    const std::vector<std::string> ped_tokens = tokens_of(slurp("readin.ped"));
    if ((int64_t)ped_tokens.size() < (int64_t)nind * ncol)
        child_fault("more numbers read than the file holds");
    if (data.nind != nind || data.ncov != ncov || data.ncv != ncv || data.nrv != nrv ||
        (int)data.covariates.size() != ncov || (int)data.trait.size() != nind ||
        (int)data.cvs.size() != ncv || (int)data.rvs.size() != nrv)
        child_fault("the column store has the wrong shape");
    for (int i = 0; i < nind; i++)
        for (int j = 1; j < ncol; j++) {
            double stored = 0.0;
            if (j <= ncov)
                stored = data.covariates[j - 1][i];
            else if (j == ncov + 1)
                stored = data.trait[i];
            else if (j < ncov + ncv + 2)
                stored = data.cvs[j - ncov - 2].value(i);
            else
                stored = data.rvs[j - ncov - ncv - 2].value(i);
            if (!std::isfinite(stored)) child_fault("a number that is not finite was accepted");
            const std::string &token = ped_tokens[(size_t)i * ncol + j];
            char *end = nullptr;
            const double expected = strtod(token.c_str(), &end);
            if (*end != '\0' || end == token.c_str())
                child_fault("a token that strtod does not read whole was accepted");
            if (memcmp(&expected, &stored, sizeof stored) != 0)
                child_fault("a number differs from strtod's reading of its token");
        }
}

// The readers' status for the files of the scratch folder: 0 when they
// returned, else the status they gave exit().
int run_readers() {
    tracking = true;
    int status = 0;
    if (sigsetjmp(reader_return, 0) == 0) {
        read_and_check();
        // Returned: everything the readers took must have been given back.
        if (!open_streams->empty()) child_fault("the readers left a stream open");
        if (live_count > 0 || pool_busy) child_fault("the readers left storage allocated");
    } else {
        status = exit_status;
    }
    release_leftovers();
    return status;
}

// Caps the address space at what is mapped now (the sanitizers map much)
// plus a margin.
void cap_address_space() {
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f == nullptr || fscanf(f, "%lu", &pages) != 1) abort();
    fclose(f);
    const rlim_t limit = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + kAddressSpaceMargin;
    const struct rlimit cap = {limit, limit};
    setrlimit(RLIMIT_AS, &cap);
}

// A child of the fork server: serves inputs until it has served its share
// (status 0) or the fuzzer has gone.
[[noreturn]] void serve_inputs(int requests, int replies) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(scratch.c_str()) != 0) _exit(100);
    void *block = mmap(nullptr, kPoolBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
    if (block == MAP_FAILED) _exit(101);
    pool = (uint8_t *)block;
    memset(pool, 0, kPoolBytes);
    ASAN_POISON_MEMORY_REGION(pool, kPoolBytes);
    open_streams = new std::vector<FILE *>();
    open_streams->reserve(64);
    __sanitizer_install_malloc_and_free_hooks(note_allocation, note_release);
    cap_address_space();
    for (int served = 0; served < kInputsPerChild && !table_full; served++) {
        char request = 0;
        if (read(requests, &request, 1) != 1) _exit(kServerGone);
        if (counter_bytes > 0) memset(counters_begin, 0, counter_bytes);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0) _exit(102);
        close(err);
        const int status = run_readers();
        if (counter_bytes > 0) memcpy(shared_counters, counters_begin, counter_bytes);
        const int raw = (status & 0xff) << 8;  // as a wait status of an exit
        if (write(replies, &raw, sizeof raw) != (ssize_t)sizeof raw) _exit(kServerGone);
    }
    _exit(0);
}

// The fork server: keeps a child serving; when a child ends otherwise than
// by serving its share, that ended the input in progress, and its wait
// status is the answer for it.
[[noreturn]] void serve_forks(int requests, int replies) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) {
        const pid_t pid = fork();
        if (pid < 0) _exit(103);
        if (pid == 0) serve_inputs(requests, replies);
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0)
            if (errno != EINTR) _exit(104);
        if (WIFEXITED(raw) && WEXITSTATUS(raw) == kServerGone) _exit(0);
        if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) continue;  // served its share
        if (write(replies, &raw, sizeof raw) != (ssize_t)sizeof raw) _exit(0);
    }
}

int to_server = -1, from_server = -1;

void remove_scratch() {
    for (const char *name : {"readin.par", "readin.ped", "utility.log", "stderr.txt"})
        unlink((scratch + "/" + name).c_str());
    rmdir(scratch.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/dornel-fuzz-readers-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) abort();
    scratch = pattern;
    atexit(remove_scratch);
    if (counters_begin != nullptr) counter_bytes = (size_t)(counters_end - counters_begin);
    if (counter_bytes > 0) {
        void *page = mmap(nullptr, counter_bytes, PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) abort();
        shared_counters = (uint8_t *)page;
    }
    int requests[2], replies[2];
    if (pipe(requests) != 0 || pipe(replies) != 0) abort();
    fflush(stdout);
    fflush(stderr);
    const pid_t server = fork();
    if (server < 0) abort();
    if (server == 0) {
        close(requests[1]);
        close(replies[0]);
        serve_forks(requests[0], replies[1]);
    }
    close(requests[0]);
    close(replies[1]);
    to_server = requests[1];
    from_server = replies[0];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *nul = (const uint8_t *)memchr(data, 0, size);
    const size_t par_size = nul != nullptr ? (size_t)(nul - data) : size;
    for (const char *name : {"readin.ped", "utility.log", "stderr.txt"})
        unlink((scratch + "/" + name).c_str());
    spill(scratch + "/readin.par", data, par_size);
    if (nul != nullptr) spill(scratch + "/readin.ped", nul + 1, size - par_size - 1);

    const char request = 1;
    int raw = 0;
    if (write(to_server, &request, 1) != 1) abort();
    for (ssize_t got; (got = read(from_server, &raw, sizeof raw)) != (ssize_t)sizeof raw;)
        if (!(got < 0 && errno == EINTR)) abort();
    for (size_t i = 0; i < counter_bytes; i++)
        if (shared_counters[i] > counters_begin[i]) counters_begin[i] = shared_counters[i];

    const std::string err = slurp(scratch + "/stderr.txt");
    bool log_exists = false;
    const std::string log = slurp(scratch + "/utility.log", &log_exists);
    const char *fault = nullptr;
    if (!WIFEXITED(raw)) {
        fault = "the reader did not exit";
    } else if (WEXITSTATUS(raw) == 0) {
        if (log_exists) fault = "utility.log written by a successful read";
        if (!err.empty()) fault = "standard error written by a successful read";
    } else if (WEXITSTATUS(raw) == 1) {
        const bool one_line = !log.empty() && log.find('\n') == log.size() - 1;
        const bool fatal = log.rfind("Not enough memory in function ", 0) == 0 ||
                           log.rfind("Can not open file: ", 0) == 0;
        if (!one_line)
            fault = "an error that leaves no single line in utility.log";
        else if (!fatal && err != log)
            fault = "an input error whose standard error differs from utility.log";
    } else {
        fault = "an exit status other than 0 and 1";
    }
    if (fault != nullptr) {
        fprintf(stderr, "fuzz check failed: %s (wait status %d)\nchild stderr:\n%s\nlog:\n%s\n",
                fault, raw, err.c_str(), log.c_str());
        abort();
    }
    return 0;
}
