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
#include "xoshiro.h"

namespace dornel {
namespace resampling {

// The generator of draw `stream` of a test with this seed.
class Generator {
  public:
    Generator(uint64_t seed, uint64_t stream) : x_(seed ^ (stream * 0xD1B54A32D192ED03ULL)) {}
    uint64_t next() { return x_.next(); }
    // Uniform on 0 .. bound - 1 (Lemire: multiply, reject the biased low part).
    uint32_t below(uint32_t bound) {
        uint64_t m = (uint64_t)(uint32_t)(next() >> 32) * bound;
        uint32_t low = (uint32_t)m;
        if (low < bound) {
            const uint32_t threshold = (uint32_t)(-bound) % bound;
            while (low < threshold) {
                m = (uint64_t)(uint32_t)(next() >> 32) * bound;
                low = (uint32_t)m;
            }
        }
        return (uint32_t)(m >> 32);
    }
    Xoshiro256 &state() { return x_; }

  private:
    Xoshiro256 x_;
};

// The generators of draws first .. first + 3, advanced side by side: with
// AVX2 (chosen at run time) in the four lanes of vector registers, else one
// after the other; the numbers are those of each draw's own Generator.
class FourGenerators {
  public:
    FourGenerators(uint64_t seed, uint64_t first, bool portable = false);
    // out[l * stride + t] = lane l's below(bounds[t]) for t < count, in order.
    void below(const uint32_t *bounds, int count, uint32_t *out, size_t stride);

  private:
    Generator g_[4];
    bool vector_;
};

class ResidualDraws {
  public:
    // n individuals; block[i] the exchangeability block of individual i
    // (0 .. blocks - 1), or empty for one block of all.
    ResidualDraws(uint64_t seed, Resampling scheme, int n, const std::vector<int> &block);

    // Draw k of the residuals e (n values) into out: out[i] = e[order[i]]
    // for a permutation, s_i e[i] for a sign flip.  `work` is the caller's
    // scratch space (kept between calls on one thread).
    void draw(long long k, const double *e, double *out, std::vector<int> *work) const;

    // The same draw made faster, with the same bits: the permutation is
    // made on the residuals themselves (out starts as e), its partners
    // drawn a batch at a time and fetched ahead of their exchanges, so the
    // random accesses overlap instead of waiting one after the other.
    void draw_ahead(long long k, const double *e, double *out) const;

    // Four permutations at a time: the partners of draws k .. k + 3 (each
    // draw's exchanges in order, draw after draw), their generators
    // advanced side by side (FourGenerators);
    // then draw k + lane made from them into out, as draw_ahead makes it.
    // Permutations only (not sign flips).
    void partners4(long long k, std::vector<uint32_t> *partners, bool portable = false) const;
    void permute_with(const uint32_t *partners, int lane, const double *e, double *out) const;

    // Permutation k itself (individual i takes the residual of order[i]);
    // the identity for a sign flip.
    void order(long long k, std::vector<int> *order) const;

  private:
    uint64_t seed_;
    Resampling scheme_;
    int n_;
    size_t steps_ = 0;  // exchanges of a permutation
    std::vector<std::vector<int>> members_;  // per block, its individuals ascending; empty: one block
};

}  // namespace resampling
}  // namespace dornel

#endif  // RESAMPLING_DRAWS_H
