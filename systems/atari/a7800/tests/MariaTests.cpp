#include <gtest/gtest.h>

#include <array>

#include "systems/atari/a7800/Maria.hpp"

using namespace vantile;
using namespace vantile::atari7800;

namespace {
// Maria over a 64 KB memory; the display-list list at $1000, the display list at $1100.
struct MariaFixture {
    std::array<uint8_t, 65536> mem{};
    Maria maria;
    std::array<uint32_t, 320> row{};
    MariaFixture(uint8_t zoneByte = 0x00) {
        maria.readByte = [this](uint16_t a) { return mem[a]; };
        mem[0x1000] = zoneByte;
        mem[0x1001] = 0x11;
        mem[0x1002] = 0x00;
        maria.write(0x0C, 0x10);
        maria.write(0x10, 0x00);
        maria.write(0x1C, 0x40);
        maria.write(0x00, 0x0F);
    }
    void header4(int at, uint16_t gfx, int pal, int bytes, int x) {
        mem[at] = gfx & 0xFF;
        mem[at + 1] = static_cast<uint8_t>(pal << 5 | (32 - bytes));
        mem[at + 2] = gfx >> 8;
        mem[at + 3] = static_cast<uint8_t>(x);
    }
    // Line 16 fetches and draws; line 17 shows what line 16 drew.
    int run() {
        int c = *maria.startDMA(16, 263, row.data()).cycles;
        maria.startDMA(17, 263, row.data());
        return c;
    }
    int entry(int x) const { return maria.lineRAM[maria.activeBuffer ^ 1][x]; }
};
}  // namespace

TEST(Maria, DMACosts) {
    {
        MariaFixture f;  // empty list, zone of one line: 16 + 6
        EXPECT_EQ(f.run(), 22);
    }
    {
        MariaFixture f;
        f.mem[0x1003] = 0x80;  // next zone asks for an interrupt: 16 + 23
        EXPECT_EQ(f.run(), 39);
    }
    {
        MariaFixture f;
        f.header4(0x1100, 0x2000, 1, 4, 0);
        EXPECT_EQ(f.run(), 16 + 8 + 4 * 3 + 6);
    }
    {
        // More objects than fit: fetching stops once the count passes 425.
        MariaFixture f;
        for (int k = 0; k < 40; ++k) f.header4(0x1100 + 4 * k, 0x2000, 1, 31, 0);
        int c = f.run();
        EXPECT_GT(c, 425);
        EXPECT_LE(c, 425 + 3 + 6 + 10);
    }
}

TEST(Maria, PixelsWrapHolesAndKangaroo) {
    {
        // 160A at 252: the first byte's pixels 252-255 are dropped, the second starts at 0.
        MariaFixture f;
        f.mem[0x2000] = 0xFF;
        f.mem[0x2001] = 0x55;
        f.header4(0x1100, 0x2000, 2, 2, 252);
        f.maria.startDMA(16, 263, f.row.data());
        auto& buf = f.maria.lineRAM[f.maria.activeBuffer ^ 1];
        EXPECT_EQ(buf[0], 1 | 2 << 2);
        EXPECT_EQ(buf[3], 1 | 2 << 2);
        EXPECT_EQ(buf[4], 0);
    }
    {
        // Holey DMA (zone bit 6) skips bytes at $9000-style addresses without moving on.
        MariaFixture f(0x40);
        f.mem[0x8FFF] = 0xC0;
        f.mem[0x9000] = 0xFF;
        f.header4(0x1100, 0x8FFF, 1, 2, 10);
        int c = f.run();
        EXPECT_EQ(c, 16 + 8 + 3 + 6);
        EXPECT_EQ(f.entry(10), 3 | 1 << 2);
        EXPECT_EQ(f.entry(11), 0);
    }
    {
        // Kangaroo: a later object's transparent pixels overwrite earlier ones.
        for (bool kangaroo : {false, true}) {
            MariaFixture f;
            f.maria.write(0x1C, kangaroo ? 0x44 : 0x40);
            f.mem[0x2000] = 0xFF;
            f.mem[0x2001] = 0x00;
            f.header4(0x1100, 0x2000, 1, 1, 20);
            f.header4(0x1104, 0x2001, 3, 1, 20);
            f.run();
            EXPECT_EQ(f.entry(20), kangaroo ? 3 << 2 : (3 | 1 << 2)) << kangaroo;
        }
    }
}

TEST(Maria, ReadModeThreeAndBackground) {
    MariaFixture f;
    f.maria.write(0x1C, 0x43);   // DMA on, read mode 3
    f.maria.write(0x12, 0x44);   // palette 4 colour 2
    f.mem[0x2000] = 0xD0;        // pixels 3, 1, 0, 0 of palette 4
    f.header4(0x1100, 0x2000, 4, 1, 0);
    f.run();
    uint32_t c42 = 0xFF000000u | Atari7800Palette::ntsc[0x44];
    uint32_t bg = 0xFF000000u | Atari7800Palette::ntsc[0x0F];
    EXPECT_EQ(f.row[0], c42);  // colour 3: both pixels colour 2
    EXPECT_EQ(f.row[1], c42);
    EXPECT_EQ(f.row[2], bg);   // colour 1: left is background
    EXPECT_EQ(f.row[3], c42);
    // The background register sets colour 0 of every palette.
    f.maria.write(0x00, 0x22);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(f.maria.palette[4 * p], 0x22);
    EXPECT_EQ(f.maria.palette[0x12], 0x44);
}

