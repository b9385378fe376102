/*
 * count_checks.cpp - the checks of the counts of readin.par and of the
 * room for the data matrix.
 *
 * The counts must give every model of the run a fit before anything is
 * read; the data matrix of the reference run must fit in the machine's
 * memory and in what the allocator can have, which is probed with one
 * request that is never touched (so it costs no memory).
 */
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "formulas.h"
#include "input.h"
#include "memory_size.h"

namespace dornel {

namespace {

const char *const kParFile = "readin.par";
const char *const kCountNames[4] = {"nind", "ncov", "ncv", "nrv"};

}  // namespace

void check_counts(int nind, int ncov, int ncv, int nrv) {
    const int counts[4] = {nind, ncov, ncv, nrv};
    for (int i = 0; i < 4; i++) {
        if (counts[i] < 0) {
            char value[16];
            snprintf(value, sizeof value, "%d", counts[i]);
            throw InputError::formatted(InputError::Kind::kBadInput, kParFile, 0, i + 1, value,
                                        "%s: count %d (%s) is %d; counts cannot be negative",
                                        kParFile, i + 1, kCountNames[i], counts[i]);
        }
    }
    const int64_t columns = (int64_t)ncov + ncv + nrv + 2;
    if (columns > INT_MAX)
        throw InputError::formatted(InputError::Kind::kBadInput, kParFile, 0, 0, "",
                                    "%s: ncov + ncv + nrv + 2 = %lld columns is more than the "
                                    "%d that can be handled",
                                    kParFile, (long long)columns, INT_MAX);
    // Every model of the run needs a residual degree of freedom (formulas.h).
    const int64_t needed = min_individuals(ncov, ncv);
    if (nind < needed)
        throw InputError::formatted(InputError::Kind::kBadInput, kParFile, 0, 0, "",
                                    "%s: %d individuals are too few for %d covariates and %d "
                                    "common variants: at least %lld (ncov + ncv + 4) are needed",
                                    kParFile, nind, ncov, ncv, (long long)needed);
}

void check_matrix_room(int rows, int cols) {
    const double bytes = (double)rows * (double)cols * sizeof(double);
    char line[256];
    const int n = snprintf(line, sizeof line,
                           "not enough memory for the data matrix: %d x %d numbers (%s)", rows,
                           cols, input_text::shown_bytes(bytes).c_str());
    const double machine = input_text::physical_memory();
    if (machine > 0.0 && bytes > machine) {
        snprintf(line + n, sizeof line - n, ", more than this machine's memory (%s)",
                 input_text::shown_bytes(machine).c_str());
        throw InputError(InputError::Kind::kNoMemory, line);
    }
    // Storage that the allocator cannot have (an address-space limit) is
    // told here, before MemAlloc asks for the same and logs its failure.
    if (bytes >= 9.2e18) throw InputError(InputError::Kind::kNoMemory, line);  // beyond size_t
    void *probe = bytes > 0 ? malloc((size_t)bytes) : nullptr;
    if (bytes > 0 && probe == nullptr) throw InputError(InputError::Kind::kNoMemory, line);
    free(probe);
}

}  // namespace dornel

void checkcounts(int nind, int ncov, int ncv, int nrv) {
    dornel::run_reporting_input_errors([&] { dornel::check_counts(nind, ncov, ncv, nrv); });
}

void checkmatrixroom(int rows, int cols) {
    dornel::run_reporting_input_errors([&] { dornel::check_matrix_room(rows, cols); });
}
