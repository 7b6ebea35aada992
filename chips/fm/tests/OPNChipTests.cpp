// The YM2612/YM3438 register behaviour (DAC, frequency latch, channel-3 mode) and the
// timers and IRQ of the OPN handles.

#include "chips/fm/OPNBInterface.hpp"
#include "chips/fm/YM2610.hpp"
#include "chips/fm/copfm.h"
#include "chips/fm/tests/FMTestRig.hpp"

#include <gtest/gtest.h>

using namespace vantile::opfm;
using namespace vantile::opfm::test;

TEST(YM2612, DACReplacesChannel6) {
    OPNRig rig;
    // channel 6 playing loudly: with the DAC on it must not be heard
    rig.write(0x1B2, 0x07);
    rig.write(0x130 + 14, 0x01);
    rig.write(0x150 + 14, 0x1F);
    rig.write(0x180 + 14, 0x0F);
    rig.write(0x1A6, 0x22);
    rig.write(0x1A2, 0x00);
    rig.write(0x28, 0x86);
    rig.write(0x2B, 0x80);
    struct Case {
        uint8_t high, low;
        int32_t dac;
    };
    for (Case c : {Case{0x80, 0x00, 0}, Case{0x00, 0x00, -256}, Case{0xFF, 0x08, 255}, Case{0x81, 0x00, 2}}) {
        rig.write(0x2A, c.high);
        rig.write(0x2C, c.low);
        for (int i = 0; i < 50; ++i) {
            auto out = rig.sample();
            ASSERT_EQ(out[0], c.dac * 128 / 6) << int(c.high);
            ASSERT_EQ(out[1], c.dac * 128 / 6);
        }
    }
    // Panning of channel 6 routes the DAC.
    rig.write(0x1B6, 0x80);
    rig.write(0x2A, 0x00);
    auto out = rig.sample();
    EXPECT_EQ(out[0], -256 * 128 / 6);
    EXPECT_EQ(out[1], 0);
    // DAC off: channel 6 is heard again.
    rig.write(0x2B, 0x00);
    int32_t loud = 0;
    for (int i = 0; i < 500; ++i) loud = std::max(loud, std::abs(rig.sample()[0]));
    EXPECT_GT(loud, 1000);
}

TEST(YM2612, FrequencyLatchAndChannel3Mode) {
    OPNRig rig;
    auto blockFreq = [&](uint32_t op) {
        rig.sample();
        return rig.op(op).cache().blockFreq;
    };
    rig.write(0xA4, 0x22);
    EXPECT_EQ(blockFreq(0), 0u) << "the high byte alone changes nothing";
    rig.write(0xA0, 0x34);
    EXPECT_EQ(blockFreq(0), 0x2234u);
    // A latch written for bank 0 serves a later bank 1 low write.
    rig.write(0xA4, 0x15);
    rig.write(0x1A0, 0x77);
    EXPECT_EQ(blockFreq(12), 0x1577u);
    EXPECT_EQ(blockFreq(0), 0x2234u);
    // Writes at 0xA3/0xA7 and 0xB8-0xBF are ignored.
    rig.write(0xA3, 0x55);
    rig.write(0xB8, 0x12);

    // Channel 3 special mode: operators 1-3 on 0xA9/0xAA/0xA8, operator 4 on the channel.
    rig.write(0xA6, 0x11);
    rig.write(0xA2, 0x11);
    rig.write(0xAD, 0x01);
    rig.write(0xA9, 0x01);
    rig.write(0xAE, 0x02);
    rig.write(0xAA, 0x02);
    rig.write(0xAC, 0x03);
    rig.write(0xA8, 0x03);
    // channel 2: operators 1-4 are engine operators 2, 8, 5, 11
    EXPECT_EQ(blockFreq(2), 0x1111u) << "normal mode: all on the channel frequency";
    rig.write(0x27, 0x40);
    EXPECT_EQ(blockFreq(2), 0x0101u);
    EXPECT_EQ(blockFreq(8), 0x0202u);
    EXPECT_EQ(blockFreq(5), 0x0303u);
    EXPECT_EQ(blockFreq(11), 0x1111u);

    // Key-on data with channel bits 3 is ignored.
    rig.write(0x28, 0xF3);
    rig.sample();
    for (uint32_t o = 0; o < 24; ++o) EXPECT_EQ(rig.op(o).envState(), EG_RELEASE);
}

