// Tests of the symmetric eigenvalue routine behind the SKAT mixtures:
// closed forms, a reference matrix from mpmath, and the invariants
// (trace, Frobenius norm) on matrices of the sizes a gene scan meets.
//
// Reference values: mpmath 1.2.1 eigsy at 30 digits (the 5 x 5 matrix
// below); closed forms by hand.
#include <float.h>
#include <math.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "symmetric_eigen.h"

namespace {

using dornel::gene_tests::symmetric_eigenvalues;

std::vector<double> eigen(const std::vector<double> &a, int n) {
    std::vector<double> v;
    EXPECT_TRUE(symmetric_eigenvalues(a, n, &v));
    return v;
}

TEST(SymmetricEigen, ClosedForms) {
    // Diagonal, given out of order: the values sorted.
    EXPECT_EQ(eigen({3, 0, 0, 0, -1, 0, 0, 0, 2}, 3), (std::vector<double>{-1, 2, 3}));
    // 2 x 2: (a + c)/2 +- sqrt(((a - c)/2)^2 + b^2) = 2.5 +- sqrt(0.25 + 4).
    const std::vector<double> two = eigen({2, 2, 2, 3}, 2);
    EXPECT_NEAR(two[0], 2.5 - sqrt(4.25), 4 * DBL_EPSILON);
    EXPECT_NEAR(two[1], 2.5 + sqrt(4.25), 8 * DBL_EPSILON);
    // Tridiagonal Toeplitz (a on the diagonal, b beside it), n = 8:
    // a + 2 b cos(k pi / (n + 1)), k = 1 .. n.
    const int n = 8;
    std::vector<double> t(n * n, 0.0);
    for (int i = 0; i < n; i++) {
        t[i * n + i] = 2.0;
        if (i + 1 < n) t[i * n + i + 1] = t[(i + 1) * n + i] = -1.0;
    }
    const std::vector<double> toeplitz = eigen(t, n);
    for (int k = 1; k <= n; k++)
        EXPECT_NEAR(toeplitz[k - 1], 2.0 - 2.0 * cos(k * M_PI / (n + 1)), 16 * DBL_EPSILON) << k;
    // Rank one, c 1 1' (RVs carried by the same individuals): n c and zeros.
    std::vector<double> ones(6 * 6, 0.7);
    const std::vector<double> rank_one = eigen(ones, 6);
    EXPECT_NEAR(rank_one[5], 4.2, 16 * DBL_EPSILON);
    for (int i = 0; i < 5; i++) EXPECT_NEAR(rank_one[i], 0.0, 16 * DBL_EPSILON);
    // Empty and 1 x 1.
    EXPECT_TRUE(eigen({}, 0).empty());
    EXPECT_EQ(eigen({-2.5}, 1), (std::vector<double>{-2.5}));
}

TEST(SymmetricEigen, AgreesWithMpmath) {
    const std::vector<double> a = {4,   1,   0.5, 0,    0.2, 1,   3,   0.3, 0.1,  0,   0.5, 0.3, 2,
                                   0.4, 0.1, 0,   0.1, 0.4, 1,    0.05, 0.2, 0,   0.1, 0.05, 0.5};
    // mpmath eigsy, 30 digits.
    const double expected[] = {0.48071846138450746297, 0.85105081610810323522,
                               2.0199001955651074847, 2.392998296435061031,
                               4.7553322305072207861};
    const std::vector<double> v = eigen(a, 5);
    ASSERT_EQ(v.size(), 5u);
    for (int i = 0; i < 5; i++) EXPECT_NEAR(v[i], expected[i], 16 * DBL_EPSILON * 4.76) << i;
    // G'G of a genotype matrix with two identical columns: one eigenvalue
    // is exactly 0 (mpmath: 7.9e-31 at 30 digits), the others
    // 2.5968757625671513135 and 15.403124237432848686.
    const std::vector<double> gg = {6, 6, 4, 6, 6, 4, 4, 4, 6};
    const std::vector<double> w = eigen(gg, 3);
    EXPECT_NEAR(w[0], 0.0, 32 * DBL_EPSILON * 15.4);
    EXPECT_NEAR(w[1], 2.5968757625671513135, 32 * DBL_EPSILON * 15.4);
    EXPECT_NEAR(w[2], 15.403124237432848686, 32 * DBL_EPSILON * 15.4);
}

// Trace and Frobenius norm are kept by similarity transformations: the sum
// of the eigenvalues is the trace and the sum of their squares that of the
// squared elements, on random covariance-like matrices of 30 and 200 RVs.
TEST(SymmetricEigen, KeepsTraceAndNorm) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int n : {30, 200}) {
        SCOPED_TRACE(n);
        // A = B'B / n for a random n x n B: positive semi-definite.
        std::vector<double> b(n * n), a(n * n, 0.0);
        for (double &x : b) x = normal(rng);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                double s = 0.0;
                for (int k = 0; k < n; k++) s += b[k * n + i] * b[k * n + j];
                a[i * n + j] = s / n;
            }
        double trace = 0.0, frobenius = 0.0;
        for (int i = 0; i < n; i++) trace += a[i * n + i];
        for (double x : a) frobenius += x * x;
        const std::vector<double> v = eigen(a, n);
        double sum = 0.0, squares = 0.0;
        for (double x : v) {
            sum += x;
            squares += x * x;
        }
        EXPECT_NEAR(sum, trace, 1e-12 * trace);
        EXPECT_NEAR(squares, frobenius, 1e-12 * frobenius);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        EXPECT_GT(v.front(), -1e-12 * v.back());  // semi-definite up to rounding
    }
}

}  // namespace
