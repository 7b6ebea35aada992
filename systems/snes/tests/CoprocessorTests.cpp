// Cartridge coprocessors: each chip's port protocol against its numeric cases, a small
// cartridge per chip driven by 65C816 code, save-state replay mid-work, and battery bytes.

#include <gtest/gtest.h>

#include <functional>

#include "systems/snes/coprocessors/HostTime.hpp"
#include "systems/snes/coprocessors/OBC1.hpp"
#include "systems/snes/coprocessors/SharpRTC.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

// Pins the host clock for one test.
struct FixedHostClock {
    explicit FixedHostClock(int64_t t) : saved(hostTimeSource()) { set(t); }
    ~FixedHostClock() { hostTimeSource() = saved; }
    void set(int64_t t) {
        hostTimeSource() = [t] { return t; };
    }
    std::function<int64_t()> saved;
};

// ---- OBC1

TEST(OBC1, EntryAndSideTablePorts) {
    std::vector<uint8_t> ram(8192, 0);
    ram[0x1E01] = 0xF3;
    OBC1 chip(ram.data(), 8192);
    chip.write(0x7FF6, 0x05);
    chip.write(0x7FF1, 0xAB);
    EXPECT_EQ(ram[0x1C15], 0xAB);
    EXPECT_EQ(chip.read(0x7FF1), 0xAB);
    chip.write(0x7FF4, 0x03);  // entry 5: bits 2-3 of 0x1E01
    EXPECT_EQ(ram[0x1E01], 0xFF);
    chip.write(0x7FF4, 0x00);
    EXPECT_EQ(ram[0x1E01], 0xF3);
    EXPECT_EQ(ram[0x1FF6], 0x05);  // the register's mirror byte
    chip.write(0x7FF5, 0x01);      // table moves to 0x1800, side table to 0x1A00
    chip.write(0x7FF3, 0x44);
    EXPECT_EQ(ram[0x1817], 0x44);
    chip.write(0x7FF4, 0x02);
    EXPECT_EQ(ram[0x1A01], 0x08);
    // Entries 0-3 share one side-table byte at bit pairs 0, 2, 4, 6.
    for (int e = 0; e < 4; ++e) {
        chip.write(0x7FF6, static_cast<uint8_t>(e));
        chip.write(0x7FF4, 1);
    }
    EXPECT_EQ(ram[0x1A00], 0x55);
    chip.write(0x6123, 0x77);
    EXPECT_EQ(chip.read(0x6123), 0x77);
    // power() reloads the registers from their mirror bytes.
    OBC1 again(ram.data(), 8192);
    again.power();
    EXPECT_EQ(again.basePointer, 0x1800);
    EXPECT_EQ(again.address, 3);
    EXPECT_EQ(again.shift, 6);
}

TEST(OBC1, SmallRAMWrapsEveryIndex) {
    std::vector<uint8_t> ram(2048, 0);
    OBC1 chip(ram.data(), 2048);
    chip.write(0x7FF6, 0x05);
    chip.write(0x7FF1, 0x5A);  // 0x1C15 & 0x7FF
    EXPECT_EQ(ram[0x415], 0x5A);
    chip.write(0x7FF4, 3);
    EXPECT_EQ(ram[0x601], 0x0C);
}

// ROM code: cycles an entry number through the ports and copies a byte back to WRAM.
const std::vector<uint8_t> obc1Program = {
    0xE6, 0x10,              // INC $10
    0xA5, 0x10,              // LDA $10
    0x8D, 0xF6, 0x7F,        // STA $7FF6
    0x8D, 0xF1, 0x7F,        // STA $7FF1
    0x8D, 0xF4, 0x7F,        // STA $7FF4
    0xAD, 0xF0, 0x7F,        // LDA $7FF0
    0x85, 0x11,              // STA $11
    0x80, 0xEC,              // BRA $8000
};

TEST(OBC1, CartridgeRunsAndReplaysFromState) {
    SNESCore core(chipCartridge(0x25, 3, obc1Program), "obc1");
    ASSERT_TRUE(core.console().obc1);
    for (int i = 0; i < 3; ++i) core.runFrame();
    // Fresh RAM (0xFF) has bit 0 of 0x1FF5 set at power, so the table sits at 0x1800.
    int written = 0;
    for (int i = 0x1800; i < 0x1A00; ++i) written += core.cartridge().sram[i] != 0xFF;
    EXPECT_GT(written, 100);
    // The window is not plain RAM: $00:7FF6 is the entry register's mirror, read through the chip.
    EXPECT_EQ(core.console().readPages[0x7], nullptr);
    expectStateReplays(core, 10, 300, memoryHash);
}

// ---- Sharp S-RTC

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
    rtc.run(21477272 + 5);
    EXPECT_EQ(rtc.second, 59);
    EXPECT_EQ(rtc.carry, 5);
    struct Case {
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
    rtc.write(0x2801, 0x0);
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
    EXPECT_EQ(bytes[0], 0x30);
    EXPECT_EQ(bytes[4], 0x42);  // year ones 4, month 2
    EXPECT_EQ(bytes[5], 0xA2);  // year/100 = 10, tens 2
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
    const uint64_t hostile = static_cast<uint64_t>(-(int64_t{1} << 62));
    for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(hostile >> (8 * i));
    bytes[4] = 0xF4;  // month 15 as well
    SharpRTC loaded(false);
    loaded.loadBattery(bytes.data(), bytes.size());
    EXPECT_GE(loaded.month, 1);
    EXPECT_LE(loaded.month, 12);
    EXPECT_GE(loaded.day, 1);
    EXPECT_LE(loaded.day, daysInMonth(loaded.year + 1000, loaded.month));
    EXPECT_GE(loaded.year, 0);
    EXPECT_LE(loaded.year, 0xFFF);
    EXPECT_LT(loaded.hour, 24);
}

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
    EXPECT_EQ(w[0x301], core.console().sharpRTC->second % 10);
    // Battery: RAM image then 16 clock bytes; loaded 90,061 s later the clock moves on.
    auto battery = core.batteryRAM();
    ASSERT_TRUE(battery.has_value());
    ASSERT_EQ(battery->size(), 2048u + 16);
    auto& rtc = *core.console().sharpRTC;
    const int64_t hour = rtc.hour, day = rtc.day;
    host.set(1'700'000'000 + 90'061);
    core.setBatteryRAM(battery);
    EXPECT_EQ(rtc.hour, (hour + 1) % 24);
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

}  // namespace

#include "systems/snes/coprocessors/SDD1.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(SDD1, RunCountTable) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 3}, {5, 1}, {6, 2}, {8, 7}, {9, 3}, {255, 0}};
    for (auto [x, r] : cases) EXPECT_EQ(SDD1::runCount(x), r) << x;
}

TEST(SDD1, HandTracedStreams) {
    // Mode 0xC0, context bits 0x00: header C8 then zeros; the first byte's bits alternate
    // between an LPS-first context 0 and an all-MPS context 16: 0x55.
    std::vector<uint8_t> rom(0x10000, 0);
    rom[0x100] = 0xC8;
    SDD1 chip(nullptr, rom.data(), static_cast<int64_t>(rom.size()));
    chip.startStream(0xC00100);
    EXPECT_EQ(chip.nextByte(), 0x55);
    // All-zero input is all-MPS in every mode and decodes to zeros.
    for (uint8_t header : {0x00, 0x40, 0x80, 0xC0, 0x30}) {
        std::vector<uint8_t> zeros(0x1000, 0);
        zeros[0] = header;
        SDD1 z(nullptr, zeros.data(), static_cast<int64_t>(zeros.size()));
        z.startStream(0xC00000);
        int nonzero = 0;
        for (int i = 0; i < 64; ++i) nonzero += z.nextByte() != 0;
        EXPECT_EQ(nonzero, 0) << int(header);
    }
}

