/*
 * Counts calendar time in decimal digits, one per register, units before tens. addCycles calls
 * tick for each full second; tick joins the digit pairs into numbers, carries from seconds up to
 * years and splits them again with setCounter. Reads and writes go to the register in selected: 0
 * to 12 lie in the block that the low two bits of mode choose, while 13 to 15 act the same
 * whatever the block.
 */
#include "systems/msx/RP5C01.hpp"

#include <cstdlib>
#include <ctime>

namespace vantile::msx {

// The first index is the block, the second the register. A zero mask makes a write store 0, and
// 0x07 on the tens of seconds keeps that digit at 7 or less.
const std::array<std::array<uint8_t, 13>, 2> RP5C01::writeMask = {{
    {0x0F, 0x07, 0x0F, 0x07, 0x0F, 0x03, 0x07, 0x0F, 0x03, 0x0F, 0x01, 0x0F, 0x0F},
    {0x00, 0x00, 0x0F, 0x07, 0x0F, 0x03, 0x07, 0x0F, 0x03, 0x00, 0x01, 0x03, 0x00},
}};

void RP5C01::setCounter(int index, int value) {
    regs[0][static_cast<size_t>(index)] = static_cast<uint8_t>(value % 10);
    regs[0][static_cast<size_t>(index + 1)] = static_cast<uint8_t>(value / 10);
}

void RP5C01::powerOn() {
    for (auto& block : regs) block.fill(0);
    regs[1][10] = 1;
    // Only the presence of MSX_FIXED_TIME counts; its value is not read.
    std::time_t now = std::getenv("MSX_FIXED_TIME") ? std::time_t(631152000) : std::time(nullptr);
    std::tm parts{};
    bool ok = localtime_r(&now, &parts) != nullptr;
    int year = ok ? (parts.tm_year + 1900) % 100 : 90;
    setCounter(0, ok ? parts.tm_sec % 60 : 0);
    setCounter(2, ok ? parts.tm_min : 0);
    setCounter(4, ok ? parts.tm_hour : 0);
    regs[0][6] = static_cast<uint8_t>(ok ? parts.tm_wday : 0);
    setCounter(7, ok ? parts.tm_mday : 1);
    setCounter(9, ok ? parts.tm_mon + 1 : 1);
    setCounter(11, year);
    regs[1][11] = static_cast<uint8_t>(year % 4);
    mode = 8;
    resetRegister = 0;
    selected = 0;
    cycles = 0;
}

uint8_t RP5C01::read() const {
    if (selected >= 14) return 0x0F;
    if (selected == 13) return mode;
    auto n = static_cast<size_t>(selected);
    switch (mode & 3) {
    case 0: return regs[0][n];
    case 1: return regs[1][n];
    // Each RAM byte holds two nibbles: block 2 is the low one, block 3 the high one.
    case 2: return ram[n] & 0x0F;
    default: return ram[n] >> 4;
    }
}

void RP5C01::write(uint8_t value) {
    value &= 0x0F;
    if (selected == 15) {
        resetRegister = value;
        if (value & 1)
            for (size_t i = 2; i <= 8; ++i) regs[1][i] = 0;
        // Restarts the running second, so the next tick is a full cyclesPerSecond of enabled time
        // away.
        if (value & 2) cycles = 0;
        return;
    }
    if (selected == 14) return;
    if (selected == 13) {
        mode = value;
        return;
    }
    auto n = static_cast<size_t>(selected);
    switch (mode & 3) {
    case 0: regs[0][n] = value & writeMask[0][n]; break;
    case 1: regs[1][n] = value & writeMask[1][n]; break;
    case 2: ram[n] = static_cast<uint8_t>((ram[n] & 0xF0) | value); break;
    default: ram[n] = static_cast<uint8_t>((ram[n] & 0x0F) | value << 4); break;
    }
}

void RP5C01::tick() {
    int s = pair(0), m = pair(2), h = pair(4), d = pair(7), mo = pair(9), y = pair(11);
    int w = regs[0][6];
    int carry = 0;
    // Digits can be written out of range, such as tens 7 and units 15 for 85 seconds. Testing with
    // >= makes such a value wrap to 0 and carry instead of counting on.
    if (s >= 59) {
        s = 0;
        carry = 1;
    } else {
        ++s;
    }
    m += carry;
    carry = 0;
    if (m >= 60) {
        m = 0;
        carry = 1;
    }
    h += carry;
    carry = 0;
    if (h >= 24) {
        h = 0;
        carry = 1;
        w = (w + 1) % 7;
    }
    d += carry;
    static constexpr int lengths[12] = {31, 0, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool yearCarry = false;
    if (mo >= 1 && mo <= 12) {
        // Register 11 of block 1 is the place in the leap cycle, 0 for a leap year: 92 % 4 = 0
        // gives February 29 days, 93 % 4 = 1 gives 28. The length is tested every second, not just
        // at midnight, so a written 31 April becomes 1 May at the next tick.
        int length = mo == 2 ? (regs[1][11] == 0 ? 29 : 28) : lengths[mo - 1];
        if (d > length) {
            d = 1;
            if (mo < 12) ++mo;
            else yearCarry = true;
        }
    } else if (mo > 12) {
        yearCarry = true;
    }
    if (yearCarry) {
        y = (y + 1) % 100;
        mo = 1;
    }
    setCounter(0, s);
    setCounter(2, m);
    setCounter(4, h);
    regs[0][6] = static_cast<uint8_t>(w & 7);
    setCounter(7, d);
    setCounter(9, mo);
    setCounter(11, y);
    regs[1][11] = static_cast<uint8_t>(y % 4);
}

void RP5C01::save(StateWriter& w) const {
    w.array(std::span<const uint8_t>(regs[0]));
    w.array(std::span<const uint8_t>(regs[1]));
    w.array(std::span<const uint8_t>(ram));
    w.u8(mode);
    w.u8(resetRegister);
    w.integer(selected);
    w.integer(cycles);
}

void RP5C01::load(StateReader& r) {
    auto block0 = r.array<uint8_t>(), block1 = r.array<uint8_t>(), memory = r.array<uint8_t>();
    if (block0.size() != 13 || block1.size() != 13 || memory.size() != 13) {
        r.fail();
        return;
    }
    uint8_t newMode = r.u8(), newReset = r.u8();
    int64_t newSelected = r.integer(), newCycles = r.integer();
    // A count outside one second would make the machine tick for ages.
    if (newCycles < 0 || newCycles >= cyclesPerSecond) r.fail();
    if (r.failed()) return;
    std::copy(block0.begin(), block0.end(), regs[0].begin());
    std::copy(block1.begin(), block1.end(), regs[1].begin());
    std::copy(memory.begin(), memory.end(), ram.begin());
    mode = newMode;
    resetRegister = newReset;
    // Kept to 0-15, because read and write use it as an array index once 13 to 15 are dealt with.
    selected = newSelected & 0x0F;
    cycles = newCycles;
}

}  // namespace vantile::msx
