// VDP ports, status, HV counter, DMA kinds and timing, and the line renderer.

#include "CoreFixture.hpp"

using namespace mdtest;

namespace {

struct MegaDriveVDP : ::testing::Test {
    MegaDriveCore core{cartridge(), "game.md", BuiltInSystem::megadrive};
    MegaDriveMachine& m = core.machine();
    VDP& vdp = m.vdp;
    void control(uint16_t w) { vdp.writeControl(w, m); }
    void reg(int r, int v) { control(uint16_t(0x8000 | r << 8 | v)); }
    void vramWrite(uint16_t address) {
        control(uint16_t(0x4000 | (address & 0x3FFF)));
        control(uint16_t(address >> 14));
    }
    uint16_t vramWord(uint16_t a) { return uint16_t(vdp.vram[a] << 8 | vdp.vram[a + 1]); }
};

}  // namespace

TEST_F(MegaDriveVDP, DataPortByteOrderAndRegisterWrites) {
    reg(15, 2);
    vramWrite(0);
    vdp.writeData(0x1234);
    EXPECT_EQ(vdp.vram[0], 0x12);
    EXPECT_EQ(vdp.vram[1], 0x34);
    vramWrite(1);
    vdp.writeData(0x1234);
    EXPECT_EQ(vdp.vram[0], 0x34);
    EXPECT_EQ(vdp.vram[1], 0x12);
    // 0x8174 is a register write unless a first word is pending.
    control(0x8174);
    EXPECT_EQ(vdp.regs[1], 0x74);
    control(0x4000);
    control(0x8174);
    EXPECT_EQ(vdp.pending, false);
    EXPECT_EQ(vdp.code, 0x1D);
    EXPECT_EQ(vdp.regs[1], 0x74);
    // Address increment: 0 holds, 2 wraps at 16 bits.
    reg(15, 0);
    vramWrite(0x100);
    vdp.writeData(1);
    EXPECT_EQ(vdp.address, 0x100);
    reg(15, 2);
    control(0x7FFF);
    control(0x0003);
    vdp.writeData(0);
    EXPECT_EQ(vdp.address, 0x0001);
    // CRAM keeps 0x0EEE; VSRAM entries past 39 read back entry 0.
    control(0xC000);
    control(0x0000);
    vdp.writeData(0xFFFF);
    EXPECT_EQ(vdp.cram[0], 0x0EEE);
    vdp.vsram[0] = 0x123;
    control(0x0050);  // VSRAM read at 0x50 (entry 40)
    control(0x0010);
    EXPECT_EQ(vdp.readData(), 0x123);
}

TEST_F(MegaDriveVDP, StatusWord) {
    vdp.lineStartMaster = 1000;
    EXPECT_EQ(vdp.readStatus(1000 + 100), 0x3600 | 0x08);  // display off
    reg(1, 0x40);
    EXPECT_EQ(vdp.readStatus(1000 + 100), 0x3600);
    EXPECT_EQ(vdp.readStatus(1000 + 10), 0x3604);
    EXPECT_EQ(vdp.readStatus(1000 + 2640), 0x3604);
    vdp.spriteOverflow = true;
    EXPECT_EQ(vdp.readStatus(1000 + 100), 0x3640);
    EXPECT_EQ(vdp.readStatus(1000 + 100), 0x3600);
    vdp.vintPending = true;
    EXPECT_EQ(vdp.readStatus(1000 + 100) & 0x80, 0x80);
    EXPECT_TRUE(vdp.vintPending);
}

