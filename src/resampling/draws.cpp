/*
 * draws.cpp - the draws of the resampling tests (draws.h).
 *
 * Draw k uses xoshiro256** seeded by splitmix64 from seed ^ (k times an odd
 * constant).  A permutation is Fisher-Yates from the identity, from the
 * last position down, each position's partner drawn uniform by Lemire's
 * multiply-and-reject (no modulo bias).  Within blocks the same runs over
 * each block's individuals in ascending order, block after block, with
 * one generator for the draw.  A sign flip takes one bit of the generator
 * per individual, 64 to a word, in individual order: bit set, sign -1.
 */
#include "draws.h"

#include <algorithm>

#include "xoshiro.h"

namespace dornel {
namespace resampling {

namespace {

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

  private:
    Xoshiro256 x_;
};

}  // namespace

ResidualDraws::ResidualDraws(uint64_t seed, Resampling scheme, int n, const std::vector<int> &block)
    : seed_(seed), scheme_(scheme), n_(n) {
    if (block.empty()) return;
    const int blocks = *std::max_element(block.begin(), block.end()) + 1;
    members_.resize(blocks);
    for (int i = 0; i < n; i++) members_[block[i]].push_back(i);
}

void ResidualDraws::order(long long k, std::vector<int> *order) const {
    order->resize(n_);
    for (int i = 0; i < n_; i++) (*order)[i] = i;
    if (scheme_ == Resampling::signflip) return;
    Generator g(seed_, (uint64_t)k);
    if (members_.empty()) {
        for (int i = n_ - 1; i > 0; i--) std::swap((*order)[i], (*order)[g.below((uint32_t)i + 1)]);
        return;
    }
    for (const std::vector<int> &who : members_)
        for (int j = (int)who.size() - 1; j > 0; j--)
            std::swap((*order)[who[j]], (*order)[who[g.below((uint32_t)j + 1)]]);
}

void ResidualDraws::draw(long long k, const double *e, double *out, std::vector<int> *work) const {
    if (scheme_ == Resampling::signflip) {
        Generator g(seed_, (uint64_t)k);
        uint64_t bits = 0;
        for (int i = 0; i < n_; i++) {
            if (i % 64 == 0) bits = g.next();
            out[i] = (bits >> (i % 64)) & 1u ? -e[i] : e[i];
        }
        return;
    }
    order(k, work);
    for (int i = 0; i < n_; i++) out[i] = e[(*work)[i]];
}

}  // namespace resampling
}  // namespace dornel
