/*
 * Keeps a calendar that advances by emulated clocks and is exchanged with the game one decimal
 * digit at a time. run() turns clocks into seconds, and the advance methods carry an overflow into
 * the next larger unit. Port reads and writes walk index through the same digits that
 * batteryBytes() packs, and loadBattery() moves the saved date on by the host time that has
 * passed. Years are held as an offset from 1000.
 */
#include "systems/snes/coprocessors/SharpRTC.hpp"

#include <algorithm>

#include "systems/snes/coprocessors/HostTime.hpp"

namespace vantile::snes {

// carry keeps the clocks short of a full second, so no time is lost between calls: at 21477272
// clocks a second, 30000000 clocks advance one second and leave 8522728.
void SharpRTC::run(int64_t until) {
    const int64_t elapsed = until - lastClock;
    lastClock = until;
    if (elapsed < 1) return;
    carry += elapsed;
    while (carry >= clocksPerSecond) {
        advanceSecond();
        carry -= clocksPerSecond;
    }
}

void SharpRTC::advanceSecond() {
    // The test is >= because the port can leave a second of 75, which must roll over on the next
    // tick; minutes and hours follow the same rule.
    if (++second >= 60) {
        second = 0;
        advanceMinute();
    }
}

void SharpRTC::advanceMinute() {
    if (++minute >= 60) {
        minute = 0;
        advanceHour();
    }
}

void SharpRTC::advanceHour() {
    if (++hour >= 24) {
        hour = 0;
        advanceDay();
    }
}

void SharpRTC::advanceDay() {
    // Port digits can hold any month 0-15: such a month has 31 days, and every month
    // from 12 on rolls over to January.
    const int64_t n = daysInMonth(year + 1000, month);
    if (day >= n) {
        day = 1;
        if (month >= 12) {
            month = 1;
            year = (year + 1) & 0xFFF;
        } else {
            ++month;
        }
    } else {
        ++day;
    }
    computeWeekday();
}

void SharpRTC::computeWeekday() {
    // The clamps affect the calculation alone; an odd month or day set through the port stays as
    // it is. Sunday comes out as 0, and the double modulo keeps dates before 1970 within 0-6.
    const int64_t y = std::max<int64_t>(year + 1000, 1000);
    const int64_t m = std::clamp<int64_t>(month, 1, 12);
    const int64_t d = std::clamp<int64_t>(day, 1, 31);
    // 1970-01-01 was a Thursday.
    weekday = ((daysFromCivil(y, m, 1) + d - 1 + 4) % 7 + 7) % 7;
}

int64_t SharpRTC::digit(int64_t i) const {
    switch (i) {
    case 0: return second % 10;
    case 1: return second / 10;
    case 2: return minute % 10;
    case 3: return minute / 10;
    case 4: return hour % 10;
    case 5: return hour / 10;
    case 6: return day % 10;
    case 7: return day / 10;
    case 8: return month;
    case 9: return year % 10;
    case 10: return (year / 10) % 10;
    // This digit covers the hundreds above 1000, so it can pass 9: 2024 is year 1024 and yields
    // 10.
    case 11: return year / 100;
    case 12: return weekday;
    default: return 0;
    }
}

void SharpRTC::setDigit(int64_t i, int64_t d) {
    switch (i) {
    case 0: second = second / 10 * 10 + d; break;
    case 1: second = second % 10 + 10 * d; break;
    case 2: minute = minute / 10 * 10 + d; break;
    case 3: minute = minute % 10 + 10 * d; break;
    case 4: hour = hour / 10 * 10 + d; break;
    case 5: hour = hour % 10 + 10 * d; break;
    case 6: day = day / 10 * 10 + d; break;
    case 7: day = day % 10 + 10 * d; break;
    case 8: month = d; break;
    case 9: year = year / 10 * 10 + d; break;
    case 10: year = year / 100 * 100 + year % 10 + 10 * d; break;
    case 11: year = year % 100 + 100 * d; break;
    case 12: weekday = d; break;
    default: break;
    }
}

uint8_t SharpRTC::read(uint32_t address, uint8_t mdr) {
    if (address & 1) return mdr;
    if (mode != Mode::read) return 0;
    // A pass yields 15 at index -1, thirteen digits, then 15 again at index 13, which rewinds to
    // -1; two 15s therefore separate passes.
    if (index < 0) {
        ++index;
        return 15;
    }
    if (index > 12) {
        index = -1;
        return 15;
    }
    return static_cast<uint8_t>(digit(index++));
}

void SharpRTC::write(uint32_t address, uint8_t value) {
    if (!(address & 1)) return;
    const int64_t n = value & 0xF;
    // 0xD to 0xF are control values in every mode, so a digit written through the port is at most
    // 12.
    if (n == 0xD) {
        mode = Mode::read;
        index = -1;
        return;
    }
    if (n == 0xE) {
        mode = Mode::command;
        return;
    }
    if (n == 0xF) return;
    if (mode == Mode::command) {
        if (n == 0) {
            mode = Mode::write;
            index = 0;
        } else if (n == 4) {
            mode = Mode::ready;
            index = -1;
            second = minute = hour = day = month = year = weekday = 0;
        } else {
            mode = Mode::ready;
        }
    } else if (mode == Mode::write) {
        if (index >= 0 && index <= 11) {
            setDigit(index, n);
            // The weekday is not taken from the game but computed once the twelfth digit completes
            // the date; index then stays at 12 and further digits are ignored.
            if (++index == 12) computeWeekday();
        }
    }
}

void SharpRTC::setToNow() {
    const CalendarTime t = hostLocalTime(hostNow());
    second = std::min<int64_t>(t.second, 59);
    minute = t.minute;
    hour = t.hour;
    day = t.day;
    month = t.month;
    year = t.year - 1000;
    weekday = t.weekday;
}

std::array<uint8_t, 16> SharpRTC::batteryBytes() const {
    std::array<uint8_t, 16> b{};
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(((digit(2 * i + 1) & 0xF) << 4) | (digit(2 * i) & 0xF));
    const uint64_t now = static_cast<uint64_t>(hostNow());
    for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<uint8_t>(now >> (8 * i));
    return b;
}

void SharpRTC::loadBattery(const uint8_t* bytes, size_t count) {
    if (count < 16) {
        setToNow();
        return;
    }
    for (int i = 0; i < 8; ++i) {
        setDigit(2 * i, bytes[i] & 0xF);
        setDigit(2 * i + 1, bytes[i] >> 4);
    }
    uint64_t raw = 0;
    for (int i = 0; i < 8; ++i) raw |= uint64_t{bytes[8 + i]} << (8 * i);
    // Both values are taken to mean that no save time was recorded, so the digits just loaded give
    // way to the host's time.
    if (raw == 0 || raw == ~uint64_t{0}) {
        setToNow();
        return;
    }
    int64_t elapsed = elapsedSince(hostNow(), static_cast<int64_t>(raw));
    // A host clock that was set back leaves the saved time unchanged.
    if (elapsed <= 0) return;
    int64_t days = elapsed / 86400;
    elapsed %= 86400;
    // A date the port left out of range settles within a month of single steps; whole
    // days after that are counted through a day number, so no file stalls the load.
    while (days > 0 && (month < 1 || month > 12 || day < 1 || day > daysInMonth(year + 1000, month))) {
        advanceDay();
        --days;
    }
    if (days > 0) {
        int64_t y, m, d;
        civilFromDays(daysFromCivil(year + 1000, month, day) + days, y, m, d);
        year = (y - 1000) & 0xFFF;
        month = m;
        day = d;
        computeWeekday();
    }
    // Less than a day remains, so these loops take at most 23, 59 and 59 steps, and their carries
    // may still move the date.
    for (; elapsed > 3599; elapsed -= 3600) advanceHour();
    for (; elapsed > 59; elapsed -= 60) advanceMinute();
    for (; elapsed > 0; --elapsed) advanceSecond();
}

void SharpRTC::saveState(StateWriter& w) const {
    w.integer(static_cast<int64_t>(mode));
    for (int64_t v : {index, second, minute, hour, day, month, year, weekday, lastClock, carry}) w.integer(v);
}

void SharpRTC::loadState(StateReader& r, int64_t machineClock) {
    const int64_t m = r.integer();
    mode = (m < 0 || m > 3) ? Mode::read : static_cast<Mode>(m);
    for (int64_t* v : {&index, &second, &minute, &hour, &day, &month, &year, &weekday, &lastClock, &carry})
        *v = r.integer();
    const int64_t year365 = clocksPerSecond * 86400 * 366;
    // Digits are at most two decimal places wide; anything wider is not a clock state.
    auto digitsOK = [](int64_t v, int64_t max) { return v >= 0 && v <= max; };
    // Index 13 is valid: it is the state between the last digit and the closing 15. The limit 159
    // is a tens digit of 15 followed by a 9, which a battery file can produce.
    if (index < -1 || index > 13 || lastClock > machineClock || lastClock < machineClock - year365 || carry < 0 ||
        carry >= clocksPerSecond || !digitsOK(second, 159) || !digitsOK(minute, 159) || !digitsOK(hour, 159) ||
        !digitsOK(day, 159) || !digitsOK(month, 15) || !digitsOK(year, 0xFFF) || !digitsOK(weekday, 15))
        r.fail();
}

}  // namespace vantile::snes
