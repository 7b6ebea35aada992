// Side effects of sound register writes on a playing channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

#include "systems/gameboy/GBAPU.hpp"
#include "systems/gameboy/GBCore.hpp"
#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

TEST(SoundRegisters, VolumeWritesWhileAChannelPlaysNudgeItsVolume) {
    struct Case {
        const char* what;
        uint8_t old, value;
        int dmg, cgb;  // volume after the write
    };
    const Case cases[] = {
        {"period 0, increase, written again: one step up", 0x58, 0x58, 6, 6},
        {"full volume decreasing, written again: wraps on monochrome only", 0xF0, 0xF0, 0, 15},
        {"direction flipped to decrease: mirrored", 0x58, 0x50, 10, 11},
        {"a running period leaves the volume alone", 0x5B, 0x5B, 5, 5},
    };
    for (const Case& c : cases)
        for (bool cgb : {false, true}) {
            GBAPU apu(cgb);
            apu.powerOn(cgb);
            int64_t t = 100;
            for (int ch : {0, 1, 3}) {
                const int nrx2 = ch == 0 ? 0x12 : ch == 1 ? 0x17 : 0x21;
                apu.write(nrx2, c.old, t += 8);
                apu.write(nrx2 + 2, 0x80, t += 8);  // trigger
                ASSERT_TRUE(apu.channelActive(ch));
                ASSERT_EQ(apu.envelopeVolume(ch), c.old >> 4);
                apu.write(nrx2, c.value, t += 8);
                EXPECT_EQ(apu.envelopeVolume(ch), cgb ? c.cgb : c.dmg) << c.what << " channel " << ch << (cgb ? " cgb" : " dmg");
            }
        }
}

TEST(SoundRegisters, SweepWriteRechecksTheLastCalculation) {
    struct Case {
        const char* what;
        uint8_t nr10;       // at the trigger, which calculates once when the shift is not 0
        uint16_t frequency;
        uint8_t written;
        bool dmgOn, cgbOn;  // square 1 after the write
    };
    const Case cases[] = {
        {"negated calculation, negation cleared", 0x0F, 0x400, 0x07, false, false},
        {"negated calculation, negation kept", 0x0F, 0x400, 0x0F, true, true},
        {"increase to exactly 0x7FF: the monochrome carry-in overflows", 0x07, 0x7F0, 0x07, false, true},
        {"increase to 0x7FF, negation set by the write", 0x07, 0x7F0, 0x0F, true, true},
        {"increase well in range", 0x01, 0x400, 0x01, true, true},
        {"no calculation since the trigger", 0x08, 0x7FF, 0x00, true, true},
    };
    for (const Case& c : cases)
        for (bool cgb : {false, true}) {
            GBAPU apu(cgb);
            apu.powerOn(cgb);
            int64_t t = 100;
            apu.write(0x26, 0x80, t += 8);
            apu.write(0x10, c.nr10, t += 8);
            apu.write(0x12, 0xF0, t += 8);
            apu.write(0x13, static_cast<uint8_t>(c.frequency), t += 8);
            apu.write(0x14, static_cast<uint8_t>(0x80 | (c.frequency >> 8)), t += 8);
            ASSERT_TRUE(apu.channelActive(0)) << c.what;
            // The trigger's own calculation takes a few half-rate ticks; write after it,
            // catching up each machine cycle as the machine does.
            for (int i = 0; i < 50; ++i) apu.catchUp(t += 8);
            apu.write(0x10, c.written, t += 8);
            EXPECT_EQ(apu.channelActive(0), cgb ? c.cgbOn : c.dmgOn) << c.what << (cgb ? " cgb" : " dmg");
        }
}

// Runs `units` machine units, catching the unit up each machine cycle as the machine does.
void wait(GBAPU& apu, int64_t& t, int units) {
    for (int i = 0; i < units; i += 8) apu.catchUp(t += 8);
}

