// The drawing mode dot by dot: its length with fine scroll, window and objects, and the
// pictures the fetcher and the two pixel queues make. The machine runs without its
// processor (the program only loops); video memory and registers are set directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <utility>

#include "systems/gameboy/GBCore.hpp"
#include "systems/gameboy/tests/DisplayFixture.hpp"
#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

using testing::makeROM;

using testing::Display;
using testing::rowHigh;
using testing::rowLow;
using testing::rowShade;
using testing::shades;

TEST(PixelPipeline, DrawingLastsPixelsPlusScrollWindowAndObjectFetches) {
    struct Case {
        const char* what;
        uint8_t scx = 0;
        int wx = -1;  // window from line 0 at this WX
        std::vector<int> objectsX = {};
        bool objectsOff = false;
        int dots;
        int colourDots = -1;  // on the Color model, where it differs
    };
    const std::vector<Case> cases = {
        {.what = "plain", .dots = 172},
        {.what = "SCX 3 discards three pixels more", .scx = 3, .dots = 175},
        {.what = "SCX 7", .scx = 7, .dots = 179},
        {.what = "SCX 8 is a whole tile", .scx = 8, .dots = 172},
        {.what = "window from column 0 refetches", .wx = 7, .dots = 178},
        {.what = "window from column 80", .wx = 87, .dots = 178},
        {.what = "window at WX 166: never on monochrome, the last column on Color", .wx = 166, .dots = 172, .colourDots = 178},
        {.what = "object at a tile start waits for the fetcher", .objectsX = {8}, .dots = 183},
        {.what = "object four pixels into a tile", .objectsX = {12}, .dots = 179},
        {.what = "object five or more pixels in costs the fetch alone", .objectsX = {14}, .dots = 178},
        {.what = "object hidden left of the screen", .objectsX = {0}, .dots = 183},
        {.what = "two objects at one X", .objectsX = {40, 40}, .dots = 189},
        {.what = "objects off: skipped on monochrome, still fetched on Color", .objectsX = {8, 50}, .objectsOff = true, .dots = 172,
         .colourDots = 192},
        {.what = "ten objects", .objectsX = {8, 24, 40, 56, 72, 88, 104, 120, 136, 152}, .dots = 282},
        {.what = "an eleventh is not fetched", .objectsX = {8, 24, 40, 56, 72, 88, 104, 120, 136, 152, 160}, .dots = 282},
    };
    for (const Case& c : cases)
        for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        Display d(model);
        d.m.io[0x43] = c.scx;
        if (c.wx >= 0) d.m.io[0x40] |= 0x20, d.m.io[0x4A] = 0, d.m.io[0x4B] = static_cast<uint8_t>(c.wx);
        if (c.objectsOff) d.m.io[0x40] &= static_cast<uint8_t>(~0x02);
        for (size_t i = 0; i < c.objectsX.size(); ++i) d.object(static_cast<int>(i), c.objectsX[i], 16 + 20, 2);
        d.nextFrame();
        const bool colour = model == GBModel::cgb;
        EXPECT_EQ(d.mode3Dots(20), colour && c.colourDots >= 0 ? c.colourDots : c.dots) << c.what << (colour ? " cgb" : " dmg");
    }
}

TEST(PixelPipeline, FineScrollShiftsThePictureByWholePixels) {
    for (int scx = 0; scx < 16; ++scx) {
        Display d;
        d.m.io[0x43] = static_cast<uint8_t>(scx);
        d.frame();
        for (int x = 0; x < 160; ++x)
            ASSERT_EQ(d.pixel(x, 70), shades[rowShade[(x + scx) & 7]]) << "SCX " << scx << " x " << x;
    }
}

TEST(PixelPipeline, ScrollWrittenMidLineMovesOnlyTheRestOfTheLine) {
    Display d;
    // Map columns alternate tile 1 (the pattern) and tile 3 (solid shade 2).
    for (int i = 0; i < 1024; ++i) d.m.vram[static_cast<size_t>(0x1800 + i)] = (i & 1) ? 3 : 1;
    auto expected = [](int x, int scx) {
        int p = x + scx;
        return ((p >> 3) & 1) ? shades[2] : shades[rowShade[p & 7]];
    };
    d.nextFrame();
    d.toLine(50);
    while (d.m.mode != 3) d.m.advance(1);
    for (int i = 0; i < 90; ++i) d.m.advance(1);
    d.m.cycleWrite(0xFF43, 8);  // one tile further: only tiles fetched from now on move
    d.m.sync();
    while (d.m.line != 52) d.m.advance(1);
    int firstMoved = 160;
    for (int x = 0; x < 160 && firstMoved == 160; ++x)
        if (d.pixel(x, 50) != expected(x, 0)) firstMoved = x;
    // 90 dots in, less the lead-in and the 8 discarded pixels: about 78 pixels out.
    EXPECT_GE(firstMoved, 72);
    EXPECT_LE(firstMoved, 88);
    for (int x = firstMoved + 8; x < 160; ++x) EXPECT_EQ(d.pixel(x, 50), expected(x, 8)) << x;
    for (int x = 0; x < 160; ++x) {
        EXPECT_EQ(d.pixel(x, 49), expected(x, 0)) << x;
        EXPECT_EQ(d.pixel(x, 51), expected(x, 8)) << x;
    }
}

