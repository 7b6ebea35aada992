// The Sharp S-RTC: its calendar in master clocks, the port protocol, battery bytes
// against the host time, and hostile saved times.

#include <gtest/gtest.h>

#include "systems/snes/coprocessors/SharpRTC.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

// The chip counts years from 1000, so 2024 is stored as 1024. The weekday is derived from the
// date, so it is computed after the fields are set.
void setDate(SharpRTC& rtc, int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s) {
    rtc.year = y - 1000;
    rtc.month = mo;
    rtc.day = d;
    rtc.hour = h;
    rtc.minute = mi;
    rtc.second = s;
    rtc.computeWeekday();
}

TEST(SharpRTC, CountsInMasterClocksAcrossLeapDays) {
    SharpRTC rtc(false);
    setDate(rtc, 2024, 2, 28, 23, 59, 58);
    // 21,477,272 master clocks make one second; the 5 left over must stay in carry, or the clock
    // would lose time with each call.
    rtc.run(21477272 + 5);
    EXPECT_EQ(rtc.second, 59);
    EXPECT_EQ(rtc.carry, 5);
    struct Case {
        // 2024 divides by 4 and 2000 by 400, so both have a 29 February; 2100 divides by 100 but
        // not by 400, so it goes straight to 1 March, as 2023 does.
        int64_t year, expectMonth, expectDay;
    } cases[] = {{2024, 2, 29}, {2000, 2, 29}, {2100, 3, 1}, {2023, 3, 1}};
    for (const auto& c : cases) {
        SharpRTC r(false);
        setDate(r, c.year, 2, 28, 23, 59, 59);
        r.advanceSecond();
        EXPECT_EQ(r.month, c.expectMonth) << c.year;
        EXPECT_EQ(r.day, c.expectDay) << c.year;
        EXPECT_EQ(r.hour, 0);
    }
    SharpRTC nye(false);
    setDate(nye, 2025, 12, 31, 23, 59, 59);
    nye.advanceSecond();
    EXPECT_EQ(nye.year, 1026);
    EXPECT_EQ(nye.month, 1);
    EXPECT_EQ(nye.day, 1);
    EXPECT_EQ(nye.weekday, 4);  // 1 January 2026 was a Thursday
}

TEST(SharpRTC, MonthsOutsideTheCalendarRollOver) {
    // The month is one four-bit digit, so values outside 1-12 can reach the chip. From day 31,
    // month 0 moves on to month 1 of the same year, while 12 and above wrap to month 1 and carry
    // into the year.
    for (int64_t month : {0, 12, 13, 15}) {
        SharpRTC r(false);
        r.month = month;
        r.day = 31;
        r.year = 1000;
        r.advanceDay();
        EXPECT_EQ(r.month, month == 0 ? 1 : 1) << month;
        EXPECT_EQ(r.day, 1);
        EXPECT_EQ(r.year, month >= 12 ? 1001 : 1000);
    }
}

TEST(SharpRTC, PortProtocol) {
    SharpRTC rtc(false);
    // Write 2000-01-01 12:34:56 as twelve digits; the weekday follows (Saturday).
    rtc.write(0x2801, 0xE);
    // After the 0xE prefix the next value picks the action: 0 starts taking digits, 4 clears the
    // clock.
    rtc.write(0x2801, 0x0);
    // Digits arrive lowest first: seconds 6, 5; minutes 4, 3; hours 2, 1; day 1, 0; the month as
    // one digit; year ones and tens 0, 0; then hundreds 10, giving a stored year of 1000, which is
    // 2000.
    for (int d : {6, 5, 4, 3, 2, 1, 1, 0, 1, 0, 0, 10}) rtc.write(0x2801, static_cast<uint8_t>(d));
    rtc.write(0x2801, 0x3);  // a thirteenth digit is ignored
    EXPECT_EQ(rtc.second, 56);
    EXPECT_EQ(rtc.minute, 34);
    EXPECT_EQ(rtc.hour, 12);
    EXPECT_EQ(rtc.year, 1000);
    EXPECT_EQ(rtc.weekday, 6);
    EXPECT_EQ(rtc.read(0x2800, 0x77), 0);  // not in read mode
    rtc.write(0x2801, 0xD);
    EXPECT_EQ(rtc.read(0x2801, 0x77), 0x77);  // odd address: open bus
    std::vector<int> got;
    for (int i = 0; i < 17; ++i) got.push_back(rtc.read(0x2800, 0));
    // A read cycle lasts 15 reads: the marker 15, twelve digits in the order they were written,
    // the weekday and a closing 15. The last two reads show it starting again with the marker and
    // the seconds.
    const std::vector<int> expect = {15, 6, 5, 4, 3, 2, 1, 1, 0, 1, 0, 0, 10, 6, 15, 15, 6};
    EXPECT_EQ(got, expect);
    rtc.write(0x2801, 0xE);
    rtc.write(0x2801, 0x4);  // reset
    EXPECT_EQ(rtc.mode, SharpRTC::Mode::ready);
    EXPECT_EQ(rtc.second + rtc.minute + rtc.hour + rtc.day + rtc.month + rtc.year, 0);
}