TEST(SDD1, WatchedChannelStreamsAndEnds) {
    std::vector<uint8_t> rom(0x200000, 0);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    rom[0x1000] = 0xC8;
    SDD1 chip(nullptr, rom.data(), static_cast<int64_t>(rom.size()));
    chip.writeRegister(0x4800, 0x01);
    chip.dmaRegisterWritten(0x4302, 0x00);
    chip.dmaRegisterWritten(0x4303, 0x10);
    chip.dmaRegisterWritten(0x4304, 0xC0);
    chip.dmaRegisterWritten(0x4305, 0x03);
    chip.dmaRegisterWritten(0x4306, 0x00);
    EXPECT_EQ(chip.readHigh(0xC01000), rom[0x1000]);  // $4801 clear: plain ROM
    chip.writeRegister(0x4801, 0x01);
    SDD1 reference(nullptr, rom.data(), static_cast<int64_t>(rom.size()));
    reference.startStream(0xC01000);
    const uint8_t first = reference.nextByte();
    EXPECT_EQ(chip.readHigh(0xC01000), first);
    EXPECT_EQ(chip.readHigh(0xC01001), rom[0x1001]);  // another address: ROM, stream stays open
    EXPECT_TRUE(chip.dmaReady);
    EXPECT_EQ(chip.readHigh(0xC01000), reference.nextByte());
    EXPECT_EQ(chip.readHigh(0xC01000), reference.nextByte());
    EXPECT_FALSE(chip.dmaReady);
    EXPECT_EQ(chip.readRegister(0x4801), 0);
    // Bank registers: 0x8F reads back and maps $C0 to megabyte 15, folded into 2 MiB.
    chip.writeRegister(0x4804, 0xFF);
    EXPECT_EQ(chip.readRegister(0x4804), 0x8F);
    EXPECT_EQ(chip.readHigh(0xC01234), rom[0x101234]);
    EXPECT_EQ(chip.readRegister(0x4809), rom[0x4809]);
}

// ROM code: a fixed-address DMA of 256 bytes from $C0:1000 through the decompressor
// into WRAM $2000, again and again.
const std::vector<uint8_t> sdd1Program = {
    0xA9, 0x01, 0x8D, 0x00, 0x48, 0x8D, 0x01, 0x48,  // $4800 = $4801 = 1
    0xA9, 0x08, 0x8D, 0x00, 0x43,                    // fixed A-bus address, mode 0
    0xA9, 0x80, 0x8D, 0x01, 0x43,                    // to $2180
    0xA9, 0x00, 0x8D, 0x02, 0x43, 0xA9, 0x10, 0x8D, 0x03, 0x43, 0xA9, 0xC0, 0x8D, 0x04, 0x43,
    0xA9, 0x00, 0x8D, 0x05, 0x43, 0xA9, 0x01, 0x8D, 0x06, 0x43,  // 256 bytes
    0xA9, 0x00, 0x8D, 0x81, 0x21, 0xA9, 0x20, 0x8D, 0x82, 0x21, 0xA9, 0x00, 0x8D, 0x83, 0x21,
    0xA9, 0x01, 0x8D, 0x0B, 0x42,  // start
    0xE6, 0x10,                    // INC $10
    0x80, 0xBD,                    // BRA $8000
};

TEST(SDD1, CartridgeDecompressesThroughDMA) {
    auto image = chipCartridge(0x45, 1, sdd1Program, 0x8000, 0x22);
    for (size_t i = 0x1000; i < 0x1400; ++i) image[i] = static_cast<uint8_t>((i * 0x9E3779B1u) >> 13);
    image[0x1000] = 0x15;  // mode 0x00, context bits 0x10
    SNESCore core(image, "sdd1");
    ASSERT_TRUE(core.console().sdd1);
    core.runFrame();
    core.runFrame();
    SDD1 reference(nullptr, core.cartridge().rom.data(), core.cartridge().romSize);
    reference.startStream(0xC01000);
    const auto& w = core.console().wram;
    int same = 0;
    for (int i = 0; i < 256; ++i) same += w[0x2000 + i] == reference.nextByte();
    EXPECT_EQ(same, 256);
    // System banks: RAM at $00:6000 (2 KiB, mirrored), ROM at $00:8000, chip at $C0+.
    auto& m = core.console();
    m.cpuWrite(0x006000, 0x5A, 0);
    EXPECT_EQ(m.peek(0x006800), 0x5A);
    EXPECT_EQ(m.peek(0x700800), 0x5A);
    EXPECT_EQ(m.readPages[0xC00], nullptr);
    expectStateReplays(core, 3, 300, memoryHash);
}

TEST(SDD1, SystemBankRemapFollowsBit7) {
    std::vector<uint8_t> code = {0x80, 0xFE};
    auto image = chipCartridge(0x43, 0, code, 0x200000, 0x22);
    for (size_t i = 0; i < image.size(); i += 0x8000) image[i + 0x100] = static_cast<uint8_t>(i >> 15);
    SNESCore core(image, "sdd1");
    auto& m = core.console();
    EXPECT_EQ(m.peek(0x208100), 0x20);
    m.cpuWrite(0x004805, 0x80, 0);
    EXPECT_EQ(m.peek(0x208100), 0x00);
    EXPECT_EQ(m.peek(0xA08100), 0x20);
    m.cpuWrite(0x004807, 0x80, 0);
    EXPECT_EQ(m.peek(0xA08100), 0x00);
}

}  // namespace

#include "systems/snes/coprocessors/DSP1.hpp"
#include "systems/snes/coprocessors/DSP2.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

std::vector<int> runCommand(SNESDSPChip& chip, uint8_t command, const std::vector<int>& words, int resultBytes) {
    chip.writeData(command);
    for (int w : words) {
        chip.writeData(static_cast<uint8_t>(w));
        chip.writeData(static_cast<uint8_t>(w >> 8));
    }
    std::vector<int> out;
    for (int i = 0; i < resultBytes; ++i) out.push_back(chip.readData());
    return out;
}

