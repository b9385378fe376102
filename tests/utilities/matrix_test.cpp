/*
 * matrix_test.cpp - tests of the core matrix algebra and the inverse.
 *
 * Reference tables of small cases worked by hand (LU forms, row exchanges,
 * permutation signs, inverses, the substitution's skipping of leading
 * zeros), the failure path for a matrix with an entirely zero row, and
 * invariants on random matrices: P A = L U, A times its inverse = I, and a
 * product summed exactly in the order of the plain triple loop.
 */
#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "utilities.h"
#include "work_storage.h"

namespace {

const double kNaN = NAN;

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// A rows x cols row-pointer matrix of doubles made by MemAlloc, filled row
// after row from values (when given).
class Matrix {
public:
    Matrix(int rows, int cols, const std::vector<double> &values = {})
        : rows_(rows), cols_(cols), m_(rows, cols) {
        for (int i = 0; i < rows; i++)
            for (int j = 0; j < cols; j++)
                m_.get()[i][j] = values.empty() ? 0.0 : values[(size_t)i * cols + j];
    }
    double **get() const { return m_.get(); }
    double *operator[](int i) const { return m_.get()[i]; }
    void fill(double v) {
        for (int i = 0; i < rows_; i++)
            for (int j = 0; j < cols_; j++) m_.get()[i][j] = v;
    }
    std::vector<double> values() const {
        std::vector<double> v;
        for (int i = 0; i < rows_; i++)
            for (int j = 0; j < cols_; j++) v.push_back(m_.get()[i][j]);
        return v;
    }
    // True when every element has exactly the bits of values (NaNs included).
    bool same_bits(const std::vector<double> &values) const {
        const std::vector<double> v = this->values();
        return v.size() == values.size() && memcmp(v.data(), values.data(), v.size() * sizeof(double)) == 0;
    }

private:
    int rows_, cols_;
    utl::DoubleMatrix m_;
};

// |got - want| <= rel * |want| elementwise (rel 0: exact); NaN matches NaN.
void expect_near_rel(const std::vector<double> &got, const std::vector<double> &want, double rel) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); k++) {
        if (isnan(want[k])) {
            EXPECT_TRUE(isnan(got[k])) << "element " << k << ": " << got[k];
        } else {
            EXPECT_LE(fabs(got[k] - want[k]), rel * fabs(want[k]))
                << "element " << k << ": got " << got[k] << ", want " << want[k];
        }
    }
}

// Random values of mixed signs whose magnitudes span 2^-40 to 2^40, so that
// any change in the order of a sum changes its rounding.
std::vector<double> mixed_values(std::mt19937_64 &rng, size_t count) {
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::bernoulli_distribution negative(0.5);
    std::vector<double> v(count);
    for (double &x : v) x = (negative(rng) ? -1.0 : 1.0) * ldexp(mantissa(rng), exponent(rng));
    return v;
}

// A well-conditioned n x n matrix whose pivots lie off the diagonal: a
// diagonally dominant matrix with its rows shuffled.
std::vector<double> shuffled_dominant(std::mt19937_64 &rng, int n) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<double>> rows(n, std::vector<double>(n));
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) rows[i][j] = u(rng);
        rows[i][i] += (rows[i][i] < 0 ? -1.0 : 1.0) * n;
    }
    std::shuffle(rows.begin(), rows.end(), rng);
    std::vector<double> v;
    for (const auto &r : rows) v.insert(v.end(), r.begin(), r.end());
    return v;
}

const char kNotInvertible[] = "\n mat_inv(): Matrix not invertible.\n\n";

// ---------------------------------------------------------------------------
// Transpose, product, difference, sum of squared differences
// ---------------------------------------------------------------------------

TEST(MatTrsp, WritesTheTranspose) {
    Matrix a(2, 3, {1, 2, 3, 4, 5, 6});
    Matrix t(3, 2);
    t.fill(kNaN);
    mat_trsp(a.get(), 2, 3, t.get());
    EXPECT_EQ(t.values(), (std::vector<double>{1, 4, 2, 5, 3, 6}));  // hand calculation
}

