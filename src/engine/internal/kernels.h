/*
 * kernels.h - exact fast sums of the least-squares fits (internal).
 *
 * Every kernel computes sums of the straightforward fit, each in its own
 * accumulator, from 0.0 and in the documented order (ascending individual,
 * ascending design column).  Lanes of a vector hold independent sums
 * (several coefficients of one model, or one sum of several models), never
 * parts of one sum, and no multiply is fused with its add, so every result
 * is bit-identical to the plain loop.
 *
 * Exact zeros: a sum that starts at +0.0 never becomes -0.0 under rounding
 * to nearest, so adding w * 0.0 (w finite) leaves it unchanged.  The sparse
 * rows therefore leave out zero design entries; callers use them only where
 * the weights they meet are finite and fall back to rows that keep every
 * entry elsewhere.
 *
 * Each kernel has a portable build and an AVX2 build (chosen at run time
 * with __builtin_cpu_supports); both give the same bits.
 */
#ifndef ENGINE_KERNELS_H
#define ENGINE_KERNELS_H

#include <vector>

namespace dornel {
namespace kernels {

constexpr int kLanes = 4;  // doubles per vector
constexpr int kMaxWidth = 32;  // coefficients of one coefficient_sums call
constexpr int kMaxLaneRows = 6;  // coefficients of one coefficient_lanes call

// k rounded up to a whole number of vectors.
inline int padded(int k) { return (k + kLanes - 1) / kLanes * kLanes; }

// A block of individuals as rows of design entries: row m holds the
// entries start[m] to start[m + 1] - 1, each a column and its value, in
// ascending column.
struct SparseRows {
    int rows = 0;
    std::vector<int> start;
    std::vector<int> column;
    std::vector<double> value;
};

// Rows from `rows` dense rows of `stride` doubles (row m at dense + m *
// stride), over columns first_column to width - 1; with keep_zeros every
// entry is kept, else only the entries that are not 0.0.
void sparse_from_dense(const double *dense, int rows, int stride, int width, bool keep_zeros,
                       SparseRows *out, int first_column = 0);

// One model of a coefficient_sums call.
struct CoefficientTask {
    const double *inverse_t;  // the inverse by columns: element (i, c) at [c * stride + i]
    double *coefficients;     // running sums, element i at [i]
};

struct KernelSet {
    // For each row m in order and each i in [first, first + width):
    //   P = 0.0;  P = P + inverse(i, c) * v for the row's entries (c, v) in
    //   order;  coefficients[i] = coefficients[i] + P * y[m].
    // That is the projection element (i, m) of the documented fit and its
    // term of coefficient i.  A row that starts with the intercept (column
    // 0, value 1.0) starts P at inverse(i, 0) itself: 0.0 + w * 1.0 differs
    // from w only in the sign of a zero, a zero P of either sign adds an
    // exact zero to a coefficient sum that started at +0.0, and a zero of
    // either sign becomes the same value once a non-zero term is added.  width is a multiple of 4 up to kMaxWidth;
    // ntasks (1 or 2) models share the rows.
    void (*coefficient_sums)(const SparseRows &rows, const double *y, int stride, int first,
                             int width, const CoefficientTask *tasks, int ntasks);

    // The same sums with four models in the lanes of a vector, for i in
    // [first, first + count) (count at most kMaxLaneRows): model l's inverse
    // element (i, c) at inverse4[(c * q + i) * 4 + l], its extra column at
    // extra4[m * 4 + l], its coefficient i at coef4[i * 4 + l].  The design
    // columns 0 .. prefix - 1 (prefix at least 1; column 0 the intercept,
    // 1.0) are read from the dense rows, every entry, two individuals at a
    // time so that each inverse vector serves both; the columns from prefix
    // on come from tail (rows of the same block, ascending columns); the
    // extra column is always added.  Adding a zero entry is exact where the
    // inverse is finite, and the dense prefix keeps the zeros anyway.
    void (*coefficient_lanes)(const SparseRows &tail, const double *dense, int dense_stride,
                              int prefix, const double *y, int q, int extra_column, int first,
                              int count, const double *inverse4, const double *extra4,
                              double *coef4);

    // For each row m in order and each model lane l of ngroups groups of 4
    // models (group g: coefficients by column at coef[g][c * 4 + l], extra
    // column values at extra[g][m * 4 + l] or extra[g] null):
    //   f = 0.0;  f = f + d(m, c) * coef(c) for the dense columns c = 0 ..
    //   prefix - 1 (every entry) and then for the tail entries (c, v) of the
    //   row in order;  with an extra column f = f + extra * coef(extra_column);
    //   r = y[m] - f;  rss[g][l] = rss[g][l] + r * r.
    // The fitted value, residual and residual sum of squares of the fit;
    // each coefficient load serves two individuals over the prefix.
    void (*residual_sums)(const SparseRows &tail, const double *dense, int dense_stride,
                          int prefix, const double *y, int extra_column,
                          const double *const *coef, const double *const *extra,
                          double *const *rss, int ngroups);

    // Gram rows [first_row, last_row) over a block of dense rows of
    // `stride` doubles: for each row m in order and each i,
    // gram[i * stride + j] = gram[i * stride + j] + d(m, i) * d(m, j) for j
    // from i rounded down to a multiple of 4 up to stride - 1.  The values
    // must be finite (as the data are): a zero factor then adds an exact
    // zero.
    void (*gram_rows)(const double *dense, int rows, int stride, int first_row, int last_row,
                      double *gram);

    // Products of the first `width` columns of a block of dense rows (row m
    // at dense + m * stride) with four models' own columns (model l's value
    // at row m in e4[m * 4 + l]): for each row m in order,
    //   g4[c * 4 + l] = g4[c * 4 + l] + d(m, c) * e(m, l)  for c < width,
    //   ee4[l] = ee4[l] + e(m, l) * e(m, l).
    // The last row and column of each model's normal matrix.
    void (*column_products)(const double *dense, int rows, int stride, int width,
                            const double *e4, double *g4, double *ee4);
};

// The portable kernels and, where the processor has it, the AVX2 kernels.
const KernelSet &portable_kernels();
bool have_avx2();
const KernelSet &avx2_kernels();  // only when have_avx2()

// The kernels this processor runs best.
const KernelSet &best_kernels();

}  // namespace kernels
}  // namespace dornel

#endif  // ENGINE_KERNELS_H
