/*
 * sha256.cpp - SHA-256 as FIPS 180-4 defines it: the message padded with
 * a 1 bit, zeros and its length in bits to a multiple of 512 bits, each
 * 512-bit block expanded to a schedule of 64 words and compressed into the
 * eight working variables (sections 5.1.1, 6.2.2).
 */
#include "sha256.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace dornel {
namespace report {

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes (section 4.2.2).
const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value; the calls
// below use constants from 2 to 25.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256() {
    // The first 32 bits of the fractional parts of the square roots of the
    // first 8 primes (section 5.3.3).
    const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(h_, initial, sizeof h_);
}

// Reads exactly 64 bytes at p and folds them into h_. Blocks must arrive in message order, because
// each one starts from the state the last one left.
void Sha256::compress(const unsigned char *p) {
    uint32_t w[64];
    // Building the words byte by byte makes them big-endian on any host and needs no alignment of
    // p: 61 62 63 80 becomes 0x61626380.
    for (int t = 0; t < 16; t++)
        w[t] = (uint32_t)p[4 * t] << 24 | (uint32_t)p[4 * t + 1] << 16 |
               (uint32_t)p[4 * t + 2] << 8 | (uint32_t)p[4 * t + 3];
    for (int t = 16; t < 64; t++) {
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
             h = h_[7];
    for (int t = 0; t < 64; t++) {
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                            kRound[t] + w[t];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The variables shift from the bottom up, so each is copied before it is overwritten; t1
        // and t2 were computed from the old values first.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

// The digest does not depend on how the message is split over calls. With 50 bytes held and 100
// arriving, 14 complete the block, 64 are compressed straight from data and 22 stay in block_.
void Sha256::update(const void *data, size_t size) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    length_ += size;
    if (used_ > 0) {
        const size_t take = size < 64 - used_ ? size : 64 - used_;
        memcpy(block_ + used_, p, take);
        used_ += take;
        p += take;
        size -= take;
        // The block is still short and all input is consumed; going on would reset used_ to 0 and
        // lose the held bytes.
        if (used_ < 64) return;
        compress(block_);
        used_ = 0;
    }
    for (; size >= 64; p += 64, size -= 64) compress(p);
    memcpy(block_, p, size);
    used_ = size;
}

// Pads through update and so changes the state: call it once, after the last update.
std::string Sha256::hex() {
    // Taken before the padding, because update adds the padding bytes to length_ as well.
    const uint64_t bits = length_ * 8;
    const unsigned char one = 0x80;
    update(&one, 1);
    // Zeros run until 8 bytes are left for the length. If the 1 bit lands past byte 56, they spill
    // into another block: a 60-byte message fills its first block with three zeros, then adds 56
    // more.
    const unsigned char zero = 0;
    while (used_ != 56) update(&zero, 1);
    unsigned char tail[8];
    for (int i = 0; i < 8; i++) tail[i] = (unsigned char)(bits >> (56 - 8 * i));
    // These 8 bytes fill the block to 64, so update compresses it and h_ is final when the digits
    // are read.
    update(tail, 8);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t word : h_)
        for (int shift = 28; shift >= 0; shift -= 4) out.push_back(digits[(word >> shift) & 15]);
    return out;
}

// Sets *hex and *bytes only on success; on failure errno holds the reason, which describe_file
// turns into text.
bool file_sha256(const std::string &path, std::string *hex, uint64_t *bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Sha256 digest;
    std::vector<unsigned char> buf(1 << 20);
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = read(fd, buf.data(), buf.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            // close may change errno, so the read's reason is saved across it.
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        if (got == 0) break;
        digest.update(buf.data(), (size_t)got);
        // Counts the bytes actually hashed, so size and digest describe the same content even if
        // the file grows meanwhile.
        total += (uint64_t)got;
    }
    close(fd);
    *hex = digest.hex();
    *bytes = total;
    return true;
}

}  // namespace report
}  // namespace dornel