TEST_F(MegaDriveVDP, HVCounter) {
    struct Case {
        bool h40, pal, v30;
        int line;
        int64_t d;
        uint16_t expected;
    } cases[] = {
        // V steps at H 0xA5 (40 cells) and 0x85 (32 cells), near the start of the
        // horizontal blank, as on the console: from there on it reads the next line.
        {true, false, false, 0, 2687, 0x00A4},  {true, false, false, 0, 2688, 0x01A5},
        {false, false, false, 0, 2659, 0x0084}, {false, false, false, 0, 2660, 0x0185},
        {true, false, false, 0, 2981, 0x01E4},  {false, false, false, 0, 2960, 0x01E9},
        {true, false, false, 0, 5000, uint16_t(0x100 | (3419 * 420 / 6840 + 45))},
        {false, false, false, 261, 3000, 0x00EB}, {false, false, false, 234, 3000, 0xE5EB},
        {false, true, false, 312, 3000, 0x00EB},
        {false, false, false, 235, 0, 0xE500}, {false, true, false, 259, 0, 0xCA00},
        {false, true, true, 267, 0, 0xD200},   {false, true, true, 259, 0, 0x0300},
        {false, false, false, 100, 100, 0x6405},
    };
    for (const auto& c : cases) {
        VDP v(c.pal);
        v.regs[12] = c.h40 ? 0x81 : 0;
        v.regs[1] = c.v30 ? 0x08 : 0;
        v.line = c.line;
        v.lineStartMaster = 0;
        EXPECT_EQ(v.hvCounter(c.d), c.expected) << c.line << " " << c.d;
    }
    VDP v(false);
    v.regs[12] = 0x06;  // interlace mode 2
    v.line = 0x81;
    EXPECT_EQ(v.hvCounter(0) >> 8, 0x03);
}

TEST_F(MegaDriveVDP, DMATimingFillAndCopy) {
    reg(1, 0x10);  // DMA on, display off
    reg(12, 0x81);
    reg(15, 2);
    vdp.inVBlank = true;
    // Length 0 moves 65,536 words.
    reg(19, 0);
    reg(20, 0);
    reg(23, 0x7F);
    reg(22, 0x80);
    reg(21, 0x00);  // work RAM 0xFF0000
    vdp.writeControl(0x4000, m);
    EXPECT_EQ(vdp.writeControl(0x0080, m), 2197383);
    struct Timing {
        bool h40, display, vram;
        int64_t expected;
    } timings[] = {
        {true, false, true, 102 * 0 + 100 * 3420 / 102}, {true, true, true, 100 * 3420 / 9},
        {false, true, false, 100 * 3420 / 16},          {false, false, false, 100 * 3420 / 167},
        {true, true, false, 100 * 3420 / 18},           {false, true, true, 100 * 3420 / 8},
    };
    for (const auto& t : timings) {
        vdp.inVBlank = false;
        reg(1, t.display ? 0x50 : 0x10);
        reg(12, t.h40 ? 0x81 : 0);
        reg(19, 100);
        reg(20, 0);
        reg(23, 0x7F);
        if (t.vram) {
            vdp.writeControl(0x4000, m);
            EXPECT_EQ(vdp.writeControl(0x0080, m), t.expected);
        } else {
            vdp.writeControl(0xC000, m);
            EXPECT_EQ(vdp.writeControl(0x0080, m), t.expected);
        }
    }
    // Fill: 4 bytes at 0x100 with increment 1.
    reg(1, 0x10);
    reg(12, 0x81);
    reg(15, 1);
    reg(19, 4);
    reg(20, 0);
    reg(23, 0x80);
    std::fill(vdp.vram.begin(), vdp.vram.begin() + 0x200, 0);
    vdp.writeControl(0x4100, m);
    vdp.writeControl(0x0080, m);
    vdp.currentMaster = 5000;
    vdp.writeData(0xAB00);
    EXPECT_EQ(vdp.vram[0x100], 0xAB);
    EXPECT_EQ(vdp.vram[0x101], 0x00);
    EXPECT_EQ(vdp.vram[0x103], 0xAB);
    EXPECT_EQ(vdp.vram[0x102], 0xAB);
    EXPECT_EQ(vdp.vram[0x105], 0xAB);
    EXPECT_EQ(vdp.vram[0x104], 0x00);
    EXPECT_EQ(vdp.address, 0x105);
    EXPECT_EQ(vdp.dmaBusyUntil, 5000 + 4 * 3420 / 204);
    // Copy 2 bytes from 0x0000 to 0x2000.
    vdp.vram[0] = 0x11;
    vdp.vram[1] = 0x22;
    reg(19, 2);
    reg(21, 0);
    reg(22, 0);
    reg(23, 0xC0);
    vdp.writeControl(0x2000, m);
    vdp.writeControl(0x00C0, m);
    EXPECT_EQ(vdp.vram[0x2000], 0x11);
    EXPECT_EQ(vdp.vram[0x2001], 0x22);
    EXPECT_EQ(vdp.regs[21], 2);
}