TEST(SoundRegisters, ClearingTheShiftHoldsARunningSweepCalculation) {
    // Square 1 at 0x600 with shift 1 sums to 0x900: its trigger's calculation overflows.
    struct Case {
        const char* what;
        bool cgb;
        bool playing;   // triggered again while on: a shorter wait before the calculation
        bool clear;     // NR10 shift cleared in the trigger's own cycle
        bool onBefore;  // long after the trigger
        bool onAfter;   // shortly after the shift is written back
    };
    const Case cases[] = {
        {"untouched: the calculation overflows", false, false, false, false, false},
        {"untouched: the calculation overflows", true, false, false, false, false},
        {"shift cleared: the adder waits, then completes", false, false, true, true, false},
        {"shift cleared: the adder waits, then completes", true, false, true, true, false},
        {"playing, shift cleared: the monochrome adder waits too", false, true, true, true, false},
        {"playing, shift cleared in the reload's first tick: the Color model drops it", true, true, true, true, true},
    };
    for (const Case& c : cases) {
        GBAPU apu(c.cgb);
        apu.powerOn(c.cgb);
        int64_t t = 1000;
        apu.write(0x26, 0x00, t += 8);  // square 1 off, as the start-up sound leaves it on
        apu.write(0x26, 0x80, t += 8);
        apu.write(0x12, 0xF0, t += 8);
        apu.write(0x13, 0x00, t += 8);
        if (c.playing) {
            apu.write(0x10, 0x00, t += 8);
            apu.write(0x14, 0x86, t += 8);
            ASSERT_TRUE(apu.channelActive(0));
        }
        apu.write(0x10, 0x01, t += 8);
        apu.write(0x14, 0x86, t += 8);
        ASSERT_TRUE(apu.channelActive(0)) << c.what;
        if (c.clear) apu.write(0x10, 0x00, t);  // same moment as the trigger
        wait(apu, t, 2000);
        EXPECT_EQ(apu.channelActive(0), c.onBefore) << c.what << (c.cgb ? " cgb" : " dmg");
        apu.write(0x10, 0x01, t += 8);
        wait(apu, t, 32);
        EXPECT_EQ(apu.channelActive(0), c.onAfter) << c.what << (c.cgb ? " cgb" : " dmg");
    }
}

// A trigger's own sweep calculation checks the new frequency for overflow, also on a
// playing channel, whose calculation ends while the Color's restart hold still keeps
// sweep clocks on the old shadow (blargg's 06-overflow on trigger: at shift 1, 0x555
// stays on, 0x556 sums past 0x7FF). The check comes out the same from a state saved
// inside the hold.
TEST(SoundRegisters, ARestartsOwnSweepCalculationTakesTheNewFrequency) {
    for (bool cgb : {false, true})
        for (bool playing : {false, true})
            for (uint16_t frequency : {0x555, 0x556})
                for (bool reload : {false, true}) {
                    GBAPU apu(cgb);
                    apu.powerOn(cgb);
                    int64_t t = 1000;
                    apu.write(0x26, 0x00, t += 8);
                    apu.write(0x26, 0x80, t += 8);
                    apu.write(0x12, 0x08, t += 8);
                    apu.write(0x10, 0x01, t += 8);
                    if (playing) {
                        apu.write(0x13, 0x00, t += 8);
                        apu.write(0x14, 0x80, t += 8);
                        wait(apu, t, 64);
                        ASSERT_TRUE(apu.channelActive(0));
                    }
                    apu.write(0x13, static_cast<uint8_t>(frequency), t += 8);
                    apu.write(0x14, static_cast<uint8_t>(0x80 | frequency >> 8), t += 8);
                    GBAPU other(cgb);
                    if (reload) {
                        StateWriter w;
                        apu.save(w);
                        StateReader r(w.data);
                        other.load(r);
                        EXPECT_TRUE(r.ok()) << "a state saved in the restart hold loads" << (cgb ? " (cgb)" : " (dmg)");
                        if (!r.ok()) continue;
                    }
                    GBAPU& unit = reload ? other : apu;
                    wait(unit, t, 64);
                    EXPECT_EQ(unit.channelActive(0), frequency == 0x555)
                        << std::hex << frequency << (playing ? " playing" : " from off") << (cgb ? " cgb" : " dmg")
                        << (reload ? " reloaded" : "");
                }
}

// One frame-sequencer step: the divider bit rises (envelopes arm) and falls (they step).
void sequencerStep(GBAPU& apu, int64_t& t) {
    apu.divSecondaryEvent(t += 8192);
    apu.divEvent(t += 8192);
}