int16_t wordAt(const std::vector<int>& bytes, size_t i) {
    return static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

TEST(DSP1, ArithmeticCases) {
    EXPECT_EQ(DSP1::sine(0x4000), 32767);
    EXPECT_EQ(DSP1::sine(-32768), 0);
    EXPECT_EQ(DSP1::cosine(-32768), -32768);
    EXPECT_EQ(DSP1::cosine(0), 32767);
    EXPECT_EQ(DSP1::sine(-0x4000), -32767);
    struct Inverse {
        int64_t c, e, coefficient, exponent;
    } inverses[] = {{0x4000, 0, 32767, 1}, {0, 5, 32767, 47}, {-16384, 0, -16384, 2}};
    for (const auto& t : inverses) {
        int64_t c, e;
        DSP1::inverse(t.c, t.e, c, e);
        EXPECT_EQ(c, t.coefficient) << t.c;
        EXPECT_EQ(e, t.exponent) << t.c;
    }
    // An upper part needing a shift of exactly 4 loses its low 15 bits; 3 and 5 keep them.
    int64_t c, e;
    struct Double {
        int64_t hi, coefficient, exponent;
    } doubles[] = {{0x0400, 0x4000, 4}, {0x0800, 0x4000 + 7, 3}, {0x0200, 0x4000 + 31, 5}, {2, 16384 + 6116, 13}};
    for (const auto& d : doubles) {
        DSP1::normalizeDouble((d.hi << 15) | (d.hi == 2 ? 24464 : 0x7FFF), c, e);
        EXPECT_EQ(c, d.coefficient) << d.hi;
        EXPECT_EQ(e, d.exponent) << d.hi;
    }
    DSP1::normalizeDouble(-1, c, e);
    EXPECT_EQ(c, -32768);
    EXPECT_EQ(e, 30);
}

TEST(DSP1, CommandProtocolCases) {
    DSP1 chip(0x101);
    EXPECT_EQ(wordAt(runCommand(chip, 0x00, {0x4000, 0x4000}, 2), 0), 0x2000);
    EXPECT_EQ(wordAt(runCommand(chip, 0x20, {0x4000, 0x4000}, 2), 0), 0x2001);
    auto version = runCommand(chip, 0x2F, {0}, 2);
    EXPECT_EQ(version, (std::vector<int>{0x01, 0x01}));
    EXPECT_EQ(runCommand(chip, 0x27, {0}, 2), version);  // alias of 0x2F
    auto dump = runCommand(chip, 0x1F, {0}, 2049);
    EXPECT_EQ(std::count(dump.begin(), dump.begin() + 2048, 0), 2048);
    EXPECT_EQ(dump[2048], 0x80);  // exhausted
    // Attitude answers nothing; the matrix then drives objective.
    EXPECT_EQ(runCommand(chip, 0x01, {0x7FFF, 0, 0, 0}, 1), std::vector<int>{0x80});
    for (int i = 0; i < 9; ++i) EXPECT_EQ(chip.matrices[0][i], (i % 4 == 0) ? 16381 : 0) << i;
    auto objective = runCommand(chip, 0x0D, {0x4000, 0, 0}, 6);
    EXPECT_EQ(wordAt(objective, 0), 8190);
    EXPECT_EQ(wordAt(objective, 1), 0);
    EXPECT_EQ(wordAt(objective, 2), 0);
    EXPECT_EQ(chip.readStatus(), 0x80);
    chip.writeData(0x40);  // not a command
    EXPECT_EQ(chip.command, 0x0D);
}

TEST(DSP1, RasterStreamsLinesUntilWrittenAway) {
    DSP1 chip(0x101);
    runCommand(chip, 0x02, {0, 0, 0x100, 0, 0x200, 0x1000, 0x2000}, 8);
    DSP1 lines = chip;
    auto first = runCommand(chip, 0x0A, {5}, 8);
    std::vector<int> second;
    for (int i = 0; i < 8; ++i) second.push_back(chip.readData());
    // A fresh command on a copy gives line 6 directly.
    auto line6 = runCommand(lines, 0x0A, {6}, 8);
    EXPECT_EQ(second, line6);
    DSP1 far = lines;
    EXPECT_NE(first, runCommand(far, 0x0A, {150}, 8));
    // Writes during a line drop its bytes; a command byte is taken once it is exhausted.
    chip.readData();
    for (int i = 0; i < 7; ++i) chip.writeData(0x00);
    EXPECT_EQ(chip.command, 0x0A);
    chip.writeData(0x00);
    EXPECT_EQ(chip.command, 0x00);
}

TEST(DSP1, DistanceFollowsTheVersion) {
    DSP1 v100(0x100), v101(0x101);
    // 300² = 90000 normalises to (22500, 13); odd exponent halves it to 11250, table
    // index 21 (odd): 0x101 takes rootTable[5] = 18769 >> 6 = 293, 0x100 interpolates
    // 2 × 18769 − 19211 = 18327 >> 6 = 286.
    EXPECT_EQ(wordAt(runCommand(v100, 0x28, {300, 0, 0}, 2), 0), 286);
    EXPECT_EQ(wordAt(runCommand(v101, 0x28, {300, 0, 0}, 2), 0), 293);
    EXPECT_EQ(wordAt(runCommand(v101, 0x28, {0, 0, 0}, 2), 0), 0);
    EXPECT_EQ(DSP1::versionFor("PILOTWINGS"), 0x100);
    EXPECT_EQ(DSP1::versionFor("Pilotwings 2"), 0x100);
    EXPECT_EQ(DSP1::versionFor("PILOTWINGS2"), 0x101);
}

TEST(DSP2, CommandCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    } cases[] = {
        {"mirror", {0x06, 2, 0x12, 0x34}, {0x43, 0x21, 0xFF}},
        {"overlay", {0x03, 0x00, 0x05, 1, 0xAB, 0x0C}, {0xAC, 0xFF}},
        {"difference", {0x08, 1, 0, 0, 0, 2, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"sum", {0x07, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0}, {0x00, 0x00, 0x01, 0x00}},
        {"product", {0x09, 0xFF, 0xFF, 2, 0}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"scale", {0x0D, 4, 4, 0x12, 0x34}, {0x12, 0x34, 0x00, 0x00}},
        {"zero length", {0x06, 0, 0x06, 1, 0x5A}, {0xA5}},
    };
    for (const auto& c : cases) {
        DSP2 chip;
        for (uint8_t b : c.in) chip.writeData(b);
        std::vector<uint8_t> got;
        for (size_t i = 0; i < c.out.size(); ++i) got.push_back(chip.readData());
        EXPECT_EQ(got, c.out) << c.what;
    }
    DSP2 tiles;
    tiles.writeData(0x01);
    for (int i = 0; i < 32; ++i) tiles.writeData(0x11);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(tiles.readData(), (i < 16 && i % 2 == 0) ? 0xFF : 0x00) << i;
    tiles.writeData(0x01);
    for (int i = 0; i < 32; ++i) tiles.writeData(0xFF);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(tiles.readData(), 0xFF);
}

// ROM code: feeds the DSP-1 a multiply through its data port at $30:8000 and keeps the
// product in WRAM, with the factors moving each pass.
const std::vector<uint8_t> dsp1Program = {
    0xA9, 0x00, 0x8F, 0x00, 0x80, 0x30,  // LDA #0; STA $308000 (multiply)
    0xA5, 0x10, 0x8F, 0x00, 0x80, 0x30,  // K low = counter
    0xA9, 0x40, 0x8F, 0x00, 0x80, 0x30,  // K high = $40
    0xA9, 0x00, 0x8F, 0x00, 0x80, 0x30,  // I low
    0xA9, 0x20, 0x8F, 0x00, 0x80, 0x30,  // I high: I = $2000
    0xAF, 0x00, 0x80, 0x30, 0x85, 0x11,  // result low
    0xAF, 0x00, 0x80, 0x30, 0x85, 0x12,  // result high
    0xAF, 0x00, 0xC0, 0x30, 0x85, 0x13,  // status
    0xE6, 0x10, 0x80, 0xC8,              // INC $10; BRA $8000
};

TEST(DSP1, CartridgeDrivesThePorts) {
    SNESCore core(chipCartridge(0x03, 0, dsp1Program), "dsp1");
    ASSERT_TRUE(core.console().dsp);
    core.runFrame();
    core.runFrame();
    const auto& w = core.console().wram;
    const int k = 0x4000 | ((w[0x10] - 1) & 0xFF);
    const int product = (k * 0x2000) >> 15;
    EXPECT_EQ(w[0x11] | (w[0x12] << 8), product);
    EXPECT_EQ(w[0x13], 0x80);
    expectStateReplays(core, 3, 300, memoryHash);
}

TEST(DSPChips, StateLoadersRefuseImpossibleValues) {
    DSP1 chip(0x101);
    runCommand(chip, 0x02, {0, 0, 0x100, 0, 0x200, 0x1000, 0x2000}, 2);
    StateWriter w;
    chip.saveState(w);
    auto good = w.data;
    {
        DSP1 other(0x101);
        StateReader r(good);
        other.loadState(r);
        EXPECT_TRUE(r.ok() && r.remaining() == 0);
    }
    auto spoiled = [&](size_t at, int64_t v) {
        auto s = good;
        for (int i = 0; i < 8; ++i) s[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        DSP1 other(0x101);
        StateReader r(s);
        other.loadState(r);
        return r.ok();
    };
    EXPECT_FALSE(spoiled(0, 0x05));   // an alias, never a served command
    EXPECT_FALSE(spoiled(0, 0x40));
    EXPECT_FALSE(spoiled(8, 15));     // parametersWanted
    EXPECT_FALSE(spoiled(16, 9));     // outputIndex past the output
    EXPECT_TRUE(spoiled(0, -1));
    DSP2 d2;
    StateWriter w2;
    d2.saveState(w2);
    auto s2 = w2.data;
    s2[17 + 0] = 0x00;
    s2[17 + 1] = 0x01;  // lengthIn 256
    DSP2 other2;
    StateReader r2(s2);
    other2.loadState(r2);
    EXPECT_FALSE(r2.ok());
}

}  // namespace

#include "systems/snes/coprocessors/ST010.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

struct ST010Rig {
    std::vector<uint8_t> ram = std::vector<uint8_t>(4096, 0);
    ST010 chip{ram.data()};
    void setWord(int at, int v) {
        ram[at] = static_cast<uint8_t>(v);
        ram[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    int word(int at) const { return static_cast<int16_t>(ram[at] | (ram[at + 1] << 8)); }
    void run(uint8_t command) {
        chip.write(0x600000, 0);
        chip.write(0x680020, command);
        chip.write(0x680021, 0x80);
    }
};

TEST(ST010, PortsAndCommandCases) {
    ST010Rig t;
    t.ram[0x20] = 4;
    t.chip.write(0x680021, 0x80);  // not started: only stores
    EXPECT_EQ(t.ram[0x21], 0x80);
    EXPECT_EQ(t.chip.read(0x601234), std::optional<uint8_t>(0x80));
    EXPECT_EQ(t.chip.read(0xE00000), std::optional<uint8_t>(0x80));
    EXPECT_FALSE(t.chip.read(0x604000).has_value());
    EXPECT_FALSE(t.chip.write(0x700000, 1));
    t.setWord(0x00, 3);
    t.setWord(0x02, 4);
    t.run(0x04);
    EXPECT_EQ(t.word(0x10), 5);
    EXPECT_EQ(t.ram[0x20], 0);
    EXPECT_EQ(t.ram[0x21], 0);
    t.setWord(0x00, -32768);
    t.setWord(0x02, 0);
    t.run(0x0C);  // acts as 4
    EXPECT_EQ(t.word(0x10), (-32768 * 31472 + 16384) >> 15);
    t.setWord(0x10, 0x1234);
    t.run(0x00);
    EXPECT_EQ(t.word(0x10), 0);
    // Multiply and scale keep a doubled 32-bit product.
    t.setWord(0x00, 300);
    t.setWord(0x02, -7);
    t.run(0x06);
    EXPECT_EQ(t.word(0x10) & 0xFFFF, (300 * -7 * 2) & 0xFFFF);
    EXPECT_EQ(t.word(0x12), -1);
    // Mode 7 tables with angle 0 (command 0x0F acts as 7).
    t.ram[0x01] = 0;
    t.run(0x0F);
    EXPECT_EQ(t.word(0x00F0), 895);
    EXPECT_EQ(t.word(0x0510), 895);
    EXPECT_EQ(t.word(0x0250), 0);
    EXPECT_EQ(t.word(0x03B0), 0);
    // Rotation by a quarter turn.
    t.setWord(0x00, 1000);
    t.setWord(0x02, 0);
    t.ram[0x05] = 64;
    t.run(0x08);
    EXPECT_EQ(t.word(0x10), 0);
    EXPECT_EQ(t.word(0x12), -999);  // 0 - ((32767 × 1000) >> 15)
}

TEST(ST010, HeadingAndSort) {
    EXPECT_EQ(ST010::heading(0, 0).angle & 0xFFFF, 0x8000);
    EXPECT_EQ(ST010::heading(0, -5).base, 0x4000);
    ST010Rig t;
    t.setWord(0x00, 0);
    t.setWord(0x02, 0);
    t.run(0x09);  // acts as 1
    EXPECT_EQ(t.word(0x10) & 0xFFFF, 0x8000);
    t.setWord(0x24, 3);
    const int keys[3] = {1, 3, 2};
    for (int i = 0; i < 3; ++i) {
        t.setWord(0x40 + 2 * i, keys[i]);
        t.setWord(0x80 + 2 * i, 100 + keys[i]);
    }
    t.run(0x02);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.word(0x40 + 2 * i), 3 - i);
        EXPECT_EQ(t.word(0x80 + 2 * i), 103 - i);
    }
    // A count of 40 sorts only the first 32 entries (keys end where companions begin).
    t.setWord(0x24, 40);
    for (int i = 0; i < 32; ++i) t.setWord(0x40 + 2 * i, i);
    t.setWord(0xC0, 0x7777);
    t.run(0x02);
    EXPECT_EQ(t.word(0x40), 31);
    EXPECT_EQ(t.word(0x40 + 2 * 31), 0);
    EXPECT_EQ(t.word(0xC0), 0x7777);
}

TEST(ST010, NavigateTakesTheNextWaypoint) {
    ST010Rig t;
    t.setWord(0xC0, 100);  // target X
    t.setWord(0xC6, 98);   // position X (whole units)
    t.setWord(0xD4, 0x0100);
    t.setWord(0xD6, 0x0010);
    t.setWord(0xD8, 0x0400);
    t.ram[0xDE] = 0x34;
    t.ram[0xDF] = 0x02;
    t.ram[0xE0] = 0x56;
    t.ram[0xE1] = 0x81;
    t.run(0x05);
    EXPECT_EQ(t.word(0xC0), 0x0234);
    EXPECT_EQ(t.word(0xC2), 0x0156);
    EXPECT_EQ(t.ram[0xDA], 0xFF);
    EXPECT_EQ(t.ram[0xDB], 0xFF);
    EXPECT_EQ(t.word(0xDC) & 8, 8);
    EXPECT_EQ(t.word(0xD0), 2);
    // Heading towards (2, 0) differs from 0 in its high byte: the heading turns by 640.
    const int diff = t.word(0xCE);
    EXPECT_EQ(t.word(0xCC), diff >= 0 ? 640 : -640);
    // Position bytes stay within 29 bits.
    EXPECT_EQ(t.ram[0xC7] & 0xE0, 0);
    EXPECT_EQ(t.ram[0xCB] & 0xE0, 0);
}

// ROM code: writes the distance operands into the shared RAM at $68:0000, starts the
// chip through $60:0000 and the command bytes, and copies the answer to WRAM.
const std::vector<uint8_t> st010Program = {
    0xA5, 0x10, 0x8F, 0x00, 0x00, 0x68,  // x low = counter
    0xA9, 0x00, 0x8F, 0x01, 0x00, 0x68,  // x high
    0xA9, 0x04, 0x8F, 0x02, 0x00, 0x68, 0xA9, 0x00, 0x8F, 0x03, 0x00, 0x68,  // y = 4
    0x8F, 0x00, 0x00, 0x60,              // start
    0xA9, 0x04, 0x8F, 0x20, 0x00, 0x68,  // command 4
    0xA9, 0x80, 0x8F, 0x21, 0x00, 0x68,  // go
    0xAF, 0x10, 0x00, 0x68, 0x85, 0x11,
    0xE6, 0x10, 0x80, 0xCC,              // INC $10; BRA $8000
};

TEST(ST010, CartridgeRunsCommandsAndReplays) {
    auto image = chipCartridge(0xF6, 0, st010Program, 0x8000, 0x20, 1);
    SNESCore core(image, "st010");
    ASSERT_TRUE(core.console().st010);
    EXPECT_EQ(core.cartridge().sramSize, 4096);
    core.runFrame();
    core.runFrame();
    const auto& w = core.console().wram;
    const int x = (w[0x10] - 1) & 0xFF;
    const int big = std::max(x, 4), small = std::min(x, 4);
    EXPECT_EQ(w[0x11], ((big * 31472 + small * 13036 + 16384) >> 15) & 0xFF);
    EXPECT_EQ(core.console().peek(0x008000), 0xA5);  // ROM in the system banks
    expectStateReplays(core, 3, 300, memoryHash);
}

}  // namespace

