#include "emukit/ROMImage.hpp"

#include <gtest/gtest.h>

using namespace vantile;

namespace {
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 8));
    return v;
}
}  // namespace

TEST(ROMImage, CopierHeaderIsDroppedOnlyForTheTellTaleSize) {
    EXPECT_TRUE(ROMImage::withoutCopierHeader(counting(512)).empty());
    const auto withHeader = counting(16896);
    EXPECT_EQ(ROMImage::withoutCopierHeader(withHeader), std::vector<uint8_t>(withHeader.begin() + 512, withHeader.end()));
    for (size_t n : {size_t(0), size_t(511), size_t(16384), size_t(16385), size_t(16384 * 3 + 513)})
        EXPECT_EQ(ROMImage::withoutCopierHeader(counting(n)), counting(n)) << n;
}

// The header's length for a file's size is what withoutCopierHeader drops from it.
TEST(ROMImage, CopierHeaderLengthIsWhatIsDropped) {
    const struct {
        size_t size, header;
    } cases[] = {{0, 0}, {511, 0}, {512, 512}, {513, 0}, {16384, 0}, {16896, 512}, {16384 * 3 + 512, 512},
                 {16384 * 3 + 513, 0}, {1024, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ROMImage::copierHeaderLength(c.size), c.header) << c.size;
        EXPECT_EQ(ROMImage::withoutCopierHeader(counting(c.size)).size(), c.size - c.header) << c.size;
    }
}

TEST(ROMImage, InterleavedMegaDriveImageIsRebuiltBlockByBlock) {
    // Build a plain image, interleave it the way the copier stored it, and get it back.
    const auto plain = counting(3 * 16384);
    std::vector<uint8_t> copier(512, 0);
    copier[8] = 0xAA;
    copier[9] = 0xBB;
    for (size_t k = 0; k < plain.size(); k += 16384) {
        std::vector<uint8_t> block(16384);
        for (size_t i = 0; i < 8192; ++i) {
            block[8192 + i] = plain[k + 2 * i];  // even bytes in the second half
            block[i] = plain[k + 2 * i + 1];     // odd bytes in the first half
        }
        copier.insert(copier.end(), block.begin(), block.end());
    }
    EXPECT_EQ(ROMImage::megaDrive(copier), plain);

    const auto one = [] { auto v = counting(16896); v[8] = 0xAA; v[9] = 0xBB; return v; }();
    const auto out = ROMImage::megaDrive(one);
    ASSERT_EQ(out.size(), 16384u);
    EXPECT_EQ(out[0], one[512 + 8192]);
    EXPECT_EQ(out[1], one[512]);

    // The right size without the marker is not a copier image.
    auto unmarked = one;
    unmarked[9] = 0;
    EXPECT_EQ(ROMImage::megaDrive(unmarked), unmarked);
}

TEST(ROMImage, ByteSwappedMegaDriveImageIsSwappedBack) {
    auto plain = counting(1001);  // odd length: the last byte stays put
    std::copy_n("SEGA GENESIS", 12, plain.begin() + 256);
    EXPECT_EQ(ROMImage::megaDrive(plain), plain);

    auto swapped = plain;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    ASSERT_EQ(std::string(swapped.begin() + 256, swapped.begin() + 260), "ESAG");
    EXPECT_EQ(ROMImage::megaDrive(swapped), plain);

    // Too short to hold the header: left alone whatever it holds.
    auto tiny = std::vector<uint8_t>(260, 0);
    std::copy_n("ESAG", 4, tiny.begin() + 256);
    tiny[8] = 0xAA;
    tiny[9] = 0xBB;
    EXPECT_EQ(ROMImage::megaDrive(tiny), tiny);
    EXPECT_TRUE(ROMImage::megaDrive({}).empty());
}
