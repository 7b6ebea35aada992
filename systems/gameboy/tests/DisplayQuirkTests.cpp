// Display quirks, each shown on a small scene run dot by dot: the Color tile-data-select
// and WX glitches, the fetcher's video RAM conflicts with OAM DMA and HDMA, the Color
// display through STOP, the WX 166 interrupt, the line overrun and the OAM merges at the
// scan's first and last rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "systems/gameboy/GBCore.hpp"
#include "systems/gameboy/tests/DisplayFixture.hpp"
#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

using testing::Display;
using testing::makeROM;

const char* name(GBModel m) { return m == GBModel::dmg ? "dmg" : m == GBModel::cgb ? "cgb" : "sgb"; }

// To mode 3 of `line`, then dot by dot until the fetcher's next step is `step`.
void toFetcherStep(Display& d, int line, int step) {
    d.nextFrame();
    d.toLine(line);
    while (d.m.mode != 3) d.dot();
    for (int i = 0; i < 40; ++i) d.dot();  // past the first tile
    while (d.m.fetcherState != step) d.dot();
}

TEST(DisplayQuirks, TileDataSelectChangeExposesTheDataLatchOnColour) {
    // The LCDC write lands as the fetcher reads a tile's low byte (step 3), after an object
    // at the line's start. Tile data: tile 1 at 0x8010 reads 0x5A, at 0x9010 0x33 / 0xCC;
    // tile 0x81 at 0x8810 reads 0x77; the object's tile 4 0x0F / 0xE1. A tile below 0x80
    // whose read the change moves into the other half of video RAM gets what that half
    // gave the display last: the tile number (0x9800 map), or the object's high byte.
    struct Case {
        const char* what;
        GBModel model;
        bool doubleSpeed;
        uint8_t before, written, tile, expected;
    };
    const Case cases[] = {
        {"select cleared, tile below 0x80: the tile number", GBModel::cgb, false, 0x93, 0x83, 0x01, 0x01},
        {"select cleared, tile 0x81: the normal read", GBModel::cgb, false, 0x93, 0x83, 0x81, 0x77},
        {"select set in single speed: the object's high byte", GBModel::cgb, false, 0x83, 0x93, 0x01, 0xE1},
        {"select set, tile 0x81: the normal read", GBModel::cgb, false, 0x83, 0x93, 0x81, 0x77},
        {"select set in double speed: the object's high byte", GBModel::cgb, true, 0x83, 0x93, 0x01, 0xE1},
        {"monochrome: no glitch", GBModel::dmg, false, 0x93, 0x83, 0x01, 0x5A},
    };
    for (const Case& c : cases) {
        Display d(c.model);
        for (int r = 0; r < 8; ++r) {
            d.m.vram[static_cast<size_t>(0x1010 + 2 * r)] = 0x33, d.m.vram[static_cast<size_t>(0x1011 + 2 * r)] = 0xCC;
            d.m.vram[static_cast<size_t>(0x0810 + 2 * r)] = 0x77;
            d.m.vram[static_cast<size_t>(0x0040 + 2 * r)] = 0x0F, d.m.vram[static_cast<size_t>(0x0041 + 2 * r)] = 0xE1;
        }
        for (int i = 0; i < 1024; ++i) d.m.vram[static_cast<size_t>(0x1800 + i)] = c.tile;
        d.object(0, 8, 20 + 16, 4);
        d.m.io[0x40] = c.before;
        toFetcherStep(d, 20, 3);
        d.m.doubleSpeed = c.doubleSpeed;
        d.m.sync();
        d.m.cycleWrite(0xFF40, c.written);
        d.m.sync();
        EXPECT_EQ(d.m.currentTileData0, c.expected) << c.what;
        EXPECT_FALSE(d.m.tileSelGlitch) << c.what;
        EXPECT_EQ(d.m.io[0x40], c.written) << c.what;
    }
}

