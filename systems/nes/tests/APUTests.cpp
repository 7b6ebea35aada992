#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "systems/nes/APU.hpp"

using namespace vantile;
using namespace vantile::nes;

namespace {

constexpr double cpuClockNTSC = 21477272.727272727 / 12;
constexpr int64_t ntscFrameCycles = 29781;

// The audio unit stepped as the machine steps it, with a DMA that serves sample fetches
// from a 64 KB memory as soon as the requested cycle comes.
struct APUBench : APUHost {
    explicit APUBench(NESRegion region = NESRegion::ntsc) : apu(region, cpuClockNTSC) { apu.host = this; }
    void requestDMCFetch(int64_t firstCycle) override {
        fetchPending = true;
        fetchAt = firstCycle;
        ++requests;
    }
    void run(int64_t cycles) {
        for (int64_t i = 0; i < cycles; ++i) {
            apu.step(++cycle);
            if (fetchPending && cycle >= fetchAt) {
                fetchPending = false;
                if (apu.dmcWantsFetch()) apu.dmcFill(memory[apu.dmcAddress]);
            }
        }
    }
    // Steps until the frame counter's own count reaches n (the cycle of that count done).
    void runToFrameCount(int64_t n) {
        while (apu.fcCycle != n) run(1);
    }
    void write(int address, uint8_t value) { apu.write(address, value, cycle); }

    APU apu;
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0);
    int64_t cycle = 0;
    bool fetchPending = false;
    int64_t fetchAt = 0;
    int requests = 0;
};

std::vector<int16_t> renderFrames(APUBench& b, int frames) {
    AudioAccumulator out(32768);
    std::vector<float> scratch(4096);
    std::vector<int16_t> mono;
    std::vector<int16_t> stereo(2 * 4096);
    for (int f = 0; f < frames; ++f) {
        b.run(ntscFrameCycles);
        b.apu.endFrame(out, scratch.data(), 4096);
        int64_t n;
        while ((n = out.read(stereo.data(), 4096)) > 0)
            for (int64_t i = 0; i < n; ++i) mono.push_back(stereo[2 * i]);
    }
    return mono;
}

// Frequency from rising zero crossings, skipping the first 0.1 s while filters settle.
double measuredFrequency(const std::vector<int16_t>& s) {
    const size_t start = APU::sampleRate / 10;
    std::vector<double> crossings;
    for (size_t i = start + 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) crossings.push_back(i - 1 + double(-s[i - 1]) / (s[i] - s[i - 1]));
    if (crossings.size() < 2) return 0;
    return (crossings.size() - 1) * double(APU::sampleRate) / (crossings.back() - crossings.front());
}

int peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (size_t i = APU::sampleRate / 10; i < s.size(); ++i) p = std::max(p, std::abs(int(s[i])));
    return p;
}

}  // namespace

// --- Length counters, envelopes, sweep ---------------------------------------------------------

TEST(APULength, LoadsFromTheTableCountDownOnHalfFramesAndClearWhenDisabled) {
    struct Case {
        int lengthReg;
        int enableBit;
        int statusBit;
    };
    for (Case c : {Case{0x4003, 1, 0x01}, Case{0x4007, 2, 0x02}, Case{0x400B, 4, 0x04}, Case{0x400F, 8, 0x08}}) {
        APUBench b;
        b.write(c.lengthReg, 0x08);  // disabled: not loaded
        EXPECT_EQ(b.apu.readStatus() & c.statusBit, 0);
        b.write(0x4015, static_cast<uint8_t>(c.enableBit));
        b.write(c.lengthReg, 0x18);  // index 3: length 2
        EXPECT_EQ(b.apu.readStatus() & c.statusBit, c.statusBit);
        b.runToFrameCount(b.apu.fcStep2);  // first half frame: 1 left
        EXPECT_EQ(b.apu.readStatus() & c.statusBit, c.statusBit);
        b.runToFrameCount(b.apu.fcStep4);  // second: empty
        EXPECT_EQ(b.apu.readStatus() & c.statusBit, 0) << std::hex << c.lengthReg;
        b.write(c.lengthReg, 0x08);  // 254
        b.write(0x4015, 0);
        EXPECT_EQ(b.apu.readStatus() & c.statusBit, 0);
    }
}

