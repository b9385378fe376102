// SHA-256: the examples of FIPS 180-2 (appendix B, the
// one-million-'a' message among them), messages of every length around the
// padding's block boundaries, and the same digest whatever the pieces.
//
// Expected values: FIPS 180-2 appendix B for the first four; the others
// computed with Python's hashlib (OpenSSL) and checked with sha256sum.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "sha256.h"

namespace {

using dornel::Sha256;

// The digest by both ways of compressing a block (the processor's SHA
// instructions where it has them, and the portable rounds): they must agree.
std::string digest_of(const std::string &message) {
    Sha256 fast, portable(true);
    fast.update(message.data(), message.size());
    portable.update(message.data(), message.size());
    const std::string hex = fast.hex();
    EXPECT_EQ(portable.hex(), hex) << message.size() << " bytes";
    return hex;
}

// Bytes (i * 7 + 1) mod 256 for i = 0 .. n - 1.
std::string counting_message(size_t n) {
    std::string m;
    for (size_t i = 0; i < n; i++) m.push_back((char)(unsigned char)((i * 7 + 1) % 256));
    return m;
}

TEST(Sha256, StandardExamples) {
    EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(digest_of(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, StandardExamplesInUnevenPieces) {
    // The test vectors of FIPS 180-2 (appendix B): one block, two blocks,
    // a million 'a' (many blocks), added in pieces of 777 bytes.
    const struct {
        std::string text;
        const char *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        Sha256 sum;
        for (size_t at = 0; at < c.text.size(); at += 777)
            sum.update(c.text.data() + at, c.text.size() - at < 777 ? c.text.size() - at : 777);
        EXPECT_EQ(sum.hex(), c.digest) << c.text.size() << " bytes";
    }
}

TEST(Sha256, LengthsAroundTheBlockBoundaries) {
    // 55 bytes leave just room for the 1 bit and the length in one block;
    // 56 to 63 need a second block; 64 and 119/120 the same one block on.
    const struct {
        size_t length;
        const char *hex;
    } cases[] = {
        {55, "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
        {56, "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
        {57, "12b234922502022f755ab8550a3d4e202ad39c81d961a4f59ec39d5fd83d15a7"},
        {63, "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3"},
        {64, "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
        {65, "9f7dc47107b750a1f3d35db5d9547f24ef40da5b731b9540d4f43710a154f6c9"},
        {119, "a3ed307b730fa77c07531300c6e4a282330011d4d4caf6bb7b63ae05950f4b66"},
        {120, "8e3b15d9fea7472655aa069620b7f8c2e55ee1499f763200a7515fe826e99d20"},
        {1000, "095ecb62e30793ab4b954cd6a0586d0cc91f7ea5b1332694d8da780e98676d78"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string m = counting_message(c.length);
        EXPECT_EQ(digest_of(m), c.hex);
        // In pieces of 1, 3, 63 and 64 bytes: the same digest.
        for (size_t piece : {1, 3, 63, 64}) {
            Sha256 d(piece == 3);
            for (size_t at = 0; at < m.size(); at += piece)
                d.update(m.data() + at, std::min(piece, m.size() - at));
            EXPECT_EQ(d.hex(), c.hex) << "pieces of " << piece;
        }
    }
}

TEST(Sha256, BothWaysAgreeOnEveryLength) {
    // Lengths 0 to 1100 (every padding case, several blocks at once) and a
    // large message, through both ways (digest_of compares them).
    if (!Sha256::accelerated()) std::printf("no SHA instructions: the portable rounds only\n");
    for (size_t n = 0; n <= 1100; n++) digest_of(counting_message(n));
    digest_of(counting_message(3 << 20));
}

TEST(Sha256, FileDigestAndSize) {
    char name[] = "/tmp/dornel-sha256-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Larger than the reader's buffer of 1 MiB, so that it reads in parts.
    const std::string text = std::string(1000000, 'a') + std::string(1000000, 'a');
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    std::string hex;
    uint64_t bytes = 0;
    ASSERT_TRUE(dornel::file_sha256(name, &hex, &bytes));
    EXPECT_EQ(bytes, 2000000u);
    // Two million 'a' (hashlib).
    EXPECT_EQ(hex, "bcf7f9d1b4311c3352e60502255ce09a6744df84e8f2c89f79c4b5d74933a95a");
    unlink(name);
    EXPECT_FALSE(dornel::file_sha256(name, &hex, &bytes));
}

}  // namespace
