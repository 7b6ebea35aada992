#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "systems/commodore/c64/MOS6581.hpp"

using namespace vantile;
using namespace vantile::c64;

namespace {

constexpr double palClock = 985248.0;

struct SID : MOS6581 {
    int64_t now = 0;
    SID() : MOS6581(palClock, 43408) {}
    void poke(int r, uint8_t v) { write(r, v, now); }
    uint8_t peek(int r) { return read(r, now); }
    void run(int64_t n) {
        now += n;
        runTo(now);
    }
};

}  // namespace

TEST(MOS6581Envelope, AttackZeroClimbsEveryNineClocksAndHoldsAtSustainFifteen) {
    SID s;
    s.poke(5, 0x00);
    s.poke(6, 0xF0);
    s.poke(4, 0x01);
    for (int k = 1; k <= 10; ++k) {
        s.run(8);
        EXPECT_EQ(s.voices[0].envCounter, k - 1);
        s.run(1);
        EXPECT_EQ(s.voices[0].envCounter, k);
    }
    s.run(9 * 300);
    EXPECT_EQ(s.voices[0].envCounter, 255);
    EXPECT_EQ(s.voices[0].envState, 1);
    // Register 28 reads the third voice's level.
    s.voices[2].envCounter = 77;
    EXPECT_EQ(s.peek(28), 77);
}

TEST(MOS6581Envelope, GateWithTheRateCounterPastThePeriodWaitsForTheWrap) {
    SID s;
    s.voices[0].rateCounter = 100;
    s.poke(5, 0x00);
    s.poke(4, 0x01);
    // 0x7FFF - 100 clocks to the top, one clock wraps to 1, eight more reach 9.
    s.run(0x7FFF - 100 + 8);
    EXPECT_EQ(s.voices[0].envCounter, 0);
    s.run(1);
    EXPECT_EQ(s.voices[0].envCounter, 1);
}

TEST(MOS6581Envelope, ReleaseToZeroHoldsEvenAfterTheRateChanges) {
    SID s;
    s.poke(5, 0x00);
    s.poke(6, 0xF0);
    s.poke(4, 0x01);
    s.run(9 * 260);
    ASSERT_EQ(s.voices[0].envCounter, 255);
    s.poke(4, 0x00);
    s.run(200000);
    EXPECT_EQ(s.voices[0].envCounter, 0);
    EXPECT_TRUE(s.voices[0].holdZero);
    s.poke(6, 0xF5);
    s.run(200000);
    EXPECT_EQ(s.voices[0].envCounter, 0);
}

TEST(MOS6581Envelope, DecayStopsAtTheSustainLevelTable) {
    for (int sustain : {0, 3, 8, 15}) {
        SID s;
        s.poke(5, 0x00);
        s.poke(6, static_cast<uint8_t>(sustain << 4));
        s.poke(4, 0x01);
        s.run(2000000);
        EXPECT_EQ(s.voices[0].envCounter, sustain * 17) << sustain;
    }
}

TEST(MOS6581Oscillator, TestBitHoldsAccumulatorResetsNoiseAndPulseReadsFull) {
    SID s;
    s.poke(14, 0x00);
    s.poke(15, 0x40);
    s.poke(18, 0x80);  // voice 2 noise
    s.run(5000);
    EXPECT_NE(s.voices[2].lfsr, 0x7FFFF8u);
    s.poke(18, 0x48);  // pulse + TEST
    EXPECT_EQ(s.voices[2].lfsr, 0x7FFFF8u);
    s.run(100);
    EXPECT_EQ(s.voices[2].acc, 0u);
    EXPECT_EQ(s.peek(27), 0xFF);
}