TEST(SoundRegisters, EnvelopesStepOncePerPeriodAndLockAtTheirEnd) {
    struct Case {
        const char* what;
        uint8_t nrx2;
        int periods;  // of 8 sequencer steps
        int volume;   // after them
        uint8_t zombie1, zombie2;  // two volume writes afterwards (0: none)
        int after;
    };
    const Case cases[] = {
        {"decreasing from 8, five periods", 0x81, 5, 3, 0, 0, 3},
        {"decreasing stops at 0", 0x81, 12, 0, 0, 0, 0},
        {"period 3 steps every third period", 0xA3, 6, 8, 0, 0, 8},
        {"increasing stops at 15", 0x89, 9, 15, 0, 0, 15},
        {"period 0 never steps", 0x88, 4, 8, 0, 0, 8},
        // A period restarted from 0 steps the volume at once, unless the envelope locked.
        {"running: the restarted period steps once", 0x89, 2, 10, 0x08, 0x09, 11},
        {"locked at 15: the restarted period does not wrap it", 0x89, 9, 15, 0x08, 0x09, 15},
    };
    for (const Case& c : cases)
        for (bool cgb : {false, true}) {
            GBAPU apu(cgb);
            apu.powerOn(cgb);
            int64_t t = 1000;
            apu.write(0x26, 0x00, t += 8);  // the sequencer restarts from step 0
            apu.write(0x26, 0x80, t += 8);
            for (int ch : {0, 1, 3}) {
                const int nrx2 = ch == 0 ? 0x12 : ch == 1 ? 0x17 : 0x21;
                apu.write(nrx2, c.nrx2, t += 8);
                apu.write(nrx2 + 2, 0x80, t += 8);
            }
            for (int i = 0; i < 8 * c.periods; ++i) sequencerStep(apu, t);
            for (int ch : {0, 1, 3}) {
                const int nrx2 = ch == 0 ? 0x12 : ch == 1 ? 0x17 : 0x21;
                EXPECT_EQ(apu.envelopeVolume(ch), c.volume) << c.what << " channel " << ch << (cgb ? " cgb" : " dmg");
                if (c.zombie1) {
                    apu.write(nrx2, c.zombie1, t += 8);
                    apu.write(nrx2, c.zombie2, t += 8);
                }
                EXPECT_EQ(apu.envelopeVolume(ch), c.after) << c.what << " channel " << ch << (cgb ? " cgb" : " dmg");
            }
        }
}

TEST(SoundRegisters, ColourEnvelopesAtDoubleSpeedStepOneDividerStepLate) {
    struct Case {
        bool cgb, doubleSpeed, delayed;
    };
    const Case cases[] = {{false, false, false}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        GBAPU apu(c.cgb);
        const uint16_t div = 0;
        const bool stopped = false;
        apu.attach(&div, &c.doubleSpeed, &stopped);
        apu.powerOn(c.cgb);
        int64_t t = 1000;
        apu.write(0x26, 0x00, t += 8);
        apu.write(0x26, 0x80, t += 8);
        apu.write(0x12, 0x81, t += 8);
        apu.write(0x14, 0x80, t += 8);
        // Seven steps arm the first envelope step; the eighth takes it.
        for (int i = 0; i < 7; ++i) sequencerStep(apu, t);
        apu.divSecondaryEvent(t += 8192);
        apu.divEvent(t += 8192);
        EXPECT_EQ(apu.envelopeTickPending(), c.delayed);
        EXPECT_EQ(apu.envelopeVolume(0), c.delayed ? 8 : 7);
        if (c.delayed) {
            apu.delayedEnvelopeTick(t += 4);
            EXPECT_FALSE(apu.envelopeTickPending());
            EXPECT_EQ(apu.envelopeVolume(0), 7);
        }
    }
}

TEST(SoundRegisters, StartUpSoundLeavesSquare1OnExceptOnTheSuperGameBoy) {
    const std::pair<GBModel, uint8_t> cases[] = {
        {GBModel::dmg, 0xF1}, {GBModel::sgb, 0xF0}, {GBModel::cgb, 0xF1}};
    for (auto [model, nr52] : cases) {
        GBCore core(testing::makeROM({}), "boot.gb",
                         model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy, model);
        EXPECT_EQ(core.machine().cycleRead(0xFF26), nr52) << static_cast<int>(model);
    }
}

