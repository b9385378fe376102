// Fuzz target of the LU decomposition (ludcmp, lubksb) and the inverse
// (mat_inv) on arbitrary small matrices, not-a-number, infinities and
// subnormal numbers included.
//   fuzz/run.sh matrix 60
// or, in a build configured by fuzz/run.sh:
//   build-fuzz/fuzz/fuzz_matrix -timeout=10 fuzz/matrix/corpus
//
// Input layout: byte 0 gives the order n = 1 + byte % 8; then the n x n
// elements as doubles, row by row (missing bytes count as 0).  Checks:
// - both routines fail (-1) exactly when some row holds nothing but zeros
//   and not-a-number values (no element of magnitude above 0); ludcmp then
//   sets the sign to +1 and leaves the matrix and indx untouched, mat_inv
//   leaves A and Y untouched;
// - otherwise the sign is +1 or -1, every indx entry lies in [j, n), and
//   mat_inv restores A bit for bit;
// - for finite matrices of moderate elements whose decomposition replaced
//   no pivot (no 1e-20 on the diagonal) and stayed finite: P L U = A within
//   the backward-error bound |P L U - A| <= gamma_n |L| |U| (element by
//   element, gamma_n = n u / (1 - n u), doubled for safety, plus what
//   multipliers that underflow lose), and the inverse
//   from mat_inv equals the one from ludcmp and lubksb bit for bit.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cfloat>
#include <vector>

#include "utilities.h"
#include "work_storage.h"

namespace {

using utl::DoubleMatrix;

[[noreturn]] void fault(const char *what, int n, double **a) {
    fprintf(stderr, "fuzz check failed: %s; matrix of order %d:\n", what, n);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) fprintf(stderr, " %.17g", a[i][j]);
        fprintf(stderr, "\n");
    }
    abort();
}

bool same_bits(double x, double y) { return memcmp(&x, &y, sizeof x) == 0; }

bool same_matrix(double **x, double **y, int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (!same_bits(x[i][j], y[i][j])) return false;
    return true;
}

void copy_matrix(double **from, double **to, int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) to[i][j] = from[i][j];
}

// True when a row has no element of magnitude above 0 (zeros and
// not-a-number values only): the one failure the routines detect.
bool has_null_row(double **a, int n) {
    for (int i = 0; i < n; i++) {
        bool null_row = true;
        for (int j = 0; j < n; j++)
            if (fabs(a[i][j]) > 0.0) null_row = false;
        if (null_row) return true;
    }
    return false;
}

// Elements of magnitude 0 or within [1e-100, 1e100]: the products and
// sums of an order-8 decomposition stay far from overflow and underflow.
bool moderate(double **a, int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const double m = fabs(a[i][j]);
            if (!(m == 0.0 || (m >= 1e-100 && m <= 1e100))) return false;
        }
    return true;
}

void check_decomposition(double **input, double **lu, const int *indx, int n) {
    for (int j = 0; j < n; j++)
        if (lu[j][j] == 1e-20) return;  // a replaced pivot: not a factorisation of input
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (!isfinite(lu[i][j])) return;
    // Rows of P A in the order of the decomposition: the exchanges applied
    // in turn.
    DoubleMatrix pa(n, n);
    copy_matrix(input, pa, n);
    for (int j = 0; j < n; j++)
        if (indx[j] != j)
            for (int c = 0; c < n; c++) {
                const double t = pa.get()[j][c];
                pa.get()[j][c] = pa.get()[indx[j]][c];
                pa.get()[indx[j]][c] = t;
            }
    const double u = DBL_EPSILON / 2;
    const double gamma = 2.0 * (n * u) / (1.0 - n * u);
    // A multiplier that underflows (into the subnormal range or to 0) loses
    // up to the smallest normal number in absolute terms, which its
    // product with U carries into P L U: an absolute slack of n times that
    // times the largest element of U.
    long double largest_u = 0.0L;
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) largest_u = fmaxl(largest_u, fabsl(lu[i][j]));
    const long double slack = n * (long double)DBL_MIN * largest_u;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            long double product = 0.0L, bound = 0.0L;
            for (int k = 0; k < n; k++) {
                const long double l = k < i ? lu[i][k] : (k == i ? 1.0L : 0.0L);
                const long double r = k <= j ? lu[k][j] : 0.0L;
                product += l * r;
                bound += fabsl(l) * fabsl(r);
            }
            const long double error = fabsl(product - (long double)pa.get()[i][j]);
            if (!(error <= gamma * bound + slack + DBL_MIN)) fault("P L U differs from A", n, input);
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // mat_inv prints its failure message on standard output.
    if (freopen("/dev/null", "w", stdout) == nullptr) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const int n = 1 + data[0] % 8;
    std::vector<uint8_t> bytes((size_t)n * n * 8, 0);
    memcpy(bytes.data(), data + 1, size - 1 < bytes.size() ? size - 1 : bytes.size());
    DoubleMatrix input(n, n), a(n, n), y(n, n), y_before(n, n), lu(n, n), inverse(n, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) memcpy(&input.get()[i][j], &bytes[((size_t)i * n + j) * 8], 8);
    const bool null_row = has_null_row(input, n);

    // ludcmp on a copy.
    copy_matrix(input, lu, n);
    std::vector<int> indx(n, -7);
    double sign = 0.0;
    const int lu_result = ludcmp(lu, indx.data(), &sign, n);
    if (lu_result != (null_row ? -1 : 0)) fault("ludcmp result", n, input);
    if (null_row) {
        if (sign != 1.0 || !same_matrix(lu, input, n)) fault("failed ludcmp changed its input", n, input);
        for (int j = 0; j < n; j++)
            if (indx[j] != -7) fault("failed ludcmp wrote indx", n, input);
    } else {
        if (sign != 1.0 && sign != -1.0) fault("ludcmp sign", n, input);
        for (int j = 0; j < n; j++)
            if (indx[j] < j || indx[j] >= n) fault("ludcmp indx out of range", n, input);
    }

    // mat_inv on another copy, into a Y filled with a marker.
    copy_matrix(input, a, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) y.get()[i][j] = y_before.get()[i][j] = -0.5 - i - 8 * j;
    const int inv_result = mat_inv(a, y, n);
    if (inv_result != lu_result) fault("mat_inv and ludcmp disagree", n, input);
    if (!same_matrix(a, input, n)) fault("mat_inv did not restore A", n, input);
    if (null_row) {
        if (!same_matrix(y, y_before, n)) fault("failed mat_inv wrote Y", n, input);
        return 0;
    }

    // The inverse column by column from the same decomposition.
    std::vector<double> column(n);
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) column[i] = i == j ? 1.0 : 0.0;
        lubksb(lu, indx.data(), column.data(), n);
        for (int i = 0; i < n; i++) inverse.get()[i][j] = column[i];
    }
    if (!same_matrix(inverse, y, n)) fault("mat_inv differs from ludcmp with lubksb", n, input);

    bool finite = true;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) finite = finite && isfinite(input.get()[i][j]);
    if (finite && moderate(input, n)) check_decomposition(input, lu, indx.data(), n);
    return 0;
}
