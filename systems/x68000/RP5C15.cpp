/*
 * Keeps calendar time as decimal digits in register bank 0, with the alarm digits and the
 * leap-year counter in bank 1. The owner calls advance with the absolute clock; each tick flips
 * the 16 Hz wave, every sixteenth flips the 1 Hz wave, and a fall of that one carries a second
 * through the digits. Register writes and time changes go through checkAlarm, which compares the
 * banks and passes the result to updateAlarmLine, where it is joined with the two waves.
 */
#include "systems/x68000/RP5C15.hpp"

#include <ctime>

namespace vantile::x68k {

namespace {
// Which bits each register keeps, by bank and index. A zero entry drops the write: 0x0F to the
// tens of the month, bank 0 index 10, stores 1.
constexpr uint8_t masks[2][13] = {
    {0x0F, 0x07, 0x0F, 0x07, 0x0F, 0x03, 0x07, 0x0F, 0x03, 0x0F, 0x01, 0x0F, 0x0F},
    {0x03, 0x01, 0x0F, 0x07, 0x0F, 0x03, 0x07, 0x0F, 0x03, 0x00, 0x01, 0x03, 0x00},
};
}

ClockDate ClockDate::local(int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The C library counts years from 1900 and months from 0, so tm_year 126 and tm_mon 0 become
    // 2026 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

uint8_t RP5C15::read(int index) const {
    index &= 15;
    if (index <= 12) return reg[mode & 1][static_cast<size_t>(index)] & 0x0F;
    if (index == 13) return mode & 15;
    return 0;
}

void RP5C15::write(int index, uint8_t value) {
    index &= 15;
    value &= 15;
    if (index <= 12) {
        // Mode bit 0 picks the bank, so software must set it through register 13 before it reaches
        // the alarm digits.
        const int bank = mode & 1;
        reg[static_cast<size_t>(bank)][static_cast<size_t>(index)] = value & masks[bank][index];
        checkAlarm();
    } else if (index == 13) {
        mode = value;
        updateAlarmLine();
    } else if (index == 15) {
        // Bits 0 and 1 act once, at the write. Bits 2 and 3 stay in force, as updateAlarmLine
        // reads them from here.
        resetRegister = value;
        if (value & 1)
            for (int i = 2; i <= 8; ++i) reg[1][static_cast<size_t>(i)] = 0;
        if (value & 2) ticks = 0;
        checkAlarm();
    }
}

// The line is low if any of three sources is low. A source that is switched off counts as 1, so it
// can't hold the line down. Note the polarity: a set bit in resetRegister turns a wave off, while
// mode bit 2 turns the alarm on.
void RP5C15::updateAlarmLine() {
    const int alarm = (mode & 4) ? alarmOn : 1;
    const int w16 = (resetRegister & 4) ? 1 : pulse16Hz;
    const int w1 = (resetRegister & 8) ? 1 : pulse1Hz;
    const bool level = alarm && w16 && w1;
    if (level != alarmLine) {
        alarmLine = level;
        if (onAlarm) onAlarm(level);
    }
}

// Compares minutes, hours, weekday and day. Seconds are left out, so a match, which is alarmOn =
// 0, lasts for the whole minute. If all alarm digits are zero and don't match, alarmOn keeps its
// value.
void RP5C15::checkAlarm() {
    bool match = true, any = false;
    for (int i = 2; i <= 8; ++i) {
        match &= reg[1][static_cast<size_t>(i)] == reg[0][static_cast<size_t>(i)];
        any |= reg[1][static_cast<size_t>(i)] != 0;
    }
    if (match) alarmOn = 0;
    else if (any) alarmOn = 1;
    updateAlarmLine();
}

void RP5C15::oneSecond() {
    int s = value(0);
    if (s < 59) {
        put(0, s + 1);
    } else {
        put(0, 0);
        int m = value(2);
        if (m < 59) {
            put(2, m + 1);
        } else {
            put(2, 0);
            int h = value(4);
            if (h < 23) {
                put(4, h + 1);
            } else {
                put(4, 0);
                reg[0][6] = static_cast<uint8_t>((reg[0][6] + 1) % 7);
                static constexpr int lengths[12] = {31, 0, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
                int month = value(9);
                // Software can write months such as 0 or 19, so the index is held to 1-12 for the
                // table.
                const int mi = month < 1 ? 1 : month > 12 ? 12 : month;
                // February's length comes from the leap counter, not from the year digits; its 0
                // in the table is not used.
                const int len = mi == 2 ? (reg[1][11] == 0 ? 29 : 28) : lengths[mi - 1];
                int d = value(7);
                if (d < len) {
                    put(7, d + 1);
                } else {
                    put(7, 1);
                    if (month < 12) {
                        put(9, month + 1);
                    } else {
                        put(9, 1);
                        put(11, (value(11) + 1) % 100);
                        // The leap counter must step with the year, or February goes wrong.
                        reg[1][11] = static_cast<uint8_t>((reg[1][11] + 1) % 4);
                    }
                }
            }
        }
    }
    checkAlarm();
}

void RP5C15::advance(int64_t clock) {
    while (clock >= nextTick) {
        // Only the phase within the 16-tick second half matters, so the count wraps.
        ticks = (ticks + 1) & 15;
        nextTick += tickClocks;
        pulse16Hz ^= 1;
        if (ticks == 0) {
            // The second is counted as the 1 Hz wave falls, once in 32 ticks. With mode bit 3
            // clear the date stands still while both waves go on.
            if (pulse1Hz == 1 && (mode & 8)) oneSecond();
            pulse1Hz ^= 1;
        }
        updateAlarmLine();
    }
}

void RP5C15::setTime(const ClockDate& d) {
    // Floored: a date before 1980 still gives a register value of 0-99.
    const int year = ((d.year - 1980) % 100 + 100) % 100;
    put(11, year);
    // 1980 was a leap year, so the remainder is 0 in leap years: 2024 gives 44, and 44 % 4 = 0.
    reg[1][11] = static_cast<uint8_t>(year % 4);
    put(9, d.month);
    put(7, d.day);
    reg[0][6] = static_cast<uint8_t>(d.weekday % 7);
    put(4, d.hour);
    put(2, d.minute);
    put(0, d.second);
    reg[1][10] = 1;
    checkAlarm();
}

void RP5C15::saveState(StateWriter& w) const {
    w.array(std::span<const uint8_t>(reg[0]));
    w.array(std::span<const uint8_t>(reg[1]));
    w.u8(mode), w.u8(resetRegister), w.u8(alarmOn), w.u8(pulse1Hz), w.u8(pulse16Hz);
    w.boolean(alarmLine);
    w.integer(ticks), w.integer(nextTick);
}

void RP5C15::loadState(StateReader& r, int64_t around) {
    auto b0 = r.array<uint8_t>();
    auto b1 = r.array<uint8_t>();
    if (b0.size() != 13 || b1.size() != 13) r.fail();
    const uint8_t m = r.u8(), rr = r.u8(), a = r.u8(), p1 = r.u8(), p16 = r.u8();
    const bool line = r.boolean();
    const int64_t t = r.integer(), next = r.integer();
    // advance loops from nextTick to the clock, so a value far behind would mean a very long loop
    // and one far ahead a stopped clock.
    if (a > 1 || p1 > 1 || p16 > 1 || t < 0 || next < around - tickClocks || next > around + tickClocks + 1) r.fail();
    if (r.failed()) return;
    // Reached only with both arrays at 13 entries; the values are cut to the 4 bits a register
    // has.
    for (size_t i = 0; i < 13; ++i) reg[0][i] = b0[i] & 15, reg[1][i] = b1[i] & 15;
    mode = m & 15, resetRegister = rr & 15, alarmOn = a, pulse1Hz = p1, pulse16Hz = p16;
    alarmLine = line, ticks = t & 15, nextTick = next;  // older states kept a running count
}

}  // namespace vantile::x68k