TEST_F(MegaDriveVDP, HorizontalInterruptCounter) {
    struct Case {
        int reload;
        std::vector<int> armed;
    } cases[] = {{0, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, {3, {0, 4, 8}}};
    for (const auto& c : cases) {
        vdp.reset();
        vdp.regs[10] = uint8_t(c.reload);
        std::vector<int> armed;
        for (int l = 0; l <= 8; ++l) {
            vdp.hintArmed = false;
            vdp.beginLine(l, l * 3420);
            vdp.horizontalBlank();
            if (vdp.hintArmed) armed.push_back(l);
        }
        EXPECT_EQ(armed, c.armed);
    }
}

TEST_F(MegaDriveVDP, ColoursAndDisabledDisplay) {
    vdp.cram[1] = 0x0EEE;
    vdp.updateColour(1);
    EXPECT_EQ(vdp.palette[1], 0xFF7F7F7Fu);
    EXPECT_EQ(vdp.palette[65], 0xFFFFFFFFu);
    EXPECT_EQ(vdp.palette[129], 0xFFFFFFFFu);
    EXPECT_EQ(vdp.palette[0], 0xFF000000u);
    EXPECT_EQ(vdp.palette[128], 0xFF7F7F7Fu);
    vdp.regs[7] = 1;
    vdp.regs[12] = 0x81;
    vdp.lineBackdrop.fill(false);
    vdp.drawLine(0, -1, 0);
    for (int x = 0; x < 320; ++x) ASSERT_EQ(vdp.screen[x], 0xFF7F7F7Fu);
    EXPECT_TRUE(std::all_of(vdp.lineBackdrop.begin(), vdp.lineBackdrop.end(), [](bool b) { return b; }));
    // H32 writes only the first 256 pixels of the row.
    vdp.regs[12] = 0;
    vdp.regs[1] = 0x40;
    std::fill(vdp.screen.begin() + 320, vdp.screen.begin() + 640, 0x12345678u);
    vdp.drawLine(1, -1, 1);
    EXPECT_NE(vdp.screen[320 + 255], 0x12345678u);
    EXPECT_EQ(vdp.screen[320 + 256], 0x12345678u);
    // Plane sizes.
    struct Size {
        int reg, w, h;
    } sizes[] = {{0x33, 128, 32}, {0x31, 64, 64}, {0x00, 32, 32}, {0x10, 32, 64}, {0x30, 32, 128}, {0x11, 64, 64}};
    for (auto s : sizes) {
        vdp.regs[16] = uint8_t(s.reg);
        EXPECT_EQ(vdp.planeSize(), std::make_pair(s.w, s.h)) << s.reg;
    }
}

namespace {

// Sprite table at 0xF000 (H32: register 5 = 0x78), tile 1 solid colour 1.
struct MegaDriveSprites : MegaDriveVDP {
    void SetUp() override {
        vdp.regs[1] = 0x40;
        vdp.regs[5] = 0x78;
        for (int i = 0; i < 32; ++i) vdp.vram[32 + i] = 0x11;
    }
    void sprite(int index, int x, int y, int size, int link, uint16_t attr = 1) {
        uint8_t* s = &vdp.vram[0xF000 + index * 8];
        y += 128;
        x += 128;
        s[0] = uint8_t(y >> 8);
        s[1] = uint8_t(y);
        s[2] = uint8_t(size);
        s[3] = uint8_t(link);
        s[4] = uint8_t(attr >> 8);
        s[5] = uint8_t(attr);
        s[6] = uint8_t(x >> 8);
        s[7] = uint8_t(x);
    }
};

}  // namespace

TEST_F(MegaDriveSprites, PerLineLimitsMaskingAndCollision) {
    // Seventeen 8-pixel sprites on one H32 line: sixteen drawn, overflow set.
    for (int i = 0; i < 17; ++i) sprite(i, i * 10, 0, 0, i + 1 < 17 ? i + 1 : 0);
    vdp.drawLine(0, -1, 0);
    EXPECT_TRUE(vdp.spriteOverflow);
    EXPECT_EQ(vdp.lineS[150] & 0x8F, 0x81);
    EXPECT_EQ(vdp.lineS[160], 0);
    // Ten 32-pixel sprites on an H40 line use the whole pixel budget.
    vdp.spriteOverflow = false;
    vdp.regs[12] = 0x81;
    for (int i = 0; i < 10; ++i) sprite(i, i * 30, 0, 0x0C, i + 1 < 10 ? i + 1 : 0);
    vdp.drawLine(0, -1, 0);
    EXPECT_TRUE(vdp.spriteOverflow);
    vdp.regs[12] = 0;
    // A sprite at x = 0 masks only after one at another position.
    vdp.spriteOverflow = false;
    sprite(0, -128, 0, 0, 1);
    sprite(1, 20, 0, 0, 0);
    vdp.drawLine(0, -1, 0);
    EXPECT_NE(vdp.lineS[20], 0);
    sprite(0, 72, 0, 0, 1);  // horizontal position 200
    sprite(1, -128, 0, 0, 2);
    sprite(2, 20, 0, 0, 0);
    vdp.drawLine(0, -1, 0);
    EXPECT_NE(vdp.lineS[72], 0);
    EXPECT_EQ(vdp.lineS[20], 0);
    // Two opaque sprites at the same place: collision, the earlier one shows.
    vdp.spriteCollision = false;
    sprite(0, 40, 0, 0, 1, 0x0001);
    sprite(1, 40, 0, 0, 0, 0x2001);
    vdp.drawLine(0, -1, 0);
    EXPECT_TRUE(vdp.spriteCollision);
    EXPECT_EQ(vdp.lineS[40] & 0x30, 0x00);
    // A link of 64 in H32 ends the walk.
    sprite(0, 10, 0, 0, 64);
    sprite(1, 50, 0, 0, 0);  // entry 1 is not reached through the chain
    vdp.drawLine(0, -1, 0);
    EXPECT_EQ(vdp.lineS[50], 0);
}

// Outside interlace mode 2 a sprite's vertical position has 9 bits.
TEST_F(MegaDriveSprites, VerticalPositionHasNineBitsWithoutInterlace) {
    sprite(0, 20, 0, 0, 0);
    vdp.vram[0xF000] |= 0x02;  // bit 9 of the position
    vdp.drawLine(0, -1, 0);
    EXPECT_NE(vdp.lineS[20], 0);
}

// The VDP keeps the first half of each entry (position, size, link) from the port's
// writes into the table; a new table base reads only the second half from VRAM.
TEST_F(MegaDriveSprites, AttributeCacheOutlivesATableBaseChange) {
    reg(15, 2);
    auto entry = [&](uint16_t at, int y, int x) {
        vramWrite(at);
        for (uint16_t w : {uint16_t(y + 128), uint16_t(0), uint16_t(1), uint16_t(x + 128)}) vdp.writeData(w);
    };
    reg(5, 0x78);             // table at 0xF000
    entry(0xF000, 0, 20);     // line 0, x 20
    entry(0xE000, 100, 60);   // line 100, x 60: outside the table, not cached
    reg(5, 0x70);             // table at 0xE000
    vdp.drawLine(0, -1, 0);
    EXPECT_NE(vdp.lineS[60], 0);  // position from the cache, x from the new table
    EXPECT_EQ(vdp.lineS[20], 0);
    vdp.drawLine(100, -1, 100);
    EXPECT_EQ(vdp.lineS[60], 0);
    // A write into the new table reaches the cache.
    entry(0xE000, 100, 60);
    vdp.drawLine(100, -1, 100);
    EXPECT_NE(vdp.lineS[60], 0);
}

TEST_F(MegaDriveSprites, ShadowAndHighlight) {
    vdp.regs[12] = 0x08;
    for (int i = 0; i < 64; ++i) {
        vdp.cram[i] = uint16_t(0x0444);
        vdp.updateColour(i);
    }
    auto at = [&](int x) { return vdp.screen[x]; };
    uint32_t shadow = vdp.palette[0], normal = vdp.palette[64], high = vdp.palette[128];
    ASSERT_NE(shadow, normal);
    // Backdrop with both planes' priority clear: shadowed.
    vdp.drawLine(0, -1, 0);
    EXPECT_EQ(at(100), shadow);
    // A sprite of colour 0x2E (palette 2, colour 14): never shadowed.
    for (int i = 0; i < 32; ++i) vdp.vram[64 + i] = 0xEE;  // tile 2 colour 14
    for (int i = 0; i < 32; ++i) vdp.vram[96 + i] = 0xEE;  // tile 3 colour 14 for palette 3
    for (int i = 0; i < 32; ++i) vdp.vram[128 + i] = 0xFF;  // tile 4 colour 15
    sprite(0, 10, 0, 0, 1, 0x4002);
    sprite(1, 30, 0, 0, 2, 0xE003);  // 0x3E: highlight operator over the shadowed backdrop
    sprite(2, 50, 0, 0, 0, 0x6004);  // 0x3F: shadow operator
    vdp.drawLine(0, -1, 0);
    EXPECT_EQ(at(12), normal);
    EXPECT_EQ(at(32), normal);
    EXPECT_EQ(at(52), shadow);
    EXPECT_TRUE(vdp.lineBackdrop[32]);
    // Over a high-priority plane pixel the highlight operator lifts to highlight.
    for (int i = 0; i < 32; ++i) vdp.vram[32 + i] = 0x11;
    vdp.regs[2] = 0x38;  // plane A at 0xE000: tile 1 with priority everywhere
    for (int i = 0; i < 64 * 32; ++i) {
        vdp.vram[0xE000 + 2 * i] = 0x80;
        vdp.vram[0xE000 + 2 * i + 1] = 0x01;
    }
    vdp.drawLine(0, -1, 0);
    EXPECT_EQ(at(100), vdp.palette[64 + 1]);
    EXPECT_EQ(at(32), high);
}

TEST_F(MegaDriveVDP, InterlaceModeTwoDrawsBothFields) {
    vdp.regs[1] = 0x40;
    vdp.regs[12] = 0x06;
    vdp.regs[7] = 0;
    // Tile 0x80 (16-line patterns in this mode: 64 bytes at 0x2000): top half colour 1,
    // bottom half colour 2; both planes' name tables (at 0) use it everywhere.
    for (int i = 0; i < 32; ++i) vdp.vram[0x2000 + i] = 0x11;
    for (int i = 32; i < 64; ++i) vdp.vram[0x2000 + i] = 0x22;
    for (int i = 0; i < 64 * 32; ++i) vdp.vram[2 * i + 1] = 0x80;
    vdp.cram[1] = 0x000E;
    vdp.cram[2] = 0x00E0;
    vdp.updateColour(1);
    vdp.updateColour(2);
    vdp.beginLine(0, 0);
    EXPECT_TRUE(vdp.doubleFrame);
    for (int y = 1; y < 8; ++y) vdp.beginLine(y, y * 3420);
    EXPECT_EQ(vdp.screen[0], vdp.palette[64 + 1]);         // row 0: field 0, pattern line 0
    EXPECT_EQ(vdp.screen[320 * 15], vdp.palette[64 + 2]);  // row 15: pattern line 15
    EXPECT_EQ(vdp.screen[320 * 7], vdp.palette[64 + 1]);
}

// Plane A at 0xE000 over tiles 1-15 of one colour each: the scroll table and VSRAM pick
// which cell a pixel shows.
TEST_F(MegaDriveVDP, ScrollModesPickTheirEntries) {
    vdp.regs[1] = 0x40;
    vdp.regs[2] = 0x38;   // plane A at 0xE000, 32 x 32 cells
    vdp.regs[13] = 0x3C;  // horizontal scroll table at 0xF000
    for (int n = 1; n < 16; ++n)
        for (int i = 0; i < 32; ++i) vdp.vram[n * 32 + i] = uint8_t(n << 4 | n);
    auto colourOf = [](int cell) { return cell % 15 + 1; };
    // Cell (c, r) shows tile colourOf(c + r).
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) vdp.vram[0xE000 + 2 * (r * 32 + c) + 1] = uint8_t(colourOf(c + r));
    for (int line = 0; line < 16; ++line) {
        vdp.vram[0xF000 + 4 * line] = 0;
        vdp.vram[0xF000 + 4 * line + 1] = uint8_t(3 * line);  // plane A: 3 pixels more each line
    }
    // Horizontal scroll by register 11 bits 1-0: whole screen, per 8-line cell, per line.
    struct Case {
        int mode, y, hs;
    } cases[] = {{0, 9, 0}, {1, 9, 0}, {2, 9, 24}, {3, 9, 27}, {2, 7, 0}, {3, 15, 45}};
    for (const Case& k : cases) {
        vdp.regs[11] = uint8_t(k.mode);
        vdp.drawLine(k.y, -1, 0);
        for (int x : {0, 5, 100, 255}) {
            const int px = (x - k.hs) & 255;
            EXPECT_EQ(vdp.lineA[x] & 0x0F, colourOf(px / 8 + k.y / 8)) << k.mode << " y " << k.y << " x " << x;
        }
    }
    // Per 16-pixel column vertical scroll: column k of plane A takes VSRAM entry 2k.
    vdp.regs[11] = 0x04;
    for (int k = 0; k < 20; ++k) vdp.vsram[2 * k] = uint16_t(8 * k);
    vdp.drawLine(0, -1, 0);
    for (int k = 0; k < 16; ++k)
        for (int x : {16 * k, 16 * k + 15}) EXPECT_EQ(vdp.lineA[x] & 0x0F, colourOf(x / 8 + k)) << "x " << x;
}

