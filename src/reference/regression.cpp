/*
 * regression.cpp - least-squares fits with an intercept.
 *
 * reference path, built as DORNELsnp_RV_reference; DORNELsnp_RV does not run this.
 * It prints the report as it goes; the fast engine (src/engine/) is held
 * byte for byte against it.
 *
 * Each fit adds a column of ones in front of the regressors, forms the
 * normal matrix X'X and inverts it explicitly (LU decomposition with
 * implicit partial pivoting).  LLH scores the fit by a Gaussian
 * log-likelihood, BB by the mean of its coefficients, and finalreg prints
 * every coefficient with its t value and two-sided p-value.
 *
 * A regressor column that is entirely zero leaves the normal matrix with a
 * zero row, which the inversion reports (its message appears on standard
 * output) and cannot invert.  The fit is then made again without the
 * columns whose rows of the normal matrix are zero (exactly the all-zero
 * columns, barring values whose squares underflow), by the same procedure;
 * the columns left out get the coefficient 0.  This is the minimum-norm
 * least-squares fit, and the refit cannot meet a zero row again.
 */
#include <math.h>
#include <stdio.h>

#include <limits>
#include <vector>

#include "formulas.h"
#include "reference.h"
#include "utilities.h"
#include "work_storage.h"

using utl::DoubleMatrix;

namespace {

// Design of n rows: column 0 all 1.0, then the p columns of X.
void fill_design(double **X, int p, int n, double **design) {
    for (int i = 0; i < n; i++) {
        design[i][0] = 1.0;
        for (int j = 1; j <= p; j++) design[i][j] = X[i][j - 1];
    }
}

// Columns of X (0-based) whose rows of the normal matrix are not entirely
// zero, in order.
std::vector<int> kept_columns(double **normal, int p) {
    std::vector<int> kept;
    for (int j = 1; j <= p; j++) {
        bool zero_row = true;
        for (int c = 0; c <= p; c++)
            if (normal[j][c] != 0.0) zero_row = false;
        if (!zero_row) kept.push_back(j - 1);
    }
    return kept;
}

// The n x kept.size() matrix of the kept columns of X, in their order.
void copy_columns(double **X, int n, const std::vector<int> &kept, double **reduced) {
    for (int i = 0; i < n; i++)
        for (size_t c = 0; c < kept.size(); c++) reduced[i][c] = X[i][kept[c]];
}

const double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// Builds the design of X, its transpose and the normal matrix, and inverts
// the normal matrix; false when the inversion fails (normal matrix with a
// zero row).
bool invert_normal_matrix(double **X, int p, int n, double **design, double **design_t,
                          double **normal, double **inverse) {
    const int q = p + 1;
    fill_design(X, p, n, design);
    mat_trsp(design, n, q, design_t);
    mat_prod(design_t, q, n, design, q, normal);
    return mat_inv(normal, inverse, q) == 0;
}

// Result of fit(reduced X, its column count) on the columns of X whose rows
// of the normal matrix are not zero.
template <typename Fit>
double refit_kept_columns(double **normal, double **X, int p, int n, Fit fit) {
    const std::vector<int> kept = kept_columns(normal, p);
    DoubleMatrix reduced(n, (int)kept.size());
    copy_columns(X, n, kept, reduced);
    return fit(reduced.get(), (int)kept.size());
}

double fit_loglik(double **y, double **X, int p, int n, bool may_refit) {
    const int q = p + 1;
    DoubleMatrix design(n, q);
    DoubleMatrix design_t(q, n);
    DoubleMatrix projection(q, n);
    DoubleMatrix normal(q, q);
    DoubleMatrix coefficients(q, 1);
    DoubleMatrix inverse(q, q);
    DoubleMatrix fitted(n, 1);
    DoubleMatrix residuals(n, 1);
    DoubleMatrix residuals_t(1, n);
    DoubleMatrix residual_product(1, 1);

    if (!invert_normal_matrix(X, p, n, design, design_t, normal, inverse)) {
        if (!may_refit) return kNotANumber;
        return refit_kept_columns(normal, X, p, n, [&](double **reduced, int kept) {
            return fit_loglik(y, reduced, kept, n, false);
        });
    }
    mat_prod(inverse, q, q, design_t, n, projection);
    mat_prod(projection, q, n, y, 1, coefficients);
    mat_prod(design, n, q, coefficients, 1, fitted);
    mat_sub(y, fitted, residuals, n, 1);
    mat_trsp(residuals, n, 1, residuals_t);
    mat_prod(residuals_t, 1, n, residuals, 1, residual_product);
    const double rss = residual_product.get()[0][0];
    const double ssq = mat_ssq(y, fitted, n);
    return dornel::documented_loglik(rss, ssq, n);
}

// Sum of the fitted coefficients divided by divisor.
double fit_mean_coefficient(double **y, double **X, int p, int n, int divisor, bool may_refit) {
    const int q = p + 1;
    DoubleMatrix design(n, q);
    DoubleMatrix design_t(q, n);
    DoubleMatrix normal(q, q);
    DoubleMatrix inverse(q, q);
    DoubleMatrix projection(q, n);
    DoubleMatrix coefficients(q, 1);

    if (!invert_normal_matrix(X, p, n, design, design_t, normal, inverse)) {
        if (!may_refit) return kNotANumber;
        return refit_kept_columns(normal, X, p, n, [&](double **reduced, int kept) {
            return fit_mean_coefficient(y, reduced, kept, n, divisor, false);
        });
    }
    mat_prod(inverse, q, q, design_t, n, projection);
    mat_prod(projection, q, n, y, 1, coefficients);
    double sum = 0.0;
    for (int i = 0; i < q; i++) sum = sum + coefficients.get()[i][0];
    return sum / (double)divisor;
}

struct CoefficientLine {
    double beta;
    double tvalue;
    double pvalue;
};

// Fits y on an intercept and X and fills one line per coefficient; false
// (lines untouched) when the normal matrix cannot be inverted, with the
// kept columns in *kept.
bool fit_report(double **y, double **X, int n, int p, std::vector<CoefficientLine> *lines,
                std::vector<int> *kept) {
    const int q = p + 1;
    DoubleMatrix design(n, q);
    DoubleMatrix design_t(q, n);
    DoubleMatrix normal(q, q);
    DoubleMatrix cross_product(q, 1);
    DoubleMatrix inverse(q, q);
    DoubleMatrix coefficients(q, 1);
    DoubleMatrix fitted(n, 1);
    DoubleMatrix residuals(n, 1);
    DoubleMatrix residuals_t(1, n);
    DoubleMatrix residual_product(1, 1);
    DoubleMatrix covariance(q, q);
    DoubleMatrix std_errors(q, 1);
    DoubleMatrix tvalues(q, 1);
    DoubleMatrix pvalues(q, 1);

    if (!invert_normal_matrix(X, p, n, design, design_t, normal, inverse)) {
        *kept = kept_columns(normal, p);
        return false;
    }
    mat_prod(design_t, q, n, y, 1, cross_product);
    mat_prod(inverse, q, q, cross_product, 1, coefficients);
    mat_prod(design, n, q, coefficients, 1, fitted);
    mat_sub(y, fitted, residuals, n, 1);
    mat_trsp(residuals, n, 1, residuals_t);
    mat_prod(residuals_t, 1, n, residuals, 1, residual_product);
    const double rss = residual_product.get()[0][0];

    const int df = n - (p + 1);
    const double variance = rss / (double)df;
    for (int i = 0; i < q; i++)
        for (int j = 0; j < q; j++) covariance.get()[i][j] = inverse.get()[i][j] * variance;
    for (int i = 0; i < q; i++) {
        std_errors.get()[i][0] = sqrt(covariance.get()[i][i]);
        tvalues.get()[i][0] = coefficients.get()[i][0] / std_errors.get()[i][0];
    }
    for (int i = 0; i < q; i++) {
        const double t = tvalues.get()[i][0];
        pvalues.get()[i][0] = 1.0 - F_Distribution(t * t, 1, df);
    }
    lines->clear();
    for (int i = 0; i < q; i++)
        lines->push_back({coefficients.get()[i][0], tvalues.get()[i][0], pvalues.get()[i][0]});
    return true;
}

}  // namespace

