/*
 * kernels.cpp - exact fast sums of the least-squares fits.
 *
 * The bodies (kernel_bodies.h) are written once over GCC vector types of
 * four doubles and compiled twice: as the portable build and, under
 * "#pragma GCC target("avx2")", as the AVX2 build (no FMA: the build has
 * -ffp-contract=off and the AVX2 target does not enable fused
 * multiply-adds).  Each vector lane is its own sum, started at 0.0
 * and added to in the documented order, so both builds give the bits of
 * the plain loops that kernels.h states.
 */
#include "kernels.h"

#include <string.h>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace dornel {
namespace kernels {

#define KERNEL_INLINE inline __attribute__((always_inline))

namespace {

// KERNEL_KEEP_IN_REGISTER(x) holds a loaded vector in a register so that
// the compiler does not fold the load into each of its uses (an empty asm
// statement: no instruction, no effect on the values).
#define KERNEL_KEEP_IN_REGISTER(x) ((void)0)
namespace portable_build {
#include "kernel_bodies.h"
}  // namespace portable_build
#undef KERNEL_KEEP_IN_REGISTER

#pragma GCC push_options
#pragma GCC target("avx2")
#define KERNEL_KEEP_IN_REGISTER(x) asm("" : "+x"(x))
namespace avx2_build {
#include "kernel_bodies.h"
}  // namespace avx2_build
#undef KERNEL_KEEP_IN_REGISTER
#pragma GCC pop_options

}  // namespace

void sparse_from_dense(const double *dense, int rows, int stride, int width, bool keep_zeros,
                       SparseRows *out, int first_column) {
    out->rows = rows;
    out->start.resize((size_t)rows + 1);
    out->column.resize((size_t)rows * width);
    out->value.resize((size_t)rows * width);
    int *column = out->column.data();
    double *value = out->value.data();
    int n = 0;
    for (int m = 0; m < rows; m++) {
        out->start[m] = n;
        const double *d = dense + (size_t)m * stride;
        if (keep_zeros) {
            for (int c = first_column; c < width; c++) {
                column[n] = c;
                value[n] = d[c];
                n++;
            }
            continue;
        }
        // Every entry is written and only the non-zero ones are kept: no
        // branch on the (unpredictable) genotype zeros.
        for (int c = first_column; c < width; c++) {
            column[n] = c;
            value[n] = d[c];
            n += d[c] != 0.0 ? 1 : 0;
        }
    }
    out->start[rows] = n;
}

const KernelSet &portable_kernels() {
    static const KernelSet set = {portable_build::coefficient_sums,
                                  portable_build::coefficient_lanes,
                                  portable_build::residual_sums, portable_build::gram_rows,
                                  portable_build::column_products};
    return set;
}

bool have_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const KernelSet &avx2_kernels() {
    static const KernelSet set = {avx2_build::coefficient_sums, avx2_build::coefficient_lanes,
                                  avx2_build::residual_sums, avx2_build::gram_rows,
                                  avx2_build::column_products};
    return set;
}

const KernelSet &best_kernels() {
    static const KernelSet &set = have_avx2() ? avx2_kernels() : portable_kernels();
    return set;
}

}  // namespace kernels
}  // namespace dornel
