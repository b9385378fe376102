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
 *
 * draw() makes the permutation as a list of positions, then gathers the
 * residuals.  draw_ahead() gives the same values faster: the generator's
 * numbers do not depend on the exchanges, so a batch of partners is drawn
 * first, each one's cache line requested as it is drawn, and the batch's
 * exchanges made afterwards in the same order on the residuals
 * themselves; out[i] = e[order[i]] holds after every exchange.
 * partners4() and permute_with() go further for four draws at once: their
 * four generators run in the lanes of AVX2 registers (xoshiro256**'s
 * products by 5 and 9 as shifts and adds; a lane whose number falls in the
 * rejected low part draws again with its own scalar generator), each
 * draw's partners are written to its own list, and each permutation is
 * then made from its list with the partner's line requested kLead
 * exchanges ahead.
 */
#include "draws.h"

#include <immintrin.h>
#include <string.h>

#include <algorithm>

#include "xoshiro.h"

namespace dornel {
namespace resampling {

namespace {

// Partners drawn ahead of their exchanges.
constexpr int kAhead = 256;

// Fisher-Yates over the positions at[0 .. m - 1] of out (at null: 0 .. m - 1),
// from the last down, the partners drawn kAhead at a time.
void shuffle_ahead(Generator *g, const int *at, int m, double *out) {
    uint32_t partner[kAhead];
    for (int hi = m - 1; hi > 0;) {
        const int count = std::min(kAhead, hi);
        for (int t = 0; t < count; t++) {
            const uint32_t j = g->below((uint32_t)(hi - t) + 1);
            partner[t] = j;
            __builtin_prefetch(out + (at != nullptr ? at[j] : (int)j), 1);
        }
        for (int t = 0; t < count; t++) {
            const int i = at != nullptr ? at[hi - t] : hi - t;
            const int j = at != nullptr ? at[partner[t]] : (int)partner[t];
            std::swap(out[i], out[j]);
        }
        hi -= count;
    }
}

// Exchanges of draw `lane` over the positions at[0 .. m - 1] (at null:
// 0 .. m - 1) from the partners of partners4, each partner's cache line
// requested kLead exchanges ahead.
constexpr int kLead = 48;

void permute_lane(const uint32_t *partner, const int *at, int m, double *out) {
    int t = 0, hi = m - 1;
    if (at == nullptr) {
        for (; hi > kLead; t++, hi--) {
            __builtin_prefetch(out + partner[t + kLead], 1);
            std::swap(out[hi], out[partner[t]]);
        }
        for (; hi > 0; t++, hi--) std::swap(out[hi], out[partner[t]]);
        return;
    }
    for (; hi > 0; t++, hi--) {
        if (hi > kLead) __builtin_prefetch(out + at[partner[t + kLead]], 1);
        std::swap(out[at[hi]], out[at[partner[t]]]);
    }
}

// xoshiro256** in the four 64-bit lanes (xoshiro.h): the products by 5 and
// 9 as shifts and adds, the rotations as two shifts.
struct Lanes {
    __m256i s0, s1, s2, s3;
};

__attribute__((target("avx2"))) inline __m256i rotl_lanes(__m256i x, int k) {
    return _mm256_or_si256(_mm256_slli_epi64(x, k), _mm256_srli_epi64(x, 64 - k));
}

__attribute__((target("avx2"))) inline __m256i next_lanes(Lanes *s) {
    const __m256i five = _mm256_add_epi64(_mm256_slli_epi64(s->s1, 2), s->s1);
    const __m256i r = rotl_lanes(five, 7);
    const __m256i result = _mm256_add_epi64(_mm256_slli_epi64(r, 3), r);
    const __m256i t = _mm256_slli_epi64(s->s1, 17);
    s->s2 = _mm256_xor_si256(s->s2, s->s0);
    s->s3 = _mm256_xor_si256(s->s3, s->s1);
    s->s1 = _mm256_xor_si256(s->s1, s->s2);
    s->s0 = _mm256_xor_si256(s->s0, s->s3);
    s->s2 = _mm256_xor_si256(s->s2, t);
    s->s3 = rotl_lanes(s->s3, 45);
    return result;
}

__attribute__((target("avx2"))) void below_lanes(Generator *g, const uint32_t *bounds, int count,
                                                 uint32_t *out, size_t stride) {
    alignas(32) uint64_t w[4][4];
    for (int k = 0; k < 4; k++)
        for (int l = 0; l < 4; l++) w[k][l] = g[l].state().word(k);
    Lanes s = {_mm256_load_si256((const __m256i *)w[0]), _mm256_load_si256((const __m256i *)w[1]),
               _mm256_load_si256((const __m256i *)w[2]), _mm256_load_si256((const __m256i *)w[3])};
    const __m256i low_mask = _mm256_set1_epi64x(0xFFFFFFFFLL);
    for (int t = 0; t < count; t++) {
        const __m256i bound = _mm256_set1_epi64x((long long)bounds[t]);
        const __m256i m = _mm256_mul_epu32(_mm256_srli_epi64(next_lanes(&s), 32), bound);
        const __m256i low = _mm256_and_si256(m, low_mask);
        alignas(32) uint64_t product[4];
        _mm256_store_si256((__m256i *)product, m);
        // Low part below the bound in some lane (rare): that lane may need
        // more numbers, drawn by its own generator from its state here.
        if (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(bound, low))) != 0) {
            _mm256_store_si256((__m256i *)w[0], s.s0);
            _mm256_store_si256((__m256i *)w[1], s.s1);
            _mm256_store_si256((__m256i *)w[2], s.s2);
            _mm256_store_si256((__m256i *)w[3], s.s3);
            const uint32_t b = bounds[t];
            for (int l = 0; l < 4; l++) {
                uint64_t p = product[l];
                uint32_t lo = (uint32_t)p;
                if (lo >= b) continue;
                const uint32_t threshold = (uint32_t)(-b) % b;
                if (lo >= threshold) continue;
                for (int k = 0; k < 4; k++) g[l].state().set_word(k, w[k][l]);
                while (lo < threshold) {
                    p = (uint64_t)(uint32_t)(g[l].next() >> 32) * b;
                    lo = (uint32_t)p;
                }
                product[l] = p;
                for (int k = 0; k < 4; k++) w[k][l] = g[l].state().word(k);
            }
            s = {_mm256_load_si256((const __m256i *)w[0]), _mm256_load_si256((const __m256i *)w[1]),
                 _mm256_load_si256((const __m256i *)w[2]), _mm256_load_si256((const __m256i *)w[3])};
        }
        for (int l = 0; l < 4; l++) out[l * stride + t] = (uint32_t)(product[l] >> 32);
    }
    _mm256_store_si256((__m256i *)w[0], s.s0);
    _mm256_store_si256((__m256i *)w[1], s.s1);
    _mm256_store_si256((__m256i *)w[2], s.s2);
    _mm256_store_si256((__m256i *)w[3], s.s3);
    for (int k = 0; k < 4; k++)
        for (int l = 0; l < 4; l++) g[l].state().set_word(k, w[k][l]);
}

bool have_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

}  // namespace

