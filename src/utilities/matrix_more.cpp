/*
 * matrix_more.cpp - further dense matrix routines on row-pointer matrices.
 *
 * Upper-triangular Cholesky factorisation (A = U'U, computed row by row of
 * U); determinants through the Crout LU decomposition with implicit partial
 * pivoting and by cofactor (Laplace) expansion along row 0;
 * quadratic forms; vector-by-matrix and matrix-by-vector products;
 * element-wise sums and differences in two argument layouts; second entries
 * of the matrix product and the LU decomposition.
 * Every element is reached through the row array only, so any matrix whose
 * rows are reached through an array of row pointers is accepted.
 */
#include <math.h>
#include <stdlib.h>

#include "utilities.h"
#include "work_storage.h"

namespace {

using LuRoutine = int (*)(double **a, int *indx, double *d, int n);

// Determinant of A (n x n) from an LU decomposition of a copy of A: the
// permutation sign times the diagonal of the factor, in ascending order.
// The decomposition's return code is not examined: a zero row stops it
// before any elimination and the untouched copy's diagonal holds that zero.
double compute_lu_determinant(double **A, int n, LuRoutine decompose) {
    if (n < 1) return 1.0;  // determinant of the empty matrix
    utl::IntVector indx(n);
    utl::DoubleMatrix work(n, n);
    double **lu = work;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) lu[i][j] = A[i][j];

    double result = 0.0;
    decompose(lu, indx, &result, n);
    for (int j = 0; j < n; j++) result = result * lu[j][j];
    return result;
}

// Minor of A (n x n) without row 0 and column c, made with the C allocator:
// a row array of n-1 pointers and n-1 separately allocated rows.
double **build_minor(double **A, int n, int c) {
    const int m = n - 1;
    double **minor = (double **)malloc((size_t)m * sizeof(double *));
    if (minor == nullptr) ErrHandle(ERR_NO_MEMORY, "Determinant", 0);
    for (int r = 1; r < n; r++) {
        double *row = (double *)malloc((size_t)m * sizeof(double));
        if (row == nullptr) ErrHandle(ERR_NO_MEMORY, "Determinant", 0);
        int k = 0;
        for (int j = 0; j < n; j++)
            if (j != c) row[k++] = A[r][j];
        minor[r - 1] = row;
    }
    return minor;
}

// x'Mx accumulated in double (a float element is widened before it is
// multiplied): w = Mx row by row, then the sum of x[i] w[i]; 0 for n < 1.
template <typename T>
double quadratic_form(const double *x, T **M, int n) {
    if (n < 1) return 0;
    utl::DoubleVector work(n);
    double *w = work;
    for (int i = 0; i < n; i++) {
        w[i] = 0;
        for (int j = 0; j < n; j++) w[i] = w[i] + x[j] * (double)M[i][j];
    }
    double result = 0;
    for (int i = 0; i < n; i++) result = result + x[i] * w[i];
    return result;
}

// Releases a minor made by build_minor: its rows, then its row array.
void release_minor(double **minor, int m) {
    for (int r = 0; r < m; r++) free(minor[r]);
    free(minor);
}

}  // namespace

int Chodcmp(double **A, double **U, int n) {
    // With U == A, zeroing the lower triangle loses nothing: only the upper
    // triangle of A is read, and each element of row i is read before row i
    // of U is written.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) U[i][j] = (j < i) ? 0.0 : A[i][j];

    for (int i = 0; i < n; i++) {
        double s = 0.0;
        for (int k = 0; k < i; k++) s = s + U[k][i] * U[k][i];
        const double d = A[i][i] - s;
        if (d <= 0) return -1;
        U[i][i] = sqrt(d);
        for (int j = i + 1; j < n; j++) {
            double t = 0.0;
            for (int k = 0; k < i; k++) t = t + U[k][i] * U[k][j];
            U[i][j] = (A[i][j] - t) / U[i][i];
        }
    }
    return 0;
}

double dtermt(double **A, int n) { return compute_lu_determinant(A, n, ludcmp); }

double Dtermt(double **A, int n) { return compute_lu_determinant(A, n, Ludcmp); }

double Determinant(double **A, int n) {
    if (n <= 0) return 0.0;
    if (n == 1) return A[0][0];
    if (n == 2) return A[0][0] * A[1][1] - A[1][0] * A[0][1];

    double result = 0.0;
    for (int c = 0; c < n; c++) {
        double **minor = build_minor(A, n, c);
        const double sign = pow(-1.0, c + 1.0 + 1.0);
        result = result + (sign * A[0][c]) * Determinant(minor, n - 1);
        release_minor(minor, n - 1);
    }
    return result;
}

double vecMatVec(double *x, double **M, int n) { return quadratic_form(x, M, n); }

float fvecMatVec(double *x, float **M, int n) {
    return (float)quadratic_form(x, M, n);  // the only rounding to single precision
}

void vecMat(double *x, double **M, double *y, int rows, int cols) {
    for (int i = 0; i < cols; i++) {
        y[i] = 0;
        for (int j = 0; j < rows; j++) y[i] = y[i] + M[j][i] * x[j];
    }
}

void MatVec(double **M, double *x, double *y, int rows, int cols) {
    for (int i = 0; i < rows; i++) {
        y[i] = 0;
        for (int j = 0; j < cols; j++) y[i] = y[i] + x[j] * M[i][j];
    }
}

void mat_add(double **A, double **B, double **C, int rows, int cols) {
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) C[i][j] = A[i][j] + B[i][j];
}

void MatProd(double **A, int m, int n, double **B, int p, double **C) {
    mat_prod(A, m, n, B, p, C);
}

void mat_and_mat(double **A, int rows, int cols, double **B, double **C, int op) {
    if (op == 0)
        mat_add(A, B, C, rows, cols);
    else if (op == 2)
        mat_sub(A, B, C, rows, cols);
}

void matadd(double **A, int rows, int cols, double **B, double **C) {
    mat_add(A, B, C, rows, cols);
}

void matsub(double **A, int rows, int cols, double **B, double **C) {
    mat_sub(A, B, C, rows, cols);
}

int Ludcmp(double **a, int *indx, double *d, int n) { return ludcmp(a, indx, d, n); }
