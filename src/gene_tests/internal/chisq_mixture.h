/*
 * chisq_mixture.h - the distribution of a linear combination of independent
 * chi-square variables, Q = sum_j lambda_j X_j with X_j chi-square on df_j
 * degrees of freedom (non-centrality delta_j), plus sigma times a standard
 * normal: the null distribution of the SKAT statistics.
 *
 * davies_cdf is Davies' numerical inversion of the characteristic function
 * with its bounds on the integration, truncation and round-off errors
 * (Davies 1980, Algorithm AS 155, Applied Statistics 29, 323-333).
 * liu_upper is the moment matching of Liu, Tang and Zhang (2009,
 * Computational Statistics and Data Analysis 53, 853-856).  mixture_upper
 * puts them together for positive weights on one degree of freedom each,
 * with a relative accuracy that holds far into the upper tail (see there).
 */
#ifndef GENE_TESTS_CHISQ_MIXTURE_H
#define GENE_TESTS_CHISQ_MIXTURE_H

#include <vector>

#include "gene_test_results.h"

namespace dornel {
namespace gene_tests {

// One term lambda * X of the combination, X chi-square on df degrees of
// freedom with non-centrality delta2 (the sum of the squared means).
struct ChisqTerm {
    double lambda;
    int df;
    double delta2;
};

// Faults of davies_cdf, as AS 155 numbers them.
enum DaviesFault {
    kDaviesOk = 0,
    kDaviesTooManyTerms = 1,  // the accuracy needs more terms than allowed
    kDaviesRoundOff = 2,      // round-off may exceed the accuracy asked for
    kDaviesInvalid = 3,       // a negative df or non-centrality, or Q is 0
};

struct DaviesResult {
    double cdf;        // P(Q < c), within `accuracy` when fault is kDaviesOk
    int fault;         // a DaviesFault
    long long terms;   // terms of the integration series evaluated
};

/* P(Q < c) by Davies' method: the trapezoidal rule on Gil-Pelaez's
 * inversion integral, with its step from Chernoff bounds on both tails,
 * its truncation point from bounds on the characteristic function, and a
 * convergence factor (an added normal term whose effect is integrated
 * apart) where the characteristic function decays slowly.  The absolute
 * error is below `accuracy` when fault is kDaviesOk; max_terms bounds the
 * work.  A Q that is constant 0 gives fault kDaviesInvalid and cdf NaN. */
DaviesResult davies_cdf(const std::vector<ChisqTerm> &terms, double sigma, double c,
                        double accuracy, long long max_terms);

/* davies_cdf at each point of cs at once, with one series of
 * characteristic-function terms (cheaper when the points are many), into
 * *out.  Returns false, with *out unspecified, when that series would
 * need more than max_terms terms: the characteristic function decays too
 * slowly for a series without a convergence factor (few weights); then
 * each point is to be inverted by davies_cdf. */
bool davies_cdf_many(const std::vector<ChisqTerm> &terms, double sigma,
                     const std::vector<double> &cs, double accuracy, long long max_terms,
                     std::vector<DaviesResult> *out);

/* P(Q > q) for Q = sum_j lambda_j X_j with X_j independent chi-square on
 * 1 degree of freedom and lambda_j > 0, by Liu, Tang and Zhang's matching
 * of the mean, variance and skewness (and, where it can, the kurtosis) to
 * a non-central chi-square.  An approximation: its relative error in the
 * far tail can be large.  Returns the natural logarithm of the tail. */
double liu_log_upper(const std::vector<double> &lambdas, double q);

// A tail probability with its natural logarithm (finite where p underflows)
// and the method that gave it.
struct MixtureTail {
    double p;
    double log_p;
    TailMethod method;
    int davies_fault;  // the fault that sent the computation to Liu's method
};

/* P(Q > q) for Q = sum_j lambda_j X_j, X_j independent chi-square on 1
 * degree of freedom, all lambda_j > 0.  No weight (Q = 0) gives 1 for
 * q < 0 and 0 otherwise; q <= 0 gives 1; one weight, the chi-square tail
 * itself (exact).  Up to 6 weights within a factor of about 2,000 of each
 * other, Ruben's series of chi-square tails (exact to 1e-10 relative) for
 * tails down to 1e-3.  Otherwise Davies' method
 * with an absolute accuracy of 1e-9; where the tail is below 1e-3, the
 * same method on the exponentially tilted distribution, which turns the
 * absolute accuracy into a relative one: with theta the saddle point
 * (K'(theta) = q for the cumulant generating function K),
 *   P(Q > q) = exp(K(theta) - theta q) [P(Q_t - E / theta < q) - P(Q_t < q)]
 * where Q_t has the weights lambda_j / (1 - 2 theta lambda_j) and E is an
 * independent standard exponential (a chi-square on 2 df over 2): exact,
 * and the bracket is of order 0.01 to 0.3 however small the tail.  Where
 * Davies' method does not reach its accuracy (a fault, or a bracket that
 * the accuracy does not resolve) the result is Liu's approximation. */
MixtureTail mixture_upper(const std::vector<double> &lambdas, double q);

/* mixture_upper at each point of qs, the plain inversion of all the
 * points in one series where it can be (davies_cdf_many); the same
 * results within the accuracy. */
std::vector<MixtureTail> mixture_upper_many(const std::vector<double> &lambdas,
                                            const std::vector<double> &qs);

/* The q with P(Q > q) = exp(log_p) by Liu's approximation (a starting
 * point for a search on the exact tail). */
double liu_quantile(const std::vector<double> &lambdas, double log_p);

}  // namespace gene_tests
}  // namespace dornel

#endif  // GENE_TESTS_CHISQ_MIXTURE_H