TEST(PixelPipeline, WindowStartsAtWXAndCountsOnlyItsOwnLines) {
    Display d;
    // Window map at 0x9C00 of tile 4: row r has shade r mod 4 everywhere.
    for (int r = 0; r < 8; ++r) {
        int s = r & 3;
        d.m.vram[static_cast<size_t>(64 + 2 * r)] = (s & 1) ? 0xFF : 0;
        d.m.vram[static_cast<size_t>(65 + 2 * r)] = (s & 2) ? 0xFF : 0;
    }
    for (int i = 0; i < 1024; ++i) d.m.vram[static_cast<size_t>(0x1C00 + i)] = 4;
    d.m.io[0x40] |= 0x60;
    d.m.io[0x4A] = 10;
    d.m.io[0x4B] = 7 + 24;
    d.nextFrame();
    d.toLine(20);
    d.m.io[0x40] &= static_cast<uint8_t>(~0x20);  // lines 20-29 without the window
    d.toLine(30);
    d.m.io[0x40] |= 0x20;
    while (d.m.line != 144) d.m.advance(1);
    for (int x = 0; x < 160; ++x) {
        EXPECT_EQ(d.pixel(x, 9), shades[rowShade[x & 7]]) << x;
        // Switched off after it started this frame, the monochrome window still slips one
        // blank pixel in where it would start, and the rest of the line moves right.
        const uint32_t off = x < 24 ? shades[rowShade[x & 7]] : x == 24 ? shades[0] : shades[rowShade[(x - 1) & 7]];
        EXPECT_EQ(d.pixel(x, 25), off) << x;
        // Window line 0 on line 10, line 3 on line 13, line 10 (not 20) on line 30.
        const bool window = x >= 24;
        EXPECT_EQ(d.pixel(x, 10), window ? shades[0] : shades[rowShade[x & 7]]) << x;
        EXPECT_EQ(d.pixel(x, 13), window ? shades[3] : shades[rowShade[x & 7]]) << x;
        EXPECT_EQ(d.pixel(x, 30), window ? shades[2] : shades[rowShade[x & 7]]) << x;
    }
}

TEST(PixelPipeline, ObjectsOverlapByXOnMonochromeAndByIndexInColour) {
    // Object 0 (shade 1) at X 20, object 1 (shade 2) at X 16: screen columns 8-11 are
    // object 1's alone, 12-15 both, 16-19 object 0's alone. A monochrome game on the
    // Color model keeps the monochrome order.
    for (int variant = 0; variant < 3; ++variant) {
        const GBModel model = variant == 0 ? GBModel::dmg : GBModel::cgb;
        const bool colourGame = variant == 1;
        Display d(model, colourGame);
        if (colourGame) {
            // Colour object palette 0: entry 1 red, entry 2 green.
            d.m.objPaletteData[2] = 0x1F, d.m.objPaletteData[3] = 0x00;
            d.m.objPaletteData[4] = 0xE0, d.m.objPaletteData[5] = 0x03;
            d.m.recomputePalettes();
        }
        d.object(0, 20, 16 + 40, 2);
        d.object(1, 16, 16 + 40, 3);
        // Two objects at one X: the lower index is on top everywhere.
        d.object(2, 100, 16 + 60, 2);
        d.object(3, 100, 16 + 60, 3);
        // Partly left of the screen.
        d.object(4, 4, 16 + 80, 3);
        d.frame();
        const uint32_t one = model == GBModel::dmg ? shades[1] : d.m.objColours[1];
        const uint32_t two = model == GBModel::dmg ? shades[2] : d.m.objColours[2];
        ASSERT_NE(one, two);
        const bool byX = !colourGame;
        for (int x = 8; x < 12; ++x) EXPECT_EQ(d.pixel(x, 45), two) << x;
        for (int x = 12; x < 16; ++x) EXPECT_EQ(d.pixel(x, 45), byX ? two : one) << x;
        for (int x = 16; x < 20; ++x) EXPECT_EQ(d.pixel(x, 45), one) << x;
        for (int x = 92; x < 100; ++x) EXPECT_EQ(d.pixel(x, 65), one) << x;
        for (int x = 0; x < 4; ++x) EXPECT_EQ(d.pixel(x, 85), two) << x;
        EXPECT_NE(d.pixel(4, 85), two);
        if (model == GBModel::cgb && !colourGame) {
            EXPECT_EQ(d.pixel(4, 20), d.m.bgColours[3]);  // BGP picks entry 3
        }
    }
}

TEST(PixelPipeline, TenObjectsALineAndPriorityBehindBackground) {
    Display d;
    for (int i = 0; i < 11; ++i) d.object(i, 8 + 12 * i, 16 + 30, 2);
    d.object(11, 8, 16 + 50, 2, 0x80);  // behind background colours 1-3
    d.frame();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d.pixel(12 * i, 30), shades[1]) << i;
    EXPECT_EQ(d.pixel(120, 30), shades[rowShade[0]]);  // the eleventh
    for (int x = 0; x < 8; ++x) EXPECT_EQ(d.pixel(x, 50), rowShade[x] ? shades[rowShade[x]] : shades[1]) << x;
}

