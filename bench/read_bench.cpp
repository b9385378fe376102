/*
 * read_bench.cpp - speed and memory of reading readin.ped into the column
 * store.
 *
 *   read_bench DIR THREADS [REPEATS [BLOCK_BYTES]]
 *
 * Reads DIR/readin.par and DIR/readin.ped REPEATS times (default 3) with
 * THREADS threads (and BLOCK_BYTES per thread and block, default the
 * reader's own) and prints the best time, the text rate in MB/s (10^6
 * bytes per second), the least CPU time of the process (all threads; on a
 * busy machine the CPU time of one thread is the steadier figure) and the
 * peak resident memory of the process, next to the size of the same data
 * as a row-pointer matrix of doubles.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "dataset.h"
#include "input.h"
#include "dataset_reader.h"

static double seconds_of(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: read_bench DIR THREADS [REPEATS [BLOCK_BYTES]]\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        perror(argv[1]);
        return 1;
    }
    const int threads = atoi(argv[2]);
    const int repeats = argc > 3 ? atoi(argv[3]) : 3;
    struct stat info;
    if (stat("readin.ped", &info) != 0) {
        perror("readin.ped");
        return 1;
    }
    const int nind = parreadin(4, 0), ncov = parreadin(4, 1), ncv = parreadin(4, 2),
              nrv = parreadin(4, 3);
    checkcounts(nind, ncov, ncv, nrv);
    input_text::ScanOptions options;
    options.threads = threads;
    if (argc > 4) options.block_bytes = (size_t)atoll(argv[4]);
    double best = 1e300, best_cpu = 1e300;
    for (int r = 0; r < repeats; r++) {
        dornel::Dataset data;
        const double start = seconds_of(CLOCK_MONOTONIC);
        const double start_cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
        dornel::read_dataset_with(nind, ncov, ncv, nrv, &data, options);
        const double seconds = seconds_of(CLOCK_MONOTONIC) - start;
        const double cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - start_cpu;
        if (seconds < best) best = seconds;
        if (cpu < best_cpu) best_cpu = cpu;
    }
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const double mb = info.st_size / 1e6;
    const double matrix_mb = (double)nind * (ncov + ncv + nrv + 2) * 8 / 1e6;
    const double rss_mb = usage.ru_maxrss * 1024.0 / 1e6;
    printf("threads %2d: %.1f MB of text in %.3f s = %.0f MB/s (CPU time %.3f s); peak RSS "
           "%.1f MB = %.3f x the data matrix (%.1f MB)\n",
           threads, mb, best, mb / best, best_cpu, rss_mb, rss_mb / matrix_mb, matrix_mb);
    return 0;
}
