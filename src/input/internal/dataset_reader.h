/*
 * dataset_reader.h - the column-store reader with its scan options given
 * (internal to src/input: for tests and benchmarks).
 */
#ifndef INPUT_DATASET_READER_H
#define INPUT_DATASET_READER_H

#include "block_scan.h"
#include "dataset.h"

namespace dornel {

// read_dataset with the threads, block size and memory limit given
// (read_dataset takes the run's thread count and the machine's memory).
void read_dataset_with(int nind, int ncov, int ncv, int nrv, Dataset *out,
                       const input_text::ScanOptions &options);

}  // namespace dornel

#endif  // INPUT_DATASET_READER_H