#include "systems/snes/coprocessors/EpsonRTC.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;

// Master clocks that certainly hold 8 ticks of the 2^21 Hz counter.
constexpr int64_t eightTicks = 90;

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
    auto step = [&] { rtc.run(t += eightTicks); };
    rtc.write(0x4840, 1);
    rtc.write(0x4841, 5);  // ignored while waiting for a command
    EXPECT_EQ(rtc.ready, 1);
    EXPECT_EQ(rtc.mode, EpsonRTC::Mode::mode);
    rtc.write(0x4841, 12);
    EXPECT_EQ(rtc.read(0x4842, 0), 0x00);
    step();
    EXPECT_EQ(rtc.read(0x4842, 0), 0x80);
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
    EXPECT_EQ(rtc.rtcRead(13) & 4, 4);
    EXPECT_EQ(rtc.rtcRead(13) & 4, 0);
    rtc.write(0x4840, 0);
    EXPECT_EQ(rtc.mode, EpsonRTC::Mode::mode);
}

TEST(EpsonRTC, DigitsAndCalendar) {
    FixedHostClock host(1'700'000'000);
    EpsonRTC r(false);
    r.minuteLo = 12;
    r.minuteHi = 0;
    r.tickMinute();
    EXPECT_EQ(r.minuteLo, 13);
    EXPECT_EQ(r.minuteHi, 0);
    r.minuteLo = 10;
    r.tickMinute();
    EXPECT_EQ(r.minuteLo, 0);
    EXPECT_EQ(r.minuteHi, 1);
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
    host.set(1'700'000'000 + 90'061);
    EpsonRTC loaded(false);
    loaded.loadBattery(bytes.data(), bytes.size());
    EXPECT_EQ(epsonDate(loaded), 240229);
    EXPECT_EQ(epsonTime(loaded), 112131);
    // A recorded time of -2^62 loads at once, calendar on or off, and stays in range.
    for (int calendar : {0, 1}) {
        auto hostile = bytes;
        const uint64_t t = static_cast<uint64_t>(-(int64_t{1} << 62));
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

}  // namespace

#include "systems/snes/coprocessors/SPC7110.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(SPC7110Decompressor, ModelCases) {
    SPC7110Decompressor d;
    std::vector<uint8_t> data(64, 0);
    d.read = [&](int64_t a) { return data[static_cast<size_t>(a) % data.size()]; };
    d.initialize(2, 10);
    EXPECT_EQ(d.offset, 12);
    EXPECT_EQ(d.range, 256);
    EXPECT_EQ(d.colormap, 0xFEDCBA9876543210ull);
    EXPECT_EQ(SPC7110Decompressor::moveToFront(0xFEDCBA9876543210ull, 3), 0xFEDCBA9876542103ull);
    EXPECT_EQ(SPC7110Decompressor::moveToFront(0xFEDCBA9876543210ull, 0), 0xFEDCBA9876543210ull);
    // State 0, range 256: an all-zero input decodes the more probable value, range 166.
    SPC7110Decompressor one;
    one.read = d.read;
    one.initialize(0, 0);
    one.decode();
    EXPECT_EQ(one.output & 0x80, 0);
    // An all-ones input window decodes the less probable value first: range 90 → 180,
    // state 1, swap toggled.
    std::vector<uint8_t> ones(64, 0xFF);
    SPC7110Decompressor lps;
    lps.read = [&](int64_t a) { return ones[static_cast<size_t>(a) % ones.size()]; };
    lps.initialize(0, 0);
    lps.decode();
    EXPECT_EQ(lps.prediction[0], 1);
    EXPECT_EQ(lps.swap[0], 1);
}

TEST(SPC7110Decompressor, StateLoaderRefusesAStuckRange) {
    SPC7110Decompressor d;
    StateWriter w;
    d.range = 0;
    d.saveState(w);
    SPC7110Decompressor other;
    StateReader r(w.data);
    other.loadState(r);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(other.range, 256);
}

TEST(SPC7110, DataPortAndArithmetic) {
    std::vector<uint8_t> rom(0x200000);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16));
    std::vector<uint8_t> ram(8192, 0);
    SPC7110 chip(nullptr, rom.data(), static_cast<int64_t>(rom.size()), ram.data(), 8192, false, false);
    auto w = [&](uint32_t r, uint8_t v) { chip.writeRegister(r, v); };
    auto rd = [&](uint32_t r) { return chip.readRegister(r, 0xEE); };
    // Signed and unsigned multiply, then divide.
    w(0x4820, 0xFF); w(0x4821, 0xFF); w(0x4824, 0x02); w(0x482E, 1); w(0x4825, 0x00);
    EXPECT_EQ(rd(0x4828) | rd(0x4829) << 8 | rd(0x482A) << 16 | uint32_t(rd(0x482B)) << 24, 0xFFFFFFFEu);
    w(0x482E, 0); w(0x4825, 0x00);
    EXPECT_EQ(rd(0x4828) | rd(0x4829) << 8 | rd(0x482A) << 16 | uint32_t(rd(0x482B)) << 24, 0x0001FFFEu);
    EXPECT_EQ(rd(0x482F), 0x01);
    w(0x4820, 100); w(0x4821, 0); w(0x4822, 0); w(0x4823, 0); w(0x4826, 7); w(0x4827, 0);
    EXPECT_EQ(rd(0x4828), 14);
    EXPECT_EQ(rd(0x482C), 2);
    w(0x4826, 0); w(0x4827, 0);
    EXPECT_EQ(rd(0x4828), 0);
    EXPECT_EQ(rd(0x482C), 100);
    // Data port: P = 0x1000, mode 0 steps by 1.
    w(0x4811, 0x00); w(0x4812, 0x10); w(0x4813, 0x00);
    EXPECT_EQ(rd(0x4810), rom[0x100000 + 0x1000]);
    EXPECT_EQ(rd(0x4810), rom[0x100000 + 0x1001]);
    // Read at P + A with A = 0xFFFF: unsigned adds 65535, signed subtracts 1.
    w(0x4814, 0xFF); w(0x4815, 0xFF); w(0x4818, 0x02);
    EXPECT_EQ(rd(0x4810), rom[0x100000 + 0x1002 + 0xFFFF]);
    w(0x4818, 0x0A);
    EXPECT_EQ(rd(0x4810), rom[0x100000 + 0x1003 - 1]);
    // M = 0x15 with S = 0xFFFF: A steps down by one and P stays.
    w(0x4814, 0x10); w(0x4815, 0x00); w(0x4816, 0xFF); w(0x4817, 0xFF); w(0x4818, 0x15);
    const int64_t p = rd(0x4811) | rd(0x4812) << 8;
    rd(0x4810);
    EXPECT_EQ(rd(0x4814), 0x0F);
    EXPECT_EQ(rd(0x4811) | rd(0x4812) << 8, p);
    // With $4834 = 0, data ROM addresses from 0x400000 read 0; 0x100000 repeats the first MiB.
    EXPECT_EQ(chip.dataROMRead(0x400123), 0);
    EXPECT_EQ(chip.dataROMRead(0x100123), chip.dataROMRead(0x000123));
    EXPECT_EQ(rd(0x4808), 0);
    EXPECT_EQ(rd(0x483F), 0xEE);  // no function: open bus
}

