/*
 * skat_o.h - SKAT-O, the test of the least p-value over the family of
 * statistics between SKAT and the burden test (Lee, S., Wu, M. C. and
 * Lin, X. 2012, Optimal tests for rare variant effects in sequencing
 * association studies, Biostatistics 13, 762-775).
 */
#ifndef GENE_TESTS_SKAT_O_H
#define GENE_TESTS_SKAT_O_H

#include <vector>

#include "gene_test_results.h"

namespace dornel {
namespace gene_tests {

// The grid of rho, from SKAT (0) to the burden test (1).
extern const double kSkatORho[7];

struct SkatOResult {
    bool ok = false;
    double min_p = 0.0, log_min_p = 0.0;  // the least p over rho (the statistic)
    double rho = 0.0;                     // where it is attained
    double p = 0.0, log_p = 0.0;          // its p-value
    int liu_tails = 0;                    // tails inside that fell back to Liu's method
    int davies_fault = 0;                 // the fault of the first of them
};

/* SKAT-O for the scaled scores s (m values; s = W U / sigma) with null
 * covariance k (m x m row by row; k = W C W).  For each rho of the grid,
 * Q_rho = (1 - rho) s's + rho (1's)^2 with null distribution sum_j
 * lambda_j chi2_1, lambda the eigenvalues of R^(1/2) k R^(1/2),
 * R = (1 - rho) I + rho 1 1'; the statistic is T = min_rho p_rho and its
 * p-value
 *   P(T <= t) = P(chi2_1 > b) + int_0^b P(kappa > delta(x)) f_1(x) dx,
 *   delta(x) = min_{rho < 1} (q_rho - tau_rho x) / (1 - rho),
 * with q_rho the (1 - t) quantile of Q_rho, b the (1 - t) quantile of
 * chi2_1, tau_rho = rho 1'k1 + (1 - rho) 1'k^2 1 / 1'k1, f_1 the chi2_1
 * density and kappa the part of Q_rho orthogonal to the burden direction,
 * whose law is taken as that of X = sum_j mu_j chi2_1 (mu the eigenvalues
 * of k - k11'k / 1'k1) rescaled to kappa's variance:
 *   P(kappa > y) = P(X > E X + (y - E X) sd(X) / sd(kappa)),
 *   var(kappa) = var(X) + 4 (1'k^3 1 / 1'k1 - (1'k^2 1)^2 / (1'k1)^2).
 * Quantiles by bracketed secant steps on log p; the integral in t = sqrt x
 * (which removes the x^(-1/2) of f_1) by adaptive Gauss-Kronrod (7, 15)
 * over the pieces between the kinks of delta, to a relative 1e-5.  The
 * p-value lies in [T, 7 T] in exact arithmetic and is held there.  The
 * points of the grid run on up to `threads` workers (thread_rule.h); the
 * result does not depend on how many.  Fails (ok false) only when an
 * eigenvalue computation does not converge. */
SkatOResult skat_o(const std::vector<double> &k, const std::vector<double> &s, int threads = 1);

}  // namespace gene_tests
}  // namespace dornel

#endif  // GENE_TESTS_SKAT_O_H
