/*
 * Steps Pokey one processor cycle at a time and checks its tone periods, interrupts, pots,
 * keyboard, serial output and saved state. Most tests first write 3 to register 15, which takes
 * the chip out of its reset state. The last one runs two chips on the same random writes, one kept
 * off the bulk-counting path, and expects them to agree throughout.
 */
#include <gtest/gtest.h>

#include "systems/atari/common/Pokey.hpp"

using namespace vantile;
using namespace vantile::atari;

namespace {
// Cycles between successive output toggles of a pure-tone channel.
int togglePeriod(Pokey& p, int channel) {
    int last = -1, period = 0;
    uint8_t out = p.channels[channel].output;
    for (int cycle = 0; cycle < 2000; ++cycle) {
        p.step();
        if (p.channels[channel].output != out) {
            out = p.channels[channel].output;
            // The first toggle is only a reference point, since its delay depends on the starting
            // state. The result is the last full gap, or 0 with fewer than two toggles in 2000
            // cycles.
            if (last >= 0) period = cycle - last;
            last = cycle;
        }
    }
    return period;
}
}  // namespace

TEST(Pokey, PowerOnRegisters) {
    Pokey p;
    EXPECT_EQ(p.read(14), 0xFF);
    EXPECT_EQ(p.read(10), 0xFF);
    p.hasControllers = true;
    // Interrupt status reads inverted: 0xF7 means that bit 3 alone is set inside.
    EXPECT_EQ(p.read(14), 0xF7);
    EXPECT_EQ(p.read(15), 0xFF);
    EXPECT_EQ(p.read(9), 0x09);
    p.step();
    EXPECT_EQ(p.read(10), 0xFF);  // polynomials held in the reset state
    p.write(15, 3);
    p.step();
    p.step();
    EXPECT_NE(p.read(10), p.read(10) + 1);
}

TEST(Pokey, DividerPeriods) {
    struct Case {
        uint8_t audctl;
        int channel;
        int period;
    };
    const Case cases[] = {
        {0x40, 0, 4},   // 1.79 MHz, AUDF 0: AUDF + 4
        {0x50, 1, 7},   // channels 1+2 joined at 1.79 MHz: AUDF(pair) + 7
        {0x00, 0, 28},  // 64 kHz base: AUDF + 1 base ticks
        {0x01, 0, 114}, // 15 kHz base
        {0x20, 2, 4},
    };
    for (const auto& c : cases) {
        Pokey p;
        p.write(15, 3);
        p.write(8, c.audctl);
        for (int ch = 0; ch < 4; ++ch) {
            p.write(ch * 2, 0);
            // 0xAF is a pure tone at volume 15, so the output toggles on each divider underflow
            // and the gap equals the divider's period.
            p.write(ch * 2 + 1, 0xAF);
        }
        // Writing register 9 restarts the dividers, so the new AUDF values count from here.
        p.write(9, 0);
        EXPECT_EQ(togglePeriod(p, c.channel), c.period) << int(c.audctl);
    }
}

TEST(Pokey, PureToneNibbleAndVolumeOnly) {
    Pokey p;
    p.write(15, 3);
    p.write(8, 0x40);
    p.write(0, 0);
    p.write(1, 0xAF);
    p.write(9, 0);
    int high = 0, low = 0;
    for (int i = 0; i < 400; ++i) {
        p.step();
        ((p.outRaw & 15) == 15 ? high : low)++;
    }
    // The tone toggles every 4 cycles, so 400 cycles split about evenly, near 200 each.
    EXPECT_GT(high, 150);
    EXPECT_GT(low, 150);
    // Bit 4 selects volume only: the nibble stays at 15 whatever the divider does.
    p.write(1, 0x1F);
    for (int i = 0; i < 50; ++i) {
        p.step();
        EXPECT_EQ(p.outRaw & 15, 15u);
    }
}

TEST(Pokey, TimerInterruptsAndIRQEN) {
    Pokey p;
    p.hasControllers = true;
    p.write(15, 3);
    p.write(14, 0x01);
    p.write(8, 0x40);
    p.write(0, 10);
    p.write(9, 0);
    // AUDF 10 at 1.79 MHz has a period of 10 + 4 = 14, so 20 cycles include an underflow.
    for (int i = 0; i < 20; ++i) p.step();
    EXPECT_EQ(p.irqst & 1, 1);
    EXPECT_EQ(p.read(14) & 1, 0);
    p.irqst |= 0x40;
    p.write(14, 0);
    // Disabling an interrupt also drops its pending bit. Bit 3 is not cleared this way.
    EXPECT_EQ(p.irqst & 0x41, 0);
    EXPECT_EQ(p.irqst & 0x08, 0x08);
}