TEST(SPC7110, DecompressionUnitStreamsTiles) {
    std::vector<uint8_t> rom(0x200000, 0);
    for (size_t i = 0x100000; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>((i * 0x9E3779B1u) >> 11);
    // Table at data ROM 0x1000: entry 0 = mode 1 (2 bpp) from 0x2000, entry 1 = mode 3.
    uint8_t* table = rom.data() + 0x100000 + 0x1000;
    table[0] = 1; table[1] = 0x00; table[2] = 0x20; table[3] = 0x00;
    table[4] = 3; table[5] = 0x00; table[6] = 0x30; table[7] = 0x00;
    std::vector<uint8_t> ram(8192, 0);
    SPC7110 chip(nullptr, rom.data(), static_cast<int64_t>(rom.size()), ram.data(), 8192, false, false);
    chip.writeRegister(0x4801, 0x00);
    chip.writeRegister(0x4802, 0x10);
    chip.writeRegister(0x4803, 0x00);
    chip.writeRegister(0x4804, 0);
    chip.writeRegister(0x4805, 0);
    chip.writeRegister(0x4806, 0);
    EXPECT_EQ(chip.readRegister(0x480C, 0) & 0x80, 0x80);
    SPC7110Decompressor reference;
    reference.read = [&](int64_t a) { return chip.dataROMRead(a); };
    reference.initialize(1, 0x2000);
    reference.decode();
    std::vector<uint8_t> expect;
    for (int row = 0; row < 8; ++row) {
        expect.push_back(static_cast<uint8_t>(reference.result));
        expect.push_back(static_cast<uint8_t>(reference.result >> 8));
        reference.decode();
    }
    std::vector<uint8_t> got;
    for (int i = 0; i < 16; ++i) got.push_back(chip.readRegister(0x4800, 0));
    EXPECT_EQ(got, expect);
    EXPECT_EQ(chip.readRegister(0x500000, 0), [&] {
        uint8_t first = static_cast<uint8_t>(reference.result);
        return first;
    }());
    // A mode-3 header leaves $480C clear and $4800 reads 0.
    chip.writeRegister(0x4804, 1);
    chip.writeRegister(0x4806, 0);
    EXPECT_EQ(chip.readRegister(0x480C, 0), 0);
    EXPECT_EQ(chip.readRegister(0x4800, 0), 0);
    // Stride mode with $4807 = 0 repeats one row through the tile.
    chip.writeRegister(0x4804, 0);
    chip.writeRegister(0x480B, 1);
    chip.writeRegister(0x4807, 0);
    chip.writeRegister(0x4806, 0);
    std::vector<uint8_t> tile;
    for (int i = 0; i < 16; ++i) tile.push_back(chip.readRegister(0x4800, 0));
    for (int row = 1; row < 8; ++row) {
        EXPECT_EQ(tile[2 * row], tile[0]);
        EXPECT_EQ(tile[2 * row + 1], tile[1]);
    }
}

// ROM code (HiROM, bank $C0 = program ROM 0): enables the RAM, sets bank registers,
// reads the data port into WRAM and keeps a counter in the cartridge RAM.
const std::vector<uint8_t> spc7110Program = {
    0xA9, 0x80, 0x8D, 0x30, 0x48,        // STA $4830: RAM on
    0xA9, 0x00, 0x8D, 0x11, 0x48, 0x8D, 0x12, 0x48, 0x8D, 0x13, 0x48,  // pointer 0
    0xA2, 0x00,                          // LDX #0
    0xAD, 0x10, 0x48,                    // LDA $4810
    0x9D, 0x00, 0x04,                    // STA $0400,X
    0xE8, 0xE0, 0x20, 0xD0, 0xF5,        // INX; CPX #$20; BNE
    0xEE, 0x00, 0x60,                    // INC $6000
    0xE6, 0x10,                          // INC $10
    0x80, 0xDD,                          // BRA start
};

TEST(SPC7110, CartridgeRunsAndReplays) {
    HeaderFields s;
    s.mapByte = 0x3A;
    s.chipset = 0xF5;
    s.ramCode = 3;
    s.subtype = 0;
    std::vector<uint8_t> image(0x200000, 0);
    for (size_t i = 0x100000; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13);
    writeHeader(image, 0xFFC0, s);
    for (size_t i = 0; i < spc7110Program.size(); ++i) image[0x8000 + i] = spc7110Program[i];
    SNESCore core(image, "spc7110");
    ASSERT_TRUE(core.console().spc7110);
    EXPECT_EQ(std::string(core.cartridge().sram.begin() + 0x1FF0, core.cartridge().sram.begin() + 0x2000),
              "SPC7110 CHECK OK");
    core.runFrame();
    core.runFrame();
    auto& m = core.console();
    for (int i = 0; i < 0x20; ++i) EXPECT_EQ(m.wram[0x400 + i], static_cast<uint8_t>((0x100000 + i) * 13)) << i;
    EXPECT_NE(core.cartridge().sram[0], 0xFF);  // the counter moved
    // $4834 = 0 and $4833 = 5: banks $F0-$FF read the zero page; with $4834 = 3 data ROM 5 MiB (folded).
    m.cpuWrite(0x004833, 5, 0);
    EXPECT_EQ(m.readPages[0xF00], m.zeroPage.data());
    m.cpuWrite(0x004834, 3, 0);
    EXPECT_NE(m.readPages[0xF00], m.zeroPage.data());
    m.cpuWrite(0x004834, 0, 0);
    m.cpuWrite(0x004833, 2, 0);
    expectStateReplays(core, 2, 300, memoryHash);
}

}  // namespace

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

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
    auto& rtc = *chip.rtc;
    setEpsonTime(rtc, 24, 2, 28, 10, 20, 30);
    rtc.calendar = 1;
    core.runFrame();
    auto battery = core.batteryRAM();
    ASSERT_TRUE(battery.has_value());
    ASSERT_EQ(battery->size(), 8192u + 16);
    const int time = epsonTime(rtc);
    host.set(1'700'000'000 + 90'061);
    core.setBatteryRAM(battery);
    EXPECT_EQ(epsonDate(rtc), 240229);
    EXPECT_EQ(epsonTime(rtc), time + 10101);
    // Mid-command: selected and seeking, then state replay.
    core.console().cpuWrite(0x004840, 1, 0);
    core.console().cpuWrite(0x004841, 12, 0);
    expectStateReplays(core, 1, 300, memoryHash);
}

}  // namespace

