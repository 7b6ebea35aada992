// The picture unit: memory ports, latches, status flags, sprite limits and the line
// renderer's layers, colour math and frame size.

#include <gtest/gtest.h>

#include "systems/snes/PPU.hpp"
#include "systems/snes/SNESMachine.hpp"
#include "systems/snes/tests/ImageBuilder.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

// The members depend on their order: the machine is built from the cartridge, and p is a reference
// into the machine, so m must be declared before it. The constructor powers the machine, so each
// rig starts from power-on state and a test sets just the registers it needs.
struct PpuRig {
    Cartridge cart{loROM()};
    SNESMachine m{cart};
    PPU& p = *m.ppu;
    PpuRig() { m.power(); }
    void w(int reg, uint8_t v) { p.writeRegister(reg, v); }
    uint8_t r(int reg) { return p.readRegister(reg, 0xEE); }
    // Draws line `line` whole and returns its first work row.
    const uint32_t* drawLine(int line) {
        m.hcounter = 0;
        p.lineStarted(line);
        p.lineStarted(line + 1);
        return &p.work[static_cast<size_t>(line - 1) * 512];
    }
    // Writes one CGRAM entry: the index goes first, then the low and the high byte, since the port
    // takes a colour as two writes.
    void colour(int index, uint16_t c) {
        w(0x21, static_cast<uint8_t>(index));
        w(0x22, static_cast<uint8_t>(c));
        w(0x22, static_cast<uint8_t>(c >> 8));
    }
};

// Gives the full-brightness pixel for a 15-bit colour with red in the low five bits. Repeating the
// top bits at the bottom stretches 0-31 to 0-255: 31 gives 248 | 7 = 255 and 16 gives 128 | 4 =
// 132. It matches drawn pixels only while register $2100 holds brightness 15.
uint32_t argb(uint16_t c) {
    auto e = [](int v) { return static_cast<uint32_t>((v << 3) | (v >> 2)); };
    return 0xFF000000 | e(c & 31) << 16 | e((c >> 5) & 31) << 8 | e((c >> 10) & 31);
}

TEST(SNESPicture, VRAMPorts) {
    PpuRig t;
    t.p.vram[0x100] = 0x1111;
    t.p.vram[0x101] = 0x2222;
    t.w(0x15, 0x00);  // increment on the low byte, step 1
    t.w(0x16, 0x00);
    t.w(0x17, 0x01);
    // Reads come from a prefetch latch. Setting the address loads it with 0x1111; a read returns
    // the latch, refills it from the current address and then steps. The first refill is from
    // 0x100 again, so 0x11 comes twice before 0x22.
    EXPECT_EQ(t.r(0x39), 0x11);
    EXPECT_EQ(t.r(0x39), 0x11);
    EXPECT_EQ(t.r(0x39), 0x22);
    // Bit 7 moves the step to the high byte. Two low writes therefore hit the same word, the
    // second replacing 0xAB with 0xCD, and the high write completes 0x12CD and advances to 0x201.
    t.w(0x15, 0x80);
    t.w(0x16, 0x00);
    t.w(0x17, 0x02);
    t.w(0x18, 0xAB);
    t.w(0x18, 0xCD);
    EXPECT_EQ(t.p.vramAddress, 0x200);
    t.w(0x19, 0x12);
    EXPECT_EQ(t.p.vram[0x200], 0x12CD);
    EXPECT_EQ(t.p.vramAddress, 0x201);
    // Display on and a visible line: the write is dropped, the address still moves.
    t.w(0x00, 0x0F);
    t.m.vcounter = 100;
    t.w(0x18, 0x55);
    t.w(0x19, 0x66);
    EXPECT_EQ(t.p.vram[0x201], 0);
    EXPECT_EQ(t.p.vramAddress, 0x202);
}

