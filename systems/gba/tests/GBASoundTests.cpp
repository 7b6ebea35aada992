// The sound unit on its own: mixer levels, the output scale, the resolution grid of
// the steps, a tone's pitch, FIFO clocking and the state checks.

#include "systems/gba/GBACore.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vantile::gba::testing {
namespace {

struct Unit {
    GBAAPU apu;
    Unit() {
        apu.power(0);
        apu.writeRegister8(0x84, 0x80);
    }
    void write16(uint32_t o, uint16_t v) {
        apu.writeRegister8(o, static_cast<uint8_t>(v));
        apu.writeRegister8(o + 1, static_cast<uint8_t>(v >> 8));
    }
    // Runs to `end`, closes the frame and returns the left side's samples.
    std::vector<float> frame(int64_t end) {
        apu.run(end);
        apu.left.endFrame(end - apu.frameOrigin);
        apu.right.endFrame(end - apu.frameOrigin);
        apu.frameOrigin = end;
        std::vector<float> l(static_cast<size_t>(apu.left.samplesAvailable())), r(l.size());
        apu.left.read(l.data(), static_cast<int64_t>(l.size()));
        apu.right.read(r.data(), static_cast<int64_t>(r.size()));
        return l;
    }
};

TEST(GBASoundMixer, LevelsOfBiasFIFOsAndTones) {
    struct Row {
        const char* name;
        uint16_t bias, control, panVolume;
        int8_t fifoSample;
        int left, right;
    };
    // Tone rows: square 1 at volume 15, duty 3 (high at position 1), stepped once.
    for (Row r : {Row{"silent", 0x200, 0, 0, 0, 512, 512}, Row{"odd bias bit", 0x201, 0, 0, 0, 512, 512},
                  Row{"bias only resolution bits", 0xC300, 0, 0, 0, 768, 768},
                  Row{"FIFO A full on both", 0x200, 0x0304, 0, 64, 768, 768},
                  Row{"FIFO A half, right only", 0x200, 0x0100, 0, 64, 512, 640},
                  Row{"FIFO B full left", 0x200, 0x2008, 0, -100, 112, 512},
                  Row{"clamped low", 0x000, 0x3308, 0, -128, 0, 0},
                  Row{"tone 100% vol 7 left", 0x200, 0x0002, 0x2077, 0, 512 + (15 * 8 >> 2), 512},
                  Row{"tone 25% vol 0 right", 0x200, 0x0000, 0x0200, 0, 512, 512 + (15 >> 4)},
                  Row{"tone 50% vol 3 both", 0x200, 0x0001, 0x2233, 0, 512 + (15 * 4 >> 3), 512 + (15 * 4 >> 3)}}) {
        SCOPED_TRACE(r.name);
        Unit u;
        u.write16(0x88, r.bias);
        u.write16(0x82, r.control);
        if (r.panVolume) {
            u.write16(0x80, r.panVolume);
            u.write16(0x68, 0xF0C0);  // duty 3, volume 15
            u.write16(0x6C, 0x8700);  // trigger at frequency 0x700
            u.apu.run(u.apu.time + (2048 - 0x700) * 16 + 1);  // position 1: high
        }
        if (r.fifoSample) {
            uint8_t b = static_cast<uint8_t>(r.fifoSample);
            uint32_t word = b * 0x01010101u;
            u.apu.writeFIFO(0, word);
            u.apu.writeFIFO(1, word);
            u.apu.timerOverflow(0, u.apu.time);
        }
        auto sides = u.apu.mix();
        EXPECT_EQ(sides[0], r.left);
        EXPECT_EQ(sides[1], r.right);
        EXPECT_FLOAT_EQ(u.apu.levelLeft, (r.left - 512) * 0.001484375f);
        EXPECT_FLOAT_EQ(u.apu.levelRight, (r.right - 512) * 0.001484375f);
    }
}

TEST(GBASoundMixer, BiasWritesAndMasterOff) {
    Unit u;
    u.apu.writeRegister8(0x89, 0xFF);
    EXPECT_EQ(u.apu.readByte(0x89), 0xC3);
    u.apu.writeRegister8(0x88, 0xFF);
    EXPECT_EQ(u.apu.bias, 0xC3FE);
    // Master off: register writes below 0x82 are ignored, the output sits at the bias.
    u.write16(0x88, 0x0100);
    u.apu.writeRegister8(0x84, 0);
    u.write16(0x80, 0x7777);
    EXPECT_EQ(u.apu.readByte(0x80), 0);
    EXPECT_EQ(u.apu.mix(), (std::array<int, 2>{256, 256}));
}

TEST(GBASoundOutput, DCLevelReachesTheBuffer) {
    Unit u;
    u.write16(0x82, 0x330C);  // both FIFOs full volume on both sides
    u.apu.writeFIFO(0, 0x40404040);
    u.apu.writeFIFO(1, 0x20202020);
    u.apu.timerOverflow(0, 1000);
    // 512 + 256 + 128 = 896.
    const float level = 384 * 0.001484375f;
    std::vector<float> s = u.frame(280896);
    ASSERT_GT(s.size(), 100u);
    // Band-limited step, then a slow 4 Hz high-pass: near the level shortly after the step.
    EXPECT_NEAR(s[40], level, level * 0.05f);
    EXPECT_LT(std::fabs(s[0]), level * 0.1f);
}

TEST(GBASoundOutput, SquareToneHasItsPitch) {
    Unit u;
    u.write16(0x80, 0x2277);  // square 1 on both sides, full master volume
    u.write16(0x82, 0x0002);  // tones at 100 %
    u.write16(0x68, 0xF080);  // duty 2 (half), volume 15
    u.write16(0x6C, 0x8000 | 1750);  // 131072 / (2048 - 1750) = 439.8 Hz
    int risings = 0;
    float previous = 0;
    for (int f = 0; f < 60; ++f) {
        for (float v : u.frame((f + 1) * 280896LL)) {
            if (previous < 0 && v >= 0) ++risings;
            previous = v;
        }
    }
    // 60 frames are 1.0046 s.
    EXPECT_NEAR(risings, 441.8, 3);
}

TEST(GBASoundOutput, StepsLandOnTheResolutionGrid) {
    const double cutoff = GBAAudioSettings::fromEnvironment().cutoff;
    for (int resolution = 0; resolution < 4; ++resolution) {
        SCOPED_TRACE(resolution);
        Unit u;
        u.write16(0x88, static_cast<uint16_t>(0x200 | resolution << 14));
        u.write16(0x82, 0x0304);
        u.apu.writeFIFO(0, 0x50505050);
        u.apu.timerOverflow(0, 1001);
        std::vector<float> got = u.frame(280896);
        int64_t q = GBAAudioSettings::fromEnvironment().quantise ? 512 >> resolution : 1;
        BlipBuffer ref(16777216.0, 48000, 297280, 4.0, cutoff);
        ref.addDelta((1001 + q - 1) / q * q, 0x140 * 0.001484375f);
        ref.endFrame(280896);
        std::vector<float> want(got.size());
        ASSERT_EQ(ref.read(want.data(), static_cast<int64_t>(want.size())), static_cast<int64_t>(want.size()));
        EXPECT_EQ(got, want);
    }
}

TEST(GBASoundSettings, ParseTable) {
    struct Row {
        const char *quantise, *cutoff;
        bool wantQuantise;
        double wantCutoff;
    };
    for (Row r : {Row{nullptr, nullptr, true, 0.33}, Row{"0", "0.5", false, 0.5}, Row{"1", "2", true, 0.94},
                  Row{"", "abc", true, 0.33}, Row{"00", "0.2x", true, 0.33}, Row{"no", "-1", true, 0.33},
                  Row{"0", "nan", false, 0.33}}) {
        SCOPED_TRACE(std::string(r.quantise ? r.quantise : "(none)") + " " + (r.cutoff ? r.cutoff : "(none)"));
        GBAAudioSettings s = GBAAudioSettings::parse(r.quantise, r.cutoff);
        EXPECT_EQ(s.quantise, r.wantQuantise);
        EXPECT_DOUBLE_EQ(s.cutoff, r.wantCutoff);
    }
}

// FIFO A on timer 0, fed by channel 1 from `source` (words, repeat; `control` adds a fixed
// source), timer 0 started with `reload`: returns the cycle of its first overflow.
int64_t armFIFOA(GBAMachine& m, uint32_t source, uint16_t reload, uint16_t control = 0xB600) {
    m.bus.writeMemory16(0x04000084, 0x0080);
    m.bus.writeMemory16(0x04000082, 0x0300);
    m.bus.writeMemory32(0x040000BC, source);
    m.bus.writeMemory32(0x040000C0, 0x040000A0);
    m.bus.writeMemory32(0x040000C4, uint32_t(control) << 16);
    m.bus.writeMemory16(0x04000100, reload);
    m.bus.writeMemory16(0x04000102, 0x0080);  // counts from two cycles on
    return m.bus.cycles + 2 + (0x10000 - reload);
}

// A FIFO's transfer comes at the processor's first access `fifoLatency` cycles after the
// overflow that asked for it.
void reachTransfer(GBAMachine& m) {
    m.bus.cycles += GBADMA::fifoLatency;
    m.bus.dmaDue();
}

TEST(GBASoundFIFO, ClockingAndDMARequests) {
    // FIFO A on timer 1 (bit 10); a DMA request shows as channel 1 running.
    GBACore core(romWithCode({spin}, 0x400), "f.gba");
    GBAMachine& m = core.machine();
    GBAAPU& apu = m.apu;
    m.bus.writeMemory16(0x04000084, 0x0080);
    m.bus.writeMemory16(0x04000082, 0x0700);
    for (uint32_t i = 0; i < 5; ++i) apu.writeFIFO(0, 0x11111111 * (i + 1));  // 20 bytes
    apu.timerOverflow(0, m.bus.cycles);
    EXPECT_EQ(apu.fifoCount(0), 20);  // timer 0 does not clock it
    apu.timerOverflow(1, m.bus.cycles);
    apu.timerOverflow(1, m.bus.cycles);
    EXPECT_EQ(apu.fifoCount(0), 18);
    EXPECT_EQ(apu.fifos[0].sample, 0x11);
    // Sound DMA on channel 1 into FIFO A from EWRAM.
    m.bus.writeMemory32(0x040000BC, 0x02000000);
    m.bus.writeMemory32(0x040000C0, 0x040000A0);
    m.bus.writeMemory32(0x040000C4, 0xB6000000);  // enabled, repeat, special timing, words
    // A FIFO asks when it holds fewer than 16 bytes as the overflow comes.
    apu.timerOverflow(1, m.bus.cycles);  // 18 -> 17: no request
    apu.timerOverflow(1, m.bus.cycles);  // 17 -> 16: none
    apu.timerOverflow(1, m.bus.cycles);  // 16 -> 15: none
    EXPECT_EQ(apu.fifoCount(0), 15);
    apu.timerOverflow(1, m.bus.cycles);  // 15 -> 14: request
    EXPECT_EQ(apu.fifoCount(0), 14);
    reachTransfer(m);  // four words come
    EXPECT_EQ(apu.fifoCount(0), 30);
    // Reset FIFO A: empty, and an overflow asks at once.
    m.bus.writeMemory8(0x04000083, 0x08 | 0x07);
    EXPECT_EQ(apu.fifoCount(0), 0);
    apu.timerOverflow(1, m.bus.cycles);
    reachTransfer(m);
    EXPECT_EQ(apu.fifoCount(0), 16);
}

// With the sound off the FIFOs take no data; a request that comes while the FIFO's
// transfer still holds the bus joins it (a timer overflowing faster than the transfer
// takes once locked the machine up, each transfer's cycles bringing more overflows due).
TEST(GBASoundFIFO, WritesNeedTheSoundOnAndRequestsDuringATransferJoinIt) {
    GBACore core(romWithCode({spin}, 0x400), "f.gba");
    GBAMachine& m = core.machine();
    GBAAPU& apu = m.apu;
    m.bus.writeMemory16(0x04000084, 0x0000);
    m.bus.writeMemory32(0x040000A0, 0x11111111);
    apu.writeFIFO(0, 0x22222222);
    EXPECT_EQ(apu.fifoCount(0), 0);
    m.bus.writeMemory16(0x04000084, 0x0080);
    m.bus.writeMemory16(0x04000082, 0x0300);  // FIFO A on timer 0
    m.bus.writeMemory32(0x040000A0, 0x11111111);
    EXPECT_EQ(apu.fifoCount(0), 4);
    m.bus.writeMemory8(0x04000083, 0x08 | 0x03);  // reset FIFO A
    m.bus.writeMemory32(0x040000BC, 0x02000000);
    m.bus.writeMemory32(0x040000C0, 0x040000A0);
    m.bus.writeMemory32(0x040000C4, 0xB6000000);  // enabled, repeat, special timing, words
    const int64_t before = m.bus.cycles;
    apu.timerOverflow(0, m.bus.cycles);  // empty: four words come
    reachTransfer(m);
    EXPECT_EQ(apu.fifoCount(0), 16);
    ASSERT_GT(m.bus.cycles, before + 1);
    apu.timerOverflow(0, before + 1);  // came during that transfer: joins it
    EXPECT_EQ(apu.fifoCount(0), 15);
    apu.timerOverflow(0, m.bus.cycles);  // after it: a transfer of its own
    reachTransfer(m);
    EXPECT_EQ(apu.fifoCount(0), 30);
}

// A FIFO's transfer takes the bus three cycles after its timer's overflow, or when the
// processor's access then under way ends; the processor's internal cycles after an access
// run on beside the transfer (the timing suite's fifo_2 and fifo_5 programs).
TEST(GBASoundFIFO, TransferTakesTheFreeBusThreeCyclesAfterTheOverflow) {
    struct Row {
        const char* what;
        int busFree, access;   // the end of the last access and the next one's start, from the overflow
        int start, resume;     // the transfer's first cycle and the processor's next access (-1: none yet)
    };
    // Four words from EWRAM (6 cycles each) into the FIFO (1 each), and two cycles more.
    constexpr int cost = 4 * 7 + GBADMA::fifoTail;
    for (const Row& r : {Row{"an access starting a cycle too soon goes first", 0, 2, -1, 2},
                         Row{"an access starting three cycles on waits", 0, 3, 3, 3 + cost},
                         Row{"the bus free in internal cycles: taken at three", 1, 5, 3, 3 + cost},
                         Row{"an access under way at three: taken at its end", 4, 5, 4, 4 + cost},
                         Row{"internal cycles longer than the transfer", 1, 40, 3, 40}}) {
        SCOPED_TRACE(r.what);
        GBACore core(romWithCode({spin}, 0x400), "f.gba");
        GBAMachine& m = core.machine();
        const int64_t overflow = armFIFOA(m, 0x02000000, 0xFF00);
        m.bus.busFreeFrom = overflow + r.busFree;
        m.bus.cycles = overflow + r.access;
        m.bus.dmaDue();
        EXPECT_EQ(m.apu.fifoCount(0), r.start < 0 ? 0 : 16);
        EXPECT_EQ(m.bus.cycles - overflow, r.resume);
        if (r.start >= 0) EXPECT_EQ(m.bus.busFreeFrom - overflow, r.start + cost);
    }
}

// The prefetcher reads on through a FIFO transfer from EWRAM (the timing suite's fifo_3
// and fifo_2's last check): the opcodes after it are buffered. Wait states 3/1 (2 cycles
// a sequential halfword), the prefetcher started by a fetch just before the transfer.
TEST(GBASoundFIFO, ThePrefetcherReadsOnThroughATransferAwayFromTheCartridge) {
    GBACore core(romWithCode({spin}, 0x400), "f.gba");
    GBAMachine& m = core.machine();
    m.bus.writeMemory16(0x04000204, 0x4014);
    const int64_t overflow = armFIFOA(m, 0x02000000, 0xFF00);
    m.bus.cycles = overflow + GBADMA::fifoLatency - 4;
    m.bus.fetch16(0x08000100, false);  // 4 cycles, up to the transfer's start
    ASSERT_EQ(m.bus.cycles, overflow + GBADMA::fifoLatency);
    m.bus.dmaDue();
    ASSERT_EQ(m.apu.fifoCount(0), 16);
    for (uint32_t a = 0x08000102; a < 0x0800010A; a += 2) {
        SCOPED_TRACE(a);
        const int64_t before = m.bus.cycles;
        m.bus.fetch16(a, true);
        EXPECT_EQ(m.bus.cycles - before, 1);
    }
}

// A FIFO fed from a fixed cartridge address (8 cycles the first word, 6 the next, 1 each
// write) on a timer overflowing every 32 cycles, empty at the first overflow (the timing
// suite's fifo). The second overflow comes during the fourth unit, the FIFO holding 12
// bytes: the transfer moves one unit more and hands the bus back a cycle after it; the
// third overflow, the FIFO holding 19 bytes, brings the three units still owed (in a
// machine loaded from a state saved between, too).
TEST(GBASoundFIFO, ARequestDuringItsTransferAddsAUnitAndOwesThree) {
    const auto rom = romWithCode({spin}, 0x400);
    GBACore core(rom, "f.gba"), loaded(rom, "f.gba");
    GBAMachine& m = core.machine();
    const int64_t overflow = armFIFOA(m, 0x08000100, 0xFFE0, 0xB700);  // overflows every 32 cycles
    m.bus.busFreeFrom = overflow;
    m.bus.cycles = overflow + GBADMA::fifoLatency;
    m.bus.dmaDue();
    EXPECT_EQ(m.apu.fifoCount(0), 20);
    EXPECT_EQ(m.bus.cycles - overflow, GBADMA::fifoLatency + 9 + 4 * 7 + GBADMA::fifoJoinedTail);
    const auto state = core.saveState();
    ASSERT_TRUE(state && loaded.loadState(*state));
    const int64_t third = overflow + 64;
    for (GBACore* c : {&core, &loaded}) {
        GBAMachine& n = c->machine();
        n.bus.busFreeFrom = third;
        n.bus.cycles = third + GBADMA::fifoLatency;
        n.bus.dmaDue();  // the second overflow takes a sample, the third another and three words come
        EXPECT_EQ(n.apu.fifoCount(0), 18 + 12);
        EXPECT_EQ(n.bus.cycles - third, GBADMA::fifoLatency + 9 + 2 * 7 + GBADMA::fifoTail);
    }
}

// A timer overflowing every cycle, faster than any transfer lasts, with FIFO A's channel
// fed from the cartridge and from EWRAM: every overflow finds the FIFO short or a transfer
// under way, and frames still end.
TEST(GBASoundFIFO, ATimerFasterThanTheTransfersLetsFramesEnd) {
    for (uint32_t source : {0x08000100u, 0x02000000u}) {
        SCOPED_TRACE(source);
        GBACore core(romWithCode({spin}, 0x400), "f.gba");
        GBAMachine& m = core.machine();
        armFIFOA(m, source, 0xFFFF, 0xB700);
        const int64_t frames = m.frameCount;
        for (int f = 0; f < 3; ++f) core.runFrame();
        EXPECT_EQ(m.frameCount, frames + 3);
        EXPECT_TRUE(m.dma[1].enabled);
    }
}

// A request still waiting out its latency is part of the saved state: the loaded machine
// makes the same transfer at the same cycle.
TEST(GBASoundFIFO, AWaitingRequestSurvivesAState) {
    const auto rom = romWithCode({spin}, 0x400);
    GBACore a(rom, "f.gba"), b(rom, "f.gba");
    GBAMachine& m = a.machine();
    const int64_t overflow = armFIFOA(m, 0x02000000, 0xFF00);
    m.bus.cycles = overflow + 1;
    m.timers.update();  // the overflow asks; its transfer is two cycles away
    ASSERT_EQ(m.apu.fifoCount(0), 0);
    const auto state = a.saveState();
    ASSERT_TRUE(state && b.loadState(*state));
    for (GBACore* c : {&a, &b}) {
        GBAMachine& n = c->machine();
        n.bus.cycles = overflow + GBADMA::fifoLatency;
        n.bus.dmaDue();
        EXPECT_EQ(n.apu.fifoCount(0), 16);
        EXPECT_EQ(n.bus.cycles, overflow + GBADMA::fifoLatency + 4 * 7 + GBADMA::fifoTail);
    }
}

TEST(GBASoundChannels, LengthExpiryShowsInStatusAndMasterResetsPhase) {
    Unit u;
    u.write16(0x80, 0xFF77);
    u.write16(0x62, 0xF03F);  // length 1, volume 15
    u.write16(0x64, 0xC400);  // trigger with the length counter on
    EXPECT_EQ(u.apu.readByte(0x84), 0x81);
    u.apu.run(3 * 32768);
    EXPECT_EQ(u.apu.readByte(0x84), 0x80);
    // Wave RAM written while bank 0 plays lands in bank 1.
    u.apu.writeRegister8(0x70, 0x80);
    u.apu.writeRegister8(0x90, 0xAB);
    EXPECT_EQ(u.apu.waveRAM[16], 0xAB);
    EXPECT_EQ(u.apu.waveRAM[0], 0);
    // Off and on again: the sequencer restarts at the next multiple of 32,768.
    u.apu.run(100000);
    u.apu.writeRegister8(0x84, 0);
    EXPECT_EQ(u.apu.panning, 0);
    u.apu.writeRegister8(0x84, 0x80);
    EXPECT_EQ(u.apu.sequencerNext, 131072);
    EXPECT_EQ(u.apu.sequencerStep, 0);
}

TEST(GBASoundState, HostileValuesAreRefused) {
    Unit u;
    u.write16(0x80, 0xFF77);
    u.write16(0x62, 0xF000);
    u.write16(0x64, 0x8400);
    u.apu.run(5000);
    StateWriter w;
    u.apu.save(w);
    auto loads = [](const std::vector<uint8_t>& bytes) {
        GBAAPU copy;
        StateReader r(bytes);
        copy.load(r, 5000);
        return r.ok();
    };
    EXPECT_TRUE(loads(w.data));
    // Square 0's nextStep is its eighth field: bytes 2 + 8 + 1 + 3 × 8.
    std::vector<uint8_t> far = w.data;
    far[2 + 8 + 1 + 24 + 5] = 0x40;
    EXPECT_FALSE(loads(far));
    // Square 0's length above 64.
    std::vector<uint8_t> longer = w.data;
    longer[2] = 65;
    EXPECT_FALSE(loads(longer));
    // A level that is not a number.
    GBAAPU nan;
    nan.power(0);
    nan.levelLeft = std::nanf("");
    StateWriter wn;
    nan.save(wn);
    GBAAPU copy;
    StateReader rn(wn.data);
    copy.load(rn, 0);
    EXPECT_FALSE(rn.ok());
}

// A channel triggered with an envelope or sweep period of 0 holds a timer of 8: a state
// keeps it, so the unit goes on after a load as it would have (a later period write runs
// the timer down from 8, not from a reload). Timers outside 0-8 are refused.
TEST(GBASoundState, TimersOfEightSurviveAState) {
    Unit u;
    u.apu.writeRegister8(0x60, 0x00);  // sweep period 0
    u.write16(0x62, 0xF000);           // envelope period 0, volume 15
    u.write16(0x64, 0x8400);
    u.apu.writeRegister8(0x79, 0xF0);  // noise: envelope period 0, volume 15
    u.apu.writeRegister8(0x7D, 0x80);
    ASSERT_EQ(u.apu.squares[0].sweepTimer, 8);
    ASSERT_EQ(u.apu.squares[0].envelopeTimer, 8);
    ASSERT_EQ(u.apu.noiseEnvelopeTimer, 8);
    StateWriter w;
    u.apu.save(w);
    GBAAPU copy;
    StateReader r(w.data);
    copy.load(r, u.apu.time);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(copy.squares[0].sweepTimer, 8);
    EXPECT_EQ(copy.squares[0].envelopeTimer, 8);
    EXPECT_EQ(copy.noiseEnvelopeTimer, 8);
    StateWriter again;
    copy.save(again);
    EXPECT_EQ(again.data, w.data);

    // Square 0's envelope timer is its eleventh field: bytes 2 + 8 + 1 + 6 × 8.
    std::vector<uint8_t> bad = w.data;
    bad[2 + 8 + 1 + 48] = 9;
    GBAAPU refused;
    StateReader rb(bad);
    refused.load(rb, u.apu.time);
    EXPECT_FALSE(rb.ok());
}

}  // namespace
}  // namespace vantile::gba::testing
