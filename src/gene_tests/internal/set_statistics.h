/*
 * set_statistics.h - what every standard test of a set needs: the null
 * model's fit, the score of each RV under it and their covariance.
 *
 * The null model is the least-squares fit of the trait on the intercept,
 * the covariates and (by choice, see null_model.h) every CV of the set;
 * r are its residuals, rank its fitted columns and sigma2 = RSS /
 * (n - rank).  For RV j with genotypes g_j, the score is U_j = g_j' r and
 * C_jk = g_j' P0 g_k with P0 the projection on the residual space, so that
 * under the null model U is about normal with covariance sigma2 C.
 */
#ifndef GENE_TESTS_SET_STATISTICS_H
#define GENE_TESTS_SET_STATISTICS_H

#include <string>
#include <vector>

#include "dataset.h"
#include "null_model.h"

namespace dornel {
namespace gene_tests {

struct SetStatistics {
    int n = 0;             // individuals
    int rank = 0;          // null-model columns fitted, intercept included
    double rss = 0.0;      // null-model residual sum of squares
    double sigma2 = 0.0;   // rss / (n - rank)
    // The RVs tested: those with a carrier whose genotypes the null model
    // does not explain, in RV order.
    std::vector<int> rv;          // their numbers, from 1
    std::vector<double> mac;      // allele count: the sum of the genotypes
    std::vector<double> maf;      // mac / (2 n)
    std::vector<double> weight;   // Beta(maf; 1, 25) density: 25 (1 - maf)^24
    std::vector<double> score;    // U_j = g_j' r
    std::vector<double> cov;      // C, m x m row by row
    int explained = 0;            // RVs with a carrier left out: C_jj ~ 0
};

/* Fits the null model and forms the scores and their covariance.  The fit
 * solves the normal equations of the centred columns scaled to unit
 * length (their correlation matrix) by Cholesky's method, column by
 * column, leaving out a column whose squared distance to the span of
 * those before it is below 1e-12 of its centred length (a constant
 * covariate, two identical CVs); C = G'G - (1'G)' (1'G) / n - B'B with
 * B = L^-1 Xs'G from the same factor.  With centring, the error of C and U relative to their
 * size is a few DBL_EPSILON times the condition number of the correlation
 * matrix.  An RV with C_jj below 1e-8 g_j'g_j (its genotypes within
 * rounding of the null model's span) is left out and counted.  Returns
 * false, with the reason, when no RV is left to test or the null model
 * leaves no residual variance (RSS within 1e-12 of the trait's centred sum
 * of squares: a constant trait). */
bool set_statistics(const Dataset &d, NullModel null_model, SetStatistics *out,
                    std::string *reason);

}  // namespace gene_tests
}  // namespace dornel

#endif  // GENE_TESTS_SET_STATISTICS_H