#include "systems/snes/coprocessors/Cx4.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(Cx4, DataROMAndStatusRegisters) {
    const std::pair<int, int64_t> cases[] = {{0, 0xFFFFFF}, {1, 0x800000}, {3, 2796202}, {256, 0},
                                             {257, 1048576}, {512, 0},     {896, 0xFFFFFF}, {768, 0}};
    for (auto [i, v] : cases) EXPECT_EQ(Cx4::dataROM(i), v) << i;
    std::vector<uint8_t> rom(0x8000, 0);
    Cx4 chip(rom.data(), 0x8000, nullptr, 0, false);
    chip.power();
    chip.flagI = true;
    for (int a = 0x7F53; a <= 0x7F5F; ++a) {
        const uint8_t v = chip.readIO(a & 0x3FF, 0);
        if (a == 0x7F58 || a == 0x7F5A) EXPECT_EQ(v, 0) << std::hex << a;
        else EXPECT_EQ(v, 0x02) << std::hex << a;  // halted, not busy, flagI
    }
    chip.irqLine = true;
    chip.writeIO(0x7F5E & 0x3FF, 0);
    EXPECT_FALSE(chip.flagI);
    EXPECT_TRUE(chip.irqLine);
    chip.writeIO(0x7F51 & 0x3FF, 1);
    EXPECT_FALSE(chip.irqLine);
}

TEST(Cx4, ArithmeticFlagsAndShifts) {
    Cx4 chip(nullptr, 0, nullptr, 0, false);
    chip.power();
    chip.a = 0;
    chip.dispatch(0x9401);  // a = a - 1
    EXPECT_EQ(chip.a, 0xFFFFFF);
    EXPECT_TRUE(chip.flagN);
    EXPECT_TRUE(chip.flagV);
    EXPECT_FALSE(chip.flagC);
    EXPECT_FALSE(chip.flagZ);
    chip.a = 0x800000;
    chip.gpr[0] = 0x800000;
    chip.dispatch(0x8060);  // a = a + gpr0
    EXPECT_EQ(chip.a, 0);
    EXPECT_TRUE(chip.flagZ);
    EXPECT_TRUE(chip.flagC);
    EXPECT_TRUE(chip.flagV);
    chip.a = 0x812345;
    chip.dispatch(0xC41A);  // shift right by 26: counts as 0
    EXPECT_EQ(chip.a, 0x812345);
    EXPECT_TRUE(chip.flagN);
    EXPECT_FALSE(chip.flagZ);
    // Nine nested calls lose the oldest return address; extra returns give 0.
    for (int i = 0; i < 9; ++i) {
        chip.pc = i + 1;
        chip.dispatch(0x2880);
    }
    EXPECT_EQ(chip.stack[7], 2);
    for (int i = 0; i < 9; ++i) chip.dispatch(0x3C00);
    EXPECT_EQ(chip.pc, 0);
}

// A Cx4 program: a = 5; a += 3; gpr0 = a; ramData = a; dataRAM[a] = 8; halt.
const std::vector<uint16_t> cx4Program = {0x6405, 0x8403, 0xE060, 0xE00C, 0xE800, 0xFC00};

std::vector<uint8_t> cx4Cartridge() {
    HeaderFields s;
    s.mapByte = 0x20;
    s.chipset = 0xF3;
    s.subtype = 0x10;
    std::vector<uint8_t> image(0x80000, 0);
    writeHeader(image, 0x7FC0, s);
    const uint8_t jumpToWRAM[] = {0x5C, 0x00, 0x01, 0x7E};  // JML $7E:0100
    std::copy(std::begin(jumpToWRAM), std::end(jumpToWRAM), image.begin());
    // The program page at ROM offset 0x10000 ($02:8000 on the chip's bus).
    for (size_t i = 0; i < cx4Program.size(); ++i) {
        image[0x10000 + 2 * i] = static_cast<uint8_t>(cx4Program[i]);
        image[0x10000 + 2 * i + 1] = static_cast<uint8_t>(cx4Program[i] >> 8);
    }
    return image;
}

void startCx4(SNESMachine& m) {
    m.cpuWrite(0x007F49, 0x00, 0);
    m.cpuWrite(0x007F4A, 0x80, 0);
    m.cpuWrite(0x007F4B, 0x02, 0);
    m.cpuWrite(0x007F4D, 0x00, 0);
    m.cpuWrite(0x007F4E, 0x00, 0);
    m.cpuWrite(0x007F60 + 10, 0x34, 0);  // vector byte seen at $00:FFEA while busy
    m.cpuWrite(0x007F48, 0x00, 0);       // load page 0
}

TEST(Cx4, CartridgeLoadsItsCacheRunsAndReplays) {
    SNESCore core(cx4Cartridge(), "cx4");
    auto& m = core.console();
    ASSERT_TRUE(m.cx4);
    m.wram[0x100] = 0x80;  // the S-CPU idles in WRAM while the chip holds the ROM
    m.wram[0x101] = 0xFE;
    core.runFrame();
    startCx4(m);
    EXPECT_TRUE(m.cx4Routed);
    EXPECT_EQ(m.readPages[0x008], nullptr);
    m.mdr = 0x77;
    EXPECT_EQ(m.cpuRead(0x00FFEA, 0), 0x34);
    EXPECT_EQ(m.cpuRead(0x008000, 0), m.mdr);  // open bus while loading
    auto loading = *core.saveState();
    core.runFrame();
    m.cpuWrite(0x007F4F, 0x00, 0);  // start at pc 0
    for (int i = 0; i < 3; ++i) core.runFrame();
    EXPECT_EQ(m.cx4->gpr[0], 8);
    EXPECT_EQ(m.cpuRead(0x006008, 0), 8);
    EXPECT_TRUE(m.cx4->halted);
    EXPECT_TRUE(m.cx4->irqLine);
    EXPECT_FALSE(m.cx4Routed);
    EXPECT_EQ(m.cpuRead(0x008000, 0), 0x5C);  // the ROM is back
    // Replay from the state taken while the cache was loading.
    auto run = [&] {
        for (int i = 0; i < 300; ++i) core.runFrame();
        return memoryHash(core) ^ static_cast<uint32_t>(m.cx4->programRAM[0]);
    };
    ASSERT_TRUE(core.loadState(loading));
    const uint32_t h = run();
    ASSERT_TRUE(core.loadState(loading));
    EXPECT_EQ(run(), h);
    EXPECT_EQ(m.cx4->programRAM[0], 0x6405);
    // A saved time far from the machine clock is refused.
    ASSERT_TRUE(core.loadState(loading));
    m.cx4->time += int64_t{1} << 50;
    auto bad = *core.saveState();
    ASSERT_TRUE(core.loadState(loading));
    EXPECT_FALSE(core.loadState(bad));
}

}  // namespace

