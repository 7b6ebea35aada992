#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "systems/nes/Mapper.hpp"
#include "systems/nes/NESPalette.hpp"
#include "systems/nes/PPU.hpp"

using namespace vantile;
using namespace vantile::nes;

namespace {

// A picture unit on 8 KB of pattern RAM and the console's nametable RAM (horizontal
// mirroring), driven dot by dot as the machine does.
struct PPUBench {
    explicit PPUBench(NESRegion region = NESRegion::ntsc) : ppu(region, map, nullptr, NESPalette::ntsc()) {
        for (int i = 0; i < 8; ++i) map.chr[i] = &chr[i * 1024];
        map.chrWritable = 0xFF;
        map.nt[0] = map.nt[1] = &map.ciram[0];
        map.nt[2] = map.nt[3] = &map.ciram[1024];
        map.ntWritable = 0x0F;
    }
    void dot() {
        ppu.tick();
        ppu.nextDotTime += ppu.dotLength;
    }
    void dots(int64_t n) {
        for (int64_t i = 0; i < n; ++i) dot();
    }
    // Ticks until the unit stands at (line, dot), that dot not yet done.
    void runTo(int line, int d) {
        for (int guard = 0; guard < 400000; ++guard) {
            if (ppu.scanline == line && ppu.dot == d) return;
            dot();
        }
        FAIL() << "never reached line " << line << " dot " << d;
    }
    // Past the first pre-render line, so register writes take effect.
    void warmUp() {
        runTo(ppu.preRenderLine, 2);
        runTo(0, 0);
    }
    int64_t now() const { return ppu.nextDotTime - 1; }
    uint8_t read(int reg) { return ppu.readRegister(0x2000 + reg, now()); }
    void write(int reg, uint8_t value) { ppu.writeRegister(0x2000 + reg, value, now()); }
    void setAddress(int address) {
        write(6, static_cast<uint8_t>(address >> 8));
        write(6, static_cast<uint8_t>(address));
        dots(2);
    }
    void fillNametable(uint8_t tile) {
        setAddress(0x2000);
        for (int i = 0; i < 960; ++i) write(7, tile);
    }
    void solidTile(int tile) {
        for (int row = 0; row < 8; ++row) chr[tile * 16 + row] = 0xFF;
    }
    uint32_t pixel(int x, int y) const { return ppu.framebuffer[y * 256 + x]; }
    uint32_t colour(int index) const { return NESPalette::ntsc()[index]; }

    PPUMap map;
    std::array<uint8_t, 8192> chr{};
    PPU ppu;
};

int64_t frameDots(PPUBench& b) {
    b.runTo(0, 0);
    int64_t n = 0;
    do {
        b.dot();
        ++n;
    } while (!(b.ppu.scanline == 0 && b.ppu.dot == 0));
    return n;
}

}  // namespace

