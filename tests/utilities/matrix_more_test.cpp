/*
 * matrix_more_test.cpp - tests of the further matrix routines: Cholesky
 * factor, the three determinants, quadratic forms, vector products, the
 * element-wise sums and differences, and the second entries of the matrix
 * product and the LU decomposition.
 */
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "utilities.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// A row-pointer matrix over separately held rows, so that the routines are
// also shown to work on rows that do not lie in one block.
class RowMatrix {
public:
    explicit RowMatrix(Rows rows) : rows_(std::move(rows)) {
        for (auto &r : rows_) ptrs_.push_back(r.data());
    }
    RowMatrix(int rows, int cols, double fill) : RowMatrix(Rows(rows, std::vector<double>(cols, fill))) {}
    RowMatrix(const RowMatrix &other) : RowMatrix(other.rows_) {}
    RowMatrix &operator=(const RowMatrix &) = delete;

    operator double **() { return ptrs_.data(); }
    const Rows &rows() const { return rows_; }

private:
    Rows rows_;
    std::vector<double *> ptrs_;
};

const double kNaN = NAN;

// Element-by-element comparison; NaN in the expectation is not allowed.
void expect_rows_eq(const Rows &expected, const Rows &actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); i++)
        for (size_t j = 0; j < expected[i].size(); j++)
            EXPECT_EQ(expected[i][j], actual[i][j]) << "element (" << i << ", " << j << ")";
}

/* ------------------------------------------------------------------------
 * Chodcmp
 * ------------------------------------------------------------------------ */

struct CholeskyCase {
    const char *name;
    Rows a;  // NaN in the strict lower triangle: must never be read
    Rows u;  // expected factor, zeros below the diagonal
    int rc;
};

const CholeskyCase kCholeskyCases[] = {
    // hand calculation: U00 = 2, U01 = 2/2 = 1, U11 = sqrt(5 - 1) = 2
    {"spd_2x2", {{4, 2}, {kNaN, 5}}, {{2, 1}, {0, 2}}, 0},
    // closed form: A = U'U for U = (2,1,-1),(0,3,2),(0,0,1)
    {"spd_3x3", {{4, 2, -2}, {kNaN, 10, 5}, {kNaN, kNaN, 6}}, {{2, 1, -1}, {0, 3, 2}, {0, 0, 1}}, 0},
    // hand calculation: row 0 is (1, 2); at row 1 d = 1 - 4 = -3, so -1 with
    // row 1 still the upper triangle of A
    {"indefinite_fails_at_row_1", {{1, 2}, {kNaN, 1}}, {{1, 2}, {0, 1}}, -1},
    // hand calculation: d = 0 at row 0 is not positive; U keeps the copy
    {"zero_pivot_fails_at_row_0", {{0, 1}, {kNaN, 1}}, {{0, 1}, {0, 1}}, -1},
    // n = 1: sqrt(9) = 3
    {"one_by_one", {{9}}, {{3}}, 0},
};

class CholeskyTest : public ::testing::TestWithParam<CholeskyCase> {};

TEST_P(CholeskyTest, SeparateOutput) {
    const CholeskyCase &c = GetParam();
    const int n = (int)c.a.size();
    RowMatrix a(c.a);
    RowMatrix u(n, n, 7.0);  // lower triangle must be overwritten with zeros
    EXPECT_EQ(c.rc, Chodcmp(a, u, n));
    expect_rows_eq(c.u, u.rows());
    // The input is read only: compare bit patterns, NaN included.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (!isnan(c.a[i][j])) EXPECT_EQ(c.a[i][j], a.rows()[i][j]);
            else EXPECT_TRUE(isnan(a.rows()[i][j]));
}

TEST_P(CholeskyTest, InPlace) {
    const CholeskyCase &c = GetParam();
    const int n = (int)c.a.size();
    RowMatrix a(c.a);
    EXPECT_EQ(c.rc, Chodcmp(a, a, n));
    expect_rows_eq(c.u, a.rows());
}

INSTANTIATE_TEST_SUITE_P(Table, CholeskyTest, ::testing::ValuesIn(kCholeskyCases),
                         [](const auto &info) { return std::string(info.param.name); });

/* ------------------------------------------------------------------------
 * dtermt, Dtermt, Determinant
 * ------------------------------------------------------------------------ */

// Relative tolerance of the LU determinants against an exact value: a few
// rounding errors per pivot for these small, well-scaled integer matrices.
const double kLuRelTol = 16 * DBL_EPSILON;

struct DeterminantCase {
    const char *name;
    Rows a;
    double det;  // exact
};

