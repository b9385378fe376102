/*
 * matrix_reader.cpp - readin.ped into the row-pointer data matrix.
 *
 * nind x ncol numbers in row-major order, each read as a double by the
 * shared scan on one thread (the straightforward reader of the reference
 * run); line breaks carry no meaning and surplus numbers are ignored.
 * Column 0 is then set to 1.0, the intercept.
 */
#include <stdint.h>
#include <stdio.h>

#include <new>
#include <vector>

#include "block_scan.h"
#include "input.h"
#include "memory_size.h"

namespace dornel {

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

void read_matrix(int rows, int cols, double **data) {
    input_text::ScanOptions options;  // one thread: the straightforward reader
    try {
        input_text::InputFile file("readin.ped");
        MatrixSink sink(data, cols);
        input_text::scan_numbers(file, rows, cols, options, sink);
    } catch (const std::bad_alloc &) {
        char line[128];
        snprintf(line, sizeof line, "not enough memory for a block of readin.ped (%s)",
                 input_text::shown_bytes((double)options.block_bytes).c_str());
        throw InputError(InputError::Kind::kNoMemory, line);
    }
    for (int i = 0; i < rows; i++) data[i][0] = 1.0;
}

}  // namespace dornel

void pedreadin(int rows, int cols, double **data) {
    dornel::run_reporting_input_errors([&] { dornel::read_matrix(rows, cols, data); });
}
