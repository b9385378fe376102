/*
 * block_scan.h - the parallel scan of readin.ped (internal to src/input).
 *
 * scan_numbers reads the file in blocks, splits each block into segments at
 * blanks, counts the tokens of every segment (so that each knows the row
 * and column of its first token), and converts the segments in parallel
 * into a sink.  The first fault in file order is reported, whatever the
 * thread count, so messages and values never depend on it.  The conversion
 * loop is a template over the sink and stays in this header: it is the
 * inner loop of the reader.
 */
#ifndef INPUT_BLOCK_SCAN_H
#define INPUT_BLOCK_SCAN_H

#include <emmintrin.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "input_file.h"
#include "number_text.h"

namespace input_text {

/* ---- Faults of a token ------------------------------------------------ */

// The ways a number of readin.ped can be at fault.
enum class Fault { kNone, kNotNumber, kNotFinite, kNoMemory };

// The first fault met in a segment: the token's index in the file (row-major)
// and the token as the message shows it.
struct TokenFault {
    Fault kind = Fault::kNone;
    int64_t index = 0;
    std::string token;

    void set(Fault k, int64_t at, const char *text, size_t length) {
        kind = k;
        index = at;
        try {
            if (text != nullptr) token = shown_token(text, length);
        } catch (const std::bad_alloc &) {
            token.clear();  // the message still names the row and column
        }
    }
};

/* ---- The scan ---------------------------------------------------------- */

// How readin.ped is read: threads, and the bytes each thread reads per
// block (a small size exercises the block boundaries in tests).
struct ScanOptions {
    int threads = 1;
    size_t block_bytes = size_t(2) << 20;
    // Bytes the data may take: 0 for the machine's physical memory (a
    // small limit shows the refusal in tests).
    double memory_limit = 0.0;
};

// True for a value that a byte column holds exactly: a whole number 0 to
// 255 that is not -0.0.
inline bool is_byte_count(double v) {
    return v >= 0.0 && v <= 255.0 && v == floor(v) && !signbit(v);
}

// A sink receives the numbers, from several threads at once and never twice
// for one (row, col):
//   void allocate(int worker, int workers);
//                                    the worker's share of the storage, on
//                                    every thread at the start (may throw
//                                    std::bad_alloc): first touches of new
//                                    storage are page faults, which cost as
//                                    much as reading, and run in parallel
//   uint8_t *const *byte_columns();  per column its bytes, or null for a
//                                    column of doubles (or not kept)
//   void begin_block();              before each block
//   bool put_value(int worker, int row, int col, double value);
//                                    a value of a column that is not bytes
//   bool put_aside(int worker, int row, int col, double value);
//                                    a value that a byte column cannot hold
//   void end_block();                after each block
// put_value and put_aside return false when there is no storage for the
// value; begin_block and end_block run on one thread while the others wait
// (end_block may throw std::bad_alloc), and byte_columns may change only
// there.
//
// Byte columns are not written one value at a time: a row touches every
// column, and a store to each of hundreds of columns per row misses the
// caches and the address translation buffers.  Each thread keeps a tile of
// up to 64 rows held column by column (cell (row, col) at col x rows + row),
// small enough for the first-level caches, and then copies each column's
// run of rows out of it in one piece.
constexpr int kTileBytes = 1 << 16;

inline int tile_rows(int cols) {
    const int rows = kTileBytes / cols;
    return rows < 1 ? 1 : rows > 64 ? 64 : rows;
}

// Copies the tile's bytes of the tokens first .. end - 1 (file order; the
// tile's row 0 being file row tile_row) into the byte columns.
inline void flush_tile(const uint8_t *tile, int tile_row, int64_t first, int64_t end, int cols,
                       uint8_t *const *bytes) {
    if (first >= end) return;
    const int rows = tile_rows(cols);
    const int first_row = (int)(first / cols), first_col = (int)(first % cols);
    const int last_row = (int)((end - 1) / cols), last_col = (int)((end - 1) % cols);
    // Within one row only the columns from first_col to last_col were met.
    const int from_col = first_row == last_row ? first_col : 0;
    const int to_col = first_row == last_row ? last_col : cols - 1;
    for (int c = from_col; c <= to_col; c++) {
        uint8_t *column = bytes[c];
        if (column == nullptr) continue;
        const int from = first_row + (c < first_col ? 1 : 0);
        const int to = last_row - (c > last_col ? 1 : 0);
        if (from <= to)
            memcpy(column + from, tile + (size_t)c * rows + (from - tile_row),
                   (size_t)(to - from + 1));
    }
}

// The work room of one thread: its tile, and per column the end of the run
// of byte columns that starts there (set for each block by set_runs).
struct Workspace {
    std::unique_ptr<uint8_t[]> tile;
    std::unique_ptr<int[]> run;

