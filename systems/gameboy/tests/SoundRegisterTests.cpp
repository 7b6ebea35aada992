// Side effects of sound register writes on a playing channel.
#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace vantile::gb
