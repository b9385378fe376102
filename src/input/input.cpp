/*
 * input.cpp - readers of readin.par and readin.ped, and the text reading
 * they share with the column-store reader (input_text.h).
 *
 * readin.par: the first four white-space-separated decimal integers (nind,
 * ncov, ncv, nrv); anything after them is ignored.  readin.ped: nind x ncol
 * numbers in row-major order, each read as a double; line breaks carry no
 * meaning and surplus numbers are ignored.  Both files are read in blocks
 * and tokenised in place; a UTF-8 byte-order mark at the start of either
 * file is skipped.
 *
 * Every input fault ends the run before anything is computed from the
 * faulty values: one line on standard error, the same line in utility.log,
 * exit status 1.  A file that does not open is logged as the fatal-error
 * reporter logs it ("Can not open file: ..."); storage that cannot be had
 * is logged with the allocator's out-of-memory line after a line on
 * standard error saying what could not be held.
 */
#include <emmintrin.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "input.h"
#include "input_text.h"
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

}  // namespace

namespace input_text {

const unsigned char kBlank[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0,  // \t \n \v \f \r
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1,  // ' '
};

namespace {

// Sixteen bytes at a time with SSE2 (part of every x86-64): a token starts
// at a byte that is not blank and follows a blank.
__attribute__((always_inline)) inline int64_t count_starts(const char *begin, const char *end) {
    int64_t count = 0;
    unsigned previous_blank = 1;
    const char *p = begin;
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                  four = _mm_set1_epi8(4);
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128((const __m128i *)p);
        // '\t' to '\r' are the five codes 9 to 13: bytes - 9 is at most 4.
        const __m128i shifted = _mm_sub_epi8(bytes, tab);
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(shifted, four), shifted);
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(bytes, space), low);
        const unsigned mask = (unsigned)_mm_movemask_epi8(blank);
        const unsigned starts = ~mask & 0xffffu & ((mask << 1) | previous_blank);
        count += __builtin_popcount(starts);
        previous_blank = mask >> 15;
    }
    for (; p < end; p++) {
        const unsigned blank = kBlank[(unsigned char)*p];
        count += !blank && previous_blank;
        previous_blank = blank;
    }
    return count;
}

// The same compiled for processors with the popcnt instruction.
__attribute__((target("popcnt"))) int64_t count_starts_popcnt(const char *begin,
                                                              const char *end) {
    return count_starts(begin, end);
}

}  // namespace

int64_t count_tokens(const char *begin, const char *end) {
    // Chosen once, at run time: the build carries no host-specific flags.
    static const bool has_popcnt = __builtin_cpu_supports("popcnt");
    return has_popcnt ? count_starts_popcnt(begin, end) : count_starts(begin, end);
}