TEST(DisplayQuirks, ColourWXMetAtTheFetchersFirstStepRepeatsTheTileBefore) {
    // A window from the line's start with map columns alternating tiles 2 and 3 (solid
    // colours 1 and 2). WX then moved to where the fetcher takes a tile number: on the
    // Color model that tile is not read, so the tile before repeats. WX met one step later
    // changes nothing.
    auto run = [](GBModel model, int wxAt, int* stepZeroPosition) {
        Display d(model, false);
        for (int i = 0; i < 1024; ++i) d.m.vram[static_cast<size_t>(0x1C00 + i)] = static_cast<uint8_t>(2 + (i & 1));
        d.m.io[0x40] = 0xF1;  // window on, window map 0x9C00
        d.m.io[0x4A] = 0, d.m.io[0x4B] = 7;
        d.nextFrame();
        d.toLine(40);
        while (d.m.mode != 3) d.dot();
        while (d.m.mode == 3) {
            if (d.m.positionInLine == 40 && wxAt >= 0) d.m.io[0x4B] = static_cast<uint8_t>(wxAt);
            d.dot();
            if (stepZeroPosition && !*stepZeroPosition && d.m.fetcherState == 1 && d.m.positionInLine >= 60 &&
                d.m.positionInLine < 150)
                *stepZeroPosition = d.m.positionInLine;
        }
        return std::vector<uint32_t>(d.m.screen.begin() + 40 * 160, d.m.screen.begin() + 41 * 160);
    };
    for (GBModel model : {GBModel::cgb, GBModel::dmg}) {
        int p = 0;
        const auto plain = run(model, -1, &p);
        ASSERT_GT(p, 0);
        const auto metAtStep0 = run(model, p + 7, nullptr);
        const auto metAtStep1 = run(model, p + 8, nullptr);
        EXPECT_EQ(metAtStep1, plain) << name(model);
        if (model == GBModel::dmg) continue;
        std::vector<int> changed;
        for (int x = 0; x < 160; ++x)
            if (metAtStep0[static_cast<size_t>(x)] != plain[static_cast<size_t>(x)]) changed.push_back(x);
        ASSERT_EQ(changed.size(), 8u);
        const int first = changed[0];
        ASSERT_GT(first, 0);
        EXPECT_EQ(changed[7], first + 7);
        for (int x : changed) EXPECT_EQ(metAtStep0[static_cast<size_t>(x)], plain[static_cast<size_t>(first - 1)]) << x;
    }
}

TEST(DisplayQuirks, FetchDuringOAMDMAFromVideoRAMMixesAddresses) {
    // The fetcher's next step reads the tile number (and on the Color model the
    // attributes) while a DMA from 0x8000 is at source byte 0x81.
    struct Case {
        const char* what;
        GBModel model;
        bool halted;
        uint8_t tile, attributes;
        int oamIndex;
        uint8_t oamValue;
    };
    const Case cases[] = {
        {"monochrome: the DMA's address bits ORed in", GBModel::dmg, false, 0x42, 0x00, 0x80, 0x42},
        {"colour mid-byte: the DMA's address", GBModel::cgb, false, 0x43, 0x05, 0x80, 0x43},
        {"colour, processor halted: the AND of both", GBModel::cgb, true, 0x44, 0x06, 0x81, 0x44},
    };
    for (const Case& c : cases) {
        Display d(c.model);
        toFetcherStep(d, 20, 1);
        const unsigned map = d.m.lastTileIndexAddress;
        ASSERT_EQ(map & 0x80, 0u) << c.what;
        d.m.vram[map | 0x80] = 0x42;
        d.m.vram[0x0080] = 0x43, d.m.vram[0x2080] = 0x05;
        d.m.vram[map & 0x81] = 0x44, d.m.vram[0x2000 | (map & 0x81)] = 0x06;
        d.m.dmaSource = 0x8000, d.m.dmaIndex = 0x81, d.m.dmaDelay = 0, d.m.dmaCycles = 1;
        d.m.cpu.halted = c.halted;
        d.dot();
        EXPECT_EQ(d.m.currentTile, c.tile) << c.what;
        EXPECT_EQ(d.m.currentTileAttributes, c.attributes) << c.what;
        EXPECT_EQ(d.m.oam[static_cast<size_t>(c.oamIndex)], c.oamValue) << c.what;
    }
}