// Each line-buffer entry becomes two pixels: the same palette entry in 160 modes, a
// split of its bits in the 320 read modes; colour kill keeps the luminance only.
TEST(Maria, ReadModesAndColourKillShowTheLineBuffer) {
    struct Case {
        int readMode;
        int pixels[4];  // palette entries of the first four pixels for entries 0x0D, 0x16
    };
    const Case cases[] = {
        {0, {0x0D, 0x0D, 0x16, 0x16}},
        {2, {0x01, 0x03, 0x12, 0x11}},
        {3, {0x0C, 0x0E, 0x16, 0x14}},
    };
    for (const auto& c : cases)
        for (bool kill : {false, true}) {
            MariaFixture f;
            for (int k = 0; k < 32; ++k) f.maria.palette[k] = static_cast<uint8_t>(0x13 + 7 * k);
            f.maria.readMode = c.readMode;
            f.maria.colourKill = kill;
            for (auto& buf : f.maria.lineRAM) {
                buf[0] = 0x0D;
                buf[1] = 0x16;
            }
            f.maria.startDMA(16, 263, f.row.data());
            for (int i = 0; i < 4; ++i) {
                uint8_t v = f.maria.palette[c.pixels[i]];
                if (kill) v &= 0x0F;
                EXPECT_EQ(f.row[i], 0xFF000000u | Atari7800Palette::ntsc[v]) << c.readMode << kill << i;
            }
        }
}

// Each holey bit skips its own address pattern only; indirect fetches cost 6 clocks a
// byte, 9 with two-byte characters, which write both bytes.
TEST(Maria, HoleyBitsAndIndirectCosts) {
    struct Holey {
        uint8_t zone;
        uint16_t gfx;
        bool skipped;
    };
    for (const Holey& h : {Holey{0x20, 0x8800, true}, Holey{0x20, 0x9000, false}, Holey{0x40, 0x8800, false},
                           Holey{0x40, 0x9000, true}, Holey{0x60, 0x8800, true}, Holey{0x00, 0x9800, false}}) {
        MariaFixture f(h.zone);
        f.mem[h.gfx] = 0xFF;
        f.header4(0x1100, h.gfx, 1, 1, 10);
        const int c = f.run();
        EXPECT_EQ(c, 16 + 8 + (h.skipped ? 0 : 3) + 6) << std::hex << int(h.zone) << " " << h.gfx;
        EXPECT_EQ(f.entry(10), h.skipped ? 0 : (3 | 1 << 2)) << std::hex << int(h.zone) << " " << h.gfx;
    }
    for (bool wide : {false, true}) {
        MariaFixture f;
        f.maria.write(0x1C, wide ? 0x50 : 0x40);
        f.maria.write(0x14, 0x30);  // characters at $3000
        f.mem[0x2000] = 0x05;       // character index 5
        f.mem[0x3005] = 0xFF;
        f.mem[0x3006] = 0x55;
        // Five-byte header: indirect, one byte, palette 2, at 40.
        f.mem[0x1100] = 0x00;
        f.mem[0x1101] = 0x60;
        f.mem[0x1102] = 0x20;
        f.mem[0x1103] = static_cast<uint8_t>(2 << 5 | 31);
        f.mem[0x1104] = 40;
        EXPECT_EQ(f.run(), 16 + 10 + (wide ? 9 : 6) + 6) << wide;
        EXPECT_EQ(f.entry(40), 3 | 2 << 2);
        EXPECT_EQ(f.entry(44), wide ? (1 | 2 << 2) : 0) << wide;
    }
}

// With DMA turned off the next line still shows what the last DMA fetched; after that
// only the background, as each buffer is cleared when shown.
TEST(Maria, DMAOffShowsTheLastFetchThenBackground) {
    MariaFixture f;
    f.maria.write(0x01, 0x44);  // palette 0 colour 1
    f.mem[0x2000] = 0x40;       // one pixel of colour 1
    f.header4(0x1100, 0x2000, 0, 1, 0);
    f.maria.startDMA(16, 263, f.row.data());
    f.maria.write(0x1C, 0x60);  // DMA off
    const uint32_t bg = 0xFF000000u | Atari7800Palette::ntsc[0x0F];
    const uint32_t fg = 0xFF000000u | Atari7800Palette::ntsc[0x44];
    EXPECT_FALSE(f.maria.startDMA(17, 263, f.row.data()).cycles.has_value());
    EXPECT_EQ(f.row[0], fg);
    EXPECT_EQ(f.row[2], bg);
    f.maria.startDMA(18, 263, f.row.data());
    EXPECT_EQ(f.row[0], bg);
}
