// The OBC1: its entry and side-table ports, and a cartridge driven by 65C816 code that
// replays from a saved state.

#include <gtest/gtest.h>

#include "systems/snes/coprocessors/OBC1.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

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

}  // namespace