TEST(YM2612, LFODisabledStillAttenuatesAMOperators) {
    // AM enabled with the LFO off: 63 x 2 shifted by the sensitivity (sens 3: 126).
    OPNARegisters regs;
    regs.reset();
    uint32_t ch = 0, mask = 0;
    regs.clockNoiseAndLfo();
    for (auto [sens, expected] : {std::pair{0u, 0u}, std::pair{1u, 15u}, std::pair{2u, 63u}, std::pair{3u, 126u}}) {
        regs.write(0xB4, static_cast<uint8_t>(0xC0 | (sens << 4)), ch, mask);
        EXPECT_EQ(regs.lfoAmOffset(0), expected);
    }
}

namespace {

// Counts each expiry through the reloads the engine makes.
struct CountingInterface : OPNBInterface {
    int reloads[2] = {0, 0};
    bool stopInsideExpiry = false;
    void setTimer(uint32_t t, int32_t duration) override {
        OPNBInterface::setTimer(t, duration);
        if (duration >= 0) ++reloads[t];
        // a host that rewrites the mode register while the timer restarts
        if (duration >= 0 && stopInsideExpiry) engine_->engineModeWrite(0x00);
    }
};

void chipOpnbWrite(copfm_opnb* h, uint32_t reg, uint8_t data) {
    copfm_opnb_write(h, reg >= 0x100 ? 2 : 0, static_cast<uint8_t>(reg));
    copfm_opnb_write(h, reg >= 0x100 ? 3 : 1, data);
}

}  // namespace

TEST(OPNTimers, PeriodsRemainderAndNextTimer) {
    copfm_opnb* h = copfm_opnb_create();
    EXPECT_EQ(copfm_opnb_next_timer(h), 0x7FFFFFFFu);
    chipOpnbWrite(h, 0x24, 0xFF);
    chipOpnbWrite(h, 0x25, 0x00);  // A = 1020: period 4 x 144 clocks
    chipOpnbWrite(h, 0x27, 0x05);  // load and enable A
    const uint32_t period = 4 * 144;
    EXPECT_EQ(copfm_opnb_next_timer(h), period);
    EXPECT_EQ(copfm_opnb_irq(h), 0);
    copfm_opnb_clock_timers(h, 3 * period + 5);
    EXPECT_EQ(copfm_opnb_next_timer(h), period - 5) << "the overshoot carries into the next period";
    EXPECT_EQ(copfm_opnb_irq(h), 1);
    EXPECT_EQ(copfm_opnb_read(h, 0) & 3, 1);
    // Resetting the flag drops the IRQ; the running timer is not restarted by load.
    chipOpnbWrite(h, 0x27, 0x15);
    EXPECT_EQ(copfm_opnb_irq(h), 0);
    EXPECT_EQ(copfm_opnb_next_timer(h), period - 5);
    // Clearing the load bit stops it; timer B alone then answers.
    chipOpnbWrite(h, 0x27, 0x00);
    EXPECT_EQ(copfm_opnb_next_timer(h), 0x7FFFFFFFu);
    chipOpnbWrite(h, 0x26, 0xFF);
    chipOpnbWrite(h, 0x27, 0x02);
    EXPECT_GT(copfm_opnb_next_timer(h), 0u);
    EXPECT_LE(copfm_opnb_next_timer(h), 16u * 144);
    copfm_opnb_destroy(h);
}

TEST(OPNTimers, ThreePeriodsFireThreeTimesAndStopInsideExpiry) {
    CountingInterface intf;
    YM2610 chip(intf);
    chip.setFidelity(2);
    chip.updatePrescale();
    chip.reset();
    chip.write(0, 0x24);
    chip.write(1, 0xF0);  // A = 960: 64 units
    chip.write(0, 0x27);
    chip.write(1, 0x01);  // load A, flag not enabled: expiries raise nothing
    const int64_t period = 64 * 144;
    intf.reloads[0] = 0;
    intf.clockTimers(static_cast<uint32_t>(3 * period + 7));
    EXPECT_EQ(intf.reloads[0], 3);
    EXPECT_EQ(intf.timer[0], period - 7);
    EXPECT_EQ(intf.irq, 0);

    // A host that rewrites the mode register from inside the expiry stops the loop.
    intf.stopInsideExpiry = true;
    chip.write(0, 0x27);
    chip.write(1, 0x05);
    intf.clockTimers(static_cast<uint32_t>(5 * period));
    EXPECT_EQ(intf.timer[0], -1);
    EXPECT_EQ(intf.nextTimer(), 0x7FFFFFFFu);
}