double LLH(double **y, double **X, int p, int n) { return fit_loglik(y, X, p, n, true); }

double BB(double **y, double **X, int p, int n) {
    return fit_mean_coefficient(y, X, p, n, p + 1, true);
}

void finalreg(double **y, double **X, int n, int p) {
    std::vector<CoefficientLine> lines;
    std::vector<int> kept;
    if (!fit_report(y, X, n, p, &lines, &kept)) {
        // Refit on the kept columns; the columns left out print as estimate
        // 0 with a t value and p-value that are not numbers.
        const int kept_count = (int)kept.size();
        DoubleMatrix reduced(n, kept_count);
        copy_columns(X, n, kept, reduced);
        std::vector<CoefficientLine> refit;
        std::vector<int> unused;
        if (!fit_report(y, reduced, n, kept_count, &refit, &unused))
            refit.assign(kept_count + 1, {kNotANumber, kNotANumber, kNotANumber});
        lines.assign(p + 1, {0.0, kNotANumber, kNotANumber});
        lines[0] = refit[0];
        for (int c = 0; c < kept_count; c++) lines[kept[c] + 1] = refit[c + 1];
    }
    for (const CoefficientLine &line : lines)
        printf("beta = %lf  , tvalue = %lf  , pvalue = %15.14f \n", line.beta, line.tvalue,
               line.pvalue);
}
