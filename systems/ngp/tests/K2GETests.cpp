/*
 * Drives K2GE without a processor: registers and video memory are set up, lineStart is called for
 * a frame's 199 lines, and the pins, colours and pixels are checked. Tests use write where masking
 * or side effects matter and store into vram directly elsewhere. Screen pixels are 0xAARRGGBB,
 * while a palette entry is two bytes, green and red nibbles first, then blue.
 */
#include "systems/ngp/K2GE.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vantile::ngp::K2GE;

// A solid tile (all pixels value 1) at tile 1 and a colour for its pens.
void solidTile(K2GE& k, int tile, int value = 1) {
    // Two bits per pixel, the leftmost in the top bits: value 1 makes each row 0x5555, value 2
    // makes it 0xAAAA. Rows are stored low byte first.
    uint16_t row = 0;
    for (int p = 0; p < 8; ++p) row |= static_cast<uint16_t>(value << (14 - 2 * p));
    for (int r = 0; r < 8; ++r) {
        k.vram[0x2000 + tile * 16 + r * 2] = row & 0xFF;
        k.vram[0x2000 + tile * 16 + r * 2 + 1] = row >> 8;
    }
}

void frame(K2GE& k) {
    for (int line = 0; line < 199; ++line) k.lineStart(line);
}

uint32_t pixel(const K2GE& k, int x, int y) { return k.screen[static_cast<size_t>(y * K2GE::width + x)]; }

TEST(K2GE, VBlankPinFollowsLinesAndControlWrites) {
    K2GE k;
    std::vector<std::pair<int, bool>> pin;
    int line = 0;
    // The callback captures line by reference, and the loop below counts with that same variable,
    // so each pin change is stored with the line that caused it.
    k.vblankPin = [&](bool v) { pin.emplace_back(line, v); };
    k.write(0x000, 0x80);
    for (line = 0; line < 199; ++line) k.lineStart(line);
    ASSERT_FALSE(pin.empty());
    // First high exactly at line 152.
    auto firstHigh = std::find_if(pin.begin(), pin.end(), [](auto& p) { return p.second; });
    ASSERT_NE(firstHigh, pin.end());
    EXPECT_EQ(firstHigh->first, 152);
    EXPECT_TRUE(k.vram[0x010] & 0x40);
    // Writes during blanking change the pin at once.
    pin.clear();
    // The last line run was 198, still in the blank, so clearing and setting bit 0x80 lowers and
    // raises the pin without another lineStart.
    k.write(0x000, 0x00);
    k.write(0x000, 0x80);
    ASSERT_EQ(pin.size(), 2u);
    EXPECT_FALSE(pin[0].second);
    EXPECT_TRUE(pin[1].second);
    pin.clear();
    line = 0;
    k.lineStart(0);
    ASSERT_FALSE(pin.empty());
    EXPECT_FALSE(pin.back().second);
    EXPECT_FALSE(k.vram[0x010] & 0x40);
}

TEST(K2GE, HBlankPinOn152LinesPerFrame) {
    K2GE k;
    int pulses = 0;
    // Adding the bool counts only calls that raise the pin, not the falling ones.
    k.hblankPin = [&](bool v) { pulses += v; };
    k.write(0x000, 0x40);
    frame(k);
    EXPECT_EQ(pulses, 152);
}