TEST_F(MegaDriveVDP, AfterLineHookSeesEveryDrawnLine) {
    std::vector<std::pair<int, int>> calls;  // (line, width)
    vdp.afterLine = [&](int line, uint32_t* row, int width, const bool* backdrop) {
        EXPECT_EQ(row, &vdp.screen[0] + (vdp.doubleFrame ? 2 * line + (calls.size() & 1) : line) * 320);
        EXPECT_EQ(backdrop, vdp.lineBackdrop.data());
        calls.emplace_back(line, width);
    };
    vdp.regs[1] = 0x00;  // display off: the hook still runs
    vdp.regs[12] = 0x81;
    vdp.renderLine(3);
    vdp.regs[1] = 0x40;
    vdp.regs[12] = 0x00;
    vdp.renderLine(4);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(3, 320));
    EXPECT_EQ(calls[1], std::make_pair(4, 256));
}

// Which rows a line goes to, and from which field, by the frame's latch and the mode.
TEST_F(MegaDriveVDP, LinesToRowsByInterlaceLatchAndMode) {
    vdp.regs[1] = 0x40;
    for (int i = 0; i < 64 * 32; ++i) vdp.vram[2 * i + 1] = 0x80;  // tile 0x80 everywhere
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 4; ++b) vdp.vram[0x2000 + 4 * r + b] = (r & 1) ? 0x22 : 0x11;  // 16-line form
    for (int i = 0; i < 32; ++i) vdp.vram[0x1000 + i] = 0x33;                             // 8-line form
    for (int c = 1; c <= 3; ++c) {
        vdp.cram[c] = uint16_t(0x0002 << (2 * c));
        vdp.updateColour(c);
    }
    const uint32_t sentinel = 0x12345678, one = vdp.palette[65], two = vdp.palette[66], three = vdp.palette[67];
    struct Case {
        bool doubleFrame, mode2, odd;
        uint32_t row5, row10, row11;  // pixel 100 of rows 5, 10 and 11 afterwards
    } cases[] = {
        {true, true, false, sentinel, one, two},       // both fields into rows 2y and 2y + 1
        {true, false, false, sentinel, three, three},  // drawn once, copied below
        {false, true, true, two, sentinel, sentinel},  // the odd frame's field into row y
        {false, true, false, one, sentinel, sentinel},
        {false, false, false, three, sentinel, sentinel},
    };
    for (const Case& k : cases) {
        std::fill(vdp.screen.begin(), vdp.screen.end(), sentinel);
        vdp.doubleFrame = k.doubleFrame;
        vdp.oddFrame = k.odd;
        vdp.regs[12] = k.mode2 ? 0x06 : 0x00;
        vdp.renderLine(5);
        SCOPED_TRACE(testing::Message() << k.doubleFrame << k.mode2 << k.odd);
        EXPECT_EQ(vdp.screen[5 * 320 + 100], k.row5);
        EXPECT_EQ(vdp.screen[10 * 320 + 100], k.row10);
        EXPECT_EQ(vdp.screen[11 * 320 + 100], k.row11);
    }
}

