/*
 * Exercises GBCartridge on its own, with no processor or machine around it. Images come from
 * makeROM, which fills in header fields from a ROMSpec, and the tests then act as a game would:
 * writeControl sets the controller's registers, and readROM, readRAM and writeRAM show which bank
 * or register answers. Clock tests also set rtcReal directly and move time with rtcAdvance (whole
 * seconds) or rtcRun (fractions). Battery tests pass images through setBatteryData and
 * batteryData. State carries over between the steps of a test, so the order of the writes matters.
 */
#include <gtest/gtest.h>

#include "emukit/EmulatorError.hpp"
#include "systems/gameboy/GBCartridge.hpp"
#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

using testing::makeROM;
using testing::ROMSpec;

// Gives the sentence the constructor threw, or "accepted" when it threw nothing, so one string
// comparison covers both outcomes. An exception of another type is not caught here and fails the
// calling test.
std::string refusal(const std::vector<uint8_t>& rom, const std::string& name) {
    try {
        GBCartridge cart(rom, name);
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        return e.description();
    }
    return "accepted";
}

TEST(GBCartridge, RefusesWhatIsNoCartridgeWithItsSentence) {
    // The header ends at 0x14F, so 335 bytes lack its last byte. 1000 bytes hold a whole header
    // yet fall short of the two 16 KiB banks, and 32767 misses them by one byte.
    EXPECT_EQ(refusal(std::vector<uint8_t>(335), "short.gb"), "short.gb is too small to be a Game Boy cartridge.");
    EXPECT_EQ(refusal(std::vector<uint8_t>(1000), "cut.gb"), "cut.gb is too small to be a Game Boy cartridge.");
    EXPECT_EQ(refusal(std::vector<uint8_t>(32767), "cut.gb"), "cut.gb is too small to be a Game Boy cartridge.");
    // The image is one that is accepted under a .gb name elsewhere in these tests, so the
    // extension alone causes the refusal.
    for (const char* name : {"game.sav", "GAME.SRM", "a.ram", "a.sgm", "a.txt", "a.rtc"})
        EXPECT_EQ(refusal(makeROM({}), name), std::string(name) + " is not a Game Boy ROM.");
    // Each board name brings its own article or possessive because it is set straight into the
    // sentence after "uses".
    const std::pair<uint8_t, const char*> types[] = {
        {0x0B, "an MMM01"}, {0x0D, "an MMM01"}, {0x20, "an MBC6"}, {0x22, "an MBC7"},
        {0xFC, "the Game Boy Camera's"}, {0xFD, "Bandai's TAMA5"}, {0xFE, "Hudson's HuC-3"}};
    for (auto [type, board] : types)
        EXPECT_EQ(refusal(makeROM({.type = type}), "g.gb"),
                  "g.gb uses " + std::string(board) + " cartridge board, which Vantile's Game Boy doesn't have yet.");
    // An all-zero image of exactly two banks is accepted, so neither the logo nor a matching
    // header checksum is a condition for loading.
    EXPECT_EQ(refusal(std::vector<uint8_t>(32768), "exact.gb"), "accepted");
}