TEST(APULength, HaltFreezesTheCounter) {
    APUBench b;
    b.write(0x4015, 0x01);
    b.write(0x4000, 0x20);  // halt
    b.write(0x4003, 0x18);
    b.run(2 * ntscFrameCycles);
    EXPECT_EQ(b.apu.pulse1.length, 2);
    b.write(0x4000, 0x00);
    b.run(ntscFrameCycles);
    EXPECT_EQ(b.apu.pulse1.length, 0);
}

// The counters see a halt flag or a load one cycle after it is written: written in the
// cycle before a half-frame clock, the clock still uses the old flag, and a load lands
// after the clock, or is lost when the clock found the counter above zero.
TEST(APULength, WritesReachTheCounterOneCycleLate) {
    struct Case {
        const char* name;
        uint8_t haltBefore;  // $4000 before the test write
        uint8_t lengthBefore;  // $4003 load before (0: counter emptied)
        int address;
        uint8_t value;
        int offset;  // the write's cycle counted from the clock's
        int lengthAfter;
    };
    const Case cases[] = {
        {"halt set two cycles before", 0x00, 0x38, 0x4000, 0x20, -2, 6},
        {"halt set in the cycle before", 0x00, 0x38, 0x4000, 0x20, -1, 5},
        {"halt cleared two cycles before", 0x20, 0x38, 0x4000, 0x00, -2, 5},
        {"halt cleared in the cycle before", 0x20, 0x38, 0x4000, 0x00, -1, 6},
        {"load two cycles before", 0x00, 0x38, 0x4003, 0x18, -2, 1},
        {"load in the cycle before, counter above zero", 0x00, 0x38, 0x4003, 0x18, -1, 5},
        {"load in the cycle before, counter zero", 0x00, 0, 0x4003, 0x18, -1, 2},
        {"load in the clock's cycle", 0x00, 0x38, 0x4003, 0x18, 0, 2},
    };
    for (const Case& c : cases) {
        APUBench b;
        b.write(0x4015, 0x01);
        b.write(0x4000, c.haltBefore);
        if (c.lengthBefore) b.write(0x4003, c.lengthBefore);  // 6
        // The write lands in the cycle whose step is done: the clock's is fcStep2.
        b.runToFrameCount(b.apu.fcStep2 + c.offset);
        b.write(c.address, c.value);
        b.runToFrameCount(b.apu.fcStep2 + 1);
        EXPECT_EQ(b.apu.pulse1.length, c.lengthAfter) << c.name;
    }
}

TEST(APUEnvelope, DecaysOncePerPeriodPlusOneQuarterFramesAndLoops) {
    APUBench b;
    b.write(0x4015, 0x01);
    b.write(0x4000, 0x02);  // envelope, period 2, no loop
    b.write(0x4003, 0x08);
    b.runToFrameCount(b.apu.fcStep1);  // start: decay 15
    EXPECT_EQ(b.apu.pulse1.envelopeDecay, 15);
    std::vector<int> decays;
    for (int q = 0; q < 3 * 4; ++q) {
        b.run(1);
        while (b.apu.fcCycle != b.apu.fcStep1 && b.apu.fcCycle != b.apu.fcStep2 && b.apu.fcCycle != b.apu.fcStep3 &&
               b.apu.fcCycle != b.apu.fcStep4)
            b.run(1);
        decays.push_back(b.apu.pulse1.envelopeDecay);
    }
    EXPECT_EQ(decays, (std::vector<int>{15, 15, 14, 14, 14, 13, 13, 13, 12, 12, 12, 11}));

    // Constant volume ignores the envelope; a looping envelope wraps from 0 to 15.
    b.write(0x4000, 0x10 | 9);
    EXPECT_EQ(b.apu.pulse1.volume, 9);
    b.write(0x4000, 0x20);  // loop, period 0
    b.write(0x4003, 0x08);
    std::vector<int> seen;
    for (int q = 0; q < 18; ++q) {
        b.apu.quarterFrame();
        seen.push_back(b.apu.pulse1.envelopeDecay);
    }
    EXPECT_EQ(seen.front(), 15);
    EXPECT_EQ(seen[15], 0);
    EXPECT_EQ(seen[16], 15);
}