TEST(DisplayQuirks, ObjectScanDuringOAMDMASeesItsLastBytesAgain) {
    // Only object 39 is on lines 39-46. An OAM DMA started in line 39's blank holds object
    // memory through line 40's scan, which then sees object 39's bytes forty times.
    for (GBModel model : {GBModel::dmg, GBModel::cgb})
        for (bool dma : {false, true}) {
            Display d(model);
            d.object(39, 50, 16 + 39, 2);
            d.nextFrame();
            d.toLine(39);
            while (d.m.mode != 0) d.dot();
            if (dma) d.m.cycleWrite(0xFF46, 0xC0);
            while (!(d.m.line == 40 && d.m.mode == 3)) d.dot();
            ASSERT_EQ(d.m.nVisibleObjs, dma ? 10 : 1) << name(model);
            for (int i = 0; i < d.m.nVisibleObjs; ++i) {
                EXPECT_EQ(d.m.objectsX[static_cast<size_t>(i)], 50) << name(model);
                EXPECT_EQ(d.m.visibleObjs[static_cast<size_t>(i)], dma ? 9 - i : 39) << name(model);
            }
        }
}

TEST(DisplayQuirks, ObjectScanOfAHaltedProcessorUnderOAMDMA) {
    // Objects 0-38 sit off the line (Y 0, X 70, tile 0, attributes 70), object 39 on lines 40-47 at X 80; the DMA,
    // started in line 39's blank, copies pairs Y 56 X 60 and has reached byte 49 as line
    // 40 starts. A halted processor holds the DMA there and leaves the scan the pair it is
    // writing: its Y (byte 48) is new, on the line, its X (byte 49) still the old 70. The
    // monochrome models then add nothing; a running processor sees object 39's bytes again.
    struct Case {
        const char* what;
        GBModel model;
        bool dma, halted;
        int count;
        uint8_t x;
    };
    const Case cases[] = {
        {"no DMA, halted", GBModel::dmg, false, true, 1, 80},
        {"monochrome, running", GBModel::dmg, true, false, 10, 80},
        {"monochrome, halted: nothing added", GBModel::dmg, true, true, 0, 0},
        {"colour, running", GBModel::cgb, true, false, 10, 80},
        {"colour, halted: the pair being written", GBModel::cgb, true, true, 10, 70},
    };
    for (const Case& c : cases) {
        Display d(c.model);
        for (int i = 0; i < 39; ++i) d.object(i, 70, 0, 0, 70);  // tile and attributes pair like Y and X
        d.object(39, 80, 16 + 40, 2);
        for (int i = 0; i < 160; i += 2) d.m.wram[static_cast<size_t>(i)] = 56, d.m.wram[static_cast<size_t>(i + 1)] = 60;
        d.nextFrame();
        d.toLine(39);
        while (d.m.mode != 0) d.dot();
        d.m.idleCycle();
        if (c.dma) d.m.cycleWrite(0xFF46, 0xC0);
        d.m.sync();
        while (d.m.line != 40) d.dot();
        d.m.cpu.halted = c.halted;
        if (c.dma) ASSERT_EQ(d.m.dmaIndex, 49) << c.what;
        while (d.m.mode != 3) d.dot();
        if (c.dma) {
            ASSERT_GT(d.m.dmaIndex, 40) << c.what;
            ASSERT_LT(d.m.dmaIndex, 120) << c.what;
        }
        ASSERT_EQ(d.m.nVisibleObjs, c.count) << c.what;
        for (int i = 0; i < d.m.nVisibleObjs; ++i) EXPECT_EQ(d.m.objectsX[static_cast<size_t>(i)], c.x) << c.what;
    }
}

TEST(DisplayQuirks, ADMAScanRecordDoesNotOutliveItsLine) {
    // Left over from a scan the display was switched off in: the next line scans afresh,
    // after a normal line start and after switching on.
    for (bool switchedOn : {false, true}) {
        Display d;
        d.object(0, 50, 16 + 21, 2);
        d.object(1, 50, 16, 2);
        d.nextFrame();
        d.toLine(20);
        while (d.m.mode != 0) d.dot();  // line 20's scan is used up
        d.m.dmaScanHalted = (uint64_t{1} << 40) - 1;
        d.m.dmaScanFrom = 1, d.m.dmaScanTo = 84;
        if (switchedOn) {
            d.m.cycleWrite(0xFF40, 0x13);
            d.m.cycleWrite(0xFF40, 0x93);
            d.m.sync();
        } else {
            d.toLine(21);
        }
        while (d.m.mode != 3) d.dot();
        ASSERT_EQ(d.m.nVisibleObjs, 1) << switchedOn;
        EXPECT_EQ(d.m.visibleObjs[0], switchedOn ? 1 : 0) << switchedOn;
    }
}