TEST_F(MegaDriveVDP, WindowSpans) {
    vdp.regs[1] = 0x40;
    vdp.regs[12] = 0x81;  // H40: window table (register 3 & 0x3C) << 10
    vdp.regs[3] = 0x3C;   // 0xF000
    for (int i = 0; i < 32; ++i) vdp.vram[32 + i] = 0x11;
    for (int i = 0; i < 64 * 32; ++i) vdp.vram[0xF000 + 2 * i + 1] = 1;  // window: tile 1 everywhere
    struct Case {
        int r17, r18, y;
        int from, to;  // window pixels [from, to)
    } cases[] = {
        {0x85, 0x00, 50, 80, 320},  // right of 80
        {0x05, 0x00, 50, 0, 80},    // left of 80
        {0x00, 0x00, 50, 0, 0},     // none
        {0x00, 0x05, 30, 0, 320},   // above line 40: whole line
        {0x00, 0x05, 50, 0, 0},
        {0x00, 0x85, 50, 0, 320},   // below line 40
        {0x95, 0x00, 50, 0, 0},     // boundary past the width
    };
    for (const auto& c : cases) {
        vdp.regs[17] = uint8_t(c.r17);
        vdp.regs[18] = uint8_t(c.r18);
        vdp.drawLine(c.y, -1, 0);
        for (int x = 0; x < 320; ++x) {
            bool window = x >= c.from && x < c.to;
            ASSERT_EQ(vdp.lineA[x], window ? 0x81 : 0x00) << c.r17 << " " << c.r18 << " x " << x;
        }
    }
}

