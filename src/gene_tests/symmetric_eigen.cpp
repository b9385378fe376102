/*
 * symmetric_eigen.cpp - eigenvalues of a real symmetric matrix.
 *
 * Method (Golub, G. H. and Van Loan, C. F., Matrix Computations, 4th ed.,
 * 2013, sections 8.3.1-8.3.3).  Householder reflections H_k = I - 2 v v'
 * reduce A to a tridiagonal T = Q' A Q with the same eigenvalues; the
 * symmetric QR algorithm on T then chases, for each unreduced block, the
 * bulge of one Givens rotation per row from the top of the block to its
 * foot, shifted by the eigenvalue of the trailing 2 x 2 block nearer its
 * last diagonal element (Wilkinson's shift, which converges globally and,
 * in practice, cubically).  An off-diagonal element below DBL_EPSILON
 * times its two diagonal neighbours, or times the largest element of T,
 * is set to zero and splits the matrix.  Eigenvectors are not formed.
 *
 * The reduction costs 4 n^3 / 3 flops and the QR steps O(n^2); for the
 * sets of a gene scan (tens to hundreds of RVs) this is far below the
 * cost of the data passes.
 */
#include "symmetric_eigen.h"

#include <float.h>
#include <math.h>

#include <algorithm>
#include <vector>

namespace dornel {
namespace gene_tests {

namespace {

// Householder tridiagonalisation of the symmetric a (n x n, row by row,
// both triangles kept and overwritten): the diagonal into d, the
// subdiagonal into e (e[i] couples rows i and i + 1).
void tridiagonalise(std::vector<double> &a, int n, std::vector<double> *d,
                    std::vector<double> *e) {
    d->assign(n, 0.0);
    e->assign(n > 1 ? n - 1 : 0, 0.0);
    std::vector<double> v(n), p(n);
    for (int k = 0; k + 2 < n; k++) {
        // The reflection that maps column k below the diagonal onto alpha e1.
        double norm2 = 0.0;
        for (int i = k + 1; i < n; i++) norm2 += a[i * n + k] * a[i * n + k];
        const double norm = sqrt(norm2);
        const double x0 = a[(k + 1) * n + k];
        const double alpha = x0 > 0.0 ? -norm : norm;
        (*d)[k] = a[k * n + k];
        (*e)[k] = alpha;
        if (norm == 0.0) continue;
        double vnorm2 = 0.0;
        for (int i = k + 1; i < n; i++) {
            v[i] = a[i * n + k];
            if (i == k + 1) v[i] -= alpha;
            vnorm2 += v[i] * v[i];
        }
        if (vnorm2 == 0.0) continue;
        const double vnorm = sqrt(vnorm2);
        for (int i = k + 1; i < n; i++) v[i] /= vnorm;
        // A22 <- H A22 H = A22 - v w' - w v', with p = A22 v,
        // K = v' p and w = 2 p - 2 K v.
        double kappa = 0.0;
        for (int i = k + 1; i < n; i++) {
            const double *row = &a[i * n];
            double s = 0.0;
            for (int j = k + 1; j < n; j++) s += row[j] * v[j];
            p[i] = s;
            kappa += v[i] * s;
        }
        for (int i = k + 1; i < n; i++) p[i] = 2.0 * p[i] - 2.0 * kappa * v[i];
        for (int i = k + 1; i < n; i++) {
            double *row = &a[i * n];
            const double vi = v[i], pi = p[i];
            for (int j = k + 1; j < n; j++) row[j] -= vi * p[j] + pi * v[j];
        }
    }
    if (n >= 2) {
        (*d)[n - 2] = a[(n - 2) * n + n - 2];
        (*e)[n - 2] = a[(n - 1) * n + n - 2];
    }
    if (n >= 1) (*d)[n - 1] = a[(n - 1) * n + n - 1];
}

// Implicit symmetric QR steps with Wilkinson's shift on the tridiagonal
// (d, e) until every off-diagonal element is negligible; false when that
// takes more than 30 n steps.
bool diagonalise(std::vector<double> &d, std::vector<double> &e) {
    const int n = (int)d.size();
    double scale = 0.0;
    for (double x : d) scale = std::max(scale, fabs(x));
    for (double x : e) scale = std::max(scale, fabs(x));
    if (scale == 0.0) return true;
    int steps = 0;
    int hi = n - 1;
    while (hi > 0) {
        for (int i = 0; i < hi; i++)
            if (fabs(e[i]) <= DBL_EPSILON * (fabs(d[i]) + fabs(d[i + 1])) ||
                fabs(e[i]) <= DBL_EPSILON * scale)
                e[i] = 0.0;
        if (e[hi - 1] == 0.0) {
            hi--;
            continue;
        }
        if (++steps > 30 * n) return false;
        int lo = hi - 1;
        while (lo > 0 && e[lo - 1] != 0.0) lo--;
        // Wilkinson's shift: the eigenvalue of the trailing 2 x 2 block
        // nearer d[hi].
        const double half = 0.5 * (d[hi - 1] - d[hi]);
        const double off = e[hi - 1];
        const double root = hypot(half, off);
        const double mu = d[hi] - off * off / (half + (half >= 0.0 ? root : -root));
        double x = d[lo] - mu, z = e[lo];
        for (int k = lo; k < hi; k++) {
            // The rotation of rows and columns k, k + 1 that zeroes z
            // (the first column of T - mu I at k = lo, the bulge after).
            const double r = hypot(x, z);
            const double c = r == 0.0 ? 1.0 : x / r;
            const double s = r == 0.0 ? 0.0 : z / r;
            if (k > lo) e[k - 1] = r;
            const double a = d[k], b = d[k + 1], f = e[k];
            d[k] = c * c * a + 2.0 * c * s * f + s * s * b;
            d[k + 1] = s * s * a - 2.0 * c * s * f + c * c * b;
            e[k] = c * s * (b - a) + (c * c - s * s) * f;
            if (k + 1 < hi) {
                x = e[k];
                z = s * e[k + 1];  // the new bulge at (k + 2, k)
                e[k + 1] *= c;
            }
        }
    }
    return true;
}

}  // namespace

bool symmetric_eigenvalues(std::vector<double> a, int n, std::vector<double> *values) {
    values->clear();
    if (n <= 0) return true;
    // Both triangles from the lower one.
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) a[i * n + j] = a[j * n + i];
    std::vector<double> d, e;
    tridiagonalise(a, n, &d, &e);
    if (!diagonalise(d, e)) return false;
    std::sort(d.begin(), d.end());
    *values = std::move(d);
    return true;
}

}  // namespace gene_tests
}  // namespace dornel