TEST(DisplayQuirks, ObjectScanOfAStoppedColourDisplayUnderOAMDMA) {
    // The setting above, with the Color processor stopped as line 40's scan begins: the
    // DMA pauses and every entry reads the one pair at its position, on the line (X 70)
    // when its first byte is already new, else off it.
    Display d(GBModel::cgb);
    for (int i = 0; i < 39; ++i) d.object(i, 70, 0, 0, 70);
    d.object(39, 80, 16 + 40, 2);
    for (int i = 0; i < 160; i += 2) d.m.wram[static_cast<size_t>(i)] = 56, d.m.wram[static_cast<size_t>(i + 1)] = 60;
    d.m.io[0x00] = 0xFF;  // no button line selected: nothing ends STOP
    d.nextFrame();
    d.toLine(39);
    while (d.m.mode != 0) d.dot();
    d.m.cycleWrite(0xFF46, 0xC0);
    d.m.sync();
    d.toLine(40);
    d.m.cpu.stopped = true;
    d.m.stopDisplayBlocks(true);
    ASSERT_FALSE(d.m.oamPPUBlocked);
    const int index = d.m.dmaIndex;
    ASSERT_GT(index, 40);
    while (d.m.mode != 3) d.m.stoppedSlice();
    EXPECT_EQ(d.m.dmaIndex, index);
    ASSERT_EQ(d.m.nVisibleObjs, (index & 1) ? 10 : 0) << index;
    for (int i = 0; i < d.m.nVisibleObjs; ++i) EXPECT_EQ(d.m.objectsX[static_cast<size_t>(i)], 70);
}

