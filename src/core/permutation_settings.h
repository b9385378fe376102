/*
 * permutation_settings.h - the settings of a run's resampling test of the
 * burden F and of the trait it runs on, in one place for every program
 * that runs the test (DORNELsnp_RV, the scan):
 *   - the budget B, the stop R and the seed of the adaptive test;
 *   - the null model whose residuals are resampled (null_model.h);
 *   - how they are resampled: permuted (within the levels of a column, the
 *     exchangeability blocks, when one is named) or multiplied by random
 *     signs;
 *   - the transform of the trait before the whole analysis.
 */
#ifndef CORE_PERMUTATION_SETTINGS_H
#define CORE_PERMUTATION_SETTINGS_H

#include <stdint.h>
#include <string.h>

#include <string>

#include "null_model.h"

namespace dornel {

// The seed of the permutations when none is given.
constexpr uint64_t kDefaultPermutationSeed = 20261224;

// How the null model's residuals are resampled.
enum class Resampling {
    permute,   // a random permutation (within blocks, when there are blocks)
    signflip,  // each residual times an independent random sign (Rademacher)
};

// The transform of the trait before the whole analysis.
enum class TraitTransform {
    none,
    rint,  // rank-based inverse normal: Phi^-1((r - 3/8) / (n + 1/4)), ties averaged
};

struct PermutationSettings {
    long long max_permutations = 0;  // B; 0: no test
    long long stop_exceedances = 10;  // R
    uint64_t seed = kDefaultPermutationSeed;
    NullModel null_model = NullModel::covariates_and_cvs;
    Resampling resampling = Resampling::permute;
    std::string perm_within;  // the column of the blocks as the user named it; "" for none
    TraitTransform trait_transform = TraitTransform::none;
};

// The values of --resample ("permute", "signflip") and --trait-transform
// ("none", "rint"); false for anything else.
inline bool parse_resampling(const char *text, Resampling *out) {
    if (strcmp(text, "permute") == 0) return *out = Resampling::permute, true;
    if (strcmp(text, "signflip") == 0) return *out = Resampling::signflip, true;
    return false;
}

inline bool parse_trait_transform(const char *text, TraitTransform *out) {
    if (strcmp(text, "none") == 0) return *out = TraitTransform::none, true;
    if (strcmp(text, "rint") == 0) return *out = TraitTransform::rint, true;
    return false;
}

}  // namespace dornel

#endif  // CORE_PERMUTATION_SETTINGS_H