TEST(SNESPicture, OAMAndLatches) {
    PpuRig t;
    t.w(0x02, 0x00);
    t.w(0x03, 0x00);
    t.w(0x04, 0x11);
    EXPECT_EQ(t.p.oam[0], 0);  // even byte waits in the latch
    t.w(0x04, 0x22);
    EXPECT_EQ(t.p.oam[0], 0x11);
    EXPECT_EQ(t.p.oam[1], 0x22);
    t.w(0x02, 0x00);
    t.w(0x03, 0x01);  // high table
    t.w(0x04, 0x33);
    // Byte 512 is written at once: the pairing latch serves the first 512 bytes only.
    EXPECT_EQ(t.p.oam[512], 0x33);

    // Reading $2137 latches both counters. At four clocks a dot, 400 becomes dot 100. The position
    // ports give the low byte and then the ninth bit, each with its own toggle, so after the reset
    // below $213D starts again at 0x23.
    t.m.hcounter = 400;
    t.m.vcounter = 0x123;
    t.r(0x37);
    EXPECT_EQ(t.r(0x3C), 100);
    EXPECT_EQ(t.r(0x3C) & 1, 0);
    EXPECT_EQ(t.r(0x3D), 0x23);
    t.r(0x3F);  // resets both toggles
    EXPECT_EQ(t.r(0x3D), 0x23);
    // While bit 7 of wrio is low, the latch flag in bit 6 stays set however often it is read; with
    // bit 7 high it reads clear here.
    t.m.wrio = 0x00;
    EXPECT_TRUE(t.r(0x3F) & 0x40);
    EXPECT_TRUE(t.r(0x3F) & 0x40);
    t.m.wrio = 0x80;
    EXPECT_FALSE(t.r(0x3F) & 0x40);
}

TEST(SNESPicture, ColourTableBrightness) {
    // The table is indexed by brightness * 32768 + colour. Level 0 is opaque black, and the other
    // levels checked fit (level + 1) / 16: at level 7 red is 255 * 8 / 16, cut down to 0x7F.
    const auto& table = PPU::colorTable();
    EXPECT_EQ(table[0 * 32768 + 0x7FFF], 0xFF000000u);
    EXPECT_EQ(table[15 * 32768 + 0x7FFF], 0xFFFFFFFFu);
    EXPECT_EQ(table[15 * 32768 + 0x001F], 0xFFFF0000u);
    EXPECT_EQ(table[7 * 32768 + 0x001F], 0xFF7F0000u);
}

TEST(SNESPicture, SpriteRangeOver) {
    PpuRig t;
    t.w(0x00, 0x0F);
    // Puts 33 sprites on the tested line, one over the limit of 32, and parks the other 95 at Y
    // 240, below the picture. The separate limit on tiles is not reached, so timeOver must stay
    // clear.
    for (int n = 0; n < 128; ++n) {
        t.p.oam[4 * n] = static_cast<uint8_t>(n < 33 ? n * 2 : 0);
        t.p.oam[4 * n + 1] = static_cast<uint8_t>(n < 33 ? 10 : 240);
    }
    t.drawLine(12);
    EXPECT_TRUE(t.p.rangeOver);
    EXPECT_FALSE(t.p.timeOver);
    t.w(0x00, 0x8F);
    t.p.lineStarted(0);  // forced blank keeps the flags
    EXPECT_TRUE(t.p.rangeOver);
    t.w(0x00, 0x0F);
    t.p.lineStarted(0);
    EXPECT_FALSE(t.p.rangeOver);
}

TEST(SNESPicture, ColourMathAndBackdrop) {
    struct Case {
        const char* what;
        uint8_t cgwsel, cgadsub;
        uint16_t backdrop, fixed, expected;
    };
    // In cgadsub, 0x20 enables math on the backdrop, 0x40 halves and 0x80 subtracts. Halving gives
    // (0x10 + 0x08) / 2 = 0x0C. With cgwsel 0x02 the operand is the sub screen; as that is empty,
    // the fixed colour stands in and the halving is dropped, leaving 0x18.
    const Case cases[] = {
        {"no math", 0x00, 0x00, 0x0010, 0x0008, 0x0010},
        {"add fixed", 0x00, 0x20, 0x0010, 0x0008, 0x0018},
        {"add clamps at 31", 0x00, 0x20, 0x001F, 0x001F, 0x001F},
        {"add halved", 0x00, 0x60, 0x0010, 0x0008, 0x000C},
        {"subtract clamps at 0", 0x00, 0xA0, 0x0004, 0x0008, 0x0000},
        {"transparent sub screen adds fixed unhalved", 0x02, 0x60, 0x0010, 0x0008, 0x0018},
        {"main never visible, no math: black", 0xC0, 0x00, 0x0010, 0x0008, 0x0000},
    };
    for (const Case& c : cases) {
        PpuRig t;
        t.w(0x00, 0x0F);
        t.colour(0, c.backdrop);
        t.w(0x30, c.cgwsel);
        t.w(0x31, c.cgadsub);
        // Bit 5 selects the red component, so the cases' colours must stay within 0-31, red alone.
        t.w(0x32, static_cast<uint8_t>(0x20 | (c.fixed & 31)));
        const uint32_t* row = t.drawLine(10);
        EXPECT_EQ(row[0], argb(c.expected)) << c.what;
        EXPECT_EQ(row[511], argb(c.expected)) << c.what;
    }
}

