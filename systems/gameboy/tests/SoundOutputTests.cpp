// The sound unit's output stage: the high-pass that takes away the DAC's constant offset
// (y = x - state, state = x - 0.99633664 y) and the scaling of y to 16 bits (x 0.36 x
// 32767, clamped, truncated toward zero).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "emukit/AudioAccumulator.hpp"

#include "systems/gameboy/GBAPU.hpp"

namespace vantile::gb {
namespace {

TEST(SoundOutput, OneSampleFromSilence) {
    // A level met first, with the filter at rest: it passes whole, scaled and truncated
    // toward zero, and clamped to the 16-bit range.
    struct Case {
        float x;
        int16_t expected;
    };
    const Case cases[] = {
        {0.25f, 2949},    // 2949.03
        {-0.25f, -2949},  // -2949.03: toward zero, not down
        {0.9f, 10616},    // 10616.51: not rounded
        {2.9f, 32767},    // 34208.75
        {-2.9f, -32768},  // -34208.75
        {0.0f, 0},
    };
    for (const Case& c : cases) {
        float state = 0;
        EXPECT_EQ(GBAPU::outputSample(c.x, state), c.expected) << c.x;
    }
}

TEST(SoundOutput, AConstantLevelDecaysAtTheFiltersRate) {
    // Each sample of a constant level keeps 0.99633664 of the one before.
    const int16_t expected[][2] = {{0, 5898}, {1, 5876}, {10, 5685}, {100, 4086}, {189, 2947}, {1000, 150}, {2000, 3}};
    float state = 0;
    std::vector<int16_t> out;
    for (int n = 0; n <= 2000; ++n) out.push_back(GBAPU::outputSample(0.5f, state));
    for (const auto& [n, level] : expected) EXPECT_EQ(out[static_cast<size_t>(n)], level) << "sample " << n;
    // The state has followed the level to within the last sample's (0.5 x 0.99633664^2000).
    EXPECT_NEAR(state, 0.5f, 4e-4f);
}

TEST(SoundOutput, TheUnitsFramesGoThroughTheStage) {
    // The wave channel at full volume on constant samples, on both sides: a level that
    // holds, which after the step's first samples leaves the stage decaying by
    // 0.99633664 a sample, the same on both sides.
    GBAPU apu(false);
    apu.powerOn(false);
    int64_t t = 16;
    apu.write(0x26, 0x00, t += 8);
    apu.write(0x26, 0x80, t += 8);
    apu.write(0x24, 0x77, t += 8);
    apu.write(0x25, 0x44, t += 8);
    for (int i = 0x30; i < 0x40; ++i) apu.write(i, 0xFF, t += 8);
    apu.write(0x1A, 0x80, t += 8);
    apu.write(0x1C, 0x20, t += 8);
    apu.write(0x1D, 0x00, t += 8);
    apu.write(0x1E, 0x87, t += 8);
    AudioAccumulator out(32768);
    for (int frame = 0; frame < 3; ++frame) apu.endFrame(140448, out);
    std::vector<int16_t> sound(static_cast<size_t>(2 * out.availableFrames()));
    const int64_t n = out.read(sound.data(), out.availableFrames());
    ASSERT_GE(n, 3 * 803);
    auto left = [&](int64_t i) { return sound[static_cast<size_t>(2 * i)]; };
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(left(i), sound[static_cast<size_t>(2 * i + 1)]) << i;
    const int16_t first = left(300), later = left(500);
    ASSERT_GT(std::abs(first), 1000);
    EXPECT_NEAR(double(later) / first, std::pow(0.99633664, 200), 0.002);
}

}  // namespace
}  // namespace vantile::gb