TEST(MatProd, SmallProductsByHand) {
    Matrix a(2, 3, {1, 2, 3, 4, 5, 6});
    Matrix b(3, 2, {7, 8, 9, 10, 11, 12});
    Matrix c(2, 2);
    c.fill(kNaN);
    mat_prod(a.get(), 2, 3, b.get(), 2, c.get());
    EXPECT_EQ(c.values(), (std::vector<double>{58, 64, 139, 154}));  // hand calculation

    // Inner dimension 0: every element is the empty sum, +0.0.
    Matrix a0(2, 1, {kNaN, kNaN});
    Matrix b0(1, 3, {kNaN, kNaN, kNaN});
    Matrix c0(2, 3);
    c0.fill(kNaN);
    mat_prod(a0.get(), 2, 0, b0.get(), 3, c0.get());
    for (double x : c0.values()) {
        EXPECT_EQ(x, 0.0);
        EXPECT_FALSE(signbit(x));
    }
}

TEST(MatProd, BitIdenticalToThePlainTripleLoop) {
    // Each element must be 0.0 + A[i][0]B[0][j] + A[i][1]B[1][j] + ...
    // rounded term by term in ascending k; the reference is that loop.
    std::mt19937_64 rng(20240611);
    struct Shape {
        int m, n, p;
    };
    const Shape shapes[] = {{1, 1, 1}, {1, 9, 1}, {3, 5, 4}, {7, 13, 6}, {17, 9, 23}, {4, 40, 3}};
    bool order_matters = false;  // the data must tell summation orders apart
    for (const Shape &s : shapes) {
        SCOPED_TRACE(::testing::Message() << s.m << " x " << s.n << " times " << s.n << " x " << s.p);
        Matrix a(s.m, s.n, mixed_values(rng, (size_t)s.m * s.n));
        Matrix b(s.n, s.p, mixed_values(rng, (size_t)s.n * s.p));
        Matrix c(s.m, s.p);
        c.fill(kNaN);
        mat_prod(a.get(), s.m, s.n, b.get(), s.p, c.get());
        std::vector<double> want;
        for (int i = 0; i < s.m; i++)
            for (int j = 0; j < s.p; j++) {
                double sum = 0.0;
                for (int k = 0; k < s.n; k++) sum = sum + a[i][k] * b[k][j];
                want.push_back(sum);
                double reversed = 0.0;
                for (int k = s.n - 1; k >= 0; k--) reversed = reversed + a[i][k] * b[k][j];
                if (reversed != sum) order_matters = true;
            }
        EXPECT_TRUE(c.same_bits(want));
    }
    EXPECT_TRUE(order_matters);
}

TEST(MatSub, DifferenceAlsoInPlace) {
    const std::vector<double> av = {5, 1.5, -2, 0.25};
    const std::vector<double> bv = {1, 2, 3, -0.75};
    const std::vector<double> want = {4, -0.5, -5, 1};  // hand calculation
    enum Target { kSeparate, kIntoA, kIntoB };
    for (Target target : {kSeparate, kIntoA, kIntoB}) {
        SCOPED_TRACE(::testing::Message() << "target " << target);
        Matrix a(2, 2, av), b(2, 2, bv), c(2, 2);
        double **out = target == kIntoA ? a.get() : target == kIntoB ? b.get() : c.get();
        mat_sub(a.get(), b.get(), out, 2, 2);
        const Matrix &result = target == kIntoA ? a : target == kIntoB ? b : c;
        EXPECT_EQ(result.values(), want);
    }
}

TEST(MatSsq, SumsSquaredDifferencesOfFirstColumnsOnly) {
    // Columns 1 and 2 hold NaN: reading them would spoil the sum.
    Matrix a(3, 3, {1, kNaN, kNaN, 2.5, kNaN, kNaN, -3, kNaN, kNaN});
    Matrix b(3, 3, {0.5, kNaN, kNaN, 0.5, kNaN, kNaN, 1, kNaN, kNaN});
    struct Case {
        int n;
        double want;  // hand calculation: differences 0.5, 2, -4
    };
    const Case cases[] = {{3, 20.25}, {2, 4.25}, {1, 0.25}, {0, 0.0}};
    for (const Case &c : cases) EXPECT_EQ(mat_ssq(a.get(), b.get(), c.n), c.want) << "n = " << c.n;
}

// ---------------------------------------------------------------------------
// LU decomposition and substitution
// ---------------------------------------------------------------------------