TEST(PixelPipeline, WholeTilesAtOnceDrawAsDotByDot) {
    // Random scenes (scroll, window, objects, both tile maps and data areas) on both
    // models, with register writes at random moments: the same picture and state.
    std::mt19937 rng(21);
    for (int scene = 0; scene < 16; ++scene) {
        const GBModel model = scene % 2 ? GBModel::cgb : GBModel::dmg;
        Display fast(model), slow(model);
        slow.m.drawWholeTiles = false;
        std::vector<uint8_t> vram(16384), oam(160);
        for (auto& b : vram) b = static_cast<uint8_t>(rng());
        // Half the scenes without objects, so whole lines go at once.
        if (scene % 4 < 2)
            for (auto& b : oam) b = static_cast<uint8_t>(rng() % 176);
        for (Display* d : {&fast, &slow}) {
            std::copy(vram.begin(), vram.end(), d->m.vram.begin());
            std::copy(oam.begin(), oam.end(), d->m.oam.begin());
        }
        std::vector<std::pair<int, std::pair<uint16_t, uint8_t>>> writes;
        const uint16_t regs[] = {0xFF40, 0xFF42, 0xFF43, 0xFF47, 0xFF4A, 0xFF4B};
        for (int i = 0; i < 300; ++i) {
            uint16_t reg = regs[rng() % 6];
            uint8_t v = static_cast<uint8_t>(rng());
            if (reg == 0xFF40) v |= 0x80;
            writes.push_back({static_cast<int>(rng() % 70224), {reg, v}});
        }
        std::sort(writes.begin(), writes.end());
        for (Display* d : {&fast, &slow}) {
            d->nextFrame();
            int t = 0;
            for (const auto& [at, w] : writes) {
                for (; t < at; t += 2) d->m.advance(2);
                d->m.cycleWrite(w.first, w.second);
                d->m.sync();
            }
            for (; t < 70224; t += 2) d->m.advance(2);
        }
        EXPECT_EQ(fast.m.screen, slow.m.screen) << scene;
        EXPECT_EQ(*fast.core.saveState(), *slow.core.saveState()) << scene;
    }
}

TEST(PixelPipeline, StateTakenWhileDrawingResumesTheLine) {
    // Inside the first object's fetch, and in the last dots, when STAT already shows
    // mode 0 while pixels still go out (on the Color; the monochrome models show it with
    // the last pixel).
    for (bool tail : {false, true}) {
        Display d(tail ? GBModel::cgb : GBModel::dmg);
        d.m.io[0x43] = 5;
        d.m.io[0x40] |= 0x20, d.m.io[0x4A] = 0, d.m.io[0x4B] = 60;
        d.object(0, 30, 16 + 40, 2);
        d.object(1, 90, 16 + 40, 3);
        d.nextFrame();
        d.toLine(40);
        while (d.m.mode != 3) d.m.advance(1);
        if (tail) {
            while (d.m.mode == 3) d.m.advance(1);
            ASSERT_EQ(d.m.phase, 2);
        } else {
            for (int i = 0; i < d.m.drawingLead() + 35; ++i) d.m.advance(1);
            ASSERT_NE(d.m.pipeState, GBMachine::pipeMain);
        }
        auto state = *d.core.saveState();
        while (d.m.line != 41) d.m.advance(1);
        auto after = *d.core.saveState();
        ASSERT_TRUE(d.core.loadState(state));
        while (d.m.line != 41) d.m.advance(1);
        EXPECT_EQ(*d.core.saveState(), after) << tail;
    }
}

// STAT shows mode 0 pixelLagDots before the line's last pixel however objects and the
// window hold the pipeline in its last tiles (drawing looks its last dots ahead).
TEST(PixelPipeline, ModeZeroShowsAFixedTimeBeforeTheLastPixel) {
    std::mt19937 rng(77);
    for (int scene = 0; scene < 300; ++scene) {
        const GBModel model = scene % 2 ? GBModel::cgb : GBModel::dmg;
        Display d(model);
        d.m.io[0x43] = static_cast<uint8_t>(rng() % 8);
        if (scene % 3 == 0) d.m.io[0x40] |= 0x20, d.m.io[0x4A] = 0, d.m.io[0x4B] = static_cast<uint8_t>(136 + rng() % 32);
        const int objects = static_cast<int>(rng() % 11);
        for (int i = 0; i < objects; ++i) d.object(i, 136 + static_cast<int>(rng() % 36), 16 + 20, 2);
        d.nextFrame();
        d.toLine(20);
        while (d.m.mode != 3) d.m.advance(1);
        while (d.m.mode == 3) d.m.advance(1);
        int dots = 0;
        while (d.m.phase == 2) d.m.advance(1), ++dots;
        std::string what = "scene " + std::to_string(scene) + (model == GBModel::cgb ? " cgb" : " dmg") + " SCX " +
                           std::to_string(d.m.io[0x43]) + ((d.m.io[0x40] & 0x20) ? " WX " + std::to_string(d.m.io[0x4B]) : "") +
                           " objects at";
        for (int i = 0; i < objects; ++i) what += " " + std::to_string(d.m.oam[static_cast<size_t>(4 * i + 1)]);
        EXPECT_EQ(dots, d.m.pixelLag()) << what;
    }
}

TEST(RegisterWrites, MonochromePaletteShowsOldOrNewForOneDot) {
    Display d;
    for (int r = 0; r < 8; ++r) d.m.vram[static_cast<size_t>(16 + 2 * r)] = 0xFF, d.m.vram[static_cast<size_t>(17 + 2 * r)] = 0;
    d.m.io[0x47] = 0x04;  // colour 1 is shade 1
    d.m.recomputePalettes();
    d.nextFrame();
    d.toLine(60);
    while (d.m.mode != 3) d.m.advance(1);
    for (int i = 0; i < 100; ++i) d.m.advance(1);
    d.m.cycleWrite(0xFF47, 0x08);  // shade 2; for one dot 0x04 | 0x08 gives shade 3
    d.m.sync();
    while (d.m.line == 60) d.m.advance(1);
    int x = 0;
    while (x < 160 && d.pixel(x, 60) == shades[1]) ++x;
    EXPECT_GT(x, 60);
    EXPECT_LT(x, 100);
    EXPECT_EQ(d.pixel(x, 60), shades[3]) << x;
    for (++x; x < 160; ++x) EXPECT_EQ(d.pixel(x, 60), shades[2]) << x;
}