#include "emukit/EmulatorError.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(SNESCoprocessors, CoreAcceptsTheBuiltChipsAndRefusesTheRest) {
    struct Case {
        uint8_t mapByte, chipset, subtype;
        const char* title;
        const char* name;
        bool accepted;
    } cases[] = {
        {0x20, 0x25, 0, "X", "OBC1", true},          {0x20, 0x55, 0, "X", "S-RTC", true},
        {0x22, 0x43, 0, "X", "S-DD1", true},         {0x20, 0x03, 0, "X", "DSP-1", true},
        {0x20, 0x03, 0, "DUNGEON MASTER", "DSP-2", true}, {0x20, 0xF6, 1, "X", "ST010", true},
        {0x20, 0xF3, 0x10, "X", "Cx4", true},        {0x2A, 0xF5, 0, "X", "SPC7110", true},
        {0x20, 0x13, 0, "X", "Super FX (GSU)", true}, {0x23, 0x33, 0, "X", "SA-1", true},
        {0x20, 0x03, 0, "SD GUNDAM GX", "DSP-3", false}, {0x20, 0x03, 0, "TOP GEAR 3000", "DSP-4", false},
        {0x20, 0xF6, 1, "SHOGI", "ST011", false},    {0x20, 0xF6, 2, "X", "ST018", false},
    };
    for (const auto& c : cases) {
        HeaderFields s;
        s.mapByte = c.mapByte;
        s.chipset = c.chipset;
        s.subtype = c.subtype;
        s.title = c.title;
        auto image = loROM(s, 0x20000);
        try {
            SNESCore core(image, "x");
            EXPECT_TRUE(c.accepted) << c.name;
            EXPECT_EQ(core.cartridge().info.coprocessor.value_or(""), c.name);
            core.runFrame();
        } catch (const EmulatorError& e) {
            EXPECT_FALSE(c.accepted) << c.name;
            EXPECT_EQ(e.description(),
                      std::string("This game needs the ") + c.name + " cartridge chip, which Vantile does not emulate yet.");
        }
    }
}

}  // namespace

#include "systems/snes/coprocessors/SuperFX.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

// GSU code at $00:8100: for y in 0-15 and x in 0-15, COLOR = x, PLOT; then RPIX to
// flush the pixel caches, and STOP.
const std::vector<uint8_t> gsuPlotProgram = {
    0xA2, 0x00,              // 8100 IBT R2,#0
    0xA1, 0x00,              // 8102 IBT R1,#0      (rows)
    0xAC, 0x10,              // 8104 IBT R12,#16
    0xFD, 0x09, 0x81,        // 8106 IWT R13,#8109
    0xB1, 0x4E,              // 8109 FROM R1; COLOR
    0x4C,                    // 810B PLOT
    0x3C,                    // 810C LOOP
    0x01,                    // 810D NOP (delay slot)
    0xD2,                    // 810E INC R2
    0xA0, 0x10,              // 810F IBT R0,#16
    0x62,                    // 8111 SUB R2
    0x08, 0xEE,              // 8112 BNE 8102
    0x01,                    // 8114 NOP (delay slot)
    0x3D, 0x4C,              // 8115 RPIX: writes both pixel caches out
    0x00, 0x01,              // 8117 STOP
};

std::vector<uint8_t> superFXCartridge(uint8_t ramCode) {
    HeaderFields s;
    s.mapByte = 0x20;
    s.chipset = 0x15;
    s.ramCode = ramCode;
    std::vector<uint8_t> image(0x20000, 0);
    writeHeader(image, 0x7FC0, s);
    const uint8_t jumpToWRAM[] = {0x5C, 0x00, 0x01, 0x7E};  // JML $7E:0100
    std::copy(std::begin(jumpToWRAM), std::end(jumpToWRAM), image.begin());
    std::copy(gsuPlotProgram.begin(), gsuPlotProgram.end(), image.begin() + 0x100);
    return image;
}

struct SuperFXRig {
    explicit SuperFXRig(uint8_t ramCode = 5) : core(superFXCartridge(ramCode), "gsu"), m(core.console()) {
        m.wram[0x100] = 0x80;  // the S-CPU idles in WRAM while the GSU holds the ROM
        m.wram[0x101] = 0xFE;
        core.runFrame();
    }
    void start(uint8_t scmr) {
        m.cpuWrite(0x003038, 0x00, 0);  // SCBR
        m.cpuWrite(0x003034, 0x00, 0);  // PBR
        m.cpuWrite(0x00303A, scmr, 0);
        m.cpuWrite(0x00301E, 0x00, 0);
        m.cpuWrite(0x00301F, 0x81, 0);  // R15 = $8100, go
    }
    // Decodes a pixel of the 128-row layout.
    int pixel(int x, int y, int bits) const {
        const auto& ram = core.cartridge().sram;
        const int base = ((x >> 3) * 16 + (y >> 3)) * bits * 8 + (y & 7) * 2;
        int c = 0;
        for (int n = 0; n < bits; ++n) c |= ((ram[base + (n & 1) + (n >> 1) * 16] >> (7 - (x & 7))) & 1) << n;
        return c;
    }
    SNESCore core;
    SNESMachine& m;
};

TEST(SuperFX, PlotsThroughThePixelCacheInEveryMode) {
    struct Mode {
        uint8_t scmr;
        int bits;
    } modes[] = {{0x18, 2}, {0x19, 4}, {0x1B, 8}};
    for (const auto& mode : modes) {
        SuperFXRig rig;
        rig.start(mode.scmr);
        EXPECT_TRUE(rig.m.gsu->ownsROM());
        EXPECT_EQ(rig.m.peek(0x00FFEA), 0x08);  // the vector page while the GSU owns the ROM
        EXPECT_EQ(rig.m.peek(0x00FFEB), 0x01);
        for (int i = 0; i < 3; ++i) rig.core.runFrame();
        EXPECT_FALSE(rig.m.gsu->sfr & SuperFX::bitG) << int(mode.scmr);
        EXPECT_TRUE(rig.m.gsu->irqLine);
        const int mask = (1 << mode.bits) - 1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Colour 0 is transparent: those pixels keep the RAM's 0xFF bits.
                const int expect = x == 0 ? mask : (x & mask);
                ASSERT_EQ(rig.pixel(x, y, mode.bits), expect) << int(mode.scmr) << " " << x << "," << y;
            }
        EXPECT_EQ(rig.m.cpuRead(0x003031, 0) & 0x80, 0x80);  // IRQ bit, then acknowledged
        EXPECT_FALSE(rig.m.gsu->irqLine);
    }
}

TEST(SuperFX, StallsOnARefusedBusAndResumes) {
    SuperFXRig reference;
    reference.start(0x19);
    for (int i = 0; i < 3; ++i) reference.core.runFrame();
    SuperFXRig rig;
    rig.start(0x11);  // ROM granted, RAM kept by the S-CPU
    rig.core.runFrame();
    EXPECT_TRUE(rig.m.gsu->stalled);
    EXPECT_FALSE(rig.m.gsu->stalledOnROM);
    EXPECT_TRUE(rig.m.gsu->sfr & SuperFX::bitG);
    auto stalledState = *rig.core.saveState();
    rig.m.cpuWrite(0x00303A, 0x19, 0);  // grant the RAM
    for (int i = 0; i < 3; ++i) rig.core.runFrame();
    EXPECT_FALSE(rig.m.gsu->sfr & SuperFX::bitG);
    EXPECT_EQ(rig.core.cartridge().sram, reference.core.cartridge().sram);
    // Replay from the stalled state.
    auto run = [&] {
        rig.m.cpuWrite(0x00303A, 0x19, 0);
        for (int i = 0; i < 300; ++i) rig.core.runFrame();
        return memoryHash(rig.core);
    };
    ASSERT_TRUE(rig.core.loadState(stalledState));
    EXPECT_TRUE(rig.m.gsu->stalled);
    const uint32_t h = run();
    ASSERT_TRUE(rig.core.loadState(stalledState));
    EXPECT_EQ(run(), h);
    // A saved GSU time far from the machine clock is refused, the game left as it was.
    ASSERT_TRUE(rig.core.loadState(stalledState));
    rig.m.gsu->time += int64_t{1} << 50;
    auto bad = *rig.core.saveState();
    ASSERT_TRUE(rig.core.loadState(stalledState));
    EXPECT_FALSE(rig.core.loadState(bad));
    EXPECT_TRUE(rig.m.gsu->stalled);
}

