// The console's FM chip: registers, timers, LFO, DAC and ladder sums, operators.

#include "systems/megadrive/YM2612.hpp"

#include <gtest/gtest.h>

using vantile::md::YM2612;

namespace {

struct YM2612Fixture : ::testing::Test {
    YM2612 ym{904232, 53693175.0};
    void write(int address, int value, int64_t master = 0) {
        ym.address = address;
        ym.writeData(uint8_t(value), master);
    }
    // Runs n samples and returns the last left and right sums.
    std::pair<int64_t, int64_t> run(int n) {
        for (int i = 0; i < n; ++i) {
            ym.sample(ym.nextSample);
            ym.nextSample += YM2612::samplePeriod;
        }
        return {ym.lastLeft, ym.lastRight};
    }
};

}  // namespace

TEST_F(YM2612Fixture, Tables) {
    EXPECT_EQ(YM2612::logSin()[0], 2137);
    EXPECT_EQ(YM2612::logSin()[1], 1731);
    EXPECT_EQ(YM2612::logSin()[255], 0);
    EXPECT_EQ(YM2612::expTable()[0], 2042);
    EXPECT_EQ(YM2612::expTable()[128], 1444);
    EXPECT_EQ(YM2612::expTable()[255], 1024);
    EXPECT_EQ(YM2612::pmDepth(), (std::array<int, 8>{0, 129, 254, 380, 532, 761, 1532, 3099}));
    EXPECT_EQ(YM2612::egIncrement(49, 3), 2);
    EXPECT_EQ(YM2612::egIncrement(60, 0), 8);
    EXPECT_EQ(YM2612::egIncrement(1, 1), 0);
}

TEST_F(YM2612Fixture, BusyTimersAndLFO) {
    write(0x2B, 0, 1000);
    EXPECT_EQ(ym.status(1000 + 1343) & 0x80, 0x80);
    EXPECT_EQ(ym.status(1000 + 1344) & 0x80, 0);
    // Timer A = 1,023 overflows every sample; timer B = 255 every 16 samples.
    write(0x24, 0xFF);
    write(0x25, 0x03);
    write(0x27, 0x05);
    run(1);
    EXPECT_TRUE(ym.timerAOverflow);
    write(0x27, 0x15);
    EXPECT_FALSE(ym.timerAOverflow);
    write(0x26, 0xFF);
    write(0x27, 0x0A);
    run(15);
    EXPECT_FALSE(ym.timerBOverflow);
    run(1);
    EXPECT_TRUE(ym.timerBOverflow);
    // Loading timer A twice reloads only on the first write.
    write(0x27, 0x00);
    write(0x24, 0x00);
    write(0x25, 0x00);
    write(0x27, 0x01);
    run(10);
    write(0x27, 0x01);
    EXPECT_EQ(ym.timerACounter, 10);
    // Switching the LFO off resets its step.
    write(0x22, 0x0F);
    run(20);
    EXPECT_GT(ym.lfoStep, 0);
    write(0x22, 0x07);
    EXPECT_EQ(ym.lfoStep, 0);
}

TEST_F(YM2612Fixture, KeyOnLatchesAndPorts) {
    struct Case {
        int value;
        int channel;  // -1: nothing keyed
    } cases[] = {{0xF0, 0}, {0xF4, 3}, {0xF2, 2}, {0xF3, -1}, {0xF7, -1}};
    for (auto c : cases) {
        ym.reset();
        write(0x28, c.value);
        for (int ch = 0; ch < 6; ++ch)
            for (int s = 0; s < 4; ++s) EXPECT_EQ(ym.ops[ch * 4 + s].keyOn, ch == c.channel) << c.value;
    }
    // Operator 2 (bit 5) is slot 2.
    ym.reset();
    write(0x28, 0x20);
    EXPECT_TRUE(ym.ops[2].keyOn);
    EXPECT_FALSE(ym.ops[1].keyOn);
    // 0xA4 alone changes nothing until 0xA0 is written.
    write(0x30, 0x01);
    write(0xA4, 0x22);
    EXPECT_EQ(ym.channels[0].fnum, 0);
    write(0xA0, 0x00);
    EXPECT_EQ(ym.channels[0].fnum, 0x200);
    EXPECT_EQ(ym.channels[0].block, 4);
    // 0xA8 on port 1 is stored only.
    write(0x1A8, 0x55);
    EXPECT_EQ(ym.regs[0x1A8], 0x55);
    EXPECT_EQ(ym.ch3Fnum[0], 0);
    write(0xA8, 0x55);
    EXPECT_EQ(ym.ch3Fnum[0], 0x55);
}