TEST(RegisterWrites, MonochromeSTATWriteRaisesTheInterruptWhereASourceHolds) {
    // The write acts as 0xFF for a moment; in the dot before the object scan only the scan's
    // source counts, and the write acts as 0xDF when STAT enabled the blank's source alone.
    struct Case {
        const char* what;
        int line;
        int mode;  // reached before the write; -1: the dot before the object scan
        uint8_t lyc;
        uint8_t stat;  // before and written
        bool dmg, cgb;
    };
    const Case cases[] = {
        {"horizontal blank", 30, 0, 200, 0x00, true, false},
        {"horizontal blank, scan source on", 30, 0, 200, 0x20, true, false},
        {"vertical blank", 146, 1, 200, 0x00, true, false},
        {"object scan", 30, 2, 200, 0x00, false, false},
        {"drawing", 30, 3, 200, 0x00, false, false},
        {"drawing while LY = LYC", 30, 3, 30, 0x00, true, false},
        {"dot before the scan", 30, -1, 200, 0x00, true, false},
        {"dot before the scan, blank source alone: 0xDF", 30, -1, 200, 0x08, false, false},
        {"dot before the scan, scan source already holding", 30, -1, 200, 0x28, false, false},
    };
    for (const Case& c : cases)
        for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
            Display d(model);
            d.m.io[0x45] = c.lyc;
            d.m.io[0x41] = static_cast<uint8_t>((d.m.io[0x41] & 0x87) | c.stat);
            d.nextFrame();
            if (c.mode < 0) {
                d.toLine(c.line - 1);
                while (d.m.phase != 0) d.m.advance(1);
            } else {
                d.toLine(c.line);
                while (d.m.mode != c.mode) d.m.advance(1);
                d.m.advance(4);
            }
            d.m.io[0x0F] = 0xE0;
            d.m.cycleWrite(0xFF41, c.stat);
            d.m.sync();
            EXPECT_EQ((d.m.io[0x0F] & 2) != 0, model == GBModel::dmg ? c.dmg : c.cgb)
                << c.what << (model == GBModel::dmg ? " dmg" : " cgb");
        }
}

TEST(OAMCorruption, AccessesDuringTheObjectScanRewriteRowsOnMonochromeOnly) {
    // Every row 0xAA except the scanned row r (0xFF) and the row before it (0x00).
    enum Kind { increment, write, read, readStepping };
    struct Case {
        const char* what;
        Kind kind;
        // After STAT shows mode 2, which is 4 dots into the scan: row ((dots + 2) / 4 + 1) * 8.
        int dots;
        int row;
        std::vector<int> zeroRows;
    };
    const Case cases[] = {
        {"INC rr on an OAM address", increment, 15, 40, {32, 40}},
        {"a write", write, 15, 40, {32, 40}},
        {"a read at row 40", read, 15, 40, {32, 40}},
        {"a read at row 48 also copies into the row two back", read, 19, 48, {32, 40, 48}},
        {"LD A,(HL+) at row 40 first copies the row before two rows back", readStepping, 15, 40, {24, 32, 40}},
    };
    for (const Case& c : cases)
        for (GBModel model : {GBModel::dmg, GBModel::cgb})
            for (bool scanning : {true, false}) {
                Display d(model);
                d.nextFrame();
                d.toLine(30);
                if (!scanning) {
                    while (d.m.mode != 0) d.m.advance(1);
                }
                for (int i = 0; i < 160; ++i) d.m.oam[static_cast<size_t>(i)] = 0xAA;
                for (int i = 0; i < 8; ++i) {
                    d.m.oam[static_cast<size_t>(c.row - 8 + i)] = 0x00;
                    d.m.oam[static_cast<size_t>(c.row + i)] = 0xFF;
                }
                const auto before = d.m.oam;
                if (c.kind == readStepping) {
                    // The processor runs LD A,(HL+) from work RAM: its read comes an
                    // M-cycle after the opcode fetch.
                    d.m.advance(c.dots - 4);
                    d.m.wram[0] = 0x2A;
                    d.m.cpu.pc = 0xC000;
                    d.m.cpu.setHL(0xFE10);
                    d.m.step();
                    EXPECT_EQ(d.m.cpu.a, scanning ? 0xFF : before[0x10]);
                    EXPECT_EQ(d.m.cpu.hl(), 0xFE11);
                } else {
                    d.m.advance(c.dots);
                }
                if (c.kind == increment) {
                    d.m.addressCycle(0xFE10);
                } else if (c.kind == write) {
                    d.m.cycleWrite(0xFE10, 0x55);
                } else if (c.kind == read) {
                    EXPECT_EQ(d.m.cycleRead(0xFE10), scanning ? 0xFF : before[0x10]);
                }
                d.m.sync();
                const bool corrupts = model == GBModel::dmg && scanning;
                for (int row = 0; row < 160; row += 8) {
                    const bool zero = std::find(c.zeroRows.begin(), c.zeroRows.end(), row) != c.zeroRows.end();
                    for (int i = 0; i < 8; ++i) {
                        const size_t at = static_cast<size_t>(row + i);
                        uint8_t expected = corrupts ? (zero ? 0x00 : 0xAA) : before[at];
                        if (!scanning && c.kind == write && at == 0x10) expected = 0x55;
                        EXPECT_EQ(d.m.oam[at], expected) << c.what << (model == GBModel::dmg ? " dmg " : " cgb ")
                                                         << (scanning ? "scanning " : "blank ") << at;
                    }
                }
            }
}