// The size matters as well as the type byte: type 0x00 has no controller at 32 KiB but counts as
// MBC1 at 64 KiB, and the unknown type 0x42 becomes none or MBC5 in the same way. MBC2 has its 512
// built-in cells whatever the RAM code says, and the unknown code 9 gives no RAM.
TEST(GBCartridge, HeaderControllerAndRAMSize) {
    struct Case {
        size_t size;
        uint8_t type, ramCode;
        MBCType mbc;
        int64_t ram;
        bool battery, clock;
    } cases[] = {
        {32768, 0x00, 2, MBCType::none, 0, false, false},     {65536, 0x00, 2, MBCType::mbc1, 8192, false, false},
        {65536, 0x03, 3, MBCType::mbc1, 32768, true, false},  {65536, 0x06, 0, MBCType::mbc2, 512, true, false},
        {65536, 0x10, 3, MBCType::mbc3, 32768, true, true},   {65536, 0x13, 1, MBCType::mbc3, 2048, true, false},
        {65536, 0x1B, 4, MBCType::mbc5, 131072, true, false}, {65536, 0xFF, 5, MBCType::huc1, 65536, true, false},
        {65536, 0x42, 9, MBCType::mbc5, 0, false, false},     {32768, 0x42, 2, MBCType::none, 8192, false, false},
    };
    for (const auto& c : cases) {
        GBCartridge cart(makeROM({.size = c.size, .type = c.type, .ramCode = c.ramCode}), "g.gb");
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(cart.mbc, c.mbc);
        EXPECT_EQ(cart.ramSize, c.ram);
        EXPECT_EQ(cart.hasBattery, c.battery);
        EXPECT_EQ(cart.hasRTC, c.clock);
    }
    // The two leading spaces count towards the 15 bytes, so N and O are cut off and trimming
    // leaves 13 letters.
    GBCartridge titled(makeROM({.cgbFlag = 0x80, .title = "  ABCDEFGHIJKLMNO"}), "g.gb");
    EXPECT_EQ(titled.header.title, "ABCDEFGHIJKLM");  // 15 bytes with colour support, trimmed
    EXPECT_TRUE(titled.header.headerChecksumValid);
}

// The first byte of each bank in a makeROM image reads as the low byte of its bank number, so a
// read at 0x4000 or 0x0000 tells which bank is mapped there.
TEST(GBCartridge, BankSwitching) {
    GBCartridge plain(makeROM({}), "g.gb");
    plain.writeControl(0x2000, 3);
    EXPECT_EQ(plain.readROM(0x4000), 1);

    GBCartridge mbc1(makeROM({.size = 2 << 20, .type = 0x01}), "g.gb");
    // The low register keeps five bits, so 0x20 becomes 0, which MBC1 turns into 1. The 1 written
    // to 0x4000 next supplies bit 5, giving 0x21; mode 1 then applies that bit to the lower area
    // too, giving 0x20.
    mbc1.writeControl(0x2000, 0x20);
    EXPECT_EQ(mbc1.readROM(0x4000), 1);
    mbc1.writeControl(0x4000, 1);
    EXPECT_EQ(mbc1.readROM(0x4000), 0x21);
    EXPECT_EQ(mbc1.readROM(0x0000), 0x00);
    mbc1.writeControl(0x6000, 1);
    EXPECT_EQ(mbc1.readROM(0x0000), 0x20);

    auto multi = makeROM({.size = 1 << 20, .type = 0x01});
    // A second copy of the logo at 0x40104, in bank 16, is what marks the image as a multicart.
    // There the upper two bits start at bit 4 instead of bit 5, so writing 2 selects bank 0x20.
    std::copy(multi.begin() + 0x104, multi.begin() + 0x134, multi.begin() + 0x40104);
    GBCartridge m(multi, "g.gb");
    EXPECT_EQ(m.mbc, MBCType::mbc1m);
    m.writeControl(0x4000, 2);
    m.writeControl(0x6000, 1);
    EXPECT_EQ(m.readROM(0x0000), 0x20);

    GBCartridge mbc5(makeROM({.size = 8 << 20, .type = 0x1B, .ramCode = 3}), "g.gb");
    // Unlike MBC1, MBC5 maps bank 0 at 0x4000 when asked to.
    mbc5.writeControl(0x2000, 0);
    EXPECT_EQ(mbc5.readROM(0x4000), 0);
    mbc5.writeControl(0x3000, 1);
    // Bank 0x100 has the same low byte as bank 0, so reading its first byte could not tell them
    // apart; the offset can.
    EXPECT_EQ(mbc5.romXOffset, 0x100 * 0x4000);
    // MBC5 compares the whole byte: 0x1A has the right low nibble but leaves RAM disabled, so the
    // write is dropped and the read gives 0xFF.
    mbc5.writeControl(0x0000, 0x1A);
    mbc5.writeRAM(0xA000, 0x55);
    EXPECT_EQ(mbc5.readRAM(0xA000), 0xFF);
    mbc5.writeControl(0x0000, 0x0A);
    mbc5.writeRAM(0xA000, 0x55);
    EXPECT_EQ(mbc5.readRAM(0xA000), 0x55);

    GBCartridge mbc2(makeROM({.size = 256 << 10, .type = 0x06}), "g.gb");
    // On MBC2 address bit 8 picks the register: 0x0A sent to 0x0100 selects ROM bank 10, while the
    // same value sent to 0x0000 enables RAM.
    mbc2.writeControl(0x0100, 0x0A);
    EXPECT_EQ(mbc2.readROM(0x4000), 10);
    mbc2.writeControl(0x0000, 0x0A);
    // The 512 cells repeat through the window, so 0xA123 and 0xA323 both reach cell 0x123. A cell
    // holds four bits and the upper four read as ones, hence 0xAB comes back as 0xFB.
    mbc2.writeRAM(0xA123, 0xAB);
    EXPECT_EQ(mbc2.readRAM(0xA323), 0xFB);

    GBCartridge huc1(makeROM({.size = 65536, .type = 0xFF, .ramCode = 2}), "g.gb");
    // 0x0E puts HuC1's infrared port in place of its RAM, and 0xC0 means no light is seen.
    huc1.writeControl(0x0000, 0x0E);
    EXPECT_EQ(huc1.readRAM(0xA000), 0xC0);
}

