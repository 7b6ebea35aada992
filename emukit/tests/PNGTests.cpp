/*
 * Checks the PNG encoder and decoder against each other, first with pictures that must survive a
 * round trip, then with sizes and files that must be refused. Failure is reported as an empty file
 * from encoding and an empty result from decoding. The damage tests all start from one valid file,
 * so a refusal comes from the change made to it.
 */
#include "emukit/PNG.hpp"
#include "emukit/Checksums.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace vantile;

namespace {

// At 37 x 21 the factors stay within their bytes (36 * 7 = 252, 20 * 5 = 100), so red gives the
// column and green the row.
std::vector<uint32_t> gradient(int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y * w + x)] = 0xFF000000u | uint32_t(x * 7) << 16 | uint32_t(y * 5) << 8 | uint32_t((x ^ y) & 0xFF);
    return px;
}

}  // namespace

TEST(PNG, FramebufferRoundTripsAsOpaqueRGB) {
    auto px = gradient(37, 21);
    px[0] = 0x00123456;  // alpha is dropped: the picture comes back opaque
    auto file = PNG::encode(px.data(), 37, 21);
    ASSERT_GT(file.size(), 8u);
    auto image = PNG::decode(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 37);
    EXPECT_EQ(image->height, 21);
    auto back = image->argb();
    EXPECT_EQ(back[0], 0xFF123456u);
    px[0] = 0xFF123456;
    EXPECT_EQ(back, px);
    EXPECT_EQ(image->rgba[4], 7);   // R of pixel (1, 0)
    EXPECT_EQ(image->rgba[7], 255); // A
}

TEST(PNG, RGBAKeepsAlpha) {
    std::vector<uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80};
    auto image = PNG::decode(PNG::encodeRGBA(rgba.data(), 2, 1));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rgba, rgba);
}

TEST(PNG, EncodeRefusesImpossibleSizes) {
    uint32_t one = 0;
    EXPECT_TRUE(PNG::encode(&one, 0, 1).empty());
    EXPECT_TRUE(PNG::encode(&one, 1, -1).empty());
    EXPECT_TRUE(PNG::encode(nullptr, 1, 1).empty());
    EXPECT_TRUE(PNG::encode(&one, PNG::maxDimension + 1, 1).empty());
}

TEST(PNG, DecodeRefusesDamagedAndOversizedInput) {
    auto px = gradient(64, 64);
    auto file = PNG::encode(px.data(), 64, 64);
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(PNG::decode(std::vector<uint8_t>{}));
    EXPECT_FALSE(PNG::decode(std::vector<uint8_t>(file.begin(), file.begin() + 8)));
    // These cuts fall inside the IHDR data, in the next chunk's header, midway, and one byte
    // before the 12-byte IEND chunk.
    for (size_t cut : {size_t(20), size_t(40), file.size() / 2, file.size() - 13})
        EXPECT_FALSE(PNG::decode(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(cut)))) << cut;
    // Above the pixel budget.
    EXPECT_FALSE(PNG::decode(file, 64 * 64 - 1));
    // The budget is inclusive: 4096 pixels pass a limit of 4096.
    EXPECT_TRUE(PNG::decode(file, 64 * 64));
    // A header claiming a huge picture (IHDR width patched, CRC fixed) is refused.
    auto huge = file;
    huge[16] = 0x7F;
    // The CRC covers the chunk's type and data, 4 + 13 bytes from offset 12, and is stored
    // big-endian at 29. Without a matching one, the refusal could come from the checksum instead
    // of the size.
    uint32_t crc = Checksums::crc32(std::span<const uint8_t>(huge).subspan(12, 17));
    for (int i = 0; i < 4; ++i) huge[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_FALSE(PNG::decode(huge));
    // Random flips anywhere never crash.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        auto bad = file;
        // Offsets start at 8 to spare the signature, and the XOR value is never zero, so each flip
        // changes its byte. The fixed seed makes a failure repeatable.
        for (int k = 0; k < 4; ++k) bad[8 + rng() % (bad.size() - 8)] ^= static_cast<uint8_t>(1 + rng() % 255);
        auto image = PNG::decode(bad);
        if (image) {
            EXPECT_EQ(image->rgba.size(), size_t(image->width) * size_t(image->height) * 4);
        }
    }
}
