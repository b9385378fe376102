/*
 * resampling.h - a valid p-value for the burden terms of the final model:
 * the whole analysis (CV screening and selection, RV scan and classes,
 * final model) run again on resampled traits, over the engine's fast path
 * (permutation_model.h).
 *
 * The final model's burden p-values are not valid: the RV scan chose the
 * classes by their association with the trait, on the same data.  The set
 * statistic is the joint F of the burden terms (0 when no class has
 * members).  Its reference distribution comes from resampling the
 * residuals of a null model (Freedman and Lane, 1983): each resampled
 * trait is the null model's fitted values plus its residuals permuted
 * (within exchangeability blocks, when given) or multiplied by independent
 * random signs.  The null model holds the intercept, the covariates and by
 * default every CV of the set, so the test is one of the RVs given the CVs;
 * with NullModel::covariates it is the global null of no CV and no RV
 * effect.  Stopping is adaptive (Besag and Clifford, 1991): after b draws
 * of which R reach the observed F, p = R / b; when the budget B runs out
 * with s exceedances, p = (s + 1) / (B + 1).  The draws depend only on the
 * seed, never on the thread count.
 */
#ifndef RESAMPLING_RESAMPLING_H
#define RESAMPLING_RESAMPLING_H

#include <functional>
#include <vector>

#include "dataset.h"
#include "permutation_settings.h"
#include "run_results.h"

namespace dornel {

// Exchangeability blocks from the values of a column: individuals with
// equal values share a block, the blocks numbered 0, 1, ... by ascending
// value; *levels (when not null) is their number.
std::vector<int> exchangeability_blocks(const std::vector<double> &values, int *levels);

// Runs the adaptive test of observed.burden.f on `threads` threads, with
// block[i] the exchangeability block of individual i (empty: one block);
// the result does not depend on the thread count.  An observed F that is
// not a number or is negative (a singular design) gives p NaN and no draw.
PermutationTest permutation_test(const Dataset &d, const RunResults &observed,
                                 const PermutationSettings &settings,
                                 const std::vector<int> &block, int threads);

// The same with the threads of each block of draws asked anew of
// threads_for_block (taken as at least 1), so that a long test takes up
// threads that free up while it runs; the result is the same.
PermutationTest permutation_test(const Dataset &d, const RunResults &observed,
                                 const PermutationSettings &settings,
                                 const std::vector<int> &block,
                                 const std::function<int()> &threads_for_block);

// Resampled trait number k (from 0) of the test with these settings: the
// null model's fitted values plus draw k of its residuals.
std::vector<double> resampled_trait(const Dataset &d, const PermutationSettings &settings,
                                    const std::vector<int> &block, long long k);

// The rank-based inverse normal transform: each value's rank r among the
// n values (ties share the mean of their ranks) to the standard normal
// quantile at (r - 3/8) / (n + 1/4) (Blom's offset).
std::vector<double> rank_inverse_normal(const std::vector<double> &y);

}  // namespace dornel

#endif  // RESAMPLING_RESAMPLING_H
