// SCSP slots (pitch, loops, envelope times, LFOs, output stage) and the effect DSP.

#include "chips/scsp/SCSPTables.hpp"
#include "chips/scsp/tests/SCSPTestHost.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vantile::chips;
using namespace vantile::chips::test;

namespace {

// One cycle of a 16-bit sine, 256 samples, at byte address 0x1000.
void sineTable(SCSPSound& chip, uint32_t base = 0x1000) {
    for (int i = 0; i < 256; ++i) {
        auto v = static_cast<int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 256)));
        chip.ramWrite16(base + 2 * i, static_cast<uint16_t>(v));
    }
}

// A slot on the sine: direct out at full level, no key scaling, instant attack.
void sineSlot(SCSPSound& chip, int n, uint16_t octFns, uint16_t lpctl = 1, uint16_t lsa = 0, uint16_t lea = 256,
              bool keyOn = true) {
    slotWrite(chip, n, 1, 0x1000);
    slotWrite(chip, n, 2, lsa);
    slotWrite(chip, n, 3, lea);
    slotWrite(chip, n, 4, 0x001F);
    slotWrite(chip, n, 5, 0x3C1F);
    slotWrite(chip, n, 6, 0x0000);
    slotWrite(chip, n, 8, octFns);
    slotWrite(chip, n, 11, 0xE000);
    slotWrite(chip, n, 0, static_cast<uint16_t>((keyOn ? 0x1800 : 0) | (lpctl << 5)));
}

std::vector<double> left(const std::vector<std::pair<float, float>>& out) {
    std::vector<double> x;
    for (auto [l, r] : out) x.push_back(l);
    return x;
}

}  // namespace

TEST(SCSPSlots, SampledSinePlaysAtItsStep) {
    for (uint16_t octFns : {uint16_t(0x1200), uint16_t(0x0000), uint16_t(0x7A00), uint16_t(0x0955)}) {
        FakeHost host;
        SCSPSound chip(host);
        chip.registerWrite16(0x400, 0x000F);
        sineTable(chip);
        sineSlot(chip, 3, octFns);
        double step = SCSPSound::step(chip.slots[3]);
        auto x = left(render(chip, host, 32768));
        double expected = step / 4096.0 / 256.0;
        EXPECT_NEAR(cyclesPerSample(x) / expected, 1.0, 0.001) << std::hex << octFns;
    }
    SCSPSound::Slot s;
    s.data[8] = 0;
    EXPECT_EQ(SCSPSound::step(s), 0x1000u);
}

TEST(SCSPSlots, LoopModes) {
    FakeHost host;
    SCSPSound chip(host);
    sineTable(chip);
    // Mode 0 ends at the end address and keys the slot off.
    sineSlot(chip, 0, 0x0000, 0, 0, 100);
    render(chip, host, 98);
    EXPECT_TRUE(chip.slots[0].active);
    render(chip, host, 1);
    EXPECT_FALSE(chip.slots[0].active) << "the pass over the following position ends it";
    EXPECT_EQ(chip.slots[0].data[0] & 0x800, 0);

    // Mode 3 bounces between the loop addresses.
    sineSlot(chip, 1, 0x1000, 3, 10, 20);  // two samples a step
    int turns = 0;
    bool back = false;
    for (int i = 0; i < 200; ++i) {
        render(chip, host, 1);
        uint32_t index = chip.slots[1].curAddr >> 12;
        if (i > 10) {
            ASSERT_GE(index, 8u);
            ASSERT_LE(index, 21u);
        }
        if (chip.slots[1].backwards != back) ++turns;
        back = chip.slots[1].backwards;
    }
    EXPECT_GE(turns, 30);

    // Mode 2 plays forward to the loop start once, then from the end down to the start.
    sineSlot(chip, 2, 0x0000, 2, 10, 20);
    std::vector<uint32_t> trail;
    for (int i = 0; i < 60; ++i) {
        render(chip, host, 1);
        trail.push_back(chip.slots[2].curAddr >> 12);
    }
    EXPECT_EQ(trail[0], 1u);
    EXPECT_TRUE(chip.slots[2].backwards);
    for (size_t i = 12; i < trail.size(); ++i) {
        EXPECT_GE(trail[i], 10u);
        EXPECT_LE(trail[i], 20u);
        if (trail[i] != 19 && trail[i - 1] != 10) {
            EXPECT_EQ(trail[i] + 1, trail[i - 1]) << i;
        }
    }
}

