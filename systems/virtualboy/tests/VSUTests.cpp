// The sound unit's channels, envelopes, automatic stop, sweep and modulation, and its state.
#include "systems/virtualboy/VSU.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vantile;
using namespace vantile::vb;

namespace {

// Drives a bare sound unit through its register writes and a hand-moved clock, then reads its
// public fields to check channels, envelopes, sweep, modulation and noise. Writes carry the
// current time and do not move it; only stepping advances the clock and makes the unit catch up.
// The tests therefore set a channel's registers first, write its start register last, and then
// step. The last test takes the unit through its saved state instead, where a value out of range
// must make the reader fail.
struct Unit {
    VSU vsu;
    int64_t now = 0;
    void w(uint32_t address, uint8_t value) { vsu.write(address, value, now); }
    void steps(int n) {
        now += n * VSU::stepCycles;
        vsu.catchUp(now);
    }
    void fillWave(int wave, uint8_t value) {
        // Samples lie four addresses apart, so 32 of them fill the 0x80 bytes between one wave and
        // the next.
        for (int i = 0; i < 32; ++i) w(static_cast<uint32_t>(0x80 * wave + 4 * i), value);
    }
    // Channels count from 1 here but from 0 in vsu.channels: ch(5, 0x1C) is 0x51C and belongs to
    // channels[4].
    uint32_t ch(int c, uint32_t reg) const { return 0x400 + 0x40 * static_cast<uint32_t>(c - 1) + reg; }
};

TEST(VSU, FrequencyStepsThroughTheWave) {
    struct Case {
        int frequency;
        int steps;
        // One step is worth 120 ticks and the position moves every 2048 - frequency ticks. At
        // frequency 0, 17 steps give 2040 ticks, still short of 2048, and 18 give 2160, so one
        // move. At 2047 all 120 ticks move it, wrapping to 24.
        int64_t position;
    } cases[] = {{2047, 1, 120 % 32}, {0, 17, 0}, {0, 18, 1}, {1024, 9, 1}};
    for (const auto& c : cases) {
        Unit u;
        u.w(u.ch(1, 0x08), static_cast<uint8_t>(c.frequency));
        u.w(u.ch(1, 0x0C), static_cast<uint8_t>(c.frequency >> 8));
        u.w(u.ch(1, 0x00), 0x80);
        u.steps(c.steps);
        EXPECT_EQ(u.vsu.channels[0].position, c.position) << c.frequency << " " << c.steps;
    }
}

TEST(VSU, MixGains) {
    struct Case {
        uint8_t volume, envelope;
        int64_t left, right;  // per-step sums with every sample 63
    } cases[] = {{0xFF, 0xF0, 29 * 63, 29 * 63}, {0x10, 0x80, 2 * 63, 0}, {0xF0, 0x00, 0, 0}};
    for (const auto& c : cases) {
        Unit u;
        // The wave has to be filled before the channel starts, as writes to it are dropped during
        // play.
        u.fillWave(0, 63);
        u.w(u.ch(1, 0x04), c.volume);
        u.w(u.ch(1, 0x10), c.envelope);
        u.w(u.ch(1, 0x18), 0);
        u.w(u.ch(1, 0x00), 0x9F);
        u.steps(1);
        EXPECT_EQ(u.vsu.lastLeft, c.left);
        EXPECT_EQ(u.vsu.lastRight, c.right);
    }
}

TEST(VSU, AutoStopEnvelopeRepeatAndStopAll) {
    Unit u;
    u.w(u.ch(1, 0x00), 0xA0);  // auto, interval unit 1: 160 steps
    u.steps(159);
    EXPECT_TRUE(u.vsu.channels[0].active);
    u.steps(1);
    EXPECT_FALSE(u.vsu.channels[0].active);

    Unit e;
    e.w(e.ch(2, 0x10), 0xF0);  // 15, falling, interval 0
    e.w(e.ch(2, 0x14), 0x03);  // enabled, repeat
    e.w(e.ch(2, 0x00), 0x80);
    e.steps(640);
    EXPECT_EQ(e.vsu.channels[1].envelope, 14);
    e.steps(640 * 14);
    EXPECT_EQ(e.vsu.channels[1].envelope, 0);
    // With repeat set, the interval after 0 reloads the starting 15.
    e.steps(640);
    EXPECT_EQ(e.vsu.channels[1].envelope, 15);

    Unit g;
    g.w(g.ch(3, 0x10), 0x08);  // 0, rising
    g.w(g.ch(3, 0x14), 0x01);
    g.w(g.ch(3, 0x00), 0x80);
    // Fifteen intervals reach the top; the other five show that without repeat the level stays
    // there.
    g.steps(640 * 20);
    EXPECT_EQ(g.vsu.channels[2].envelope, 15);

    // Wave memory is locked while a channel plays.
    g.w(0x0, 5);
    EXPECT_EQ(g.vsu.waves[0], 0);
    // Writing 1 here stops all the channels, which unlocks the wave memory.
    g.w(0x580, 1);
    g.w(0x0, 5);
    EXPECT_EQ(g.vsu.waves[0], 5);
}

TEST(VSU, SweepAndModulationOfChannelFive) {
    Unit u;
    u.w(u.ch(5, 0x08), 1500 & 0xFF);
    u.w(u.ch(5, 0x0C), 1500 >> 8);
    u.w(u.ch(5, 0x1C), 0x18);  // interval 1, up, shift 0
    u.w(u.ch(5, 0x00), 0x80);
    EXPECT_FALSE(u.vsu.channels[4].active);  // 3000 does not fit, even with modulation off

    Unit m;
    for (int i = 0; i < 32; ++i) m.w(static_cast<uint32_t>(0x280 + 4 * i), static_cast<uint8_t>(i + 1));
    m.w(m.ch(5, 0x08), 100);
    m.w(m.ch(5, 0x14), 0x50);  // modulation on, no repeat
    m.w(m.ch(5, 0x1C), 0x10);  // interval 1 of 40 steps
    m.w(m.ch(5, 0x00), 0x80);
    m.steps(40);
    EXPECT_EQ(m.vsu.channels[4].frequency, 101);
    // That makes 41 intervals, but without repeat the table ends after its 32 entries. Each entry
    // is added to the written frequency, not to the last result, so the end is 100 + 32.
    m.steps(40 * 40);
    EXPECT_EQ(m.vsu.channels[4].frequency, 132);
    // A shorter interval written later cuts the current wait; channel 1's register does not.
    m.w(m.ch(5, 0x1C), 0x70);
    m.steps(40 + 3);  // the next wait is 280 steps
    m.w(m.ch(1, 0x1C), 0x10);
    EXPECT_GT(m.vsu.modCounter, 40);
    m.w(m.ch(5, 0x1C), 0x10);
    EXPECT_LE(m.vsu.modCounter, 40);
}

TEST(VSU, NoiseStartsWithSixtyThree) {
    Unit u;
    u.w(u.ch(6, 0x04), 0xFF);
    u.w(u.ch(6, 0x10), 0xF0);
    // 2048 - 2036 is 12, and a noise step takes ten times that, the 120 ticks of one sample.
    u.w(u.ch(6, 0x08), 2036 & 0xFF);  // one noise step per sample
    u.w(u.ch(6, 0x0C), 2036 >> 8);
    u.w(u.ch(6, 0x00), 0x80);
    u.steps(1);
    EXPECT_EQ(u.vsu.lfsr & 1, 1);
    EXPECT_EQ(u.vsu.channels[5].sample, 63);
}

TEST(VSU, StateRefusesBadTablesAndIndices) {
    Unit u;
    u.w(u.ch(1, 0x00), 0x80);
    u.steps(10);
    StateWriter good;
    u.vsu.save(good);
    {
        VSU other;
        StateReader r(good.data);
        other.load(r, u.now);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.remaining(), 0);
    }
    struct Edit {
        const char* name;
        void (*change)(VSU&);
    } edits[] = {
        {"position", [](VSU& v) { v.channels[0].position = 32; }},
        {"wave", [](VSU& v) { v.channels[0].wave = 8; }},
        {"tap", [](VSU& v) { v.tap = 8; }},
        {"last cycle far away", [](VSU& v) { v.lastCycle = 1'000'000'000'000LL; }},
        {"filter not a number", [](VSU& v) { v.outLeft = NAN; }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        VSU bad;
        // The field is set directly and saved as it stands, so the refusal has to come from load.
        e.change(bad);
        StateWriter w;
        bad.save(w);
        VSU other;
        StateReader r(w.data);
        other.load(r, 0);
        EXPECT_FALSE(r.ok());
    }
    StateWriter shortWaves;
    for (int c = 0; c < 6; ++c) {
        shortWaves.boolean(false);
        shortWaves.boolean(false);
        for (int i = 0; i < 9; ++i) shortWaves.integer(0);
        for (int i = 0; i < 3; ++i) shortWaves.boolean(false);
        for (int i = 0; i < 4; ++i) shortWaves.integer(0);
    }
    // One byte short of the 160 that five waves of 32 samples take.
    shortWaves.array(std::vector<uint8_t>(159));
    shortWaves.array(std::vector<uint8_t>(32));
    VSU other;
    StateReader r(shortWaves.data);
    other.load(r, 0);
    EXPECT_FALSE(r.ok());
}

}  // namespace
