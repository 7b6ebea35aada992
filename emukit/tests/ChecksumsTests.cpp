#include "emukit/Checksums.hpp"
#include "emukit/Unchecked.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

using namespace vantile;

namespace {
std::vector<uint8_t> ascii(const std::string& s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(Checksums, Crc32PublishedValues) {
    EXPECT_EQ(Checksums::crc32(ascii("123456789")), 0xCBF43926u);
    EXPECT_EQ(Checksums::crc32(ascii("abc")), 0x352441C2u);
    EXPECT_EQ(Checksums::crc32(std::vector<uint8_t>{}), 0u);
    EXPECT_EQ(Checksums::crc32(ascii("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

TEST(Checksums, Crc32OfASliceAndContinuation) {
    auto all = ascii("xx123456789yy");
    EXPECT_EQ(Checksums::crc32(std::span<const uint8_t>(all).subspan(2, 9)), 0xCBF43926u);
    auto a = ascii("12345");
    auto b = ascii("6789");
    EXPECT_EQ(Checksums::crc32Update(Checksums::crc32(a), b), 0xCBF43926u);
}

// Eight bytes are folded in at a time: every length and alignment around that, split
// anywhere, must give the bit-at-a-time result.
TEST(Checksums, Crc32MatchesTheBitwiseDefinitionForEveryLengthAndSplit) {
    auto bitwise = [](const uint8_t* p, size_t n) {
        uint32_t r = ~0u;
        for (size_t i = 0; i < n; ++i) {
            r ^= p[i];
            for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        }
        return ~r;
    };
    std::vector<uint8_t> bytes(64 + 8);
    uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    const std::span<const uint8_t> all(bytes);
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t n = 1; n <= 64; ++n) {
            const auto slice = all.subspan(offset, n);
            ASSERT_EQ(Checksums::crc32(slice), bitwise(slice.data(), n)) << offset << " " << n;
            const size_t cut = n / 3;
            ASSERT_EQ(Checksums::crc32Update(Checksums::crc32(slice.first(cut)), slice.subspan(cut)), bitwise(slice.data(), n))
                << offset << " " << n;
        }
}

// The CRC's loop goes without the sanitizers' check of every read: the range it is given
// is checked as a whole first, so a CRC past the caller's bytes is still reported.
TEST(ChecksumsDeathTest, Crc32PastTheBytesIsReportedUnderTheSanitizers) {
#ifdef VANTILE_SANITIZED_BUILD
    auto bytes = std::make_unique<uint8_t[]>(100);
    EXPECT_DEATH(Checksums::crc32(std::span<const uint8_t>(bytes.get(), 101)), "heap-buffer-overflow");
#else
    GTEST_SKIP() << "reads are checked in the sanitized build";
#endif
}

TEST(Checksums, Fnv1aOverPixels) {
    EXPECT_EQ(Checksums::fnv1a(nullptr, 0), 0xcbf29ce484222325ull);
    // FNV-1a 64 of "a" is 0xaf63dc4c8601ec8c; a pixel is hashed as its little-endian bytes.
    uint32_t pixel = 0x00000061;  // bytes 61 00 00 00
    uint64_t expected = 0xcbf29ce484222325ull;
    for (uint8_t b : {0x61, 0, 0, 0}) {
        expected ^= b;
        expected *= 0x100000001b3ull;
    }
    EXPECT_EQ(Checksums::fnv1a(&pixel, 1), expected);
    // A pixel's bytes are taken least significant first: one pixel holding "abcd" in
    // memory order hashes like the text "abcd".
    uint32_t abcd = 'a' | ('b' << 8) | ('c' << 16) | (static_cast<uint32_t>('d') << 24);
    EXPECT_EQ(Checksums::fnv1a(&abcd, 1), 0xfc179f83ee0724ddull);
}

TEST(Checksums, Fnv1aPublishedVectors) {
    // Published FNV-1a 64 vectors whose lengths are whole pixels, fed as little-endian words.
    struct Case {
        const char* text;
        uint64_t hash;
    };
    for (Case c : {Case{"", 0xcbf29ce484222325ull}, {"foob", 0xdd120e790c2512afull}}) {
        std::string s = c.text;
        std::vector<uint32_t> pixels(s.size() / 4);
        if (!s.empty()) std::memcpy(pixels.data(), s.data(), s.size());
        EXPECT_EQ(Checksums::fnv1a(pixels.data(), static_cast<int64_t>(pixels.size())), c.hash) << c.text;
    }
}