struct LuCase {
    const char *what;
    int n;
    std::vector<double> a;   // input, row after row
    std::vector<double> lu;  // expected LU form (hand calculation)
    std::vector<int> indx;
    double sign;
    double rel;  // relative tolerance on the LU form (0: exact)
};

TEST(Ludcmp, ReferenceCases) {
    const double eps2 = 2 * DBL_EPSILON;
    const LuCase cases[] = {
        {"tie in column 0: the last row of equal scaled value is the pivot", 2,
         {1, 0, 1, 1}, {1, 1, 1, -1}, {1, 1}, -1.0, 0},
        {"no exchange", 2, {4, 1, 1, 3}, {4, 1, 0.25, 2.75}, {0, 1}, 1.0, 0},
        {"exchange, inexact multiplier 1/3 and U entry 2/3", 2,
         {1, 2, 3, 4}, {3, 4, 1.0 / 3.0, 2.0 / 3.0}, {1, 1}, -1.0, eps2},
        {"singular without zero row: zero pivot becomes 1e-20", 2,
         {1, 2, 2, 4}, {2, 4, 0.5, 1e-20}, {1, 1}, -1.0, 0},
        {"two exchanges: a row permutation, sign +1", 3,
         {0, 0, 1, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 2}, 1.0, 0},
        // Scale of row 0 (0.01) must follow it to position 2; the scale of the
        // row moved out (2) would make position 2 the pivot of column 1.
        {"scale follows its row", 3,
         {0.1, 1, 100, 0, 1, 1, 0.5, 0, 0.25}, {0.5, 0, 0.25, 0, 1, 1, 0.2, 1, 98.95}, {2, 1, 2}, -1.0, eps2},
        // Column 1 is all zero after step 0: row n-1 is taken, the pivot
        // becomes 1e-20 and the multiplier below it is 0 * 1e20.
        {"all-zero pivot column picks the last row", 3,
         {1, 2, 3, 2, 4, 7, 1, 2, 5}, {1, 2, 3, 1, 1e-20, 2, 2, 0, 1}, {0, 2, 2}, -1.0, 0},
        {"1 x 1", 1, {-8}, {-8}, {0}, 1.0, 0},
    };
    for (const LuCase &c : cases) {
        SCOPED_TRACE(c.what);
        Matrix a(c.n, c.n, c.a);
        double **const rows_before = a.get();
        std::vector<double *> row_pointers(a.get(), a.get() + c.n);
        std::vector<int> indx(c.n, -7);
        double d = 0.0;
        EXPECT_EQ(ludcmp(a.get(), indx.data(), &d, c.n), 0);
        expect_near_rel(a.values(), c.lu, c.rel);
        EXPECT_EQ(indx, c.indx);
        EXPECT_EQ(d, c.sign);
        // Rows are exchanged element by element; the row array is not reordered.
        EXPECT_EQ(a.get(), rows_before);
        EXPECT_EQ(std::vector<double *>(a.get(), a.get() + c.n), row_pointers);
    }
}

