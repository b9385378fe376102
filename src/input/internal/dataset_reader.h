/*
 * dataset_reader.h - the column-store reader with its scan options given
 * (internal to src/input: for tests and benchmarks).
 */
#ifndef INPUT_DATASET_READER_H
#define INPUT_DATASET_READER_H

#include "block_scan.h"
#include "dataset.h"

namespace input_text {

// Scans rows x cols numbers of the file, checking each and keeping none,
// and throws the fault that ends the scan as scan_numbers does (for a file
// too short to hold them); returns when the file holds them after all.
void count_numbers(InputFile &file, int rows, int cols, const ScanOptions &options);

}  // namespace input_text

namespace dornel {

// read_dataset with the threads, block size and memory limit given
// (read_dataset takes the run's thread count and the machine's memory).
void read_dataset_with(int nind, int ncov, int ncv, int nrv, Dataset *out,
                       const input_text::ScanOptions &options);

}  // namespace dornel

#endif  // INPUT_DATASET_READER_H