TEST(DisplayRegisters, STATShowsTheObjectScanAsMode0DuringOAMDMA) {
    Display d;
    d.nextFrame();
    d.toLine(30);
    EXPECT_EQ(d.m.cycleRead(0xFF41) & 3, 2);
    d.m.cycleWrite(0xFF46, 0xC0);
    for (int i = 0; i < 4; ++i) d.m.cycleRead(0x0000);
    EXPECT_EQ(d.m.cycleRead(0xFF41) & 3, 0);
    while (d.m.mode != 3) d.m.cycleRead(0x0000);
    EXPECT_EQ(d.m.cycleRead(0xFF41) & 3, 3);
    d.toLine(40);
    ASSERT_EQ(d.m.dmaIndex, 160);
    EXPECT_EQ(d.m.cycleRead(0xFF41) & 3, 2);
}

TEST(DisplayRegisters, BackgroundEnableBitPerModel) {
    // LCDC bit 0 clear: the monochrome background shows colour 0 under the objects; in
    // colour mode the background stays and loses its priority over objects.
    for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        Display d(model);
        d.m.objPaletteData[4] = 0xE0, d.m.objPaletteData[5] = 0x03;  // colour object entry 2 green
        d.m.bgPaletteData[2] = 0x1F, d.m.bgPaletteData[3] = 0x00;    // colour background entry 1 red
        d.m.recomputePalettes();
        for (int i = 0; i < 1024; ++i) d.m.vram[static_cast<size_t>(0x3800 + i)] = 0x80;  // colour: background priority
        d.m.io[0x40] &= static_cast<uint8_t>(~0x01);
        d.object(0, 40, 16 + 50, 3);
        d.frame();
        const bool dmg = model == GBModel::dmg;
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(d.pixel(x, 50), dmg ? shades[0] : d.m.bgColours[static_cast<size_t>(rowShade[x])]) << x;
            EXPECT_EQ(d.pixel(32 + x, 50), dmg ? shades[2] : d.m.objColours[2]) << x;
        }
    }
}

TEST(PixelPipeline, ClearingTheObjectBitCutsAMonochromeObjectFetchShort) {
    // An object at X 8 costs 11 dots; switching objects off 3 dots into its fetch ends it.
    // (The fetcher starts drawingLeadDots after STAT shows mode 3.)
    for (bool cut : {false, true}) {
        Display d;
        d.object(0, 8, 16 + 20, 2);
        d.nextFrame();
        d.toLine(20);
        while (d.m.mode != 3) d.m.advance(1);
        int dots = 0;
        for (; dots < d.m.drawingLead() + 8 + 3; ++dots) d.m.advance(1);
        if (cut) {
            d.m.cycleWrite(0xFF40, 0x91);
            d.m.sync();
            dots += 4;
        }
        while (d.m.mode == 3) d.m.advance(1), ++dots;
        EXPECT_EQ(dots, cut ? 175 : 183);
        d.toLine(21);
        EXPECT_EQ(d.pixel(0, 20), cut ? shades[0] : shades[1]);
    }
}

TEST(PixelPipeline, AMonochromeObjectFetchInItsLastDotIsNotCutShort) {
    // An object at X 16 (its fetch starts at position 8). Objects switched off with the
    // write's in-between dot one before the fetch's last: cut short, a dot less, column 8
    // background. In the last dot, which reads the high byte: the fetch completes and
    // its first column goes out before the written value takes objects off.
    for (bool last : {false, true}) {
        Display d;
        d.object(0, 16, 16 + 20, 2);
        d.nextFrame();
        d.toLine(20);
        while (d.m.mode != 3) d.m.advance(1);
        int dots = 0;
        for (; dots < d.m.drawingLead() + 8 + (last ? 19 : 18); ++dots) d.m.advance(1);
        d.m.cycleWrite(0xFF40, 0x91);
        d.m.sync();
        dots += 4;
        while (d.m.mode == 3) d.m.advance(1), ++dots;
        EXPECT_EQ(dots, last ? 183 : 182) << last;
        d.toLine(21);
        EXPECT_EQ(d.pixel(8, 20), last ? shades[1] : shades[0]) << last;
        EXPECT_EQ(d.pixel(10, 20), shades[rowShade[2]]) << last;  // the background's
    }
}

TEST(PixelPipeline, AMonochromeBackgroundClearMeetsTheLinesFirstPixelAtOnce) {
    // SCX 2: columns 0 and 1 show shades 2 and 3. The background switched off with the
    // write's in-between dot on the line's first pixel: that pixel is already white. One
    // dot later the in-between dot keeps the old bit for column 1, as inside the line.
    for (bool first : {true, false}) {
        Display d;
        d.m.io[0x43] = 2;
        d.nextFrame();
        d.toLine(20);
        while (d.m.mode != 3) d.m.advance(1);
        for (int dots = 0; dots < d.m.drawingLead() + (first ? 10 : 11); ++dots) d.m.advance(1);
        d.m.cycleWrite(0xFF40, 0x92);
        d.m.sync();
        d.toLine(21);
        EXPECT_EQ(d.pixel(0, 20), first ? shades[0] : shades[rowShade[2]]) << first;
        EXPECT_EQ(d.pixel(1, 20), first ? shades[0] : shades[rowShade[3]]) << first;
        EXPECT_EQ(d.pixel(2, 20), shades[0]) << first;
    }
}

