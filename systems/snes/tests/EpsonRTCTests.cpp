// The Epson RTC-4513: its port protocol, digits and calendar, battery bytes and state,
// and the clock on an SPC7110 board keeping its battery bytes with the RAM.

#include <gtest/gtest.h>

#include "systems/snes/coprocessors/EpsonRTC.hpp"
#include "systems/snes/coprocessors/SPC7110.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

// Master clocks that certainly hold 8 ticks of the 2^21 Hz counter.
constexpr int64_t eightTicks = 90;

// Each value is split into decimal digits, and y is the year within its century. With atime 1 and
// meridian 0 the hours run from 0 to 23.
void setEpsonTime(EpsonRTC& rtc, int y, int mo, int d, int h, int mi, int s) {
    rtc.atime = 1;
    rtc.meridian = 0;
    rtc.yearHi = y / 10; rtc.yearLo = y % 10;
    rtc.monthHi = mo / 10; rtc.monthLo = mo % 10;
    rtc.dayHi = d / 10; rtc.dayLo = d % 10;
    rtc.hourHi = h / 10; rtc.hourLo = h % 10;
    rtc.minuteHi = mi / 10; rtc.minuteLo = mi % 10;
    rtc.secondHi = s / 10; rtc.secondLo = s % 10;
}

// Packs the date as yymmdd in decimal, so 1 January of year 00 reads 101; epsonTime does the same
// with hhmmss, where 2400 means 00:24:00.
int epsonDate(const EpsonRTC& r) {
    return static_cast<int>(((r.yearHi * 10 + r.yearLo) * 100 + r.monthHi * 10 + r.monthLo) * 100 + r.dayHi * 10 +
                            r.dayLo);
}

int epsonTime(const EpsonRTC& r) {
    return static_cast<int>(((r.hourHi * 10 + r.hourLo) * 100 + r.minuteHi * 10 + r.minuteLo) * 100 +
                            r.secondHi * 10 + r.secondLo);
}

