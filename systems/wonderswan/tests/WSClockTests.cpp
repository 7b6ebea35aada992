// The cartridge clock's transfers, hour formats, battery block and state, with the time
// base fixed at 2000-01-01 00:00:00 UTC.
#include "systems/wonderswan/WSClock.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vantile::ws {
namespace {

// Before any test runs: the clock reads its switches once.
const bool fixedTime = [] {
    setenv("WS_FIXED_TIME", "946684800", 1);
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the zone set above, so local time is UTC whatever the host uses.
    tzset();
    return true;
}();

std::vector<uint8_t> readAll(WSClock& c, uint8_t command, int n) {
    c.writeCommand(command);
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(c.readData());
    return out;
}

TEST(WSClock, WriteDateThenReadItBack) {
    ASSERT_TRUE(fixedTime);
    ASSERT_EQ(WSClock::timeBase(), 946684800);
    WSClock c;
    // The first byte of a transfer is latched before the command: this is year 00, and the six
    // bytes after the command are month, day, weekday, hour, minute and second.
    c.writeData(0x00);
    c.writeCommand(0x14);
    EXPECT_EQ(c.status, 0x94);
    for (uint8_t b : {0x01, 0x02, 0x03, 0x12, 0x34, 0x56}) c.writeData(b);
    EXPECT_EQ(c.status, 0x84);
    EXPECT_FALSE(c.busy);
    EXPECT_EQ(c.offset, 86400 + 12 * 3600 + 34 * 60 + 56);
    // The weekday comes from the date, not from the 0x03 written: 2000-01-02 is a Sunday, 0. Hour
    // 12 reads as 0x92, 0x12 with the afternoon bit 0x80.
    EXPECT_EQ(readAll(c, 0x15, 7), (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x00, 0x92, 0x34, 0x56}));
    EXPECT_EQ(c.status, 0x85);
    EXPECT_EQ(readAll(c, 0x17, 3), (std::vector<uint8_t>{0x92, 0x34, 0x56}));
}

TEST(WSClock, ReadAtAKnownInstant) {
    WSClock c;
    c.offset = 1710025507 - 946684800;  // 2024-03-09 23:05:07, a Saturday
    c.writeCommand(0x15);
    EXPECT_EQ(c.readData(), 0x24);
    std::vector<uint8_t> rest;
    for (int i = 0; i < 6; ++i) rest.push_back(c.readData());
    // Hour 23 is 0x23 with 0x80 added, 0xA3. In the 12-hour format below, the same hour is 11 in
    // the afternoon, 0x91.
    EXPECT_EQ(rest, (std::vector<uint8_t>{0x03, 0x09, 0x06, 0xA3, 0x05, 0x07}));
    c.configuration = 0x00;  // 12-hour
    EXPECT_EQ(readAll(c, 0x17, 3)[0], 0x91);
}

TEST(WSClock, TwelveHourBytes) {
    struct {
        uint8_t byte;
        int hour;
    } cases[] = {{0x82, 14}, {0x02, 2}, {0x92, 12}, {0x12, 0}, {0x11, 11}, {0x1A, 0}};
    // Bit 7 adds twelve hours and 12 counts as 0: 0x82 is 2 + 12 = 14, 0x92 is 0 + 12 = 12, 0x12
    // is 0. The digit A in 0x1A is not decimal, and the hour becomes 0.
    for (const auto& k : cases) {
        WSClock c;
        c.configuration = 0x00;
        c.writeData(k.byte);
        c.writeCommand(0x16);
        c.writeData(0x00);
        c.writeData(0x00);
        EXPECT_EQ(c.currentComponents().hour, k.hour) << std::hex << int(k.byte);
    }
}

TEST(WSClock, ResetConfigurationAndUnknownCommands) {
    WSClock c;
    c.offset = 12345;
    // The comma expression sends the reset first and then passes the same clock on. The offset of
    // 12345 seconds is gone, so the read gives midnight of a Saturday.
    EXPECT_EQ(readAll((c.writeCommand(0x10), c), 0x15, 7), (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x06, 0x00, 0x00, 0x00}));
    EXPECT_EQ(c.configuration, 0x00);
    c.writeData(0xFF);
    c.writeCommand(0x12);
    // Only bits 1, 3, 5 and 6 of the 0xFF are kept.
    EXPECT_EQ(c.configuration, 0x6A);
    EXPECT_EQ(c.status, 0x82);
    EXPECT_FALSE(c.busy);
    c.writeCommand(0x20);
    EXPECT_EQ(c.status, 0x80);
    c.writeCommand(0x1C);
    // Status 0x9C still shows the transfer bit 0x10, yet no transfer was begun, so busy has to be
    // checked separately.
    EXPECT_EQ(c.status, 0x9C);
    EXPECT_FALSE(c.busy);
    EXPECT_EQ(readAll(c, 0x13, 1), (std::vector<uint8_t>{0x6A}));
}

TEST(WSClock, BatteryBlock) {
    WSClock c;
    c.offset = -5;
    c.alarm = 0x1234;
    c.configuration = 0x42;
    const auto block = c.saved();
    EXPECT_EQ(block[0], 'R');
    EXPECT_EQ(block[3], 1);
    WSClock d;
    d.restore(std::vector<uint8_t>(block.begin(), block.end()));
    EXPECT_EQ(d.offset, -5);
    EXPECT_EQ(d.alarm, 0x1234);
    EXPECT_EQ(d.configuration, 0x42);
    WSClock e;
    // Neither a block one byte short nor one with another version byte may change anything: the
    // clock keeps its starting offset 0 and configuration 0x40.
    e.restore(std::vector<uint8_t>(block.begin(), block.end() - 1));
    auto wrongVersion = std::vector<uint8_t>(block.begin(), block.end());
    wrongVersion[3] = 2;
    e.restore(wrongVersion);
    EXPECT_EQ(e.offset, 0);
    EXPECT_EQ(e.configuration, 0x40);
}

TEST(WSClock, StateContinuesAReadAndEndsATransferPastItsBytes) {
    WSClock c;
    c.writeCommand(0x15);
    c.readData();
    StateWriter w;
    c.save(w);
    WSClock d;
    StateReader r(w.data);
    d.load(r);
    ASSERT_TRUE(r.ok());
    // The year was read before the save, so the loaded clock must go on with the month.
    EXPECT_EQ(d.readData(), 0x01);

    // A position past the transfer's bytes loads as an idle clock, read or write.
    for (const uint8_t command : {uint8_t{0x15}, uint8_t{0x14}}) {
        SCOPED_TRACE(command);
        WSClock f;
        f.writeCommand(command);
        // A date transfer has seven bytes, so position 9 cannot come up in a real one.
        f.index = 9;
        StateWriter past;
        f.save(past);
        StateReader rp(past.data);
        WSClock g;
        g.load(rp);
        ASSERT_TRUE(rp.ok());
        EXPECT_FALSE(g.busy);
        EXPECT_FALSE(g.writing);
        EXPECT_EQ(g.status, 0x80 | (command & 0x0F));
        const uint8_t latch = g.data;
        EXPECT_EQ(g.readData(), latch);  // no transfer: the latch
    }
    WSClock e;
    // Unlike a position that is too high, a negative one fails the reader.
    c.index = -1;
    StateWriter negative;
    c.save(negative);
    StateReader rn(negative.data);
    e.load(rn);
    EXPECT_TRUE(rn.failed());
}

}  // namespace
}  // namespace vantile::ws