FourGenerators::FourGenerators(uint64_t seed, uint64_t first, bool portable)
    : g_{Generator(seed, first), Generator(seed, first + 1), Generator(seed, first + 2),
         Generator(seed, first + 3)},
      vector_(!portable && have_avx2()) {}

void FourGenerators::below(const uint32_t *bounds, int count, uint32_t *out, size_t stride) {
    if (vector_) {
        below_lanes(g_, bounds, count, out, stride);
        return;
    }
    for (int l = 0; l < 4; l++)
        for (int t = 0; t < count; t++) out[l * stride + t] = g_[l].below(bounds[t]);
}

ResidualDraws::ResidualDraws(uint64_t seed, Resampling scheme, int n, const std::vector<int> &block)
    : seed_(seed), scheme_(scheme), n_(n) {
    steps_ = n_ > 1 ? (size_t)n_ - 1 : 0;
    if (block.empty()) return;
    const int blocks = *std::max_element(block.begin(), block.end()) + 1;
    members_.resize(blocks);
    for (int i = 0; i < n; i++) members_[block[i]].push_back(i);
    steps_ = 0;
    for (const std::vector<int> &who : members_) steps_ += who.size() > 1 ? who.size() - 1 : 0;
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

void ResidualDraws::draw_ahead(long long k, const double *e, double *out) const {
    if (scheme_ == Resampling::signflip) {
        std::vector<int> unused;
        draw(k, e, out, &unused);
        return;
    }
    if (n_ > 0) memcpy(out, e, sizeof(double) * (size_t)n_);
    Generator g(seed_, (uint64_t)k);
    if (members_.empty()) {
        shuffle_ahead(&g, nullptr, n_, out);
        return;
    }
    for (const std::vector<int> &who : members_) shuffle_ahead(&g, who.data(), (int)who.size(), out);
}

void ResidualDraws::partners4(long long k, std::vector<uint32_t> *partners, bool portable) const {
    // The exchanges in order: per block (or the one of all) from its last
    // member down to its second, with the bound j + 1 at member j; each
    // draw's partners after the previous draw's.
    const size_t steps = steps_;
    partners->resize(4 * steps);
    FourGenerators g(seed_, (uint64_t)k, portable);
    uint32_t bound[kAhead];
    uint32_t *out = partners->data();
    auto run = [&](int m) {
        for (int hi = m - 1; hi > 0;) {
            const int count = std::min(kAhead, hi);
            for (int t = 0; t < count; t++) bound[t] = (uint32_t)(hi - t) + 1;
            g.below(bound, count, out, steps);
            out += count;
            hi -= count;
        }
    };
    if (members_.empty()) {
        run(n_);
        return;
    }
    for (const std::vector<int> &who : members_) run((int)who.size());
}

void ResidualDraws::permute_with(const uint32_t *partners, int lane, const double *e,
                                 double *out) const {
    if (n_ > 0) memcpy(out, e, sizeof(double) * (size_t)n_);
    partners += (size_t)lane * steps_;
    if (members_.empty()) {
        permute_lane(partners, nullptr, n_, out);
        return;
    }
    for (const std::vector<int> &who : members_) {
        permute_lane(partners, who.data(), (int)who.size(), out);
        if (who.size() > 1) partners += who.size() - 1;
    }
}

}  // namespace resampling
}  // namespace dornel
