// The ST010: its ports and commands, and a cartridge that runs commands and replays.

#include <gtest/gtest.h>

#include "systems/snes/coprocessors/ST010.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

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