TEST(DisplayQuirks, GeneralHDMAWhileDrawingLandsWhereTheFetcherReadsToo) {
    // One block from 0xC000 (0xA0..0xAF) to 0x9000: whole in vertical blank; while the
    // picture is drawn, bytes whose step met a fetcher read go to the AND of the two
    // addresses. The processor waits the same 32 cycles either way.
    for (int line : {150, 20}) {
        Display d(GBModel::cgb);
        for (int i = 0; i < 16; ++i) d.m.wram[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
        d.nextFrame();
        if (line < 144) d.toLine(line);
        while (d.m.line != line) d.dot();
        if (line < 144) {
            while (d.m.mode != 3) d.dot();
            for (int i = 0; i < 30; ++i) d.dot();
        }
        for (auto [reg, v] : {std::pair{0xFF51, 0xC0}, {0xFF52, 0x00}, {0xFF53, 0x10}, {0xFF54, 0x00}}) {
            d.m.cycleWrite(static_cast<uint16_t>(reg), static_cast<uint8_t>(v));
        }
        d.m.cycleWrite(0xFF55, 0x00);
        d.m.sync();
        const int64_t before = d.m.totalUnits;
        d.m.afterOpcodeFetch();
        EXPECT_EQ(d.m.totalUnits - before, 64) << line;
        int whole = 0;
        for (int i = 0; i < 16; ++i) whole += d.m.vram[static_cast<size_t>(0x1000 + i)] == 0xA0 + i;
        if (line >= 144) {
            EXPECT_EQ(whole, 16);
        } else {
            EXPECT_LT(whole, 16);
            EXPECT_FALSE(d.m.hdmaInProgress);
        }
    }
}

TEST(DisplayQuirks, GeneralHDMAWhileVideoRAMIsBlockedWritesBothBanks) {
    // One block from 0xC000 to 0x9000 in the selected bank: while the picture is drawn
    // each byte also lands at the same offset of the other bank; else only the selected one.
    struct Case {
        const char* what;
        int line;
        bool drawing;
        int bank;
        bool both;
    };
    const Case cases[] = {
        {"drawing, bank 0", 20, true, 0, true},
        {"drawing, bank 1", 20, true, 1, true},
        {"horizontal blank, bank 1", 20, false, 1, false},
        {"vertical blank, bank 0", 150, false, 0, false},
    };
    for (const Case& c : cases) {
        Display d(GBModel::cgb);
        for (int i = 0; i < 16; ++i) d.m.wram[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
        d.m.cycleWrite(0xFF4F, static_cast<uint8_t>(c.bank));
        d.nextFrame();
        if (c.line < 144) d.toLine(c.line);
        while (d.m.line != c.line) d.dot();
        if (c.line < 144) {
            while (d.m.mode != 3) d.dot();
            if (!c.drawing) {
                while (d.m.mode == 3) d.dot();
            }
            for (int i = 0; i < 10; ++i) d.dot();
        }
        for (auto [reg, v] : {std::pair{0xFF51, 0xC0}, {0xFF52, 0x00}, {0xFF53, 0x10}, {0xFF54, 0x00}}) {
            d.m.cycleWrite(static_cast<uint16_t>(reg), static_cast<uint8_t>(v));
        }
        d.m.cycleWrite(0xFF55, 0x00);
        d.m.sync();
        ASSERT_EQ(d.m.mode == 3, c.drawing) << c.what;
        const auto before = d.m.vram;
        d.m.afterOpcodeFetch();
        const size_t mine = static_cast<size_t>(c.bank) * 0x2000, other = mine ^ 0x2000;
        int written = 0, mirrored = 0, otherChanged = 0;
        for (size_t o = 0; o < 0x2000; ++o) {
            if (d.m.vram[mine + o] != before[mine + o]) {
                ++written;
                mirrored += d.m.vram[other + o] == d.m.vram[mine + o];
            }
            otherChanged += d.m.vram[other + o] != before[other + o];
        }
        EXPECT_GT(written, 0) << c.what;
        if (!c.drawing) {
            EXPECT_EQ(written, 16) << c.what;
            EXPECT_EQ(d.m.vram[mine + 0x100F], 0xAF) << c.what;
        }
        EXPECT_EQ(mirrored, c.both ? written : 0) << c.what;
        EXPECT_EQ(otherChanged, c.both ? written : 0) << c.what;
    }
}

TEST(DisplayQuirks, ColourDisplayRunsThroughStopDrawingBlack) {
    // Buttons selected, STOP with none held. The Color display keeps ending frames and,
    // with its palettes cut off, draws black; a button press wakes it.
    GBCore core(makeROM({.cgbFlag = 0x80, .program = {0x3E, 0x10, 0xE0, 0x00, 0x10, 0x00, 0x40, 0x18, 0xFE}}),
                     "stop.gbc", BuiltInSystem::gameboycolor, GBModel::cgb);
    auto blackPixels = [&] {
        const uint32_t* p = core.framebuffer();
        return std::count(p, p + 160 * 144, 0xFF000000u);
    };
    for (int i = 0; i < 3; ++i) core.runFrame();
    ASSERT_TRUE(core.machine().cpu.stopped);
    EXPECT_TRUE(core.machine().cgbPalettesPPUBlocked);
    EXPECT_EQ(blackPixels(), 160 * 144);
    core.setInput(0, 0x10);
    for (int i = 0; i < 3; ++i) core.runFrame();
    EXPECT_FALSE(core.machine().cpu.stopped);
    EXPECT_FALSE(core.machine().vramPPUBlocked);
    EXPECT_EQ(blackPixels(), 0);
}

TEST(DisplayQuirks, ColourWindowAtWX166RaisesTheBlankInterruptDuringDrawing) {
    struct Case {
        GBModel model;
        int wx;
        bool early;
    };
    const Case cases[] = {{GBModel::cgb, 166, true}, {GBModel::cgb, 165, false}, {GBModel::dmg, 166, false}};
    for (const Case& c : cases) {
        Display d(c.model);
        d.m.io[0x40] |= 0x20;
        d.m.io[0x4A] = 0, d.m.io[0x4B] = static_cast<uint8_t>(c.wx);
        d.m.io[0x41] = 0x08;  // the blank source alone
        d.nextFrame();
        d.toLine(30);
        while (d.m.mode != 3) d.dot();
        d.m.io[0x0F] = 0xE0;
        bool duringDrawing = false;
        while (d.m.mode == 3) {
            d.dot();
            duringDrawing = duringDrawing || (d.m.mode == 3 && (d.m.io[0x0F] & 2));
        }
        EXPECT_EQ(duringDrawing, c.early) << name(c.model) << " WX " << c.wx;
        // The blank source reaches the interrupt line 2 dots after STAT shows mode 0.
        d.dot(), d.dot();
        EXPECT_TRUE(d.m.io[0x0F] & 2) << name(c.model) << " WX " << c.wx;
    }
}

TEST(DisplayQuirks, DrawingPastTheLineEndStartsTheNextLineInMode3) {
    // Fine scroll changed at every dot so the discard never ends: line 40 runs to its last
    // dot and stays white; line 41 starts at once in mode 3 without an object scan and,
    // left alone, ends its drawing in time; line 43 is back to normal.
    for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        Display d(model);
        d.nextFrame();
        d.toLine(40);
        while (d.m.mode != 3) d.dot();
        int dots = 0;
        while (d.m.line == 40 && dots < 1000) {
            if (d.m.positionInLine >= 240 && d.m.positionInLine <= 247)
                d.m.io[0x43] = static_cast<uint8_t>((d.m.positionInLine + 1) & 7);
            d.dot();
            ++dots;
        }
        d.m.io[0x43] = 0;
        ASSERT_EQ(d.m.line, 41) << name(model);
        EXPECT_EQ(d.m.io[0x44], 41) << name(model);
        for (int x = 0; x < 160; ++x) ASSERT_EQ(d.pixel(x, 40), 0xFFFFFFFFu) << name(model) << x;
        EXPECT_EQ(d.m.mode, 3) << name(model);
        bool sawScan = false, sawBlank = false;
        while (d.m.line == 41) {
            sawScan = sawScan || d.m.mode == 2;
            sawBlank = sawBlank || d.m.mode == 0;
            d.dot();
        }
        EXPECT_FALSE(sawScan) << name(model);
        EXPECT_TRUE(sawBlank) << name(model);
        d.toLine(43);
        EXPECT_EQ(d.m.mode, 2) << name(model);
    }
}

TEST(DisplayQuirks, VideoRAMReadInTheDotAfterDrawingMeetsTheFetchersAddress) {
    // Markers: 0x8010 holds 0x5A (tile 1), 0x9010 0xE1, 0x9123 0xE2, the maps tile 1.
    enum From { addressed, bit12Dropped, lastData, lastIndex, previousBus };
    struct Case {
        const char* what;
        GBModel model;
        uint8_t lcdc;
        uint16_t address;
        int dotsAfter;
        From from;
    };
    const Case cases[] = {
        {"monochrome, tiles at 0x8000: 0x9xxx loses bit 12", GBModel::dmg, 0x93, 0x9010, 0, bit12Dropped},
        {"monochrome, a dot later", GBModel::dmg, 0x93, 0x9010, 1, addressed},
        {"monochrome, tiles at 0x9000", GBModel::dmg, 0x83, 0x9010, 0, addressed},
        {"colour, 0x8xxx, last data below 0x9000", GBModel::cgb, 0x93, 0x8123, 0, lastData},
        {"colour, 0x8xxx, last data at 0x9xxx: the bus before", GBModel::cgb, 0x83, 0x8123, 0, previousBus},
        {"colour, 0x9xxx: the last map address", GBModel::cgb, 0x93, 0x9123, 0, lastIndex},
        {"colour, a dot later", GBModel::cgb, 0x93, 0x9123, 1, addressed},
    };
    for (const Case& c : cases) {
        Display d(c.model);
        d.m.vram[0x1010] = 0xE1, d.m.vram[0x1123] = 0xE2, d.m.vram[0x0123] = 0xE3;
        d.m.io[0x40] = c.lcdc;
        d.nextFrame();
        d.toLine(20);
        while (d.m.mode != 3) d.dot();
        while (d.m.mode == 3) d.dot();
        for (int i = 0; i < c.dotsAfter; ++i) d.dot();
        d.m.cpuVRAMBus = 0x77;
        uint8_t expected = d.m.vram[c.address & 0x1FFF];
        if (c.from == bit12Dropped) expected = d.m.vram[c.address & 0x0FFF];
        if (c.from == lastData) expected = d.m.vram[d.m.lastTileDataAddress];
        if (c.from == lastIndex) expected = d.m.vram[d.m.lastTileIndexAddress];
        if (c.from == previousBus) expected = 0x77;
        ASSERT_EQ(d.m.pendingCycles, 0);
        EXPECT_EQ(d.m.cycleRead(c.address), expected) << c.what;
        EXPECT_EQ(d.m.cpuVRAMBus, c.from == previousBus ? d.m.vram[c.address & 0x1FFF] : expected) << c.what;
    }
}

// LY = LYC is compared as a line starts on the monochrome models (the 4 dots before,
// as LY shows the new line, match nothing); on the Color at dot 9 of a visible line and
// dot 8 of a vertical blank line
// (cgb-acid-hell's picture); until then STAT keeps the last result, which requests
// nothing. A state saved in those dots still holds the comparison to come.
TEST(DisplayQuirks, ColourComparesLYWithLYCEightDotsLater) {
    for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        for (int line : {5, 146}) {
            for (bool reload : {false, true}) {
                Display d(model);
                d.m.io[0x41] = 0xC0;  // the LY = LYC source
                d.m.io[0x45] = static_cast<uint8_t>(line);
                while (d.m.line != line - 1) d.m.advance(1);
                d.m.io[0x0F] = 0;
                while (d.m.line != line) d.m.advance(1);
                GBMachine* m = &d.m;
                Display copy(model);
                int flag = -1, request = -1;
                for (int dot = 0; dot < 20; ++dot) {
                    if (reload && dot == 4) {  // go on from a saved state
                        ASSERT_TRUE(copy.core.loadState(*d.core.saveState()));
                        m = &copy.m;
                    }
                    if (flag < 0 && (m->io[0x41] & 0x04)) flag = dot;
                    if (request < 0 && (m->io[0x0F] & 0x02)) request = dot;
                    m->advance(1);
                }
                const int expected = model == GBModel::cgb ? (line < 144 ? 9 : 8) : 0;
                EXPECT_EQ(flag, expected) << name(model) << " line " << line << (reload ? ", reloaded" : "");
                EXPECT_EQ(request, expected) << name(model) << " line " << line << (reload ? ", reloaded" : "");
                EXPECT_EQ(m->io[0x41] & 3, line < 144 ? 2 : 1) << "still scanning objects";
            }
        }
    }
}