// Wave RAM read while channel 3 plays, every T-cycle: the monochrome model answers only
// in the cycle the channel fetches a byte; the Color model answers with the byte the
// channel is reading at any time, so its answer changes exactly where the monochrome
// model's answers do, never a cycle before.
TEST(SoundRegisters, ColourWaveReadWhileOnFollowsTheChannelsFetches) {
    std::vector<uint8_t> answers[2];
    for (bool cgb : {false, true}) {
        GBAPU apu(cgb);
        apu.powerOn(cgb);
        int64_t t = 100;
        for (int i = 0; i < 16; ++i) apu.write(0x30 + i, static_cast<uint8_t>(i + 1), t += 8);
        apu.write(0x1A, 0x80, t += 8);  // DAC on
        apu.write(0x1C, 0x20, t += 8);
        apu.write(0x1D, 0xFD, t += 8);  // a fetch every 3 sound cycles: both cycle phases
        apu.write(0x1E, 0x87, t += 8);  // trigger
        for (int k = 0; k < 120; ++k) answers[cgb].push_back(apu.read(0x30, t += 2));
    }
    const auto& dmg = answers[0];
    const auto& cgb = answers[1];
    int fetches = 0;
    for (size_t k = 1; k < dmg.size(); ++k) {
        if (dmg[k] != 0xFF) {
            ++fetches;
            EXPECT_EQ(cgb[k], dmg[k]) << "T-cycle " << k;
        } else {
            EXPECT_EQ(cgb[k], cgb[k - 1]) << "the Color answer changed between fetches at T-cycle " << k;
        }
    }
    EXPECT_GT(fetches, 10);
}

// All four channels playing on the Color model, caught mid-period.
void startAllChannels(GBAPU& apu, int64_t& t) {
    apu.write(0x26, 0x00, t += 8);
    apu.write(0x26, 0x80, t += 8);
    apu.write(0x25, 0xFF, t += 8);
    apu.write(0x11, 0xC0, t += 8), apu.write(0x12, 0xF0, t += 8), apu.write(0x13, 0xC0, t += 8), apu.write(0x14, 0x87, t += 8);
    apu.write(0x16, 0x80, t += 8), apu.write(0x17, 0xA0, t += 8), apu.write(0x18, 0x10, t += 8), apu.write(0x19, 0x87, t += 8);
    for (int i = 0; i < 16; ++i) apu.write(0x30 + i, static_cast<uint8_t>(0x1F * i), t += 8);
    apu.write(0x1A, 0x80, t += 8), apu.write(0x1C, 0x20, t += 8), apu.write(0x1D, 0xE0, t += 8), apu.write(0x1E, 0x87, t += 8);
    apu.write(0x21, 0xF0, t += 8), apu.write(0x22, 0x11, t += 8), apu.write(0x23, 0x80, t += 8);
    wait(apu, t, 3000);
}

// PCM12 and PCM34 every sound cycle for a while.
std::vector<uint8_t> pcmTrace(GBAPU& apu, int64_t t) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 2000; ++i) {
        out.push_back(apu.pcm(0, t += 4));
        out.push_back(apu.pcm(1, t));
    }
    return out;
}

TEST(SoundRegisters, SavedStateResumesEveryChannelOnTheSameCycle) {
    GBAPU apu(true);
    apu.powerOn(true);
    int64_t t = 100;
    startAllChannels(apu, t);
    StateWriter w;
    apu.save(w);
    const auto expected = pcmTrace(apu, t);
    GBAPU other(true);
    other.powerOn(true);
    StateReader r(w.data);
    other.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(pcmTrace(other, t), expected);
}

