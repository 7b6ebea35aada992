#include "systems/intellivision/tests/IntvTest.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::intv;
using namespace vantile::intv::testing;

namespace {

struct Chip {
    STIC stic{programs::grom()};
    std::vector<uint32_t> argb = std::vector<uint32_t>(STIC::width * STIC::height);

    uint8_t at(int x, int y) const { return stic.pixels[static_cast<size_t>(y * STIC::width + x)]; }
    void render() {
        stic.displayEnabled = true;
        stic.render();
        for (size_t i = 0; i < argb.size(); ++i) argb[i] = STIC::palette[stic.pixels[i] & 15];
    }
    uint32_t hash() const { return pictureHash(argb.data()); }
    // MOB i: X, Y and attribute registers.
    void mob(int i, uint16_t x, uint16_t y, uint16_t a) {
        stic.write(i, x);
        stic.write(8 + i, y);
        stic.write(16 + i, a);
    }
};

constexpr uint16_t visible = 0x200, interacts = 0x100;

}  // namespace

TEST(STIC, RegistersReadBackThroughTheirMasks) {
    struct Case {
        int reg;
        uint16_t written, stored, peek;
    };
    const Case cases[] = {
        {0x00, 0xFFFF, 0xFFFF, 0x3FFF}, {0x07, 0x0123, 0x0123, 0x3923}, {0x08, 0xFFFF, 0xFFFF, 0x3FFF},
        {0x0F, 0x0045, 0x0045, 0x3045}, {0x10, 0xFFFF, 0xFFFF, 0x3FFF}, {0x17, 0x1234, 0x1234, 0x1234},
        {0x18, 0xFFFF, 0xFFFE, 0x3FFE}, {0x1B, 0x00FF, 0x00F7, 0x3CF7}, {0x20, 0x1234, 0x1234, 0x3FFF},
        {0x25, 0x0001, 0x0001, 0x3FFF}, {0x28, 0xFFF5, 0xFFF5, 0x3FF5}, {0x2C, 0x0003, 0x0003, 0x3FF3},
        {0x30, 0x000F, 0x000F, 0x3FFF}, {0x31, 0x0002, 0x0002, 0x3FFA}, {0x32, 0x0007, 0x0007, 0x3FFF},
        {0x3F, 0x1111, 0x1111, 0x3FFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reg);
        STIC stic({});
        stic.write(c.reg, c.written);
        EXPECT_EQ(stic.registers[static_cast<size_t>(c.reg)], c.stored);
        EXPECT_EQ(stic.peek(c.reg), c.peek);
    }
    STIC stic({});
    stic.write(64, 1);  // past the register file: ignored
    stic.write(0x20, 0);
    EXPECT_TRUE(stic.displayEnabled);
    stic.colorStackMode = true;
    stic.write(0x21, 0);
    EXPECT_FALSE(stic.colorStackMode);
}

TEST(STIC, WithoutTheDisplayEnabledAFrameIsBorderOnly) {
    Chip c;
    c.stic.write(0x2C, 6);
    c.mob(0, 40 | visible | interacts, 40, 7);
    c.stic.registers[0x18] = 0x0004;
    c.stic.render();  // displayEnabled was never set
    for (uint8_t p : c.stic.pixels) ASSERT_EQ(p, 6);
    EXPECT_EQ(c.stic.registers[0x18], 0x0004);
    // A rendered frame uses up the enable.
    c.render();
    EXPECT_FALSE(c.stic.displayEnabled);
}

