// The RP5C01 clock: register blocks, masks, RAM nibbles, calendar rolls and state checks.
#include "systems/msx/RP5C01.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantile::msx {
namespace {

// Registers 0 to 12 land in the block last chosen through register 13, so a test writes 13 before
// it touches another block.
void writeReg(RP5C01& c, int reg, uint8_t v) {
    c.selected = reg;
    c.write(v);
}
uint8_t readReg(RP5C01& c, int reg) {
    c.selected = reg;
    return c.read();
}

// Sets block 0 to the given date and time.
void setTime(RP5C01& c, int year, int month, int day, int hour, int minute, int second, int weekday) {
    // A counter is two decimal digits, ones first: year 90 becomes 0 in register 11 and 9 in
    // register 12. The weekday is a single digit, stored directly.
    c.setCounter(0, second);
    c.setCounter(2, minute);
    c.setCounter(4, hour);
    c.regs[0][6] = static_cast<uint8_t>(weekday);
    c.setCounter(7, day);
    c.setCounter(9, month);
    c.setCounter(11, year);
    // The leap-year counter sits in block 1, apart from the year's digits: 96 gives 0, 97 gives 1.
    c.regs[1][11] = static_cast<uint8_t>(year % 4);
}

TEST(RP5C01, MasksBlocksAndRAMNibbles) {
    RP5C01 c;
    writeReg(c, 13, 0);
    writeReg(c, 1, 0x3F);
    EXPECT_EQ(c.regs[0][1], 0x07);
    writeReg(c, 13, 1);
    writeReg(c, 0, 0x0F);
    EXPECT_EQ(c.regs[1][0], 0);
    // Blocks 2 and 3 share the same RAM bytes, block 2 the low nibble and block 3 the high one, so
    // 5 and 0xA make 0xA5.
    writeReg(c, 13, 2);
    writeReg(c, 4, 0x5);
    writeReg(c, 13, 3);
    writeReg(c, 4, 0xA);
    EXPECT_EQ(c.ram[4], 0xA5);
    EXPECT_EQ(readReg(c, 4), 0xA);
    writeReg(c, 13, 2);
    EXPECT_EQ(readReg(c, 4), 0x5);
    writeReg(c, 14, 3);
    EXPECT_EQ(readReg(c, 14), 0x0F);
    EXPECT_EQ(readReg(c, 15), 0x0F);
    EXPECT_EQ(readReg(c, 13), 2);
}

TEST(RP5C01, CalendarRolls) {
    struct Case {
        int y, mo, d, h, mi, s, w;
        int y2, mo2, d2, h2, mi2, s2, w2;
    } cases[] = {
        {99, 12, 31, 23, 59, 59, 5, 0, 1, 1, 0, 0, 0, 6},  // year 99 to 00
        {96, 2, 28, 23, 59, 59, 3, 96, 2, 29, 0, 0, 0, 4},  // leap year
        {97, 2, 28, 23, 59, 59, 6, 97, 3, 1, 0, 0, 0, 0},
        {97, 4, 30, 23, 59, 59, 2, 97, 5, 1, 0, 0, 0, 3},
        {97, 1, 31, 12, 59, 59, 2, 97, 1, 31, 13, 0, 0, 2},
        {97, 1, 31, 12, 30, 12, 2, 97, 1, 31, 12, 30, 13, 2},
    };
    for (const auto& k : cases) {
        RP5C01 c;
        setTime(c, k.y, k.mo, k.d, k.h, k.mi, k.s, k.w);
        c.tick();
        RP5C01 e;
        setTime(e, k.y2, k.mo2, k.d2, k.h2, k.mi2, k.s2, k.w2);
        // setTime overwrites all thirteen registers of block 0, so the time the constructor put
        // there cannot affect the comparison.
        EXPECT_EQ(c.regs[0], e.regs[0]) << k.y << "-" << k.mo << "-" << k.d;
        EXPECT_EQ(c.regs[1][11], k.y2 % 4);
    }
}

TEST(RP5C01, TimerEnableResetRegisterAndFixedTime) {
    // The clock takes its starting time when constructed, so the environment has to be ready
    // before that.
    setenv("MSX_FIXED_TIME", "1", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    RP5C01 c;
    // 631,152,000 s after the epoch: Monday 1 January 1990, 00:00:00 UTC.
    EXPECT_EQ(c.regs[0], (std::array<uint8_t, 13>{0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 9}));
    EXPECT_EQ(c.regs[1][11], 2);
    EXPECT_EQ(c.regs[1][10], 1);
    c.addCycles(RP5C01::cyclesPerSecond - 1);
    EXPECT_EQ(c.regs[0][0], 0);
    writeReg(c, 13, 0);  // timer off
    // Cycles that pass with the timer off are dropped, but the partial second is kept: one more
    // cycle after the restart completes it.
    c.addCycles(10 * RP5C01::cyclesPerSecond);
    EXPECT_EQ(c.regs[0][0], 0);
    writeReg(c, 13, 8);
    c.addCycles(1);
    EXPECT_EQ(c.regs[0][0], 1);
    c.addCycles(100);
    // Bit 1 of register 15 discards the partial second, here the 100 cycles just added.
    writeReg(c, 15, 0x2);
    EXPECT_EQ(c.cycles, 0);
    writeReg(c, 13, 1);
    writeReg(c, 2, 7);
    writeReg(c, 10, 1);
    // Bit 0 clears the alarm digits, so the 7 goes, while register 10 of the same block keeps its
    // 1.
    writeReg(c, 15, 0x1);
    EXPECT_EQ(c.regs[1][2], 0);
    EXPECT_EQ(c.regs[1][10], 1);
    unsetenv("MSX_FIXED_TIME");
}

TEST(RP5C01, LoadRefusesBadCycleCountsAndBlockSizes) {
    RP5C01 c;
    c.ram[3] = 0x42;
    StateWriter good;
    c.save(good);
    // The cycle count is the record's last eight bytes, low byte first; valid values run from 0 to
    // cyclesPerSecond - 1.
    const size_t cyclesAt = good.data.size() - 8;
    for (int64_t bad : {int64_t(-1), RP5C01::cyclesPerSecond, int64_t(1) << 50}) {
        auto data = good.data;
        for (int i = 0; i < 8; ++i) data[cyclesAt + size_t(i)] = uint8_t(uint64_t(bad) >> (8 * i));
        StateReader r(data);
        c.load(r);
        EXPECT_TRUE(r.failed()) << bad;
    }
    auto shortBlock = good.data;
    shortBlock[0] = 12;
    StateReader r(shortBlock);
    c.load(r);
    EXPECT_TRUE(r.failed());
    StateWriter again;
    c.save(again);
    // The same clock took every refused load, so equal bytes show that none of them left a partial
    // change.
    EXPECT_EQ(again.data, good.data);
}

}  // namespace
}  // namespace vantile::msx