TEST(K2GE, RegisterWriteMasks) {
    K2GE k;
    k.write(0x7E2, 0x80);  // locked
    EXPECT_FALSE(k.compat);
    EXPECT_EQ(k.vram[0x7E2], 0);
    // The mode register takes writes only while 0x7F0 holds 0xAA, and then keeps just bit 7: 0xFF
    // is stored as 0x80.
    k.vram[0x7F0] = 0xAA;
    k.write(0x7E2, 0xFF);
    EXPECT_TRUE(k.compat);
    EXPECT_EQ(k.vram[0x7E2], 0x80);

    k.write(0x201, 0xFF);
    EXPECT_EQ(k.vram[0x201], 0x0F);
    EXPECT_EQ(k.colour(0), 0xFF0000FFu);
    // Each nibble is doubled to eight bits: 0x3F is red F and green 3, and with the blue F kept
    // from above gives 0xFFFF33FF.
    k.write(0x200, 0x3F);
    EXPECT_EQ(k.colour(0), 0xFFFF33FFu);

    struct Bg {
        uint8_t value;
        int entry;
    };
    // The low three bits count only when the top two are binary 10: 0x83 gives 0xF3, while 0xC3
    // and 0x03 fall back to 0xF0.
    for (Bg c : {Bg{0x83, 0xF3}, Bg{0xC3, 0xF0}, Bg{0x03, 0xF0}, Bg{0x87, 0xF7}}) {
        k.write(0x118, c.value);
        EXPECT_EQ(k.penColour(K2GE::penBackground), c.entry) << int(c.value);
    }
    k.write(0x105, 0xFE);
    EXPECT_EQ(k.vram[0x105], 6);
    EXPECT_EQ(k.penColour(192 + 5), 0xC0 | 1 << 3 | 6);
}

TEST(K2GE, WindowEdges) {
    struct Case {
        uint8_t left, width;
        int firstInside, lastInside;  // -1: none
    };
    // The last column inside is left + width - 1, cut at 159: 10 + 20 - 1 = 29, and 150 + 100
    // stops at the screen's edge. A zero width or a left edge past the screen leaves all outside.
    for (Case c : {Case{0, 0, -1, -1}, Case{200, 50, -1, -1}, Case{10, 20, 10, 29}, Case{0, 0xFF, 0, 159},
                   Case{150, 100, 150, 159}}) {
        SCOPED_TRACE(int(c.left) * 1000 + c.width);
        K2GE k;
        // Outside colour 5 selects entry 0xFD, whose two bytes are at 0x200 + 2 * 0xFD = 0x3FA.
        k.write(0x012, 5);
        k.write(0x2F0 + 0xA, 0x00);  // entry 0xFD (outside colour) blue 0
        k.write(0x3F0 + 0xA, 0x0F);
        k.write(0x3F0 + 0xB, 0x00);  // entry 0xFD red
        k.vram[0x002] = c.left;
        k.vram[0x004] = c.width;
        frame(k);
        for (int x = 0; x < 160; ++x) {
            bool inside = c.firstInside >= 0 && x >= c.firstInside && x <= c.lastInside;
            EXPECT_EQ(pixel(k, x, 40) == 0xFFFF0000u, !inside) << x;
        }
    }
}

TEST(K2GE, SpriteWrapsChainsAndPriority) {
    K2GE k;
    solidTile(k, 1, 1);
    solidTile(k, 2, 2);
    k.write(0x202 + 0, 0x0F);  // sprite palette 0 pen 1: red
    k.write(0x204 + 0, 0xF0);  // pen 2: green
    k.write(0x208 + 0, 0x00);
    k.write(0x208 + 1, 0x0F);  // palette 1 pen 0 unused; pen 4+1 = entry 5
    k.write(0x20A, 0x00);
    k.write(0x20B, 0x0F);      // entry 5: blue
    auto sprite = [&](int i, int tile, int attr, int x, int y) {
        k.vram[0x800 + i * 4] = static_cast<uint8_t>(tile);
        k.vram[0x801 + i * 4] = static_cast<uint8_t>(attr);
        k.vram[0x802 + i * 4] = static_cast<uint8_t>(x);
        k.vram[0x803 + i * 4] = static_cast<uint8_t>(y);
    };
    // Y wraps at 256: from 252, four rows fall below the screen and the other four land on rows 0
    // to 3.
    sprite(0, 1, 3 << 3, 20, 252);           // last four rows at the top
    // Sprite 1 covers columns 24 to 31 and sprite 2 covers 28 to 35, so x = 25, 29 and 33 test one
    // alone, the overlap and the other alone. At equal priority the lower index wins.
    sprite(1, 2, 3 << 3, 24, 100);           // overlaps sprite 2 below
    sprite(2, 1, 3 << 3, 28, 100);
    k.vram[0xC00 + 2] = 1;                   // sprite 2 uses palette 1
    sprite(3, 1, 3 << 3 | 4 | 2, 40, 8);     // chained: (28 + 40, 100 + 8)
    frame(k);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(pixel(k, 20, y), 0xFFFF0000u) << y;
    EXPECT_NE(pixel(k, 20, 4), 0xFFFF0000u);
    EXPECT_EQ(pixel(k, 25, 100), 0xFF00FF00u);  // sprite 1 alone
    EXPECT_EQ(pixel(k, 29, 100), 0xFF00FF00u);  // overlap: sprite 1 in front of sprite 2
    EXPECT_EQ(pixel(k, 33, 100), 0xFF0000FFu);  // sprite 2 alone
    EXPECT_EQ(pixel(k, 68, 108), 0xFFFF0000u);  // chained sprite
    EXPECT_NE(pixel(k, 40, 8), 0xFFFF0000u);

    K2GE k2;
    solidTile(k2, 1, 1);
    k2.write(0x202, 0x0F);
    k2.vram[0x800] = 1;
    k2.vram[0x801] = 3 << 3;
    k2.vram[0x803] = 248;  // covers no row
    frame(k2);
    for (int y = 0; y < 152; ++y) EXPECT_NE(pixel(k2, 0, y), 0xFFFF0000u) << y;
}