TEST(SNESPicture, BackgroundPaletteBaseAndMode7Outside) {
    PpuRig t;
    t.w(0x00, 0x0F);
    // Mode 0, BG3: a 2 bpp tile of colour 1 everywhere uses CGRAM 64 + 1.
    t.w(0x05, 0x00);
    t.w(0x09, 0x04);  // BG3 map at $0400
    t.w(0x0C, 0x01);  // BG3 characters at $1000
    for (int i = 0; i < 1024; ++i) t.p.vram[0x400 + i] = 0x0001;
    // A 2 bpp tile takes 8 words, so tile 1 starts at 0x1008. The low byte of a word is plane 0,
    // and 0xFF there gives colour 1 in all eight dots.
    for (int r = 0; r < 8; ++r) t.p.vram[0x1008 + r] = 0x00FF;  // tile 1, plane 0
    t.colour(65, 0x03E0);
    t.w(0x2C, 0x04);
    EXPECT_EQ(t.drawLine(20)[100], argb(0x03E0));

    // Mode 7 with repeat 2: outside the plane is transparent and the backdrop shows.
    PpuRig s;
    s.w(0x00, 0x0F);
    s.w(0x05, 0x07);
    s.w(0x1A, 0x80);
    // The mode 7 registers take two writes, low byte first, so this pair makes 0x0100, which is
    // 1.0 with eight fraction bits.
    s.w(0x1B, 0x00);
    s.w(0x1B, 0x01);  // A = 1.0
    s.w(0x1E, 0x00);
    s.w(0x1E, 0x01);  // D = 1.0
    s.w(0x0D, 0x00);
    s.w(0x0D, 0x10);  // scroll far to the right: x = 4096 + dot
    // Mode 7 keeps the tile map in the low bytes and the pixels in the high bytes. This word makes
    // the whole plane tile 0 with colour 1, so once wrapping is on, any position shows CGRAM entry
    // 1.
    for (auto& word : s.p.vram) word = 0x0100;
    s.colour(0, 0x001F);
    s.colour(1, 0x7C00);
    s.w(0x2C, 0x01);
    EXPECT_EQ(s.drawLine(30)[0], argb(0x001F));
    s.w(0x1A, 0x00);  // wrap: the plane repeats
    EXPECT_EQ(s.drawLine(31)[0], argb(0x7C00));
}

TEST(SNESPicture, HighResolutionLineWidensTheFrame) {
    PpuRig t;
    t.w(0x00, 0x0F);
    t.p.lineStarted(0);
    t.drawLine(1);
    t.p.finishFrame();
    EXPECT_EQ(t.p.frameWidth, 256);
    EXPECT_EQ(t.p.frameHeight, 224);
    t.p.lineStarted(0);
    t.w(0x05, 0x05);
    t.drawLine(50);
    t.p.finishFrame();
    EXPECT_EQ(t.p.frameWidth, 512);
    EXPECT_EQ(t.p.frameHeight, 224);
    // Interlace weaves both fields: 512 x 448, the odd field on odd rows.
    t.w(0x05, 0x01);
    t.w(0x33, 0x01);
    t.colour(0, 0x001F);
    t.m.field = true;
    t.p.lineStarted(0);
    t.drawLine(10);
    t.p.finishFrame();
    EXPECT_EQ(t.p.frameWidth, 512);
    EXPECT_EQ(t.p.frameHeight, 448);
    EXPECT_EQ(t.p.framebuffer[static_cast<size_t>(9 * 2 + 1) * 512], argb(0x001F));
}

}  // namespace

