// VDP2 lines built from hand-filled VRAM, colour RAM and registers: the normal
// backgrounds in cell and bitmap form, the colour formats and colour RAM modes,
// scrolling, priorities and the back screen, and a pinned test scene.
#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "systems/saturn/video/VDP1.hpp"
#include "systems/saturn/video/VDP2.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <fstream>

using namespace vantile;
using namespace vantile::saturn;

namespace {

constexpr uint32_t backAddr = 0x10000;  // back screen colour (BKTAL = 0x8000)
constexpr uint32_t pageAddr = 0x8000;   // plane 4 of 0x2000-byte pages
constexpr uint16_t backRGB = 0x001F;    // red

uint32_t argb(uint16_t c) { return 0xFF000000u | VDP2::rgb555(c); }

class VDP2Draw : public ::testing::Test {
protected:
    VDP2 v;

    void SetUp() override {
        set(VDP2::TVMD, 0x8000);
        set(0x010, 0x0415);  // pattern name and character reads of NBG0, NBG1
        set(0x012, 0x2637);  // and of NBG2, NBG3
        set(VDP2::BKTAL, 0x8000);
        vram16(backAddr, backRGB);
        for (uint32_t n = 0; n < 4; ++n) set(0x040 + 4 * n, 0x0404), set(0x042 + 4 * n, 0x0404);
        for (uint32_t r = 0x030; r <= 0x036; r += 2) set(r, 0x8000);  // one-word names
        for (int i = 0; i < 1024; ++i) cram16(i, uint16_t(i * 37 + 1));
    }
    void set(uint32_t r, uint16_t value) { v.writeRegister(r, value, 0xFFFF); }
    void vram16(uint32_t a, uint16_t w) {
        v.vram[a] = uint8_t(w >> 8);
        v.vram[a + 1] = uint8_t(w);
    }
    void vram32(uint32_t a, uint32_t w) {
        vram16(a, uint16_t(w >> 16));
        vram16(a + 2, uint16_t(w));
    }
    void cram16(int i, uint16_t w) {
        v.cram[2 * i] = uint8_t(w >> 8);
        v.cram[2 * i + 1] = uint8_t(w);
    }
    uint16_t cramWord(int i) const { return uint16_t(v.cram[2 * i] << 8 | v.cram[2 * i + 1]); }
    // A 16-colour 8 x 8 character whose row r holds dots r+1 .. r+8 (mod 16, 0 kept
    // transparent only where it falls).
    void character16(uint32_t number) {
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t c = 0; c < 8; c += 2)
                v.vram[number * 32 + r * 4 + c / 2] = uint8_t(((r + c + 1) & 15) << 4 | ((r + c + 2) & 15));
    }
    const uint32_t* line(int y) {
        v.beginFrame();
        v.drawPictureLine(y);
        return v.output() + size_t(y) * size_t(v.width());
    }
};

