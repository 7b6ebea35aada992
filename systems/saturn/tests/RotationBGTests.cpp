// The rotation backgrounds on hand-built VRAM: parameter tables, coefficients, screen-over,
// the two parameter sets and how a dot picks one, RBG1 in NBG0's place, the RBG0 bitmap,
// VDP1 frame buffer rotation, and a pinned rotated floor. Also the VDP2 register reads,
// the counter latch and refused state records.
#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "systems/saturn/tests/SaturnFixture.hpp"
#include "systems/saturn/video/RotationBG.hpp"
#include "systems/saturn/video/VDP1.hpp"
#include "systems/saturn/video/VDP2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vantile;
using namespace vantile::saturn;
using RotationBG::Params;

namespace {

constexpr uint32_t tableAt = 0x70000;  // rotation parameters (0x0BC = 3, 0x0BE = 0x8000)
constexpr uint32_t backAt = 0x7FF00;   // back screen colour
constexpr uint32_t coefAt = 0x40000;   // coefficient tables (offset 2 one-word, 1 two-word)
constexpr uint16_t backRGB = 0x001F;

uint32_t argb(uint16_t c) { return 0xFF000000u | VDP2::rgb555(c); }

// The identity set: 1:1 matrix and scale, no viewpoint, centre or shift.
Params identity() {
    Params p{};
    p.a = p.e = 0x400;
    p.dx = 0x400;
    p.dyst = 0x400;
    p.kx = p.ky = 0x10000;
    return p;
}

class RotationDraw : public ::testing::Test {
protected:
    VDP2 v;
    VDP1 vdp1;