TEST(GBCartridge, ClockLatchesAndCarries) {
    GBCartridge cart(makeROM({.size = 65536, .type = 0x10, .ramCode = 3}), "g.gb");
    cart.writeControl(0x0000, 0x0A);
    cart.writeControl(0x4000, 0x08);
    // Time moves the live registers only; the processor reads the latched copy, which stays 0
    // until the write to 0x6000.
    cart.rtcAdvance(5);
    EXPECT_EQ(cart.readRAM(0xA000), 0);
    cart.writeControl(0x6000, 1);
    EXPECT_EQ(cart.readRAM(0xA000), 5);
    // Registers run seconds, minutes, hours, low day byte, then day bit 8 with the flags. This is
    // the last second of day 511, so one more wraps the day to 0 and sets the carry flag 0x80.
    cart.rtcReal = {59, 59, 23, 0xFF, 0x01};
    cart.rtcAdvance(1);
    EXPECT_EQ(cart.rtcReal, (std::array<uint8_t, 5>{0, 0, 0, 0, 0x80}));
    cart.rtcReal[4] |= 0x40;  // halted
    cart.rtcAdvance(100);
    EXPECT_EQ(cart.rtcReal[0], 0);
}

// The day-stepping path gives what single seconds give, from in-range and out-of-range starts.
TEST(GBCartridge, ClockFastPathMatchesSecondBySecond) {
    GBCartridge a(makeROM({.size = 65536, .type = 0x10, .ramCode = 3}), "g.gb");
    GBCartridge b(makeROM({.size = 65536, .type = 0x10, .ramCode = 3}), "g.gb");
    // The second start is day 511 with fields beyond their normal range, and the third is the last
    // second of day 510, so the longer spans also cross the wrap at day 512.
    const std::array<uint8_t, 5> starts[] = {{10, 20, 5, 7, 0}, {63, 63, 31, 0xFF, 0x01}, {59, 59, 23, 0xFE, 0x01}};
    for (const auto& start : starts) {
        // The spans sit on both sides of one day (86400 s) and go on to several days with a
        // remainder.
        for (uint64_t span : {0ull, 1ull, 86399ull, 86400ull, 200000ull, 600000ull}) {
            a.rtcReal = b.rtcReal = start;
            a.rtcAdvance(span);
            for (uint64_t i = 0; i < span; ++i) b.rtcAdvance(1);
            EXPECT_EQ(a.rtcReal, b.rtcReal) << span;
        }
    }
}

// Builds a RAM image of 0x42 bytes and a 48-byte footer: two identical copies of the five
// registers, each widened to four little-endian bytes (40 in all), then the write time in eight.
std::vector<uint8_t> clockFile(const GBCartridge& cart, std::array<uint8_t, 5> real, uint64_t written) {
    std::vector<uint8_t> file(static_cast<size_t>(cart.ramSize), 0x42);
    for (int k = 0; k < 2; ++k)
        for (uint8_t v : real) file.insert(file.end(), {v, 0, 0, 0});
    for (int i = 0; i < 8; ++i) file.push_back(static_cast<uint8_t>(written >> (8 * i)));
    return file;
}