// Line 20 with the window at WX 48 (column 41, solid shade 2 from the 0x9C00 map) over
// the background's pattern. `off`: LCDC dots after the fetcher starts at which the window
// is switched off (-1 none); `on`: switched on again (-1 none). Answers the shades of
// columns 41-43.
std::array<int, 3> windowColumns(int off, int on) {
    Display d;
    for (int i = 0; i < 1024; ++i) d.m.vram[static_cast<size_t>(0x1C00 + i)] = 3;
    d.m.io[0x40] = 0xF3;
    d.m.io[0x4A] = 0;
    d.m.io[0x4B] = 48;
    d.nextFrame();
    d.toLine(20);
    while (d.m.mode != 3) d.m.advance(1);
    int dots = 0;
    for (auto [at, value] : {std::pair{off, 0xD3}, {on, 0xF3}}) {
        if (at < 0) continue;
        for (; dots < d.m.drawingLead() + at; ++dots) d.m.advance(1);
        d.m.cycleWrite(0xFF40, static_cast<uint8_t>(value));
        d.m.sync();
        dots += 4;
    }
    d.toLine(21);
    std::array<int, 3> out{};
    for (int x = 0; x < 3; ++x)
        out[static_cast<size_t>(x)] = static_cast<int>(std::find(shades, shades + 4, d.pixel(41 + x, 20)) - shades);
    return out;
}

TEST(PixelPipeline, AMonochromeWindowSwitchedOffInTheWritesInBetweenDotDoesNotStart) {
    // The write's in-between dot at the window's match: neither the window nor the lone
    // pixel of a window switched off, the background goes on. A dot later the window had
    // started before the write.
    EXPECT_EQ(windowColumns(49, -1), (std::array<int, 3>{rowShade[1], rowShade[2], rowShade[3]}));
    EXPECT_EQ(windowColumns(50, -1), (std::array<int, 3>{2, 2, 2}));
}

TEST(PixelPipeline, AMonochromeWindowSwitchedOnADotLateStartsFromTheNextColumn) {
    // Off early in the line, on again with the write's in-between dot at the window's
    // match: the window starts a dot late, from column 42; column 41, already out, keeps
    // the background. A dot sooner the window starts at its column.
    EXPECT_EQ(windowColumns(12, 49), (std::array<int, 3>{rowShade[1], 2, 2}));
    EXPECT_EQ(windowColumns(12, 48), (std::array<int, 3>{2, 2, 2}));
}

TEST(PixelPipeline, AWindowMetAgainAtItsWXAddsAColour0PixelOnBothModels) {
    // The window runs from column 0 (solid tiles); WX is then moved ahead of the drawing.
    // Met where the fetcher has just pushed a tile (column 32, WX 39) it adds a pixel of
    // colour 0; met elsewhere (column 31) nothing shows. The Color in a monochrome game.
    for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        for (int x : {32, 31}) {
            Display d(model, false);
            for (int i = 0; i < 1024; ++i) d.m.vram[static_cast<size_t>(0x1C00 + i)] = 3;
            d.m.io[0x40] = 0xF3;
            d.m.io[0x4A] = 0;
            d.m.io[0x4B] = 7;
            d.nextFrame();
            d.toLine(20);
            while (d.m.mode != 3) d.m.advance(1);
            for (int dots = 0; dots < 20; ++dots) d.m.advance(1);
            d.m.cycleWrite(0xFF4B, static_cast<uint8_t>(7 + x));
            d.m.sync();
            d.toLine(21);
            const uint32_t window = d.pixel(20, 20);
            ASSERT_NE(window, shades[0]);
            EXPECT_EQ(d.pixel(x - 1, 20), window) << static_cast<int>(model) << " " << x;
            EXPECT_EQ(d.pixel(x, 20), x == 32 ? shades[0] : window) << static_cast<int>(model) << " " << x;
            EXPECT_EQ(d.pixel(x + 1, 20), window) << static_cast<int>(model) << " " << x;
        }
    }
}

TEST(DisplayRegisters, ObjectScanInterruptComesADotAfterLYTurns) {
    for (int line : {1, 30, 143, 144}) {
        Display d;
        d.m.io[0x41] = 0x20;  // the object-scan source alone
        d.nextFrame();
        d.toLine(line - 1);
        while (d.m.mode != 0) d.m.advance(1);
        d.m.io[0x0F] = 0xE0;
        int interruptAt = -1, lyAt = -1, mode2At = -1;
        for (int dot = 1; dot < 400 && mode2At < 0; ++dot) {
            d.m.advance(1);
            if (interruptAt < 0 && (d.m.io[0x0F] & 2)) interruptAt = dot;
            if (lyAt < 0 && d.m.io[0x44] == line) lyAt = dot;
            if ((d.m.io[0x41] & 3) == 2 || (line == 144 && (d.m.io[0x41] & 3) == 1)) mode2At = dot;
        }
        ASSERT_GT(interruptAt, 0) << line;
        // The monochrome LY turns four dots before the line starts, the request a dot
        // later; STAT shows mode 2 a dot into the line (line 144 mode 1 at its start).
        EXPECT_EQ(lyAt, interruptAt - 1) << line;
        EXPECT_EQ(mode2At, line == 144 ? interruptAt + 3 : interruptAt + 4) << line;
    }
}