TEST(K2GE, PlanesScrollAndSwap) {
    K2GE k;
    solidTile(k, 1, 1);
    solidTile(k, 2, 1);
    k.write(0x282, 0x0F);  // plane 1 palette 0 pen 1: red (entry 65)
    k.write(0x302, 0xF0);  // plane 2 palette 0 pen 1: green (entry 129)
    // Plane 1 tile at map (1, 1), plane 2 tile at (1, 1) and (2, 1).
    k.vram[0x1000 + 64 + 2] = 1;
    // A map row is 32 entries of two bytes, so 64 + 2 is row 1, column 1, drawn at pixels 8 to 15.
    k.vram[0x1800 + 64 + 2] = 2;
    k.vram[0x1800 + 64 + 4] = 2;
    frame(k);
    EXPECT_EQ(pixel(k, 8, 8), 0xFFFF0000u);   // plane 1 in front
    EXPECT_EQ(pixel(k, 16, 8), 0xFF00FF00u);  // plane 2 where plane 1 is clear
    k.write(0x030, 0x80);
    frame(k);
    EXPECT_EQ(pixel(k, 8, 8), 0xFF00FF00u);   // plane 2 in front
    k.write(0x030, 0x00);
    // Scrolling moves the picture left and up: the corner at (8, 8) goes to (8 - 3, 8 - 2) = (5,
    // 6), and the row above it is clear.
    k.write(0x032, 3);
    k.write(0x033, 2);
    frame(k);
    EXPECT_EQ(pixel(k, 5, 6), 0xFFFF0000u);
    EXPECT_NE(pixel(k, 5, 5), 0xFFFF0000u);
}

TEST(K2GE, StateRoundTripRebuildsTablesAndRefusesWideWindow) {
    K2GE k;
    k.write(0x201, 0x0F);
    k.write(0x118, 0x82);
    // Stored straight into vram, so it is the following frame that brings it into windowLeft,
    // which the state must carry.
    k.vram[0x002] = 7;
    frame(k);
    vantile::StateWriter w;
    k.save(w);
    K2GE copy;
    vantile::StateReader r(w.data);
    copy.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(copy.colour(0), k.colour(0));
    EXPECT_EQ(copy.penColour(K2GE::penBackground), 0xF2);
    EXPECT_EQ(copy.windowLeft, 7);
    // 256 and 1 << 40 would both become 0 if cut to a byte, so the range check has to see the full
    // 64-bit value.
    for (int64_t bad : {int64_t(256), int64_t(-1), int64_t(1) << 40}) {
        auto data = w.data;
        // Skips the video memory, one byte and the first window value to reach the second, stored
        // as eight bytes, lowest first.
        for (int i = 0; i < 8; ++i) data[0x4000 + 1 + 8 + i] = static_cast<uint8_t>(uint64_t(bad) >> (8 * i));
        K2GE target;
        vantile::StateReader br(data);
        target.load(br);
        EXPECT_TRUE(br.failed());
        EXPECT_EQ(target.windowTop, 0);
    }
}

}  // namespace