TEST(STIC, ColourStackCardsSquaresAndTheStackIndex) {
    Chip c;
    c.stic.colorStackMode = true;
    for (int i = 0; i < 4; ++i) c.stic.write(0x28 + i, static_cast<uint16_t>(i + 1));  // blue, red, tan, dark green
    c.stic.write(0x2C, 0);
    // Card 0: GROM "!" (card 1) in yellow on stack 0. Card 1: advances to stack 1, an
    // empty GRAM card in colour 8 + 2. Card 2: squares 1, 2, 3 and the stack colour, bit 13
    // set among its colours without moving the stack. Card 3: GRAM card 0 on stack 1.
    c.stic.backtab[0] = (1 << 3) | 6;
    c.stic.backtab[1] = 0x2000 | 0x1000 | 0x0800 | (1 << 3) | 2;
    c.stic.backtab[2] = 0x1000 | 1 | (2 << 3) | (3 << 6) | 0x2600;
    c.stic.backtab[3] = 0x0800 | 5;
    c.stic.gram[0] = 0xF0;
    c.render();
    const int x0 = 13, y0 = 24;
    EXPECT_EQ(c.at(x0, y0), 1);                              // stack 0 behind "!"
    EXPECT_EQ(c.at(x0 + 3, y0), STIC::foreground | 6);       // the "!" stroke, flagged
    EXPECT_EQ(c.at(x0 + 8, y0 + 15), 2);                     // card 1 on stack 1
    EXPECT_EQ(c.at(x0 + 16, y0), STIC::foreground | 1);      // square colours 1, 2, 3 ...
    EXPECT_EQ(c.at(x0 + 20, y0 + 7), STIC::foreground | 2);
    EXPECT_EQ(c.at(x0 + 16, y0 + 8), STIC::foreground | 3);
    EXPECT_EQ(c.at(x0 + 23, y0 + 15), 2);                    // ... and 7: stack 1, unflagged
    EXPECT_EQ(c.at(x0 + 24, y0), STIC::foreground | 5);      // GRAM card 0, row 0
    EXPECT_EQ(c.at(x0 + 28, y0), 2);                         // still stack 1
    EXPECT_EQ(c.at(0, 0), 0);                                // border
}