TEST(APUSweep, PulseOneNegatesWithOnesComplementAndTargetsPast2047Mute) {
    APUBench b;
    b.write(0x4015, 0x03);
    for (int reg : {0x4000, 0x4004}) b.write(reg, 0xBF);  // duty 2, constant 15
    for (int reg : {0x4001, 0x4005}) b.write(reg, 0x89);  // enabled, period 0, negate, shift 1
    for (int reg : {0x4002, 0x4006}) b.write(reg, 0x00);
    for (int reg : {0x4003, 0x4007}) b.write(reg, 0x09);  // timer $100
    EXPECT_EQ(b.apu.pulse1.targetPeriod(), 0x7F);
    EXPECT_EQ(b.apu.pulse2.targetPeriod(), 0x80);
    b.apu.halfFrame();  // the divider starts at 0: the first clock updates
    EXPECT_EQ(b.apu.pulse1.timer, 0x7F);
    EXPECT_EQ(b.apu.pulse2.timer, 0x80);

    struct Case {
        int timer;
        uint8_t sweep;
        bool audible;
    };
    for (Case c : {Case{7, 0x00, false}, Case{8, 0x00, true}, Case{0x7FF, 0x00, false}, Case{0x400, 0x01, true},
                   Case{0x556, 0x01, false}, Case{0x7FF, 0x08, true}}) {
        APU::Pulse p;
        p.length = 10;
        p.constant = true;
        p.volume = 15;
        p.duty = 3;
        p.step = 0;
        p.timer = c.timer;
        p.sweepShift = c.sweep & 7;
        p.sweepNegate = c.sweep & 8;
        EXPECT_EQ(p.output() != 0, c.audible) << "timer " << c.timer << " sweep " << int(c.sweep);
    }
}

// --- Frame counter ---------------------------------------------------------------------------

TEST(APUFrameCounter, FourStepInterruptIsSetOnThreeCyclesAndReadsClearIt) {
    APUBench b;
    b.runToFrameCount(b.apu.fcStep4 - 2);
    EXPECT_FALSE(b.apu.frameIRQ);
    b.run(1);
    EXPECT_TRUE(b.apu.frameIRQ);
    EXPECT_EQ(b.apu.readStatus() & 0x40, 0x40);
    EXPECT_FALSE(b.apu.frameIRQ);
    b.run(1);
    EXPECT_TRUE(b.apu.frameIRQ);  // set again on the next cycle
    b.apu.readStatus();
    b.run(1);
    EXPECT_TRUE(b.apu.frameIRQ);
    b.apu.readStatus();
    b.run(1);
    EXPECT_FALSE(b.apu.frameIRQ);
    EXPECT_EQ(b.apu.fcCycle, 1);
}

// With the interrupt inhibited the status bit still shows on the first two of those
// cycles, and no interrupt is raised.
TEST(APUFrameCounter, InhibitedSequenceShowsTheBitForTwoCyclesWithoutAnInterrupt) {
    APUBench b;
    b.write(0x4017, 0x40);
    b.run(10);
    b.runToFrameCount(b.apu.fcStep4 - 2);
    std::vector<int> bits;
    for (int i = 0; i < 4; ++i) {
        b.run(1);
        EXPECT_FALSE(b.apu.frameIRQ) << i;
        bits.push_back((b.apu.readStatus(b.cycle & ~int64_t(1)) & 0x40) != 0);
    }
    EXPECT_EQ(bits, (std::vector<int>{1, 1, 0, 0}));
}