    void set_runs(uint8_t *const *bytes, int cols) {
        for (int c = cols - 1; c >= 0; c--)
            run[c] = bytes[c] == nullptr ? c : c + 1 < cols ? run[c + 1] : cols;
    }
};

// Converts the tokens of [p, end) into the sink: first is the file index of
// the first token that starts there, needed the number of tokens wanted;
// work's runs are those of the sink's byte columns.  Stops at the first
// fault (recorded in *fault) and returns the index after the last token
// converted.  p .. end lies inside a block whose text ends in a blank
// followed by a byte that is not one.
template <class Sink>
int64_t convert_segment(const char *p, const char *end, int64_t first, int64_t needed, int cols,
                        Sink &sink, int worker, Workspace &work, TokenFault *fault) {
    uint8_t *const *const bytes = sink.byte_columns();
    uint8_t *const tile = work.tile.get();
    const int *const run = work.run.get();
    const int rows_per_tile = tile_rows(cols);
    int64_t k = first, tile_first = first;
    int row = (int)(k / cols);
    int col = (int)(k % cols);
    int tile_row = row;
    // The tile cell of (row, col); the next column's is rows_per_tile on.
    uint8_t *cells = tile + (size_t)col * rows_per_tile;
    auto next_row = [&]() {
        col = 0;
        row++;
        if (row - tile_row == rows_per_tile) {
            flush_tile(tile, tile_row, tile_first, k, cols, bytes);
            tile_row = row;
            tile_first = k;
        }
        cells = tile + (row - tile_row);
    };
    while (k < needed) {
        while (kBlank[(unsigned char)*p]) p++;
        if (p >= end) break;
        // The bulk of a data file: genotypes of one digit, each followed by
        // one blank, in a run of byte columns.
        int stop = run[col];
        if (stop > col) {
            if (needed - k < stop - col) stop = col + (int)(needed - k);
            const char *q = p;
            uint8_t *cell = cells;
            int c = col;
            // Eight at a time while the text is "d d d d d d d d " (SSE2):
            // even bytes digits, odd bytes spaces.
            while (c + 8 <= stop && end - q >= 16) {
                const __m128i text = _mm_loadu_si128((const __m128i *)q);
                // Minus '0' in the even bytes, minus ' ' in the odd ones.
                const __m128i d = _mm_sub_epi8(text, _mm_set1_epi16(0x2030));
                const __m128i limit = _mm_set1_epi16(0x0009);
                const __m128i fits = _mm_cmpeq_epi8(_mm_min_epu8(d, limit), d);
                if (_mm_movemask_epi8(fits) != 0xffff) break;
                uint64_t eight = (uint64_t)_mm_cvtsi128_si64(_mm_packus_epi16(d, d));
                for (int i = 0; i < 8; i++, eight >>= 8) cell[i * rows_per_tile] = (uint8_t)eight;
                cell += 8 * rows_per_tile;
                c += 8;
                q += 16;
            }
            while (c < stop && q < end) {
                const unsigned digit = (unsigned)(unsigned char)q[0] - '0';
                if (digit >= 10u || !kBlank[(unsigned char)q[1]]) break;
                *cell = (uint8_t)digit;
                cell += rows_per_tile;
                c++;
                q += 2;
            }
            const int converted = c - col;
            if (converted > 0) {
                p = q;
                cells = cell;
                k += converted;
                col += converted;
                if (col == cols) next_row();
                continue;
            }
        }
        // Any other token, one at a time.
        const char *token = p;
        while (!kBlank[(unsigned char)*p]) p++;
        const size_t length = (size_t)(p - token);
        double value = 0.0;
        if (length == 1 && (unsigned)(unsigned char)*token - '0' < 10u) {
            value = (double)(*token - '0');
        } else {
            bool number = false;
            try {
                number = parse_number(token, length, &value);
            } catch (const std::bad_alloc &) {  // no room to copy a long token
                fault->set(Fault::kNoMemory, k, nullptr, 0);
                break;
            }
            if (!number) {
                fault->set(Fault::kNotNumber, k, token, length);
                break;
            }
            if (!isfinite(value)) {
                fault->set(Fault::kNotFinite, k, token, length);
                break;
            }
        }
        bool stored = true;
        if (bytes[col] == nullptr)
            stored = sink.put_value(worker, row, col, value);
        else if (is_byte_count(value))
            *cells = (uint8_t)value;
        else
            stored = sink.put_aside(worker, row, col, value);
        if (!stored) {
            fault->set(Fault::kNoMemory, k, nullptr, 0);
            break;
        }
        k++;
        cells += rows_per_tile;
        if (++col == cols) next_row();
    }
    flush_tile(tile, tile_row, tile_first, k, cols, bytes);
    return k;
}

// The blocks of one scan and the threads that share them.  Between the
// phases all threads meet at a barrier; the serial steps run on thread 0.
class BlockScan {
public:
    BlockScan(InputFile &file, const ScanOptions &options, int64_t needed);
    ~BlockScan();
    BlockScan(const BlockScan &) = delete;
    BlockScan &operator=(const BlockScan &) = delete;