TEST(SCSPSlots, EnvelopeTimesFollowTheRateTables) {
    const SCSPTables& t = scspTables();
    struct Case {
        uint16_t ar, d1r, dl, rr;
    };
    for (Case c : {Case{10, 12, 8, 14}, Case{16, 20, 4, 20}, Case{20, 24, 16, 22}}) {
        FakeHost host;
        SCSPSound chip(host);
        sineTable(chip);
        sineSlot(chip, 0, 0x0000, 1, 0, 256, false);
        slotWrite(chip, 0, 4, static_cast<uint16_t>((c.d1r << 6) | c.ar));
        slotWrite(chip, 0, 5, static_cast<uint16_t>(0x3C00 | (c.dl << 5) | c.rr));
        slotWrite(chip, 0, 0, 0x1820);
        // attack: from level 383 to the top
        int attack = 0;
        while (chip.slots[0].eg.state == SCSPSound::EGState::attack) {
            render(chip, host, 1);
            ++attack;
            ASSERT_LT(attack, 1000000);
        }
        double expectedAttack = std::ceil(double(0x3FF0000 - 0x17F0000) / t.ar[2 * c.ar]);
        EXPECT_NEAR(attack, expectedAttack, 1) << "AR " << c.ar;
        double ms = 1000.0 * attack / 44100.0;
        static const double attackMs[] = {8100, 6900, 6000, 4800, 4000, 3400, 3000, 2400, 2000, 1700, 1500,
                                          1200, 1000, 860,  760,  600,  500,  430,  380,  300,  250,  220,
                                          190,  150,  130,  110,  95,   76,   63,   55,   47,   38,   31,
                                          27,   24,   19,   15,   13,   12,   9.4,  7.9,  6.8,  6};
        EXPECT_NEAR(ms / (640.0 / 1023.0), attackMs[2 * c.ar], attackMs[2 * c.ar] * 0.01 + 0.05);
        // decay 1 down to the decay level
        int decay = 0;
        int32_t previous = chip.slots[0].eg.volume;
        while (chip.slots[0].eg.state == SCSPSound::EGState::decay1) {
            render(chip, host, 1);
            ASSERT_LE(chip.slots[0].eg.volume, previous);
            previous = chip.slots[0].eg.volume;
            ++decay;
            ASSERT_LT(decay, 10000000);
        }
        int32_t target = (31 - c.dl + 1) << 21;
        double expectedDecay = std::ceil(double(0x3FF0000 - target) / t.dr[2 * c.d1r]);
        EXPECT_NEAR(decay, expectedDecay, 2) << "D1R " << c.d1r;
        // release from where it is to silence, which ends the slot
        int32_t from = chip.slots[0].eg.volume;
        slotWrite(chip, 0, 0, 0x1020);
        int release = 0;
        while (chip.slots[0].active) {
            render(chip, host, 1);
            ++release;
            ASSERT_LT(release, 10000000);
        }
        EXPECT_NEAR(release, std::ceil(double(from) / t.dr[2 * c.rr]), 1) << "RR " << c.rr;
    }
}

TEST(SCSPSlots, KeyOnEdgesAndDirectSound) {
    FakeHost host;
    SCSPSound chip(host);
    chip.registerWrite16(0x400, 0x000F);
    sineTable(chip);
    // AR 31 with KRS 15 reaches the top at once and, with D1R 31, goes to decay 2.
    sineSlot(chip, 0, 0x0000, 1, 0, 256, false);
    slotWrite(chip, 0, 4, static_cast<uint16_t>((31 << 6) | 31));
    slotWrite(chip, 0, 0, 0x1820);
    render(chip, host, 1);
    EXPECT_EQ(chip.slots[0].eg.ar, 0x4000000);
    EXPECT_EQ(chip.slots[0].eg.volume, 0x3FF0000);
    EXPECT_EQ(chip.slots[0].eg.state, SCSPSound::EGState::decay2);
    // A second key-on while playing does not restart it.
    uint32_t at = chip.slots[0].curAddr;
    slotWrite(chip, 0, 0, 0x1820);
    render(chip, host, 1);
    EXPECT_GT(chip.slots[0].curAddr, at);
    // SDIR: the raw sample goes out; history gets twice the sample.
    chip.reset();
    chip.registerWrite16(0x400, 0x000F);
    sineTable(chip);
    sineSlot(chip, 5, 0x0000);
    slotWrite(chip, 5, 6, 0x01FF);  // SDIR, TL 255 ignored
    auto out = render(chip, host, 70);
    int16_t raw = static_cast<int16_t>(chip.ramRead16(0x1000 + 2 * 69));
    EXPECT_FLOAT_EQ(out[69].first, static_cast<float>(raw) / 32768.0f);
    EXPECT_FLOAT_EQ(out[69].second, static_cast<float>(raw) / 32768.0f);
    EXPECT_EQ(chip.ringBuffer[static_cast<size_t>((chip.bufPtr + 37) & 63)], 2 * raw) << "slot 5 of the last pass";
    // MVOL 0 is silent while the chip runs on.
    chip.registerWrite16(0x400, 0x0000);
    out = render(chip, host, 10);
    EXPECT_EQ(out[5].first, 0.0f);
}

