// The noise channel's shift register and prescaler, and the channel mask, seen through
// the Color model's PCM34 register (noise in its high nibble) and the mixed output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "emukit/AudioAccumulator.hpp"

#include "systems/gameboy/GBAPU.hpp"

namespace vantile::gb {
namespace {

// Noise at full volume with divisor code 0: the prescaler steps every 2 sound cycles and
// shift s lets the LFSR step every 2^(s+1) of them (s below 14). Returns the channel's
// output sampled once per `every` units for `count` samples, from `start` on.
std::vector<int> noiseOutput(uint8_t nr43, int64_t start, int64_t every, int count) {
    GBAPU apu(true);
    apu.powerOn(true);
    int64_t t = 16;
    apu.write(0x21, 0xF0, t += 8);
    apu.write(0x22, nr43, t += 8);
    apu.write(0x23, 0x80, t += 8);
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(apu.pcm(1, t + start + i * every) >> 4);
    return out;
}

TEST(SoundNoise, ShiftRegisterRepeatsAfter127Or32767Steps) {
    struct Case {
        const char* what;
        uint8_t nr43;
        int period;
    };
    const Case cases[] = {{"7-bit", 0x08, 127}, {"15-bit", 0x00, 32767}};
    for (const Case& c : cases) {
        // One LFSR step every 4 sound cycles (16 units); sampled in the middle of a step.
        const int count = c.period + 300;
        const std::vector<int> out = noiseOutput(c.nr43, 2000 + 8, 16, count);
        int ones = 0;
        for (int i = 0; i + c.period < count; ++i) {
            ASSERT_EQ(out[static_cast<size_t>(i)], out[static_cast<size_t>(i + c.period)]) << c.what << " step " << i;
            ones += out[static_cast<size_t>(i)] != 0;
        }
        EXPECT_GT(ones, 0) << c.what;
        // No shorter repeat: the 7-bit period does not hold in 15-bit mode.
        if (c.period != 127) {
            bool differs = false;
            for (int i = 0; i + 127 < count && !differs; ++i) differs = out[static_cast<size_t>(i)] != out[static_cast<size_t>(i + 127)];
            EXPECT_TRUE(differs) << c.what;
        }
    }
}

TEST(SoundNoise, ShiftsOf14And15FreezeTheOutput) {
    for (uint8_t nr43 : {uint8_t{0xE0}, uint8_t{0xF0}, uint8_t{0xE8}}) {
        const std::vector<int> out = noiseOutput(nr43, 0, 64, 4000);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], out[0]) << std::hex << int(nr43) << " sample " << std::dec << i;
    }
    // Shift 3 moves within the same time.
    const std::vector<int> out = noiseOutput(0x30, 0, 64, 4000);
    bool moved = false;
    for (int v : out) moved |= v != out[0];
    EXPECT_TRUE(moved);
}

// Square 2 plays a 50 % tone on both sides for a frame, square 1's DAC off. Returns the
// loudest output sample and whether NR52 shows square 2 on.
std::pair<int, bool> square2Frame() {
    GBAPU apu(false);
    apu.powerOn(false);
    int64_t t = 16;
    apu.write(0x12, 0x00, t += 8);
    apu.write(0x24, 0x77, t += 8);
    apu.write(0x25, 0xFF, t += 8);
    apu.write(0x16, 0x80, t += 8);
    apu.write(0x17, 0xF0, t += 8);
    apu.write(0x18, 0x00, t += 8);
    apu.write(0x19, 0x86, t += 8);
    AudioAccumulator out(32768);
    apu.endFrame(140448, out);
    std::vector<int16_t> sound(static_cast<size_t>(2 * out.availableFrames()));
    const int64_t n = out.read(sound.data(), out.availableFrames());
    int peak = 0;
    // From the 100th sample on, past square 1's DAC switched on at power-on and off.
    for (int64_t i = 200; i < 2 * n; ++i) peak = std::max(peak, std::abs(int(sound[static_cast<size_t>(i)])));
    return {peak, (apu.read(0x26, 140448 + 8) & 0x02) != 0};
}

// GB_MUTE's bit n silences channel n (square 1, square 2, wave, noise) in the mix, the
// registers and NR52 unchanged. It is read once, on first use: a change after that is
// not seen. Each case runs in a fresh process; its exit code says what it heard: 1 the
// first frame silent, 2 a frame after the variable was cleared still silent, 4 NR52
// showing square 2 on in both.
int muteOutcome(const char* value) {
    if (value) setenv("GB_MUTE", value, 1);
    const auto [firstPeak, firstOn] = square2Frame();
    unsetenv("GB_MUTE");
    const auto [secondPeak, secondOn] = square2Frame();
    return (firstPeak == 0 ? 1 : 0) | (secondPeak == 0 ? 2 : 0) | (firstOn && secondOn ? 4 : 0);
}

TEST(SoundNoiseDeathTest, MutedChannelsAreSilentWithTheirRegistersUnchanged) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the switch
    EXPECT_EXIT(std::exit(muteOutcome(nullptr)), ::testing::ExitedWithCode(4), "");
    EXPECT_EXIT(std::exit(muteOutcome("15")), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(std::exit(muteOutcome("2")), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(std::exit(muteOutcome("+2")), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(std::exit(muteOutcome("1")), ::testing::ExitedWithCode(4), "");  // square 1 only
    EXPECT_EXIT(std::exit(muteOutcome("x")), ::testing::ExitedWithCode(4), "");  // not a number
}

}  // namespace
}  // namespace vantile::gb
