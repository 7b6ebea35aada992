// Line drawing: LCD off, shades and palettes, transparency, tile banks, sprites and windows.
#include "systems/wonderswan/WSMachine.hpp"
#include "systems/wonderswan/tests/WSTestSupport.hpp"

#include <gtest/gtest.h>

namespace vantile::ws {
namespace {

constexpr uint32_t white = 0xFFFFFFFF, black = 0xFF000000;

struct Screen {
    WSMachine m{testing::idle(), true};
    Screen() {
        m.io.fill(0);
        m.io[0x14] = 1;
        m.io[0x1C] = 0xF0;  // shade 0 white, shade 1 black
        for (int row = 0; row < 8; ++row) m.ram[0x2000 + 16 + 2 * row] = 0xFF;  // tile 1: all pixel 1
        m.io[0x20] = 0x10;  // palette 0: entry 1 = shade 1
        m.io[0x30] = 0x10;  // palette 8: entry 1 = shade 1
    }
    void fillMap(int base, uint16_t entry) {
        for (int i = 0; i < 32 * 32; ++i) {
            m.ram[base + 2 * i] = static_cast<uint8_t>(entry);
            m.ram[base + 2 * i + 1] = static_cast<uint8_t>(entry >> 8);
        }
    }
    void sprite(int index, int tile, uint8_t attributes, int x, int y) {
        auto* e = &m.display.sprites[static_cast<size_t>(index * 4)];
        e[0] = static_cast<uint8_t>(tile), e[1] = attributes, e[2] = static_cast<uint8_t>(y), e[3] = static_cast<uint8_t>(x);
        m.display.spriteCount = std::max(m.display.spriteCount, index + 1);
    }
    uint32_t at(int line, int x) {
        m.display.renderLine(line);
        return m.display.picture[static_cast<size_t>(line * 224 + x)];
    }
};

TEST(WSDisplay, LcdOffAndBackground) {
    Screen s;
    s.fillMap(0, 1);
    s.m.io[0x00] = 1;
    EXPECT_EQ(s.at(0, 0), black);
    s.m.io[0x14] = 0;
    EXPECT_EQ(s.at(0, 0), white);
    s.m.io[0x14] = 1;
    s.m.io[0x00] = 0;
    EXPECT_EQ(s.at(0, 0), white);
    s.m.io[0x1C] = 0x0F;
    EXPECT_EQ(s.at(0, 0), black) << "pool shade 0 = 15";
}

TEST(WSDisplay, PixelZeroIsOpaqueOnlyInPalettesWithBit2Clear) {
    Screen s;
    s.m.io[0x00] = 1;
    s.m.io[0x24] = 0x01;  // palette 2 entry 0 = shade 1
    s.m.io[0x2C] = 0x01;  // palette 6 entry 0 = shade 1
    s.fillMap(0, 2 << 9);  // tile 0 (all zero) in palette 2
    EXPECT_EQ(s.at(3, 7), black);
    s.fillMap(0, 6 << 9);
    EXPECT_EQ(s.at(3, 7), white);
}

TEST(WSDisplay, TileBankBitInColourModeOnly) {
    Screen s;
    s.m.io[0x00] = 1;
    for (int row = 0; row < 8; ++row) s.m.ram[0x2000 + 513 * 16 + 2 * row] = 0xFF;
    s.m.ram[0x2000 + 16] = 0;  // tile 1 row 0: pixel 0
    s.m.ram[0xFE00] = 0x0F;                            // palette 0 colour 0: blue
    s.m.ram[0xFE02] = 0x00, s.m.ram[0xFE03] = 0x0F;    // colour 1: red
    s.fillMap(0, 0x2000 | 1);
    s.m.io[0x60] = 0x80;
    EXPECT_EQ(s.at(0, 0), 0xFFFF0000u) << "tile 513";
    s.m.io[0x60] = 0x00;
    EXPECT_EQ(s.at(0, 0), white) << "monochrome: tile 1, pixel 0 in palette 0 entry 0";
}

TEST(WSDisplay, SpriteSelectionStopsAt32) {
    struct {
        const char* name;
        bool offLineFirst;
        uint32_t atHundred;
    } cases[] = {{"33rd sprite on the line is dropped", false, white}, {"a sprite off the line does not count", true, black}};
    for (const auto& c : cases) {
        Screen s;
        s.m.io[0x00] = 0x04;
        int index = 0;
        if (c.offLineFirst) s.sprite(index++, 1, 0, 0, 50);
        while (index < 32) s.sprite(index++, 1, 0, 0, 0);
        s.sprite(index, 1, 0, 100, 0);
        EXPECT_EQ(s.at(0, 100), c.atHundred) << c.name;
        EXPECT_EQ(s.at(0, 0), black) << c.name;
    }
}

TEST(WSDisplay, SpritesWrapAt256) {
    Screen s;
    s.m.io[0x00] = 0x04;
    for (int row = 0; row < 8; ++row) s.m.ram[0x2000 + 32 + 2 * row] = 0x0F;  // tile 2: columns 4-7
    s.sprite(0, 2, 0, 252, 252);
    EXPECT_EQ(s.at(2, 0), black);
    EXPECT_EQ(s.at(2, 3), black);
    EXPECT_EQ(s.at(2, 4), white);
    EXPECT_EQ(s.at(4, 0), white) << "rows 4-7 land on lines 0-3";
}

TEST(WSDisplay, PrioritiesAndTableOrder) {
    Screen s;
    s.m.io[0x00] = 0x06;  // screen 2 and sprites
    s.m.io[0x07] = 0x10;  // screen 2 map at 0x800
    s.fillMap(0x800, 1);  // opaque black everywhere
    s.m.io[0x22] = 0x00;
    s.m.ram[0x2000 + 48] = 0xFF, s.m.ram[0x2000 + 49] = 0xFF;  // tile 3 row 0: pixel 3
    s.m.io[0x31] = 0x00;                                    // palette 8 entry 3: shade 0 (white)
    s.sprite(0, 3, 0x00, 10, 0);  // behind screen 2
    s.sprite(1, 3, 0x20, 30, 0);  // in front
    EXPECT_EQ(s.at(0, 10), black);
    EXPECT_EQ(s.at(0, 30), white);
    s.m.io[0x00] = 0x04;
    s.sprite(0, 3, 0x00, 50, 0);  // lower index wins over a front sprite
    s.sprite(1, 1, 0x20, 50, 0);
    EXPECT_EQ(s.at(0, 50), white);
}

TEST(WSDisplay, Screen2WindowOutside) {
    Screen s;
    s.m.io[0x00] = 0x02 | 0x20 | 0x10;
    s.m.io[0x07] = 0x10;
    s.fillMap(0x800, 1);
    s.m.io[0x08] = 10, s.m.io[0x09] = 0, s.m.io[0x0A] = 20, s.m.io[0x0B] = 143;
    EXPECT_EQ(s.at(1, 9), black);
    EXPECT_EQ(s.at(1, 10), white) << "edges are inside";
    EXPECT_EQ(s.at(1, 15), white);
    EXPECT_EQ(s.at(1, 20), white) << "edges are inside";
    EXPECT_EQ(s.at(1, 21), black);
    s.m.io[0x00] = 0x02 | 0x20;
    EXPECT_EQ(s.at(1, 5), white);
    EXPECT_EQ(s.at(1, 15), black);
}

// A window over a background: screen 2 is black everywhere but grey within the window,
// edges included, which is all the window shows; the rows and columns beyond the edges
// show the background, for screen 2 and for sprites.
TEST(WSDisplay, WindowShowsNoBorder) {
    constexpr uint32_t grey = 0xFF888888;
    for (const bool sprites : {false, true}) {
        Screen s;
        s.m.io[0x1C] = 0x70;  // shade 0 white, shade 1 grey (7)
        s.m.io[0x1D] = 0x0F;  // shade 2 black
        s.m.io[0x20] = 0x10, s.m.io[0x21] = 0x02;  // palette 0: entry 1 grey, entry 2 black
        s.m.io[0x30] = 0x10, s.m.io[0x31] = 0x02;  // palette 8 the same
        for (int row = 0; row < 8; ++row) s.m.ram[0x2000 + 32 + 2 * row + 1] = 0xFF;  // tile 2: all pixel 2
        const int left = 40, top = 32, right = 79, bottom = 63;  // grey at 40-79 and 32-63
        s.m.io[0x07] = 0x10;
        s.fillMap(0x800, 2);
        for (int ty = 4; ty < 8; ++ty)
            for (int tx = 5; tx < 10; ++tx) s.m.ram[0x800 + 2 * (ty * 32 + tx)] = 1;
        if (sprites) {
            s.m.io[0x00] = 0x04 | 0x08;  // sprites only inside the sprite window
            s.m.io[0x0C] = left, s.m.io[0x0D] = top, s.m.io[0x0E] = right, s.m.io[0x0F] = bottom;
            int index = 0;
            for (int y = 24; y < 72; y += 8)
                for (int x = 32; x < 88; x += 8) {
                    const bool in = x >= 40 && x < 80 && y >= 32 && y < 64;
                    s.sprite(index++, in ? 1 : 2, 0, x, y);
                }
        } else {
            s.m.io[0x00] = 0x02 | 0x20;  // screen 2 inside its window
            s.m.io[0x08] = left, s.m.io[0x09] = top, s.m.io[0x0A] = right, s.m.io[0x0B] = bottom;
        }
        for (int line = top - 1; line <= bottom + 1; ++line) {
            s.m.display.renderLine(line);
            for (int x = left - 1; x <= right + 1; ++x) {
                const bool in = x >= left && x <= right && line >= top && line <= bottom;
                EXPECT_EQ(s.m.display.picture[static_cast<size_t>(line * 224 + x)], in ? grey : white)
                    << (sprites ? "sprites" : "screen 2") << " at " << x << "," << line;
            }
        }
    }
}

// A line takes the registers as the line counter reaches it: a background changed once the
// counter reads n shows from line n + 1. Line 0 is drawn as the frame before ends and
// joins the picture only as the new frame starts.
TEST(WSDisplay, ALineTakesTheRegistersAsTheCounterReachesIt) {
    WSMachine m(testing::idle(), false);
    m.io[0x00] = 0;
    m.io[0x1C] = 0xF0;  // shade 0 white, shade 1 black
    m.io[0x01] = 0;
    m.runFrame();  // draws the next frame's line 0 white
    auto row = [&m](int line) { return m.display.picture[static_cast<size_t>(line * 224 + 100)]; };
    do {
        m.runLine();
        if (m.line == 31) m.io[0x01] = 1;  // black from line 32 on, and for the next line 0
    } while (m.line != 0);
    EXPECT_EQ(row(0), white) << "line 0 drawn as the frame before ended";
    EXPECT_EQ(row(31), white);
    EXPECT_EQ(row(32), black);
    EXPECT_EQ(row(143), black);
    m.runLine();
    EXPECT_EQ(row(0), black) << "the next frame's line 0 as it starts";
}

TEST(WSDisplay, LatchTakesTheTableAfterLine142) {
    WSMachine m(testing::idle(), false);
    m.io[0x04] = 1;  // table at 0x200
    m.io[0x05] = 2;
    m.io[0x06] = 200;
    m.ram[0x200 + 8] = 0x42;
    for (int i = 0; i < 142; ++i) m.runLine();
    EXPECT_EQ(m.display.spriteCount, 0);
    m.runLine();
    EXPECT_EQ(m.display.spriteCount, 126);
    EXPECT_EQ(m.display.sprites[0], 0x42);
}

}  // namespace
}  // namespace vantile::ws
