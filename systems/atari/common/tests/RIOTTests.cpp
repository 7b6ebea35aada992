#include <gtest/gtest.h>

#include "systems/atari/common/RIOT.hpp"
#include "systems/atari/common/TIAAudio.hpp"

using namespace vantile;
using namespace vantile::atari;

TEST(RIOT, TimerCountsWrapsAndRunsFastUntilRead) {
    RIOT r;
    r.reset();
    r.write(0x16, 10);  // TIM64T
    r.step();
    EXPECT_EQ(r.timer, 9);
    for (int i = 0; i < 64 * 9; ++i) r.step();
    EXPECT_EQ(r.timer, 0);
    for (int i = 0; i < 63; ++i) r.step();
    EXPECT_EQ(r.timer, 0);
    r.step();
    EXPECT_EQ(r.timer, 255);
    EXPECT_TRUE(r.timerFlag);
    // A read in the cycle of the wrap keeps the flag.
    EXPECT_EQ(r.read(0x04), 255);
    EXPECT_TRUE(r.timerFlag);
    r.step();
    r.step();
    EXPECT_EQ(r.timer, 253);
    EXPECT_EQ(r.read(0x05) & 0x80, 0x80);  // TIMINT does not clear it
    EXPECT_EQ(r.read(0x04), 253);          // INTIM does
    EXPECT_FALSE(r.timerFlag);
    for (int i = 0; i < 64; ++i) r.step();
    EXPECT_EQ(r.timer, 252);
}

TEST(RIOT, PortsDirectionsAndPA7Edge) {
    RIOT r;
    r.reset();
    r.portAInput = 0xA5;
    r.portBInput = 0x3F;
    EXPECT_EQ(r.read(0), 0xA5);
    EXPECT_EQ(r.read(2), 0x3F);
    r.write(3, 0x80);
    r.write(2, 0x80);
    EXPECT_EQ(r.read(2), 0xBF);
    // Falling edge selected (the reset default), PA7 goes low.
    r.portAInput = 0x25;
    r.checkPA7();
    EXPECT_EQ(r.read(5), 0x40);
    EXPECT_EQ(r.read(5), 0x00);  // read once
}

TEST(RIOT, StateRoundTripAndRefusal) {
    RIOT r;
    r.reset();
    r.ram[5] = 42;
    r.write(0x17, 3);
    StateWriter w;
    r.saveState(w);
    EXPECT_EQ(w.data.size(), 156u);
    RIOT s;
    StateReader rd(w.data);
    s.loadState(rd);
    ASSERT_TRUE(rd.ok());
    EXPECT_EQ(s.ram[5], 42);
    EXPECT_EQ(s.interval, 1024);
    auto bad = w.data;
    bad[129] = 7;  // interval 7
    StateReader rb(bad);
    RIOT t;
    t.loadState(rb);
    EXPECT_TRUE(rb.failed());
    EXPECT_EQ(t.interval, 1024);
}

TEST(TIAAudio, MixLevelsAndImmediateVolume) {
    TIAAudio a(3579545.4545, 59964);
    EXPECT_FLOAT_EQ(a.mix[0], 0.0f);
    EXPECT_FLOAT_EQ(a.mix[30], 1.0f);
    EXPECT_NEAR(a.mix[15], 2.0f / 3.0f, 1e-6);
    // Control 0: the pulse counter settles at 5, bit 0 set, so the volume is heard.
    a.channel0.control = 0;
    a.channel0.pulse = 3;
    for (int i = 0; i < 228 * 8; ++i) a.tick();
    EXPECT_EQ(a.channel0.pulse & 1, 1);
    a.setVolume(0, 15);
    EXPECT_NEAR(a.level, 2.0f / 3.0f, 1e-6);
    a.channel1.pulse = 5;
    a.setVolume(1, 15);
    EXPECT_FLOAT_EQ(a.level, 1.0f);
}

TEST(TIAAudio, FrequencyDividerAndTonePeriod) {
    // Control 4 toggles the output on each channel clock; frequency f clocks it every
    // (f + 1)-th audio clock, two audio clocks per line.
    TIAAudio a(3579545.4545, 59964);
    a.channel0.control = 4;
    a.channel0.frequency = 17;
    a.setVolume(0, 8);
    int toggles = 0;
    uint8_t last = a.channel0.output();
    for (int i = 0; i < 228 * 180; ++i) {
        a.tick();
        if (a.channel0.output() != last) {
            ++toggles;
            last = a.channel0.output();
        }
    }
    EXPECT_NEAR(toggles, 360 / 18, 1);
}