std::string shown_token(const char *token, size_t length) {
    const size_t shown = length > 40 ? 40 : length;
    std::string text;
    for (size_t i = 0; i < shown; i++) {
        const unsigned char c = (unsigned char)token[i];
        if (c >= 0x20 && c < 0x7f) {
            text += (char)c;
        } else {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    if (shown < length) text += "...";
    return text;
}

bool parse_number_slow(const char *token, size_t length, double *value) {
    const std::from_chars_result fast = std::from_chars(token, token + length, *value);
    if (fast.ec == std::errc() && fast.ptr == token + length) return true;
    // Forms from_chars does not take: a leading '+', hexadecimal, values
    // that overflow or underflow.  strtod needs the token NUL-terminated:
    // a short one is copied on the stack, a long one to the heap (which
    // may throw std::bad_alloc).
    char local[128];
    std::string heap;
    const char *text = local;
    if (length < sizeof local) {
        memcpy(local, token, length);
        local[length] = '\0';
    } else {
        heap.assign(token, length);
        text = heap.c_str();
    }
    char *stop = nullptr;
    errno = 0;
    *value = strtod(text, &stop);
    return length > 0 && stop == text + length;
}

InputFile::InputFile(const char *name) : name_(name) {
    fd_ = open(name, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        fprintf(stderr, "%s: cannot open file: %s\n", name, strerror(errno));
        ErrHandle(ERR_OPEN_FILE, name, 0);
        exit(1);  // not reached: ErrHandle ends the process
    }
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
    raise_fault("%s: cannot read file: %s", name_, strerror(error));
}

void raise_fault(const char *format, ...) {
    InputFault fault;
    va_list args;
    va_start(args, format);
    vsnprintf(fault.message, sizeof fault.message, format, args);
    va_end(args);
    throw fault;
}

void blank_byte_order_mark(char *block, size_t size) {
    if (size >= 3 && memcmp(block, "\xef\xbb\xbf", 3) == 0) memset(block, ' ', 3);
}

void raise_token(const TokenFault &fault, int cols) {
    const long long row = fault.index / cols + 1, col = fault.index % cols + 1;
    if (fault.kind == Fault::kNotFinite)
        raise_fault("%s: row %lld, column %lld: \"%s\" is not a finite number", kPedFile, row,
                    col, fault.token.c_str());
    raise_fault("%s: row %lld, column %lld: \"%s\" is not a number", kPedFile, row, col,
                fault.token.c_str());
}

void raise_missing(int64_t found, int rows, int cols) {
    raise_fault("%s: row %lld, column %lld: missing; the file holds %lld numbers, but %d rows "
                "of %d are needed (%lld)",
                kPedFile, (long long)(found / cols + 1), (long long)(found % cols + 1),
                (long long)found, rows, cols, (long long)rows * cols);
}

void fail_no_memory(const char *line) {
    fprintf(stderr, "%s\n", line);
    ErrHandle(ERR_NO_MEMORY, "MemAlloc", 0);
    exit(1);  // not reached: ErrHandle ends the process
}

std::string shown_bytes(double bytes) {
    static const char *const kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    while (bytes >= 1000.0 && unit < 6) {
        bytes /= 1000.0;
        unit++;
    }
    char text[64];
    snprintf(text, sizeof text, unit > 0 && bytes < 10.0 ? "%.1f %s" : "%.0f %s", bytes,
             kUnits[unit]);
    return text;
}

double physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? (double)pages * (double)page : 0.0;
}

/* ---- BlockScan -------------------------------------------------------- */

// A barrier for the scan's threads (generation counting).  The phases
// between two meetings last well under a millisecond, so a thread spins a
// while before it sleeps; the last to arrive wakes the sleepers.
struct BlockScan::Shared {
    std::atomic<int> expected{1}, arrived{0};
    std::atomic<unsigned> generation{0};
    std::atomic<int> to_count{0}, to_convert{0};  // the next segments to hand out
    std::mutex mutex;
    std::condition_variable turn;
};

BlockScan::BlockScan(InputFile &file, const ScanOptions &options, int64_t needed)
    : file_(file), needed_(needed), shared_(new Shared) {
    part_bytes_ = options.block_bytes > 0 ? options.block_bytes : 1;
    threads_ = options.threads > 0 ? options.threads : 1;
    if (file.seekable()) {
        // No more threads than blocks of text in the file.
        const int64_t parts = file.size() / (int64_t)part_bytes_ + 1;
        if (parts < threads_) threads_ = (int)parts;
        // A byte-order mark is skipped by starting after it.
        char start[3];
        int error = 0;
        if (file.read_at(start, 3, 0, &error) == 3 && memcmp(start, "\xef\xbb\xbf", 3) == 0)
            offset_ = 3;
    } else if (part_bytes_ * threads_ < 3) {
        part_bytes_ = 3;  // the first block holds a whole byte-order mark
    }
    planned_ = threads_;
    segments_ = threads_ == 1 ? 1 : 4 * threads_;
    shared_->expected = threads_;
    got_.assign(threads_, 0);
    errors_.assign(threads_, 0);
    splits_.assign(segments_ + 1, 0);
    counts_.assign(segments_, 0);
}

BlockScan::~BlockScan() {
    delete[] block_;
    delete shared_;
}

void BlockScan::wait() {
    if (planned_ == 1) return;  // (threads_ may be lowered meanwhile)
    Shared &s = *shared_;
    const unsigned generation = s.generation.load(std::memory_order_acquire);
    if (s.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 >=
        s.expected.load(std::memory_order_acquire)) {
        s.arrived.store(0, std::memory_order_relaxed);
        {
            // Under the lock, so that a thread between its last look and
            // its sleep cannot miss the change.
            std::lock_guard<std::mutex> lock(s.mutex);
            s.generation.fetch_add(1, std::memory_order_acq_rel);
        }
        s.turn.notify_all();
        return;
    }
    for (int spin = 0; spin < 1000; spin++) {
        if (s.generation.load(std::memory_order_acquire) != generation) return;
        _mm_pause();
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    s.turn.wait(lock, [&] { return s.generation.load(std::memory_order_acquire) != generation; });
}

void BlockScan::use_threads(int count) {
    // Before thread 0 first meets the others: they read threads_ only
    // after that meeting.
    threads_ = count;
    shared_->expected.store(count, std::memory_order_release);
}

void BlockScan::prepare() {
    if (stopped_) return;
    const size_t wanted = carry_ + part_bytes_ * threads_ + 2;
    if (wanted <= capacity_) return;
    // A token longer than a block makes the block grow (to at least twice
    // its size, so that a long token costs linear time).
    const size_t capacity = wanted > 2 * capacity_ ? wanted : 2 * capacity_;
    char *grown = new (std::nothrow) char[capacity];
    if (grown == nullptr) {
        no_memory_ = true;
        stopped_ = true;
        return;
    }
    if (carry_ > 0) memcpy(grown, block_, carry_);
    delete[] block_;
    block_ = grown;
    capacity_ = capacity;
}

void BlockScan::fill(int worker) {
    if (!file_.seekable()) {
        // A pipe or another file that cannot be read at offsets: thread 0
        // reads the whole block.
        if (worker != 0) return;
        int error = 0;
        const ssize_t n = file_.read_at(block_ + carry_, part_bytes_ * threads_, offset_, &error);
        got_[0] = n < 0 ? 0 : (size_t)n;
        errors_[0] = n < 0 ? error : 0;
        for (int w = 1; w < threads_; w++) got_[w] = 0, errors_[w] = 0;
        return;
    }
    int error = 0;
    const ssize_t n = file_.read_at(block_ + carry_ + part_bytes_ * worker, part_bytes_,
                                    offset_ + (int64_t)(part_bytes_ * worker), &error);
    got_[worker] = n < 0 ? 0 : (size_t)n;
    errors_[worker] = n < 0 ? error : 0;
}

void BlockScan::arrange() {
    size_t total = 0;
    const size_t whole = file_.seekable() ? part_bytes_ : part_bytes_ * threads_;
    at_eof_ = false;
    for (int w = 0; w < threads_; w++) {
        if (errors_[w] != 0) {
            read_error_ = errors_[w];
            stopped_ = true;
            return;
        }
        if (!file_.seekable() && w > 0) break;
        if (total != part_bytes_ * w && got_[w] > 0)
            memmove(block_ + carry_ + total, block_ + carry_ + part_bytes_ * w, got_[w]);
        total += got_[w];
        if (got_[w] < whole) {  // the end of the file
            at_eof_ = true;
            break;
        }
    }
    if (offset_ == 0 && !file_.seekable()) blank_byte_order_mark(block_, total);
    filled_ = carry_ + total;
    offset_ += (int64_t)total;
    // The text ends in a blank and then a byte that is not one: every
    // token ends inside the block, and a run of blanks stops.
    block_[filled_] = '\n';
    block_[filled_ + 1] = 'x';
    if (at_eof_) {
        region_ = filled_;
    } else {
        // Only whole tokens: up to the last blank; the rest is carried.
        size_t last = filled_;
        while (last > 0 && !is_blank(block_[last - 1])) last--;
        region_ = last;
    }
    splits_[0] = 0;
    for (int g = 1; g < segments_; g++) {
        size_t at = (size_t)((double)region_ * g / segments_);
        if (at < splits_[g - 1]) at = splits_[g - 1];
        while (at < region_ && !is_blank(block_[at])) at++;
        splits_[g] = at;
    }
    splits_[segments_] = region_;
    // One segment starts where the last block ended: nothing to count.
    shared_->to_count.store(segments_ == 1 ? 1 : 0, std::memory_order_relaxed);
    shared_->to_convert.store(0, std::memory_order_relaxed);
}

bool BlockScan::next_to_count(int *segment) {
    *segment = shared_->to_count.fetch_add(1, std::memory_order_relaxed);
    return *segment < segments_;
}

bool BlockScan::next_to_convert(int *segment) {
    *segment = shared_->to_convert.fetch_add(1, std::memory_order_relaxed);
    return *segment < segments_;
}

void BlockScan::count(int segment) {
    counts_[segment] = count_tokens(block_ + splits_[segment], block_ + splits_[segment + 1]);
}

const char *BlockScan::segment_begin(int segment) const { return block_ + splits_[segment]; }

const char *BlockScan::segment_end(int segment) const { return block_ + splits_[segment + 1]; }

int64_t BlockScan::segment_first(int segment) const {
    int64_t first = done_;
    for (int g = 0; g < segment; g++) first += counts_[g];
    return first;
}

void BlockScan::finish(const std::vector<TokenFault> &faults,
                       const std::vector<int64_t> &reached) {
    for (int g = 0; g < segments_; g++) {
        if (faults[g].kind != Fault::kNone) {
            fault_ = faults[g];
            stopped_ = true;
            return;
        }
    }
    done_ = reached[segments_ - 1];
    if (done_ >= needed_ || at_eof_) {
        stopped_ = true;
        return;
    }
    carry_ = filled_ - region_;
    memmove(block_, block_ + region_, carry_);
}

void BlockScan::fail_memory() {
    no_memory_ = true;
    stopped_ = true;
}

void BlockScan::report(int rows, int cols) const {
    if (read_error_ != 0) file_.raise_read(read_error_);
    // Storage ran out: the caller tells what it could not hold.
    if (no_memory_ || fault_.kind == Fault::kNoMemory) throw std::bad_alloc();
    if (fault_.kind != Fault::kNone) raise_token(fault_, cols);
    if (done_ < needed_) raise_missing(done_, rows, cols);
}

}  // namespace input_text

using input_text::InputFile;

void inputerror(const char *message) {
    fprintf(stderr, "%s\n", message);
    FILE *log = fopen("utility.log", "w");
    if (log != nullptr) {
        fprintf(log, "%s\n", message);
        fclose(log);
    }
    exit(1);
}

namespace {

// Reads the four counts of the open readin.par; raises its faults.
void read_counts(InputFile &file, int values[4]) {
    // The counts are near the start: read blocks until they are in.
    std::string text;
    bool at_eof = false, first_block = true;
    size_t pos = 0;
    for (int i = 0; i < 4; i++) {
        size_t start = 0, stop = 0;
        for (;;) {
            while (pos < text.size() && input_text::is_blank(text[pos])) pos++;
            start = pos;
            while (pos < text.size() && !input_text::is_blank(text[pos])) pos++;
            stop = pos;
            if (start < stop && (pos < text.size() || at_eof)) break;
            if (at_eof) break;
            char block[65536];
            const size_t got = file.read_block(block, sizeof block);
            text.append(block, got);
            if (first_block && text.size() >= 3) {
                input_text::blank_byte_order_mark(&text[0], text.size());
                first_block = false;
            }
            if (got < sizeof block) at_eof = true;
            pos = start;
        }
        if (start == stop)
            input_text::raise_fault("%s: expected 4 counts (nind ncov ncv nrv), found %d",
                                    kParFile, i);
        const char *token = text.data() + start;
        const size_t length = stop - start;
        // A decimal integer: optional sign, then digits only.
        const size_t sign = (token[0] == '+' || token[0] == '-') ? 1 : 0;
        bool decimal = length > sign;
        for (size_t c = sign; c < length; c++)
            if (token[c] < '0' || token[c] > '9') decimal = false;
        if (!decimal)
            input_text::raise_fault("%s: count %d (%s): \"%s\" is not a decimal integer",
                                    kParFile, i + 1, kCountNames[i],
                                    input_text::shown_token(token, length).c_str());
        const std::string digits(token, length);
        errno = 0;
        const long long value = strtoll(digits.c_str(), nullptr, 10);
        if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
            input_text::raise_fault("%s: count %d (%s): \"%s\" is out of the range of an int",
                                    kParFile, i + 1, kCountNames[i],
                                    input_text::shown_token(token, length).c_str());
        values[i] = (int)value;
    }
}

}  // namespace

int parreadin(int count, int index) {
    (void)count;  // the file always holds four counts
    int values[4] = {0, 0, 0, 0};
    char message[sizeof(input_text::InputFault::message)] = "";
    {
        InputFile file(kParFile);
        try {
            read_counts(file, values);
        } catch (const input_text::InputFault &fault) {
            memcpy(message, fault.message, sizeof message);
        }
    }
    if (message[0] != '\0') inputerror(message);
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

void checkmatrixroom(int rows, int cols) {
    const double bytes = (double)rows * (double)cols * sizeof(double);
    char line[256];
    const int n = snprintf(line, sizeof line,
                           "not enough memory for the data matrix: %d x %d numbers (%s)", rows,
                           cols, input_text::shown_bytes(bytes).c_str());
    const double machine = input_text::physical_memory();
    if (machine > 0.0 && bytes > machine) {
        snprintf(line + n, sizeof line - n, ", more than this machine's memory (%s)",
                 input_text::shown_bytes(machine).c_str());
        input_text::fail_no_memory(line);
    }
    // Storage that the allocator cannot have (an address-space limit) is
    // told here, before MemAlloc asks for the same and logs its failure.
    // (The probe is never touched, so it costs no memory.)
    if (bytes >= 9.2e18) input_text::fail_no_memory(line);  // beyond any size_t request
    void *probe = bytes > 0 ? malloc((size_t)bytes) : nullptr;
    if (bytes > 0 && probe == nullptr) input_text::fail_no_memory(line);
    free(probe);
}

namespace {

// The data matrix as the sink of the scan: every column doubles.
class MatrixSink {
public:
    MatrixSink(double **data, int cols) : data_(data), no_bytes_(cols, nullptr) {}
    void allocate(int, int) {}
    uint8_t *const *byte_columns() const { return no_bytes_.data(); }
    void begin_block() {}
    bool put_value(int, int row, int col, double value) {
        data_[row][col] = value;
        return true;
    }
    bool put_aside(int, int, int, double) { return false; }  // never called
    void end_block() {}

private:
    double **data_;
    std::vector<uint8_t *> no_bytes_;
};

}  // namespace

void pedreadin(int rows, int cols, double **data) {
    char message[sizeof(input_text::InputFault::message)] = "";
    bool no_memory = false;
    input_text::ScanOptions options;  // one thread: the straightforward reader
    {
        InputFile file(kPedFile);
        try {
            MatrixSink sink(data, cols);
            input_text::scan_numbers(file, rows, cols, options, sink);
        } catch (const input_text::InputFault &fault) {
            memcpy(message, fault.message, sizeof message);
        } catch (const std::bad_alloc &) {
            no_memory = true;
        }
    }
    if (no_memory) {
        char line[128];
        snprintf(line, sizeof line, "not enough memory for a block of readin.ped (%s)",
                 input_text::shown_bytes((double)options.block_bytes).c_str());
        input_text::fail_no_memory(line);
    }
    if (message[0] != '\0') inputerror(message);
    for (int i = 0; i < rows; i++) data[i][0] = 1.0;
}