TEST(DisplayRegisters, STATSourcesShareOneInterruptLine) {
    // Rising edges of the combined line on lines 29, 30 and 31, LYC 30.
    struct Case {
        const char* what;
        uint8_t stat;
        std::array<int, 3> rises;
    };
    const Case cases[] = {
        {"horizontal blank", 0x08, {1, 1, 1}},
        {"object scan", 0x20, {1, 1, 1}},
        {"LY = LYC", 0x40, {0, 1, 0}},
        {"LY = LYC holds the line through its horizontal blank", 0x48, {1, 1, 1}},
        {"horizontal blank holds the line into the object scan", 0x28, {1, 1, 1}},
        {"all three: LY = LYC keeps the line high through line 30", 0x68, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        Display d;
        d.m.io[0x45] = 30;
        d.m.io[0x41] = c.stat;
        d.nextFrame();
        d.toLine(28);
        while (d.m.mode != 3) d.m.advance(1);  // past line 28's scan
        d.m.io[0x0F] = 0xE0;
        std::array<int, 3> rises{};
        while (d.m.line < 32) {
            d.m.advance(1);
            if (d.m.io[0x0F] & 2) {
                d.m.io[0x0F] = 0xE0;
                int l = d.m.line - 29;
                // A rise at a line's first dots counts for the line whose LY it shows.
                if (l >= 0 && l < 3) ++rises[static_cast<size_t>(l)];
            }
        }
        EXPECT_EQ(rises, c.rises) << c.what;
    }
}

TEST(PixelPipeline, WindowLeftEdgeFollowsWX) {
    // The window shows the pattern tile over a solid background; its pixel at screen x
    // is window column x - (WX - 7).
    for (int wx : {0, 3, 6, 7, 8, 50}) {
        Display d;
        for (int i = 0; i < 1024; ++i) d.m.vram[static_cast<size_t>(0x1800 + i)] = 3, d.m.vram[static_cast<size_t>(0x1C00 + i)] = 1;
        d.m.io[0x40] |= 0x60;
        d.m.io[0x4A] = 0;
        d.m.io[0x4B] = static_cast<uint8_t>(wx);
        d.frame();
        for (int x = 0; x < 160; ++x) {
            const int column = x - (wx - 7);
            EXPECT_EQ(d.pixel(x, 10), column >= 0 ? shades[rowShade[column & 7]] : shades[2]) << "WX " << wx << " x " << x;
        }
    }
}

TEST(PixelPipeline, MonochromeWindowRunningAtTheLineEndWithWX166CarriesIntoTheNextLine) {
    // The window (rows of shade r mod 4) runs from column 0 on line 20; WX is then written
    // in the blank. At 166 the monochrome window stays on for the next lines, from their
    // first column, one window row further each; at 167 (or on the Color, here with a
    // monochrome game, at 166) the next lines show the background.
    struct Case {
        GBModel model;
        int wx;
        bool carried;
    };
    const Case cases[] = {{GBModel::dmg, 166, true}, {GBModel::dmg, 167, false}, {GBModel::cgb, 166, false}};
    for (const Case& c : cases) {
        Display d(c.model, false);
        for (int r = 0; r < 8; ++r) {
            const int s = r & 3;
            d.m.vram[static_cast<size_t>(64 + 2 * r)] = (s & 1) ? 0xFF : 0;
            d.m.vram[static_cast<size_t>(65 + 2 * r)] = (s & 2) ? 0xFF : 0;
        }
        for (int i = 0; i < 1024; ++i) d.m.vram[static_cast<size_t>(0x1C00 + i)] = 4;
        d.m.io[0x40] |= 0x60;
        d.m.io[0x4A] = 10;
        d.m.io[0x4B] = 7;
        d.m.recomputePalettes();
        d.nextFrame();
        d.toLine(20);
        // WX written as the line's last pixels go out.
        while (d.m.mode != 3) d.m.advance(1);
        while (d.m.phase == 2 && (d.m.positionInLine >= 240 || d.m.positionInLine < 159)) {
            d.m.advance(1);
            d.m.catchUpDrawing();
        }
        ASSERT_EQ(d.m.phase, 2);
        d.m.io[0x4B] = static_cast<uint8_t>(c.wx);
        while (d.m.line != 144) d.m.advance(1);
        ASSERT_NE(d.pixel(0, 20), d.pixel(0, 5));  // window shade 2, background 0
        for (int x = 0; x < 160; ++x) {
            // Line 20 is window row 10 throughout; line 5, above WY, the background.
            ASSERT_EQ(d.pixel(x, 20), d.pixel(0, 20)) << "WX " << c.wx << " x " << x;
            if (c.model == GBModel::cgb && c.wx == 166 && x == 159) continue;  // the Color's window at 166
            for (int y : {21, 22, 30})
                ASSERT_EQ(d.pixel(x, y), c.carried ? shades[(y - 10) & 3] : d.pixel(x, 5))
                    << "WX " << c.wx << " line " << y << " x " << x << (c.model == GBModel::cgb ? " cgb" : " dmg");
        }
    }
}

TEST(DisplayRegisters, Line153ShowsItsNumberBrieflyThenZero) {
    // Counted from the dot LY first shows 153 (on the monochrome models 4 dots before
    // line 153 starts, as on every line): LY shows 153 for 4 dots (6 on the Color), then
    // 0; an LYC of 153 matches for 2 dots (8) from dot 4 (2), one of 0 from dot 11 (10) on,
    // through line 0.
    struct Case {
        GBModel model;
        int shown;              // dots LY shows 153
        int match153, from153;  // LYC 153: dots matched, the first one
        int from0;              // LYC 0: the first dot matched
    };
    const Case cases[] = {{GBModel::dmg, 4, 2, 4, 11}, {GBModel::cgb, 6, 8, 2, 10}};
    for (const Case& c : cases)
        for (int lyc : {153, 0}) {
            Display d(c.model);
            d.m.io[0x45] = static_cast<uint8_t>(lyc);
            d.toLine(100);
            while (d.m.io[0x44] != 153) d.m.advance(1);
            int shown = 0, matched = 0, first = -1, dot = 0;
            for (; d.m.line != 0; ++dot, d.m.advance(1)) {
                shown += d.m.io[0x44] == 153;
                if (d.m.io[0x41] & 4) {
                    ++matched;
                    if (first < 0) first = dot;
                } else {
                    EXPECT_TRUE(lyc == 153 || first < 0) << "LYC 0 lost its match at dot " << dot;
                }
            }
            const bool lineZeroMatched = d.m.io[0x41] & 4;
            const char* model = c.model == GBModel::cgb ? "cgb" : "dmg";
            EXPECT_EQ(shown, c.shown) << model;
            EXPECT_EQ(first, lyc == 153 ? c.from153 : c.from0) << model << " LYC " << lyc;
            if (lyc == 153) EXPECT_EQ(matched, c.match153) << model;
            else EXPECT_EQ(matched, dot - c.from0) << model;
            EXPECT_EQ(lineZeroMatched, lyc == 0) << model << " LYC " << lyc;
        }
}

TEST(DisplayRegisters, FirstLineAfterSwitchingOnIsShortAndHasNoObjectScan) {
    for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        const bool colour = model == GBModel::cgb;
        Display d(model);
        d.toLine(100);
        d.m.cycleWrite(0xFF40, 0x13);
        d.m.sync();
        for (int i = 0; i < 1000; ++i) d.m.advance(1);
        d.m.cycleWrite(0xFF40, 0x93);
        const int rest = d.m.pendingCycles;  // dots of the write's M-cycle after it landed
        d.m.sync();
        int dots = 0, mode3At = -1;
        bool scanned = false;
        while (d.m.io[0x44] == 0) {
            scanned = scanned || d.m.mode == 2;
            if (mode3At < 0 && d.m.mode == 3) mode3At = dots;
            d.m.advance(1), ++dots;
        }
        EXPECT_FALSE(scanned);
        EXPECT_EQ(dots + rest, colour ? 451 : 452);
        EXPECT_EQ(mode3At + rest, colour ? 78 : 79);
    }
}

