// The SPC7110: its decompressor, data port and arithmetic, and a cartridge that runs
// and replays.

#include <gtest/gtest.h>

#include "systems/snes/coprocessors/SPC7110.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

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