TEST(SharpRTC, BatteryBytesAdvanceByTheHostTimeBetween) {
    FixedHostClock host(1'700'000'000);
    SharpRTC rtc(false);
    setDate(rtc, 2024, 2, 28, 10, 20, 30);
    auto bytes = rtc.batteryBytes();
    // Two-digit fields are packed as decimal digits, so 30 seconds is stored as 0x30. The bytes
    // also carry the host time, which loading compares with the current one.
    EXPECT_EQ(bytes[0], 0x30);
    EXPECT_EQ(bytes[4], 0x42);  // year ones 4, month 2
    EXPECT_EQ(bytes[5], 0xA2);  // year/100 = 10, tens 2
    // 90,061 seconds are one day, one hour, one minute and one second, so each field moves by one
    // and the day lands on 29 February.
    host.set(1'700'000'000 + 90'061);
    SharpRTC loaded(false);
    loaded.loadBattery(bytes.data(), bytes.size());
    EXPECT_EQ(loaded.year, 1024);
    EXPECT_EQ(loaded.month, 2);
    EXPECT_EQ(loaded.day, 29);
    EXPECT_EQ(loaded.hour, 11);
    EXPECT_EQ(loaded.minute, 21);
    EXPECT_EQ(loaded.second, 31);
    EXPECT_EQ(loaded.weekday, 4);  // 29 February 2024 was a Thursday
    // A time stamp from the future leaves the stored clock standing.
    host.set(1'600'000'000);
    SharpRTC future(false);
    future.loadBattery(bytes.data(), bytes.size());
    EXPECT_EQ(future.day, 28);
    EXPECT_EQ(future.hour, 10);
}

TEST(SharpRTC, HostileRecordedTimeLoadsAtOnceInRange) {
    FixedHostClock host(1'700'000'000);
    SharpRTC rtc(false);
    setDate(rtc, 2024, 2, 28, 10, 20, 30);
    auto bytes = rtc.batteryBytes();
    // Bytes 8-15 hold the host time, low byte first. This value puts the save about 4.6 × 10^18
    // seconds in the past, far too many to step through one at a time, so loading has to limit the
    // work and still end on a valid date.
    const uint64_t hostile = static_cast<uint64_t>(-(int64_t{1} << 62));
    for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(hostile >> (8 * i));
    bytes[4] = 0xF4;  // month 15 as well
    SharpRTC loaded(false);
    loaded.loadBattery(bytes.data(), bytes.size());
    EXPECT_GE(loaded.month, 1);
    EXPECT_LE(loaded.month, 12);
    EXPECT_GE(loaded.day, 1);
    // daysInMonth takes the calendar year, hence the 1000 added back to the stored one.
    EXPECT_LE(loaded.day, daysInMonth(loaded.year + 1000, loaded.month));
    EXPECT_GE(loaded.year, 0);
    EXPECT_LE(loaded.year, 0xFFF);
    EXPECT_LT(loaded.hour, 24);
}

// Each pass writes 0xD to restart the read cycle, then stores 16 reads at $0300-$030F. The counter
// at $10 keeps WRAM changing between passes.
const std::vector<uint8_t> srtcProgram = {
    0xA9, 0x0D,        // LDA #$0D
    0x8D, 0x01, 0x28,  // STA $2801
    0xA2, 0x00,        // LDX #$00
    0xAD, 0x00, 0x28,  // LDA $2800
    0x9D, 0x00, 0x03,  // STA $0300,X
    0xE8,              // INX
    0xE0, 0x10,        // CPX #$10
    0xD0, 0xF5,        // BNE $8007
    0xE6, 0x10,        // INC $10
    0x80, 0xEA,        // BRA $8000
};

TEST(SharpRTC, CartridgeReadsTheClockAndReplays) {
    FixedHostClock host(1'700'000'000);
    SNESCore core(chipCartridge(0x55, 1, srtcProgram), "srtc");
    ASSERT_TRUE(core.console().sharpRTC);
    core.runFrame();
    core.runFrame();
    auto& w = core.console().wram;
    EXPECT_EQ(w[0x300], 15);
    // The marker takes $0300, so the ones digit of the seconds comes second.
    EXPECT_EQ(w[0x301], core.console().sharpRTC->second % 10);
    // Battery: RAM image then 16 clock bytes; loaded 90,061 s later the clock moves on.
    auto battery = core.batteryRAM();
    ASSERT_TRUE(battery.has_value());
    ASSERT_EQ(battery->size(), 2048u + 16);
    auto& rtc = *core.console().sharpRTC;
    // Copied before the load, because rtc refers to the live chip and its fields change
    // underneath.
    const int64_t hour = rtc.hour, day = rtc.day;
    host.set(1'700'000'000 + 90'061);
    core.setBatteryRAM(battery);
    EXPECT_EQ(rtc.hour, (hour + 1) % 24);
    // Only a change is checked, since at the end of a month the next day is 1, not day + 1.
    EXPECT_NE(rtc.day, day);
    expectStateReplays(core, 5, 300, memoryHash);
}

TEST(SharpRTC, StateLoaderRefusesOutOfRangeClockFields) {
    FixedHostClock host(1'700'000'000);
    SNESCore core(chipCartridge(0x55, 1, srtcProgram), "srtc");
    core.runFrame();
    auto good = *core.saveState();
    auto& rtc = *core.console().sharpRTC;
    struct Bad {
        const char* what;
        std::function<void(SharpRTC&)> spoil;
    } cases[] = {
        {"lastClock ahead of the machine", [](SharpRTC& r) { r.lastClock += int64_t{1} << 40; }},
        {"lastClock centuries behind", [](SharpRTC& r) { r.lastClock = -(int64_t{1} << 60); }},
        {"index", [](SharpRTC& r) { r.index = 14; }},
        {"carry", [](SharpRTC& r) { r.carry = -1; }},
        {"month", [](SharpRTC& r) { r.month = 99; }},
    };
    // Reloading the good state first means each case spoils a single field. It is loaded again
    // after the bad state is saved, so the refused load starts from sound values and any field it
    // touched would show.
    for (const auto& c : cases) {
        ASSERT_TRUE(core.loadState(good));
        c.spoil(rtc);
        auto bad = *core.saveState();
        ASSERT_TRUE(core.loadState(good));
        const int64_t second = rtc.second;
        EXPECT_FALSE(core.loadState(bad)) << c.what;
        EXPECT_EQ(rtc.second, second) << c.what;
    }
}

TEST(SharpRTC, BatteryFileCarriesTheClockOnlyWithBatteryRAM) {
    FixedHostClock host(1'700'000'000);
    SNESCore noRAM(chipCartridge(0x55, 0, srtcProgram), "srtc");
    ASSERT_TRUE(noRAM.console().sharpRTC);
    EXPECT_FALSE(noRAM.batteryRAM().has_value());

    SNESCore core(chipCartridge(0x55, 1, srtcProgram), "srtc");
    core.runFrame();
    auto battery = *core.batteryRAM();
    auto& rtc = *core.console().sharpRTC;
    const int64_t hour = rtc.hour;
    // Were the clock part accepted, the hour would move on by one, so an unchanged hour shows it
    // was skipped.
    host.set(1'700'000'000 + 3'600);
    // One byte short of the clock's 16: the RAM is taken, the clock is left alone.
    battery.pop_back();
    // A marker in the RAM part shows that the shortened data was still loaded there.
    battery[0] = 0x5A;
    core.setBatteryRAM(battery);
    EXPECT_EQ(rtc.hour, hour);
    EXPECT_EQ((*core.batteryRAM())[0], 0x5A);
}

}  // namespace
