/*
 * matrix.cpp - core matrix algebra and inversion on row-pointer matrices.
 *
 * Transpose, product, difference, sum of squared differences, and the
 * inverse of a square matrix by Crout's LU decomposition with implicit
 * partial pivoting (each row scaled by its largest absolute element),
 * followed by one forward and back substitution per unit column.
 */
#include <math.h>
#include <stdio.h>

#include "utilities.h"
#include "work_storage.h"

void mat_trsp(double **A, int rows, int cols, double **T) {
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) T[j][i] = A[i][j];
}

void mat_prod(double **A, int m, int n, double **B, int p, double **C) {
    if (m < 1 || p < 1) return;
    // Row i of C is accumulated in a work row, k outermost, so that B is read
    // row by row.  Each element still starts at 0.0 and receives its terms in
    // ascending k, so the sums are those of the plain triple loop, and C is
    // written once per element after its sum is complete.
    utl::DoubleVector acc(p);
    double *s = acc;
    for (int i = 0; i < m; i++) {
        const double *a = A[i];
        for (int j = 0; j < p; j++) s[j] = 0.0;
        for (int k = 0; k < n; k++) {
            const double aik = a[k];
            const double *b = B[k];
            for (int j = 0; j < p; j++) s[j] = s[j] + aik * b[j];
        }
        double *c = C[i];
        for (int j = 0; j < p; j++) c[j] = s[j];
    }
}

void mat_sub(double **A, double **B, double **C, int rows, int cols) {
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) C[i][j] = A[i][j] - B[i][j];
}

double mat_ssq(double **A, double **B, int n) {
    double s = 0.0;
    for (int i = 0; i < n; i++) {
        const double e = A[i][0] - B[i][0];
        s = s + e * e;
    }
    return s;
}

int ludcmp(double **a, int *indx, double *d, int n) {
    *d = 1.0;
    if (n < 1) return 0;
    utl::DoubleVector scale_storage(n);
    double *scale = scale_storage;

    for (int i = 0; i < n; i++) {
        double big = 0.0;
        for (int j = 0; j < n; j++) {
            const double t = fabs(a[i][j]);
            if (t > big) big = t;
        }
        if (big == 0.0) return -1;
        scale[i] = 1.0 / big;
    }

    for (int j = 0; j < n; j++) {
        for (int i = 0; i < j; i++) {
            double s = a[i][j];
            for (int k = 0; k < i; k++) s = s - a[i][k] * a[k][j];
            a[i][j] = s;
        }
        double big = 0.0;
        int imax = j;  // kept when no candidate passes the test (not-a-number column)
        for (int i = j; i < n; i++) {
            double s = a[i][j];
            for (int k = 0; k < j; k++) s = s - a[i][k] * a[k][j];
            a[i][j] = s;
            const double t = fabs(s) * scale[i];
            if (t >= big) {
                big = t;
                imax = i;
            }
        }
        if (imax != j) {
            for (int k = 0; k < n; k++) {
                const double t = a[imax][k];
                a[imax][k] = a[j][k];
                a[j][k] = t;
            }
            *d = -(*d);
            scale[imax] = scale[j];
        }
        indx[j] = imax;
        if (a[j][j] == 0.0) a[j][j] = 1e-20;
        if (j != n - 1) {
            const double f = 1.0 / a[j][j];
            for (int i = j + 1; i < n; i++) a[i][j] = a[i][j] * f;
        }
    }
    return 0;
}

void lubksb(double **a, int *indx, double *b, int n) {
    int marker = -1;
    for (int i = 0; i < n; i++) {
        const int q = indx[i];
        double s = b[q];
        b[q] = b[i];
        if (marker != -1) {
            for (int j = marker; j < i; j++) s = s - a[i][j] * b[j];
        } else if (!(s == 0.0)) {
            marker = i;
        }
        b[i] = s;
    }
    for (int i = n - 1; i >= 0; i--) {
        double s = b[i];
        for (int j = i + 1; j < n; j++) s = s - a[i][j] * b[j];
        b[i] = s / a[i][i];
    }
}

int mat_inv(double **A, double **Y, int n) {
    if (n < 1) return 0;
    utl::IntVector indx(n);
    utl::DoubleVector col(n);
    utl::DoubleMatrix copy(n, n);

    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) copy.get()[i][j] = A[i][j];

    double sign = 0.0;
    if (ludcmp(A, indx, &sign, n) == -1) {
        puts("\n mat_inv(): Matrix not invertible.\n");
        return -1;
    }
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) col.get()[i] = 0.0;
        col.get()[j] = 1.0;
        lubksb(A, indx, col, n);
        for (int i = 0; i < n; i++) Y[i][j] = col.get()[i];
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) A[i][j] = copy.get()[i][j];
    return 0;
}
