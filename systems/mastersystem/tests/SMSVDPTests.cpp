// The VDP's timing, status flags, colour RAM, sprites and V counter.
#include "systems/mastersystem/SMSVDP.hpp"

#include <gtest/gtest.h>

namespace vantile::sms {
namespace {

constexpr int line = SMSVDP::cyclesPerLine;

// The control port takes the value first, then 0x80 with the register number: register 1 = 0xC0 is
// sent as 0xC0, 0x81. No half-finished control write may be pending.
void setRegister(SMSVDP& vdp, int reg, uint8_t value) {
    vdp.writeControl(value);
    vdp.writeControl(static_cast<uint8_t>(0x80 | reg));
}

// Mode 4, display on, 192 lines; sprites at 0x3F00 with patterns at 0.
SMSVDP mode4(bool ggMode = false) {
    // Register 5 is not written, so the sprite table's place rests on the constructor's value.
    SMSVDP vdp(ggMode ? SMSVDP::Kind::gameGear : SMSVDP::Kind::sms2, ggMode, false);
    setRegister(vdp, 0, 0x06);
    setRegister(vdp, 1, 0xC0);
    setRegister(vdp, 6, 0xFB);
    return vdp;
}

// Up to line `to`, cycle `cycle`, from the top of the frame.
void advanceTo(SMSVDP& vdp, int to, int cycle) { vdp.advance(to * line + cycle - (vdp.line * line + vdp.lineCycle)); }

TEST(SMSVDP, VCounterTable) {
    struct Case {
        bool pal;
        uint8_t reg1;  // 0x00: 192 lines, 0x10: 224, 0x08: 240
        int line;
        uint8_t value;
    } cases[] = {
        {false, 0x00, 218, 0xDA}, {false, 0x00, 219, 0xD5}, {true, 0x00, 242, 0xF2}, {true, 0x00, 243, 0xBA},
        {false, 0x10, 234, 0xEA}, {false, 0x10, 235, 0xE5}, {true, 0x10, 255, 0xFF}, {true, 0x10, 256, 0x00},
        {true, 0x10, 258, 0x02},  {true, 0x10, 259, 0xCA},  {false, 0x08, 261, 0x05}, {true, 0x08, 266, 0x0A},
        {true, 0x08, 267, 0xD2},
    };
    for (const auto& c : cases) {
        SMSVDP vdp(SMSVDP::Kind::sms2, false, c.pal);
        // Mode 4 with the M2 bit, which the height bits in register 1 need to take effect.
        vdp.regs[0] = 0x06;
        vdp.regs[1] = c.reg1;
        EXPECT_EQ(vdp.vCounter(c.line), c.value) << c.pal << " " << int(c.reg1) << " line " << c.line;
    }
}

TEST(SMSVDP, FrameFlagHiddenUntilCycle213OfTheFirstBorderLine) {
    SMSVDP vdp = mode4();
    advanceTo(vdp, 192, 211);
    EXPECT_TRUE(vdp.frameIntPending);
    // The early read sees no flag and must not clear the pending interrupt, or the frame interrupt
    // would be lost.
    EXPECT_EQ(vdp.readStatus() & 0x80, 0);
    EXPECT_TRUE(vdp.frameIntPending);
    // 211 + 3 = 214, just past the point where the flag shows; the read that returns it also
    // clears it.
    vdp.advance(3);
    EXPECT_EQ(vdp.readStatus() & 0x80, 0x80);
    EXPECT_FALSE(vdp.frameIntPending);
}

TEST(SMSVDP, LineInterruptEveryReloadPlusOneLines) {
    SMSVDP vdp = mode4();
    setRegister(vdp, 10, 9);
    setRegister(vdp, 0, 0x16);
    vdp.lineCounter = 9;
    advanceTo(vdp, 9, 210);
    EXPECT_FALSE(vdp.interruptLine());
    vdp.advance(1);
    EXPECT_TRUE(vdp.interruptLine());
    vdp.readStatus();
    EXPECT_FALSE(vdp.interruptLine());
    advanceTo(vdp, 19, 211);
    EXPECT_TRUE(vdp.lineIntPending);
}

TEST(SMSVDP, RegistersAbove10AreIgnoredButMoveTheAddress) {
    SMSVDP vdp = mode4();
    auto before = vdp.regs;
    vdp.writeControl(0x12);
    // 0x8B names register 11. Its low six bits still become the address's high part, 0x0B, and its
    // top two bits the code, 2.
    vdp.writeControl(0x8B);
    EXPECT_EQ(vdp.regs, before);
    EXPECT_EQ(vdp.address, 0x0B12);
    EXPECT_EQ(vdp.code, 2);
}

TEST(SMSVDP, ColourWriteMidLineTakesEffectAtTheBeam) {
    SMSVDP vdp = mode4();
    // The beam covers 3 pixels in 2 cycles, so cycle 80 is pixel 120, the first one in red.
    advanceTo(vdp, 10, 80);
    vdp.writeControl(0x00);
    vdp.writeControl(0xC0);
    vdp.writeData(0x03);  // entry 0 red
    advanceTo(vdp, 11, 0);
    const uint32_t* row = &vdp.screen[10 * 256];
    EXPECT_EQ(row[119], 0xFF000000u);
    EXPECT_EQ(row[120], 0xFFFF0000u);
    EXPECT_EQ(row[255], 0xFFFF0000u);
}

// The even byte is held back until the odd one arrives. Together they form 0x0A0F: red 15, green
// 0, blue 10.
TEST(SMSVDP, GameGearColoursCommitOnTheOddByte) {
    SMSVDP vdp = mode4(true);
    vdp.writeControl(0x00);
    vdp.writeControl(0xC0);
    vdp.writeData(0x0F);
    EXPECT_EQ(vdp.colours[0], 0xFF000000u);
    vdp.writeData(0x0A);
    EXPECT_EQ(vdp.colours[0], 0xFFFF00AAu);
}

TEST(SMSVDP, NinthSpriteOverflowsAtCycle213OfTheLineBefore) {
    SMSVDP vdp = mode4();
    for (int i = 0; i < 9; ++i) vdp.vram[0x3F00 + i] = 49;  // lines 50-57
    vdp.vram[0x3F09] = 0xD0;
    advanceTo(vdp, 49, 212);
    EXPECT_FALSE(vdp.spriteOverflow);
    vdp.advance(1);
    EXPECT_TRUE(vdp.spriteOverflow);
    EXPECT_EQ(vdp.nextSpriteCount, 8);
}

TEST(SMSVDP, CollisionShowsOnceTheBeamHasPassed) {
    SMSVDP vdp = mode4();
    for (int i = 32; i < 64; i += 4) vdp.vram[static_cast<size_t>(i)] = 0xFF;  // tile 1, colour 1
    for (int s = 0; s < 2; ++s) {
        vdp.vram[0x3F00 + s] = 49;
        vdp.vram[0x3F80 + 2 * s] = 100;
        vdp.vram[0x3F81 + 2 * s] = 1;
    }
    vdp.vram[0x3F02] = 0xD0;
    // The early read must not lose the collision: the flag still appears two cycles later, and the
    // read that shows it clears it.
    advanceTo(vdp, 50, 74);
    EXPECT_EQ(vdp.readStatus() & 0x20, 0);
    vdp.advance(2);
    EXPECT_EQ(vdp.readStatus() & 0x20, 0x20);
    EXPECT_EQ(vdp.readStatus() & 0x20, 0);
}

TEST(SMSVDP, SpriteEndMarkerOnlyIn192LineMode) {
    for (bool tall : {false, true}) {
        SMSVDP vdp = mode4();
        if (tall) setRegister(vdp, 1, 0xD0);  // M1: 224 lines
        vdp.vram[0x3F00] = 0xD0;
        vdp.vram[0x3F01] = 49;
        vdp.vram[0x3F02] = 0xD0;
        advanceTo(vdp, 49, 214);
        EXPECT_EQ(vdp.nextSpriteCount, tall ? 1 : 0) << tall;
    }
}

TEST(SMSVDP, ScrollLocks) {
    SMSVDP vdp = mode4();
    // Tile 1 is colour 1 on its leftmost column only; name table at 0x3800 all tile 1.
    for (int r = 0; r < 8; ++r) vdp.vram[static_cast<size_t>(32 + r * 4)] = 0x80;
    // Entries are two bytes with the tile number's low byte first, so one byte per entry is
    // enough.
    for (int i = 0; i < 32 * 28; ++i) vdp.vram[static_cast<size_t>(0x3800 + 2 * i)] = 1;
    vdp.cram[1] = 0x3F;
    setRegister(vdp, 0, 0x46);  // no horizontal scroll on lines 0-15
    setRegister(vdp, 8, 3);
    vdp.writeControl(0x01);
    vdp.writeControl(0xC0);
    vdp.writeData(0x3F);
    advanceTo(vdp, 20, 200);
    EXPECT_EQ(vdp.screen[5 * 256 + 8], 0xFFFFFFFFu);   // locked: column starts at 8
    EXPECT_EQ(vdp.screen[20 * 256 + 11], 0xFFFFFFFFu);  // scrolled by 3
    // Scrolling moved the column's white pixel from 8 to 11, which leaves colour 0 here.
    EXPECT_EQ(vdp.screen[20 * 256 + 8], 0xFF000000u);
}

}  // namespace
}  // namespace vantile::sms