TEST(MOS6581Oscillator, WaveformsAndRegister27FollowTheThirdVoiceEvenWhenCutOff) {
    struct Case {
        uint8_t control;
        uint32_t acc;
        uint32_t pulseWidth;
        int expect;
    };
    for (Case k : {Case{0x20, 0x123456, 0, 0x123},   // sawtooth: top 12 bits
                   Case{0x10, 0x123456, 0, 0x246},   // triangle rising
                   Case{0x10, 0x923456, 0, 0xDB9},   // triangle falling (inverted)
                   Case{0x40, 0x800000, 0x800, 0xFFF},  // pulse at the width
                   Case{0x40, 0x7FF000, 0x800, 0x000},
                   Case{0x30, 0x123456, 0, 0x123 & 0x246}}) {  // combined waveforms AND
        SID s;
        s.poke(24, 0x8F);  // voice 2 cut off from the mix
        s.voices[2].acc = k.acc;
        s.voices[2].pulseWidth = k.pulseWidth;
        s.voices[2].control = k.control;
        s.run(1);  // freq 0: the accumulator stays
        EXPECT_EQ(s.voices[2].waveOut, k.expect) << std::hex << int(k.control) << " " << k.acc;
        EXPECT_EQ(s.peek(27), k.expect >> 4);
    }
}

TEST(MOS6581Oscillator, RingModulationAndHardSyncUseThePreviousVoice) {
    SID s;
    // Voice 0's ring source is voice 2: its top bit inverts voice 0's triangle.
    s.voices[0].acc = 0x123456;
    s.voices[2].acc = 0x800000;
    s.voices[0].control = 0x14;
    s.run(1);
    EXPECT_EQ(s.voices[0].waveOut, 0xDB9);
    // Voice 1 with SYNC restarts when voice 0's top bit rises.
    SID t;
    t.poke(0, 0x00);
    t.poke(1, 0x10);  // voice 0 freq 0x1000
    t.poke(8, 0x01);  // voice 1 freq 0x100
    t.poke(11, 0x02);
    t.voices[0].acc = 0x7FF800;
    t.voices[1].acc = 0x400000;
    t.run(1);
    EXPECT_EQ(t.voices[1].acc, 0u);
}

TEST(MOS6581Mix, VolumeWritesAloneAreAudibleAndReadsOfWriteOnlyRegistersGiveTheLastWrite) {
    SID s;
    for (int i = 0; i < 20; ++i) {
        s.poke(24, (i & 1) ? 0x0F : 0x00);
        s.run(500);
    }
    s.endFrame(s.now);
    std::vector<float> buf(2000);
    int64_t n = s.audio.read(buf.data(), static_cast<int64_t>(buf.size()));
    ASSERT_GT(n, 0);
    float peak = 0;
    for (int64_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(buf[static_cast<size_t>(i)]));
    EXPECT_GT(peak, 0.01f);

    s.poke(5, 0x5A);
    EXPECT_EQ(s.peek(0), 0x5A);
    EXPECT_EQ(s.peek(25), 0xFF);
    EXPECT_EQ(s.peek(26), 0xFF);
}

TEST(MOS6581State, RoundTripContinuesIdenticallyAndBadFieldsKeepTheOldState) {
    SID a;
    a.poke(0, 0x34);
    a.poke(1, 0x12);
    a.poke(5, 0x22);
    a.poke(6, 0xA4);
    a.poke(4, 0x41);
    a.poke(23, 0xF1);
    a.poke(24, 0x1F);
    a.run(12345);
    a.endFrame(a.now);
    StateWriter w;
    a.save(w);
    SID b;
    StateReader r(w.data);
    b.load(r);
    ASSERT_TRUE(r.ok());
    a.now = b.now = 0;
    a.run(30000);
    b.run(30000);
    StateWriter wa, wb;
    a.save(wa);
    b.save(wb);
    EXPECT_EQ(wa.data, wb.data);

    // Voice 0 begins after the 36-byte register array and the last write byte.
    constexpr size_t voice = 37;
    struct Bad {
        size_t offset;
        uint8_t value;
    };
    // The filter's three levels and the output level follow the three 45-byte voices; a
    // top byte of 0x71 makes one finite but near 1e30.
    constexpr size_t levels = voice + 3 * 45;
    for (Bad bad : {Bad{0, 31}, Bad{voice + 3, 0x01}, Bad{voice + 23, 3}, Bad{voice + 25, 1},
                    Bad{voice + 32, 10}, Bad{voice + 36, 7}, Bad{levels + 3, 0x71}, Bad{levels + 15, 0x71}}) {
        std::vector<uint8_t> s = w.data;
        s[bad.offset] = bad.value;
        SID c;
        c.poke(24, 0x07);
        StateWriter before;
        c.save(before);
        StateReader rr(s);
        c.load(rr);
        EXPECT_TRUE(rr.failed()) << bad.offset;
        StateWriter after;
        c.save(after);
        EXPECT_EQ(before.data, after.data) << bad.offset;
    }
    // Waiting sound steps each in range but summing past what a level may reach: read out,
    // they would give a level no later state of this chip could hold.
    {
        SID loud;
        for (int64_t clock = 0; clock < 12000; clock += 1000) loud.audio.addDelta(clock, 6e8f);
        StateWriter hostile;
        loud.save(hostile);
        SID c;
        c.poke(24, 0x07);
        StateWriter before;
        c.save(before);
        StateReader rr(hostile.data);
        c.load(rr);
        EXPECT_TRUE(rr.failed()) << "pending steps past the range";
        StateWriter after;
        c.save(after);
        EXPECT_EQ(before.data, after.data);
    }
}

