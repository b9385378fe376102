/*
 * symmetric_eigen.h - the eigenvalues of a real symmetric matrix: the
 * weights of the chi-square mixtures behind SKAT and SKAT-O.
 */
#ifndef GENE_TESTS_SYMMETRIC_EIGEN_H
#define GENE_TESTS_SYMMETRIC_EIGEN_H

#include <vector>

namespace dornel {
namespace gene_tests {

/* The eigenvalues, in ascending order, of the symmetric n x n matrix held
 * row by row in a (n * n values; the lower triangle is read).  Householder
 * reduction to tridiagonal form, then implicit QR steps with Wilkinson's
 * shift (Golub and Van Loan, Matrix Computations, 4th ed., Algorithms
 * 8.3.1 and 8.3.3).  Backward stable: each eigenvalue is within a small
 * multiple of n DBL_EPSILON max |a| of the exact one.  Returns false (and
 * no values) if an eigenvalue has not converged after 30 n steps. */
bool symmetric_eigenvalues(std::vector<double> a, int n, std::vector<double> *values);

}  // namespace gene_tests
}  // namespace dornel

#endif  // GENE_TESTS_SYMMETRIC_EIGEN_H
