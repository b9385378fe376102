/*
 * count_scan.cpp - the scan of readin.ped that checks and counts its
 * numbers and keeps none.
 *
 * For a file too short to hold the numbers its counts ask for: its reading
 * can only end in a fault (the first bad token, or the "missing" line with
 * the numbers the file holds), found without a column store.  It has a
 * file of its own so that this second instance of the scan does not change
 * how the compiler builds the column-store reader's.
 */
#include <stdint.h>

#include <vector>

#include "block_scan.h"
#include "dataset_reader.h"

namespace input_text {

namespace {

class CountingSink {
public:
    explicit CountingSink(int cols) : no_bytes_((size_t)cols, nullptr) {}
    void allocate(int, int) {}
    uint8_t *const *byte_columns() const { return no_bytes_.data(); }
    void begin_block() {}
    bool put_value(int, int, int, double) { return true; }
    bool put_aside(int, int, int, double) { return true; }  // never called: no byte columns
    void end_block() {}

private:
    std::vector<uint8_t *> no_bytes_;
};

}  // namespace

void count_numbers(InputFile &file, int rows, int cols, const ScanOptions &options) {
    CountingSink counter(cols);
    scan_numbers(file, rows, cols, options, counter);
}

}  // namespace input_text
