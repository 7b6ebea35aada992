// The line renderer: layer priority, colour effects, windows, bitmap, affine and
// object layers, each drawn on one line of the picture unit.

#include "systems/gba/GBAPPU.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantile::gba::testing {
namespace {

constexpr uint16_t red = 0x001F, blue = 0x7C00, green = 0x03E0;
constexpr uint32_t RED = 0xFFFF0000, BLUE = 0xFF0000FF, GREEN = 0xFF00FF00;

void put32(GBAPPU& p, uint32_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) p.vram[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

// BG0: solid colour 1 (red) from screen block 8; BG1: solid colour 2 (blue) from block 9.
GBAPPU twoLayers() {
    GBAPPU p;
    p.palette[1] = red;
    p.palette[2] = blue;
    for (int i = 0; i < 8; ++i) {
        put32(p, 0x20 + 4 * i, 0x11111111);
        put32(p, 0x40 + 4 * i, 0x22222222);
    }
    for (int i = 0; i < 1024; ++i) {
        p.vram[0x4000 + 2 * i] = 1;
        p.vram[0x4800 + 2 * i] = 2;
    }
    p.writeRegister16(0x08, 0x0801);  // BG0: block 8, priority 1
    p.writeRegister16(0x0A, 0x0902);  // BG1: block 9, priority 2
    p.writeRegister16(0x00, 0x0300);  // mode 0, BG0 and BG1
    return p;
}

TEST(GBAPPULines, PriorityAndEffects) {
    struct Row {
        const char* name;
        uint16_t bg0cnt, bldcnt, bldalpha, bldy;
        uint32_t pixel;
    };
    const Row rows[] = {
        {"BG0 in front", 0x0801, 0, 0, 0, RED},
        {"BG1 in front by priority", 0x0803, 0, 0, 0, BLUE},
        {"alpha blend half and half", 0x0801, 0x0241, 0x0808, 0, 0xFF7B007B},
        {"alpha blend needs a second target", 0x0801, 0x0041, 0x0808, 0, RED},
        {"brightness up to white", 0x0801, 0x0081, 0, 16, 0xFFFFFFFF},
        {"brightness down to black", 0x0801, 0x00C1, 0, 16, 0xFF000000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GBAPPU p = twoLayers();
        p.writeRegister16(0x08, r.bg0cnt);
        p.writeRegister16(0x50, r.bldcnt);
        p.writeRegister16(0x52, r.bldalpha);
        p.writeRegister16(0x54, r.bldy);
        p.hblankStart(10);
        EXPECT_EQ(p.screen[10 * 240 + 50], r.pixel);
    }
}

TEST(GBAPPULines, WindowZeroCutsTheLine) {
    GBAPPU p = twoLayers();
    p.writeRegister16(0x00, 0x2300);  // window 0 on
    p.writeRegister16(0x40, 0x0064);  // x 0-99
    p.writeRegister16(0x44, 0x00A0);  // y 0-159
    p.writeRegister16(0x48, 0x0002);  // inside: BG1 only
    p.writeRegister16(0x4A, 0x0001);  // outside: BG0 only
    p.hblankStart(5);
    EXPECT_EQ(p.screen[5 * 240 + 10], BLUE);
    EXPECT_EQ(p.screen[5 * 240 + 150], RED);
}

TEST(GBAPPULines, WindowEdgesPastTheScreen) {
    for (uint16_t h : {uint16_t(0x50F5), uint16_t(0x5040)}) {
        SCOPED_TRACE(h);
        GBAPPU p = twoLayers();
        p.writeRegister16(0x00, 0x2300);
        p.writeRegister16(0x40, h);
        p.writeRegister16(0x44, 0x8020);  // bottom above top: lines 128-159
        p.writeRegister16(0x48, 0x0002);
        p.writeRegister16(0x4A, 0x0001);
        p.hblankStart(130);
        EXPECT_EQ(p.screen[130 * 240 + 79], RED);
        EXPECT_EQ(p.screen[130 * 240 + 80], BLUE);
        EXPECT_EQ(p.screen[130 * 240 + 239], BLUE);
        p.hblankStart(10);
        EXPECT_EQ(p.screen[10 * 240 + 100], RED);
    }
}

TEST(GBAPPULines, MosaicRepeatsTheBlockCorner) {
    GBAPPU p = twoLayers();
    p.writeRegister16(0x00, 0x0100);
    p.writeRegister16(0x08, 0x0841);  // BG0 with mosaic
    p.vram[0x4000 + 2] = 2;           // map column 1 (x 8-15) shows tile 2 (blue)
    p.writeRegister16(0x10, 4);       // scroll 4: x 4-11 shows tile 2
    p.writeRegister16(0x4C, 0x0007);  // 8 dots wide
    p.hblankStart(0);
    // Without mosaic x 4-11 would be blue; with it x 0-7 all show x 0 (map x 4, red)
    // and x 8-15 show x 8 (map x 12, blue).
    EXPECT_EQ(p.screen[0], RED);
    EXPECT_EQ(p.screen[7], RED);
    EXPECT_EQ(p.screen[8], BLUE);
    EXPECT_EQ(p.screen[15], BLUE);
}

TEST(GBAPPULines, SemiTransparentObjectBlendsWithoutEffectMode) {
    GBAPPU p = twoLayers();
    p.palette[256 + 1] = blue;
    for (int i = 0; i < 8; ++i) put32(p, 0x10000 + 4 * i, 0x11111111);
    for (int n = 1; n < 128; ++n) p.oam[n * 4] = 0x0200;
    p.writeRegister16(0x00, 0x1140);  // BG0 (red) and objects
    p.oam[0] = 0x0400;                // semi-transparent, y 0
    p.oam[1] = 0;
    p.oam[2] = 0;
    p.writeRegister16(0x50, 0x0100);  // BG0 second target, effect 0
    p.writeRegister16(0x52, 0x0808);
    p.hblankStart(1);
    EXPECT_EQ(p.screen[240 + 3], 0xFF7B007B);
}

TEST(GBAPPULines, ForcedBlankBitmapAndPages) {
    GBAPPU p;
    p.setDispcnt(0x0080);
    p.hblankStart(0);
    EXPECT_EQ(p.screen[0], 0xFFFFFFFF);  // forced blank
    p.writeRegister16(0x00, 0x0403);  // mode 3, BG2
    p.vram[(3 * 240 + 7) * 2] = 0x1F;
    for (int line = 0; line < 3; ++line) p.advanceAffine();  // the line counter of BG2
    p.hblankStart(3);
    EXPECT_EQ(p.screen[3 * 240 + 7], RED);
    p.writeRegister16(0x00, 0x0414);  // mode 4, second page
    p.palette[5] = green;
    p.vram[0xA000 + 3 * 240 + 9] = 5;
    p.hblankStart(3);
    EXPECT_EQ(p.screen[3 * 240 + 9], GREEN);
}

TEST(GBAPPULines, AffineBackgroundAndReferencePoint) {
    GBAPPU p;
    p.palette[3] = blue;
    p.writeRegister16(0x00, 0x0401);  // mode 1, BG2
    p.writeRegister16(0x0C, 0x0800);  // BG2: char block 0, screen block 8, 128x128
    p.vram[0x4000 + 0] = 1;           // map (0,0) tile 1
    for (int i = 0; i < 64; ++i) p.vram[64 + i] = 3;  // tile 1: 8-bit, colour 3
    p.hblankStart(0);
    EXPECT_EQ(p.screen[0], BLUE);
    EXPECT_EQ(p.screen[8], 0xFF000000u);  // tile 0 is transparent: backdrop
    // Moving the reference point 8 dots left shows tile 1 at x 8.
    p.writeRegister16(0x28, static_cast<uint16_t>(-8 * 256));
    p.writeRegister16(0x2A, 0x0FFF);
    p.hblankStart(0);
    EXPECT_EQ(p.screen[8], BLUE);
}

TEST(GBAPPULines, ObjectsOverBackgrounds) {
    GBAPPU p = twoLayers();
    p.palette[256 + 1] = green;
    for (int i = 0; i < 8; ++i) put32(p, 0x10000 + 4 * i, 0x11111111);
    p.writeRegister16(0x00, 0x1340);  // BG0, BG1, objects, 1-D
    p.oam[0] = 4;                     // y 4, square
    p.oam[1] = 20;                    // x 20, 8x8
    p.oam[2] = 0x0400;                // tile 0, priority 1 (ties with BG0: object wins)
    for (int n = 1; n < 128; ++n) p.oam[n * 4] = 0x0200;  // hidden
    p.hblankStart(6);
    EXPECT_EQ(p.screen[6 * 240 + 22], GREEN);
    EXPECT_EQ(p.screen[6 * 240 + 30], RED);
    p.oam[2] = 0x0800;  // priority 2: behind BG0
    p.hblankStart(6);
    EXPECT_EQ(p.screen[6 * 240 + 22], RED);
}


// Objects are drawn while the line's budget lasts (1,210 cycles, 954 with the H-blank
// interval free): a 64-pixel object costs 64, so after 18 of them the 19th has 58
// pixels left; with the interval free 14 leave the 15th the same 58.
TEST(GBAPPULines, ObjectCycleBudgetCutsTheLastObject) {
    for (auto [control, before] : {std::pair{0x1140, 18}, std::pair{0x1160, 14}}) {
        SCOPED_TRACE(before);
        GBAPPU p = twoLayers();
        p.palette[256 + 1] = green;
        for (int i = 0; i < 64; ++i) put32(p, 0x10000 + 4 * i, 0x11111111);  // tiles 0-7
        p.writeRegister16(0x00, static_cast<uint16_t>(control));  // BG0, objects, 1-D
        for (int n = 0; n < 128; ++n) p.oam[n * 4] = 0x0200;       // hidden
        for (int n = 0; n <= before; ++n) {
            p.oam[n * 4] = 0;                                      // y 0, square
            p.oam[n * 4 + 1] = static_cast<uint16_t>(0xC000 | (n == before ? 0 : 150));  // 64x64
            p.oam[n * 4 + 2] = 0;
        }
        p.hblankStart(0);
        EXPECT_EQ(p.screen[160], GREEN);
        EXPECT_EQ(p.screen[10], GREEN);
        EXPECT_EQ(p.screen[57], GREEN);
        EXPECT_EQ(p.screen[58], RED);
        EXPECT_EQ(p.screen[63], RED);
    }
}

// Objects wholly off the line's 240 pixels, to the right (x 240-511 past the edge) or
// to the left (ending at or before pixel 0), cost none of its drawing cycles, only the
// look at their entries: a hundred affine double-size ones in front still leave the
// plain object behind them whole.
TEST(GBAPPULines, ObjectsWhollyOffTheLineCostOnlyTheirLook) {
    GBAPPU p = twoLayers();
    p.palette[256 + 1] = green;
    for (int i = 0; i < 64; ++i) put32(p, 0x10000 + 4 * i, 0x11111111);  // tiles 0-7
    p.writeRegister16(0x00, 0x1140);
    for (int n = 0; n < 128; ++n) p.oam[n * 4] = 0x0200;  // hidden
    for (int n = 0; n < 100; ++n) {
        p.oam[n * 4] = 0x0300;  // affine, double size: 128 pixels wide
        p.oam[n * 4 + 1] = static_cast<uint16_t>(0xC000 | (n % 2 ? 240 : 384));  // from 240, or -128 to -1
        p.oam[n * 4 + 2] = 0;
    }
    p.oam[100 * 4] = 0;
    p.oam[100 * 4 + 1] = 0xC000 | 10;  // 64x64 at x 10
    p.oam[100 * 4 + 2] = 0;
    p.hblankStart(0);
    EXPECT_EQ(p.screen[9], RED);
    EXPECT_EQ(p.screen[10], GREEN);
    EXPECT_EQ(p.screen[73], GREEN);
    EXPECT_EQ(p.screen[74], RED);
}

// Where the line's object cycles run out, shown by a last plain 64-pixel probe at x 100
// (palette bank 1, blue) drawn over red: a look at an entry costs 3 cycles and an
// affine sprite's parameters 8 more while no sprite draws (the first look is free),
// nothing while one does; a plain pixel costs 1, an affine one 2 after 10, a pixel
// left of 0 is stepped past in 1 and the walk stops at 240.
TEST(GBAPPULines, ObjectCyclesLookAheadAndWalk) {
    enum Kind { Hidden, Plain, Affine };
    struct Entry {
        Kind kind;
        int x = 170, count = 1;
    };
    struct Row {
        const char* name;
        uint16_t dispcnt;
        std::vector<Entry> entries;
        int probe;  // pixels of the probe drawn
    };
    const Row rows[] = {
        {"plain sprites back to back", 0x1140, {{Plain, 170, 18}}, 58},
        {"ten looks before anything draws", 0x1140, {{Hidden, 0, 10}, {Plain, 170, 18}}, 28},
        {"with the interval free", 0x1160, {{Hidden, 0, 10}, {Plain, 170, 14}}, 28},
        {"21 looks hide in a 64-pixel drawing", 0x1140, {{Plain}, {Hidden, 0, 20}, {Plain, 170, 17}}, 58},
        {"22 do not", 0x1140, {{Plain}, {Hidden, 0, 21}, {Plain, 170, 17}}, 56},
        {"affine sprites back to back", 0x1140, {{Affine, 30, 4}, {Plain, 170, 10}}, 10},
        {"an affine sprite from x -32", 0x1140, {{Affine, -32}, {Plain, 170, 17}}, 8},
        {"an affine sprite past 239", 0x1140, {{Affine, 200}, {Plain, 170, 17}}, 24},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GBAPPU p = twoLayers();
        p.palette[256 + 1] = green;
        p.palette[256 + 17] = blue;
        for (int i = 0; i < 64; ++i) put32(p, 0x10000 + 4 * i, 0x11111111);  // tiles 0-7
        p.writeRegister16(0x00, r.dispcnt);  // BG0, objects, 1-D
        for (int n = 0; n < 128; ++n) p.oam[n * 4] = 0x0200;  // hidden
        p.oam[3] = p.oam[15] = 0x100;                          // affine group 0: identity
        int n = 0;
        for (const Entry& e : r.entries)
            for (int k = 0; k < e.count; ++k, ++n) {
                if (e.kind == Hidden) continue;
                p.oam[n * 4] = e.kind == Affine ? 0x0100 : 0;                    // y 0, square
                p.oam[n * 4 + 1] = static_cast<uint16_t>(0xC000 | (e.x & 0x1FF));  // 64x64
                p.oam[n * 4 + 2] = 0;
            }
        p.oam[n * 4] = 0;
        p.oam[n * 4 + 1] = 0xC000 | 100;
        p.oam[n * 4 + 2] = 0x1000;  // palette bank 1
        p.hblankStart(0);
        if (r.probe > 0) EXPECT_EQ(p.screen[100 + r.probe - 1], BLUE);
        EXPECT_EQ(p.screen[100 + r.probe], RED);
    }
}

}  // namespace
}  // namespace vantile::gba::testing