TEST(OAMAccess, ReadsAnswer0xFFWhileOAMDMARunsExceptBeforeItsFirstByte) {
    for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        Display d(model);
        d.nextFrame();
        while (d.m.line != 146) d.dot();  // vertical blank: nothing else holds OAM
        d.m.oam[0x10] = 0x5C;
        std::fill(d.m.wram.begin(), d.m.wram.begin() + 0xA0, 0);  // what the DMA copies
        d.m.cycleWrite(0xFF46, 0xC0);
        EXPECT_EQ(d.m.cycleRead(0xFE10), 0x5C) << name(model);
        EXPECT_EQ(d.m.cycleRead(0xFE10), 0xFF) << name(model);
        EXPECT_EQ(d.m.cycleRead(0xFEB5), 0xFF) << name(model);
        for (int i = 0; i < 170; ++i) d.m.idleCycle();
        d.m.sync();
        EXPECT_EQ(d.m.cycleRead(0xFE10), 0x00) << name(model);
        EXPECT_EQ(d.m.cycleRead(0xFEB5), model == GBModel::dmg ? 0x00 : 0xBB) << name(model);
    }
}

TEST(OAMCorruption, RowsZeroAnd160MergeOnMonochromeOnly) {
    // Row 40 holds 01 02 0C 40 50 60 70 80, the last row 11 22 33 44 0F 66 77 88, every
    // other byte 0xAA. The access comes as the scan starts (row 0: on the monochrome
    // models as LY turns, before STAT shows mode 2) or in the scan's last dots (row 160),
    // when reads are cut off and writes are not.
    enum Kind { write, read };
    struct Case {
        const char* what;
        Kind kind;
        bool row160;
        uint16_t address;
        std::vector<std::pair<int, std::vector<uint8_t>>> rows;  // rows expected changed
    };
    const Case cases[] = {
        {"write at row 0: the first row takes the written one", write, false, 0xFE2A,
         {{0, {0x01, 0x02, 0x55, 0x40, 0x50, 0x60, 0x70, 0x80}}, {40, {0x01, 0x02, 0x55, 0x40, 0x50, 0x60, 0x70, 0x80}}}},
        {"write at row 160: the written row takes the last one, its word merged", write, true, 0xFE2B,
         {{40, {0x11, 0x22, 0x0F, 0x55, 0x0F, 0x66, 0x77, 0x88}}}},
        {"blocked read at row 0", read, false, 0xFE2A,
         {{0, {0x09, 0x02, 0x0C, 0x40, 0x50, 0x60, 0x70, 0x80}}, {40, {0x09, 0x02, 0x0C, 0x40, 0x50, 0x60, 0x70, 0x80}}}},
        {"blocked read at row 160, first word", read, true, 0xFE28,
         {{40, {0x01, 0x22, 0x33, 0x44, 0x0F, 0x66, 0x77, 0x88}}, {152, {0x01, 0x22, 0x33, 0x44, 0x0F, 0x66, 0x77, 0x88}}}},
        {"blocked read at row 160, X word: copy only", read, true, 0xFE2C,
         {{40, {0x11, 0x22, 0x33, 0x44, 0x0F, 0x66, 0x77, 0x88}}}},
        {"blocked read at row 160, second word: the addressed word", read, true, 0xFE2A,
         {{40, {0x11, 0x22, 0x0F, 0x44, 0x0F, 0x66, 0x77, 0x88}}, {152, {0x11, 0x22, 0x0F, 0x44, 0x0F, 0x66, 0x77, 0x88}}}},
        {"blocked read at row 160, last word", read, true, 0xFE2E,
         {{40, {0x11, 0x22, 0x33, 0x44, 0x0F, 0x66, 0x77, 0x8A}}, {152, {0x11, 0x22, 0x33, 0x44, 0x0F, 0x66, 0x77, 0x8A}}}},
        {"write past the objects at row 0: into the first row", write, false, 0xFEA3,
         {{0, {0xAA, 0xAA, 0xAA, 0x55, 0xAA, 0xAA, 0xAA, 0xAA}}}},
    };
    const uint8_t row40[8] = {0x01, 0x02, 0x0C, 0x40, 0x50, 0x60, 0x70, 0x80};
    const uint8_t last[8] = {0x11, 0x22, 0x33, 0x44, 0x0F, 0x66, 0x77, 0x88};
    for (const Case& c : cases)
        for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
            Display d(model);
            d.nextFrame();
            if (c.row160) {
                d.toLine(30);
                d.m.advance(76);
            } else {
                d.toLine(29);
                const bool dmg = model == GBModel::dmg;
                while (dmg ? !d.m.lyAhead : d.m.phase != 0) d.m.advance(1);
            }
            for (int i = 0; i < 160; ++i) d.m.oam[static_cast<size_t>(i)] = 0xAA;
            for (int i = 0; i < 8; ++i) {
                d.m.oam[static_cast<size_t>(40 + i)] = row40[i];
                d.m.oam[static_cast<size_t>(152 + i)] = last[i];
            }
            auto expected = d.m.oam;
            const bool dmg = model == GBModel::dmg;
            if (c.kind == write) {
                d.m.cycleWrite(c.address, 0x55);
            } else {
                // The Color model's reads are only cut off from the scan on.
                const uint8_t open = d.m.oam[c.address & 0xFF];
                EXPECT_EQ(d.m.cycleRead(c.address), dmg || c.row160 ? 0xFF : open) << c.what << ' ' << name(model);
            }
            if (dmg)
                for (const auto& [row, bytes] : c.rows)
                    for (int i = 0; i < 8; ++i) expected[static_cast<size_t>(row + i)] = bytes[static_cast<size_t>(i)];
            if (!dmg && c.kind == write && !c.row160) expected[c.address & 0xFF] = 0x55;  // Color: not yet cut off
            for (int i = 0; i < 160; ++i)
                EXPECT_EQ(d.m.oam[static_cast<size_t>(i)], expected[static_cast<size_t>(i)])
                    << c.what << ' ' << name(model) << " byte " << i;
        }
}

}  // namespace
}  // namespace vantile::gb