    void SetUp() override {
        v.switches = VDP2Switches{};
        v.setSpriteSource(&vdp1);
        set(VDP2::TVMD, 0x8000);
        set(VDP2::BKTAU, uint16_t(backAt >> 17));
        set(VDP2::BKTAL, uint16_t((backAt >> 1) & 0xFFFF));
        vram16(backAt, backRGB);
        set(0x0BC, uint16_t(tableAt >> 17));
        set(0x0BE, uint16_t((tableAt >> 1) & 0xFFFF));
        set(0x020, 0x0010);  // RBG0 on
        set(0x0FC, 0x0003);
        params(0, identity());
        params(1, identity());
    }
    void set(uint32_t r, uint16_t value) { v.writeRegister(r, value, 0xFFFF); }
    void vram16(uint32_t a, uint16_t w) {
        v.vram[a & 0x7FFFF] = uint8_t(w >> 8);
        v.vram[(a + 1) & 0x7FFFF] = uint8_t(w);
    }
    void vram32(uint32_t a, uint32_t w) {
        vram16(a, uint16_t(w >> 16));
        vram16(a + 2, uint16_t(w));
    }
    void cram16(uint32_t i, uint16_t w) {
        v.cram[2 * i] = uint8_t(w >> 8);
        v.cram[2 * i + 1] = uint8_t(w);
    }
    // Writes parameter set k (0 = A, 1 = B) in the table's own field layout.
    void params(int k, const Params& p) {
        const uint32_t at = tableAt | (k ? 0x80u : 0u);
        auto f = [&](uint32_t o, int64_t value, uint32_t mask) { vram32(at + o, uint32_t(uint64_t(value) << 6) & mask); };
        f(0x00, p.xst, 0x1FFFFFC0), f(0x04, p.yst, 0x1FFFFFC0), f(0x08, p.zst, 0x1FFFFFC0);
        f(0x0C, p.dxst, 0x7FFC0), f(0x10, p.dyst, 0x7FFC0), f(0x14, p.dx, 0x7FFC0), f(0x18, p.dy, 0x7FFC0);
        const int64_t m[6] = {p.a, p.b, p.c, p.d, p.e, p.f};
        for (uint32_t i = 0; i < 6; ++i) f(0x1C + 4 * i, m[i], 0xFFFC0);
        const int64_t w[6] = {p.px, p.py, p.pz, p.cx, p.cy, p.cz};
        for (uint32_t i = 0; i < 6; ++i) vram16(at + (i < 3 ? 0x34 : 0x36) + 2 * i, uint16_t(w[i] & 0x3FFF));
        f(0x44, p.mx, 0x3FFFFFC0), f(0x48, p.my, 0x3FFFFFC0);
        vram32(at + 0x4C, uint32_t(p.kx) & 0xFFFFFF), vram32(at + 0x50, uint32_t(p.ky) & 0xFFFFFF);
        f(0x54, p.kast, 0xFFFFFFC0), f(0x58, p.dkast, 0x3FFFFC0), f(0x5C, p.dkax, 0x3FFFFC0);
    }
    // RBG0 as a 512 x 256 bitmap of RGB dots that name their own place: red and green
    // carry x (9 bits), blue y mod 64.
    void placeBitmap() {
        set(0x02A, 0x3200);  // RGB555 dots, bitmap 512 x 256
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 512; ++x) vram16((x + y * 512) * 2, uint16_t(0x8000 | x | (y & 63) << 9));
    }
    struct Place {
        int x, y;  // -1, -1: the back screen
        bool operator==(const Place&) const = default;
    };
    // The place a drawn dot of a layer names, or -1, -1 where the layer is empty.
    Place at(int x, int slot = VDP2::RBG0) const {
        if (v.linePriority[size_t(slot)][size_t(x)] == 0) return {-1, -1};
        const uint32_t pixel = last[x];
        const uint32_t w = ((pixel >> 19) & 31) | ((pixel >> 11) & 31) << 5 | ((pixel >> 3) & 31) << 10;
        return {int(w & 0x1FF), int((w >> 9) & 63)};
    }
    const uint32_t* line(int y) {
        v.beginFrame();
        v.drawPictureLine(y);
        return last = v.output() + size_t(y) * size_t(v.width());
    }
    const uint32_t* last = nullptr;
    // Cells: every plane p of the map (plane number 16 + p) is one page of names of
    // character p + 1 (16 colours, every dot 1) in palette p, so a dot's colour RAM index
    // is 16p + 1. The screen-over name is character 20 in palette 5, dots 2 (index 82).
    void placeCells(uint32_t firstMaps = 0x050) {
        set(0x02A, 0x0000);
        set(0x038, 0x8000);  // one-word names
        for (uint32_t k = 0; k < 8; ++k) set(firstMaps + 2 * k, uint16_t((16 + 2 * k) | (17 + 2 * k) << 8));
        for (uint32_t p = 0; p < 16; ++p) {
            for (uint32_t i = 0; i < 64 * 64; ++i) vram16((16 + p) * 0x2000 + 2 * i, uint16_t(p << 12 | (p + 1)));
            for (uint32_t b = 0; b < 32; ++b) v.vram[(p + 1) * 32 + b] = 0x11;
        }
        for (uint32_t b = 0; b < 32; ++b) v.vram[20 * 32 + b] = 0x22;
        set(0x0B8, 0x5014), set(0x0BA, 0x5014);
        for (uint32_t i = 0; i < 1024; ++i) cram16(i, uint16_t(0x4000 | i));
    }
    // The colour RAM index shown at a cell dot, or -1 for the back screen.
    static int cellIndex(uint32_t pixel) {
        if (pixel == argb(backRGB)) return -1;
        const uint32_t w = ((pixel >> 19) & 31) | ((pixel >> 11) & 31) << 5 | ((pixel >> 3) & 31) << 10;
        return int(w & 0x3FF);
    }
};

