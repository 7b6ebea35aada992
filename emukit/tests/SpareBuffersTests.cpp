#include "emukit/SpareBuffers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

using namespace vantile;

TEST(SpareBuffers, HandsOutOnlyStorageOfTheExactSizeAndKeepsTheLastFourLarge) {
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

    // Five given, four kept: the first goes.
    for (size_t size : {70000, 80000, 90000, 100000, 110000}) spare.give(std::vector<uint8_t>(size));
    EXPECT_EQ(spare.take(70000).capacity(), 0u);
    for (size_t size : {80000, 90000, 100000, 110000}) EXPECT_EQ(spare.take(size).capacity(), size);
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
