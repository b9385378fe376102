/*
 * xoshiro.h - the pseudo-random generator of the project: xoshiro256**
 * (Blackman and Vigna, "Scrambled linear pseudorandom number generators",
 * 2021), its state filled by splitmix64 from one 64-bit seed.  Written out
 * here rather than taken from <random>, whose engines' seeding and
 * distributions differ between standard libraries, so that the same seed
 * gives the same numbers everywhere: the permutations of a test, the
 * benchmark data.
 */
#ifndef CORE_XOSHIRO_H
#define CORE_XOSHIRO_H

#include <stdint.h>

namespace dornel {

// splitmix64: the next value of the sequence whose state is *state.
inline uint64_t splitmix64(uint64_t *state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

class Xoshiro256 {
  public:
    explicit Xoshiro256(uint64_t seed) {
        for (uint64_t &word : s_) word = splitmix64(&seed);
    }

    // The four words of the state, for a generator that advances several
    // of these side by side (they give the same numbers).
    uint64_t word(int w) const { return s_[w]; }
    void set_word(int w, uint64_t value) { s_[w] = value; }

    uint64_t next() {
        const uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

  private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};

}  // namespace dornel

#endif  // CORE_XOSHIRO_H