    int threads() const { return threads_; }
    // Segments per block: a few per thread, handed out one at a time, so
    // that a thread held up (by another process on its CPU) delays the
    // block by one small segment, not by a whole share.
    int segments() const { return segments_; }
    void wait();                 // the barrier of all threads
    void use_threads(int count); // fewer threads than planned could start

    // Phases of one block, in order.
    void prepare();       // serial: room for the carried token and a block
    void fill(int worker);  // parallel: reads the worker's part of the block
    void arrange();       // serial: joins the parts, splits them at blanks
    bool next_to_count(int *segment);    // parallel: hands out segments,
    void count(int segment);             // whose tokens are counted
    bool next_to_convert(int *segment);  // and then converted
    const char *segment_begin(int segment) const;
    const char *segment_end(int segment) const;
    int64_t segment_first(int segment) const;  // file index of its first token
    // serial: takes the outcome of the conversions (one fault and one
    // reached index per segment) and carries the unfinished token over.
    void finish(const std::vector<TokenFault> &faults, const std::vector<int64_t> &reached);
    void fail_memory();   // serial: storage ran out in the sink

    bool stopped() const { return stopped_; }
    // After the scan: throws the dornel::InputError of the fault that
    // stopped it, if anything but the wanted count did (a read error, a bad
    // token, a file that ends too soon); throws std::bad_alloc when storage
    // ran out (the caller knows what it was for).
    void report(int rows, int cols) const;

private:
    struct Shared;
    InputFile &file_;
    int threads_, planned_, segments_;
    size_t part_bytes_;
    int64_t needed_;
    Shared *shared_;
    char *block_ = nullptr;
    size_t capacity_ = 0, carry_ = 0, region_ = 0, filled_ = 0;
    int64_t offset_ = 0, done_ = 0;
    bool at_eof_ = false, stopped_ = false;
    int read_error_ = 0;
    bool no_memory_ = false;
    TokenFault fault_;
    std::vector<size_t> got_;
    std::vector<int> errors_;
    std::vector<size_t> splits_;
    std::vector<int64_t> counts_;
};

// Reads rows x cols numbers of the file into the sink with options.threads
// threads (surplus numbers are not read).  Throws the dornel::InputError
// of the first fault in file order once every thread has ended; throws
// std::bad_alloc when storage ran out.
template <class Sink>
void scan_numbers(InputFile &file, int rows, int cols, const ScanOptions &options, Sink &sink) {
    const int64_t needed = (int64_t)rows * cols;
    if (needed == 0) return;
    BlockScan scan(file, options, needed);
    std::vector<TokenFault> faults(scan.segments());
    std::vector<int64_t> reached(scan.segments());
    std::vector<char> no_room(scan.threads(), 0);
    const size_t tile_bytes = (size_t)tile_rows(cols) * (size_t)cols;
    auto work = [&](int w) {
        // Every thread starts here, so that none reads the thread count
        // before thread 0 has fixed it (fewer threads may have started).
        scan.wait();
        Workspace room;
        room.tile.reset(new (std::nothrow) uint8_t[tile_bytes]);
        room.run.reset(new (std::nothrow) int[cols]);
        if (room.tile == nullptr || room.run == nullptr) no_room[w] = 1;
        try {
            sink.allocate(w, scan.threads());
        } catch (const std::bad_alloc &) {
            no_room[w] = 1;
        }
        scan.wait();
        if (w == 0)
            for (char failed : no_room)
                if (failed) scan.fail_memory();
        for (;;) {
            if (w == 0) scan.prepare();
            scan.wait();
            if (scan.stopped()) break;
            scan.fill(w);
            scan.wait();
            if (w == 0) {
                scan.arrange();
                if (!scan.stopped()) sink.begin_block();
            }
            scan.wait();
            if (scan.stopped()) break;
            for (int segment; scan.next_to_count(&segment);) scan.count(segment);
            scan.wait();
            room.set_runs(sink.byte_columns(), cols);
            for (int segment; scan.next_to_convert(&segment);)
                reached[segment] = convert_segment(
                    scan.segment_begin(segment), scan.segment_end(segment),
                    scan.segment_first(segment), needed, cols, sink, w, room, &faults[segment]);
            scan.wait();
            if (w == 0) {
                bool ok = true;
                try {
                    sink.end_block();
                } catch (const std::bad_alloc &) {
                    ok = false;
                }
                if (ok)
                    scan.finish(faults, reached);
                else
                    scan.fail_memory();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int w = 1; w < scan.threads(); w++) {
        try {
            helpers.emplace_back(work, w);
        } catch (const std::system_error &) {
            break;  // run with the threads that started
        }
    }
    scan.use_threads((int)helpers.size() + 1);
    work(0);
    for (std::thread &t : helpers) t.join();
    scan.report(rows, cols);
}

}  // namespace input_text

#endif  // INPUT_BLOCK_SCAN_H
