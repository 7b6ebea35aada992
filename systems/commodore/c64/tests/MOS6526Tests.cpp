/*
 * Drives the MOS6526 cycle by cycle and checks timers, interrupts, ports, serial output,
 * time-of-day clock and saved state against exact counts. The tests write registers as a program
 * would, yet often look straight at fields such as icr and tod, because read(13) clears the flags
 * and read(11) freezes the clock readout. Cycles come from tick and the time of day from todClock,
 * so a test advances one without the other. Each test builds its own chip and depends on no other
 * test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "systems/commodore/c64/MOS6526.hpp"

using namespace vantile;
using namespace vantile::c64;

namespace {

struct CIA : MOS6526 {
    std::vector<bool> irqLine;
    CIA() {
        irqChanged = [this](bool b) { irqLine.push_back(b); };
        reset();
        // Drops whatever reset reported, so irqLine holds only the changes a test causes itself.
        irqLine.clear();
    }
    void run(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    void setLatchA(uint16_t v) {
        write(4, v & 0xFF);
        write(5, v >> 8);
        // The high byte loads a stopped counter two cycles after the write. Waiting here means a
        // following START counts from the new latch, and cycle counts begin after the load.
        run(2);
    }
    // Tenths of the time-of-day clock at 60 Hz.
    void tenths(int n) {
        // Six ticks per tenth holds only while bit 7 of register 14 is clear; with it set, a tenth
        // takes five.
        for (int i = 0; i < n * 6; ++i) todClock();
    }
};

}  // namespace

TEST(MOS6526Timer, ContinuousTimerUnderflowsEveryLatchPlusOneAndRaisesIRQOneCycleLater) {
    CIA c;
    c.setLatchA(0x0010);
    c.write(13, 0x81);
    c.write(14, 0x01);
    std::vector<int> underflows, irqRises;
    for (int t = 1; t <= 60; ++t) {
        bool before = c.irq;
        c.tick();
        if (c.taOut) underflows.push_back(t);
        if (!before && c.irq) irqRises.push_back(t);
    }
    // First decrement three cycles after START, so 0x10 reaches 0 on cycle 18.
    EXPECT_EQ(underflows, (std::vector<int>{18, 35, 52}));
    // Must stop the test here when no rise was seen, since the next line indexes the first
    // element.
    ASSERT_FALSE(irqRises.empty());
    EXPECT_EQ(irqRises[0], 19);
    EXPECT_EQ(c.icr & 0x01, 0x01);
}

TEST(MOS6526Timer, OneShotStopsAndHoldsTheLatch) {
    CIA c;
    c.setLatchA(0x0005);
    c.write(14, 0x09);
    c.run(40);
    EXPECT_EQ(c.cra & 0x01, 0);
    EXPECT_EQ(c.ta, 0x0005);
    EXPECT_EQ(c.icr & 0x01, 0x01);
    // Timer B one-shot the same way.
    c.write(6, 3);
    c.write(7, 0);
    c.write(15, 0x09);
    c.run(40);
    EXPECT_EQ(c.crb & 0x01, 0);
    EXPECT_EQ(c.tb, 3);
    EXPECT_EQ(c.icr & 0x02, 0x02);
}

TEST(MOS6526Timer, HighLatchLoadsAStoppedCounterTwoCyclesLaterButNotARunningOne) {
    CIA c;
    c.write(4, 0x34);
    c.write(5, 0x12);
    c.tick();
    EXPECT_EQ(c.ta, 0xFFFF);
    c.tick();
    EXPECT_EQ(c.ta, 0x1234);

    c.write(14, 0x01);
    c.run(10);
    // Sampled rather than written as a constant, so the check does not depend on the start delay.
    // Counting down from 0x1234, no underflow can come within the next three cycles and reload the
    // counter.
    uint16_t running = c.ta;
    c.write(4, 0x00);
    c.write(5, 0x50);
    c.run(3);
    EXPECT_EQ(c.taLatch, 0x5000);
    EXPECT_EQ(c.ta, running - 3);
}

TEST(MOS6526Timer, ForceLoadStrobeIsNeverStoredAndTimerBCountsTimerAUnderflows) {
    CIA c;
    c.write(4, 2);
    c.write(5, 0);
    c.write(6, 3);
    c.write(7, 0);
    c.run(2);
    c.write(15, 0x41 | 0x10);  // count timer A underflows, force load
    EXPECT_EQ(c.crb & 0x10, 0);
    c.write(14, 0x11);
    c.run(200);
    // Timer A underflows every 3 cycles; timer B (latch 3) every 4 of them.
    EXPECT_EQ(c.icr & 0x03, 0x03);
    int bUnder = 0;
    // One timer B period is 3 * 4 = 12 cycles. 120 cycles are ten whole periods, so the count is
    // 10 whatever the phase at the start.
    for (int t = 0; t < 120; ++t) {
        c.tick();
        if (c.tbOut) ++bUnder;
    }
    EXPECT_EQ(bUnder, 10);
}

TEST(MOS6526Interrupt, LateMaskRaisesIRQTwoCyclesLaterAndReadAcknowledges) {
    CIA c;
    c.setLatchA(0x0002);
    c.write(14, 0x09);
    c.run(20);
    ASSERT_EQ(c.icr & 0x01, 0x01);
    ASSERT_FALSE(c.irq);
    c.write(13, 0x81);
    c.tick();
    EXPECT_FALSE(c.irq);
    c.tick();
    EXPECT_TRUE(c.irq);
    EXPECT_EQ(c.irqLine, (std::vector<bool>{true}));

    // Bit 7 reports the interrupt and bit 0 timer A. The read itself clears both and drops the
    // line, so the second read gives 0.
    EXPECT_EQ(c.read(13), 0x81);
    EXPECT_FALSE(c.irq);
    EXPECT_EQ(c.read(13), 0x00);
    EXPECT_EQ(c.irqLine, (std::vector<bool>{true, false}));
    // Clearing the mask bit keeps the flag silent.
    c.write(13, 0x01);
    EXPECT_EQ(c.imr, 0);
}

TEST(MOS6526Ports, OutputsShowOutsidePullsOnlyWithAllDirectionBitsSet) {
    CIA c;
    uint8_t pins = 0xFF;
    c.readPortA = [&] { return pins; };
    struct Case {
        uint8_t ddr, pr, pins, expect;
    };
    // In the third case the low four bits are outputs and give 0xA from the register, while the
    // high four come from the pins as 0x3. The pins' low 0xC is ignored: were it combined with
    // 0xA, the result would be 0x38.
    for (Case k : {Case{0xFF, 0xFF, 0xEF, 0xEF}, Case{0xFF, 0x0F, 0xFF, 0x0F}, Case{0x0F, 0x0A, 0x3C, 0x3A},
                   Case{0x00, 0x00, 0x55, 0x55}}) {
        c.write(2, k.ddr);
        c.write(0, k.pr);
        pins = k.pins;
        EXPECT_EQ(c.read(0), k.expect) << int(k.ddr) << " " << int(k.pr) << " " << int(k.pins);
    }
}

TEST(MOS6526Ports, PortBTimerOutputToggleAndHandshake) {
    CIA c;
    std::vector<uint8_t> seen;
    c.portBChanged = [&](uint8_t v) { seen.push_back(v); };
    c.setLatchA(0x0003);
    c.write(14, 0x07);  // start, PB6 on, toggle
    EXPECT_EQ(c.pb & 0x40, 0x40);  // starting sets the toggle
    // With latch 3 the underflows fall on cycles 5, 9 and 13 after START. Six cycles hold one
    // toggle, and four more reach the second.
    c.run(6);
    EXPECT_EQ(c.pb & 0x40, 0x00);
    c.run(4);
    EXPECT_EQ(c.pb & 0x40, 0x40);
    // Read for its side effect: pc goes low and returns on the next cycle.
    c.read(1);
    EXPECT_FALSE(c.pc);
    c.tick();
    EXPECT_TRUE(c.pc);
}

TEST(MOS6526Serial, ByteLeavesMostSignificantFirstOverSixteenUnderflows) {
    CIA c;
    std::vector<bool> out;
    c.spChanged = [&](bool b) { out.push_back(b); };
    c.setLatchA(0x0001);
    c.write(14, 0x41);  // serial output, start
    out.clear();
    c.write(12, 0xA5);
    int underflows = 0;
    // The limit makes a serial flag that never comes fail the test instead of hanging it.
    while (!(c.icr & 0x08) && underflows < 100) {
        c.tick();
        if (c.taOut) ++underflows;
    }
    EXPECT_EQ(underflows, 15);  // the eighth bit leaves on the fifteenth edge
    EXPECT_EQ(out, (std::vector<bool>{true, false, true, false, false, true, false, true}));
}

TEST(MOS6526TimeOfDay, RolloverTable) {
    struct Case {
        uint32_t from, to;
    };
    for (Case k : {Case{0x01000009, 0x01000100}, Case{0x01005909, 0x01010000}, Case{0x01595909, 0x02000000},
                   Case{0x11595909, 0x92000000}, Case{0x92595909, 0x81000000}, Case{0x12595909, 0x01000000},
                   Case{0x09595909, 0x10000000}}) {
        CIA c;
        // Hours go first because that write stops the clock, and tenths last because that write
        // starts it again.
        c.write(11, static_cast<uint8_t>(k.from >> 24));
        c.write(10, static_cast<uint8_t>(k.from >> 16));
        c.write(9, static_cast<uint8_t>(k.from >> 8));
        c.write(8, static_cast<uint8_t>(k.from));
        // Writing 0x12 to the hours flips the PM bit; undo it for the 12 o'clock rows.
        if (((k.from >> 24) & 0x1F) == 0x12) c.tod ^= 0x80000000u;
        ASSERT_EQ(c.tod, k.from);
        c.tenths(1);
        EXPECT_EQ(c.tod, k.to) << std::hex << k.from;
    }
}

TEST(MOS6526TimeOfDay, HoursWriteStopsAndFlipsTwelveLatchFreezesReadsAlarmFires) {
    CIA c;
    c.write(11, 0x12);
    EXPECT_EQ(c.tod >> 24, 0x92u);
    c.tenths(5);
    EXPECT_EQ(c.tod & 0xFF, 0u);  // stopped until the tenths are written
    c.write(8, 0);
    c.tenths(5);
    EXPECT_EQ(c.tod & 0xFF, 5u);

    // Reading hours freezes the readout; the clock keeps running.
    EXPECT_EQ(c.read(11), 0x92);
    c.tenths(10);
    EXPECT_EQ(c.read(9), 0x00);
    EXPECT_EQ(c.read(8), 0x05);
    // Ten tenths are a whole second, so the live digit is 5 again. Only the seconds read below
    // tells the live value from the frozen one.
    EXPECT_EQ(c.read(8), 0x05);  // released: live value
    EXPECT_EQ(c.read(9), 0x01);

    // 50 Hz input: five ticks per tenth.
    c.write(14, 0x80);
    uint32_t t = c.tod;
    for (int i = 0; i < 5; ++i) c.todClock();
    EXPECT_EQ(c.tod, t + 1);

    // Alarm.
    c.write(15, 0x80);
    // With bit 7 of register 15 set, these writes set the alarm and leave the time alone. The
    // clock stands at 1.6 seconds and the alarm at 1.8, so the three tenths run below pass it.
    c.write(11, 0x92);
    c.write(10, 0x00);
    c.write(9, 0x01);
    c.write(8, 0x08);
    c.write(15, 0x00);
    EXPECT_EQ(c.icr & 0x04, 0);
    for (int i = 0; i < 3 * 5; ++i) c.todClock();
    EXPECT_EQ(c.icr & 0x04, 0x04);
}

TEST(MOS6526State, RoundTripContinuesIdenticallyAndBadFieldsKeepTheOldState) {
    CIA a;
    a.setLatchA(0x0123);
    a.write(13, 0x81);
    a.write(14, 0x01);
    a.write(8, 3);
    a.run(77);
    StateWriter w;
    a.save(w);
    CIA b;
    StateReader r(w.data);
    b.load(r);
    ASSERT_TRUE(r.ok());
    // Long enough for timer A to underflow and reload three times after the save, so the latch and
    // control state must have survived too, not just the counter.
    a.run(1000);
    b.run(1000);
    StateWriter wa, wb;
    a.save(wa);
    b.save(wb);
    EXPECT_EQ(wa.data, wb.data);

    // Offsets: 20 bytes, bits (8), flag count (4).
    struct Bad {
        size_t offset;
        uint8_t value;
    };
    for (Bad bad : {Bad{20, 9}, Bad{28, 23}, Bad{11, 0x20}, Bad{12, 0x80}}) {
        std::vector<uint8_t> s = w.data;
        s[bad.offset] = bad.value;
        CIA c;
        // A latch unlike the saved 0x0123, so a load that fails halfway would show up in the
        // comparison.
        c.setLatchA(0x4321);
        StateWriter before;
        c.save(before);
        StateReader rr(s);
        c.load(rr);
        EXPECT_TRUE(rr.failed()) << bad.offset;
        StateWriter after;
        c.save(after);
        EXPECT_EQ(before.data, after.data) << bad.offset;
    }
    // Truncated.
    std::vector<uint8_t> cut(w.data.begin(), w.data.end() - 3);
    StateReader rc(cut);
    CIA d;
    d.load(rc);
    EXPECT_TRUE(rc.failed());
}
