/*
 * least_squares.cpp - what one least-squares fit needs beside its
 * inversion (solve_fit, in engine_internal.h): the zero-row test by which
 * the library's LU decomposition (Crout's method with partial pivoting)
 * fails, and the log-likelihood (formulas.h) and mean coefficient of a
 * solved fit, each with the grouping of the straightforward analyses.
 */
#include <math.h>

#include "engine_internal.h"
#include "formulas.h"

namespace dornel {
namespace engine {

bool has_zero_row(double **a, int q) {
    for (int i = 0; i < q; i++) {
        double big = 0.0;
        for (int j = 0; j < q; j++) {
            const double t = fabs(a[i][j]);
            if (t > big) big = t;
        }
        if (big == 0.0) return true;
    }
    return false;
}

double fit_loglik(const Fit &fit, int n) {
    if (!fit.solved) return kNotANumber;
    return documented_loglik(fit.rss, n);
}

double fit_mean_coefficient(const Fit &fit, int divisor) {
    if (!fit.solved) return kNotANumber;
    double sum = 0.0;
    for (int c : fit.active) sum = sum + fit.coefficients[c];
    return sum / (double)divisor;
}

}  // namespace engine
}  // namespace dornel
