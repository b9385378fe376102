/*
 * formulas.h - the documented formulas of a run, each written once: the
 * Gaussian log-likelihood of a least-squares fit with its divisor and
 * constant, the mean |diff loglik| of the RV scan and an RV's ratio to it,
 * the joint F of the burden terms, and the fewest individuals the models
 * of a run can be fitted on.  Every caller (the straightforward analyses,
 * the fast engine, its permutation path, the readers' checks, dornel-prep)
 * uses these, so that the grouping of each expression, on which the report's
 * bytes depend, exists in one place.  Evaluated in the written order
 * (built with -ffp-contract=off: no fused multiply-add).
 */
#ifndef CORE_FORMULAS_H
#define CORE_FORMULAS_H

#include <math.h>
#include <stdint.h>

namespace dornel {

// The documented log-likelihood of a fit of n individuals whose residual
// sum of squares is rss, formed a second time as ssq (the straightforward
// LLH takes it from mat_ssq; the two are equal):
//   sigma2 = rss / (n - 2), LLH = ssq / (sigma2 * (-2.0)) + n * (-0.5) *
//   (log(sigma2) + log(6.28318)).
// The divisor is n - 2 whatever the design, and the constant is 6.28318 as
// written.  rss = 0 gives a result that is not a number.
inline double documented_loglik(double rss, double ssq, int n) {
    const double sigma2 = rss / (double)(n - 2);
    const double a = (double)n * (-0.5);
    const double c = log(6.28318);
    const double t = a * (log(sigma2) + c);
    return ssq / (sigma2 * (-2.0)) + t;
}

// The same with ssq = rss (one residual sum of squares).
inline double documented_loglik(double rss, int n) { return documented_loglik(rss, rss, n); }

// |diff loglik| as the RV scan takes it: a negative value negated, any
// other (NaN included) kept as it is.
inline double loglik_magnitude(double diff) { return diff < 0 ? -diff : diff; }

// The mean |diff loglik| over nrv RVs, diff(r) for r = 0 .. nrv - 1:
// summed in RV order from 0.0 and divided by nrv; 0.0 without RVs.
template <typename Diff>
double mean_loglik_magnitude(int nrv, const Diff &diff) {
    double sum = 0.0;
    for (int r = 0; r < nrv; r++) sum = sum + loglik_magnitude(diff(r));
    return nrv > 0 ? sum / (double)nrv : 0.0;
}

// An RV's ratio: its |diff loglik| over the mean (NaN when both are 0).
inline double loglik_ratio(double diff, double mean) { return loglik_magnitude(diff) / mean; }

// The joint F of the burden terms from the drop in the residual sum of
// squares that they bring (RSS0 - RSS1, or the equal difference of the
// explained sums), the final model's RSS1 and the degrees of freedom:
// F = (drop / df1) / (RSS1 / df2); 0.0 when there is no burden term (df1 = 0).
inline double burden_f(double rss_drop, double rss1, int df1, int df2) {
    if (df1 == 0) return 0.0;
    return (rss_drop / (double)df1) / (rss1 / (double)df2);
}

// The fewest individuals a run can have: its largest model holds the
// intercept, the covariates, every CV and one more column, and each fit
// needs a residual degree of freedom.
inline int64_t min_individuals(int ncov, int ncv) { return (int64_t)ncov + ncv + 4; }

}  // namespace dornel

#endif  // CORE_FORMULAS_H