TEST_F(VDP2Draw, SixteenColourCellsScrollFlipAndTransparency) {
    set(0x020, 0x0001);  // NBG0 on
    set(0x0F8, 0x0001);
    character16(0x100);
    struct Case {
        const char* what;
        uint16_t name, scrollX, scrollY;
        int x, dot;  // screen dot and the character dot value it must show (0 = back screen)
    } cases[] = {
        {"first dot", 0x2100, 0, 0, 0, 1},
        {"last dot of the row", 0x2100, 0, 0, 7, 8},
        {"next cell is character 0, transparent", 0x2100, 0, 0, 8, 0},
        {"horizontal flip", 0x2500, 0, 0, 0, 8},
        {"vertical flip shows row 7", 0x2900, 0, 0, 0, 8},
        {"scroll x by 3", 0x2100, 3, 0, 0, 4},
        {"scroll y by 1", 0x2100, 0, 1, 0, 2},
        {"map wraps at 1024 dots", 0x2100, 1023, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vram16(pageAddr, c.name);
        set(0x070, c.scrollX);
        set(0x074, c.scrollY);
        const uint32_t* row = line(0);
        EXPECT_EQ(row[c.x], c.dot ? argb(cramWord(2 * 16 + c.dot)) : argb(backRGB));
    }
}

TEST_F(VDP2Draw, BitmapColourFormats) {
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    set(0x03C, 0x0001);  // bitmap at 0x20000
    struct Case {
        const char* what;
        uint16_t chctla, ramctl, bitmapPalette;
        uint32_t word;  // the first 32 bits of the bitmap
        uint32_t dot0, dot1;
    } cases[] = {
        {"256 colours", 0x0012, 0, 1, 0x05000000, argb(cramWord(256 + 5)), argb(backRGB)},
        {"16 colours", 0x0002, 0, 2, 0x3F000000, argb(cramWord(512 + 3)), argb(cramWord(512 + 15))},
        {"2048 colours", 0x0022, 0x1000, 0, 0x03FF0000, argb(cramWord(0x3FF)), argb(backRGB)},
        {"RGB555, bit 15 clear is transparent", 0x0032, 0, 0, 0x83E0001F, argb(0x03E0), argb(backRGB)},
        {"32-bit RGB", 0x0042, 0, 0, 0x80112233, 0xFF332211, argb(backRGB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(0x028, c.chctla);
        set(0x00E, c.ramctl);
        set(0x02C, c.bitmapPalette);
        vram32(0x20000, c.word);
        vram32(0x20004, 0);
        const uint32_t* row = line(0);
        EXPECT_EQ(row[0], c.dot0);
        EXPECT_EQ(row[1], c.dot1);
    }
}

TEST_F(VDP2Draw, ColourRAMModes) {
    // Palette index 0x401 through each mode: 1024 words, 2048 words, 1024 long words.
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    set(0x028, 0x0022);  // 2048-colour bitmap at 0
    vram16(0, 0x0401);
    cram16(0x001, 0x1234);
    cram16(0x401, 0x4321);
    v.cram[4] = 0x80, v.cram[5] = 0xAA, v.cram[6] = 0xBB, v.cram[7] = 0xCC;  // long word 1
    set(0x00E, 0x0000);
    EXPECT_EQ(line(0)[0], argb(0x1234));
    set(0x00E, 0x1000);
    EXPECT_EQ(line(0)[0], argb(0x4321));
    set(0x00E, 0x2000);
    EXPECT_EQ(line(0)[0], 0xFFCCBBAAu);
}

TEST_F(VDP2Draw, SixteenColourPaletteWrapsInsideColourRAM) {
    // Palette 0x7F plus colour RAM offset 7 (7 x 256) lands past 1024 entries in mode 0.
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    set(0x030, 0x8060);  // one word, palette bits 6-4 from the control register
    set(0x0E4, 0x0007);
    character16(0x100);
    vram16(pageAddr, 0xF100);
    EXPECT_EQ(line(0)[0], argb(cramWord((0x7F * 16 + 7 * 256 + 1) & 0x3FF)));
}

TEST_F(VDP2Draw, TwoWordNamesWithLargeCharacters) {
    // 256 colours, 16 x 16 characters, two-word names: page size 0x1000 bytes.
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    set(0x028, 0x0011);
    set(0x030, 0x0000);
    set(0x040, 0x0808);  // page 8 -> 0x8000
    // Horizontal flip, palette 0x10 (256-colour palettes step by 16), character 0x600 at 0xC000.
    vram32(0x8000, 0x40100600);
    // The four 64-byte cells of the character: the top-right cell's last dot of row 0.
    v.vram[0xC000 + 64 + 7] = 9;
    v.vram[0xC000 + 0] = 4;  // top-left first dot
    const uint32_t* row = line(0);
    EXPECT_EQ(row[0], argb(cramWord(0x100 + 9)));   // flipped: screen 0 is map column 15
    EXPECT_EQ(row[15], argb(cramWord(0x100 + 4)));  // and screen 15 is column 0
    EXPECT_EQ(row[1], argb(backRGB));
}

TEST_F(VDP2Draw, PrioritiesAndGates) {
    // NBG0 and NBG2 both show a full bitmap or cell of their own colour at dot 0.
    set(0x028, 0x0032);            // NBG0: RGB555 bitmap at 0x20000
    set(0x03C, 0x0001);
    vram16(0x20000, 0x8000 | 0x7C00);  // blue
    character16(0x100);
    vram16(pageAddr, 0x2100);      // NBG2 cell (planes of NBG2 at page 4 too)
    const uint32_t nbg0 = argb(0x7C00), nbg2 = argb(cramWord(2 * 16 + 1));
    struct Case {
        const char* what;
        uint16_t bgon, prio01, prio23, cycleA;
        uint32_t expected;
    } cases[] = {
        {"higher priority wins", 0x0005, 0x0002, 0x0003, 0x0415, nbg2},
        {"equal priority: NBG0 before NBG2", 0x0005, 0x0003, 0x0003, 0x0415, nbg0},
        {"priority 0 draws nothing", 0x0005, 0x0000, 0x0000, 0x0415, argb(backRGB)},
        {"layer off", 0x0004, 0x0007, 0x0001, 0x0415, nbg2},
        {"bitmap needs its character read only", 0x0001, 0x0001, 0x0000, 0x4FFF, nbg0},
        {"no character read slot", 0x0001, 0x0001, 0x0000, 0xFFFF, argb(backRGB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(0x020, c.bgon);
        set(0x0F8, c.prio01);
        set(0x0FA, c.prio23);
        set(0x010, c.cycleA);
        if (c.cycleA == 0xFFFF || c.cycleA == 0x4FFF) {
            for (uint32_t r = 0x012; r <= 0x01E; r += 2) set(r, 0xFFFF);
        } else {
            set(0x012, 0x2637);
            for (uint32_t r = 0x014; r <= 0x01E; r += 2) set(r, 0);
        }
        EXPECT_EQ(line(0)[0], c.expected);
    }
}

TEST_F(VDP2Draw, ZoomAndWholeDotScroll) {
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    character16(0x100);
    vram16(pageAddr, 0x2100);
    set(0x07A, 0x8000);  // zoom x 0.5: each map dot twice
    const uint32_t* row = line(0);
    EXPECT_EQ(row[0], argb(cramWord(33)));
    EXPECT_EQ(row[1], argb(cramWord(33)));
    EXPECT_EQ(row[2], argb(cramWord(34)));
    EXPECT_EQ(row[15], argb(cramWord(40)));
    // NBG2 scrolls by whole dots.
    set(0x020, 0x0004);
    set(0x0FA, 0x0001);
    set(0x090, 2);
    EXPECT_EQ(line(0)[0], argb(cramWord(35)));
}

TEST_F(VDP2Draw, TransparentDotBitDrawsPaletteEntryZero) {
    set(0x020, 0x0101);
    set(0x0F8, 0x0001);
    EXPECT_EQ(line(0)[0], argb(cramWord(2 * 16 * 0)));  // name 0: palette 0, dot 0
}

TEST_F(VDP2Draw, LineScrollYIgnoresZoom) {
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    character16(0x100);
    vram16(pageAddr, 0x2100);
    set(0x09A, 0x0004);  // line scroll y only: 4-byte entries
    set(0x0A2, 0x0000);  // table at 0
    set(0x07C, 0x0004);  // zoom y 4 would move line 1 to map row 4
    vram32(4, 0x00030000);  // line 1: y = 3.0 (integer in bits 26-16, fraction in 15-8)
    EXPECT_EQ(line(1)[0], argb(cramWord(32 + 4)));  // row 3 of the character starts at dot 4
}

// A line scroll entry is laid out as the scroll register pair: the integer in bits 26-16,
// the fraction in bits 15-8, bits 7-0 unused.
TEST_F(VDP2Draw, LineScrollXEntriesReadLikeTheScrollRegisters) {
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    character16(0x100);
    vram16(pageAddr, 0x2100);
    set(0x09A, 0x0002);  // line scroll x only, table at 0
    const struct {
        uint32_t entry;
        int column;  // of the character's row 0, whose dot c is c + 1
    } cases[] = {{0x00030000, 3}, {0x000300FF, 3}, {0x00038000, 3}, {0x00000300, 0}, {0x00050000, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        vram32(0, c.entry);
        EXPECT_EQ(line(0)[0], argb(cramWord(32 + c.column + 1)));
    }
}

TEST_F(VDP2Draw, DisplayOffAndBackScreenPerLine) {
    set(VDP2::BKTAU, 0x8000);
    vram16(backAddr + 2, 0x03E0);  // line 1's colour
    EXPECT_EQ(line(1)[5], argb(0x03E0));
    set(VDP2::TVMD, 0x0100);
    EXPECT_EQ(line(1)[5], argb(0x03E0));
    set(VDP2::TVMD, 0x0000);
    EXPECT_EQ(line(1)[5], 0xFF000000u);
}

TEST_F(VDP2Draw, PictureSizes) {
    struct Case {
        uint16_t tvmd;
        bool pal;
        int width, height, lines;
    } cases[] = {
        {0x8000, false, 320, 224, 224}, {0x8001, false, 352, 224, 224}, {0x8003, false, 704, 224, 224},
        {0x80D3, false, 704, 480, 240}, {0x8012, false, 640, 240, 240}, {0x8020, true, 320, 256, 256},
    };
    for (const Case& c : cases) {
        set(VDP2::TVMD, c.tvmd);
        v.setPAL(c.pal);
        EXPECT_EQ(v.beginFrame(), c.lines) << std::hex << c.tvmd;
        EXPECT_EQ(v.width(), c.width);
        EXPECT_EQ(v.height(), c.height);
    }
}

TEST_F(VDP2Draw, ColourCalculationAndOffset) {
    // NBG0 (RGB 0xF8 red) over the back screen (red 0xF8 too, via backRGB).
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    set(0x028, 0x0032);
    set(0x03C, 0x0001);
    vram16(0x20000, 0x8000 | 0x03E0);  // green 0xF8
    set(0x0EC, 0x0001);
    struct Case {
        const char* what;
        uint16_t ratio, ccctl, offsetEnable, offsetRed;
        uint32_t expected;
    } cases[] = {
        {"ratio 31 shows only the second", 31, 0x0001, 0, 0, 0xFFF80000},
        {"ratio 0: 31/32 top, 1/32 second", 0, 0x0001, 0, 0, 0xFF07F000},
        {"additive", 0, 0x0101, 0, 0, 0xFFF8F800},
        {"offset -256 turns red to 0", 31, 0x0001, 0x0001, 0x100, 0xFF000000},
        {"offset +0xFF saturates", 31, 0x0001, 0x0001, 0x0FF, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(0x108, c.ratio);
        set(0x0EC, c.ccctl);
        set(0x110, c.offsetEnable);
        set(0x114, c.offsetRed);
        EXPECT_EQ(line(0)[0], c.expected);
    }
}

TEST_F(VDP2Draw, VerticalCellScrollAndMosaic) {
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    character16(0x100);
    vram16(pageAddr, 0x2100);
    vram16(pageAddr + 2, 0x2100);
    // Vertical cell scroll: entry k moves dots 8k-8k+7; entry 1 = 1.0 line down.
    set(0x09A, 0x0001);
    set(0x09E, 0x6000);  // table at 0xC000
    vram32(0xC004, 0x00010000);
    const uint32_t* row = line(0);
    EXPECT_EQ(row[0], argb(cramWord(32 + 1)));
    EXPECT_EQ(row[8], argb(cramWord(32 + 2)));
    // Mosaic 4 wide (it switches vertical cell scroll off): dots 0-3 repeat dot 0.
    set(0x022, 0x0301);
    row = line(0);
    EXPECT_EQ(row[3], argb(cramWord(32 + 1)));
    EXPECT_EQ(row[4], argb(cramWord(32 + 5)));
    EXPECT_EQ(row[8], argb(cramWord(32 + 1)));
    // Vertical mosaic 2: line 1 repeats line 0.
    set(0x022, 0x1001);
    EXPECT_EQ(line(1)[0], argb(cramWord(32 + 1)));
}

TEST_F(VDP2Draw, SpecialPriority) {
    // NBG0 and NBG2 show the same cell; NBG2 through colour RAM offset 1 (256 entries on).
    set(0x020, 0x0005);
    set(0x0F8, 0x0003);
    set(0x0FA, 0x0003);
    set(0x0E4, 0x0100);
    character16(0x100);
    character16(0xD00);  // with control bit 14 name 0x2D00 is character 0xD00, unflipped
    vram16(pageAddr, 0x2100);
    const uint32_t nbg0 = argb(cramWord(32 + 1)), nbg2 = argb(cramWord(256 + 32 + 1));
    struct Case {
        const char* what;
        uint16_t mode, control, codes;
        uint32_t expected;
    } cases[] = {
        {"mode 0: equal priorities, NBG0 first", 0, 0x8000, 0, nbg0},
        {"mode 1 without the bit: priority 2", 1, 0x8000, 0, nbg2},
        {"mode 1 with the bit: priority 3", 1, 0x8200, 0, nbg0},
        {"mode 2, code bit of dot 1 set", 2, 0x8200, 0x0001, nbg0},
        {"mode 2, code bit of dot 1 clear", 2, 0x8200, 0x00FE, nbg2},
        {"one-word name with bit 14 never flips", 0, 0xC000, 0, nbg0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(0x0EA, c.mode);
        set(0x030, c.control);
        set(0x026, c.codes);
        vram16(pageAddr, c.control & 0x4000 ? 0x2D00 : 0x2100);  // 0x2D00 holds both flip bits
        EXPECT_EQ(line(0)[0], c.expected);
    }
}

TEST_F(VDP2Draw, Windows) {
    // NBG0: an RGB555 bitmap, opaque everywhere, over the red back screen.
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    set(0x028, 0x0032);
    set(0x03C, 0x0001);
    for (uint32_t x = 0; x < 512 * 128; ++x) vram16(0x20000 + 2 * x, 0xFC00);  // 128 rows
    const uint32_t shown = argb(0xFC00), cut = argb(backRGB);
    // Window 0 covers dots 10-19, window 1 dots 15-24 (registers in 640-dot units).
    set(0x0C0, 20), set(0x0C2, 0), set(0x0C4, 38), set(0x0C6, 100);
    set(0x0C8, 30), set(0x0CA, 0), set(0x0CC, 48), set(0x0CE, 100);
    struct Case {
        const char* what;
        uint16_t control;
        int x;
        uint32_t expected;
    } cases[] = {
        {"no window", 0x00, 12, shown},
        {"0x02 cuts inside window 0", 0x02, 10, cut},
        {"0x02 keeps outside", 0x02, 9, shown},
        {"0x03 cuts outside", 0x03, 9, cut},
        {"0x03 keeps inside", 0x03, 19, shown},
        {"OR of both windows", 0x0A, 22, cut},
        {"AND: only inside one is kept", 0x8A, 12, shown},
        {"AND: inside both is cut", 0x8A, 16, cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(0x0D0, c.control);
        EXPECT_EQ(line(0)[c.x], c.expected);
    }
    set(0x0D0, 0x02);
    EXPECT_EQ(line(101)[12], shown);  // below the window's last line
    set(0x0C4, 18);                   // end before start: covers nothing
    EXPECT_EQ(line(0)[10], shown);
    set(0x0C4, 0x3FE);                // past the line: ends at the last dot
    EXPECT_EQ(line(0)[319], cut);
    // Line window: window 0 from the table at 0x70000 (line 2: dots 4-5).
    set(0x0D8, 0x8003), set(0x0DA, 0x8000);
    vram32(0x70000 + 8, 0x0008000B);
    const uint32_t* row = line(2);
    EXPECT_EQ(row[3], shown);
    EXPECT_EQ(row[4], cut);
    EXPECT_EQ(row[5], cut);
    EXPECT_EQ(row[6], shown);
    // The colour calculation window turns blending off only inside.
    set(0x0D0, 0), set(0x0D8, 0), set(0x0C4, 38);
    set(0x0EC, 0x0001), set(0x108, 31);  // ratio 31: the back screen shows through
    set(0x0D6, 0x0200);
    row = line(0);
    EXPECT_EQ(row[12], shown);
    EXPECT_EQ(row[5], cut);
}

TEST_F(VDP2Draw, LineColourGradationAndExtendedCalculation) {
    // NBG0: green RGB bitmap on top (priority 2); NBG2: a palette cell below (priority 1).
    set(0x020, 0x0005);
    set(0x0F8, 0x0002);
    set(0x0FA, 0x0001);
    set(0x028, 0x0032);
    set(0x03C, 0x0001);
    vram16(0x20000, 0x8000 | 0x03E0);
    character16(0x100);
    vram16(pageAddr, 0x2100);
    set(0x108, 31);  // ratio 31: only the second colour shows
    set(0x0AA, 0x6000);
    vram16(0xC000, 5);  // line colour: colour RAM entry 5
    const uint32_t cS = VDP2::rgb555(cramWord(33)), back = VDP2::rgb555(backRGB);
    auto mean = [](uint32_t a, uint32_t b) {
        uint32_t r = 0;
        for (int s = 0; s <= 16; s += 8) r |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF)) >> 1) << s;
        return r;
    };
    struct Case {
        const char* what;
        uint16_t ccctl, insertion;
        uint32_t expected;
    } cases[] = {
        {"plain: the second layer", 0x0001, 0, 0xFF000000u | cS},
        {"line colour insertion", 0x0001, 0x0001, argb(cramWord(5))},
        {"gradation of NBG0 itself", 0xA001, 0x0001, 0xFF00F800u},
        {"extended: mean of second and third (back screen)", 0x0405, 0, 0xFF000000u | mean(cS, back)},
        {"extended, second not enabled", 0x0401, 0, 0xFF000000u | cS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(0x0EC, c.ccctl);
        set(0x0E8, c.insertion);
        EXPECT_EQ(line(0)[0], c.expected);
    }
}

TEST_F(VDP2Draw, SpriteLayerTypesPrioritiesAndShadows) {
    VDP1 vdp1;  // buffer 1 is on show while buffer 0 is drawn
    v.setSpriteSource(&vdp1);
    auto spriteDot = [&](int x, uint16_t w) {
        vdp1.frameBuffers[1][2 * x] = uint8_t(w >> 8);
        vdp1.frameBuffers[1][2 * x + 1] = uint8_t(w);
    };
    // NBG0 under it: a green RGB bitmap at priority 2, shadowable (0x0E2 bit 0).
    set(0x020, 0x0001);
    set(0x0F8, 0x0002);
    set(0x028, 0x0032);
    set(0x03C, 0x0001);
    for (uint32_t x = 0; x < 4; ++x) vram16(0x20000 + 2 * x, 0x8000 | 0x03E0);
    set(0x0E2, 0x0001);
    const uint32_t green = 0xFF00F800u;
    struct Case {
        const char* what;
        uint16_t tvmd, control, prio01, dot;
        int x;
        uint32_t expected;
    } cases[] = {
        {"type 0 palette dot above", 0x8000, 0x0000, 0x0003, 0x0005, 0, argb(cramWord(5))},
        {"equal priority: the sprite shows", 0x8000, 0x0000, 0x0002, 0x0005, 0, argb(cramWord(5))},
        {"below NBG0", 0x8000, 0x0000, 0x0001, 0x0005, 0, green},
        {"priority 0 draws nothing", 0x8000, 0x0000, 0x0000, 0x0005, 0, green},
        {"colour code 0 is transparent", 0x8000, 0x0000, 0x0003, 0x0000, 0, green},
        {"RGB dot (bit 15 with 0x0E0 bit 5)", 0x8000, 0x0020, 0x0003, 0x801F, 0, 0xFFF80000u},
        {"normal shadow halves NBG0", 0x8000, 0x0000, 0x0003, 0x07FE, 0, 0xFF007C00u},
        {"shadow of priority 0 does nothing", 0x8000, 0x0000, 0x0000, 0x07FE, 0, green},
        {"shadow below NBG0 does nothing", 0x8000, 0x0000, 0x0001, 0x07FE, 0, green},
        {"type 8 reads the low byte", 0x8000, 0x0008, 0x0003, 0x1205, 0, argb(cramWord(5))},
        {"704 dots: a word dot covers two", 0x8003, 0x0000, 0x0003, 0x0005, 1, argb(cramWord(5))},
        {"704 dots: a byte dot covers one", 0x8003, 0x0008, 0x0003, 0x0005, 1, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(VDP2::TVMD, c.tvmd);
        set(0x0E0, c.control);
        set(0x0F0, c.prio01);
        spriteDot(0, c.dot);
        EXPECT_EQ(line(0)[c.x], c.expected);
    }
    // MSB shadow (types 2-7, no sprite window, no RGB): a dot with bit 15 is halved when on top.
    set(VDP2::TVMD, 0x8000);
    set(0x0E0, 0x0002);
    set(0x0F0, 0x0003);
    set(0x0E2, 0x0000);
    spriteDot(0, 0x8005);
    EXPECT_EQ(line(0)[0], 0xFF000000u | ((VDP2::rgb555(cramWord(5)) >> 1) & 0x7F7F7F));
    // Sprite window: dots with bit 15 mark the window; 0x0D0 0x20 cuts NBG0 inside it.
    set(0x0E0, 0x0012);
    set(0x0F0, 0x0000);
    set(0x0D0, 0x0020);
    spriteDot(1, 0x8000);
    const uint32_t* row = line(0);
    EXPECT_EQ(row[1], argb(backRGB));
    EXPECT_EQ(row[2], green);
    // A window on the sprite layer (0x0D4 high byte) cuts its shadows with its dots: the
    // normal shadow at dot 0 halves NBG0 only where the sprite layer shows.
    set(0x0E0, 0x0000), set(0x0F0, 0x0003), set(0x0E2, 0x0001), set(0x0D0, 0x0000);
    spriteDot(1, 0), spriteDot(0, 0x07FE);
    set(0x0C0, 0), set(0x0C2, 0), set(0x0C4, 1), set(0x0C6, 0);  // window 0: dot 0 of line 0
    const struct {
        uint16_t spriteWindowControl;
        uint32_t dot0;
    } windowed[] = {{0x0000, 0xFF007C00u}, {0x0200, green}, {0x0300, 0xFF007C00u}};
    for (const auto& w : windowed) {
        SCOPED_TRACE(w.spriteWindowControl);
        set(0x0D4, w.spriteWindowControl);
        EXPECT_EQ(line(0)[0], w.dot0);
    }
}

TEST_F(VDP2Draw, DiagnosticSwitches) {
    set(0x020, 0x0001);
    set(0x0F8, 0x0001);
    set(0x028, 0x0032);
    set(0x03C, 0x0001);
    vram16(0x20000, 0x8000 | 0x03E0);
    set(0x0C2, 5), set(0x0C6, 5);  // window 0 on line 5 only
    set(0x0D0, 0x0003);             // outside window 0: line 0 is cut everywhere
    EXPECT_EQ(line(0)[0], argb(backRGB));
    v.switches.noWindows = true;
    EXPECT_EQ(line(0)[0], argb(0x03E0));
    set(0x0EC, 0x0001), set(0x108, 31), set(0x110, 0x0001), set(0x114, 0x100);
    v.switches.noColourFX = true;
    EXPECT_EQ(line(0)[0], argb(0x03E0));
    v.switches.hide = 1;
    EXPECT_EQ(line(0)[0], argb(backRGB));
}

// A still scene of two cell layers and a bitmap, pinned by its hash. With
// The picture is written to the test temporary folder as vdp2-scene.png for looking at.
TEST_F(VDP2Draw, TestSceneFrameHash) {
    set(0x020, 0x0007);
    set(0x0F8, 0x0301);
    set(0x0FA, 0x0002);
    set(0x028, 0x0116);  // NBG0: 256-colour bitmap 1024 x 256; NBG1: 16-colour 16 x 16 cells
    set(0x03C, 0x0001);
    set(0x02C, 0x0000);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 1024; ++x)
            v.vram[0x20000 + y * 1024 + x] = ((x / 16 + y / 16) & 1) ? uint8_t(16 + ((x + y) >> 3) % 200) : 0;
    // NBG1: a 16 x 16 diamond character repeated over its page at 0x8000 with flips.
    set(0x044, 0x0404), set(0x046, 0x0404);
    set(0x032, 0x8000);
    for (uint32_t cy = 0; cy < 16; ++cy)
        for (uint32_t cx = 0; cx < 16; ++cx) {
            const uint32_t cell = (cy >> 3) * 2 + (cx >> 3);
            const uint32_t a = 0x100 * 32 + cell * 32 + (cy & 7) * 4 + (cx & 7) / 2;
            const uint32_t d = (cx + cy < 12) ? (cx + cy) % 15 + 1 : 0;
            v.vram[a] = uint8_t(cx & 1 ? (v.vram[a] & 0xF0) | d : (v.vram[a] & 0x0F) | d << 4);
        }
    for (uint32_t i = 0; i < 32 * 32; ++i)
        vram16(pageAddr + 2 * i, uint16_t((i % 5) << 12 | (i % 3 == 0 ? 0x400 : 0) | (i % 7 == 0 ? 0x800 : 0) | 0x40));
    // NBG2: 16 colours, a stripe character, scrolled.
    character16(0x200);
    set(0x048, 0x0505), set(0x04A, 0x0505);
    for (uint32_t i = 0; i < 64 * 64; ++i) vram16(0xA000 + 2 * i, (i / 64 + i) % 4 == 0 ? 0x6200 : 0);
    set(0x090, 5), set(0x092, 3);
    set(0x074, 0x0010), set(0x080, 0x0007);
    set(0x0E4, 0x0000);
    for (int i = 0; i < 1024; ++i) cram16(i, uint16_t((i * 2731) & 0x7FFF));
    v.beginFrame();
    for (int y = 0; y < v.height(); ++y) v.drawPictureLine(y);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(v.output());
    const uint32_t hash = Checksums::crc32(std::span(bytes, size_t(v.width()) * size_t(v.height()) * 4));
    {
        std::filesystem::create_directories(VANTILE_TEST_OUTPUT);  // beside the build, not the temporary folder
        const std::string png = std::string(VANTILE_TEST_OUTPUT) + "/vdp2-scene.png";
        const auto file = PNG::encode(v.output(), v.width(), v.height());
        std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    EXPECT_EQ(hash, 0xB0AB71C9u) << std::hex << hash;
}

}  // namespace