// A read on an odd (get) cycle leaves bit 6 set for one more cycle; on an even one it
// clears it at once. The interrupt line drops at the read either way.
TEST(APUFrameCounter, StatusReadClearsTheBitAsAPutCycleEnds) {
    for (int odd = 0; odd < 2; ++odd) {
        APUBench b;
        b.runToFrameCount(b.apu.fcStep4);
        b.run(5);
        if ((b.cycle & 1) != odd) b.run(1);
        ASSERT_EQ(b.apu.readStatus(b.cycle) & 0x40, 0x40);
        EXPECT_FALSE(b.apu.frameIRQ);
        b.run(1);
        EXPECT_EQ((b.apu.readStatus(b.cycle) & 0x40) != 0, odd == 1) << odd;
        b.run(1);
        EXPECT_EQ(b.apu.readStatus(b.cycle) & 0x40, 0) << odd;
    }
}

TEST(APUFrameCounter, FiveStepModeAndInhibitRaiseNoInterrupt) {
    for (uint8_t value : {uint8_t(0x80), uint8_t(0x40)}) {
        APUBench b;
        b.write(0x4017, value);
        b.run(3 * ntscFrameCycles);
        EXPECT_FALSE(b.apu.frameIRQ) << int(value);
    }
    // Setting the inhibit clears a pending interrupt.
    APUBench b;
    b.runToFrameCount(b.apu.fcStep4);
    ASSERT_TRUE(b.apu.frameIRQ);
    b.write(0x4017, 0x40);
    EXPECT_FALSE(b.apu.frameIRQ);
}

TEST(APUFrameCounter, ModeWriteTakesEffectThreeOrFourCyclesLater) {
    for (int parity : {0, 1}) {
        APUBench b;
        b.write(0x4015, 0x01);
        b.run(100 + parity);
        b.write(0x4003, 0x18);  // length 2
        ASSERT_EQ(b.cycle & 1, parity);
        b.write(0x4017, 0x80);  // five-step: clocks a half frame at once
        const int delay = parity ? 4 : 3;
        b.run(delay - 1);
        EXPECT_EQ(b.apu.pulse1.length, 2) << "parity " << parity;
        b.run(1);
        EXPECT_EQ(b.apu.pulse1.length, 1) << "parity " << parity;
        EXPECT_EQ(b.apu.fcCycle, 0);
        EXPECT_TRUE(b.apu.fcMode5);
    }
}

// The reset button: channels off, the frame interrupt cleared and the last $4017 value
// written again, so the sequence restarts in the mode the program chose.
TEST(APUReset, ClearsTheInterruptAndRestartsTheSequenceInTheLastMode) {
    for (uint8_t mode : {uint8_t(0x00), uint8_t(0x80)}) {
        APUBench b;
        b.write(0x4017, mode);
        b.write(0x4015, 0x0F);
        b.write(0x4003, 0xF8);
        b.run(b.apu.fcStep4 + 100);
        if (mode == 0x00) ASSERT_TRUE(b.apu.frameIRQ);
        b.run(5000);  // well inside the next sequence
        b.apu.frameIRQ = true;
        b.apu.reset(b.cycle);
        EXPECT_FALSE(b.apu.frameIRQ) << int(mode);
        EXPECT_EQ(b.apu.pulse1.length, 0) << int(mode);
        EXPECT_FALSE(b.apu.pulse1.enabled) << int(mode);
        // The rewrite lands like a program's write two cycles earlier: 3 or 4 cycles on from there.
        const int64_t write = b.cycle - 2;
        const int64_t restart = write + (write & 1) + 3;
        b.run(restart - b.cycle);
        EXPECT_EQ(b.apu.fcCycle, 0) << int(mode);
        EXPECT_EQ(b.apu.fcMode5, mode == 0x80);
        b.run(b.apu.fcStep4 - 2);
        EXPECT_FALSE(b.apu.frameIRQ) << int(mode);
        b.run(1);
        EXPECT_EQ(b.apu.frameIRQ, mode == 0x00) << int(mode);
    }
}