TEST(TIAAudio, StateRefusesOutOfRangeChannels) {
    TIAAudio a(3579545.4545, 59964);
    StateWriter w;
    a.saveState(w);
    auto bad = w.data;
    bad[8] = 16;  // channel 0 control
    TIAAudio b(3579545.4545, 59964);
    StateReader r(bad);
    b.loadState(r);
    EXPECT_TRUE(r.failed());
    StateReader ok(w.data);
    b.loadState(ok);
    EXPECT_TRUE(ok.ok());
}

// Advancing the timer by n cycles at once equals n single steps, across the four
// prescaler rates, the wrap past zero and the fast count after it; and the TIA sound's
// advance equals its clock by clock ticks across phase clocks and the frame's end.
TEST(RIOT, AdvanceMatchesSingleSteps) {
    const int writes[] = {0x14, 0x15, 0x16, 0x17};
    uint32_t x = 12345;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int trial = 0; trial < 400; ++trial) {
        RIOT a, b;
        a.reset();
        b.reset();
        uint8_t v = static_cast<uint8_t>(next() % 4 == 0 ? next() % 4 : next());
        int reg = writes[next() % 4];
        a.write(reg, v);
        b.write(reg, v);
        for (int chunk = 0; chunk < 6; ++chunk) {
            int64_t n = next() % (chunk == 0 ? 300000 : 3000);
            for (int64_t i = 0; i < n; ++i) a.step();
            b.advance(n);
            ASSERT_EQ(a.timer, b.timer) << trial;
            ASSERT_EQ(a.prescaler, b.prescaler) << trial;
            ASSERT_EQ(a.timerFlag, b.timerFlag) << trial;
            ASSERT_EQ(a.wrappedThisCycle, b.wrappedThisCycle) << trial;
            if (next() % 3 == 0) {
                int r = next() % 2 ? 0x04 : 0x05;
                ASSERT_EQ(a.read(r), b.read(r));
            }
        }
    }
    TIAAudio a(3579545.0, 262 * 228), b(3579545.0, 262 * 228);
    for (TIAAudio* t : {&a, &b}) {
        t->channel0.control = 4;
        t->channel0.volume = 15;
        t->channel1.control = 8;
        t->channel1.frequency = 3;
        t->channel1.volume = 9;
    }
    std::vector<float> outA, outB;
    a.sink = [&](const float* s, int n) { outA.insert(outA.end(), s, s + n); };
    b.sink = [&](const float* s, int n) { outB.insert(outB.end(), s, s + n); };
    for (int chunk = 0; chunk < 400; ++chunk) {
        int64_t n = next() % 700;
        for (int64_t i = 0; i < n; ++i) a.tick();
        b.advance(n);
        ASSERT_EQ(a.counter, b.counter);
        ASSERT_EQ(a.frameClocks, b.frameClocks);
    }
    EXPECT_EQ(outA, outB);
    EXPECT_FALSE(outA.empty());
}

// Frequency f clocks a channel on every (f + 1)-th audio clock, two audio clocks a line;
// a sound frame closes by itself every 59,736 colour clocks if the owner has not.
TEST(TIAAudio, ChannelClockRatesAndTheFrameLimit) {
    for (const auto& [frequency, every] : {std::pair<uint8_t, int>{0, 1}, {1, 2}, {17, 18}, {31, 32}}) {
        TIAAudio a(3579545.4545, 59964);
        a.channel0.frequency = frequency;
        int enabled = 0;
        const int audioClocks = 32 * 18 * 4;
        for (int i = 0; i < audioClocks / 2 * 228; ++i) {
            a.tick();
            if ((a.counter == 10 || a.counter == 82) && a.channel0.clockEnabled) ++enabled;
        }
        EXPECT_EQ(enabled, audioClocks / every) << int(frequency);
    }
    TIAAudio a(3579545.4545, 59964);
    int64_t delivered = 0;
    a.sink = [&](const float*, int n) { delivered += n; };
    for (int i = 0; i < 59735; ++i) a.tick();
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(a.frameClocks, 59735);
    a.tick();
    EXPECT_EQ(a.frameClocks, 0);
    EXPECT_NEAR(static_cast<double>(delivered), 59736 * 48000.0 / 3579545.4545, 2.0);
}