namespace {

TEST(SNESPicture, LargeSpriteTilesAndFlip) {
    for (bool flip : {false, true}) {
        PpuRig t;
        t.w(0x00, 0x0F);
        t.w(0x01, 0x00);  // sprites at word 0, 8x8 / 16x16
        // Fills a 4 bpp tile with one colour. Its 16 words are planes 0-1 for the eight rows, then
        // planes 2-3, so colour 4 sets only the low bytes of the second half.
        auto solid = [&](int tile, int colour) {
            for (int r = 0; r < 8; ++r) {
                uint16_t planes01 = static_cast<uint16_t>(((colour & 1) ? 0x00FF : 0) | ((colour & 2) ? 0xFF00 : 0));
                uint16_t planes23 = static_cast<uint16_t>(((colour & 4) ? 0x00FF : 0) | ((colour & 8) ? 0xFF00 : 0));
                t.p.vram[tile * 16 + r] = planes01;
                t.p.vram[tile * 16 + 8 + r] = planes23;
            }
        };
        // A 16x16 sprite takes its right half from the next tile and its lower half from 16 tiles
        // on, hence 0x00, 0x01, 0x10 and 0x11.
        solid(0x00, 1);
        solid(0x01, 2);
        solid(0x10, 3);
        solid(0x11, 4);
        for (int c = 1; c <= 4; ++c) t.colour(128 + c, static_cast<uint16_t>(c * 0x0421));
        for (int n = 1; n < 128; ++n) t.p.oam[4 * n + 1] = 0xF0;
        t.p.oam[0] = 16;
        t.p.oam[1] = 0;
        t.p.oam[2] = 0;
        t.p.oam[3] = static_cast<uint8_t>(0x30 | (flip ? 0x40 : 0));
        t.p.oam[512] = 0x02;  // sprite 0 large
        t.w(0x2C, 0x10);
        const uint32_t* top = t.drawLine(1);
        EXPECT_EQ(top[2 * 16], argb(flip ? 2 * 0x0421 : 0x0421)) << flip;
        EXPECT_EQ(top[2 * 24], argb(flip ? 0x0421 : 2 * 0x0421)) << flip;
        EXPECT_EQ(top[2 * 32], argb(0)) << flip;
        const uint32_t* lower = t.drawLine(9);
        EXPECT_EQ(lower[2 * 16], argb(flip ? 4 * 0x0421 : 3 * 0x0421)) << flip;
        EXPECT_EQ(lower[2 * 31], argb(flip ? 3 * 0x0421 : 4 * 0x0421)) << flip;
    }
}

}  // namespace

namespace {

TEST(SNESPicture, WindowsMaskLayersAndColourMath) {
    struct Case {
        const char* what;
        uint8_t w12sel, wobjsel, wbglog, tmw, cgwsel;
        bool insideIsBackdrop, outsideIsBackdrop;
    };
    // In w12sel, 0x02 and 0x08 enable windows 1 and 2 for BG1 and 0x01 inverts window 1; wbglog
    // 0x02 picks XOR. Both windows cover dots 10-20, so at dot 15 XOR sees two hits and masks
    // nothing, while OR masks.
    const Case cases[] = {
        {"window 1 masks BG1 inside", 0x02, 0x00, 0x00, 0x01, 0x00, true, false},
        {"inverted window 1 masks outside", 0x03, 0x00, 0x00, 0x01, 0x00, false, true},
        {"window 1 XOR window 2 (both cover): nothing masked", 0x0A, 0x00, 0x02, 0x01, 0x00, false, false},
        {"window 1 OR window 2 masks inside", 0x0A, 0x00, 0x00, 0x01, 0x00, true, false},
        {"no window enabled in TMW: nothing masked", 0x02, 0x00, 0x00, 0x00, 0x00, false, false},
    };
    for (const Case& c : cases) {
        PpuRig t;
        t.w(0x00, 0x0F);
        t.w(0x05, 0x01);
        t.w(0x07, 0x04);  // BG1 map at $0400, characters at 0
        for (int i = 0; i < 1024; ++i) t.p.vram[0x400 + i] = 0x0001;
        for (int r = 0; r < 8; ++r) t.p.vram[16 + r] = 0x00FF;  // 4 bpp tile 1, colour 1
        t.colour(0, 0x001F);
        t.colour(1, 0x03E0);
        t.w(0x26, 10);
        t.w(0x27, 20);
        t.w(0x28, 10);
        t.w(0x29, 20);
        t.w(0x23, c.w12sel);
        t.w(0x25, c.wobjsel);
        t.w(0x2A, c.wbglog);
        t.w(0x2E, c.tmw);
        t.w(0x30, c.cgwsel);
        t.w(0x2C, 0x01);
        const uint32_t* row = t.drawLine(40);
        EXPECT_EQ(row[2 * 15], argb(c.insideIsBackdrop ? 0x001F : 0x03E0)) << c.what;
        EXPECT_EQ(row[2 * 30], argb(c.outsideIsBackdrop ? 0x001F : 0x03E0)) << c.what;
    }
}

}  // namespace