TEST(DisplayRegisters, FramesHandedOffWithTheDisplayOffKeepTheRhythmOfTheLastOne) {
    // From a vertical blank's hand-off, the display is switched off `offAt` dots later and
    // on again `offFor` dots after that (never, with -1). A display off hands off a blank
    // frame 70,224 dots after the last hand-off, not after the switch; switched on more
    // than 4,560 dots after the last hand-off, it hands one off at once.
    struct Case {
        const char* what;
        int offAt, offFor;
        int nextFrame;  // dots from the vertical blank's hand-off to the next one
    };
    // Each write takes an M-cycle (4 dots): a hand-off at the switch-on is seen 8 dots
    // after `offAt` + `offFor`, as both writes' cycles have run.
    const Case cases[] = {
        {"off in the frame, stays off", 45600, -1, 70224},
        {"off as the blank starts, stays off", 8, -1, 70224},
        {"off as the blank starts, on 4,000 dots later: the new frame's blank", 8, 4000, -1},
        {"off as the blank starts, on 5,000 dots later: at once", 8, 5000, 5016},
        {"off in the frame, on 1,000 dots later: at once", 45600, 1000, 46608},
        {"off in the frame, on 10,000 dots later: at once", 45600, 10000, 55608},
    };
    for (GBModel model : {GBModel::dmg, GBModel::cgb})
        for (const Case& c : cases) {
            Display d(model);
            d.frame();
            ASSERT_TRUE(d.m.frameReady);
            d.m.frameReady = false;
            const int64_t start = d.m.totalUnits;
            auto dots = [&] { return static_cast<int>((d.m.totalUnits - start) / 2); };
            while (dots() < c.offAt) d.m.advance(1);
            d.m.cycleWrite(0xFF40, 0x13);
            d.m.sync();
            if (c.offFor >= 0) {
                while (dots() < c.offAt + 4 + c.offFor && !d.m.frameReady) d.m.advance(1);
                ASSERT_FALSE(d.m.frameReady) << c.what;
                d.m.cycleWrite(0xFF40, 0x93);
                d.m.sync();
            }
            if (c.nextFrame < 0) {
                // No hand-off at the switch: the next is the new frame's vertical blank.
                EXPECT_FALSE(d.m.frameReady) << c.what;
                while (!d.m.frameReady) d.m.advance(1);
                EXPECT_EQ(d.m.line, 144) << c.what;
                EXPECT_GT(dots(), c.offAt + c.offFor + 65000) << c.what;
                continue;
            }
            while (!d.m.frameReady && dots() < 2 * 70224) d.m.advance(1);
            EXPECT_EQ(dots(), c.nextFrame) << c.what << (model == GBModel::cgb ? " cgb" : " dmg");
        }
}

TEST(DisplayRegisters, SwitchedOffAndItsFirstFrameBackShowWhite) {
    for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        Display d(model);
        d.m.bgPaletteData.fill(0);  // colour: black background
        d.m.recomputePalettes();
        d.frame();
        auto white = [&] {
            return std::all_of(d.m.screen.begin(), d.m.screen.end(), [](uint32_t p) { return p == 0xFFFFFFFF; });
        };
        ASSERT_FALSE(white());
        d.m.cycleWrite(0xFF40, 0x13);
        d.m.sync();
        d.m.frameReady = false;
        for (int i = 0; i < 70224; ++i) d.m.advance(1);
        EXPECT_TRUE(d.m.frameReady);
        EXPECT_TRUE(white());
        d.m.cycleWrite(0xFF40, 0x93);
        d.m.sync();
        while (d.m.line != 144) d.m.advance(1);
        // Nothing of the first frame after switching on is shown.
        EXPECT_TRUE(white());
        d.frame();
        EXPECT_FALSE(white());
        if (model == GBModel::cgb) {
            // Switched off and on again just after a vertical blank, the Color model keeps
            // the picture.
            d.toLine(153);
            d.m.cycleWrite(0xFF40, 0x13);
            d.m.cycleWrite(0xFF40, 0x93);
            d.m.sync();
            while (d.m.line != 144) d.m.advance(1);
            EXPECT_FALSE(white());
        }
    }
}

}  // namespace
}  // namespace vantile::gb
