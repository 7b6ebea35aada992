#include "emukit/Checksums.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

// Every length and alignment against the bit-at-a-time definition: the quick path takes
// eight bytes a step through eight tables, so each table and every tail length is met.
TEST(Checksums, Crc32MatchesTheBitwiseDefinitionAtEveryLengthAndOffset) {
    auto bitwise = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        return ~c;
    };
    std::vector<uint8_t> bytes(80);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t n = 0; n + offset <= 72; ++n)
            EXPECT_EQ(Checksums::crc32Update(0, std::span<const uint8_t>(bytes.data() + offset, n)),
                      bitwise(bytes.data() + offset, n))
                << "offset " << offset << ", " << n << " bytes";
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
