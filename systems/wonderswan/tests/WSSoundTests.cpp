// Wave stepping, sweep, noise, voice and the output filter.
#include "systems/wonderswan/WSMachine.hpp"
#include "systems/wonderswan/tests/WSTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantile::ws {
namespace {

// An idle machine whose sound unit the tests clock directly. `frequency` writes straight into
// `io`, past the port handlers. `s` refers into `m`, so `m` has to be declared first.
struct Unit {
    WSMachine m{testing::idle(), true};
    WSSound& s = m.sound;
    void frequency(int channel, int f) {
        m.io[0x80 + 2 * channel] = static_cast<uint8_t>(f);
        m.io[0x81 + 2 * channel] = static_cast<uint8_t>(f >> 8);
    }
};

// A step lasts 2048 - f cycles: 2047 gives one step a cycle, while 0 needs 2048, so 2047 cycles
// leave the index at 5 and one more moves it to 6.
TEST(WSSound, WavePeriodFollowsFrequency) {
    Unit u;
    u.m.io[0x90] = 0x01;
    u.frequency(0, 2047);
    u.s.index[0] = 5;
    u.s.run(256);
    EXPECT_EQ(u.s.index[0], 5) << "256 steps of one cycle each";
    u.frequency(0, 0);
    u.s.run(2047);
    EXPECT_EQ(u.s.index[0], 5);
    u.s.run(1);
    EXPECT_EQ(u.s.index[0], 6);
    u.m.io[0x90] = 0x00;
    u.s.run(5000);
    EXPECT_EQ(u.s.index[0], 6) << "a disabled channel keeps its place";
}

// The sweep byte is signed, so 0xFF is -1: after 8192 cycles 0 - 1 wraps to 0x7FF, read back as
// 0xFF and 0x07.
TEST(WSSound, SweepWrapsWithinElevenBits) {
    Unit u;
    u.m.io[0x90] = 0x44;
    u.m.io[0x8C] = 0xFF;
    u.m.io[0x8D] = 0;
    u.frequency(2, 0);
    u.s.run(8191);
    EXPECT_EQ(u.m.io[0x84], 0);
    u.s.run(1);
    EXPECT_EQ(u.m.io[0x84], 0xFF);
    EXPECT_EQ(u.m.io[0x85], 0x07);
}

// With bit 1 of the sound test register (0x95) the sweep steps every n + 1 processor
// cycles instead of every (n + 1) x 8192.
TEST(WSSound, SweepAtProcessorSpeed) {
    // Time 3 steps every 4 cycles, so 256 cycles give 64; time 31 gives 100 / 32 = 3; 4096 steps
    // wrap twice round 2048 to 0.
    struct {
        uint8_t time, test;
        int cycles, frequencyAfter;
    } cases[] = {{0, 0x02, 256, 256}, {3, 0x02, 256, 64}, {31, 0x02, 100, 3}, {0, 0x02, 4096, 0}, {0, 0x00, 256, 0},
                 {0, 0x00, 8192, 1}, {0, 0x01, 256, 0}};
    for (const auto& c : cases) {
        Unit u;
        u.m.io[0x90] = 0x44;
        u.m.io[0x8C] = 0x01;
        u.m.io[0x8D] = c.time;
        u.m.io[0x95] = c.test;
        u.frequency(2, 0);
        for (int done = 0; done < c.cycles; done += 256) u.s.run(std::min(256, c.cycles - done));
        EXPECT_EQ(u.m.io[0x84] | (u.m.io[0x85] & 7) << 8, c.frequencyAfter) << int(c.time) << " " << c.cycles;
    }
}

TEST(WSSound, NoiseRegister) {
    Unit u;
    u.m.io[0x90] = 0x88;
    u.m.io[0x8E] = 0x10;
    u.frequency(3, 2047);
    u.s.run(1);
    EXPECT_EQ(u.s.lfsr, 1) << "equal bits shift in a 1";
    EXPECT_EQ(u.s.noiseBit, 1);
    EXPECT_EQ(u.m.portIn8(0x92), 1);
    // Written through the port, not into `io`, so that the handler acts on bit 3 and clears the
    // register.
    u.m.portOut8(0x8E, 0x18);
    EXPECT_EQ(u.s.lfsr, 0);
    u.m.io[0x90] = 0x80;  // noise without the channel: nothing moves
    u.s.run(100);
    EXPECT_EQ(u.s.lfsr, 0);
}

// 0x80 halves to 64, so each side holds 2 x 64 / 1024 = 0.125. A stereo frame takes 64 cycles,
// hence four samples after 128.
TEST(WSSound, VoiceHalfVolumeAddsHalfTheSample) {
    Unit u;
    u.m.io[0x90] = 0x20;
    u.m.io[0x89] = 0x80;
    u.m.io[0x94] = 0x05;
    u.s.run(128);
    ASSERT_EQ(u.s.samples.size(), 4u);
    EXPECT_FLOAT_EQ(u.s.samples[0], 2.0f * 64 / 1024);
    EXPECT_FLOAT_EQ(u.s.samples[1], u.s.samples[0]);
    EXPECT_EQ(u.s.samples[2], u.s.samples[0]);
    u.s.samples.clear();
    u.s.run(128 * 2);
    EXPECT_LT(u.s.samples[4], u.s.samples[0]) << "a held level decays";
    EXPECT_GT(u.s.samples[4], 0.0f);
}

TEST(WSSound, FrameGives636StereoFrames) {
    WSMachine m(testing::idle(), false);
    m.runFrame();
    EXPECT_EQ(m.sound.samples.size(), 636u * 2);
}

}  // namespace
}  // namespace vantile::ws