// Catching up in long runs must give exactly what catching up every clock gives: the
// accumulators, the noise registers (stepped once per run), the envelopes and every
// sound step, under writes of random registers at random times.
TEST(MOS6581State, LongCatchUpsMatchClockByClockUnderRandomWrites) {
    SID lazy, eager;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    static constexpr uint8_t waves[] = {0x10, 0x20, 0x40, 0x80, 0x11, 0x21, 0x41, 0x81, 0x15, 0x23, 0x09, 0x00, 0x61};
    for (int frame = 0; frame < 12; ++frame) {
        for (int64_t t = 0; t < 19656;) {
            const int64_t gap = 1 + next(900);
            for (int64_t k = 0; k < gap; ++k) eager.run(1);
            lazy.now += gap;
            t += gap;
            const int r = static_cast<int>(next(25));
            uint8_t v = static_cast<uint8_t>(next(256));
            if (r % 7 == 4) v = waves[next(sizeof waves)];
            if (r == 23) v &= 0xF0;  // no filter: the runs cover the unfiltered voices
            lazy.poke(r, v);
            eager.poke(r, v);
        }
        lazy.endFrame(lazy.now);
        eager.endFrame(eager.now);
        lazy.now = eager.now = 0;
        StateWriter a, b;
        lazy.save(a);
        eager.save(b);
        ASSERT_EQ(a.data, b.data) << "frame " << frame;
    }
}

// The noise register shifts on every rise of accumulator bit 19, also while another waveform
// plays: checked against the accumulator followed clock by clock, with frequencies that land
// exactly on the rise and runs of many lengths.
TEST(MOS6581Oscillator, NoiseRegisterFollowsBit19RisesDuringOtherWaveforms) {
    for (uint32_t freq : {0x0001u, 0x1234u, 0x8000u, 0xFFFFu, 0x4000u}) {
        for (int64_t length : {1, 15, 16, 17, 4095, 70000}) {
            SID s;
            s.poke(14, static_cast<uint8_t>(freq & 0xFF));
            s.poke(15, static_cast<uint8_t>(freq >> 8));
            s.poke(18, 0x28);  // sawtooth with TEST: accumulator 0, noise register reset
            s.poke(18, 0x20);
            s.run(length);
            uint32_t acc = 0, lfsr = 0x7FFFF8;
            for (int64_t k = 0; k < length; ++k) {
                uint32_t nextAcc = (acc + freq) & 0xFFFFFF;
                if (~acc & nextAcc & 0x080000) lfsr = ((lfsr & 0x3FFFFF) << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1);
                acc = nextAcc;
            }
            EXPECT_EQ(s.voices[2].acc, acc) << freq << " " << length;
            EXPECT_EQ(s.voices[2].lfsr, lfsr) << freq << " " << length;
        }
    }
}
