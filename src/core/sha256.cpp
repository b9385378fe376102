/*
 * sha256.cpp - SHA-256 as FIPS 180-4 defines it: the message padded with
 * a 1 bit, zeros and its length in bits to a multiple of 512 bits, each
 * 512-bit block expanded to a schedule of 64 words and compressed into the
 * eight working variables (sections 5.1.1, 6.2.2).
 *
 * The same rounds on the x86 SHA extensions (SHA256RNDS2 does two rounds,
 * SHA256MSG1 and SHA256MSG2 the message schedule's sigma terms): the state
 * is held as the pairs ABEF and CDGH that the instructions take, the
 * message words byte-swapped from big-endian, four words of the schedule a
 * register.  Chosen at run time by CPUID (SHA, SSSE3, SSE4.1), about seven
 * times the portable rounds' speed, so that the run record's checksums of
 * large inputs cost little beside the analysis.
 */
#include "sha256.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define DORNEL_SHA_EXTENSIONS 1
#endif

namespace dornel {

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

uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The rounds of section 6.2.2 over one block.
void compress_portable(uint32_t *state, const unsigned char *p) {
    uint32_t w[64];
    for (int t = 0; t < 16; t++)
        w[t] = (uint32_t)p[4 * t] << 24 | (uint32_t)p[4 * t + 1] << 16 |
               (uint32_t)p[4 * t + 2] << 8 | (uint32_t)p[4 * t + 3];
    for (int t = 16; t < 64; t++) {
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
             h = state[7];
    for (int t = 0; t < 64; t++) {
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                            kRound[t] + w[t];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#ifdef DORNEL_SHA_EXTENSIONS

bool cpu_has_sha_extensions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

// Rounds 4i .. 4i + 3 with schedule words w (W[4i] in the lowest lane).
__attribute__((target("sha,ssse3,sse4.1"))) inline void four_rounds(__m128i *abef, __m128i *cdgh,
                                                                    __m128i w, int i) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kRound + 4 * i));
    __m128i msg = _mm_add_epi32(w, k);
    *cdgh = _mm_sha256rnds2_epu32(*cdgh, *abef, msg);
    msg = _mm_shuffle_epi32(msg, 0x0E);  // the upper two words
    *abef = _mm_sha256rnds2_epu32(*abef, *cdgh, msg);
}

__attribute__((target("sha,ssse3,sse4.1"))) void compress_sha_extensions(uint32_t *h,
                                                                         const unsigned char *p,
                                                                         size_t count) {
    // Big-endian words to the lanes' order.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // h[0..3] = A B C D and h[4..7] = E F G H to ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; count > 0; count--, p += 64) {
        const __m128i abef_before = abef, cdgh_before = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; i++) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)),
                                    swap);
            four_rounds(&abef, &cdgh, w[i], i);
        }
        // W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16], four
        // at a time; w[i % 4] holds W[4i-16 .. 4i-13] until it is replaced.
        for (int i = 4; i < 16; i++) {
            __m128i &oldest = w[i % 4];
            const __m128i &newest = w[(i + 3) % 4];  // W[4i-4 .. 4i-1]
            const __m128i t7 = _mm_alignr_epi8(newest, w[(i + 2) % 4], 4);  // W[4i-7 .. 4i-4]
            oldest = _mm_sha256msg2_epu32(
                _mm_add_epi32(_mm_sha256msg1_epu32(oldest, w[(i + 1) % 4]), t7), newest);
            four_rounds(&abef, &cdgh, oldest, i);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }
    // Back to A B C D and E F G H.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h + 4), hgfe);
}

#endif  // DORNEL_SHA_EXTENSIONS

}  // namespace

bool Sha256::accelerated() {
#ifdef DORNEL_SHA_EXTENSIONS
    static const bool has = cpu_has_sha_extensions();
    return has;
#else
    return false;
#endif
}

Sha256::Sha256(bool portable) : accelerated_(!portable && accelerated()) {
    // The first 32 bits of the fractional parts of the square roots of the
    // first 8 primes (section 5.3.3).
    const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(h_, initial, sizeof h_);
}

void Sha256::compress(const unsigned char *blocks, size_t count) {
#ifdef DORNEL_SHA_EXTENSIONS
    if (accelerated_) {
        compress_sha_extensions(h_, blocks, count);
        return;
    }
#endif
    for (size_t b = 0; b < count; b++) compress_portable(h_, blocks + 64 * b);
}

void Sha256::update(const void *data, size_t size) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    length_ += size;
    if (used_ > 0) {
        const size_t take = size < 64 - used_ ? size : 64 - used_;
        memcpy(block_ + used_, p, take);
        used_ += take;
        p += take;
        size -= take;
        if (used_ < 64) return;
        compress(block_, 1);
        used_ = 0;
    }
    compress(p, size / 64);
    p += size / 64 * 64;
    size %= 64;
    memcpy(block_, p, size);
    used_ = size;
}

std::string Sha256::hex() {
    const uint64_t bits = length_ * 8;
    const unsigned char one = 0x80;
    update(&one, 1);
    const unsigned char zero = 0;
    while (used_ != 56) update(&zero, 1);
    unsigned char tail[8];
    for (int i = 0; i < 8; i++) tail[i] = (unsigned char)(bits >> (56 - 8 * i));
    update(tail, 8);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t word : h_)
        for (int shift = 28; shift >= 0; shift -= 4) out.push_back(digits[(word >> shift) & 15]);
    return out;
}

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
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        if (got == 0) break;
        digest.update(buf.data(), (size_t)got);
        total += (uint64_t)got;
    }
    close(fd);
    *hex = digest.hex();
    *bytes = total;
    return true;
}

}  // namespace dornel
