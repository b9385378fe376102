/*
 * draws.h - the random draws of the resampling tests: draw k of a test
 * resamples the null model's residuals by a permutation (of all
 * individuals, or within each exchangeability block) or by independent
 * random signs.  Draw k comes from a generator seeded from (seed, k) alone,
 * so any thread may make any draw and no result depends on the thread
 * count.
 */
#ifndef RESAMPLING_DRAWS_H
#define RESAMPLING_DRAWS_H

#include <stdint.h>

#include <vector>

#include "permutation_settings.h"

namespace dornel {
namespace resampling {

class ResidualDraws {
  public:
    // n individuals; block[i] the exchangeability block of individual i
    // (0 .. blocks - 1), or empty for one block of all.
    ResidualDraws(uint64_t seed, Resampling scheme, int n, const std::vector<int> &block);

    // Draw k of the residuals e (n values) into out: out[i] = e[order[i]]
    // for a permutation, s_i e[i] for a sign flip.  `work` is the caller's
    // scratch space (kept between calls on one thread).
    void draw(long long k, const double *e, double *out, std::vector<int> *work) const;

    // Permutation k itself (individual i takes the residual of order[i]);
    // the identity for a sign flip.
    void order(long long k, std::vector<int> *order) const;

  private:
    uint64_t seed_;
    Resampling scheme_;
    int n_;
    std::vector<std::vector<int>> members_;  // per block, its individuals ascending; empty: one block
};

}  // namespace resampling
}  // namespace dornel

#endif  // RESAMPLING_DRAWS_H