// The first layout of the block ended its fields with a reserved 0 where the fields the
// unit gained since now follow; such a state still loads, with those fields taken from
// its registers, and its channels play on.
TEST(SoundRegisters, StateOfTheFirstLayoutStillLoads) {
    StateWriter w;
    std::array<uint8_t, 48> regs{};
    regs[0x01] = 0x80, regs[0x02] = 0xF0, regs[0x03] = 0x00, regs[0x04] = 0x87;  // square 1 at 0x700, duty 2
    regs[0x14] = 0x77, regs[0x15] = 0xFF;
    w.raw(regs.data(), regs.size());
    w.integer(1000), w.integer(0);            // time, leftover
    w.boolean(true), w.u8(0), w.integer(0), w.u8(1);  // power, sequencer
    w.u32(4);
    for (bool a : {true, false, false, false}) w.boolean(a);
    for (int i = 0; i < 2; ++i) {
        w.u8(i == 0 ? 15 : 0), w.u8(0), w.u8(0);  // volume, its countdown, duty position
        w.integer(100), w.integer(64);            // cycles to the next duty step, length
        w.boolean(false), w.boolean(false), w.boolean(false);
    }
    w.u8(0);
    for (int i = 0; i < 5; ++i) w.integer(0);  // sweep
    w.boolean(false), w.boolean(false), w.integer(0);
    w.integer(0), w.u8(0), w.u8(0), w.integer(0), w.integer(1000);  // wave
    w.u8(0), w.u8(0), w.boolean(false), w.boolean(false), w.boolean(false), w.u16(0x7FFF), w.integer(0), w.integer(0);
    w.boolean(false);
    w.integer(0), w.integer(0), w.f32(0), w.f32(0);  // mix, filters
    w.integer(0);                                     // reserved
    // The two buffers close both layouts, unchanged: taken from a fresh unit's state.
    StateWriter buffers;
    for (int side = 0; side < 2; ++side) BlipBuffer(8388608.0, 48000, GBAPU::maxFrameUnits, 0.0, 0.65).save(buffers);
    GBAPU fresh(true);
    StateWriter current;
    fresh.save(current);
    ASSERT_GT(current.data.size(), buffers.data.size());
    w.data.insert(w.data.end(), current.data.end() - static_cast<std::ptrdiff_t>(buffers.data.size()), current.data.end());
    GBAPU apu(true);
    apu.powerOn(true);
    StateReader r(w.data);
    apu.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_TRUE(apu.channelActive(0));
    // Duty 2 at position 0 is high; 100 cycles on the channel steps to position 1 (low),
    // then every 2 x (2048 - 0x700) = 512 cycles; position 5 is high again.
    EXPECT_EQ(apu.pcm(0, 1000), 0x0F);
    EXPECT_EQ(apu.pcm(0, 1000 + 4 * 99), 0x0F);
    EXPECT_EQ(apu.pcm(0, 1000 + 4 * 100), 0x00);
    EXPECT_EQ(apu.pcm(0, 1000 + 4 * (100 + 4 * 512 - 1)), 0x00);
    EXPECT_EQ(apu.pcm(0, 1000 + 4 * (100 + 4 * 512)), 0x0F);
}

TEST(SoundRegisters, StateWithAnImpossibleChannelValueIsRefused) {
    GBAPU apu(true);
    apu.powerOn(true);
    int64_t t = 100;
    startAllChannels(apu, t);
    StateWriter w;
    apu.save(w);
    // The extension starts right after the reserved slot, whose value is its version (2);
    // its first field is square 1's suppression flag, then its 11-bit frequency.
    std::vector<uint8_t> bad = w.data;
    bool found = false;
    for (size_t at = 48; at + 8 + 1 + 8 <= bad.size(); ++at) {
        // the 8-byte version 2 followed by a bool and an int holding 0x7C0
        if (bad[at] == 2 && std::all_of(bad.begin() + static_cast<std::ptrdiff_t>(at + 1), bad.begin() + static_cast<std::ptrdiff_t>(at + 8), [](uint8_t b) { return b == 0; }) &&
            bad[at + 9] == 0xC0 && bad[at + 10] == 0x07) {
            bad[at + 10] = 0x08;  // frequency 0x8C0: more than 11 bits
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found);
    GBAPU other(true);
    StateReader r(bad);
    other.load(r);
    EXPECT_TRUE(r.failed());
}

// A reset in the middle of a tune starts the sound unit afresh, its clock with the
// frame's: the frames after it sound as a newly built core's do.
TEST(SoundRegisters, ResetMidTuneSoundsAsAFreshStart) {
    for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        const auto system = model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy;
        const auto rom = testing::makeROM({.program = testing::busyProgram()});
        GBCore fresh(rom, "busy.gb", system, model);
        const uint32_t expected = testing::runAndHash(fresh, 20);
        GBCore played(rom, "busy.gb", system, model);
        testing::runAndHash(played, 7);
        for (int i = 0; i < 3000; ++i) played.machine().step();  // into the middle of a frame
        played.reset();
        EXPECT_EQ(testing::runAndHash(played, 20), expected) << static_cast<int>(model);
    }
}

}  // namespace
}  // namespace vantile::gb
