// The line renderer: layer priority, colour effects, windows, bitmap, affine and
// object layers, each drawn on one line of the picture unit.

#include "systems/gba/GBACore.hpp"
#include "systems/gba/GBAPPU.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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

// Driven by the machine's lines, a window's vertical range is a flag that rises at its top
// line and falls at its bottom one, each line of the frame counted: a bottom past 227 never
// closes it (the next frame's lines above the top are inside too), a top below the bottom
// wraps through the blank, a range of no lines opens nothing. Read in the second frame.
TEST(GBAPPUTimeline, WindowVerticalRangeIsAFlagOverTheWholeFrame) {
    struct Row {
        uint16_t winv;
        std::vector<std::pair<int, bool>> inside;  // line, inside window 0
    };
    const Row rows[] = {
        {0x00A0, {{0, true}, {159, true}}},
        {0x64C8, {{99, false}, {100, true}, {159, true}}},                       // 100-200: falls in the blank
        {0x64F0, {{0, true}, {99, true}, {100, true}, {159, true}}},             // 100-240: never falls
        {0x8020, {{0, true}, {31, true}, {32, false}, {127, false}, {128, true}}},  // 128, wrapping to 32
        {0x5050, {{79, false}, {80, false}, {81, false}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.winv);
        GBAPPU p = twoLayers();
        p.latching = true;
        p.writeRegister16(0x00, 0x2300);
        p.writeRegister16(0x40, 0x00F0);  // the whole line
        p.writeRegister16(0x44, r.winv);
        p.writeRegister16(0x48, 0x0002);  // inside: BG1 only
        p.writeRegister16(0x4A, 0x0001);  // outside: BG0 only
        p.place(0, 0);
        p.runTo((228 + 160) * int64_t(GBAPPU::lineCycles) + 1);
        for (auto [line, in] : r.inside) EXPECT_EQ(p.screen[line * 240 + 100], in ? BLUE : RED) << "line " << line;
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

// What a 16-bit write keeps, seen through the processor's reads where the register reads
// back and through the stored value (byte writes merge into it) elsewhere.
TEST(GBAPPURegisters, WritesKeepTheirBits) {
    GBACore core(romWithCode({spin}), "regs.gba");
    GBAMachine& m = core.machine();
    struct Row {
        uint32_t offset;
        uint16_t stored, read;  // after writing 0xFFFF; write-only ones read the bus (0xF00D); 0x02 is GREENSWAP
    };
    m.bus.openBus = 0xF00DF00D;
    const Row rows[] = {
        {0x00, 0xFFFF, 0xFFFF}, {0x08, 0xFFFF, 0xDFFF}, {0x0A, 0xFFFF, 0xDFFF}, {0x0C, 0xFFFF, 0xFFFF},
        {0x10, 0x01FF, 0xF00D}, {0x12, 0x01FF, 0xF00D}, {0x20, 0xFFFF, 0xF00D}, {0x2A, 0x0FFF, 0xF00D},
        {0x3E, 0x0FFF, 0xF00D}, {0x40, 0xFFFF, 0xF00D}, {0x46, 0xFFFF, 0xF00D}, {0x48, 0x3F3F, 0x3F3F},
        {0x4A, 0x3F3F, 0x3F3F}, {0x4C, 0xFFFF, 0xF00D}, {0x50, 0x3FFF, 0x3FFF}, {0x52, 0x1F1F, 0x1F1F},
        {0x54, 0x001F, 0xF00D}, {0x02, 0, 1},           {0x4E, 0, 0xF00D},      {0x56, 0, 0xF00D},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.offset);
        m.bus.writeMemory16(0x04000000 + r.offset, 0xFFFF);
        EXPECT_EQ(m.ppu.storedRegister(r.offset), r.stored);
        EXPECT_EQ(m.bus.readMemory16(0x04000000 + r.offset, false), r.read);
    }
    // DISPSTAT keeps bits 3-5 and 7-15; outside the blanks and the compare line only
    // they read back.
    m.line = 100;
    m.hblankDone = false;
    m.bus.writeMemory16(0x04000004, 0xFFFF);
    EXPECT_EQ(m.bus.readMemory16(0x04000004, false), 0xFFB8u);
    m.bus.writeMemory16(0x04000006, 0x1234);  // VCOUNT is read-only
    EXPECT_EQ(m.bus.readMemory16(0x04000006, false), 100u);
}

// A byte write into the reference point merges into its halves: the high byte of BG2X_H
// sets bits 24-27 (bits 28-31 follow by sign extension) and the running point at once.
TEST(GBAPPURegisters, ByteWritesIntoTheReferencePoint) {
    GBACore core(romWithCode({spin}), "ref.gba");
    GBAMachine& m = core.machine();
    m.bus.writeMemory16(0x04000028, 0x1234);
    m.bus.writeMemory16(0x0400002A, 0x0056);
    m.bus.writeMemory8(0x0400002B, 0x08);
    EXPECT_EQ(m.ppu.refX[0], static_cast<int32_t>(0xF8561234u));
    EXPECT_NE(m.ppu.curX[0], m.ppu.refX[0]);  // the running point takes it as the next line begins
    for (const int line = m.line; m.line == line || m.bus.cycles <= m.lineStart + GBAPPU::referenceTakeCycle;) m.step();
    m.ppu.runTo(m.bus.cycles);
    EXPECT_EQ(m.ppu.curX[0], m.ppu.refX[0]);
    m.bus.writeMemory8(0x0400002B, 0xF7);  // only bits 24-27 count
    EXPECT_EQ(m.ppu.refX[0], 0x07561234);
    EXPECT_EQ(m.ppu.storedRegister(0x2A), 0x0756u);
}

// The processor's byte writes to the video memories: palette bytes fill the whole entry,
// object memory ignores them, video RAM takes them in the background part only (the
// first 64 KiB in the tiled modes, 80 KiB in the bitmap modes) into both bytes of the
// halfword; addresses from 0x18000 fold down by 0x8000.
TEST(GBAPPURegisters, ByteWritesToTheVideoMemories) {
    GBACore core(romWithCode({spin}), "bytes.gba");
    GBAMachine& m = core.machine();
    m.bus.writeMemory8(0x05000003, 0xAB);
    EXPECT_EQ(m.ppu.palette[1], 0xABABu);
    m.ppu.oam[1] = 0x1234;
    m.bus.writeMemory8(0x07000002, 0xAB);
    EXPECT_EQ(m.ppu.oam[1], 0x1234u);
    struct Row {
        uint16_t mode;
        uint32_t offset;
        bool kept;
    };
    for (const Row& r : {Row{3, 0x14000, false}, Row{4, 0x13FFF, true}, Row{0, 0x10000, false}, Row{0, 0xFFFF, true}}) {
        SCOPED_TRACE(r.offset);
        std::fill(m.ppu.vram.begin(), m.ppu.vram.end(), 0);
        m.bus.writeMemory16(0x04000000, r.mode);
        m.bus.writeMemory8(0x06000000 + r.offset, 0x5A);
        EXPECT_EQ(m.ppu.vram[r.offset & ~1u], r.kept ? 0x5A : 0);
        EXPECT_EQ(m.ppu.vram[r.offset | 1], r.kept ? 0x5A : 0);
    }
    m.bus.writeMemory16(0x06018002, 0xBEEF);
    EXPECT_EQ(m.ppu.vram[0x10002], 0xEF);
    EXPECT_EQ(m.bus.readMemory16(0x06010002, false), 0xBEEFu);
}

// Over a frame: the VBlank flag reads set on lines 160-226 and clear on 227, the HBlank
// request comes on all 228 lines, and a compare value above 227 never matches (100
// matches once).
TEST(GBAPPURegisters, StatusFlagsAndRequestsOverAFrame) {
    for (uint16_t compare : {uint16_t(100), uint16_t(228), uint16_t(255)}) {
        SCOPED_TRACE(compare);
        GBACore core(romWithCode({spin}), "status.gba");
        GBAMachine& m = core.machine();
        core.runFrame();  // to line 160
        m.bus.writeMemory16(0x04000004, static_cast<uint16_t>(compare << 8 | 0x30));
        std::vector<int> hblanks(228), matches(228), vblankFlag(228, -1);
        int lines = 0;
        for (int last = m.line; lines < 228;) {
            m.interruptFlags = 0;
            m.step();
            uint16_t stat = static_cast<uint16_t>(m.bus.readMemory16(0x04000004, false));
            if (m.interruptFlags & 2) ++hblanks[m.line];
            if (m.interruptFlags & 4) ++matches[m.line];
            if (vblankFlag[m.line] < 0) vblankFlag[m.line] = stat & 1;
            if (m.line != last) ++lines, last = m.line;
        }
        for (int line = 0; line < 228; ++line) {
            SCOPED_TRACE(line);
            EXPECT_EQ(hblanks[line], 1);
            EXPECT_EQ(matches[line], compare == line ? 1 : 0);
            EXPECT_EQ(vblankFlag[line], line >= 160 && line <= 226 ? 1 : 0);
        }
    }
}

// An object set-up over BG0 (red): object palette colour 1 green, 2 blue; tiles 0-7 and
// 512-519 solid colour 1, every entry hidden until a case places one.
GBAPPU objectsOverRed(uint16_t dispcnt) {
    GBAPPU p = twoLayers();
    p.palette[256 + 1] = green;
    p.palette[256 + 2] = blue;
    for (int i = 0; i < 64; ++i) {
        put32(p, 0x10000 + 4 * i, 0x11111111);
        put32(p, 0x14000 + 4 * i, 0x11111111);
    }
    p.writeRegister16(0x00, dispcnt);
    for (int n = 0; n < 128; ++n) p.oam[n * 4] = 0x0200;
    return p;
}

void place(GBAPPU& p, int n, uint16_t a0, uint16_t a1, uint16_t a2) {
    p.oam[n * 4] = a0;
    p.oam[n * 4 + 1] = a1;
    p.oam[n * 4 + 2] = a2;
}

uint32_t at(const GBAPPU& p, int line, int x) { return p.screen[line * 240 + x]; }

// Which sprites and which of their pixels draw: positions past the edges, the forbidden
// mode, tile numbers that wrap, the bitmap modes' half of the object tiles.
TEST(GBAPPULines, ObjectPlacementAndTiles) {
    {
        SCOPED_TRACE("y 250 starts at line -6, x 500 at column -12");
        GBAPPU p = objectsOverRed(0x1140);
        place(p, 0, 0x00FA, 0x41F4, 0);  // 16x16
        p.hblankStart(9);
        EXPECT_EQ(at(p, 9, 3), GREEN);
        EXPECT_EQ(at(p, 9, 4), RED);
        p.hblankStart(10);
        EXPECT_EQ(at(p, 10, 0), RED);
    }
    {
        // The line's distance from y is taken in 8 bits: a 128-row box from line 150
        // goes on at the top of the screen.
        SCOPED_TRACE("a tall box wraps from the bottom to the top");
        GBAPPU p = objectsOverRed(0x1140);
        place(p, 0, 0x0396, 0xC000 | 20, 0);  // affine, double size, 64x64 at y 150
        p.oam[3] = p.oam[15] = 0x80;            // scaled by two: the texture fills the box
        for (int i = 0; i < 512; ++i) put32(p, 0x10000 + 4 * i, 0x11111111);  // tiles 0-63
        p.hblankStart(21);
        EXPECT_EQ(at(p, 21, 84), GREEN);  // box row 127
        p.hblankStart(22);
        EXPECT_EQ(at(p, 22, 84), RED);
    }
    {
        SCOPED_TRACE("two at one priority: the lower entry shows");
        GBAPPU p = objectsOverRed(0x1140);
        place(p, 3, 0, 10, 0x1000);  // 8x8 at x 10, palette bank 1 (colour 17: blue)
        place(p, 7, 0, 12, 0);
        p.palette[256 + 17] = blue;
        p.hblankStart(0);
        EXPECT_EQ(at(p, 0, 12), BLUE);
        EXPECT_EQ(at(p, 0, 18), GREEN);
    }
    {
        // Blocks on the screen's grid: lines 0-3 show the sprite's row 0, and columns
        // from the block's start, never before the sprite's own first column.
        SCOPED_TRACE("object mosaic");
        GBAPPU p = objectsOverRed(0x1140);
        put32(p, 0x10000, 0x11111112);  // tile 0, row 0: column 0 colour 2
        p.writeRegister16(0x4C, 0x3300);  // objects: 4 x 4
        place(p, 0, 0x1000, 10, 0);       // 8x8 with mosaic at x 10
        p.hblankStart(3);
        EXPECT_EQ(at(p, 3, 10), BLUE);
        EXPECT_EQ(at(p, 3, 11), BLUE);
        EXPECT_EQ(at(p, 3, 12), GREEN);
        p.hblankStart(4);
        EXPECT_EQ(at(p, 4, 10), GREEN);
    }
    {
        SCOPED_TRACE("mode 3 of attribute 0 draws nothing");
        GBAPPU p = objectsOverRed(0x1140);
        place(p, 0, 0x0C00, 10, 0);
        p.hblankStart(0);
        EXPECT_EQ(at(p, 0, 10), RED);
    }
    {
        SCOPED_TRACE("tile numbers wrap after 1023");
        GBAPPU p = objectsOverRed(0x1140);
        put32(p, 0x17FE0, 0x22222222);       // tile 1023, row 0: colour 2
        place(p, 0, 0x4000, 10, 1023);       // 16x8, 1-D: tiles 1023 and 0
        p.hblankStart(0);
        EXPECT_EQ(at(p, 0, 10), BLUE);
        EXPECT_EQ(at(p, 0, 18), GREEN);
    }
    {
        // A 256-colour tile is two 32-byte tiles: one-dimensional objects count from an
        // odd number too, two-dimensional ones drop bit 0. Rows past 0x18000 draw nothing.
        SCOPED_TRACE("256-colour tiles from tile 1023");
        for (uint16_t dispcnt : {uint16_t(0x1140), uint16_t(0x1100)}) {
            GBAPPU p = objectsOverRed(dispcnt);
            for (uint32_t o = 0x17FC0; o < 0x18000; ++o) p.vram[o] = o < 0x17FE0 ? 1 : 2;
            place(p, 0, 0x2000, 10, 1023);  // 8x8, 256 colours
            for (int line : {0, 3, 4, 7}) p.hblankStart(line);
            const bool oneD = dispcnt & 0x40;
            EXPECT_EQ(at(p, 0, 10), oneD ? BLUE : GREEN);
            EXPECT_EQ(at(p, 3, 10), oneD ? BLUE : GREEN);
            EXPECT_EQ(at(p, 4, 10), oneD ? RED : BLUE);
            EXPECT_EQ(at(p, 7, 10), oneD ? RED : BLUE);
        }
    }
    {
        SCOPED_TRACE("bitmap modes: tiles 512 on only");
        GBAPPU p = objectsOverRed(0x1040 | 3);  // mode 3, objects only: the backdrop behind
        place(p, 0, 0x4000, 10, 511);             // 16x8: tiles 511 and 512
        p.hblankStart(0);
        EXPECT_EQ(at(p, 0, 10), 0xFF000000u);
        EXPECT_EQ(at(p, 0, 18), GREEN);
    }
}

// Modes 6 and 7 have no backgrounds: with BG2 on, the objects and the backdrop show.
TEST(GBAPPULines, ModesSixAndSevenShowNoBackground) {
    for (uint16_t mode : {uint16_t(6), uint16_t(7)}) {
        SCOPED_TRACE(mode);
        GBAPPU p = objectsOverRed(static_cast<uint16_t>(0x1440 | mode));
        p.palette[0] = blue;
        std::fill(p.vram.begin(), p.vram.begin() + 0x14000, 0x1F);
        place(p, 0, 0, 20, 512);
        p.hblankStart(0);
        EXPECT_EQ(at(p, 0, 0), BLUE);
        EXPECT_EQ(at(p, 0, 20), GREEN);
    }
}

// Mode 3 draws a zero halfword black; mode 4's zero byte is transparent (the backdrop).
TEST(GBAPPULines, ZeroPixelsOfTheBitmapModes) {
    GBAPPU p;
    p.palette[0] = green;
    p.writeRegister16(0x00, 0x0403);
    p.hblankStart(0);
    EXPECT_EQ(p.screen[0], 0xFF000000u);
    p.writeRegister16(0x00, 0x0404);
    p.hblankStart(0);
    EXPECT_EQ(p.screen[0], GREEN);
}

// Blends that the layer order decides: the backdrop as both targets, an object behind
// a background of a lower priority number as the second target, a semi-transparent
// object inside a window that turns effects off.
TEST(GBAPPULines, BlendTargetsFromTheLayerOrder) {
    {
        SCOPED_TRACE("the backdrop with itself");
        GBAPPU p;
        p.palette[0] = 0x7FFF;
        p.writeRegister16(0x50, 0x2060);
        p.writeRegister16(0x52, 0x0808);
        p.hblankStart(0);
        EXPECT_EQ(p.screen[0], 0xFFFFFFFFu);
        p.writeRegister16(0x52, 0x0404);
        p.hblankStart(0);
        EXPECT_EQ(p.screen[0], 0xFF7B7B7Bu);
    }
    {
        SCOPED_TRACE("an object behind BG0 of priority 0");
        GBAPPU p = objectsOverRed(0x1140);
        p.writeRegister16(0x08, 0x0800);  // BG0 priority 0
        place(p, 0, 0, 10, 0x0400);       // 8x8, priority 1
        p.writeRegister16(0x50, 0x1041);  // BG0 first, objects second, alpha
        p.writeRegister16(0x52, 0x0808);
        p.hblankStart(0);
        EXPECT_EQ(at(p, 0, 10), 0xFF7B7B00u);
        EXPECT_EQ(at(p, 0, 30), RED);  // BG1 is no second target
    }
    {
        SCOPED_TRACE("a semi-transparent object with the window's effects off");
        GBAPPU p = objectsOverRed(0x3140);
        p.writeRegister16(0x40, 0x00F0);  // window 0: the whole line
        p.writeRegister16(0x44, 0x00A0);
        p.writeRegister16(0x48, 0x0011);  // BG0 and objects, no effects
        place(p, 0, 0x0400, 10, 0);
        p.writeRegister16(0x50, 0x0100);
        p.writeRegister16(0x52, 0x0808);
        p.hblankStart(0);
        EXPECT_EQ(at(p, 0, 10), 0xFF7B7B00u);
    }
}

// Text backgrounds: which 2 KiB map block a scrolled pixel comes from for each size, the
// flips, the palette bank, 256 colours, and tiles that would start in the objects' part
// of video RAM (transparent).
TEST(GBAPPULines, TextBackgroundMapsAndTiles) {
    struct Row {
        const char* name;
        uint16_t cnt, hofs, vofs;
        uint32_t entryAt;  // the map entry the pixel (0, 0) must use, from the map base
        uint16_t entry;
        uint32_t pixel;
    };
    const Row rows[] = {
        {"256 wide wraps", 0x1000, 256, 0, 0x0000, 2, BLUE},
        {"512 wide, right half", 0x5000, 256, 0, 0x0800, 2, BLUE},
        {"512 tall, lower half", 0x9000, 0, 256, 0x0800, 2, BLUE},
        {"512 square, lower left", 0xD000, 0, 256, 0x1000, 2, BLUE},
        {"512 square, lower right", 0xD000, 256, 256, 0x1800, 2, BLUE},
        {"row and column in the block", 0x1000, 16, 24, 3 * 64 + 2 * 2, 2, BLUE},
        {"horizontal flip", 0x1000, 0, 0, 0, 0x0400 | 3, BLUE},
        {"vertical flip", 0x1000, 0, 0, 0, 0x0800 | 4, BLUE},
        {"palette bank", 0x1000, 0, 0, 0, 0x1000 | 1, GREEN},
        {"256 colours", 0x1084, 0, 0, 0, 1, GREEN},  // characters from 0x4000
        {"a tile past 64 KiB", 0x100C, 0, 0, 0, 512, 0xFF000000u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GBAPPU p;
        p.palette[1] = red;
        p.palette[2] = blue;
        p.palette[3] = green;
        p.palette[16 + 1] = green;
        for (int i = 0; i < 8; ++i) {
            put32(p, 0x20 + 4 * i, 0x11111111);                       // tile 1: colour 1
            put32(p, 0x40 + 4 * i, 0x22222222);                       // tile 2: colour 2
            put32(p, 0x60 + 4 * i, 0x22221111);                       // tile 3: left 1, right 2
            put32(p, 0x80 + 4 * i, i < 4 ? 0x11111111 : 0x22222222);  // tile 4: top 1, bottom 2
        }
        for (int i = 0; i < 64; ++i) p.vram[0x4000 + 64 + i] = 3;  // 256-colour tile 1: colour 3
        for (uint32_t o = 0; o < 0x2000; o += 2) p.vram[0x8000 + o] = 1;  // every entry tile 1
        p.vram[0x8000 + r.entryAt] = static_cast<uint8_t>(r.entry);
        p.vram[0x8000 + r.entryAt + 1] = static_cast<uint8_t>(r.entry >> 8);
        p.writeRegister16(0x08, r.cnt);  // map base 0x8000
        p.writeRegister16(0x10, r.hofs);
        p.writeRegister16(0x12, r.vofs);
        p.writeRegister16(0x00, 0x0100);
        p.hblankStart(0);
        EXPECT_EQ(p.screen[0], r.pixel);
    }
}

// An affine background outside its square: transparent, or with the wrap bit the square
// again.
TEST(GBAPPULines, AffineBackgroundWrapsOnlyWithItsBit) {
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap);
        GBAPPU p;
        p.palette[3] = blue;
        p.writeRegister16(0x00, 0x0401);                                  // mode 1, BG2
        p.writeRegister16(0x0C, static_cast<uint16_t>(wrap ? 0x2800 : 0x0800));  // 128x128
        p.vram[0x4000] = 1;                                               // map (0,0) tile 1
        for (int i = 0; i < 64; ++i) p.vram[64 + i] = 3;
        p.writeRegister16(0x28, 0x8000);  // x 128: just past the right edge
        p.writeRegister16(0x2A, 0);
        p.hblankStart(0);
        EXPECT_EQ(p.screen[0], wrap ? BLUE : 0xFF000000u);
    }
}

// The running reference points: each visible line's end adds PB and PD, the frame's wrap
// reloads them, a write re-latches its half at once.
TEST(GBAPPURegisters, ReferencePointsStepAndReload) {
    GBACore core(romWithCode({spin}), "affine.gba");
    GBAMachine& m = core.machine();
    m.bus.writeMemory16(0x04000022, 0x0100);  // BG2 PB: 1.0
    m.bus.writeMemory16(0x04000026, 0xFE00);  // BG2 PD: -2.0
    m.bus.writeMemory16(0x04000032, 0x0080);  // BG3 PB: 0.5
    m.bus.writeMemory32(0x04000028, 0x00000400);
    core.runFrame();  // from the boot line, 9, to 160: 151 line ends, the written X taken at line 10
    EXPECT_EQ(m.ppu.curX[0], 0x400 + 150 * 0x100);
    EXPECT_EQ(m.ppu.curY[0], -151 * 0x200);
    EXPECT_EQ(m.ppu.curX[1], 151 * 0x80);
    core.runFrame();  // over the wrap: reloaded, then 160 line ends
    EXPECT_EQ(m.ppu.curX[0], 0x400 + 160 * 0x100);
    EXPECT_EQ(m.ppu.curY[0], -160 * 0x200);
    EXPECT_EQ(m.ppu.curX[1], 160 * 0x80);
    m.bus.writeMemory16(0x04000028, 0x0010);
    EXPECT_EQ(m.ppu.curX[0], 0x400 + 160 * 0x100);  // a write during a line leaves that line alone
    // The unit takes the written point a few cycles into the next line.
    for (const int line = m.line; m.line == line || m.bus.cycles <= m.lineStart + GBAPPU::referenceTakeCycle;) m.step();
    m.ppu.runTo(m.bus.cycles);
    EXPECT_EQ(m.ppu.curX[0], 0x10);
    EXPECT_EQ(m.ppu.curY[0], -160 * 0x200);
}

// The unit on its own timeline: a line drawn in small steps of cycles, with nothing
// changing, is the line drawn whole (objects, a window, blending and mosaic in it).
TEST(GBAPPUTimeline, ALineDrawnInStepsIsTheLineDrawnWhole) {
    GBAPPU whole = twoLayers();
    whole.palette[256 + 1] = green;
    for (int i = 0; i < 8; ++i) put32(whole, 0x10000 + 4 * i, 0x01010101);
    for (int n = 1; n < 128; ++n) whole.oam[n * 4] = 0x0200;
    whole.oam[0] = 0x1405;   // semi-transparent mosaic sprite, y 5
    whole.oam[1] = 0x4000 | 37;  // 16x16 at x 37
    whole.writeRegister16(0x00, 0x3340);  // BG0, BG1, objects, window 0
    whole.writeRegister16(0x40, 0x1E9A);  // window 0: x 30-153
    whole.writeRegister16(0x44, 0x00A0);
    whole.writeRegister16(0x48, 0x0033);  // inside: BG0, BG1, objects, effects
    whole.writeRegister16(0x4A, 0x0002);
    whole.writeRegister16(0x4C, 0x0300);  // object mosaic 4 wide
    whole.writeRegister16(0x50, 0x0341);  // BG0 blended over BG1, the sprite over BG0
    whole.writeRegister16(0x52, 0x0A06);
    GBAPPU stepped = whole;
    whole.hblankStart(10);
    stepped.place(10, 1000);
    for (int64_t t = 1000; t <= 1000 + GBAPPU::lineCycles; t += 7) stepped.runTo(t);
    EXPECT_EQ(stepped.drawnX, GBAPPU::width);
    const uint32_t* row = &whole.screen[10 * 240];
    EXPECT_GE(std::set<uint32_t>(row, row + GBAPPU::width).size(), 3u);  // the window, the blend and the sprite show
    for (int x = 0; x < GBAPPU::width; ++x) ASSERT_EQ(stepped.screen[10 * 240 + x], row[x]) << x;
}

// Pixel x is drawn in cycle 41 + 4x: it shows a write of the cycles before that, the pixels
// before it do not (every pixel of BG2 reads the bitmap's first halfword here).
TEST(GBAPPUTimeline, EachPixelShowsWhatItsCycleFound) {
    struct Row {
        int64_t writeCycle;  // within the line
        int firstNew;        // the first pixel showing the write
    };
    for (const Row& r : {Row{0, 0}, Row{40, 0}, Row{41, 1}, Row{80, 10}, Row{81, 11}, Row{996, 239}, Row{997, 240}}) {
        SCOPED_TRACE(r.writeCycle);
        GBAPPU p;
        p.writeRegister16(0x00, 0x0403);  // mode 3, BG2
        p.writeRegister16(0x20, 0);       // PA 0: each pixel reads x 0
        p.vram[0] = red & 0xFF;
        p.vram[1] = red >> 8;
        p.place(7, 5000);
        p.runTo(5000 + r.writeCycle + 1);  // as the bus does before a write in that cycle
        p.vram[0] = blue & 0xFF;
        p.vram[1] = blue >> 8;
        p.runTo(5000 + GBAPPU::lineCycles + 1);
        for (int x = 0; x < GBAPPU::width; ++x) ASSERT_EQ(p.screen[7 * 240 + x], x < r.firstNew ? RED : BLUE) << x;
        EXPECT_EQ(p.atLine, 8);
    }
}

// The backgrounds' reads of video RAM during the drawing hold up other accesses there:
// how many cycles ACCESSES halfword accesses from a cycle of line 7 take.
TEST(GBAPPUTimeline, BackgroundReadsHoldUpVideoRAMAccesses) {
    struct Row {
        const char* name;
        uint16_t dispcnt;
        int line;
        int64_t at;
        int accesses, cycles;
    };
    const Row rows[] = {
        {"BG2 affine reads in 40 and 41", 0x0402, 7, 40, 1, 3},
        {"... and leaves 42 and 43", 0x0402, 7, 42, 2, 2},
        {"... a word across its reads", 0x0402, 7, 43, 2, 4},
        {"BG3 affine reads in 42 and 43", 0x0802, 7, 42, 1, 3},
        {"both leave nothing to the drawing's end", 0x0C02, 7, 100, 1, 901},
        {"before the first read", 0x0C02, 7, 39, 1, 1},
        {"after the last read", 0x0C02, 7, 1000, 1, 1},
        {"not in vertical blank", 0x0C02, 170, 100, 1, 1},
        {"not in forced blank", 0x0C82, 7, 100, 1, 1},
        {"a bitmap reads in 41", 0x0403, 7, 41, 1, 2},
        {"... and leaves the rest", 0x0403, 7, 42, 2, 2},
        {"mode 1's text backgrounds are not placed", 0x0302, 7, 40, 1, 1},
        {"mode 1's BG2 is", 0x0401, 7, 40, 1, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GBAPPU p;
        p.writeRegister16(0x00, r.dispcnt);
        p.place(r.line, 2464);
        EXPECT_EQ(p.videoRAMAccessCycles(2464 + r.at, r.accesses), r.cycles);
    }
}

// The object unit works a line ahead: a sprite moved during line L, its horizontal blank
// or its start, first shows moved on line L + 2, while a palette change in line 20's blank
// shows on line 21's objects at once.
TEST(GBAPPUTimeline, ObjectMemoryWritesShowTwoLinesOn) {
    struct Row {
        int line;
        int64_t into;
    };
    for (Row r : {Row{20, 1100}, Row{21, 100}}) {
        SCOPED_TRACE(r.line);
        GBACore core(romWithCode({spin}), "objects.gba");
        GBAMachine& m = core.machine();
        for (int n = 0; n < 128; ++n) m.ppu.oam[n * 4] = 0x0200;  // hidden
        m.ppu.oam[0] = 0x0000;                                      // y 0, square
        m.ppu.oam[1] = 0xC000;                                      // 64x64 at x 0: lines 0-63
        std::fill(m.ppu.vram.begin() + 0x10000, m.ppu.vram.end(), 0x11);
        m.ppu.palette[256 + 1] = red;
        m.bus.writeMemory16(0x04000000, 0x1000);  // mode 0, objects
        auto stepTo = [&](int line, int64_t at) {
            while (m.line != line || m.bus.cycles < m.lineStart + at) m.step();
        };
        stepTo(100, 0);  // a frame with the latches settled
        stepTo(r.line, r.into);
        m.bus.writeMemory16(0x07000002, 0xC000 | 100);  // x 100
        if (r.line == 20) m.bus.writeMemory16(0x05000202, blue);
        stepTo(100, 0);
        auto sprite = [&](int line, int x) { return m.ppu.screen[line * 240 + x] != 0xFF000000u; };
        EXPECT_TRUE(sprite(r.line + 1, 10));
        EXPECT_FALSE(sprite(r.line + 1, 110));
        EXPECT_FALSE(sprite(r.line + 2, 10));
        EXPECT_TRUE(sprite(r.line + 2, 110));
        if (r.line == 20) {
            EXPECT_EQ(m.ppu.screen[20 * 240 + 10], RED);
            EXPECT_EQ(m.ppu.screen[21 * 240 + 10], BLUE);  // the old place, the new colour
        }
    }
}

// A write the line's pixels still to come cannot see leaves them undrawn: the hidden page
// of mode 4, object memory once the line's object line is worked out. Writes they can
// see draw them first.
TEST(GBAPPUTimeline, WritesTheLineCannotSeeLeaveItUndrawn) {
    GBACore core(romWithCode({spin}), "lazy.gba");
    GBAMachine& m = core.machine();
    m.bus.writeMemory16(0x04000000, 0x1404);  // mode 4, page 0 shown, BG2 and objects
    auto stepTo = [&](int line, int64_t into) {
        while (m.line != line || m.bus.cycles < m.lineStart + into) m.step();
    };
    stepTo(20, 400);
    const int before = m.ppu.drawnX;
    m.bus.writeMemory16(0x0600A000, 0x1234);  // page 1
    EXPECT_EQ(m.ppu.drawnX, before);
    m.bus.writeMemory16(0x06000000, 0x1234);  // page 0
    EXPECT_GT(m.ppu.drawnX, before);
    stepTo(20, 700);
    const int drawn = m.ppu.drawnX;
    m.bus.writeMemory16(0x07000000, 0x0000);  // object memory: this line's objects are done
    m.bus.writeMemory16(0x06014000, 0x1111);  // an object tile
    EXPECT_EQ(m.ppu.drawnX, drawn);
    m.bus.writeMemory16(0x05000000, 0x001F);  // the palette
    EXPECT_GT(m.ppu.drawnX, drawn);
}

}  // namespace
}  // namespace vantile::gba::testing
