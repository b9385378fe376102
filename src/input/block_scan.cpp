/*
 * block_scan.cpp - the blocks and threads of the parallel scan of
 * readin.ped, and the messages of its faults.
 *
 * Thread 0 runs the serial steps (room for a block, joining the parts read
 * by the threads, splitting them at blanks, carrying an unfinished token
 * over); the others meet it at a barrier between the phases.  Segments are
 * handed out one at a time from atomic counters.
 */
#include "block_scan.h"

#include <emmintrin.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "input.h"

namespace input_text {

using dornel::InputError;

namespace {

// The fault of a bad token of the file (row and column from the token
// index, counted from 1).
[[noreturn]] void raise_token(const char *file, const TokenFault &fault, int cols) {
    const long long row = fault.index / cols + 1, col = fault.index % cols + 1;
    const char *token = fault.token.c_str();
    if (fault.kind == Fault::kNotFinite)
        throw InputError::formatted(InputError::Kind::kBadInput, file, row, col, token,
                                    "%s: row %lld, column %lld: \"%s\" is not a finite number",
                                    file, row, col, token);
    throw InputError::formatted(InputError::Kind::kBadInput, file, row, col, token,
                                "%s: row %lld, column %lld: \"%s\" is not a number", file, row,
                                col, token);
}

// The fault of a file that ends after found of rows x cols numbers: the
// row and column are those of the first number missing.
[[noreturn]] void raise_missing(const char *file, int64_t found, int rows, int cols) {
    const long long row = found / cols + 1, col = found % cols + 1;
    throw InputError::formatted(InputError::Kind::kBadInput, file, row, col, "",
                                "%s: row %lld, column %lld: missing; the file holds %lld "
                                "numbers, but %d rows of %d are needed (%lld)",
                                file, row, col, (long long)found, rows, cols,
                                (long long)rows * cols);
}

}  // namespace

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
    if (fault_.kind != Fault::kNone) raise_token(file_.name(), fault_, cols);
    if (done_ < needed_) raise_missing(file_.name(), done_, rows, cols);
}

}  // namespace input_text