// --- DMC -------------------------------------------------------------------------------------

TEST(APUDMC, PlaysItsSampleBytesAndRaisesTheInterruptAtTheEnd) {
    APUBench b;
    b.memory[0xC000] = 0xFF;  // eight rising bits
    b.memory[0xC001] = 0x00;  // eight falling bits
    b.write(0x4010, 0x8F);    // interrupt, fastest rate (54 cycles per bit)
    b.write(0x4011, 0x40);
    b.write(0x4012, 0x00);
    b.write(0x4013, 0x00);  // one byte (+ we extend to two below)
    b.write(0x4013, 0x00);
    b.apu.dmcSampleLength = 2;
    b.write(0x4015, 0x10);
    EXPECT_EQ(b.requests, 1);
    EXPECT_EQ(b.fetchAt, b.cycle + (b.cycle & 1) + 3);
    EXPECT_EQ(b.apu.readStatus() & 0x10, 0x10);
    b.run(20 * 54);
    EXPECT_GT(b.apu.dmcLevel, 0x40);
    b.run(10 * 54);
    EXPECT_TRUE(b.apu.dmcIRQ);
    EXPECT_EQ(b.apu.readStatus() & 0x90, 0x80);
    b.write(0x4015, 0x00);  // acknowledges the interrupt
    EXPECT_FALSE(b.apu.dmcIRQ);
}

TEST(APUDMC, AddressWrapsToTheUpperHalfAndLoopingRestarts) {
    APUBench b;
    b.write(0x4010, 0x40);  // loop
    b.write(0x4012, 0xFF);  // $FFC0
    b.write(0x4013, 0x04);  // 65 bytes: crosses $FFFF
    b.write(0x4015, 0x10);
    EXPECT_EQ(b.apu.dmcAddress, 0xFFC0);
    for (int i = 0; i < 64; ++i) {
        b.apu.dmcFill(0);
        b.apu.dmcBufferFull = false;
    }
    EXPECT_EQ(b.apu.dmcAddress, 0x8000);
    EXPECT_EQ(b.apu.dmcRemaining, 1);
    b.apu.dmcFill(0);
    EXPECT_EQ(b.apu.dmcAddress, 0xFFC0);  // restarted
    EXPECT_EQ(b.apu.dmcRemaining, 65);
    EXPECT_FALSE(b.apu.dmcIRQ);
}

// --- The whole audio path ----------------------------------------------------------------------

TEST(APUOutput, PulseAndTriangleTonesHaveTheirFrequencyAndLevel) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> writes;
        double frequency;
        int minPeak, maxPeak;
    };
    // Pulse: clock / (16 (t + 1)); triangle: clock / (32 (t + 1)).
    const Case cases[] = {
        {"pulse 440", {{0x4015, 0x01}, {0x4000, 0xBF}, {0x4001, 0x08}, {0x4002, 253}, {0x4003, 0x08}},
         cpuClockNTSC / (16 * 254), 3200, 4300},
        {"pulse quiet", {{0x4015, 0x01}, {0x4000, 0xB4}, {0x4001, 0x08}, {0x4002, 253}, {0x4003, 0x08}},
         cpuClockNTSC / (16 * 254), 900, 1400},
        {"triangle 220", {{0x4015, 0x04}, {0x4008, 0xFF}, {0x400A, 253}, {0x400B, 0x08}}, cpuClockNTSC / (32 * 254),
         5500, 7000},
    };
    for (const Case& c : cases) {
        APUBench b;
        for (auto [reg, value] : c.writes) b.write(reg, value);
        auto samples = renderFrames(b, 30);
        EXPECT_NEAR(double(samples.size()), 30 * ntscFrameCycles * 48000.0 / cpuClockNTSC, 4) << c.name;
        EXPECT_NEAR(measuredFrequency(samples), c.frequency, c.frequency * 0.005) << c.name;
        int p = peak(samples);
        EXPECT_GE(p, c.minPeak) << c.name;
        EXPECT_LE(p, c.maxPeak) << c.name;
    }
    APUBench silent;
    auto quiet = renderFrames(silent, 10);
    EXPECT_EQ(peak(quiet), 0);
}