const DeterminantCase kDeterminantCases[] = {
    {"n1", {{-3.5}}, -3.5},                      // the single element
    {"n2", {{1, 2}, {3, 4}}, -2},                // hand calculation: 4 - 6
    {"n3", {{2, -3, 1}, {4, 0, -2}, {-1, 5, 3}}, 70},  // mpmath at 30 digits
    {"n4", {{2, -1, 0, 3}, {1, 3, 2, -2}, {0, 4, -1, 1}, {5, 2, 1, 0}}, 124},  // mpmath at 30 digits
    {"n5",
     {{3, 1, -2, 0, 4}, {2, 5, 1, -1, 0}, {0, -3, 4, 2, 1}, {1, 0, 2, 6, -2}, {-1, 2, 0, 3, 5}},
     3777},  // mpmath at 30 digits
};

class DeterminantTest : public ::testing::TestWithParam<DeterminantCase> {};

// Cofactor expansion of small integers is exact; the LU forms agree within
// rounding.  Exchanging rows 0 and n-1 flips the sign of all three.
TEST_P(DeterminantTest, ThreeRoutinesAgreeAndRowSwapFlipsSign) {
    const DeterminantCase &c = GetParam();
    const int n = (int)c.a.size();
    Rows swapped = c.a;
    std::swap(swapped[0], swapped[n - 1]);
    const double swap_sign = n > 1 ? -1.0 : 1.0;

    for (const auto &[rows, expected] : {std::make_pair(c.a, c.det), std::make_pair(swapped, swap_sign * c.det)}) {
        RowMatrix a(rows);
        EXPECT_EQ(expected, Determinant(a, n));
        EXPECT_NEAR(expected, dtermt(a, n), kLuRelTol * fabs(expected));
        EXPECT_NEAR(expected, Dtermt(a, n), kLuRelTol * fabs(expected));
        expect_rows_eq(rows, a.rows());  // inputs are read only
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeterminantTest, ::testing::ValuesIn(kDeterminantCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DeterminantSingular, ZeroRowGivesExactlyZero) {
    // hand calculation: the LU decomposition stops at the zero row and the
    // unchanged copy's diagonal holds its zero; every cofactor term is an
    // exact integer sum.
    RowMatrix a({{2, -1, 0, 3}, {1, 3, 2, -2}, {0, 0, 0, 0}, {5, 2, 1, 0}});
    EXPECT_EQ(0.0, dtermt(a, 4));
    EXPECT_EQ(0.0, Dtermt(a, 4));
    EXPECT_EQ(0.0, Determinant(a, 4));
}

TEST(DeterminantSingular, ZeroPivotReplacedByTinyValue) {
    // hand calculation: scaled candidates 1/2 and 2/4 tie, row 1 is taken
    // (sign -1), U00 = 2, the second pivot 2 - 0.5 * 4 = 0 becomes 1e-20:
    // -1 * 2 * 1e-20, exact since the factor 2 only shifts the exponent.
    RowMatrix a({{1, 2}, {2, 4}});
    EXPECT_EQ(-2e-20, dtermt(a, 2));
    EXPECT_EQ(-2e-20, Dtermt(a, 2));
    EXPECT_EQ(0.0, Determinant(a, 2));  // 1 * 4 - 2 * 2
}

TEST(DeterminantSizes, EmptyAndNegativeOrderTouchNoMemory) {
    // A null matrix shows that nothing is read or allocated.
    for (int n : {0, -1, -100}) {
        EXPECT_EQ(1.0, dtermt(nullptr, n)) << n;
        EXPECT_EQ(1.0, Dtermt(nullptr, n)) << n;
        EXPECT_EQ(0.0, Determinant(nullptr, n)) << n;
    }
}

// Invariant: for a symmetric positive definite A = U'U, det A is the square
// of the product of U's diagonal.
TEST(DeterminantInvariant, LuAgainstCholeskySquare) {
    const int n = 5;
    Rows rows(n, std::vector<double>(n));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) rows[i][j] = 1.0 / (1.0 + abs(i - j)) + (i == j ? 0.5 * (i + 1) : 0.0);
    RowMatrix a(rows);
    RowMatrix u(n, n, 0.0);
    ASSERT_EQ(0, Chodcmp(a, u, n));
    double diag = 1.0;
    for (int i = 0; i < n; i++) diag *= u.rows()[i][i];
    const double chol = diag * diag;
    EXPECT_NEAR(chol, dtermt(a, n), 32 * DBL_EPSILON * chol);
    EXPECT_NEAR(chol, Dtermt(a, n), 32 * DBL_EPSILON * chol);
    EXPECT_NEAR(chol, Determinant(a, n), 32 * DBL_EPSILON * chol);
}

// Runs in the death-test child: from dir, under a 1 GiB address space,
// asks for the determinant of order 2^28 (A itself is never reached).
void determinant_under_memory_limit(const std::string &dir) {
    if (chdir(dir.c_str()) != 0) _exit(2);
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = (rlim_t)1 << 30;
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
    double *row0 = nullptr;
    Determinant(&row0, 1 << 28);
    _exit(4);
}

// Death test: the minor's row array cannot be had under a 1 GiB address
// space limit (2^28 - 1 pointers need 2 GiB), so the process ends through
// the fatal-error reporter before A is read.
TEST(DeterminantDeathTest, MinorAllocationFailureEndsThroughErrHandle) {
    if (DORNEL_SANITIZED) GTEST_SKIP() << "address-space limits do not combine with the sanitizers";
    std::string dir = ::testing::TempDir() + "matrix_more_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&dir[0]));
    EXPECT_EXIT(determinant_under_memory_limit(dir), ::testing::ExitedWithCode(1), "");
    const std::string log_path = dir + "/utility.log";
    std::ifstream log(log_path);
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ("Not enough memory in function Determinant \n", text.str());
    remove(log_path.c_str());
    rmdir(dir.c_str());
}

/* ------------------------------------------------------------------------
 * Ludcmp and MatProd: second entries
 * ------------------------------------------------------------------------ */

TEST(Ludcmp, TieTakesLastRow) {
    // hand calculation: scaled candidates 1 and 1 tie, row 1 is the pivot;
    // rows become (1, 1) and (1, 0 - 1 * 1) = (1, -1).
    RowMatrix a({{1, 0}, {1, 1}});
    int indx[2] = {-7, -7};
    double d = 0.0;
    EXPECT_EQ(0, Ludcmp(a, indx, &d, 2));
    EXPECT_EQ(-1.0, d);
    EXPECT_EQ(1, indx[0]);
    EXPECT_EQ(1, indx[1]);
    expect_rows_eq({{1, 1}, {1, -1}}, a.rows());
}

TEST(Ludcmp, ZeroRowFailsBeforeTouchingMatrix) {
    RowMatrix a({{2, 1}, {0, 0}});
    int indx[2] = {-7, -7};
    double d = 0.0;
    EXPECT_EQ(-1, Ludcmp(a, indx, &d, 2));
    EXPECT_EQ(1.0, d);
    EXPECT_EQ(-7, indx[0]);
    EXPECT_EQ(-7, indx[1]);
    expect_rows_eq({{2, 1}, {0, 0}}, a.rows());
}

TEST(MatProd, RectangularProductAndEmptyInnerDimension) {
    // hand calculation: (1 2 3; 4 5 6) times (1 0; 0 1; 2 -1)
    RowMatrix a({{1, 2, 3}, {4, 5, 6}});
    RowMatrix b({{1, 0}, {0, 1}, {2, -1}});
    RowMatrix c(2, 2, kNaN);
    MatProd(a, 2, 3, b, 2, c);
    expect_rows_eq({{7, -1}, {16, -1}}, c.rows());
    // inner dimension 0: every element is the empty sum 0.0
    RowMatrix z(2, 2, kNaN);
    MatProd(a, 2, 0, b, 2, z);
    expect_rows_eq({{0, 0}, {0, 0}}, z.rows());
}

/* ------------------------------------------------------------------------
 * Quadratic forms, vecMat, MatVec
 * ------------------------------------------------------------------------ */

TEST(QuadraticForm, DoubleAndFloatMatrices) {
    // hand calculation: Mx = (1*1 + 2*(-1) + 0*2, 3*1 + 4*(-1) + 1*2,
    // -1*1 + 0.5*(-1) + 2*2) = (-1, 1, 2.5); x'(Mx) = -1 - 1 + 5 = 3
    double x[3] = {1, -1, 2};
    RowMatrix m({{1, 2, 0}, {3, 4, 1}, {-1, 0.5, 2}});
    EXPECT_EQ(3.0, vecMatVec(x, m, 3));

    std::vector<std::vector<float>> frows = {{1, 2, 0}, {3, 4, 1}, {-1, 0.5f, 2}};
    std::vector<float *> fptrs;
    for (auto &r : frows) fptrs.push_back(r.data());
    EXPECT_EQ(3.0f, fvecMatVec(x, fptrs.data(), 3));
}

TEST(QuadraticForm, FloatFormAccumulatesInDouble) {
    // hand calculation with e = 2^-24: w = (1 + e, e) and x'w = 1 + 2e =
    // 1 + 2^-23, a float.  Summing in float would round 1 + e to 1 (a tie
    // to even) twice and give 1.0f.
    const float e = ldexpf(1.0f, -24);
    std::vector<std::vector<float>> frows = {{1.0f, e}, {e, 0.0f}};
    float *fptrs[2] = {frows[0].data(), frows[1].data()};
    double x[2] = {1.0, 1.0};
    EXPECT_EQ(1.0f + ldexpf(1.0f, -23), fvecMatVec(x, fptrs, 2));
}

TEST(QuadraticForm, EmptyAndNegativeOrderGiveZero) {
    for (int n : {0, -1}) {
        EXPECT_EQ(0.0, vecMatVec(nullptr, nullptr, n)) << n;
        EXPECT_EQ(0.0f, fvecMatVec(nullptr, nullptr, n)) << n;
    }
}

TEST(VectorProducts, RectangularMatrix) {
    // hand calculation with M = (1 2 3; 4 5 6):
    //   x'M for x = (2, -1): (2 - 4, 4 - 5, 6 - 6) = (-2, -1, 0)
    //   Mx for x = (1, 0, -1): (1 - 3, 4 - 6) = (-2, -2)
    // Outputs start as NaN, so an output not reset to 0 would show.
    RowMatrix m({{1, 2, 3}, {4, 5, 6}});
    double xr[2] = {2, -1};
    double yr[3] = {kNaN, kNaN, kNaN};
    vecMat(xr, m, yr, 2, 3);
    EXPECT_EQ(-2.0, yr[0]);
    EXPECT_EQ(-1.0, yr[1]);
    EXPECT_EQ(0.0, yr[2]);

    double xc[3] = {1, 0, -1};
    double yc[2] = {kNaN, kNaN};
    MatVec(m, xc, yc, 2, 3);
    EXPECT_EQ(-2.0, yc[0]);
    EXPECT_EQ(-2.0, yc[1]);
}

/* ------------------------------------------------------------------------
 * Element-wise sums and differences
 * ------------------------------------------------------------------------ */

using ElementWise = std::function<void(double **A, double **B, double **C)>;

const Rows kA = {{1, 2, 3}, {4, 5, 6}};
const Rows kB = {{0.5, -2, 10}, {-4, 0.25, 1}};
const Rows kSum = {{1.5, 0, 13}, {0, 5.25, 7}};      // hand calculation
const Rows kDiff = {{0.5, 4, -7}, {8, 4.75, 5}};     // hand calculation

struct ElementWiseCase {
    const char *name;
    ElementWise op;
    const Rows *expected;
};

const ElementWiseCase kElementWiseCases[] = {
    {"mat_add", [](double **A, double **B, double **C) { mat_add(A, B, C, 2, 3); }, &kSum},
    {"matadd", [](double **A, double **B, double **C) { matadd(A, 2, 3, B, C); }, &kSum},
    {"matsub", [](double **A, double **B, double **C) { matsub(A, 2, 3, B, C); }, &kDiff},
    {"mat_and_mat_0", [](double **A, double **B, double **C) { mat_and_mat(A, 2, 3, B, C, 0); }, &kSum},
    {"mat_and_mat_2", [](double **A, double **B, double **C) { mat_and_mat(A, 2, 3, B, C, 2); }, &kDiff},
};

class ElementWiseTest : public ::testing::TestWithParam<ElementWiseCase> {};

TEST_P(ElementWiseTest, SeparateOutputAndAliasing) {
    const ElementWiseCase &c = GetParam();
    {
        RowMatrix a(kA), b(kB), out(2, 3, kNaN);
        c.op(a, b, out);
        expect_rows_eq(*c.expected, out.rows());
        expect_rows_eq(kA, a.rows());
        expect_rows_eq(kB, b.rows());
    }
    {
        RowMatrix a(kA), b(kB);
        c.op(a, b, a);  // C is A
        expect_rows_eq(*c.expected, a.rows());
    }
    {
        RowMatrix a(kA), b(kB);
        c.op(a, b, b);  // C is B
        expect_rows_eq(*c.expected, b.rows());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ElementWiseTest, ::testing::ValuesIn(kElementWiseCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ElementWise, OtherOperationCodesLeaveOutputUntouched) {
    for (int op : {1, 3, -1}) {
        RowMatrix a(kA), b(kB), out(2, 3, 42.0);
        mat_and_mat(a, 2, 3, b, out, op);
        expect_rows_eq(Rows(2, std::vector<double>(3, 42.0)), out.rows());
    }
}

}  // namespace
