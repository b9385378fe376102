// Fuzz target of the input readers (parreadin, checkcounts, pedreadin and
// read_dataset), fed through a scratch folder.
//   fuzz/run.sh readers 60
// or, in a build configured by fuzz/run.sh:
//   build-fuzz/fuzz/fuzz_readers -timeout=10 fuzz/readers/corpus
//
// An input is the text of readin.par, a NUL byte, and the text of
// readin.ped; without a NUL byte there is no readin.ped.  The readers end
// the process on bad input, so each input is read in a child process,
// forked by a small fork server that the target starts before the fuzzer
// grows (forking the fuzzer itself would cost most of the time).  The
// child's coverage counters are copied back to the fuzzer through a shared
// mapping before it ends, so that the fuzzer still learns from what the
// child ran.  The child's address space is capped, so that counts asking for more
// storage than the cap exercise the out-of-storage path instead of
// exhausting the machine.
//
// Checks: the child ends with status 0 or 1 and by no signal (a sanitizer
// report aborts it).  Status 1 leaves one line in utility.log; for an input
// error that line is also the whole of standard error.  Status 0 means the
// counts and numbers were read: the counts are the first four decimal
// integers of readin.par, the column store has the shape of the counts,
// every number in it is finite, and each came from a token that strtod
// reads whole and is bit for bit what strtod gives (the compact genotype
// columns included).
#include <errno.h>
#include <fcntl.h>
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

#include <sanitizer/asan_interface.h>

#include "analysis.h"
#include "dataset.h"
#include "utilities.h"

namespace {
uint8_t *counters_begin = nullptr;  // the inline 8-bit coverage counters
uint8_t *counters_end = nullptr;

// The readers take a block of 1 MB for every file they read (five per
// input).  Under AddressSanitizer each such block is a fresh mapping whose
// pages fault in one by one, which cost the child half its time.  In the
// child, one block at a time of 256 kB to 4 MB comes instead from a pool
// mapped shared and touched once before the fork server starts: the same
// pages serve every child, which runs alone.  The pool keeps the
// sanitizer's checks: everything but the block handed out is poisoned, a
// redzone lies in front of it, and a released block is poisoned again.
const size_t kPoolBytes = size_t(4) << 20;
const size_t kPoolRedzone = 4096;
uint8_t *pool = nullptr;
bool pool_in_child = false;  // the pool serves reader children only
bool pool_busy = false;
size_t pool_block_size = 0;

void *pooled_new(size_t size) {
    if (!pool_in_child || pool_busy || size < (size_t(256) << 10) ||
        size > kPoolBytes - kPoolRedzone)
        return nullptr;
    pool_busy = true;
    pool_block_size = size;
    uint8_t *block = pool + kPoolRedzone;
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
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

// Each instrumented object hands its coverage counters to the fuzzer from
// a constructor; the call is routed here (link option --wrap) to note the
// bounds of the counters the child must hand back.
extern "C" void __real___sanitizer_cov_8bit_counters_init(uint8_t *start, uint8_t *stop);
extern "C" void __wrap___sanitizer_cov_8bit_counters_init(uint8_t *start, uint8_t *stop) {
    if (start < stop) {
        if (counters_begin == nullptr || start < counters_begin) counters_begin = start;
        if (counters_end == nullptr || stop > counters_end) counters_end = stop;
    }
    __real___sanitizer_cov_8bit_counters_init(start, stop);
}

extern "C" const char *__asan_default_options() {
    // A sanitizer report in the child must end it by a signal, not by
    // status 1 (the status of an input error); requests beyond the cap
    // return null, as malloc does.
    return "abort_on_error=1:allocator_may_return_null=1:detect_leaks=0";
}
extern "C" const char *__ubsan_default_options() {
    return "abort_on_error=1:halt_on_error=1:print_stacktrace=1";
}

namespace {

std::string scratch;              // the child's working folder
uint8_t *shared_counters = nullptr;
size_t counter_bytes = 0;
const size_t kAddressSpaceMargin = size_t(512) << 20;  // beyond what is mapped

void remove_scratch() {
    for (const char *name : {"readin.par", "readin.ped", "utility.log", "stderr.txt"})
        unlink((scratch + "/" + name).c_str());
    rmdir(scratch.c_str());
}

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

// Called as the child ends, whichever way it ends (exit from a reader or
// the end of the checks): hands the coverage to the parent and leaves at
// once, before the fuzzer's own exit handler can run in the child.  The
// open streams (utility.log among them) are flushed first, as exit itself
// would flush them after its handlers.
void hand_back_coverage(int status, void *) {
    if (counter_bytes > 0) memcpy(shared_counters, counters_begin, counter_bytes);
    fflush(nullptr);
    _exit(status);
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

// The readers and the checks of a successful read, in the child.
void read_and_check(const std::string &par_text, const std::string &ped_text) {
    const int nind = parreadin(4, 0);
    const int ncov = parreadin(4, 1);
    const int ncv = parreadin(4, 2);
    const int nrv = parreadin(4, 3);
    checkcounts(nind, ncov, ncv, nrv);
    const int ncol = ncov + ncv + nrv + 2;

    const std::vector<std::string> par_tokens = tokens_of(par_text);
    const int counts[4] = {nind, ncov, ncv, nrv};
    if (par_tokens.size() < 4) child_fault("counts read from fewer than four tokens");
    for (int i = 0; i < 4; i++) {
        char *end = nullptr;
        const long long v = strtoll(par_tokens[i].c_str(), &end, 10);
        if (*end != '\0' || v != counts[i]) child_fault("a count differs from its token");
    }

    dornel::Dataset data;
    dornel::read_dataset(nind, ncov, ncv, nrv, &data);

    const std::vector<std::string> ped_tokens = tokens_of(ped_text);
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

// The fork server: started before the fuzzer has grown, it forks one
// small child per request (a fork of the large fuzzer process itself would
// cost most of the time), and answers with the child's wait status.
[[noreturn]] void serve_forks(int requests, int replies) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    char request = 0;
    while (read(requests, &request, 1) == 1) {
        const pid_t pid = fork();
        if (pid < 0) _exit(102);
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(requests);
            close(replies);
            if (chdir(scratch.c_str()) != 0) _exit(100);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || dup2(err, 2) < 0) _exit(101);
            close(err);
            if (counter_bytes > 0) memset(counters_begin, 0, counter_bytes);
            pool_in_child = true;
            cap_address_space();
            on_exit(hand_back_coverage, nullptr);
            const std::string par_text = slurp("readin.par");
            const std::string ped_text = slurp("readin.ped");
            read_and_check(par_text, ped_text);
            exit(0);
        }
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0)
            if (errno != EINTR) _exit(103);
        if (write(replies, &raw, sizeof raw) != (ssize_t)sizeof raw) _exit(104);
    }
    _exit(0);
}

int to_server = -1, from_server = -1;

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
    void *shared_pool =
        mmap(nullptr, kPoolBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared_pool == MAP_FAILED) abort();
    pool = (uint8_t *)shared_pool;
    memset(pool, 0, kPoolBytes);
    ASAN_POISON_MEMORY_REGION(pool, kPoolBytes);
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
