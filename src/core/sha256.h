/*
 * sha256.h - SHA-256 (FIPS 180-4) of a byte stream.
 */
#ifndef CORE_SHA256_H
#define CORE_SHA256_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace dornel {

// The digest of the bytes added, in the order added.
class Sha256 {
public:
    Sha256();
    void add(const void *data, size_t length);
    uint64_t bytes() const { return bytes_; }
    // The digest in lower-case hexadecimal; ends the stream.
    std::string hex();

private:
    void block(const unsigned char *p);
    uint32_t state_[8];
    unsigned char buffer_[64];
    size_t used_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace dornel

#endif  // CORE_SHA256_H
