/*
 * sha256.h - the SHA-256 message digest (FIPS 180-4, Secure Hash
 * Standard, section 6.2): the checksums of the run record, dornel-prep's
 * manifest of each set's files and the seed of a set in a scan.
 */
#ifndef CORE_SHA256_H
#define CORE_SHA256_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace dornel {

// The digest of a message given in pieces: update() any number of times,
// then hex() once for the 64 lower-case hexadecimal digits.  The blocks are
// compressed with the processor's SHA instructions where it has them (x86
// SHA extensions, found at run time), else by the portable rounds; both
// give the same digest, and `portable` asks for the latter.
class Sha256 {
  public:
    explicit Sha256(bool portable = false);
    void update(const void *data, size_t size);
    std::string hex();
    // The message bytes given to update() so far (before hex()).
    uint64_t bytes() const { return length_; }

    // True when this processor runs the SHA instructions.
    static bool accelerated();

  private:
    void compress(const unsigned char *blocks, size_t count);

    bool accelerated_;
    uint32_t h_[8];
    unsigned char block_[64];
    size_t used_ = 0;     // bytes waiting in block_
    uint64_t length_ = 0;  // message bytes so far
};

// The SHA-256 and the size of the file at path.  Returns false with errno
// set when it cannot be opened or read.
bool file_sha256(const std::string &path, std::string *hex, uint64_t *bytes);

}  // namespace dornel

#endif  // CORE_SHA256_H