TEST(STIC, ForegroundBackgroundModeColoursAndCardWrap) {
    Chip c;
    // Background colour from bits 9, 10, 13, 12; GROM cards above 63 wrap to 0-63.
    c.stic.backtab[0] = (1 << 3) | 3 | 0x0200 | 0x1000;            // "!" on colour 9
    c.stic.backtab[1] = (65 << 3) | 3 | 0x0200 | 0x1000;           // card 65 shows card 1
    c.stic.backtab[2] = 0x0800 | (1 << 3) | 7 | 0x0400 | 0x2000;   // GRAM card 1 on colour 6
    c.stic.gram[8] = 0x80;
    c.render();
    for (int y = 24; y < 40; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(c.at(13 + x, y), c.at(21 + x, y)) << x << "," << y;
    EXPECT_EQ(c.at(13, 24), 9);
    EXPECT_EQ(c.at(16, 24), STIC::foreground | 3);
    EXPECT_EQ(c.at(29, 24), STIC::foreground | 7);
    EXPECT_EQ(c.at(30, 24), 6);
}

TEST(STIC, DelaysMoveTheCardsAndWidenTheBorders) {
    Chip c;
    c.stic.colorStackMode = true;
    c.stic.write(0x28, 4);
    c.stic.write(0x2C, 2);
    c.stic.write(0x30, 2);
    c.stic.write(0x31, 3);
    c.render();
    EXPECT_EQ(c.at(14, 29), 2);  // the left border grows with hd, the top with 2 vd
    EXPECT_EQ(c.at(15, 30), 4);
    EXPECT_EQ(c.at(20, 29), 2);
    EXPECT_EQ(c.at(100, 215), 4);  // card row 11 is cut at row 215
    EXPECT_EQ(c.at(100, 216), 2);
    EXPECT_EQ(c.at(171, 100), 4);
    EXPECT_EQ(c.at(172, 100), 2);
    c.stic.write(0x32, 3);  // border extension: one more card column and row
    c.render();
    EXPECT_EQ(c.at(20, 100), 2);
    EXPECT_EQ(c.at(21, 100), 4);
    EXPECT_EQ(c.at(100, 39), 2);
    EXPECT_EQ(c.at(100, 40), 4);
}

TEST(STIC, MOBPlacementPriorityAndBackgroundCollisions) {
    Chip c;
    c.stic.colorStackMode = true;
    c.stic.write(0x28, 0);
    c.stic.gram[0] = 0xFF;  // a solid row; the rest of the card empty
    // Card (0, 0) solid foreground in colour 1 (GRAM card 2, all set).
    for (int i = 0; i < 8; ++i) c.stic.gram[static_cast<size_t>(16 + i)] = 0xFF;
    c.stic.backtab[0] = 0x0800 | (2 << 3) | 1;
    // Solid MOBs: MOB 0 at the card's top-left pixel, in front; MOB 1 four lines lower,
    // behind the card; MOB 2 invisible but interacting; MOB 3 with x 0 is never drawn.
    c.mob(0, 8 | visible | interacts, 8, 0x0800 | (2 << 3) | 6);
    c.mob(1, 8 | visible | interacts, 10, 0x2000 | 0x0800 | (2 << 3) | 2);
    c.mob(2, 40 | interacts, 8, 0x0800 | 3);
    c.mob(3, 0 | visible | interacts, 8, 0x0800 | 4);
    c.render();
    EXPECT_EQ(c.at(13, 24), STIC::foreground | 6);   // MOB 0 over the card, flag kept
    EXPECT_EQ(c.at(20, 24), STIC::foreground | 6);
    EXPECT_EQ(c.at(13, 31), STIC::foreground | 6);   // eight lines: eight picture rows
    EXPECT_EQ(c.at(13, 32), STIC::foreground | 1);   // MOB 1 behind: the card shows
    EXPECT_EQ(c.at(45, 24), 0);                      // MOB 2 draws nothing
    EXPECT_EQ(c.stic.registers[0x18], 0x100 | 0x02);  // background, and MOB 1 below it
    EXPECT_EQ(c.stic.registers[0x19], 0x100 | 0x01);
    EXPECT_EQ(c.stic.registers[0x1A], 0);
    EXPECT_EQ(c.stic.registers[0x1B], 0);
    // Bits stay until the program writes the register.
    c.stic.write(0x1B, 0);
    c.mob(0, 0, 0, 0);
    c.mob(1, 0, 0, 0);
    c.render();
    EXPECT_EQ(c.stic.registers[0x18], 0x102);
}

TEST(STIC, MOBsTouchingInTheBorderCollideWithEachOtherAndTheBorder) {
    Chip c;
    c.stic.gram[0] = 0x80;
    c.mob(4, 2 | interacts, 2, 0x0800);
    c.mob(5, 2 | visible | interacts, 2, 0x0800 | 5);
    c.mob(6, 2 | visible, 2, 0x0800 | 5);  // does not interact: no bits
    c.render();
    EXPECT_EQ(c.stic.registers[0x1C], 0x200 | 0x20);
    EXPECT_EQ(c.stic.registers[0x1D], 0x200 | 0x10);
    EXPECT_EQ(c.stic.registers[0x1E], 0);
}

TEST(STIC, MOBSizesAndFlips) {
    // An asymmetric card: the top row's left pixel and a full bottom row; the card after
    // it (the lower half of a tall MOB) ends in a full row too.
    Chip c;
    c.stic.gram[0] = 0x80;
    c.stic.gram[7] = 0xFF;
    c.stic.gram[15] = 0xFF;
    struct Case {
        const char* what;
        uint16_t x, y;
        int width, height;           // in picture pixels
        int singleX, singleY, zeroX;  // a pixel of the single dot, and one beside it that is clear
        int fullRow;
    };
    const Case cases[] = {
        {"plain", 0, 0, 8, 8, 0, 0, 2, 7},
        {"wide", 0x400, 0, 16, 8, 1, 0, 2, 7},
        {"flip x", 0, 0x400, 8, 8, 7, 0, 5, 7},
        {"flip y", 0, 0x800, 8, 8, 0, 7, 2, 0},
        {"tall", 0, 0x80, 8, 16, 0, 0, 2, 15},
        {"double height", 0, 0x100, 8, 16, 0, 1, 2, 15},
        {"quad height", 0, 0x200, 8, 32, 0, 3, 2, 31},
        {"eightfold", 0, 0x300, 8, 64, 0, 7, 2, 63},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        c.mob(0, static_cast<uint16_t>(50 | visible | k.x), static_cast<uint16_t>(40 | k.y), 0x0800 | 7);
        c.render();
        const int left = 50 + 5, top = 2 * 40 + 8;
        EXPECT_EQ(c.at(left + k.singleX, top + k.singleY), 7);
        EXPECT_EQ(c.at(left + k.zeroX, top + k.singleY), 0);
        EXPECT_EQ(c.at(left + k.width - 1, top + k.fullRow), 7);
        EXPECT_EQ(c.at(left + k.width, top + k.fullRow), 0);
        EXPECT_EQ(c.at(left + k.width - 1, top + k.height), 0);
    }
}

// Whole scenes, pinned after looking at the pictures.
TEST(STIC, ScenePictures) {
    Chip stack;
    stack.stic.colorStackMode = true;
    const uint16_t colours[4] = {0, 1, 14, 3};
    for (int i = 0; i < 4; ++i) stack.stic.write(0x28 + i, colours[i]);
    stack.stic.write(0x2C, 9);
    const char* text = "VANTILE INTELLIVISION";
    for (int i = 0; i < 240; ++i) {
        const int row = i / 20, column = i % 20;
        uint16_t w = 0;
        if (row == 1 && column < 20) {
            w = static_cast<uint16_t>((text[column] - 32) << 3 | 7);
        } else if (row >= 4 && row < 8) {
            w = static_cast<uint16_t>(0x1000 | (column % 7) | ((row + column) % 7) << 3 | (row % 7) << 6 | 0x0200);
        } else if (row >= 9) {
            w = static_cast<uint16_t>((column % 4 == 0 ? 0x2000 : 0) | (('0' + column % 10) - 32) << 3 | 6);
        }
        stack.stic.backtab[static_cast<size_t>(i)] = w;
    }
    for (int i = 0; i < 8; ++i) stack.stic.gram[static_cast<size_t>(i)] = static_cast<uint8_t>(0x3C >> (i % 4) | 0x81);
    stack.mob(0, 20 | visible | interacts, 30, 0x0800 | 2);
    stack.mob(1, 60 | visible | interacts | 0x400, 30 | 0x100, 0x0800 | 0x1000 | 4);
    stack.mob(2, 100 | visible, 30 | 0x200 | 0x800, 0x0800 | 5);
    stack.mob(3, 140 | visible | 0x400, 50 | 0x80 | 0x400, (('A' - 32) << 3) | 0x1000 | 2);
    stack.mob(4, 164 | visible | interacts, 90, 0x0800 | 7);  // over the right border
    stack.render();
    writePNG(stack.argb.data(), "stic-colour-stack.png");

    Chip fgbg;
    fgbg.stic.write(0x2C, 3);
    fgbg.stic.write(0x30, 4);
    fgbg.stic.write(0x31, 2);
    for (int i = 0; i < 240; ++i)
        fgbg.stic.backtab[static_cast<size_t>(i)] =
            static_cast<uint16_t>(((33 + i % 26) << 3) | (i % 8) | ((i / 20) & 3) << 9 | ((i / 40) & 1) << 13);
    fgbg.mob(7, 80 | visible | interacts | 0x400, 60 | 0x100 | 0x80, ((33 + 12) << 3) | 0x1000 | 5);
    fgbg.render();
    writePNG(fgbg.argb.data(), "stic-foreground-background.png");

    EXPECT_EQ(stack.hash(), 0xba0fa9f2u) << std::hex << stack.hash();
    EXPECT_EQ(fgbg.hash(), 0x07afe673u) << std::hex << fgbg.hash();
}
