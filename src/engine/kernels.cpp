/*
 * kernels.cpp - exact fast sums of the least-squares fits.
 *
 * The bodies are written once over GCC vector types of four doubles and
 * inlined into a portable build and an AVX2 build (target attribute; no
 * FMA: the build has -ffp-contract=off and the AVX2 target does not enable
 * fused multiply-adds).  Each vector lane is its own sum, started at 0.0
 * and added to in the documented order, so both builds give the bits of
 * the plain loops that kernels.h states.
 */
#include "kernels.h"

#include <string.h>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace dornel {
namespace kernels {

namespace {

typedef double vd4 __attribute__((vector_size(32)));

#define KERNEL_INLINE inline __attribute__((always_inline))

KERNEL_INLINE vd4 load4(const double *p) {
    vd4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

KERNEL_INLINE void store4(double *p, const vd4 &v) { __builtin_memcpy(p, &v, sizeof v); }

KERNEL_INLINE vd4 splat4(double x) { return vd4{x, x, x, x}; }

// Coefficient sums of M models over NV vectors of coefficients.
template <int NV, int M>
KERNEL_INLINE void coefficient_block(const SparseRows &rows, const double *y, int stride,
                                     int extra_column, bool skip_zero_extra, int first,
                                     const CoefficientTask *tasks) {
    const int *start = rows.start.data();
    const int *column = rows.column.data();
    const double *value = rows.value.data();
    const double *inverse[M];
    const double *extra[M];
    double *coef[M];
#pragma GCC unroll 2
    for (int t = 0; t < M; t++) {
        inverse[t] = tasks[t].inverse_t + first;
        extra[t] = tasks[t].extra;
        coef[t] = tasks[t].coefficients + first;
    }
    for (int m = 0; m < rows.rows; m++) {
        vd4 acc[M][NV];
#pragma GCC unroll 2
        for (int t = 0; t < M; t++)
#pragma GCC unroll 8
            for (int k = 0; k < NV; k++) acc[t][k] = splat4(0.0);
        for (int e = start[m]; e < start[m + 1]; e++) {
            const vd4 v = splat4(value[e]);
            const int offset = column[e] * stride;
#pragma GCC unroll 2
            for (int t = 0; t < M; t++)
#pragma GCC unroll 8
                for (int k = 0; k < NV; k++)
                    acc[t][k] = acc[t][k] + load4(inverse[t] + offset + 4 * k) * v;
        }
        if (extra_column >= 0) {
            const int offset = extra_column * stride;
#pragma GCC unroll 2
            for (int t = 0; t < M; t++) {
                const double x = extra[t][m];
                if (skip_zero_extra && x == 0.0) continue;
                const vd4 v = splat4(x);
#pragma GCC unroll 8
                for (int k = 0; k < NV; k++)
                    acc[t][k] = acc[t][k] + load4(inverse[t] + offset + 4 * k) * v;
            }
        }
        const vd4 ym = splat4(y[m]);
#pragma GCC unroll 2
        for (int t = 0; t < M; t++)
#pragma GCC unroll 8
            for (int k = 0; k < NV; k++)
                store4(coef[t] + 4 * k, load4(coef[t] + 4 * k) + acc[t][k] * ym);
    }
}

template <int M>
KERNEL_INLINE void coefficient_width(const SparseRows &rows, const double *y, int stride,
                                     int extra_column, bool skip_zero_extra, int first,
                                     int width, const CoefficientTask *tasks) {
    switch (width / 4) {
    case 1: coefficient_block<1, M>(rows, y, stride, extra_column, skip_zero_extra, first, tasks); break;
    case 2: coefficient_block<2, M>(rows, y, stride, extra_column, skip_zero_extra, first, tasks); break;
    case 3: coefficient_block<3, M>(rows, y, stride, extra_column, skip_zero_extra, first, tasks); break;
    case 4: coefficient_block<4, M>(rows, y, stride, extra_column, skip_zero_extra, first, tasks); break;
    case 5: coefficient_block<5, M>(rows, y, stride, extra_column, skip_zero_extra, first, tasks); break;
    case 6: coefficient_block<6, M>(rows, y, stride, extra_column, skip_zero_extra, first, tasks); break;
    case 7: coefficient_block<7, M>(rows, y, stride, extra_column, skip_zero_extra, first, tasks); break;
    case 8: coefficient_block<8, M>(rows, y, stride, extra_column, skip_zero_extra, first, tasks); break;
    default: break;
    }
}

KERNEL_INLINE void coefficient_sums_body(const SparseRows &rows, const double *y, int stride,
                                         int extra_column, bool skip_zero_extra, int first,
                                         int width, const CoefficientTask *tasks, int ntasks) {
    if (ntasks == 2)
        coefficient_width<2>(rows, y, stride, extra_column, skip_zero_extra, first, width, tasks);
    else
        coefficient_width<1>(rows, y, stride, extra_column, skip_zero_extra, first, width, tasks);
}

// Residual sums of G groups of four models.
template <int G>
KERNEL_INLINE void residual_groups(const SparseRows &rows, const double *y, int extra_column,
                                   const double *const *coef, const double *const *extra,
                                   double *const *rss) {
    const int *start = rows.start.data();
    const int *column = rows.column.data();
    const double *value = rows.value.data();
    vd4 sum[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) sum[g] = load4(rss[g]);
    for (int m = 0; m < rows.rows; m++) {
        vd4 f[G];
#pragma GCC unroll 4
        for (int g = 0; g < G; g++) f[g] = splat4(0.0);
        for (int e = start[m]; e < start[m + 1]; e++) {
            const vd4 v = splat4(value[e]);
            const int offset = column[e] * 4;
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) f[g] = f[g] + v * load4(coef[g] + offset);
        }
        if (extra_column >= 0) {
#pragma GCC unroll 4
            for (int g = 0; g < G; g++)
                if (extra[g] != nullptr)
                    f[g] = f[g] + load4(extra[g] + 4 * m) * load4(coef[g] + extra_column * 4);
        }
        const vd4 ym = splat4(y[m]);
#pragma GCC unroll 4
        for (int g = 0; g < G; g++) {
            const vd4 r = ym - f[g];
            sum[g] = sum[g] + r * r;
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) store4(rss[g], sum[g]);
}

KERNEL_INLINE void residual_sums_body(const SparseRows &rows, const double *y, int extra_column,
                                      const double *const *coef, const double *const *extra,
                                      double *const *rss, int ngroups) {
    switch (ngroups) {
    case 1: residual_groups<1>(rows, y, extra_column, coef, extra, rss); break;
    case 2: residual_groups<2>(rows, y, extra_column, coef, extra, rss); break;
    case 3: residual_groups<3>(rows, y, extra_column, coef, extra, rss); break;
    case 4: residual_groups<4>(rows, y, extra_column, coef, extra, rss); break;
    default: break;
    }
}

KERNEL_INLINE void gram_rows_body(const double *dense, int rows, int stride, int first_row,
                                  int last_row, double *gram) {
    for (int m = 0; m < rows; m++) {
        const double *d = dense + (size_t)m * stride;
        for (int i = first_row; i < last_row; i++) {
            const double x = d[i];
            if (x == 0.0) continue;
            const vd4 vx = splat4(x);
            double *g = gram + (size_t)i * stride;
            for (int j = i & ~3; j < stride; j += 4) store4(g + j, load4(g + j) + vx * load4(d + j));
        }
    }
}

template <int NV>
KERNEL_INLINE void column_products_chunk(const double *dense, int rows, int stride,
                                         const double *e, double *g) {
    vd4 acc[NV];
#pragma GCC unroll 8
    for (int k = 0; k < NV; k++) acc[k] = load4(g + 4 * k);
    for (int m = 0; m < rows; m++) {
        const double x = e[m];
        if (x == 0.0) continue;
        const vd4 v = splat4(x);
        const double *d = dense + (size_t)m * stride;
#pragma GCC unroll 8
        for (int k = 0; k < NV; k++) acc[k] = acc[k] + load4(d + 4 * k) * v;
    }
#pragma GCC unroll 8
    for (int k = 0; k < NV; k++) store4(g + 4 * k, acc[k]);
}

KERNEL_INLINE void column_products_body(const double *dense, int rows, int stride,
                                        const double *e, double *g, double *ee) {
    // Chunks of up to eight vectors of columns, each over all rows.
    for (int first = 0; first < stride; first += 32) {
        const int nv = (stride - first < 32 ? stride - first : 32) / 4;
        const double *d = dense + first;
        double *gg = g + first;
        switch (nv) {
        case 1: column_products_chunk<1>(d, rows, stride, e, gg); break;
        case 2: column_products_chunk<2>(d, rows, stride, e, gg); break;
        case 3: column_products_chunk<3>(d, rows, stride, e, gg); break;
        case 4: column_products_chunk<4>(d, rows, stride, e, gg); break;
        case 5: column_products_chunk<5>(d, rows, stride, e, gg); break;
        case 6: column_products_chunk<6>(d, rows, stride, e, gg); break;
        case 7: column_products_chunk<7>(d, rows, stride, e, gg); break;
        case 8: column_products_chunk<8>(d, rows, stride, e, gg); break;
        default: break;
        }
    }
    double s = *ee;
    for (int m = 0; m < rows; m++)
        if (e[m] != 0.0) s = s + e[m] * e[m];
    *ee = s;
}

// ---- portable build ---------------------------------------------------------

void coefficient_sums_portable(const SparseRows &rows, const double *y, int stride,
                               int extra_column, bool skip_zero_extra, int first, int width,
                               const CoefficientTask *tasks, int ntasks) {
    coefficient_sums_body(rows, y, stride, extra_column, skip_zero_extra, first, width, tasks,
                          ntasks);
}

void residual_sums_portable(const SparseRows &rows, const double *y, int extra_column,
                            const double *const *coef, const double *const *extra,
                            double *const *rss, int ngroups) {
    residual_sums_body(rows, y, extra_column, coef, extra, rss, ngroups);
}

void gram_rows_portable(const double *dense, int rows, int stride, int first_row, int last_row,
                        double *gram) {
    gram_rows_body(dense, rows, stride, first_row, last_row, gram);
}

void column_products_portable(const double *dense, int rows, int stride, const double *e,
                              double *g, double *ee) {
    column_products_body(dense, rows, stride, e, g, ee);
}

// ---- AVX2 build ---------------------------------------------------------------

__attribute__((target("avx2"))) void coefficient_sums_avx2(
    const SparseRows &rows, const double *y, int stride, int extra_column, bool skip_zero_extra,
    int first, int width, const CoefficientTask *tasks, int ntasks) {
    coefficient_sums_body(rows, y, stride, extra_column, skip_zero_extra, first, width, tasks,
                          ntasks);
}

__attribute__((target("avx2"))) void residual_sums_avx2(const SparseRows &rows, const double *y,
                                                        int extra_column,
                                                        const double *const *coef,
                                                        const double *const *extra,
                                                        double *const *rss, int ngroups) {
    residual_sums_body(rows, y, extra_column, coef, extra, rss, ngroups);
}

__attribute__((target("avx2"))) void gram_rows_avx2(const double *dense, int rows, int stride,
                                                    int first_row, int last_row, double *gram) {
    gram_rows_body(dense, rows, stride, first_row, last_row, gram);
}

__attribute__((target("avx2"))) void column_products_avx2(const double *dense, int rows,
                                                          int stride, const double *e,
                                                          double *g, double *ee) {
    column_products_body(dense, rows, stride, e, g, ee);
}

}  // namespace

void sparse_from_dense(const double *dense, int rows, int stride, int width, bool keep_zeros,
                       SparseRows *out) {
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
        for (int c = 0; c < width; c++) {
            if (!keep_zeros && d[c] == 0.0) continue;
            column[n] = c;
            value[n] = d[c];
            n++;
        }
    }
    out->start[rows] = n;
}

const KernelSet &portable_kernels() {
    static const KernelSet set = {coefficient_sums_portable, residual_sums_portable,
                                  gram_rows_portable, column_products_portable};
    return set;
}

bool have_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const KernelSet &avx2_kernels() {
    static const KernelSet set = {coefficient_sums_avx2, residual_sums_avx2, gram_rows_avx2,
                                  column_products_avx2};
    return set;
}

const KernelSet &best_kernels() {
    static const KernelSet &set = have_avx2() ? avx2_kernels() : portable_kernels();
    return set;
}

}  // namespace kernels
}  // namespace dornel
