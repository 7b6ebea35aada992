/*
 * Pushes numbered samples into small rings and reads them back, so that lost, repeated or
 * misplaced frames show up as wrong numbers. Output is interleaved: frame i lands in out[2 * i]
 * and out[2 * i + 1].
 */
#include "emukit/AudioAccumulator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantile;

TEST(AudioAccumulator, PcmConversionTable) {
    struct Case {
        float in;
        int16_t out;
    };
    // Scaling is by 32767 with the fraction cut towards zero: 0.5 gives 16383.5, so 16383. Only
    // input below -1 reaches -32768, by clamping.
    for (Case c : {Case{0.5f, 16383}, {-0.5f, -16383}, {1.0f, 32767}, {-1.0f, -32767}, {-2.0f, -32768},
                   {3.0f, 32767}, {0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
                   {std::numeric_limits<float>::infinity(), 32767}, {-std::numeric_limits<float>::infinity(), -32768}})
        EXPECT_EQ(AudioAccumulator::pcm(c.in), c.out) << c.in;
}

// The 7s are sentinels an empty read must not overwrite. Zero and negative counts must not consume
// the waiting frame either.
TEST(AudioAccumulator, EmptyReadLeavesDestinationAlone) {
    AudioAccumulator acc(4);
    int16_t out[2] = {7, 7};
    EXPECT_EQ(acc.read(out, 1), 0);
    EXPECT_EQ(out[0], 7);
    acc.push(1, 2);
    EXPECT_EQ(acc.read(out, 0), 0);
    EXPECT_EQ(acc.read(out, -3), 0);
    EXPECT_EQ(acc.availableFrames(), 1);
}

TEST(AudioAccumulator, FullRingDropsTheOldestFrames) {
    AudioAccumulator acc(5);
    // Eight pushes into five slots lose frames 0 to 2, leaving 3 to 7.
    for (int i = 0; i < 8; ++i) acc.push(static_cast<int16_t>(i), static_cast<int16_t>(-i));
    EXPECT_EQ(acc.availableFrames(), 5);
    int16_t out[20] = {};
    ASSERT_EQ(acc.read(out, 10), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[2 * i], i + 3);
        EXPECT_EQ(out[2 * i + 1], -(i + 3));
    }
    EXPECT_EQ(acc.availableFrames(), 0);
}

TEST(AudioAccumulator, PartialReadsKeepOrderAcrossTheWrap) {
    AudioAccumulator acc(4);
    int16_t out[8] = {};
    for (int16_t i = 0; i < 3; ++i) acc.push(i);
    ASSERT_EQ(acc.read(out, 2), 2);  // read position now 2
    for (int16_t i = 3; i < 6; ++i) acc.push(i);  // writes 3, 0, 1: wraps
    ASSERT_EQ(acc.availableFrames(), 4);
    ASSERT_EQ(acc.read(out, 3), 3);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 2);  // mono frames carry the sample on both channels
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[4], 4);
    ASSERT_EQ(acc.read(out, 3), 1);
    EXPECT_EQ(out[0], 5);
}

TEST(AudioAccumulator, ClearRestartsAtTheFrontOfTheRing) {
    AudioAccumulator acc(3);
    acc.push(1, 1);
    acc.push(2, 2);
    acc.clear();
    EXPECT_EQ(acc.availableFrames(), 0);
    // Three pushes fill the ring exactly, so a frame surviving the clear would upset the count or
    // the order.
    for (int16_t i = 10; i < 13; ++i) acc.push(i, i);
    int16_t out[6] = {};
    ASSERT_EQ(acc.read(out, 3), 3);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[4], 12);
}