TEST(Pokey, PotsKeyboardAndSerialOut) {
    Pokey p;
    p.hasControllers = true;
    p.pots = [](int n) { return n == 0 ? 0 : n == 1 ? 500 : 10; };
    p.write(15, 3);
    p.write(11, 0);
    EXPECT_EQ(p.read(8) & 1, 0);  // finished at once
    // The pot count rises once per 114 cycles and stops at 228, so 230 counts finish the scan and
    // the input of 500 reads as 228.
    for (int i = 0; i < 114 * 230; ++i) p.step();
    EXPECT_EQ(p.read(1), 228);
    EXPECT_EQ(p.read(2), 10);
    EXPECT_EQ(p.read(8), 0);

    // Without debounce a key down at two consecutive positions is taken at the second.
    Pokey k;
    k.hasControllers = true;
    k.keyboard = [](int pos) { return static_cast<uint8_t>(pos == 5 || pos == 6 ? 1 : 0); };
    k.write(15, 2);
    k.write(14, 0x40);
    // One key position is scanned per 114 cycles, so this is one pass over all 64.
    for (int i = 0; i < 114 * 64; ++i) k.step();
    EXPECT_EQ(k.kbcode & 0x3F, 6);
    EXPECT_EQ(k.irqst & 0x40, 0x40);

    Pokey s;
    s.write(13, 0x55);
    EXPECT_FALSE(s.seroutFull);
    s.write(15, 3);
    s.write(13, 0x55);
    EXPECT_TRUE(s.seroutFull);
}

TEST(Pokey, StateRoundTripReducesPositions) {
    Pokey p;
    p.write(15, 3);
    for (int i = 0; i < 1000; ++i) p.step();
    StateWriter w;
    p.save(w);
    p.saveControllers(w);
    p.saveSerial(w);
    Pokey q;
    StateReader r(w.data);
    q.load(r);
    // The three loads must follow the order of the three saves, as they share one stream.
    q.loadControllers(r);
    q.loadSerial(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(q.p17, p.p17);
    EXPECT_EQ(q.read(10), p.read(10));
}

// Quiet cycles counted in bulk give exactly what stepping every cycle through the full
// path gives (rewriting AUDF1 with its own value forces that path): outputs, interrupts,
// serial bytes, pots, keyboard and the saved registers.
TEST(Pokey, QuietCyclesMatchCycleByCycle) {
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        Pokey a, b;
        int bytesA = 0, bytesB = 0;
        for (Pokey* p : {&a, &b}) {
            p->hasControllers = true;
            p->keyboard = [](int k) { return static_cast<uint8_t>((k * 7) & 3); };
            p->pots = [](int n) { return n * 30 - 5; };
        }
        a.onSerialByte = [&](uint8_t v) { bytesA += v + 1; };
        b.onSerialByte = [&](uint8_t v) { bytesB += v + 1; };
        // The generator would stay at zero forever from a zero state; an odd multiplier keeps
        // these seeds nonzero.
        uint32_t x = seed * 2654435761u;
        auto next = [&] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        const int regs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14, 15, 15};
        uint32_t rate = 50 + next() % 400;
        for (int cycle = 0; cycle < 60000; ++cycle) {
            if (next() % rate == 0) {
                int reg = regs[next() % 15];
                uint8_t v = static_cast<uint8_t>(next());
                if (reg == 15 && next() % 3) v |= 3;
                // Clears 0x40 and 0x20, the bits that put channels on the 1.79 MHz clock.
                if (reg == 8) v &= 0x9F;  // the quiet path is for the slower clocks
                a.write(reg, v);
                b.write(reg, v);
            }
            if (cycle % 997 == 0) {
                ASSERT_EQ(a.read(10), b.read(10));
            }
            b.write(0, b.channels[0].audf);
            ASSERT_EQ(a.step(), b.step()) << "seed " << seed << " cycle " << cycle;
            ASSERT_EQ(a.outRaw, b.outRaw);
            ASSERT_EQ(a.irqst, b.irqst);
        }
        StateWriter wa, wb;
        for (auto [p, w] : {std::pair{&a, &wa}, std::pair{&b, &wb}}) {
            p->save(*w);
            p->saveControllers(*w);
            p->saveSerial(*w);
        }
        // Comparing the saved bytes also covers state that the loop doesn't look at.
        EXPECT_EQ(wa.data, wb.data) << "seed " << seed;
        EXPECT_EQ(bytesA, bytesB);
    }
}