TEST(APUOutput, AFrameThatNeverEndsIsClosedEarlyIntoTheSameOutput) {
    APUBench b;
    b.write(0x4015, 0x01);
    b.write(0x4000, 0xBF);
    b.write(0x4002, 100);
    b.write(0x4003, 0x08);
    AudioAccumulator out(32768);
    std::vector<float> scratch(4096);
    b.apu.endFrame(out, scratch.data(), 4096);
    // 200,001 cycles without vertical blank, as a stalled frame may run.
    b.run(200001);
    EXPECT_LT(b.apu.frameCycles, APU::maxFrameClocks);
    b.apu.endFrame(out, scratch.data(), 4096);
    EXPECT_NEAR(double(out.availableFrames()), 200001 * 48000.0 / cpuClockNTSC, 4);
}

// --- State -----------------------------------------------------------------------------------

TEST(APUState, RoundTripContinuesIdentically) {
    APUBench a;
    a.write(0x4015, 0x0F);
    a.write(0x4000, 0x9A);
    a.write(0x4002, 0x80);
    a.write(0x4003, 0x21);
    a.write(0x4008, 0x40);
    a.write(0x400B, 0x10);
    a.write(0x400C, 0x35);
    a.write(0x400E, 0x83);
    a.write(0x400F, 0x08);
    a.run(12345);
    // States are taken between frames, after the frame's sound was handed out.
    AudioAccumulator out(32768);
    std::vector<float> scratch(4096);
    a.apu.endFrame(out, scratch.data(), 4096);
    StateWriter w;
    a.apu.save(w);

    APUBench c;
    c.cycle = a.cycle;
    StateReader r(w.data);
    c.apu.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    auto sa = renderFrames(a, 5), sc = renderFrames(c, 5);
    EXPECT_EQ(sa, sc);
}

TEST(APUState, OutOfRangeValuesAreRefusedAndNothingChanges) {
    struct Case {
        const char* name;
        void (*spoil)(APU&);
    };
    const Case cases[] = {
        {"pulse volume 16", [](APU& a) { a.pulse1.volume = 16; }},
        {"pulse envelope decay 16", [](APU& a) { a.pulse2.envelopeDecay = 16; }},
        {"pulse envelope decay -1", [](APU& a) { a.pulse1.envelopeDecay = -1; }},
        {"linear reload 128", [](APU& a) { a.triLinearReload = 128; }},
        {"frame cycles past the buffer", [](APU& a) { a.frameCycles = APU::maxFrameClocks + 1; }},
        {"negative frame cycles", [](APU& a) { a.frameCycles = -1; }},
        {"frame counter past its last step", [](APU& a) { a.fcCycle = 50000; }},
        {"noise period 0", [](APU& a) { a.noisePeriod = 0; }},
        {"dmc bits 0", [](APU& a) { a.dmcBits = 0; }},
        {"NaN mix", [](APU& a) { a.lastMix = std::nanf(""); }},
    };
    for (const Case& c : cases) {
        APUBench source;
        source.run(777);
        c.spoil(source.apu);
        StateWriter w;
        source.apu.save(w);

        APUBench target;
        target.write(0x4015, 0x01);
        target.write(0x4003, 0x08);
        target.run(333);
        StateWriter before;
        target.apu.save(before);
        StateReader r(w.data);
        target.apu.load(r);
        EXPECT_TRUE(r.failed()) << c.name;
        StateWriter after;
        target.apu.save(after);
        EXPECT_EQ(after.data, before.data) << c.name;
    }
}