TEST(NESPalette, MatchesTheColourTableWithoutEmphasis) {
    static constexpr uint32_t expected[64] = {
        0x626262, 0x001FB2, 0x2404C8, 0x5200B2, 0x730076, 0x800024, 0x730B00, 0x522800, 0x244400, 0x005700, 0x005C00,
        0x005324, 0x003C76, 0x000000, 0x000000, 0x000000, 0xABABAB, 0x1750FF, 0x552AFF, 0x9410FF, 0xC208C5, 0xD31655,
        0xC23400, 0x945B00, 0x558100, 0x179B00, 0x00A200, 0x009555, 0x0077C5, 0x000000, 0x000000, 0x000000, 0xFFFFFF,
        0x65A0FF, 0xA679FF, 0xE75EFF, 0xFF56FF, 0xFF64A6, 0xFF8332, 0xE7AC00, 0xA6D300, 0x65EF00, 0x36F632, 0x24E9A6,
        0x36C9FF, 0x4E4E4E, 0x000000, 0x000000, 0xFFFFFF, 0xC1D9FF, 0xDBC9FF, 0xF6BEFF, 0xFFBBFF, 0xFFC1DB, 0xFFCDAD,
        0xF6DE8B, 0xDBED7E, 0xC1F88B, 0xAEFCAD, 0xA7F6DB, 0xAEE9FF, 0xB8B8B8, 0x000000, 0x000000};
    const auto& table = NESPalette::ntsc();
    ASSERT_EQ(table.size(), 512u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(table[i], 0xFF000000u | expected[i]) << "colour " << i;
    // Red emphasis darkens green and blue more than red.
    uint32_t grey = table[0x30], red = table[0x30 + 64];
    EXPECT_LT(red & 0xFF, grey & 0xFF);
    EXPECT_GT((red >> 16) & 0xFF, red & 0xFF);
}

// The backdrop's colour row is the emphasis bits; PAL and Dendy consoles wire red and
// green the other way round. Greyscale keeps only the level bits of the colour.
TEST(NESPalette, EmphasisRowAndGreyscaleOfTheBackdrop) {
    struct Case {
        NESRegion region;
        uint8_t mask;
        int index;  // into the 512-entry table
    };
    const Case cases[] = {
        {NESRegion::ntsc, 0x20, 1 * 64 + 0x16}, {NESRegion::ntsc, 0x40, 2 * 64 + 0x16},
        {NESRegion::pal, 0x20, 2 * 64 + 0x16},  {NESRegion::pal, 0x40, 1 * 64 + 0x16},
        {NESRegion::dendy, 0x20, 2 * 64 + 0x16}, {NESRegion::pal, 0x80, 4 * 64 + 0x16},
        {NESRegion::ntsc, 0x01, 0x10},           {NESRegion::pal, 0x61, 3 * 64 + 0x10},
    };
    for (const Case& c : cases) {
        PPUBench b(c.region);
        b.warmUp();
        b.setAddress(0x3F00);
        b.write(7, 0x16);
        b.setAddress(0x0000);
        b.write(1, c.mask);  // rendering off: the backdrop, palette entry 0
        b.runTo(10, 100);
        EXPECT_EQ(b.pixel(50, 10), b.colour(c.index))
            << "region " << int(c.region) << " mask " << int(c.mask);
    }
}

// --- Vertical blank and NMI ------------------------------------------------------------

TEST(PPUTiming, VerticalBlankStartsAtDotOneOfLine241AndEndsOnThePreRenderLine) {
    PPUBench b;
    b.warmUp();
    b.write(0, 0x80);
    b.runTo(241, 1);
    EXPECT_FALSE(b.ppu.vblank);
    EXPECT_FALSE(b.ppu.nmiOutput);
    int64_t setTime = b.ppu.nextDotTime;
    b.dot();
    EXPECT_TRUE(b.ppu.vblank);
    EXPECT_TRUE(b.ppu.frameReady);
    EXPECT_TRUE(b.ppu.nmiOutput);
    EXPECT_FALSE(b.ppu.nmiLevelAt(setTime - 1));
    EXPECT_TRUE(b.ppu.nmiLevelAt(setTime));

    b.runTo(261, 1);
    EXPECT_TRUE(b.ppu.vblank);
    b.dot();
    EXPECT_FALSE(b.ppu.vblank);
    EXPECT_FALSE(b.ppu.nmiOutput);
}

TEST(PPUTiming, StatusReadRacingTheFlagSuppressesFlagAndNMI) {
    struct Case {
        int dot;  // where the unit stands when $2002 is read
        uint8_t bit7;
        bool vblankAfter;
        bool nmiRaised;
    };
    for (Case c : {Case{0, 0x00, true, true}, Case{1, 0x00, false, false}, Case{2, 0x80, false, true}}) {
        PPUBench b;
        b.warmUp();
        b.write(0, 0x80);
        b.runTo(241, c.dot);
        const int64_t setTime = b.ppu.nextDotTime + (1 - c.dot) * b.ppu.dotLength;
        uint8_t status = b.read(2);
        b.runTo(241, 3);
        bool raised = b.ppu.nmiLevelAt(setTime);
        EXPECT_EQ(status & 0x80, c.bit7) << "dot " << c.dot;
        EXPECT_EQ(b.ppu.vblank, c.vblankAfter) << "dot " << c.dot;
        EXPECT_EQ(raised, c.nmiRaised) << "dot " << c.dot;
    }
}

TEST(PPUTiming, EnablingNMIDuringVerticalBlankRaisesItAtOnceAndDisablingCancels) {
    PPUBench b;
    b.warmUp();
    b.runTo(245, 0);
    ASSERT_TRUE(b.ppu.vblank);
    EXPECT_FALSE(b.ppu.nmiOutput);
    int64_t t = b.now();
    b.write(0, 0x80);
    EXPECT_TRUE(b.ppu.nmiOutput);
    EXPECT_TRUE(b.ppu.nmiLevelAt(t));
    EXPECT_FALSE(b.ppu.nmiLevelAt(t - 1));
    b.dot();
    b.write(0, 0x00);
    EXPECT_FALSE(b.ppu.nmiOutput);
    EXPECT_TRUE(b.ppu.nmiLevelAt(t + 1));
    // Reading the status clears the flag, so enabling again does nothing.
    b.read(2);
    b.write(0, 0x80);
    EXPECT_FALSE(b.ppu.nmiOutput);
}

TEST(PPUTiming, WritesAreIgnoredUntilTheFirstPreRenderLine) {
    PPUBench b;
    b.write(0, 0x80);
    b.write(1, 0x1E);
    b.write(5, 0x10);
    EXPECT_EQ(b.ppu.ctrl, 0);
    EXPECT_EQ(b.ppu.mask, 0);
    EXPECT_FALSE(b.ppu.w);
    b.write(3, 0x20);  // OAMADDR is not held
    EXPECT_EQ(b.ppu.oamAddr, 0x20);
    b.warmUp();
    b.write(0, 0x80);
    EXPECT_EQ(b.ppu.ctrl, 0x80);
}

TEST(PPUTiming, OddFramesAreOneDotShorterOnlyWithRenderingOnNTSC) {
    PPUBench ntsc;
    ntsc.warmUp();
    EXPECT_EQ(frameDots(ntsc), 341 * 262);
    EXPECT_EQ(frameDots(ntsc), 341 * 262);
    ntsc.write(1, 0x08);
    frameDots(ntsc);
    int64_t a = frameDots(ntsc), c = frameDots(ntsc);
    EXPECT_EQ(a + c, 2 * 341 * 262 - 1);
    EXPECT_NE(a, c);

    // The enable must be in effect by dot 339 of the pre-render line, counting the
    // skip's own one-dot-shorter delay: a write standing at dot 338 arms it, at 339 not.
    for (int writeDot : {338, 339}) {
        PPUBench b;
        b.warmUp();
        ASSERT_TRUE(b.ppu.oddFrame);
        b.runTo(261, writeDot);
        b.write(1, 0x08);
        b.runTo(261, 339);
        b.dot();
        EXPECT_EQ(b.ppu.scanline == 0 && b.ppu.dot == 0, writeDot == 338) << "write at dot " << writeDot;
    }

    PPUBench pal(NESRegion::pal);
    pal.warmUp();
    pal.write(1, 0x08);
    EXPECT_EQ(frameDots(pal), 341 * 312);
    EXPECT_EQ(frameDots(pal), 341 * 312);
}

TEST(PPUTiming, DendyStartsVerticalBlankOnLine291) {
    PPUBench b(NESRegion::dendy);
    b.runTo(241, 2);
    EXPECT_FALSE(b.ppu.vblank);
    b.runTo(291, 2);
    EXPECT_TRUE(b.ppu.vblank);
}

// --- Registers -------------------------------------------------------------------------

TEST(PPURegisters, ScrollAndAddressWritesFillTheTemporaryAddress) {
    PPUBench b;
    b.warmUp();
    b.write(0, 0x03);
    EXPECT_EQ(b.ppu.t, 0x0C00);
    b.write(5, 0x7D);  // coarse X 15, fine X 5
    EXPECT_EQ(b.ppu.t & 0x1F, 15);
    EXPECT_EQ(b.ppu.fineX, 5);
    EXPECT_TRUE(b.ppu.w);
    b.write(5, 0x5E);  // fine Y 6, coarse Y 11
    EXPECT_EQ(b.ppu.t, 0x6C00 | (11 << 5) | 15);
    EXPECT_FALSE(b.ppu.w);

    b.write(5, 0x00);
    b.read(2);  // resets the toggle
    EXPECT_FALSE(b.ppu.w);

    // The second $2006 write reaches v 2 dots after the dot it ends in (M2 falling, 15/8
    // of a dot after it starts): written just before dot n starts, dot n + 3 is the first
    // to see it (the accuracy cartridge's hybrid addresses test needs that dot).
    const uint16_t before = b.ppu.v;
    const int n = b.ppu.dot;
    b.write(6, 0x3D);
    b.write(6, 0xF0);
    EXPECT_EQ(b.ppu.t, 0x3DF0);
    int seenAt = -1;
    for (int k = 0; k < 8 && seenAt < 0; ++k) {
        const int d = b.ppu.dot;
        b.dot();
        if (b.ppu.v != before) seenAt = d;
    }
    EXPECT_EQ(b.ppu.v, 0x3DF0);
    EXPECT_EQ(seenAt, n + 3);
}

// A name table fetch takes address lines 8-13 from v as its second dot reads and lines
// 0-7 from the latch its first dot set: a $2006 write landing on the read dot fetches
// from the new v's high byte and the old v's low byte (the accuracy cartridge's hybrid
// addresses test). Landing a dot sooner the fetch is wholly the new address, a dot later
// wholly the old.
TEST(PPURegisters, AnAddressWriteLandingOnANameTableReadFetchesAHybridAddress) {
    struct Case {
        const char* what;
        int landing;  // the first dot that sees the new v
        uint8_t colour;  // the colour of the tile fetched
    };
    // Line 10 (coarse row 1, fine row 2); the group of dots 81-88 fetches tile column 12.
    // Old v: $2000 + 32 + 12 = $202C; new v: $0B00 (name table $2800, row 24, column 0).
    const Case cases[] = {
        {"on the read dot: $2B2C", 82, 0x16},
        {"on the address dot: $2B00", 81, 0x2A},
        {"after the read: $202C", 83, 0x12},
    };
    for (const Case& c : cases) {
        PPUBench b;
        for (int row = 0; row < 8; ++row) {
            b.chr[1 * 16 + row] = 0xFF;                            // pixel value 1
            b.chr[2 * 16 + 8 + row] = 0xFF;                        // 2
            b.chr[3 * 16 + row] = b.chr[3 * 16 + 8 + row] = 0xFF;  // 3
        }
        b.warmUp();
        b.fillNametable(0);
        b.setAddress(0x2800);
        for (int i = 0; i < 1024; ++i) b.write(7, 0);
        b.setAddress(0x2B2C);
        b.write(7, 1);
        b.setAddress(0x2B00);
        b.write(7, 2);
        b.setAddress(0x202C);
        b.write(7, 3);
        b.setAddress(0x3F00);
        for (uint8_t x : {0x0F, 0x16, 0x2A, 0x12}) b.write(7, x);  // backdrop, values 1-3
        b.setAddress(0x0000);
        b.write(1, 0x0A);  // background, left column too
        b.runTo(b.ppu.preRenderLine, 0);
        b.runTo(10, c.landing - 3);
        b.write(6, 0x0B);
        b.write(6, 0x00);
        b.runTo(11, 0);
        // The tile fetched in dots 81-88 shows at x 96-103.
        EXPECT_EQ(b.pixel(96, 10), b.colour(c.colour)) << c.what;
        EXPECT_EQ(b.pixel(95, 10), b.colour(0x0F)) << c.what;
    }
}

// Two reads of the data port in consecutive CPU cycles (an indexed read crossing a page,
// a DMA halted on the port): the second comes before the first one's memory read has
// reached the buffer, so it returns the same byte, and only its own fetch lands.
TEST(PPURegisters, ADataReadInTheNextCPUCycleSeesTheSameByte) {
    for (bool together : {false, true}) {
        PPUBench b;
        b.warmUp();
        b.setAddress(0x2400);
        for (uint8_t x : {0x11, 0x22, 0x33, 0x44, 0x55}) b.write(7, x);
        b.setAddress(0x2401);
        b.read(7);  // fills the buffer with $22
        b.dots(12);
        std::vector<int> got;
        got.push_back(b.read(7));
        b.dots(together ? 3 : 12);  // one CPU cycle, or four
        got.push_back(b.read(7));
        b.dots(12);
        got.push_back(b.read(7));
        if (together) EXPECT_EQ(got, (std::vector<int>{0x22, 0x22, 0x44}));
        else EXPECT_EQ(got, (std::vector<int>{0x22, 0x33, 0x44}));
    }
}

// While rendering, a $2007 read fills the buffer 4 dots after the dot it ends in, from
// what the fetches have on the bus then: the byte a fetch reads on that dot, or, on a
// fetch's address dot, the fetch's high address bits with the low byte still on the bus
// from the fetch before. (The read here starts just before dot `start` and ends in the
// dot after it.)
TEST(PPURegisters, ADataReadWhileRenderingFillsTheBufferFromTheFetchOfItsDot) {
    struct Case {
        const char* what;
        int start;
        int expected;  // a pattern-table address, or a name table byte with 0x10000 set
    };
    // Line 10: coarse row 1, fine row 2; the fetch at dot 9 is tile column 3 (byte 35).
    const Case cases[] = {
        {"the name table read of dot 9", 5, 0x10000 | 35},
        {"the pattern low read of dot 13", 9, 35 * 16 + 2},
        {"the pattern high read of dot 15", 11, 35 * 16 + 2 + 8},
        {"dot 13's address latch: tile row $02xx, low byte the attribute $5A", 8, 0x25A},
    };
    for (const Case& c : cases) {
        PPUBench b;
        for (int i = 0; i < 8192; ++i) b.chr[i] = static_cast<uint8_t>(i * 13 + 7);
        b.warmUp();
        b.setAddress(0x2000);
        for (int i = 0; i < 960; ++i) b.write(7, static_cast<uint8_t>(i));
        for (int i = 0; i < 64; ++i) b.write(7, 0x5A);
        b.setAddress(0x0000);
        b.write(1, 0x08);
        b.runTo(b.ppu.preRenderLine, 0);
        b.runTo(10, c.start);
        const uint8_t before = b.ppu.readBuffer;
        b.read(7);  // the unit runs on to the dot the read ends in
        b.dots(2);
        EXPECT_EQ(b.ppu.readBuffer, before) << c.what << ": not filled yet";
        b.dots(6);
        const int expected = c.expected & 0x10000 ? c.expected & 0xFF : b.chr[c.expected];
        EXPECT_EQ(b.ppu.readBuffer, expected) << c.what;
    }
}

TEST(PPURegisters, DataPortBuffersReadsAndIncrementsByOneOr32) {
    PPUBench b;
    b.warmUp();
    b.setAddress(0x2400);
    for (uint8_t x : {0x11, 0x22, 0x33}) b.write(7, x);
    b.setAddress(0x2400);
    b.read(7);  // stale buffer
    EXPECT_EQ(b.read(7), 0x11);
    EXPECT_EQ(b.read(7), 0x22);

    b.write(0, 0x04);
    b.setAddress(0x2000);
    b.write(7, 0xAA);
    b.write(7, 0xBB);
    EXPECT_EQ(b.map.ciram[0], 0xAA);
    EXPECT_EQ(b.map.ciram[32], 0xBB);
}

TEST(PPURegisters, PaletteMirrorsAndOpenBusBits) {
    PPUBench b;
    b.warmUp();
    struct Pair {
        int written, mirror;
    };
    for (Pair p : {Pair{0x3F10, 0x3F00}, Pair{0x3F14, 0x3F04}, Pair{0x3F18, 0x3F08}, Pair{0x3F1C, 0x3F0C},
                   Pair{0x3F00, 0x3F10}, Pair{0x3F21, 0x3F01}}) {
        b.setAddress(p.written);
        b.write(7, 0xE5);  // six bits kept
        b.setAddress(p.mirror);
        b.write(1, 0x00);    // drives the latch low
        b.write(2, 0xC0);    // and then high bits 6-7 through a write-only register
        EXPECT_EQ(b.read(7), 0xC0 | 0x25) << std::hex << p.written;
    }
    // Greyscale masks palette reads; the read buffer is refilled from the nametable below.
    b.setAddress(0x2F05);
    b.write(7, 0x77);
    b.write(1, 0x01);
    b.setAddress(0x3F05);
    b.write(2, 0x00);
    EXPECT_EQ(b.read(7), b.ppu.palette[5] & 0x30);
    b.setAddress(0x2000);
    EXPECT_EQ(b.read(7), 0x77);  // buffer from $2F05 (the palette read filled it)
}

TEST(PPURegisters, LatchBitsFadeAfterTheDecayTime) {
    PPUBench b;
    b.warmUp();
    b.write(0, 0x5A);
    EXPECT_EQ(b.read(1), 0x5A);
    EXPECT_EQ(b.read(5), 0x5A);
    b.dots(b.ppu.ioDecayDots);
    EXPECT_EQ(b.read(3), 0x5A);
    b.dots(1);
    EXPECT_EQ(b.read(3), 0x00);
}

TEST(PPURegisters, OAMPortOutsideAndDuringRendering) {
    PPUBench b;
    b.warmUp();
    b.write(3, 0xFE);
    // A DMA writes 256 bytes through the port, wrapping the address.
    for (int i = 0; i < 256; ++i) b.write(4, static_cast<uint8_t>(i));
    EXPECT_EQ(b.ppu.oamAddr, 0xFE);
    EXPECT_EQ(b.ppu.oam[0xFE], 0x00);
    EXPECT_EQ(b.ppu.oam[0x01], 0x03);
    EXPECT_EQ(b.ppu.oam[0x02], 0x04 & 0xE3);  // attribute bits 2-4 do not exist
    b.write(3, 0x06);
    EXPECT_EQ(b.read(4), 0x08 & 0xE3);

    b.write(1, 0x18);
    b.runTo(10, 100);
    b.write(3, 0x10);
    uint8_t before = b.ppu.oam[0x10];
    b.write(4, 0x99);
    EXPECT_EQ(b.ppu.oamAddr, 0x14);
    EXPECT_EQ(b.ppu.oam[0x10], before);
    EXPECT_EQ(b.read(4), b.ppu.oamLatch);
}

// --- Rendering -------------------------------------------------------------------------

TEST(PPURendering, FineXScrollShiftsTheBackgroundByPixels) {
    for (int fine : {0, 3, 7}) {
        PPUBench b;
        b.warmUp();
        b.chr[2 * 16] = 0x80;  // tile 2: one pixel at its left edge, row 0
        b.setAddress(0x2001);
        b.write(7, 2);
        b.setAddress(0x3F00);
        b.write(7, 0x0F);
        b.write(7, 0x30);
        b.runTo(241, 10);
        b.write(0, 0x00);
        b.write(5, static_cast<uint8_t>(fine));
        b.write(5, 0);
        b.write(1, 0x0A);
        b.runTo(1, 0);
        for (int x = 0; x < 16; ++x) {
            uint32_t want = b.colour(x == 8 - fine ? 0x30 : 0x0F);
            EXPECT_EQ(b.pixel(x, 0), want) << "fine " << fine << " x " << x;
        }
    }
}

namespace {

// Opaque background everywhere (or nowhere) and sprite 0 at (x, 50); returns whether
// the hit flag rose by the end of the picture.
bool sprite0Hits(int x, bool opaqueBackground, uint8_t mask) {
    PPUBench b;
    b.warmUp();
    b.solidTile(1);
    b.fillNametable(opaqueBackground ? 1 : 0);
    b.ppu.oam[0] = 50;
    b.ppu.oam[1] = 1;
    b.ppu.oam[2] = 0;
    b.ppu.oam[3] = static_cast<uint8_t>(x);
    b.runTo(241, 10);
    b.write(5, 0);
    b.write(5, 0);
    b.setAddress(0);
    b.write(1, mask);
    b.runTo(240, 0);
    return b.ppu.sprite0Hit;
}

}  // namespace

TEST(PPURendering, SpriteZeroHit) {
    struct Case {
        int x;
        bool opaque;
        uint8_t mask;
        bool hit;
    };
    for (Case c : {Case{100, true, 0x1E, true}, Case{100, false, 0x1E, false}, Case{255, true, 0x1E, false},
                   Case{0, true, 0x18, false}, Case{0, true, 0x1E, true}, Case{100, true, 0x08, false}}) {
        EXPECT_EQ(sprite0Hits(c.x, c.opaque, c.mask), c.hit) << "x " << c.x << " mask " << int(c.mask);
    }
}

TEST(PPURendering, SpriteZeroHitHappensAtThePixelsDot) {
    PPUBench b;
    b.warmUp();
    b.solidTile(1);
    b.fillNametable(1);
    b.ppu.oam = {};
    for (int i = 4; i < 256; ++i) b.ppu.oam[i] = 0xFF;
    b.ppu.oam[0] = 50;
    b.ppu.oam[1] = 1;
    b.ppu.oam[3] = 100;
    b.runTo(241, 10);
    b.setAddress(0);
    b.write(1, 0x1E);
    b.runTo(51, 102);  // pixel 100 of line 51 is output at dot 102
    EXPECT_FALSE(b.ppu.sprite0Hit);
    b.dot();
    EXPECT_TRUE(b.ppu.sprite0Hit);
    EXPECT_EQ(b.pixel(100, 51), b.colour(b.ppu.palette[0x11]));
    b.runTo(261, 1);
    EXPECT_TRUE(b.ppu.sprite0Hit);
    b.dot();
    EXPECT_FALSE(b.ppu.sprite0Hit);  // cleared with vertical blank
}

namespace {

bool overflowWith(const std::vector<std::array<uint8_t, 4>>& sprites) {
    PPUBench b;
    b.warmUp();
    b.ppu.oam.fill(0xF8);  // all off-screen
    for (size_t i = 0; i < sprites.size(); ++i)
        for (int k = 0; k < 4; ++k) b.ppu.oam[i * 4 + k] = sprites[i][k];
    b.runTo(241, 10);
    b.write(1, 0x18);
    b.runTo(100, 0);
    return b.ppu.spriteOverflow;
}

}  // namespace

TEST(PPURendering, SpriteOverflowIncludingTheDiagonalSearchBug) {
    std::vector<std::array<uint8_t, 4>> eight(8, {80, 0, 0, 0});
    EXPECT_FALSE(overflowWith(eight));
    auto nine = eight;
    nine.push_back({80, 0, 0, 0});
    EXPECT_TRUE(overflowWith(nine));
    // Sprite 8 is out of range; the search then reads sprite 9's tile number as a Y
    // coordinate, which is in range: a false overflow, as on the console.
    auto falsePositive = eight;
    falsePositive.push_back({0xF8, 0, 0, 0});
    falsePositive.push_back({0xF8, 80, 0, 0});
    EXPECT_TRUE(overflowWith(falsePositive));
    auto falseNegative = eight;
    falseNegative.push_back({0xF8, 0, 0, 0});
    falseNegative.push_back({80, 0xF8, 0, 0});  // in range, but the search looks at its tile
    EXPECT_FALSE(overflowWith(falseNegative));
}

TEST(PPURendering, LowerSpriteSlotsWinAndBehindPriorityShowsBackground) {
    PPUBench b;
    b.warmUp();
    b.solidTile(1);
    for (int row = 0; row < 8; ++row) b.chr[2 * 16 + 8 + row] = 0xFF;  // tile 2: colour 2
    b.fillNametable(0);
    b.setAddress(0x2000 + 6 * 32 + 12);  // one opaque background tile at x 96-103, y 48-55
    b.write(7, 1);
    b.ppu.oam.fill(0xF8);
    b.ppu.oam[0] = 60, b.ppu.oam[1] = 1, b.ppu.oam[2] = 0x01, b.ppu.oam[3] = 20;
    b.ppu.oam[4] = 60, b.ppu.oam[5] = 2, b.ppu.oam[6] = 0x00, b.ppu.oam[7] = 24;
    b.ppu.oam[8] = 48, b.ppu.oam[9] = 2, b.ppu.oam[10] = 0x20, b.ppu.oam[11] = 96;  // behind
    b.setAddress(0x3F00);
    for (int i = 0; i < 32; ++i) b.write(7, static_cast<uint8_t>(i + 1));
    b.runTo(241, 10);
    b.setAddress(0);
    b.write(1, 0x1E);
    b.runTo(70, 0);
    const uint8_t slot0Colour = b.ppu.palette[0x10 | (1 << 2) | 1];
    const uint8_t slot1Colour = b.ppu.palette[0x10 | 2];
    EXPECT_EQ(b.pixel(22, 61), b.colour(slot0Colour));
    EXPECT_EQ(b.pixel(25, 61), b.colour(slot0Colour));  // overlap: the lower slot wins
    EXPECT_EQ(b.pixel(30, 61), b.colour(slot1Colour));
    EXPECT_EQ(b.pixel(98, 49), b.colour(b.ppu.palette[1]));  // background in front
}

// The sprite units across F-blank: a solid background (colour 1) and one sprite (colour
// 2) on lines 60-67; rendering goes off and back on at the dots given, and the sprite's
// pixels on `line` are compared with where the units put them.
TEST(PPURendering, SpriteUnitsAcrossForcedBlank) {
    struct Case {
        const char* name;
        uint8_t x;
        int offLine, offDot, onLine, onDot;
        int line;
        int first;  // the first sprite pixel, -1: the first pixel rendered after the F-blank
        int count;
    };
    const Case cases[] = {
        // Dot 339 in F-blank leaves the units stopped: the sprite starts where rendering does.
        {"stopped through dot 339", 100, 59, 300, 60, 160, 60, -1, 8},
        // The counter runs out in F-blank; the shifters wait for rendering.
        {"counter ran out in F-blank", 100, 60, 50, 60, 150, 60, -1, 8},
        {"counter still running", 200, 60, 50, 60, 150, 60, 200, 8},
        {"no F-blank", 200, 100, 0, 100, 10, 60, 200, 8},
        // Off over H-blank (on again before dot 339): no reload, the rest of the cut-short
        // sprite shifts out at the next line's first pixels.
        {"cut short", 252, 60, 255, 60, 320, 61, 0, 4},
    };
    for (const Case& c : cases) {
        PPUBench b;
        b.warmUp();
        b.solidTile(1);
        for (int row = 0; row < 8; ++row) b.chr[2 * 16 + 8 + row] = 0xFF;  // tile 2: colour 2
        b.fillNametable(1);
        b.ppu.oam.fill(0xF8);
        b.ppu.oam[0] = 59, b.ppu.oam[1] = 2, b.ppu.oam[2] = 0x00, b.ppu.oam[3] = c.x;
        b.setAddress(0x3F00);
        for (int i = 0; i < 32; ++i) b.write(7, static_cast<uint8_t>(i + 1));
        b.runTo(241, 10);
        b.setAddress(0);
        b.write(1, 0x1E);
        b.runTo(c.offLine, c.offDot);
        b.write(1, 0);
        b.runTo(c.onLine, c.onDot);
        b.write(1, 0x1E);
        b.runTo(c.line + 1, 0);
        const uint32_t sprite = b.colour(b.ppu.palette[0x12]), backdrop = b.colour(b.ppu.palette[0]);
        int shown = 0;
        while (shown < 256 && b.pixel(shown, c.line) != backdrop) ++shown;
        while (shown < 256 && b.pixel(shown, c.line) == backdrop) ++shown;
        std::vector<int> got, expected;
        for (int x = 0; x < 256; ++x)
            if (b.pixel(x, c.line) == sprite) got.push_back(x);
        const int first = c.first < 0 ? shown : c.first;
        for (int k = 0; k < c.count; ++k) expected.push_back(first + k);
        EXPECT_EQ(got, expected) << c.name << " (rendering back from pixel " << shown << ")";
    }
}

// Rendering stopped on a rendering line overwrites an OAM row with row 0 when it comes
// back: the row the secondary OAM address held where it stopped (dot 15 of the clear:
// row 7), unless it comes back inside a line's clear, which addresses the row of its dot
// (dot 36: row 18).
TEST(PPURendering, OAMCorruptionRowWhereRenderingComesBack) {
    struct Case {
        const char* name;
        int onLine, onDot;  // the $2001 write; rendering follows 4 dots later
        int row;
    };
    const Case cases[] = {
        {"back in vertical blank", 241, 10, 7},
        {"back after the clear", 70, 200, 7},
        {"back inside the clear", 70, 33, 18},
    };
    for (const Case& c : cases) {
        PPUBench b;
        b.warmUp();
        b.runTo(241, 10);
        b.write(1, 0x18);
        for (int i = 0; i < 256; ++i) b.ppu.oam[i] = static_cast<uint8_t>(i);
        b.runTo(60, 12);
        b.write(1, 0);
        b.runTo(c.onLine, c.onDot);
        b.write(1, 0x18);
        b.runTo(c.onLine == 241 ? 0 : c.onLine + 1, 0);
        std::vector<int> copies;
        for (int row = 1; row < 32; ++row)
            if (std::equal(b.ppu.oam.begin(), b.ppu.oam.begin() + 8, b.ppu.oam.begin() + 8 * row)) copies.push_back(row);
        EXPECT_EQ(copies, std::vector<int>{c.row}) << c.name;
    }
}

// --- State -----------------------------------------------------------------------------

TEST(PPUState, RoundTripReproducesTheFollowingFrames) {
    PPUBench b;
    b.warmUp();
    b.solidTile(1);
    b.fillNametable(1);
    b.ppu.oam[0] = 30;
    b.ppu.oam[1] = 1;
    b.ppu.oam[3] = 40;
    b.write(1, 0x1E);
    b.runTo(120, 77);
    StateWriter w;
    b.ppu.save(w);
    b.runTo(0, 0);
    b.runTo(0, 0);
    auto frameA = b.ppu.framebuffer;
    auto stateAfter = b.ppu.frameCount;

    PPUBench other;
    other.chr = b.chr;
    std::copy(std::begin(b.map.ciram), std::end(b.map.ciram), std::begin(other.map.ciram));
    StateReader r(w.data);
    other.ppu.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(other.ppu.scanline, 120);
    other.runTo(0, 0);
    other.runTo(0, 0);
    EXPECT_EQ(other.ppu.framebuffer, frameA);
    EXPECT_EQ(other.ppu.frameCount, stateAfter);
}

// Saved after rendering resumed mid-line with the sprite units stopped, the state draws
// the rest of the line (the sprite where rendering resumed) as the running unit does.
TEST(PPUState, RoundTripAfterForcedBlankMidLine) {
    PPUBench b;
    b.warmUp();
    for (int row = 0; row < 8; ++row) b.chr[2 * 16 + 8 + row] = 0xFF;
    b.ppu.oam.fill(0xF8);
    b.ppu.oam[0] = 59, b.ppu.oam[1] = 2, b.ppu.oam[3] = 100;
    b.setAddress(0x3F12);
    b.write(7, 0x16);
    b.runTo(241, 10);
    b.setAddress(0);
    b.write(1, 0x1E);
    b.runTo(59, 300);
    b.write(1, 0);
    b.runTo(60, 160);
    b.write(1, 0x1E);
    b.runTo(60, 166);  // rendering is back, the sprite half drawn
    StateWriter w;
    b.ppu.save(w);
    b.runTo(61, 0);

    PPUBench other;
    other.chr = b.chr;
    StateReader r(w.data);
    other.ppu.load(r);
    ASSERT_TRUE(r.ok());
    other.runTo(61, 0);
    for (int x = 0; x < 256; ++x) ASSERT_EQ(other.pixel(x, 60), b.pixel(x, 60)) << "pixel " << x;
    EXPECT_EQ(b.pixel(165, 60), b.colour(0x16));
}

TEST(PPUState, OutOfRangeValuesAreRefusedAndNothingChanges) {
    struct Case {
        const char* name;
        void (*spoil)(PPU&);
    };
    const Case cases[] = {
        {"evalFound 9", [](PPU& p) { p.evalFound = 9; }},
        {"evalFound -1", [](PPU& p) { p.evalFound = -1; }},
        {"evalSecIndex 33", [](PPU& p) { p.evalSecIndex = 33; }},
        {"evalCopying 4", [](PPU& p) { p.evalCopying = 4; }},
        {"fineX 8", [](PPU& p) { p.fineX = 8; }},
        {"dot 341", [](PPU& p) { p.dot = 341; }},
        {"scanline 262", [](PPU& p) { p.scanline = 262; }},
        {"nmiHistoryNext 4", [](PPU& p) { p.nmiHistoryNext = 4; }},
        {"negative nextDotTime", [](PPU& p) { p.nextDotTime = -5; }},
        {"latch stamp in the future", [](PPU& p) { p.ioRefresh[3] = int64_t(1) << 50; }},
        {"unitsPixel 257", [](PPU& p) { p.unitsPixel = 257; }},
    };
    for (const Case& c : cases) {
        PPUBench source;
        source.dots(1000);
        c.spoil(source.ppu);
        StateWriter w;
        source.ppu.save(w);

        PPUBench target;
        target.dots(5000);
        auto before = target.ppu.dot;
        StateReader r(w.data);
        target.ppu.load(r);
        EXPECT_TRUE(r.failed()) << c.name;
        EXPECT_EQ(target.ppu.dot, before) << c.name;
    }
    // A truncated state fails the same way.
    PPUBench source;
    StateWriter w;
    source.ppu.save(w);
    w.data.resize(w.data.size() - 1);
    StateReader r(w.data);
    source.ppu.load(r);
    EXPECT_TRUE(r.failed());
}

TEST(PPUState, TimeConsistencyAgainstTheMasterClock) {
    PPUBench b;
    b.ppu.nextDotTime = 101;
    EXPECT_TRUE(b.ppu.timeConsistent(100));
    EXPECT_TRUE(b.ppu.timeConsistent(97));
    EXPECT_FALSE(b.ppu.timeConsistent(96));
    EXPECT_FALSE(b.ppu.timeConsistent(101));
    b.ppu.nextDotTime = int64_t(1) << 60;
    EXPECT_FALSE(b.ppu.timeConsistent(100));
}

TEST(PPURendering, TallSpritesTakeTheirTableFromTheTileAndFlipAcrossBothHalves) {
    for (bool flip : {false, true}) {
        PPUBench b;
        b.warmUp();
        for (int row = 0; row < 8; ++row) {
            b.chr[0x1000 + 2 * 16 + row] = 0xFF;      // tile $102: colour 1
            b.chr[0x1000 + 3 * 16 + 8 + row] = 0xFF;  // tile $103: colour 2
        }
        b.ppu.oam.fill(0xF8);
        b.ppu.oam[0] = 40;
        b.ppu.oam[1] = 0x03;  // odd: the $1000 table, tiles 2 and 3
        b.ppu.oam[2] = flip ? 0x80 : 0x00;
        b.ppu.oam[3] = 50;
        b.runTo(241, 10);
        b.write(0, 0x20);
        b.write(1, 0x14);
        b.runTo(70, 0);
        const uint32_t top = b.colour(b.ppu.palette[flip ? 0x12 : 0x11]);
        const uint32_t bottom = b.colour(b.ppu.palette[flip ? 0x11 : 0x12]);
        EXPECT_EQ(b.pixel(52, 41), top) << "flip " << flip;
        EXPECT_EQ(b.pixel(52, 48), top) << "flip " << flip;
        EXPECT_EQ(b.pixel(52, 49), bottom) << "flip " << flip;
        EXPECT_EQ(b.pixel(52, 56), bottom) << "flip " << flip;
        EXPECT_EQ(b.pixel(52, 57), b.colour(b.ppu.palette[0])) << "flip " << flip;
    }
}