// With one vertical scroll for the whole screen, the value a line uses is taken where
// the horizontal blank before it starts: a write in that blank shows from the line after.
TEST_F(MegaDriveVDP, WholeScreenVerticalScrollWrittenInTheBlankShowsALineLater) {
    vdp.regs[1] = 0x40;
    vdp.regs[12] = 0x81;
    vdp.regs[11] = 0;  // whole-screen vertical scroll
    vdp.regs[7] = 0;
    // Tile 1: every pattern line colour 1; tile 2: colour 2. Plane A's (at 0x2000, 32
    // cells wide) row 0 holds tile 1, row 1 tile 2; plane B (at 0xE000) is empty.
    vdp.regs[2] = 0x08, vdp.regs[4] = 0x07, vdp.regs[16] = 0;
    for (int i = 0; i < 32; ++i) vdp.vram[0x20 + i] = 0x11, vdp.vram[0x40 + i] = 0x22;
    for (int c = 0; c < 32; ++c) vdp.vram[0x2000 + 2 * c + 1] = 1, vdp.vram[0x2040 + 2 * c + 1] = 2;
    vdp.cram[1] = 0x000E, vdp.cram[2] = 0x00E0;
    vdp.updateColour(1), vdp.updateColour(2);
    vdp.beginLine(0, 0);
    vdp.horizontalBlank();  // latches scroll 0 for line 1
    vdp.vsram[0] = 8;       // written in line 0's blank: plane A one cell row down
    vdp.beginLine(1, 3420);
    vdp.horizontalBlank();
    vdp.beginLine(2, 2 * 3420);
    EXPECT_EQ(vdp.screen[320 * 1], vdp.palette[64 + 1]) << "the line after the blank keeps the old scroll";
    EXPECT_EQ(vdp.screen[320 * 2], vdp.palette[64 + 2]) << "the next one takes the new";
}
