/*
 * set_seed.cpp - the seed of a set's permutations from the scan's seed and
 * the set's name (scan.h).
 */
#include <stdlib.h>

#include <string>

#include "scan.h"
#include "sha256.h"

namespace dornel {
namespace scan {

uint64_t set_seed(uint64_t seed, const std::string &name) {
    Sha256 digest;
    const std::string text = std::to_string(seed) + ":" + name;
    digest.update(text.data(), text.size());
    // The first eight bytes are the first sixteen hexadecimal digits.
    const std::string hex = digest.hex().substr(0, 16);
    return (uint64_t)strtoull(hex.c_str(), nullptr, 16) >> 4;
}

}  // namespace scan
}  // namespace dornel
