/*
 * permutations.h - a valid p-value for the burden terms of the final model:
 * the whole analysis (CV screening and selection, RV scan and classes,
 * final model) run again on permuted traits.
 *
 * The final model's burden p-values are not valid: the RV scan chose the
 * classes by their association with the trait, on the same data.  The set
 * statistic is the joint F of the burden terms (0 when no class has
 * members); its reference distribution comes from permutations of the
 * residuals of the trait on the intercept and the covariates
 * (Freedman-Lane): each permuted trait is the fitted values plus the
 * permuted residuals.  Stopping is adaptive (Besag-Clifford): after b
 * permutations of which R reach the observed F, p = R / b; when the budget
 * B runs out with s exceedances, p = (s + 1) / (B + 1).  The test assumes
 * independent individuals whose errors are exchangeable given the
 * covariates: not relatives, not a structured sample.
 *
 * The permuted fits are computed in a faster order of sums than the
 * documented fits (the designs do not change with the trait: their normal
 * matrices and inverses are formed once; per permutation only the cross
 * products with the trait and small solves remain), so a permuted F agrees
 * with the documented program's on that trait to about 1e-12, and every
 * decision is the same but for a statistic within rounding of a threshold.
 * The permutations depend only on the seed, never on the thread count.
 */
#ifndef ENGINE_PERMUTATIONS_H
#define ENGINE_PERMUTATIONS_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "dataset.h"
#include "run_results.h"

namespace dornel {

// The seed of the permutations when none is given.
constexpr uint64_t kDefaultPermutationSeed = 20261224;

struct PermutationSettings {
    long long max_permutations = 0;  // B
    long long stop_exceedances = 10;  // R
    uint64_t seed = kDefaultPermutationSeed;
};

// Runs the adaptive permutation test of observed.burden.f on `threads`
// threads; the result does not depend on the thread count.  An observed F
// that is not a number gives p NaN and no permutation.
PermutationTest permutation_test(const Dataset &d, const RunResults &observed,
                                 const PermutationSettings &settings, int threads);

// What the fast path decides and computes on one trait.
struct PermutedOutcome {
    std::vector<int> selected_cvs, positive_rvs, negative_rvs;  // from 1
    FinalDesign design = FinalDesign::no_class;
    double f = 0.0;
};

// The fast path over the designs of a data set, for any trait: formed once,
// then evaluated per trait.  evaluate() may be called from several threads.
class PermutationModel {
  public:
    explicit PermutationModel(const Dataset &d);
    ~PermutationModel();
    PermutationModel(const PermutationModel &) = delete;
    PermutationModel &operator=(const PermutationModel &) = delete;

    // The decisions and the burden F of the analysis of trait y (nind values).
    PermutedOutcome evaluate(const double *y) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    friend PermutationTest permutation_test(const Dataset &, const RunResults &,
                                            const PermutationSettings &, int);
};

// Permuted trait number k (from 0) of the test with this seed: the fitted
// values of the trait on the intercept and the covariates plus their
// residuals in the permutation's order.
std::vector<double> permuted_trait(const Dataset &d, uint64_t seed, long long k);

}  // namespace dornel

#endif  // ENGINE_PERMUTATIONS_H
