#include "emukit/SpareBuffers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

using namespace vantile;

TEST(SpareBuffers, HandsOutOnlyStorageOfTheExactSizeAndKeepsTheLastSixteenLarge) {
    SpareBuffers<uint8_t> spare;
    std::vector<uint8_t> big(100000, 0xAA);
    const uint8_t* storage = big.data();
    spare.give(std::move(big));
    spare.give(std::vector<uint8_t>(1000, 1));  // too small to be worth keeping
    EXPECT_EQ(spare.take(1000).capacity(), 0u);
    EXPECT_EQ(spare.take(99999).capacity(), 0u);
    EXPECT_EQ(spare.take(100001).capacity(), 0u);
    std::vector<uint8_t> back = spare.take(100000);
    EXPECT_EQ(back.data(), storage);
    EXPECT_EQ(back.size(), 100000u);
    EXPECT_EQ(spare.take(100000).capacity(), 0u);  // handed out once

    // Seventeen given, sixteen kept: the first goes.
    for (size_t k = 0; k < 17; ++k) spare.give(std::vector<uint8_t>(70000 + 1000 * k));
    EXPECT_EQ(spare.take(70000).capacity(), 0u);
    for (size_t k = 1; k < 17; ++k) EXPECT_EQ(spare.take(70000 + 1000 * k).capacity(), 70000 + 1000 * k);
}

// However many machines a player goes through, what is kept stays bounded in bytes: the
// oldest go first, and one buffer larger than the bound is not kept at all.
TEST(SpareBuffers, KeepsAtMostSixtyFourMebibytesOfAType) {
    SpareBuffers<uint8_t> spare;
    constexpr size_t mib = size_t(1) << 20;
    for (size_t k = 0; k < 5; ++k) spare.give(std::vector<uint8_t>(20 * mib + k));
    EXPECT_EQ(spare.take(20 * mib).capacity(), 0u);
    EXPECT_EQ(spare.take(20 * mib + 1).capacity(), 0u);
    for (size_t k = 2; k < 5; ++k) EXPECT_EQ(spare.take(20 * mib + k).capacity(), 20 * mib + k);
    spare.give(std::vector<uint8_t>(65 * mib));
    EXPECT_EQ(spare.take(65 * mib).capacity(), 0u);
    // What was taken out no longer counts: three more fit again.
    for (size_t k = 0; k < 3; ++k) spare.give(std::vector<uint8_t>(20 * mib + k));
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(spare.take(20 * mib + k).capacity(), 20 * mib + k);
}

// Zeroing clears exactly the bytes asked for, whole pages (given back to the system) and
// the partial ones at both ends, whatever the alignment, and nothing around them.
TEST(SpareBuffers, ZeroBytesClearsTheRangeAndNothingAroundIt) {
    struct Case {
        size_t offset, length;
    };
    const Case cases[] = {{0, 3u << 20}, {100, (2u << 20) + 37}, {4096, 1u << 20}, {4095, 4097}, {1, 300000}, {7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " length " << c.length);
        std::vector<uint8_t> bytes((3u << 20) + 8192, 0x55);
        SpareBuffers<uint8_t>::zeroBytes(bytes.data() + c.offset, c.length);
        const auto end = bytes.begin() + std::ptrdiff_t(c.offset + c.length);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.offset), [](uint8_t b) { return b == 0x55; }));
        EXPECT_TRUE(std::all_of(bytes.begin() + std::ptrdiff_t(c.offset), end, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(end, bytes.end(), [](uint8_t b) { return b == 0x55; }));
        // Still ordinary memory: written and read back.
        std::fill(bytes.begin(), bytes.end(), uint8_t(0x66));
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0x66; }));
    }
}