TEST(SCSPSlots, PitchAndAmplitudeLFO) {
    FakeHost host;
    SCSPSound chip(host);
    chip.registerWrite16(0x400, 0x000F);
    sineTable(chip);
    sineSlot(chip, 0, 0x1000);
    // square pitch LFO at 0.17 Hz, depth 7: the first half is 494 cents up
    slotWrite(chip, 0, 9, static_cast<uint16_t>((1 << 8) | (7 << 5)));
    slotWrite(chip, 0, 0, 0x1820);
    auto x = left(render(chip, host, 20000));
    double expected = SCSPSound::step(chip.slots[0]) / 4096.0 / 256.0 * std::exp2(494.0 / 1200.0 * 127.0 / 128.0);
    EXPECT_NEAR(cyclesPerSample(x) / expected, 1.0, 0.005);

    // amplitude LFO (saw, depth 7): the level rises as the phase advances
    FakeHost host2;
    SCSPSound chip2(host2);
    chip2.registerWrite16(0x400, 0x000F);
    sineTable(chip2);
    sineSlot(chip2, 0, 0x1000);
    slotWrite(chip2, 0, 9, static_cast<uint16_t>((31 << 10) | 7));  // 172.3 Hz saw
    slotWrite(chip2, 0, 0, 0x1820);
    auto y = left(render(chip2, host2, 512));
    // the saw starts at full attenuation (-24 dB) and falls to none
    double early = 0, late = 0;
    for (int i = 1; i < 33; ++i) early = std::max(early, std::abs(y[i]));
    for (int i = 224; i < 256; ++i) late = std::max(late, std::abs(y[i]));
    EXPECT_GT(late, 4 * early);
}

TEST(SCSPTables, EdgesOfTheConstantTables) {
    const SCSPTables& t = scspTables();
    EXPECT_EQ(t.eg[1023], 4096);
    EXPECT_EQ(t.eg[0], 0);
    EXPECT_EQ(t.ar[62], 0x4000000);
    EXPECT_EQ(t.dr[62], 0x7FFFFFFF);
    EXPECT_EQ(t.lpan[0xE000], 16384);
    EXPECT_EQ(t.lpan[0x0000], 0);
    EXPECT_EQ(t.lpan[0xEF00], 0);
    EXPECT_EQ(t.rpan[0xEF00], 16384);
    EXPECT_EQ(t.pscales[0][0], 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(t.plfo[3][i] + 128, 1);
        EXPECT_LE(t.plfo[3][i] + 128, 254);
    }
}

TEST(SCSPDsp, FloatFormat) {
    struct Case {
        int32_t value;
        uint16_t word;
        int32_t back;
    };
    for (Case c : {Case{0x400000, 0x0000, 0x400000}, Case{1, 0x6001, 1}, Case{0, 0x6000, 0}, Case{-1, 0xE7FF, -1},
                   Case{0x123456, 0x111A, 0x123400}, Case{0x7FFFFF, 0x07FF, 0x7FF800}, Case{-0x800000, 0x8000, -0x800000}}) {
        EXPECT_EQ(scspFloatEncode(c.value), c.word) << std::hex << c.value;
        EXPECT_EQ(scspFloatDecode(c.word), c.back) << std::hex << c.word;
    }
}

namespace {

void program(SCSPSound& chip, int step, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3) {
    chip.registerWrite16(0x800 + 8 * step, w0);
    chip.registerWrite16(0x802 + 8 * step, w1);
    chip.registerWrite16(0x804 + 8 * step, w2);
    chip.registerWrite16(0x806 + 8 * step, w3);
}

}  // namespace