TEST_F(YM2612Fixture, DACAndLadderSums) {
    EXPECT_EQ(run(1), std::make_pair(int64_t{24}, int64_t{24}));  // six silent channels at +4
    write(0x2B, 0x80);
    write(0x2A, 0x80);
    EXPECT_EQ(run(1).first, 24);
    write(0x2A, 0xFF);
    EXPECT_EQ(run(1).first, 20 + 258);
    // Channel 6 panned right only: the left side gets +4 for it.
    write(0x1B6, 0x40);
    EXPECT_EQ(run(1), std::make_pair(int64_t{24}, int64_t{20 + 258}));
    write(0x2A, 0x00);  // o = -256: -260 on the right, -4 on the left
    EXPECT_EQ(run(1), std::make_pair(int64_t{20 - 4}, int64_t{20 - 260}));
}

TEST_F(YM2612Fixture, OperatorFrequencyEnvelopeAndOutput) {
    // F-number 0x400, block 4, mul 1: key code 18, increment 8,192; mul 0 halves.
    write(0x30, 0x01);
    write(0xA4, 0x24);
    write(0xA0, 0x00);
    EXPECT_EQ(ym.ops[0].keyCode, 18);
    EXPECT_EQ(ym.ops[0].increment, 8192u);
    write(0x30, 0x00);
    EXPECT_EQ(ym.ops[0].increment, 4096u);
    // Detune 5 (negative 1): 0 at key code 0, -8 at key code 31.
    EXPECT_EQ(YM2612::detune(1, 0), 0);
    EXPECT_EQ(YM2612::detune(1, 31), 8);
    write(0x30, 0x51);
    write(0xA4, 0x3F);
    write(0xA0, 0xFF);
    EXPECT_EQ(ym.ops[0].keyCode, 31);
    EXPECT_EQ(ym.ops[0].increment, uint32_t(((0x7FF << 7) >> 1) - 8) & 0xFFFFF);
    // AR 31, KS 0: instant attack at key on.
    write(0x50, 0x1F);
    write(0x28, 0x10);
    EXPECT_EQ(ym.ops[0].envelope, 0);
    EXPECT_EQ(ym.ops[0].stage, 1);
    // SL 0: sustain at once; SL 15 decays until 992.
    ym.stepEnvelope(0);
    EXPECT_EQ(ym.ops[0].stage, 2);
    write(0x80, 0xF0);
    ym.ops[0].stage = 1;
    ym.ops[0].envelope = 991;
    ym.stepEnvelope(0);
    EXPECT_EQ(ym.ops[0].stage, 1);
    ym.ops[0].envelope = 992;
    ym.stepEnvelope(0);
    EXPECT_EQ(ym.ops[0].stage, 2);
    // RR 0 still releases (rate 2 + ksr).
    write(0x80, 0x00);
    write(0x28, 0x00);
    int before = ym.ops[0].envelope;
    for (int i = 0; i < 8192; ++i) {
        ym.egCounter = i & 0xFFF;
        ym.stepEnvelope(0);
    }
    EXPECT_GT(ym.ops[0].envelope, before);
}

TEST_F(YM2612Fixture, OperatorOutputAlgorithmsAndFeedback) {
    // Phase index 0x100 at full level gives +8,168; 0x300 gives -8,168.
    auto& op = ym.ops[0];
    op.envelope = 0;
    op.stage = 2;
    op.tl = 0;
    op.increment = 0;
    ym.channels[0].algorithm = 7;
    op.phase = 0x100 << 10;
    ym.channelOutput(0);
    EXPECT_EQ(op.output, 8168);
    op.phase = 0x300 << 10;
    ym.channelOutput(0);
    EXPECT_EQ(op.output, -8168);
    // Attenuation 1,023 is silent.
    op.envelope = 1023;
    op.phase = 0x100 << 10;
    ym.channelOutput(0);
    EXPECT_EQ(op.output, 0);
    // AM with the LFO stopped: ams 3 attenuates by 126 (two factors of two, almost).
    op.envelope = 0;
    op.am = true;
    ym.channels[0].ams = 3;
    op.phase = 0x100 << 10;
    ym.channelOutput(0);
    EXPECT_EQ(op.output, (YM2612::expTable()[(504) & 0xFF] * 4) >> (504 >> 8));
    op.am = false;
    // Algorithm 7 with four full operators in phase clamps to 8,191.
    ym.channels[0].feedback = 0;
    for (int s = 0; s < 4; ++s) {
        ym.ops[s].envelope = 0;
        ym.ops[s].phase = 0x100 << 10;
        ym.ops[s].increment = 0;
    }
    EXPECT_EQ(ym.channelOutput(0), 8191);
    // Feedback 7 with the last outputs 8,000 and 7,000: modulation 1,875 on OP1.
    ym.channels[0].feedback = 7;
    ym.channels[0].feedback1 = 8000;
    ym.channels[0].feedback2 = 7000;
    ym.ops[0].phase = 0;
    ym.channelOutput(0);
    int p = 1875;
    int q = (p & 0x100) ? 255 - (p & 0xFF) : (p & 0xFF);
    int mag = (YM2612::expTable()[YM2612::logSin()[q] & 0xFF] * 4) >> (YM2612::logSin()[q] >> 8);
    EXPECT_EQ(ym.ops[0].output, (p & 0x200) ? -mag : mag);
}