TEST(OPNTimers, CSMKeysChannel3OnTimerA) {
    CountingInterface intf;
    YM2610 chip(intf);
    chip.setFidelity(2);
    chip.updatePrescale();
    chip.reset();
    chip.write(0, 0x24);
    chip.write(1, 0xFF);
    chip.write(0, 0x27);
    chip.write(1, 0x81);  // CSM, load A
    YM2610::OutputData out[1];
    chip.generate(out);
    // channel 2's operators (engine 2, 8, 5, 11) are released until the timer fires
    EXPECT_EQ(chip.engine().debugOperator(2).envState(), EG_RELEASE);
    intf.clockTimers(4 * 144);
    chip.generate(out);
    for (uint32_t o : {2u, 8u, 5u, 11u}) EXPECT_EQ(chip.engine().debugOperator(o).envState(), EG_ATTACK);
    EXPECT_EQ(chip.engine().debugOperator(1).envState(), EG_RELEASE);
    // The CSM key-on lasts until the next prepare: a register write lets it go.
    chip.write(0, 0x30);
    chip.write(1, 0x01);
    chip.generate(out);
    EXPECT_EQ(chip.engine().debugOperator(2).envState(), EG_RELEASE);
}

TEST(OPMTimers, NeverRaiseAnything) {
    OPMRig rig;
    rig.write(0x10, 0xFF);
    rig.write(0x12, 0xFF);
    rig.write(0x14, 0x0F);
    for (int i = 0; i < 20000; ++i) rig.rawSample();
    EXPECT_EQ(rig.chip.readStatus(), 0);
    EXPECT_FALSE(rig.chip.engine().irqState());
}

TEST(YM2612, SaveRestoreForCppHosts) {
    OPNRig rig;
    rig.write(0x22, 0x0A);
    rig.write(0xB0, 0x32);
    rig.write(0xB4, 0xF5);
    for (int o : {0, 4, 8, 12}) {
        rig.write(0x30 + o, 0x71);
        rig.write(0x50 + o, 0x18);
        rig.write(0x80 + o, 0x26);
        rig.write(0x90 + o, o == 8 ? 0x0C : 0);
    }
    rig.write(0xA4, 0x1A);
    rig.write(0xA0, 0x90);
    rig.write(0x28, 0xF0);
    rig.write(0x2A, 0x33);
    rig.write(0x2B, 0x80);
    for (int i = 0; i < 1000; ++i) rig.sample();
    vantile::StateWriter out;
    rig.chip.save(out);
    std::vector<uint8_t> saved = out.data;
    uint64_t a = 14695981039346656037ull;
    for (int i = 0; i < 3000; ++i) a = fnv(a, rig.sample()[0]);

    OPNRig other;
    vantile::StateReader in(saved);
    other.chip.load(in);
    ASSERT_TRUE(in.ok());
    ASSERT_TRUE(other.chip.valid());
    uint64_t b = 14695981039346656037ull;
    for (int i = 0; i < 3000; ++i) b = fnv(b, other.sample()[0]);
    EXPECT_EQ(a, b);
}

// The YM3438's bytes, which C++ hosts keep in their own states, are laid out as they
// always have been: a state saved before loads after.
TEST(OPNChip, SavedBytesKeepTheirLayout) {
    OPNRig rig;
    rig.write(0x22, 0x0B);
    for (int c : {0, 1, 2}) {
        for (int bank : {0, 0x100}) {
            rig.write(bank + 0xB0 + c, 0x3C);
            rig.write(bank + 0xB4 + c, 0xC0);
            for (int o : {0, 4, 8, 12}) {
                rig.write(bank + 0x30 + c + o, 0x02);
                rig.write(bank + 0x40 + c + o, o == 12 ? 0 : 30);
                rig.write(bank + 0x50 + c + o, 0x16);
                rig.write(bank + 0x60 + c + o, 0x88);
                rig.write(bank + 0x80 + c + o, 0x45);
                rig.write(bank + 0x90 + c + o, o == 4 ? 0x0A : 0);
            }
            rig.write(bank + 0xA4 + c, 0x22);
            rig.write(bank + 0xA0 + c, static_cast<uint8_t>(0x40 + c));
        }
    }
    rig.write(0x28, 0xF1);
    rig.write(0x28, 0xF6);
    rig.write(0x2B, 0x80);
    rig.write(0x2A, 0x9C);
    for (int i = 0; i < 3000; ++i) {
        YM3438::OutputData out{};
        rig.chip.generate(&out, 1);
    }
    vantile::StateWriter w;
    rig.chip.save(w);
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t b : w.data) hash = fnv(hash, b);
    EXPECT_EQ(w.data.size(), 809u);
    EXPECT_EQ(hash, 0xa6d48efb5bfcdcdull);
}