TEST(GBCartridge, BatteryFileWithClockFooter) {
    GBCartridge cart(makeROM({.size = 65536, .type = 0x10, .ramCode = 2}), "g.gb");
    cart.ram[0] = 0x12;
    cart.rtcReal = {1, 2, 3, 4, 0x41};
    auto saved = cart.batteryData();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 8192u + 48);
    GBCartridge back(makeROM({.size = 65536, .type = 0x10, .ramCode = 2}), "g.gb");
    back.setBatteryData(saved);
    EXPECT_EQ(back.ram[0], 0x12);
    EXPECT_EQ(back.rtcReal, cart.rtcReal);  // halted: no time passes

    const int64_t now = 1800000000;
    // A footer written 7200 seconds before now makes the hours register read 2.
    back.setBatteryData(clockFile(back, {0, 0, 0, 0, 0}, now - 7200), now);
    EXPECT_EQ(back.rtcReal, (std::array<uint8_t, 5>{0, 0, 2, 0, 0}));
    EXPECT_EQ(back.ram[5], 0x42);

    // Out-of-range registers and the longest honoured gap come back at once.
    const int64_t later = 4100000000;
    // The gap is one second under 100 years of 365 days. It passes day 512 many times, so the
    // carry flag must be set.
    back.setBatteryData(clockFile(back, {63, 63, 31, 0xFF, 0x01}, later - 3153599999), later);
    EXPECT_LE(back.rtcReal[0], 59);
    EXPECT_LE(back.rtcReal[2], 23);
    EXPECT_TRUE(back.rtcReal[4] & 0x80);

    // A short image loads only its bytes; no battery, no image.
    back.setBatteryData(std::vector<uint8_t>{9, 9});
    EXPECT_EQ(back.ram[0], 9);
    // This byte is left over from the 0x42 image loaded earlier, which shows that a short file
    // does not clear the rest of RAM.
    EXPECT_EQ(back.ram[2], 0x42);
    GBCartridge noBattery(makeROM({.size = 65536, .type = 0x01, .ramCode = 2}), "g.gb");
    EXPECT_FALSE(noBattery.batteryData());
}


// Controller corners that a game can reach: the MBC1 RAM bank in mode 1, the MBC3 clock
// registers' masks and their absence without a clock, MBC2's upper half, and refused
// save-file names whatever their case.
TEST(GBCartridge, ControllerCorners) {
    GBCartridge mbc1(makeROM({.size = 512 << 10, .type = 0x03, .ramCode = 3}), "g.gb");
    mbc1.writeControl(0x0000, 0x0A);
    mbc1.writeControl(0x4000, 2);
    mbc1.writeRAM(0xA000, 0x11);  // mode 0: bank 0
    mbc1.writeControl(0x6000, 1);
    mbc1.writeRAM(0xA000, 0x22);  // mode 1: bank 2
    EXPECT_EQ(mbc1.ram[0], 0x11);
    EXPECT_EQ(mbc1.ram[2 * 8192], 0x22);

    GBCartridge clock(makeROM({.size = 65536, .type = 0x10, .ramCode = 3}), "g.gb");
    clock.writeControl(0x0000, 0x0A);
    // The bits each register has: six for seconds and minutes, five for hours, eight for the low
    // day byte, and day bit 8, halt and carry in the last.
    const uint8_t masks[] = {0x3F, 0x3F, 0x1F, 0xFF, 0xC1};
    for (int i = 0; i < 5; ++i) {
        clock.writeControl(0x4000, static_cast<uint8_t>(8 + i));
        clock.writeRAM(0xA000, 0xFF);
        clock.writeControl(0x6000, 0);
        EXPECT_EQ(clock.readRAM(0xA000), masks[i]) << i;
    }
    clock.writeControl(0x4000, 0x0D);  // past the clock registers
    EXPECT_EQ(clock.readRAM(0xA000), 0xFF);
    clock.writeControl(0x4000, 0x04);  // a RAM bank above 3 with a clock
    clock.writeRAM(0xA000, 0x33);
    EXPECT_EQ(clock.readRAM(0xA000), 0xFF);
    clock.writeControl(0x4000, 0x08);
    // Writing the seconds register also restarts the current second, so the fraction set here must
    // drop to 0.
    clock.rtcSubsecond = 1000;
    clock.writeRAM(0xA000, 5);
    EXPECT_EQ(clock.rtcSubsecond, 0);
    clock.writeControl(0x0000, 0x00);
    EXPECT_EQ(clock.readRAM(0xA000), 0xFF);  // disabled: no clock either

    GBCartridge noClock(makeROM({.size = 65536, .type = 0x13, .ramCode = 3}), "g.gb");
    noClock.writeControl(0x0000, 0x0A);
    // With four RAM banks, 9 keeps its low two bits and gives bank 1, which starts at byte 8192.
    noClock.writeControl(0x4000, 0x09);  // selects RAM bank 1 without a clock
    noClock.writeRAM(0xA000, 0x44);
    EXPECT_EQ(noClock.ram[8192], 0x44);

    GBCartridge mbc2(makeROM({.size = 256 << 10, .type = 0x05}), "g.gb");
    // Both addresses have bit 8 set, but MBC2's registers end at 0x3FFF, so bank 1 stays mapped.
    mbc2.writeControl(0x4100, 3);
    mbc2.writeControl(0x6100, 3);
    EXPECT_EQ(mbc2.readROM(0x4000), 1);

    GBCartridge onlyClock(makeROM({.size = 65536, .type = 0x0F, .ramCode = 0}), "g.gb");
    auto image = onlyClock.batteryData();
    ASSERT_TRUE(image);
    // With no RAM on the board the image is the clock footer alone.
    EXPECT_EQ(image->size(), 48u);

    for (const char* name : {"game.SAV", "game.Srm", "notes.TXT", "clock.rtc"})
        EXPECT_EQ(refusal(makeROM({}), name), std::string(name) + " is not a Game Boy ROM.");
}