TEST(Ludcmp, NotANumberColumnNeitherCrashesNorExchanges) {
    // No candidate passes the pivot test when a column is all NaN: no row is
    // chosen and no exchange is made, so indx[j] = j for that column.
    struct Case {
        const char *what;
        int n;
        std::vector<double> a;
        std::vector<int> indx;
        double sign;
    };
    const Case cases[] = {
        {"column 0 NaN", 2, {kNaN, 1, kNaN, 2}, {0, 1}, 1.0},
        // Column 0 ties (rows 0 and 1 have scaled value 1): one exchange; then
        // every pivot candidate of columns 1 and 2 is NaN.
        {"column 1 NaN", 3, {1, kNaN, 0, 2, kNaN, 1, 0, kNaN, 3}, {1, 1, 2}, -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Matrix a(c.n, c.n, c.a);
        std::vector<int> indx(c.n, -7);
        double d = 0.0;
        EXPECT_EQ(ludcmp(a.get(), indx.data(), &d, c.n), 0);
        EXPECT_EQ(indx, c.indx);
        EXPECT_EQ(d, c.sign);

        // The inverse goes through the same path and restores A bit for bit.
        Matrix a2(c.n, c.n, c.a), y(c.n, c.n);
        EXPECT_EQ(mat_inv(a2.get(), y.get(), c.n), 0);
        EXPECT_TRUE(a2.same_bits(c.a));
    }
}

TEST(Ludcmp, SizesBelowOneTouchNothing) {
    for (int n : {0, -1, -5}) {
        SCOPED_TRACE(::testing::Message() << "n = " << n);
        double d = -3.0;
        EXPECT_EQ(ludcmp(nullptr, nullptr, &d, n), 0);
        EXPECT_EQ(d, 1.0);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(mat_inv(nullptr, nullptr, n), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
}

TEST(Lubksb, ReferenceCases) {
    struct Case {
        const char *what;
        int n;
        std::vector<double> lu;
        std::vector<int> indx;
        std::vector<double> b;
        std::vector<double> x;  // hand calculation
    };
    const Case cases[] = {
        // Right-hand side (0, 1, 5) without exchanges: rows 0 and 1 need no
        // sums and row 2's sum runs over column 1 only, so the NaN
        // multipliers in column 0 are never read.
        {"leading zero skipped", 3, {2, 1, 1, kNaN, 4, 1, kNaN, 0.5, 8}, {0, 1, 2},
         {0, 1, 5}, {-0.3359375, 0.109375, 0.5625}},
        // The same form with a non-zero first entry reads column 0.
        {"non-zero first entry reads column 0", 3, {2, 1, 1, kNaN, 4, 1, kNaN, 0.5, 8}, {0, 1, 2},
         {1, 1, 5}, {kNaN, kNaN, kNaN}},
        // LU form of rows (0,0,1), (1,0,0), (0,1,0): the exchanges alone
        // solve x2 = 1, x0 = 2, x1 = 3.
        {"exchanges unscramble the right-hand side", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 2},
         {1, 2, 3}, {2, 3, 1}},
        // LU form of rows (1, 0), (1, 1): x0 = 3, x0 + x1 = 5.
        {"exchange and multiplier", 2, {1, 1, 1, -1}, {1, 1}, {3, 5}, {3, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Matrix lu(c.n, c.n, c.lu);
        std::vector<int> indx = c.indx;
        std::vector<double> b = c.b;
        lubksb(lu.get(), indx.data(), b.data(), c.n);
        expect_near_rel(b, c.x, 0);
        EXPECT_TRUE(lu.same_bits(c.lu));
        EXPECT_EQ(indx, c.indx);
    }
}

// ---------------------------------------------------------------------------
// Inverse
// ---------------------------------------------------------------------------

TEST(MatInv, ReferenceCases) {
    struct Case {
        const char *what;
        int n;
        std::vector<double> a;
        std::vector<double> inverse;
        double rel;  // relative tolerance (0: exact)
    };
    const double eps2 = 2 * DBL_EPSILON;
    const Case cases[] = {
        {"tie case", 2, {1, 0, 1, 1}, {1, 0, -1, 1}, 0},                           // closed form
        {"(1,2),(3,4)", 2, {1, 2, 3, 4}, {-2, 1, 1.5, -0.5}, eps2},              // closed form
        // Zero pivot replaced by 1e-20: -2/eps, 1/eps, 0.5 + 1/eps, -0.5/eps
        // with eps = 1e-20 (mpmath at 30 digits), all within 1 ulp of these.
        {"(1,2),(2,4) singular", 2, {1, 2, 2, 4}, {-2e20, 1e20, 1e20, -5e19}, eps2},
        {"1 x 1", 1, {4}, {0.25}, 0},                                               // closed form
        {"permutation", 3, {0, 0, 1, 1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 1, 1, 0, 0}, 0},  // transpose
        {"diagonal", 3, {2, 0, 0, 0, -4, 0, 0, 0, 0.5}, {0.5, 0, 0, 0, -0.25, 0, 0, 0, 2}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Matrix a(c.n, c.n, c.a), y(c.n, c.n);
        y.fill(kNaN);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(mat_inv(a.get(), y.get(), c.n), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        expect_near_rel(y.values(), c.inverse, c.rel);
        EXPECT_TRUE(a.same_bits(c.a));  // A restored bit for bit
    }
}

TEST(MatInv, EntirelyZeroRowFailsWithoutTouchingAnything) {
    struct Case {
        const char *what;
        int n;
        std::vector<double> a;
    };
    const Case cases[] = {
        {"(2,1),(0,0)", 2, {2, 1, 0, 0}},
        {"(0,0),(2,1)", 2, {0, 0, 2, 1}},
        {"middle row zero", 3, {1, 2, 3, 0, 0, 0, 4, 5, 7}},
        {"NaN and zero only", 2, {kNaN, 0, 1, 1}},  // NaN never raises the row maximum
        {"-0.0 row", 2, {-0.0, -0.0, 1, 1}},
        {"1 x 1 zero", 1, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> y_before(c.a.size(), 12.5);
        Matrix a(c.n, c.n, c.a), y(c.n, c.n, y_before);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(mat_inv(a.get(), y.get(), c.n), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), kNotInvertible);
        EXPECT_TRUE(a.same_bits(c.a));
        EXPECT_TRUE(y.same_bits(y_before));

        std::vector<int> indx(c.n, -7);
        double d = -5.0;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(ludcmp(a.get(), indx.data(), &d, c.n), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(d, 1.0);
        EXPECT_EQ(indx, std::vector<int>(c.n, -7));
        EXPECT_TRUE(a.same_bits(c.a));
    }
}

// ---------------------------------------------------------------------------
// Invariants on random well-conditioned matrices
// ---------------------------------------------------------------------------

TEST(LuInvariants, PermutedInputEqualsLTimesU) {
    // |(P A - L U)[i][j]| <= n DBL_EPSILON max|A|: backward error of
    // Gaussian elimination on dominant rows, whose growth factor is below 2
    // (the largest error seen is a fifth of this bound).
    std::mt19937_64 rng(7);
    int exchanges = 0;
    for (int n : {2, 3, 5, 8, 16, 31}) {
        SCOPED_TRACE(::testing::Message() << "n = " << n);
        const std::vector<double> av = shuffled_dominant(rng, n);
        Matrix a(n, n, av);
        std::vector<int> indx(n, -7);
        double d = 0.0;
        ASSERT_EQ(ludcmp(a.get(), indx.data(), &d, n), 0);

        // Apply the recorded exchanges in order to a copy of the input.
        std::vector<double> pa = av;
        int swaps = 0;
        for (int j = 0; j < n; j++) {
            ASSERT_GE(indx[j], j);
            ASSERT_LT(indx[j], n);
            if (indx[j] != j) {
                swaps++;
                std::swap_ranges(pa.begin() + (size_t)j * n, pa.begin() + (size_t)(j + 1) * n,
                                 pa.begin() + (size_t)indx[j] * n);
            }
        }
        exchanges += swaps;
        EXPECT_EQ(d, swaps % 2 == 0 ? 1.0 : -1.0);

        double max_a = 0.0;
        for (double x : av) max_a = std::max(max_a, fabs(x));
        const double tol = n * DBL_EPSILON * max_a;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                long double lu = 0.0L;  // (L U)[i][j] with L's unit diagonal
                for (int k = 0; k <= std::min(i, j); k++)
                    lu += (long double)(k == i ? 1.0 : a[i][k]) * a[k][j];
                EXPECT_LE(fabs((double)(lu - pa[(size_t)i * n + j])), tol) << i << "," << j;
            }
    }
    EXPECT_GT(exchanges, 0);  // the cases exercise pivoting
}

TEST(LuInvariants, MatrixTimesInverseIsIdentity) {
    // |(A Y - I)[i][j]| <= 2 n DBL_EPSILON: the rows are dominant, so the
    // condition number is small (the largest error seen is a quarter of
    // this bound); A is restored bit for bit.
    std::mt19937_64 rng(11);
    for (int n : {2, 3, 5, 8, 16, 31}) {
        SCOPED_TRACE(::testing::Message() << "n = " << n);
        const std::vector<double> av = shuffled_dominant(rng, n);
        Matrix a(n, n, av), y(n, n), ay(n, n);
        ASSERT_EQ(mat_inv(a.get(), y.get(), n), 0);
        EXPECT_TRUE(a.same_bits(av));
        mat_prod(a.get(), n, n, y.get(), n, ay.get());
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                EXPECT_LE(fabs(ay[i][j] - (i == j ? 1.0 : 0.0)), 2 * n * DBL_EPSILON) << i << "," << j;
    }
}

}  // namespace