TEST_F(RotationDraw, IdentityAndRotatedParametersMapDotsLikeTheMatrixSays) {
    placeBitmap();
    struct Case {
        const char* what;
        Params p;
        int x, r;
        Place place;
    };
    Params shifted = identity();
    shifted.xst = 5 * 1024 + 512, shifted.yst = 3 * 1024;
    Params half = identity();
    half.dx = 0x200, half.dxst = 0x400;  // half a dot per dot, one dot right per line
    Params sheared = identity();
    sheared.dy = 0x400;  // each dot one row down
    Params turned{};     // a quarter turn: screen (h, r) shows map (100 - r, 40 + h)
    turned.b = -0x400, turned.d = 0x400, turned.dx = 0x400, turned.dyst = 0x400, turned.kx = turned.ky = 0x10000;
    turned.xst = 40 * 1024, turned.yst = -100 * 1024;
    Params centred = identity();  // viewpoint and centre cancel under 1:1, the shift moves
    centred.px = 30, centred.py = 20, centred.cx = 30, centred.cy = 20, centred.mx = 7 * 1024, centred.my = 2 * 1024;
    Params far = identity();  // 16 x scale of a far start: past 32 bits before the shift
    far.xst = 2000 * 1024, far.yst = 100 * 1024, far.kx = far.ky = 0x100000;
    const Case cases[] = {
        {"identity, dot 0", identity(), 0, 0, {0, 0}},
        {"identity, dot 9 of line 4", identity(), 9, 4, {9, 4}},
        {"scrolled start", shifted, 10, 2, {15, 5}},
        {"half steps show each map dot twice", half, 7, 3, {3 + 3, 3}},
        {"half steps, next dot", half, 6, 3, {3 + 3, 3}},
        {"sheared", sheared, 5, 1, {5, 6}},
        {"quarter turn", turned, 6, 10, {90, (40 + 6) & 63}},
        {"viewpoint, centre and shift", centred, 4, 1, {11, 3}},
        {"scale 16 of a far start wraps in 64 bits", far, 1, 0, {(2001 * 16) & 0x1FF, (100 * 16) & 0xFF & 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        params(0, c.p);
        line(c.r);
        const Place got = at(c.x);
        EXPECT_EQ(got.x, c.place.x);
        EXPECT_EQ(got.y, c.place.y);
    }
    // In a 704-dot line two neighbouring dots share one coordinate.
    params(0, identity());
    set(VDP2::TVMD, 0x8003);
    line(0);
    EXPECT_EQ(at(10), (Place{5, 0}));
    EXPECT_EQ(at(11), (Place{5, 0}));
    EXPECT_EQ(at(12), (Place{6, 0}));
}

TEST_F(RotationDraw, CoefficientTables) {
    placeBitmap();
    set(0x0B6, 0x0002);  // set A's table at word 0x20000 (one-word) / 0x10000 x 4 (two-word)
    struct Case {
        const char* what;
        uint16_t ktctl, ramctl;
        uint32_t coefficients[3];  // entries 0, 1, 2 of the table (one- or two-word)
        int64_t dkax, dkast;
        int x, r;
        Place place;
    };
    const Case cases[] = {
        // 0x4000 is -16384 x 64, -16.0: dot 10 of line 2 goes to (-160, -32).
        {"coefficient 0x4000 is -16", 0x0003, 0, {0x4000}, 0, 0, 10, 2, {(-160) & 0x1FF, (-32) & 0xFF & 63}},
        {"0x0400 is 1.0", 0x0003, 0, {0x0400}, 0, 0, 10, 2, {10, 2}},
        {"0x0200 is 0.5 for x and y", 0x0003, 0, {0x0200}, 0, 0, 10, 4, {5, 2}},
        {"mode 1 scales x only", 0x0007, 0, {0x0200}, 0, 0, 10, 4, {5, 4}},
        {"mode 2 scales y only", 0x000B, 0, {0x0200}, 0, 0, 10, 4, {10, 2}},
        {"mode 3 replaces the x shift", 0x000F, 0, {0x1400}, 0, 0, 10, 4, {5 + 10, 4}},
        {"transparent bit", 0x0003, 0, {0x8400}, 0, 0, 10, 2, {-1, -1}},
        {"per line: line 1 reads entry 1", 0x0003, 0, {0x0400, 0x0200}, 0, 0x400, 10, 1, {5, 0}},
        {"per dot: dot 2 reads entry 2", 0x0003, 0, {0x0400, 0x0400, 0x0200}, 0x400, 0, 2, 6, {1, 3}},
        {"two-word 1.0", 0x0001, 0, {0x00010000}, 0, 0, 10, 2, {10, 2}},
        {"two-word -2.0", 0x0001, 0, {0x00FE0000}, 0, 0, 10, 2, {(-20) & 0x1FF, (-4) & 0xFF & 63}},
        {"two-word transparent bit", 0x0001, 0, {0x80010000}, 0, 0, 10, 2, {-1, -1}},
        {"colour RAM table", 0x0001, 0x8000, {0x0200}, 0, 0, 10, 4, {5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(0x0B4, c.ktctl);
        set(0x00E, c.ramctl);
        const bool twoWord = !(c.ktctl & 2) && !c.ramctl;
        for (uint32_t i = 0; i < 3; ++i) {
            if (c.ramctl) cram16(0x400 + i, uint16_t(c.coefficients[i]));
            else if (twoWord) vram32(0x40000 + 4 * i, c.coefficients[i]);
            else vram16(0x40000 + 2 * i, uint16_t(c.coefficients[i]));
        }
        Params p = identity();
        p.dkax = c.dkax, p.dkast = c.dkast;
        params(0, p);
        set(0x0B6, twoWord ? 0x0001 : 0x0002);
        line(c.r);
        EXPECT_EQ(at(c.x), c.place);
    }
}

TEST_F(RotationDraw, ScreenOverModes) {
    placeCells();
    struct Case {
        const char* what;
        uint16_t over;  // 0x03A bits 11-10
        int64_t xst, yst;
        int index;  // colour RAM index at dot 0 of line 0
    };
    const Case cases[] = {
        {"inside plane 0", 0, 3, 3, 1},
        {"plane 5 (second row, second column)", 0, 512 + 3, 512 + 3, 5 * 16 + 1},
        {"plane 15", 0, 1536 + 3, 1536 + 3, 15 * 16 + 1},
        {"mode 0 wraps left of the map", 0, -5, 3, 3 * 16 + 1},
        {"mode 0 wraps below the map", 0, 3, 2048 + 3, 1},
        {"mode 1 inside", 1, 600, 3, 16 + 1},
        {"mode 1 left of the map shows the screen-over name", 1, -5, 3, 82},
        {"mode 1 past the map", 1, 2050, 3, 82},
        {"mode 2 inside", 2, 600, 3, 16 + 1},
        {"mode 2 outside is transparent", 2, -5, 3, -1},
        {"mode 2 past the map", 2, 3, 2050, -1},
        {"mode 3 inside 512 x 512", 3, 511, 0, 1},
        {"mode 3 outside 512 x 512 but inside the map", 3, 600, 3, -1},
        {"mode 3 negative", 3, 3, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(0x03A, uint16_t(c.over << 10));
        Params p = identity();
        p.xst = c.xst * 1024, p.yst = c.yst * 1024;
        params(0, p);
        EXPECT_EQ(cellIndex(line(0)[0]), c.index);
    }
    // A 1024 x 1024 plane spans four pages: plane 16's page 17 is right of page 16.
    set(0x03A, 0x0300);
    Params p = identity();
    p.xst = 600 * 1024;
    params(0, p);
    EXPECT_EQ(cellIndex(line(0)[0]), 16 + 1);
}

TEST_F(RotationDraw, ParameterSetChoiceByModeWindowAndCoefficient) {
    placeBitmap();
    Params a = identity(), b = identity();
    b.xst = 100 * 1024;  // set B shows x + 100
    params(0, a);
    params(1, b);
    auto sets = [&](int from, int to) {
        line(0);
        std::string s;
        for (int x = from; x < to; ++x) {
            const Place got = at(x);
            s += got.x < 0 ? '-' : got.x >= 100 ? 'B' : 'A';
        }
        return s;
    };
    set(0x0B0, 0);
    EXPECT_EQ(sets(0, 4), "AAAA");
    set(0x0B0, 1);
    EXPECT_EQ(sets(0, 4), "BBBB");
    // Mode 3: window 0 over dots 2-3 (the registers count half dots at 320) picks set B there.
    set(0x0B0, 3);
    set(0x0C0, 4), set(0x0C4, 7), set(0x0C6, 10);
    set(0x0D6, 0x0002);
    EXPECT_EQ(sets(0, 6), "AABBAA");
    set(0x0D6, 0x0003);  // outside window 0
    EXPECT_EQ(sets(0, 6), "BBAABB");
    v.switches.noWindows = true;
    EXPECT_EQ(sets(0, 6), "AAAAAA");
    v.switches.noWindows = false;
    // Mode 2: set A's per-dot coefficients; a transparent one hands the dot to set B,
    // whose own transparent coefficient leaves it empty.
    set(0x0D6, 0);
    set(0x0B0, 2);
    set(0x0B4, 0x0303);
    set(0x0B6, 0x0302);  // set A's table at 0x40000, set B's at 0x60000
    a.dkax = 0x400, b.dkax = 0x400;
    params(0, a);
    params(1, b);
    const uint16_t tableA[5] = {0x0400, 0x8000, 0x0400, 0x8000, 0x8000};
    const uint16_t tableB[5] = {0x0400, 0x0400, 0x0400, 0x0400, 0x8000};
    for (uint32_t i = 0; i < 5; ++i) vram16(0x40000 + 2 * i, tableA[i]), vram16(0x60000 + 2 * i, tableB[i]);
    EXPECT_EQ(sets(0, 5), "ABAB-");
    // A table all transparent draws the whole line with set B.
    for (uint32_t i = 0; i < 400; ++i) vram16(0x40000 + 2 * i, 0x8000), vram16(0x60000 + 2 * i, 0x0400);
    EXPECT_EQ(sets(0, 320), std::string(320, 'B'));
    set(0x0B0, 0);  // mode 0 has no second set: the dots are transparent
    EXPECT_EQ(sets(0, 3), "---");
}

TEST_F(RotationDraw, RBG1TakesNBG0sPlaceWithSetB) {
    // RBG1 reads NBG0's character, name and priority registers and set B's map.
    set(0x020, 0x0033);  // RBG0, RBG1, NBG0, NBG1
    set(0x0FC, 0x0000);  // RBG0 at priority 0: not drawn
    set(0x0F8, 0x0202);  // RBG1 (NBG0's priority) 2, NBG1 2
    placeCells(0x060);
    set(0x030, 0x8000), set(0x032, 0x8000);
    set(0x028, 0x0000);
    Params b = identity();
    b.xst = 512 * 1024;  // set B starts in plane 1
    params(1, b);
    // NBG0 and NBG1 would show planes 16 and 17 (indices 1 and 17) with their reads.
    set(0x010, 0x0415);
    set(0x040, 0x1010), set(0x042, 0x1010), set(0x044, 0x1111), set(0x046, 0x1111);
    EXPECT_EQ(cellIndex(line(0)[0]), 16 + 1);
    EXPECT_EQ(v.linePriority[VDP2::NBG1][0], 0);  // the normal backgrounds are not drawn
    v.switches.noRBG1 = true;
    EXPECT_EQ(cellIndex(line(0)[0]), 1);
    EXPECT_EQ(v.linePriority[VDP2::NBG1][0], 2);
    v.switches.noRBG1 = false;
    set(0x020, 0x0020);  // RBG1 comes only with RBG0
    EXPECT_EQ(cellIndex(line(0)[0]), -1);
}

TEST_F(RotationDraw, BitmapPaletteTallSizeAndOutside) {
    // 256 colours, 512 x 512, palette 2 from 0x02E, dot = (x + y) & 0xFF.
    set(0x02A, 0x1600);
    set(0x02E, 0x0002);
    set(0x03E, 0x0000);
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 512; ++x) v.vram[x + y * 512] = uint8_t((x + y) | 1);
    for (uint32_t i = 0; i < 1024; ++i) cram16(i, uint16_t(0x4000 | i));
    Params p = identity();
    p.yst = 300 * 1024;
    params(0, p);
    EXPECT_EQ(cellIndex(line(0)[4]), int(512 + ((4 + 300) | 1) % 256));
    set(0x03A, 0x0800);  // screen-over 2: outside the bitmap is transparent
    p.xst = -2 * 1024;
    params(0, p);
    const uint32_t* row = line(0);
    EXPECT_EQ(cellIndex(row[1]), -1);
    EXPECT_EQ(cellIndex(row[2]), int(512 + ((0 + 300) | 1) % 256));
    set(0x03A, 0x0000);  // screen-over 0 wraps at 512
    EXPECT_EQ(cellIndex(line(0)[1]), int(512 + ((511 + 300) | 1) % 256));
}

TEST_F(RotationDraw, CoefficientLineColourPerDot) {
    placeBitmap();
    set(0x0EC, 0x0010), set(0x10C, 31);  // RBG0 colour calculation, ratio 31: only the line colour
    set(0x0E8, 0x0010);                  // line colour insertion on RBG0
    set(0x0A8, 0x0003), set(0x0AA, 0xC000);  // line colour table at 0x78000
    vram16(0x78000, 0x0180);
    for (uint32_t i = 0; i < 1024; ++i) cram16(i, uint16_t(0x4000 | i));
    set(0x0B4, 0x0011);  // two-word coefficients with line colour
    set(0x0B6, 0x0001);
    Params p = identity();
    p.dkax = 0x400;
    params(0, p);
    vram32(0x40000, 0x05010000), vram32(0x40004, 0x7F010000);
    const uint32_t* row = line(0);
    EXPECT_EQ(cellIndex(row[0]), 0x185);
    EXPECT_EQ(cellIndex(row[1]), 0x1FF);
}

TEST_F(RotationDraw, FrameBufferRotation) {
    vdp1.drawBuffer = 1;  // buffer 0 shown
    set(0x020, 0x0000);
    set(0x0E0, 0x0020);  // type 0, RGB dots
    set(0x0F0, 0x0007);
    auto fb = [&](uint32_t x, uint32_t y, uint16_t w) {
        vdp1.frameBuffers[0][(x + y * 512) * 2] = uint8_t(w >> 8);
        vdp1.frameBuffers[0][(x + y * 512) * 2 + 1] = uint8_t(w);
    };
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 512; ++x) fb(x, y, uint16_t(0x8000 | x | (y & 63) << 9));
    vdp1.regs[VDP1::TVMR / 2] = 0x0002;
    Params p = identity();
    p.xst = 20 * 1024, p.yst = 7 * 1024;
    params(0, p);
    const int sprite = VDP2::Sprite;
    line(3);
    EXPECT_EQ(at(0, sprite), (Place{20, 10}));
    EXPECT_EQ(at(5, sprite), (Place{25, 10}));
    // Still steps repeat one dot over the line.
    p.dx = 0, p.dyst = 0;
    params(0, p);
    line(3);
    EXPECT_EQ(at(0, sprite), (Place{20, 7}));
    EXPECT_EQ(at(300, sprite), (Place{20, 7}));
    // Outside the buffer is empty.
    p.xst = -3 * 1024, p.dx = 0x400;
    params(0, p);
    line(0);
    EXPECT_EQ(at(2, sprite), (Place{-1, -1}));
    EXPECT_EQ(at(3, sprite), (Place{0, 7}));
    p.xst = 0, p.yst = 256 * 1024;
    params(0, p);
    line(0);
    EXPECT_EQ(at(0, sprite), (Place{-1, -1}));
    v.switches.noFBRotation = true;
    line(2);
    EXPECT_EQ(at(9, sprite), (Place{9, 2}));
}

TEST_F(RotationDraw, DiagnosticLogs) {
    v.switches.featureLog = true;
    v.switches.rbgLog = true;
    placeBitmap();
    set(0x020, 0x0030), set(0x0B0, 3), set(0x0EA, 0x0100), set(0x0D0, 0x0083);
    vdp1.regs[VDP1::TVMR / 2] = 0x0002;
    set(VDP2::TVMD, 0x8002);
    ::testing::internal::CaptureStdout();
    line(0);
    line(1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const char* want : {"FEATURE window NBG0 w0\n", "FEATURE RPMD 3\n", "FEATURE RBG1\n", "FEATURE special priority 100\n",
                             "FEATURE VDP1 frame buffer rotation\n",
                             "RBG0 in high resolution or double interlace: width 640 rpmd 3 ktctl 0\n"}) {
        EXPECT_NE(out.find(want), std::string::npos) << want << out;
        EXPECT_EQ(out.find(want), out.rfind(want)) << "printed once: " << want;
    }
}

TEST_F(RotationDraw, RegisterReadsAndCounterLatch) {
    set(VDP2::EXTEN, 0x0203);
    EXPECT_EQ(v.readRegister(VDP2::EXTEN), 0x0003);
    set(0x006, 0x1234);
    EXPECT_EQ(v.readRegister(0x006), 0);
    set(0x00E, 0x9300);
    EXPECT_EQ(v.readRegister(0x00E), 0x9300);
    struct Case {
        uint16_t tvmd;
        bool odd;
        int h, v;
        uint16_t hcnt, vcnt;
    } cases[] = {
        {0x8000, false, 100, 100, 200, 200},  {0x8000, false, 0x1FF, 262, 0x3FE, 524},
        {0x8000, false, 0x200, 0x200, 0, 0}, {0x8004, false, 5, 300, 10, 300},
        {0x80C0, false, 5, 100, 10, 201},     {0x80C0, true, 5, 100, 10, 200},
        {0x8040, false, 5, 100, 10, 200},  // single-density interlace has no field bit
    };
    for (const Case& c : cases) {
        set(VDP2::TVMD, c.tvmd);
        v.setBlanks(false, false, c.odd);
        v.latchCounters(c.h, c.v);
        EXPECT_EQ(v.readRegister(VDP2::HCNT), c.hcnt) << std::hex << c.tvmd << " " << c.h;
        EXPECT_EQ(v.readRegister(VDP2::VCNT), c.vcnt) << std::hex << c.tvmd << " " << c.v;
    }
}

TEST_F(RotationDraw, StatesWithImpossiblePictureSizesAreRefused) {
    set(VDP2::TVMD, 0x80D3);
    v.beginFrame();
    StateWriter w;
    v.saveState(w);
    const std::vector<uint8_t> good = w.data;
    const size_t sizeAt = VDP2::vramSize + VDP2::cramSize + 4 + 2 * VDP2::registerCount;
    auto put64 = [](std::vector<uint8_t>& s, size_t at, int64_t value) {
        for (int i = 0; i < 8; ++i) s[at + size_t(i)] = uint8_t(uint64_t(value) >> (8 * i));
    };
    struct Case {
        const char* what;
        int64_t width, height;
    } cases[] = {
        {"705 wide", 705, 480}, {"513 high", 704, 513}, {"zero", 0, 0}, {"negative", -320, 224},
        {"huge", int64_t(1) << 40, 224}, {"704 x 1000", 704, 1000}, {"100 x 100", 100, 100},
    };
    VDP2 other;
    StateWriter before;
    other.saveState(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = good;
        put64(bad, sizeAt, c.width);
        put64(bad, sizeAt + 8, c.height);
        StateReader r(bad);
        EXPECT_FALSE(other.loadState(r));
        StateWriter after;
        other.saveState(after);
        EXPECT_EQ(after.data, before.data);
    }
    auto shortRegs = good;
    shortRegs[VDP2::vramSize + VDP2::cramSize] = 143;
    StateReader r1(shortRegs);
    EXPECT_FALSE(other.loadState(r1));
    StateReader r2(good);
    ASSERT_TRUE(other.loadState(r2));
    EXPECT_EQ(other.width(), 704);
    EXPECT_EQ(other.height(), 480);
    EXPECT_EQ(other.reg(VDP2::TVMD), 0x80D3);
}

// A floor seen in perspective: per-line coefficients grow the scale toward a horizon
// at line 64, above which the coefficients are transparent (back screen); the matrix
// turns the floor by 30 degrees. The checkerboard of 32-dot squares alternates a dark
// and a light 16-colour character, each with a diagonal stripe. Written to the test temporary folder as
// rbg-floor.png for looking at.
TEST_F(RotationDraw, RotatedFloorSceneHash) {
    set(0x02A, 0x0000);
    set(0x038, 0x8000);
    set(0x03A, 0x0000);
    for (uint32_t k = 0; k < 8; ++k) set(0x050 + 2 * k, 0x1010);  // every plane is page 16
    for (uint32_t i = 0; i < 64 * 64; ++i) {
        const uint32_t cx = i % 64, cy = i / 64;
        vram16(0x20000 + 2 * i, uint16_t(((cx / 4 + cy / 4) & 1) ? (2 << 12 | 2) : (1 << 12 | 1)));
    }
    for (uint32_t c = 1; c <= 2; ++c)
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t d = 0; d < 8; d += 2) {
                auto dot = [&](uint32_t x) { return uint8_t(((x + r) & 7) < 2 ? 15 : c == 1 ? 3 + (r >> 1) : 9 + (x >> 1)); };
                v.vram[c * 32 + r * 4 + d / 2] = uint8_t(dot(d) << 4 | dot(d + 1));
            }
    for (uint32_t i = 0; i < 16; ++i) {
        cram16(16 + i, uint16_t(0x2800 | (4 + i / 2) << 5 | 6));           // palette 1: dark green-blue
        cram16(32 + i, uint16_t((20 + i / 3) << 10 | (24 + i / 4) << 5 | 28));  // palette 2: light
    }
    cram16(31, 0x0008), cram16(47, 0x001F);  // the stripes
    vram16(backAt, 0x7E10);
    // 30 degrees: cos = 0.866 (0x377), sin = 0.5 (0x200). Each line looks along
    // (dot - 160, 100), scaled by its distance.
    Params p{};
    p.a = 0x377, p.b = -0x200, p.d = 0x200, p.e = 0x377;
    p.xst = -160 * 1024, p.yst = 100 * 1024, p.dyst = 0, p.dx = 0x400;
    p.px = 0, p.py = 0, p.cx = 0, p.cy = 0;
    p.mx = 900 * 1024, p.my = 700 * 1024;
    p.kx = p.ky = 0x10000;
    p.kast = 0, p.dkast = 0x400;  // one coefficient per line
    params(0, p);
    set(0x0B4, 0x0003);  // set A: one-word coefficients, mode 0
    set(0x0B6, 0x0002);
    for (uint32_t y = 0; y < 224; ++y) {
        uint16_t c = 0x8000;
        if (y > 64) c = uint16_t(std::lround(48.0 / double(y - 56) * 1024));  // below 16.0
        vram16(0x40000 + 2 * y, c);
    }
    v.beginFrame();
    for (int y = 0; y < v.height(); ++y) v.drawPictureLine(y);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(v.output());
    const uint32_t hash = Checksums::crc32(std::span(bytes, size_t(v.width()) * size_t(v.height()) * 4));
    {
        std::filesystem::create_directories(VANTILE_TEST_OUTPUT);  // beside the build, not the temporary folder
        const std::string png = std::string(VANTILE_TEST_OUTPUT) + "/rbg-floor.png";
        const auto file = PNG::encode(v.output(), v.width(), v.height());
        std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    EXPECT_EQ(hash, 0xB1DECDAAu) << std::hex << hash;
}

}  // namespace

// The core reports the VDP2's picture: sizes from TVMD and a pixel aspect ratio that
// shows the whole picture at 4:3.
TEST(SaturnCorePicture, SizesFromTVMDAndAspectRatio) {
    struct Case {
        const char* what;
        uint16_t tvmd;
        bool pal;
        int width, height;
    } cases[] = {
        {"320 x 224", 0x8000, false, 320, 224},
        {"352 x 240", 0x8011, false, 352, 240},
        {"704 x 480 interlaced", 0x80D3, false, 704, 480},
        {"640 x 448", 0x80C2, false, 640, 448},
        {"PAL 320 x 256", 0x8020, true, 320, 256},
    };
    auto ntsc = saturn::testing::bootCore();
    auto pal = saturn::testing::bootCore("E", "Picture (Europe)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaturnCore& core = c.pal ? *pal : *ntsc;
        core.machine().vdp2->writeRegister(VDP2::TVMD, c.tvmd, 0xFFFF);
        core.runFrame();
        EXPECT_EQ(core.videoWidth(), c.width);
        EXPECT_EQ(core.videoHeight(), c.height);
        EXPECT_DOUBLE_EQ(core.pixelAspectRatio(), (4.0 / 3.0) * c.height / c.width);
        EXPECT_EQ(core.framebuffer(), core.machine().vdp2->output());
    }
}

// Decoded characters are kept from line to line: a changed character byte, colour RAM
// entry or register must show on the next line drawn.
TEST_F(RotationDraw, KeptCharactersFollowVRAMColourRAMAndRegisterChanges) {
    placeCells();
    EXPECT_EQ(cellIndex(line(0)[3]), 1);
    EXPECT_EQ(cellIndex(line(1)[3]), 1);
    for (uint32_t b = 0; b < 32; ++b) v.vram[32 + b] = 0x33;  // character 1: dots 3
    EXPECT_EQ(cellIndex(line(1)[3]), 3);
    cram16(3, 0x4155);
    EXPECT_EQ(cellIndex(line(2)[3]), 0x155);
    cram16(3, 0x4003);
    set(0x0E6, 0x0001);  // RBG0's colour RAM offset: 256 on
    EXPECT_EQ(cellIndex(line(2)[3]), 256 + 3);
    set(0x0E6, 0x0000);
    v.vram[32] = 0x03;  // dot 0 transparent: the back screen shows
    EXPECT_EQ(cellIndex(line(0)[0]), -1);
    EXPECT_EQ(cellIndex(line(0)[1]), 3);
}