// A stored clock time is believed only after 1997 and before the present, and only for a
// gap of under 100 years.
TEST(GBCartridge, BatteryClockGapLimits) {
    struct Case {
        int64_t written, now;
        bool advances;
    } cases[] = {
        {852076800, 852076800 + 60, false},        // 1997-01-01 itself is not after it
        {852076801, 852076801 + 60, true},
        {1800000000, 1800000000, false},           // no time passed
        {1800000060, 1800000000, false},           // written in the future
        {1000000000, 1000000000 + 3153599999, true},
        {1000000000, 1000000000 + 3153600000, false},
    };
    for (const auto& c : cases) {
        GBCartridge cart(makeROM({.size = 65536, .type = 0x10, .ramCode = 2}), "g.gb");
        cart.setBatteryData(clockFile(cart, {0, 0, 0, 0, 0}, static_cast<uint64_t>(c.written)), c.now);
        // All five registers are compared because 60 seconds leave the seconds at 0 and show only
        // as one minute.
        const bool moved = cart.rtcReal != std::array<uint8_t, 5>{0, 0, 0, 0, 0};
        EXPECT_EQ(moved, c.advances) << c.written << " " << c.now;
    }
}


// While halted the clock keeps its fraction of a second: after 0.5 s running, 2.5 s
// halted and 0.6 s running again, one second has passed.
TEST(GBCartridge, HaltedClockKeepsItsFraction) {
    constexpr int64_t second = 8388608;
    GBCartridge cart(makeROM({.size = 65536, .type = 0x10, .ramCode = 3}), "g.gb");
    cart.rtcRun(second / 2);
    cart.rtcReal[4] = 0x40;
    cart.rtcRun(second * 5 / 2);
    EXPECT_EQ(cart.rtcSubsecond, second / 2);
    cart.rtcReal[4] = 0;
    // This brings the total to 0.9 s and the next step to 1.1 s. Had the halt dropped the first
    // half second, the 0.6 s run afterwards would not reach a full second.
    cart.rtcRun(second * 4 / 10);
    EXPECT_EQ(cart.rtcReal[0], 0);
    cart.rtcRun(second * 2 / 10);
    EXPECT_EQ(cart.rtcReal[0], 1);
}

}  // namespace
}  // namespace vantile::gb