namespace {

TEST(SNESPicture, MidLineWriteTakesEffectAtTheCurrentDot) {
    PpuRig t;
    t.w(0x00, 0x0F);
    t.colour(0, 0x7FFF);
    t.m.hcounter = 0;
    t.p.lineStarted(50);
    // The 55 clocks are the offset before dot 0, so this is dot (455 - 55) / 4 = 100. The counter
    // must be set before the write, because the write's place in the line is taken from it: dot 99
    // keeps brightness 15 and dot 100 has 7.
    t.m.hcounter = 55 + 4 * 100;
    t.w(0x00, 0x07);
    t.p.lineStarted(51);
    const uint32_t* row = &t.p.work[49 * 512];
    const auto& table = PPU::colorTable();
    EXPECT_EQ(row[2 * 99], table[15 * 32768 + 0x7FFF]);
    EXPECT_EQ(row[2 * 100], table[7 * 32768 + 0x7FFF]);
}

}  // namespace

namespace {

TEST(SNESPicture, PseudoHiresShowsTheSubScreenOnEvenPixels) {
    PpuRig t;
    t.w(0x00, 0x0F);
    t.w(0x05, 0x01);
    t.w(0x07, 0x04);  // BG1 map at $0400, characters at 0
    for (int i = 0; i < 1024; ++i) t.p.vram[0x400 + i] = 0x0001;
    for (int r = 0; r < 8; ++r) t.p.vram[16 + r] = 0x00FF;  // 4 bpp tile 1, colour 1
    t.colour(0, 0x001F);
    t.colour(1, 0x03E0);
    t.w(0x2C, 0x01);  // BG1 on the main screen only: the sub screen is the backdrop
    t.w(0x2D, 0x00);
    t.w(0x33, 0x08);
    const uint32_t* row = t.drawLine(10);
    // Dot 10 covers entries 20 and 21: the sub screen's pixel on the even one, the main screen's
    // on the odd one. The empty sub screen shows CGRAM entry 0.
    EXPECT_EQ(row[21], argb(0x03E0));
    EXPECT_EQ(row[20], argb(0x001F));
    t.p.finishFrame();
    EXPECT_EQ(t.p.frameWidth, 512);
}

TEST(SNESPicture, Mode1HighBG3IsInFrontOfEverySprite) {
    for (bool bg3Priority : {false, true}) {
        PpuRig t;
        t.w(0x00, 0x0F);
        // Bit 3 of the mode register lifts high-priority BG3 tiles above sprites of priority 3.
        // Without it the same tile lies behind the sprite. BG3 uses CGRAM 1 and the sprite 129, so
        // the colour tells which one is in front.
        t.w(0x05, bg3Priority ? 0x09 : 0x01);
        t.w(0x09, 0x04);  // BG3 map at $0400
        t.w(0x0C, 0x01);  // BG3 characters at $1000
        for (int i = 0; i < 1024; ++i) t.p.vram[0x400 + i] = 0x2001;  // tile 1, high priority
        for (int r = 0; r < 8; ++r) t.p.vram[0x1008 + r] = 0x00FF;
        for (int r = 0; r < 8; ++r) t.p.vram[r] = 0x00FF;  // sprite tile 0, colour 1
        for (int n = 1; n < 128; ++n) t.p.oam[4 * n + 1] = 0xF0;
        t.p.oam[0] = 0;
        t.p.oam[1] = 0;
        t.p.oam[2] = 0;
        t.p.oam[3] = 0x30;  // sprite priority 3
        t.colour(1, 0x03E0);
        t.colour(129, 0x7C00);
        t.w(0x2C, 0x14);
        EXPECT_EQ(t.drawLine(2)[4], argb(bg3Priority ? 0x03E0 : 0x7C00)) << bg3Priority;
    }
}

TEST(SNESPicture, CounterLatchSkipsTheTwoLongDots) {
    struct Case {
        int64_t lineLength, hcounter, dot;
    };
    PpuRig t;
    // On a 1364-clock line each long dot passed takes two clocks off before dividing by 4: (1300 -
    // 2) / 4 = 324, (1311 - 4) / 4 = 326 and (1320 - 4) / 4 = 329. A 1360-clock line has no long
    // dots, so 1320 / 4 = 330.
    for (const Case& c : {Case{1364, 1292, 323}, Case{1364, 1300, 324}, Case{1364, 1311, 326},
                          Case{1364, 1320, 329}, Case{1360, 1320, 330}}) {
        t.m.lineLength = c.lineLength;
        t.m.hcounter = c.hcounter;
        t.p.latchCounters();
        EXPECT_EQ(t.p.latchedH, c.dot) << c.lineLength << " " << c.hcounter;
    }
}

}  // namespace