TEST(SuperFX, InstructionCases) {
    SuperFX g(nullptr, nullptr, 0, nullptr, 0);
    g.power();
    auto exec = [&](std::vector<uint8_t> code) {
        // Runs code placed in the cache (cbr = 0, all lines valid).
        std::fill(g.cacheBuffer.begin(), g.cacheBuffer.end(), 0x01);
        std::copy(code.begin(), code.end(), g.cacheBuffer.begin());
        g.cacheValid = 0xFFFFFFFF;
        g.r[15] = 0;
        g.pipeline = 0x01;
        for (size_t i = 0; i <= code.size(); ++i) g.executeOne();
    };
    g.r[7] = 0x1200;
    g.r[8] = 0x3400;
    exec({0x70});  // MERGE
    EXPECT_EQ(g.r[0], 0x1234);
    EXPECT_TRUE(g.sfr & SuperFX::bitZ);
    g.r[3] = 10;
    g.r[4] = 5;
    exec({0x23, 0x54});  // WITH R3; ADD R4
    EXPECT_EQ(g.r[3], 15);
    g.r[0] = 7;
    g.r[1] = 2;
    exec({0x15, 0x51});  // TO R5; ADD R1
    EXPECT_EQ(g.r[5], 9);
    g.r[0] = 0xFFFF;
    exec({0x3D, 0x96});  // DIV2
    EXPECT_EQ(g.r[0], 0);
    g.r[0] = 0xFFFF;
    exec({0x96});  // ASR
    EXPECT_EQ(g.r[0], 0xFFFF);
    g.r[6] = 0x4000;
    g.r[0] = 0x4000;
    exec({0x3D, 0x9F});  // LMULT
    EXPECT_EQ(g.r[0], 0x1000);
    EXPECT_EQ(g.r[4], 0);
    EXPECT_FALSE(g.sfr & SuperFX::bitCY);
    g.r[0] = 5;
    g.sfr &= static_cast<uint16_t>(~SuperFX::bitCY);
    exec({0x3D, 0x61});  // SBC R1 with CY clear
    EXPECT_EQ(g.r[0], 5 - 2 - 1);
}

TEST(SuperFX, SmallRAMStaysInsideItsBuffer) {
    // 2 KiB of RAM: every S-CPU RAM page reads and writes within the buffer (the
    // sanitizer build checks the bounds).
    SuperFXRig rig(1);
    ASSERT_EQ(rig.core.cartridge().sramSize, 2048);
    auto& m = rig.m;
    for (uint32_t bank : {0x00u, 0x3Fu, 0x80u, 0x70u, 0x71u, 0xF0u})
        for (uint32_t a = (bank >= 0x70 && bank <= 0xF1 && bank != 0x80) ? 0 : 0x6000;
             a < ((bank >= 0x70 && bank != 0x80) ? 0x10000u : 0x8000u); a += 0x7FF) {
            m.cpuWrite(bank << 16 | a, static_cast<uint8_t>(a), 0);
            EXPECT_EQ(m.peek(bank << 16 | a), static_cast<uint8_t>(a));
        }
}

}  // namespace

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(SuperFX, StateOfAStoppedChipLoadsFramesLater) {
    SuperFXRig rig;
    for (int i = 0; i < 3; ++i) rig.core.runFrame();
    auto good = *rig.core.saveState();
    rig.core.runFrame();
    EXPECT_TRUE(rig.core.loadState(good));
    EXPECT_EQ(*rig.core.saveState(), good);  // stale stall times survive a round trip
}

}  // namespace

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(Cx4, StateOfAnIdleChipLoadsFramesLater) {
    SNESCore core(cx4Cartridge(), "cx4");
    core.console().wram[0x100] = 0x80;
    core.console().wram[0x101] = 0xFE;
    for (int i = 0; i < 3; ++i) core.runFrame();
    auto good = *core.saveState();
    core.runFrame();
    EXPECT_TRUE(core.loadState(good));
    EXPECT_EQ(*core.saveState(), good);
}

}  // namespace

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(SuperFX, ScreenHeightsAndObjectLayoutPlaceCharacters) {
    // Hand-worked positions of one 2-bit pixel: the byte of plane 0 (plane 1 follows it).
    struct Case {
        uint8_t scmr;  // height bits 5 and 2, 2 bits per pixel
        bool objectMode;
        uint8_t x, y;
        int offset;
    } cases[] = {
        {0x00, false, 9, 10, 17 * 16 + 4},     // 128 high: column 1 × 16 + line 1
        {0x04, false, 9, 10, 21 * 16 + 4},     // 160 high: × 20
        {0x20, false, 9, 10, 25 * 16 + 4},     // 192 high: × 24
        {0x20, false, 255, 191, 767 * 16 + 14},
        {0x24, false, 130, 9, 0x110 * 16 + 2},  // object layout by height code 3
        {0x00, true, 5, 200, 0x290 * 16},       // object layout by the plot option
    };
    for (const auto& c : cases) {
        SuperFXRig rig;
        auto& ram = rig.m.cart.sram;
        std::fill(ram.begin(), ram.end(), 0);
        SuperFX& gsu = *rig.m.gsu;
        gsu.writeIO(0x303A, c.scmr);
        gsu.scbr = 0;
        gsu.porObj = c.objectMode;
        gsu.porTransparent = false;
        gsu.colr = 3;
        gsu.plot(c.x, c.y);
        EXPECT_EQ(gsu.rpix(c.x, c.y), 3) << int(c.scmr) << " " << int(c.x) << "," << int(c.y);
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (c.x & 7));
        EXPECT_EQ(ram[static_cast<size_t>(c.offset)], bit) << int(c.scmr) << " " << int(c.x) << "," << int(c.y);
        EXPECT_EQ(ram[static_cast<size_t>(c.offset) + 1], bit);
        EXPECT_EQ(std::count(ram.begin(), ram.end(), 0), static_cast<long>(ram.size()) - 2);
    }
}

TEST(Cx4, DMACopiesOverItsBusAndHoldsTheROMMeanwhile) {
    SNESCore core(cx4Cartridge(), "cx4");
    auto& m = core.console();
    m.wram[0x100] = 0x80;
    m.wram[0x101] = 0xFE;
    core.runFrame();
    auto dma = [&](uint32_t source, uint32_t target, uint16_t length) {
        for (int i = 0; i < 3; ++i) m.cpuWrite(0x007F40 + i, static_cast<uint8_t>(source >> (8 * i)), 0);
        m.cpuWrite(0x007F43, static_cast<uint8_t>(length), 0);
        m.cpuWrite(0x007F44, static_cast<uint8_t>(length >> 8), 0);
        for (int i = 0; i < 3; ++i) m.cpuWrite(0x007F45 + i, static_cast<uint8_t>(target >> (8 * i)), 0);
    };
    const auto& rom = core.cartridge().rom;
    dma(0x028000, 0x006100, 32);  // ROM (the program page) to data RAM
    EXPECT_TRUE(m.cx4->dmaEnable);
    EXPECT_TRUE(m.cx4Routed);
    EXPECT_EQ(m.readPages[0x008], nullptr);
    const int64_t start = m.cx4->time;
    EXPECT_EQ(m.cpuRead(0x007F5E, 0) & 0xC0, 0xC0);  // busy until its clock passes the copy
    EXPECT_FALSE(m.cx4->dmaEnable);
    // Each byte waits 1 + 3 chip clocks on the ROM and none on the data RAM.
    EXPECT_EQ(m.cx4->busyUntil - start, 32 * 4 * m.cx4->masterPerChipClock);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m.cx4->dataRAM[0x100 + i], rom[0x10000 + i]) << i;
    core.runFrame();
    EXPECT_FALSE(m.cx4Routed);
    EXPECT_EQ(m.cpuRead(0x008000, 0), rom[0]);
    // Data RAM back to ROM: the ROM side drops the writes.
    dma(0x006100, 0x008000, 4);
    core.runFrame();
    EXPECT_FALSE(m.cx4->dmaEnable);
    EXPECT_EQ(m.cpuRead(0x008000, 0), rom[0]);
    // ROM to ROM locks the chip with the DMA still requested, until $7F53.
    dma(0x028000, 0x038000, 4);
    core.runFrame();
    EXPECT_TRUE(m.cx4->lock);
    EXPECT_TRUE(m.cx4->dmaEnable);
    EXPECT_TRUE(m.cx4Routed);
    m.cpuWrite(0x007F53, 0, 0);
    EXPECT_FALSE(m.cx4->lock);
}

}  // namespace
