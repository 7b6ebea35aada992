/*
 * Emulates a battery-backed clock whose time is kept as separate decimal digits and reached one
 * nibble at a time. run turns elapsed master clocks into chip ticks, and at each second boundary
 * it updates the interrupt flag and starts the carry chain from tickSecond up to tickYear. read
 * and write drive a state machine on the data port: command nibble, register index, then data with
 * the index advancing by itself. They do not advance time, so run has to be called first.
 * loadBattery replays the host time missed since batteryBytes through the same tick methods.
 */
#include "systems/snes/coprocessors/EpsonRTC.hpp"

#include <algorithm>

#include "systems/snes/coprocessors/HostTime.hpp"

namespace vantile::snes {

namespace {

// Indexed by the month's two digits as monthLo | monthHi << 4, so October to December sit at 16 to
// 18, not 10 to 12. The other entries cover digit pairs that are no real month but can still be
// written, so tickDay stays inside the table.
constexpr int64_t daysPerMonth[32] = {30, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 30, 31, 30,
                                      31, 30, 31, 30, 31, 30, 31, 30, 31, 30, 31, 30, 31, 30, 31, 30};

// The digit rule: below 9 or exactly 12 increments; anything else wraps and carries.
bool digitCarries(int64_t lo) { return !(lo < 9 || lo == 12); }

}  // namespace

// setToNow runs while `atime` still has its initial 0, so a new clock starts with 12-hour digits.
EpsonRTC::EpsonRTC(bool pal) : masterFrequency(pal ? 21281370 : 21477272) { setToNow(); }

void EpsonRTC::resetInterface(int64_t clock) {
    lastClock = clock;
    remainder = clocks = seconds = chipSelect = offset = wait = ready = holdTick = 0;
    mode = Mode::mode;
}

// `remainder` carries the fraction of a tick between calls, so many short runs add up to the same
// ticks as one long run. At 21477272 Hz, 21477272 elapsed clocks give exactly 0x200000 ticks, one
// second.
void EpsonRTC::run(int64_t until) {
    const int64_t elapsed = until - lastClock;
    lastClock = until;
    if (elapsed < 1) return;
    // elapsed × 2^21 passes 2^63 after two days of master clocks: keep it in 128 bits.
    const __int128 t = static_cast<__int128>(remainder) + (static_cast<__int128>(elapsed) << 21);
    const __int128 ticks128 = t / masterFrequency;
    remainder = static_cast<int64_t>(t - ticks128 * masterFrequency);
    const __int128 cap = __int128{1} << 62;
    int64_t ticks = static_cast<int64_t>(ticks128 > cap ? cap : ticks128);
    if (wait >= 1) {
        if (wait > ticks) {
            wait -= ticks;
        } else {
            wait = 0;
            ready = 1;
        }
    }
    if (ticks < 1) return;
    while (ticks >= 0x200000 - clocks) {
        ticks -= 0x200000 - clocks;
        clocks = 0;
        const bool running = !stop && !pause;
        // Rounding waits for the boundary: at 30 seconds or more the minute goes up, then both
        // digits clear. It precedes tickSecond, so a running clock at 12:34:45 leaves this
        // boundary as 12:35:01.
        if (roundSecondsFlag) {
            roundSecondsFlag = 0;
            if (secondHi > 2) tickMinute();
            secondLo = secondHi = 0;
        }
        // With `irqDuty` set the flag lasts at most until the next boundary; otherwise it stays
        // until register 13 is read. The clearing must come before the lines that may set it
        // again.
        if (irqDuty) irqFlag = 0;
        if (running && irqPeriod == 0) irqFlag = 1;
        ++seconds;
        // Periods 2 and 3 count in `seconds`, which advances even while the clock is stopped or
        // paused and is independent of the time digits: 2 fires at multiples of 60, 3 at the wrap
        // at 1440.
        if (running && (irqPeriod == 1 || (irqPeriod == 2 && seconds % 60 == 0))) irqFlag = 1;
        if (seconds % 1440 == 0) {
            if (running && irqPeriod == 3) irqFlag = 1;
            seconds = 0;
        }
        if (running) {
            // Under hold the digits stand still and one flag remembers that a boundary passed.
            // Several boundaries still leave a single owed second, which rtcWrite adds when hold
            // is released.
            if (hold) {
                holdTick = 1;
            } else {
                resync = 1;
                tickSecond();
            }
        }
    }
    clocks += ticks;
}

uint8_t EpsonRTC::read(uint32_t address, uint8_t) {
    switch (address & 3) {
    case 0: return static_cast<uint8_t>(chipSelect);
    case 2: return static_cast<uint8_t>(ready << 7);
    case 1:
        if (chipSelect != 1 || ready != 1) return 0;
        if (mode == Mode::read) {
            wait = 8;
            ready = 0;
            const uint8_t v = rtcRead(offset);
            offset = (offset + 1) & 15;
            return v;
        }
        if (mode == Mode::write) return static_cast<uint8_t>(mdr);
        return 0;
    default: return 0;
    }
}

void EpsonRTC::write(uint32_t address, uint8_t value) {
    if ((address & 3) == 0) {
        chipSelect = value & 3;
        // Deselecting ends the command sequence and also clears `resync`, so finding it set
        // afterwards tells software that the time has ticked since then.
        if (chipSelect != 1) {
            mode = Mode::mode;
            offset = resync = pause = test = 0;
        }
        ready = 1;
        return;
    }
    if ((address & 3) != 1 || chipSelect != 1 || ready != 1) return;
    const int64_t n = value & 15;
    switch (mode) {
    case Mode::mode:
        if (n != 3 && n != 12) return;
        mode = Mode::seek;
        break;
    case Mode::seek:
        // `mdr` still holds the command nibble here because it is replaced only after the switch.
        // Sending 3, 5, 9 therefore selects writing, seeks to register 5 and stores 9 there.
        if (mdr == 3) mode = Mode::write;
        else if (mdr == 12) mode = Mode::read;
        offset = n;
        break;
    case Mode::read: return;
    case Mode::write:
        rtcWrite(offset, n);
        offset = (offset + 1) & 15;
        break;
    }
    ready = 0;
    wait = 8;
    mdr = n;
}

uint8_t EpsonRTC::rtcRead(int64_t index) {
    int64_t v = 0;
    switch (index & 15) {
    case 0: v = secondLo; break;
    case 1: v = secondHi | batteryFailure << 3; break;
    case 2: v = minuteLo; break;
    case 3: v = minuteHi | resync << 3; break;
    case 4: v = hourLo; break;
    case 5: v = hourHi | meridian << 2 | resync << 3; break;
    case 6: v = dayLo; break;
    case 7: v = dayHi | dayRAM << 2 | resync << 3; break;
    case 8: v = monthLo; break;
    case 9: v = monthHi | monthRAM << 1 | resync << 3; break;
    case 10: v = yearLo; break;
    case 11: v = yearHi; break;
    case 12: v = weekday | resync << 3; break;
    case 13:
        // A masked interrupt reads as 0 in bit 2, yet the read clears `irqFlag` in either case.
        v = hold | calendar << 1 | (irqMask ? 0 : irqFlag << 2) | roundSecondsFlag << 3;
        irqFlag = 0;
        break;
    case 14: v = irqMask | irqDuty << 1 | irqPeriod << 2; break;
    case 15: v = pause | stop << 1 | atime << 2 | test << 3; break;
    }
    return static_cast<uint8_t>(v & 15);
}

void EpsonRTC::rtcWrite(int64_t index, int64_t v) {
    v &= 15;
    switch (index & 15) {
    case 0: secondLo = v; break;
    case 1: secondHi = v & 7; batteryFailure = v >> 3; break;
    case 2: minuteLo = v; break;
    case 3: minuteHi = v & 7; break;
    case 4: hourLo = v; break;
    case 5:
        if (atime) {
            hourHi = v & 3;
            meridian = 0;
        } else {
            hourHi = v & 1;
            meridian = (v >> 2) & 1;
        }
        break;
    case 6: dayLo = v; break;
    case 7: dayHi = v & 3; dayRAM = (v >> 2) & 1; break;
    case 8: monthLo = v; break;
    case 9: monthHi = v & 1; monthRAM = (v >> 1) & 3; break;
    case 10: yearLo = v; break;
    case 11: yearHi = v; break;
    case 12: weekday = v & 7; break;
    case 13: {
        const int64_t wasHeld = hold;
        hold = v & 1;
        calendar = (v >> 1) & 1;
        roundSecondsFlag = (v >> 3) & 1;
        if (wasHeld && !hold && holdTick) {
            holdTick = 0;
            tickSecond();
        }
        break;
    }
    case 14: irqMask = v & 1; irqDuty = (v >> 1) & 1; irqPeriod = (v >> 2) & 3; break;
    case 15:
        pause = v & 1;
        stop = (v >> 1) & 1;
        atime = (v >> 2) & 1;
        test = (v >> 3) & 1;
        // The digits are not converted between formats, only trimmed to the bits the format has:
        // 23 hours becomes 03 when `atime` is cleared.
        if (atime) meridian = 0;
        else hourHi &= 1;
        if (pause) secondLo = secondHi = 0;
        break;
    }
}

void EpsonRTC::tickSecond() {
    if (!digitCarries(secondLo)) {
        ++secondLo;
        return;
    }
    secondLo = 0;
    if (secondHi > 4) {
        secondHi = 0;
        tickMinute();
    } else {
        ++secondHi;
    }
}

void EpsonRTC::tickMinute() {
    if (!digitCarries(minuteLo)) {
        ++minuteLo;
        return;
    }
    minuteLo = 0;
    if (minuteHi > 4) {
        minuteHi = 0;
        tickHour();
    } else {
        ++minuteHi;
    }
}

void EpsonRTC::tickHour() {
    // `~lo & 1` is the digit after a wrap: 9 gives 0, and 2 gives 1 for the step from 12 to 1
    // o'clock. The ranges also settle digits above 9, which software can write.
    const int64_t lo = hourLo, hi = hourHi;
    const bool lo9to11 = lo >= 9 && lo <= 11, lo13to15 = lo >= 13;
    if (atime) {
        if (hi >= 2 && (lo == 3 || (lo & 4))) {
            hourLo = ~lo & 1;
            hourHi = 0;
            tickDay();
        } else if ((hi >= 2 && lo9to11) || (hi <= 1 && (lo9to11 || lo13to15))) {
            hourLo = ~lo & 1;
            hourHi = (hi + 1) & 3;
        } else {
            hourLo = lo + 1;
        }
        return;
    }
    if (hi == 1) {
        // With `hi` 1, a low digit of 1 is 11 o'clock, where AM and PM swap. 11 PM becomes 12 with
        // `meridian` 0, so the day advances there; 12 becomes 01 without touching either.
        if (lo & 1) meridian ^= 1;
        if (lo == 2 || lo == 3 || lo == 6 || lo == 7 || lo9to11 || lo13to15) {
            hourLo = ~lo & 1;
            hourHi = 0;
            if (!meridian && !hourLo) tickDay();
        } else {
            hourLo = lo + 1;
            if (!meridian && !((lo + 1) & 1)) tickDay();
        }
        return;
    }
    if (lo9to11 || lo13to15) {
        hourLo = ~lo & 1;
        hourHi = 1;
    } else {
        hourLo = lo + 1;
    }
}

void EpsonRTC::tickDay() {
    // While `calendar` is off the hour still wraps, but the date and weekday stay put.
    if (!calendar) return;
    weekday = weekday >= 6 ? 0 : weekday + 1;
    const int64_t d = daysPerMonth[(monthLo | monthHi << 4) & 31];
    bool monthEnd;
    if (d == 28) {
        // Leap test on the two year digits alone: ten is 2 modulo 4, so an odd tens digit needs a
        // low digit of 2 or 6 (12, 16) and an even one 0, 4 or 8 (04, 20). Year 00 counts as leap.
        const bool leap = ((yearHi & 1) && (yearLo & 3) == 2) || (!(yearHi & 1) && (yearLo & 3) == 0);
        monthEnd = leap ? (dayHi == 3 || (dayHi == 2 && dayLo >= 9 && dayLo != 12))
                        : (dayHi == 3 || (dayHi == 2 && dayLo >= 8));
    } else if (d == 30) {
        monthEnd = dayHi == 3 || (dayHi == 2 && (dayLo == 10 || dayLo == 14));
    } else {
        monthEnd = dayHi == 3 && (dayLo & 3) != 0;
    }
    if (monthEnd) {
        dayLo = 1;
        dayHi = 0;
        tickMonth();
    } else if (!digitCarries(dayLo)) {
        ++dayLo;
    } else {
        dayLo = 0;
        dayHi = (dayHi + 1) & 3;
    }
}

void EpsonRTC::tickMonth() {
    // 12 wraps to 01 and carries into the year; 09 falls to the next branch and becomes 10.
    if (monthHi == 1 && (monthLo & 2)) {
        monthLo = ~monthLo & 1;
        monthHi = 0;
        tickYear();
    } else if (digitCarries(monthLo)) {
        monthLo = ~monthLo & 1;
        monthHi ^= 1;
    } else {
        ++monthLo;
    }
}

void EpsonRTC::tickYear() {
    if (!digitCarries(yearLo)) {
        ++yearLo;
        return;
    }
    yearLo = ~yearLo & 1;
    if (!digitCarries(yearHi)) ++yearHi;
    else yearHi = ~yearHi & 1;
}

void EpsonRTC::setToNow() {
    const CalendarTime t = hostLocalTime(hostNow());
    const int64_t sec = std::min<int64_t>(t.second, 59);
    secondLo = sec % 10;
    secondHi = sec / 10;
    minuteLo = t.minute % 10;
    minuteHi = t.minute / 10;
    int64_t hour = t.hour;
    // Midnight and noon both become 12, told apart by `meridian`: 00:15 gives 12:15 with 0, 13:05
    // gives 01:05 with 1.
    if (!atime) {
        meridian = hour >= 12 ? 1 : 0;
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    hourLo = hour % 10;
    hourHi = hour / 10;
    dayLo = t.day % 10;
    dayHi = t.day / 10;
    monthLo = t.month % 10;
    monthHi = t.month / 10;
    const int64_t year = ((t.year % 100) + 100) % 100;
    yearLo = year % 10;
    yearHi = year / 10;
    weekday = t.weekday;
    resync = 1;
}

// Each of the first eight bytes holds two registers, the even index in the low nibble and the odd
// one in the high nibble. The last eight hold the host time, low byte first, from which
// loadBattery works out the time spent off.
std::array<uint8_t, 16> EpsonRTC::batteryBytes() const {
    std::array<uint8_t, 16> b{};
    b[0] = static_cast<uint8_t>(batteryFailure << 7 | secondHi << 4 | secondLo);
    b[1] = static_cast<uint8_t>(resync << 7 | minuteHi << 4 | minuteLo);
    b[2] = static_cast<uint8_t>(resync << 7 | meridian << 6 | hourHi << 4 | hourLo);
    b[3] = static_cast<uint8_t>(resync << 7 | dayRAM << 6 | dayHi << 4 | dayLo);
    b[4] = static_cast<uint8_t>(resync << 7 | monthRAM << 5 | monthHi << 4 | monthLo);
    b[5] = static_cast<uint8_t>(yearHi << 4 | yearLo);
    b[6] = static_cast<uint8_t>(roundSecondsFlag << 7 | irqFlag << 6 | calendar << 5 | hold << 4 | resync << 3 | weekday);
    b[7] = static_cast<uint8_t>(test << 7 | atime << 6 | stop << 5 | pause << 4 | irqPeriod << 2 | irqDuty << 1 | irqMask);
    const uint64_t now = static_cast<uint64_t>(hostNow());
    for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<uint8_t>(now >> (8 * i));
    return b;
}

void EpsonRTC::loadBattery(const uint8_t* b, size_t count) {
    if (count < 16) return;
    batteryFailure = b[0] >> 7;
    secondHi = (b[0] >> 4) & 7;
    secondLo = b[0] & 15;
    resync = b[1] >> 7;
    minuteHi = (b[1] >> 4) & 7;
    minuteLo = b[1] & 15;
    meridian = (b[2] >> 6) & 1;
    hourHi = (b[2] >> 4) & 3;
    hourLo = b[2] & 15;
    dayRAM = (b[3] >> 6) & 1;
    dayHi = (b[3] >> 4) & 3;
    dayLo = b[3] & 15;
    monthRAM = (b[4] >> 5) & 3;
    monthHi = (b[4] >> 4) & 1;
    monthLo = b[4] & 15;
    yearHi = b[5] >> 4;
    yearLo = b[5] & 15;
    roundSecondsFlag = b[6] >> 7;
    irqFlag = (b[6] >> 6) & 1;
    calendar = (b[6] >> 5) & 1;
    hold = (b[6] >> 4) & 1;
    weekday = b[6] & 7;
    test = b[7] >> 7;
    atime = (b[7] >> 6) & 1;
    stop = (b[7] >> 5) & 1;
    pause = (b[7] >> 4) & 1;
    irqPeriod = (b[7] >> 2) & 3;
    irqDuty = (b[7] >> 1) & 1;
    irqMask = b[7] & 1;
    uint64_t raw = 0;
    for (int i = 0; i < 8; ++i) raw |= uint64_t{b[8 + i]} << (8 * i);
    // A time stamp of all zeros or all ones is taken as no record, so the digits are set from the
    // host. The control bits were loaded first because setToNow needs `atime`.
    if (raw == 0 || raw == ~uint64_t{0}) {
        setToNow();
        return;
    }
    // At most a century, so no recorded time can stall the load; whole days only
    // matter while the calendar runs.
    int64_t elapsed = elapsedSince(hostNow(), static_cast<int64_t>(raw));
    // Largest unit first keeps the replay short: 90061 seconds is one call each of tickDay,
    // tickHour, tickMinute and tickSecond. Hours can still carry into another day through
    // tickHour.
    if (calendar) {
        for (; elapsed >= 86400; elapsed -= 86400) tickDay();
    } else {
        elapsed %= 86400;
    }
    for (; elapsed >= 3600; elapsed -= 3600) tickHour();
    for (; elapsed >= 60; elapsed -= 60) tickMinute();
    for (; elapsed > 0; --elapsed) tickSecond();
}

// loadState reads the fields in exactly this order, so a change has to be made in both.
// `masterFrequency` is not stored.
void EpsonRTC::saveState(StateWriter& w) const {
    for (int64_t v : {lastClock, remainder, clocks, seconds, chipSelect}) w.integer(v);
    w.integer(static_cast<int64_t>(mode));
    for (int64_t v : {mdr, offset, wait, ready, holdTick, secondLo, secondHi, batteryFailure, minuteLo, minuteHi, resync,
                      hourLo, hourHi, meridian, dayLo, dayHi, dayRAM, monthLo, monthHi, monthRAM, yearLo, yearHi,
                      weekday, hold, calendar, irqFlag, roundSecondsFlag, irqMask, irqDuty, irqPeriod, pause, stop,
                      atime, test})
        w.integer(v);
}

void EpsonRTC::loadState(StateReader& r, int64_t machineClock) {
    lastClock = r.integer();
    remainder = r.integer();
    clocks = r.integer() & 0x1FFFFF;
    seconds = r.integer();
    chipSelect = r.integer() & 3;
    const int64_t m = r.integer();
    mode = (m < 0 || m > 3) ? Mode::mode : static_cast<Mode>(m);
    mdr = r.integer() & 15;
    offset = r.integer() & 15;
    wait = std::max<int64_t>(r.integer(), 0);
    auto bit = [&] { return r.integer() & 1; };
    ready = bit();
    holdTick = bit();
    secondLo = r.integer() & 15;
    secondHi = r.integer() & 7;
    batteryFailure = bit();
    minuteLo = r.integer() & 15;
    minuteHi = r.integer() & 7;
    resync = bit();
    hourLo = r.integer() & 15;
    hourHi = r.integer() & 3;
    meridian = bit();
    dayLo = r.integer() & 15;
    dayHi = r.integer() & 3;
    dayRAM = bit();
    monthLo = r.integer() & 15;
    monthHi = bit();
    monthRAM = r.integer() & 3;
    yearLo = r.integer() & 15;
    yearHi = r.integer() & 15;
    weekday = r.integer() & 7;
    for (int64_t* v : {&hold, &calendar, &irqFlag, &roundSecondsFlag, &irqMask, &irqDuty}) *v = bit();
    irqPeriod = r.integer() & 3;
    for (int64_t* v : {&pause, &stop, &atime, &test}) *v = bit();
    // A year of 366 days in master clocks limits how many second boundaries the first run has to
    // work through. The other limits are the ranges run keeps: `remainder` below its divisor and
    // `seconds` below 1440.
    const int64_t year = masterFrequency * 86400 * 366;
    if (lastClock > machineClock || lastClock < machineClock - year || remainder < 0 ||
        remainder >= masterFrequency || seconds < 0 || seconds >= 1440)
        r.fail();
}

}  // namespace vantile::snes