TEST(EpsonRTC, PortProtocol) {
    FixedHostClock host(1'700'000'000);
    EpsonRTC rtc(false);
    setEpsonTime(rtc, 24, 2, 28, 13, 45, 27);
    int64_t t = 0;
    // One tick of the 2^21 Hz counter is about 10.24 master clocks, so 8 take about 82 and 90 are
    // enough. run() takes an absolute time, hence the growing t.
    auto step = [&] { rtc.run(t += eightTicks); };
    rtc.write(0x4840, 1);
    rtc.write(0x4841, 5);  // ignored while waiting for a command
    EXPECT_EQ(rtc.ready, 1);
    EXPECT_EQ(rtc.mode, EpsonRTC::Mode::mode);
    rtc.write(0x4841, 12);
    EXPECT_EQ(rtc.read(0x4842, 0), 0x00);
    step();
    EXPECT_EQ(rtc.read(0x4842, 0), 0x80);
    // This picks register 0 as the start; each successful read then moves on by itself. For
    // 13:45:27 the digits come out low first: 7, 2, 5, 4, 3, 1. A read that comes too early
    // returns 0 and must not skip a digit.
    rtc.write(0x4841, 0);
    step();
    std::vector<int> got;
    for (int i = 0; i < 6; ++i) {
        got.push_back(rtc.read(0x4841, 0));
        EXPECT_EQ(rtc.read(0x4841, 0), 0);  // not ready again yet
        step();
    }
    // Battery failure (set at creation) and resync show in bit 3.
    EXPECT_EQ(got, (std::vector<int>{7, 2 | 8, 5, 4 | 8, 3, 1 | 8}));
    rtc.irqFlag = 1;
    // Reading register 13 reports the interrupt flag in bit 2 and clears it, so the second read
    // finds 0.
    EXPECT_EQ(rtc.rtcRead(13) & 4, 4);
    EXPECT_EQ(rtc.rtcRead(13) & 4, 0);
    rtc.write(0x4840, 0);
    EXPECT_EQ(rtc.mode, EpsonRTC::Mode::mode);
}

TEST(EpsonRTC, DigitsAndCalendar) {
    FixedHostClock host(1'700'000'000);
    EpsonRTC r(false);
    // A digit register can hold more than 9, and the step from there is not a plain decimal carry:
    // 12 goes to 13 without touching minuteHi, while 10 goes to 0 and carries.
    r.minuteLo = 12;
    r.minuteHi = 0;
    r.tickMinute();
    EXPECT_EQ(r.minuteLo, 13);
    EXPECT_EQ(r.minuteHi, 0);
    r.minuteLo = 10;
    r.tickMinute();
    EXPECT_EQ(r.minuteLo, 0);
    EXPECT_EQ(r.minuteHi, 1);
    // One second before midnight reaches every carry at once: a leap February, a common one, the
    // century wrap to 00-01-01, and a switched-off calendar, where the time wraps but the date
    // stays.
    struct Case {
        int y, mo, d, expectDate;
        bool calendar;
    } cases[] = {
        {24, 2, 28, 240229, true}, {23, 2, 28, 230301, true}, {99, 12, 31, 101, true}, {24, 2, 28, 240228, false},
    };
    for (const auto& c : cases) {
        EpsonRTC e(false);
        setEpsonTime(e, c.y, c.mo, c.d, 23, 59, 59);
        e.calendar = c.calendar;
        e.tickSecond();
        EXPECT_EQ(epsonTime(e), 0) << c.y;
        EXPECT_EQ(epsonDate(e), c.expectDate) << c.y << " " << c.calendar;
    }
    // A whole second of master clocks ticks once; the interrupt every 1,440 seconds.
    EpsonRTC e(false);
    setEpsonTime(e, 24, 1, 1, 0, 0, 0);
    e.irqPeriod = 3;
    e.lastClock = 0;
    e.run(21477272);
    EXPECT_EQ(epsonTime(e), 1);
    EXPECT_EQ(e.irqFlag, 0);
    e.run(21477272 * int64_t{1440});
    EXPECT_EQ(e.irqFlag, 1);
    EXPECT_EQ(epsonTime(e), 2400);  // 1,440 s = 24 minutes
}

TEST(EpsonRTC, BatteryBytesAndHostileTimes) {
    FixedHostClock host(1'700'000'000);
    EpsonRTC rtc(false);
    setEpsonTime(rtc, 24, 2, 28, 10, 20, 30);
    rtc.calendar = 1;
    auto bytes = rtc.batteryBytes();
    // 90,061 seconds are 1 day, 1 hour, 1 minute and 1 second, so 28 February 10:20:30 becomes 29
    // February 11:21:31. The loading clock catches up by the host time that passed since the bytes
    // were made.
    host.set(1'700'000'000 + 90'061);
    EpsonRTC loaded(false);
    loaded.loadBattery(bytes.data(), bytes.size());
    EXPECT_EQ(epsonDate(loaded), 240229);
    EXPECT_EQ(epsonTime(loaded), 112131);
    // A recorded time of -2^62 loads at once, calendar on or off, and stays in range.
    for (int calendar : {0, 1}) {
        auto hostile = bytes;
        const uint64_t t = static_cast<uint64_t>(-(int64_t{1} << 62));
        // Bytes 8 to 15 hold the recorded host time, lowest byte first, and bit 5 of byte 6 is the
        // calendar switch.
        for (int i = 0; i < 8; ++i) hostile[8 + i] = static_cast<uint8_t>(t >> (8 * i));
        hostile[6] = static_cast<uint8_t>((hostile[6] & ~0x20) | (calendar << 5));
        EpsonRTC h(false);
        h.loadBattery(hostile.data(), hostile.size());
        EXPECT_LE(h.hourHi * 10 + h.hourLo, 23);
        EXPECT_LE(h.monthHi * 10 + h.monthLo, 12);
        if (!calendar) {
            EXPECT_EQ(epsonDate(h), 240228);
        }
    }
    // Years of master clocks in one catch-up do not overflow.
    EpsonRTC far(false);
    far.lastClock = 0;
    // 300 days are about 5.6 * 10^14 master clocks; multiplied by 2^21 in one piece they would
    // exceed a signed 64-bit integer. clocks counts within one second, so it must end below
    // 0x200000.
    far.run(int64_t{21477272} * 86400 * 300);
    EXPECT_GE(far.remainder, 0);
    EXPECT_LT(far.clocks, 0x200000);
}

TEST(EpsonRTC, StateRoundTripAndBounds) {
    FixedHostClock host(1'700'000'000);
    EpsonRTC rtc(false);
    rtc.lastClock = 1000;
    StateWriter w;
    rtc.saveState(w);
    {
        EpsonRTC other(false);
        StateReader r(w.data);
        other.loadState(r, 5000);
        // Nothing may remain unread: loading has to consume exactly what saveState wrote.
        EXPECT_TRUE(r.ok() && r.remaining() == 0);
        EXPECT_EQ(epsonTime(other), epsonTime(rtc));
    }
    {
        EpsonRTC other(false);
        StateReader r(w.data);
        other.loadState(r, 500);  // lastClock after the machine clock
        EXPECT_FALSE(r.ok());
    }
}

TEST(SPC7110, EpsonClockBatteryBytesFollowTheRAM) {
    FixedHostClock host(1'700'000'000);
    HeaderFields s;
    s.mapByte = 0x3A;
    s.chipset = 0xF9;  // low nibble 9: the board has the clock
    s.ramCode = 3;
    std::vector<uint8_t> image(0x200000, 0);
    writeHeader(image, 0xFFC0, s);
    image[0x8000] = 0x80;
    image[0x8001] = 0xFE;
    SNESCore core(image, "spc7110 rtc");
    auto& chip = *core.console().spc7110;
    ASSERT_TRUE(chip.rtc);
    // This reference is used again after setBatteryRAM, so loading must update the clock object in
    // place.
    auto& rtc = *chip.rtc;
    setEpsonTime(rtc, 24, 2, 28, 10, 20, 30);
    rtc.calendar = 1;
    core.runFrame();
    auto battery = core.batteryRAM();
    ASSERT_TRUE(battery.has_value());
    // RAM code 3 gives 8 KiB, and the clock's 16 bytes follow it.
    ASSERT_EQ(battery->size(), 8192u + 16);
    const int time = epsonTime(rtc);
    host.set(1'700'000'000 + 90'061);
    core.setBatteryRAM(battery);
    EXPECT_EQ(epsonDate(rtc), 240229);
    // Adding 10101 to the packed time is valid because 10:20:30 plus 1:01:01 carries in no field.
    EXPECT_EQ(epsonTime(rtc), time + 10101);
    // Mid-command: selected and seeking, then state replay.
    core.console().cpuWrite(0x004840, 1, 0);
    core.console().cpuWrite(0x004841, 12, 0);
    expectStateReplays(core, 1, 300, memoryHash);
}

}  // namespace