TEST(SCSPDsp, ProgramRunsMemoryCounterAndEdges) {
    FakeHost host;
    SCSPSound chip(host);
    // An all-zero started program clears efreg and counts dec down.
    chip.registerWrite16(0xBF0, 0);
    EXPECT_FALSE(chip.dsp.stopped);
    EXPECT_EQ(chip.dsp.lastStep, 0);
    chip.dsp.efreg[3] = 77;
    render(chip, host, 3);
    EXPECT_EQ(chip.dsp.efreg[3], 0);
    EXPECT_EQ(chip.dsp.dec, 0xFFFFFFFDu);

    // IRA 0x32 on step 0 ends the run: dec holds and the sends pile up in mixs.
    chip.reset();
    program(chip, 0, 0, static_cast<uint16_t>(0x32 << 6), 0, 0);
    chip.registerWrite16(0xBF0, 0);
    EXPECT_EQ(chip.dsp.lastStep, 1);
    chip.dsp.mixs[0] = 5;
    render(chip, host, 2);
    EXPECT_EQ(chip.dsp.dec, 0u);
    EXPECT_EQ(chip.dsp.mixs[0], 5);

    // Memory write of the constant input on odd steps only, at the counting address.
    chip.reset();
    chip.registerWrite16(0x780, 0);  // madrs 0
    // step 0: X = INPUTS (exts 0 = 0); step 1: MWT NOFL of SHIFTED (the ACC of step 0)
    // Build ACC = 0x123400 from temp 0 (TRA 0) by ZERO=0, BSEL=0: B = T(0).
    chip.dsp.temp.fill(0x123456);
    program(chip, 0, 0x0000, 0x0000, 0x0000, 0x0000);
    program(chip, 1, 0x0000, 0x0000, static_cast<uint16_t>(0x4000 | (3 << 4)), 0x8000);
    program(chip, 2, 0x0000, 0x0000, static_cast<uint16_t>(0x4000 | (3 << 4)), 0x8000);  // even: no memory
    chip.registerWrite16(0xBF0, 0);
    render(chip, host, 1);
    EXPECT_EQ(chip.ramRead16(0), 0x1234) << "written at dec 0";
    chip.ram.assign(chip.ram.size(), 0);
    chip.dsp.temp.fill(0x123456);
    render(chip, host, 1);
    EXPECT_EQ(chip.ramRead16(2 * 8191), 0x1234) << "the counter counts down: word 8191 next";

    // An accumulator of 0x8FFB80: SHIFT 0 limits it to 0x7FFFFF, SHIFT 3 wraps it negative.
    chip.reset();
    chip.dsp.temp[0] = 0x480000;
    chip.registerWrite16(0x700, 0x7FF8);  // coef 0: 4095/4096
    program(chip, 0, 0x0000, 0x0000, 0x0000, 0x0000);  // ACC = T(0)
    program(chip, 1, 0x0000, 0x2000, 0x0001, 0x0000);  // ACC += T(0) x coef
    program(chip, 2, 0x0081, 0x0000, 0x0001, 0x0000);  // T(1) = limited
    program(chip, 3, 0x0082, 0x0000, 0x0031, 0x0000);  // T(2) = wrapped
    chip.registerWrite16(0xBF0, 0);
    render(chip, host, 1);
    EXPECT_EQ(chip.dsp.temp[1], 0x7FFFFF);
    EXPECT_EQ(chip.dsp.temp[2], 0x8FFB80 - 0x1000000);
    // temp reads: high then low halves
    chip.dsp.temp[0] = -2;
    EXPECT_EQ(chip.registerRead16(0xC00), 0xFFFF);
    EXPECT_EQ(chip.registerRead16(0xC02), 0xFFFE);
}

TEST(SCSPSlots, NoiseIsUniformAndFollowsTheSampleTime) {
    FakeHost host;
    SCSPSound chip(host);
    chip.registerWrite16(0x400, 0x000F);
    sineSlot(chip, 9, 0x0000, 1, 0, 256, false);
    slotWrite(chip, 9, 6, 0x0100);                   // SDIR: the raw source goes out
    slotWrite(chip, 9, 0, static_cast<uint16_t>(0x1800 | 0x80 | 0x20));  // SSCTL 1: noise
    auto out = render(chip, host, 16384);
    int bins[16] = {};
    double mean = 0;
    for (auto [l, r] : out) {
        int v = static_cast<int>(std::lround(l * 32768.0f));
        ASSERT_GE(v, -32768);
        ASSERT_LE(v, 32767);
        ++bins[(v + 32768) >> 12];
        mean += v;
    }
    mean /= static_cast<double>(out.size());
    EXPECT_NEAR(mean, 0, 600);
    for (int b : bins) EXPECT_NEAR(b, 1024, 160);
    // Two chips at the same sample time give the same noise.
    SCSPSound again(host);
    again.registerWrite16(0x400, 0x000F);
    sineSlot(again, 9, 0x0000, 1, 0, 256, false);
    slotWrite(again, 9, 6, 0x0100);
    slotWrite(again, 9, 0, static_cast<uint16_t>(0x1800 | 0x80 | 0x20));
    auto out2 = render(again, host, 100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out2[i].first, out[i].first);
}