TEST(SpareBuffers, ZeroedClearsWhatSpareStorageHeld) {
    for (size_t size : {size_t(2u << 20), size_t(300001), size_t(70000)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> old(size, 0xAA);
        const uint8_t* storage = old.data();
        SpareBuffers<uint8_t>::shared().give(std::move(old));
        std::vector<uint8_t> bytes;
        SpareBuffers<uint8_t>::zeroed(bytes, size);
        EXPECT_EQ(bytes.data(), storage);
        EXPECT_EQ(bytes.size(), size);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
    }
    std::vector<uint8_t> fresh(5, 9);  // no spare storage of the size: a buffer of its own
    SpareBuffers<uint8_t>::zeroed(fresh, 123457);
    EXPECT_EQ(fresh.size(), 123457u);
    EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](uint8_t b) { return b == 0; }));
}

TEST(SpareBuffers, FillAndCopyOverwriteWhatSpareStorageHeld) {
    std::vector<uint8_t> oldBytes(200000, 0xAA);
    const uint8_t* byteStorage = oldBytes.data();
    SpareBuffers<uint8_t>::shared().give(std::move(oldBytes));
    std::vector<uint8_t> bytes;
    SpareBuffers<uint8_t>::fill(bytes, 200000, 0x11);
    EXPECT_EQ(bytes.data(), byteStorage);
    EXPECT_EQ(bytes.size(), 200000u);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0x11; }));
    // Without spare storage of the size: a buffer of its own, filled alike.
    std::vector<uint8_t> other;
    SpareBuffers<uint8_t>::fill(other, 123457, 0x22);
    EXPECT_EQ(other.size(), 123457u);
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](uint8_t b) { return b == 0x22; }));

    std::vector<uint32_t> picture(70000);
    std::iota(picture.begin(), picture.end(), 5u);
    std::vector<uint32_t> oldWords(70000, 0xDEADBEEF);
    const uint32_t* wordStorage = oldWords.data();
    SpareBuffers<uint32_t>::shared().give(std::move(oldWords));
    std::vector<uint32_t> copy(10, 7);  // storage of another size is given up
    SpareBuffers<uint32_t>::copy(copy, picture);
    EXPECT_EQ(copy.data(), wordStorage);
    EXPECT_EQ(copy, picture);
    // Copied again into its own storage, over changed contents.
    std::fill(copy.begin(), copy.end(), 0u);
    SpareBuffers<uint32_t>::copy(copy, picture);
    EXPECT_EQ(copy.data(), wordStorage);
    EXPECT_EQ(copy, picture);
}

// Raw zeroed blocks: a block given back comes out again only for its exact size, and
// cleared.
TEST(SpareBlocks, HandsBackOnlyExactSizesCleared) {
    SpareBlocks spare;
    for (size_t size : {size_t(3u << 20) + 5, size_t(300001), size_t(70000)}) {
        SCOPED_TRACE(size);
        auto* p = static_cast<uint8_t*>(spare.take(size));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(std::all_of(p, p + size, [](uint8_t b) { return b == 0; }));
        std::fill(p, p + size, uint8_t(0xAA));
        spare.give(p, size);
        auto* other = static_cast<uint8_t*>(spare.take(size + 1));  // another size: fresh
        EXPECT_NE(other, p);
        spare.give(other, size + 1);
        auto* back = static_cast<uint8_t*>(spare.take(size));
        EXPECT_EQ(back, p);
        EXPECT_TRUE(std::all_of(back, back + size, [](uint8_t b) { return b == 0; }));
        spare.give(back, size);
    }
    // A small block is freed, not kept; the bounds on what is kept are the buffers' own
    // (one policy, tested above).
    void* small = spare.take(1000);
    spare.give(small, 1000);
}

TEST(SpareBlocks, ZeroedArrayIsZeroAndGoesBackToTheSharedSet) {
    uint32_t* first = nullptr;
    {
        auto a = SpareBlocks::zeroedArray<uint32_t>(100003);
        first = a.get();
        EXPECT_TRUE(std::all_of(a.get(), a.get() + 100003, [](uint32_t w) { return w == 0; }));
        std::fill(a.get(), a.get() + 100003, 0xDEADBEEFu);
    }
    auto b = SpareBlocks::zeroedArray<uint32_t>(100003);
    EXPECT_EQ(b.get(), first);
    EXPECT_TRUE(std::all_of(b.get(), b.get() + 100003, [](uint32_t w) { return w == 0; }));
}