TEST_F(YM2612Fixture, CSMKeysChannelThreeOnEveryTimerAOverflow) {
    write(0x52, 0x1F);  // channel 3 slot 0: AR 31
    write(0x4A, 0x00);
    ym.ops[8].envelope = 1023;
    write(0x24, 0xFF);
    write(0x25, 0x03);
    write(0x27, 0x81);  // CSM, timer A counting, flag not enabled
    run(1);
    EXPECT_FALSE(ym.timerAOverflow);
    for (int s = 8; s < 12; ++s) {
        EXPECT_FALSE(ym.ops[s].keyOn);
        EXPECT_EQ(ym.ops[s].stage, 3);
    }
    EXPECT_EQ(ym.ops[8].envelope, 0);  // the instant attack of AR 31 took effect
}

// One envelope clock of operator 0 from a set state, SSG-EG modes included.
TEST_F(YM2612Fixture, EnvelopeClockAndSSGModes) {
    struct Case {
        const char* name;
        int ssg, stage, envelope, ar, dr, sl;
        int egCounter;
        int wantStage, wantEnvelope;
        bool wantInverted;
        bool phaseCleared;
    };
    const Case cases[] = {
        {"hold: full attenuation", 0x9, 1, 0x200, 0, 0, 0, 0, 2, 0x3FF, false, false},
        {"hold and alternate: inverted", 0xB, 1, 0x200, 0, 0, 0, 0, 2, 0x3FF, true, false},
        {"hold in release keeps the level", 0x9, 3, 0x250, 0, 0, 0, 0, 3, 0x250, false, false},
        {"repeat: attack again from the start of the wave", 0x8, 2, 0x200, 0, 0, 0, 0, 0, 0x200, false, true},
        {"repeat and alternate: inverted, phase kept", 0xA, 2, 0x200, 0, 0, 0, 0, 0, 0x200, true, false},
        // The new rate 62 also makes this clock's decay step: 4 x 8 below 0x200.
        {"repeat with an instant attack", 0x8, 2, 0x3FF, 31, 0, 15, 0, 1, 32, false, true},
        {"below 0x200 the SSG decay steps four times", 0x8, 1, 0x100, 0, 31, 15, 0, 1, 0x100 + 32, false, false},
        {"without SSG the same decay steps once", 0x0, 1, 0x100, 0, 31, 15, 0, 1, 0x100 + 8, false, false},
        {"attack at rate 40 on a step of 1", 0x0, 0, 1023, 20, 0, 15, 2, 0, 1023 - 64, false, false},
        {"attack at rate 40 between steps", 0x0, 0, 1023, 20, 0, 15, 1, 0, 1023, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto& o = ym.ops[0];
        o = YM2612::Operator{};
        o.ssg = k.ssg, o.stage = k.stage, o.envelope = k.envelope;
        o.ar = k.ar, o.dr = k.dr, o.sl = k.sl;
        o.phase = 0x12345;
        ym.egCounter = k.egCounter;
        ym.stepEnvelope(0);
        EXPECT_EQ(o.stage, k.wantStage);
        EXPECT_EQ(o.envelope, k.wantEnvelope);
        EXPECT_EQ(o.ssgInverted, k.wantInverted);
        EXPECT_EQ(o.phase, k.phaseCleared ? 0u : 0x12345u);
    }
}

TEST_F(YM2612Fixture, SSGInversionAtOutputAndKeyOff) {
    auto& o = ym.ops[0];
    ym.channels[0].algorithm = 7;
    o.stage = 2;
    o.ssg = 0xC;  // inverted output while not released
    o.envelope = 0x200;
    o.phase = 0x100 << 10;
    ym.channelOutput(0);
    EXPECT_EQ(o.output, 8168) << "512 - 0x200 is full level";
    o.keyOn = true;
    o.envelope = 0x80;
    write(0x28, 0x00);
    EXPECT_EQ(o.stage, 3);
    EXPECT_EQ(o.envelope, 0x180) << "the inverted level becomes the real one";
}

TEST_F(YM2612Fixture, VibratoFollowsTheLFOTriangle) {
    struct Case {
        bool lfo;
        int pms, lfoStep;
        uint32_t wantIncrement;
    };
    // 8,192 x 3,099 x 16 / 2^21 = 193.7, truncated toward zero either way.
    for (Case k : {Case{true, 7, 16, 8192 + 193}, Case{true, 7, 112, 8192 - 193}, Case{true, 7, 64, 8192},
                   Case{false, 7, 16, 8192}, Case{true, 0, 16, 8192}}) {
        auto& o = ym.ops[0];
        ym.lfoEnabled = k.lfo;
        ym.lfoStep = k.lfoStep;
        ym.channels[0].pms = k.pms;
        o.increment = 8192;
        o.phase = 0;
        ym.channelOutput(0);
        EXPECT_EQ(o.phase, k.wantIncrement) << k.lfo << " " << k.pms << " " << k.lfoStep;
    }
}
