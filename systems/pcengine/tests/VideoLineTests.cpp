// The video unit on its own, run whole frames at a time: what one displayed line shows
// (sprite slots, their limit and collisions, priorities, background wrap and the
// two-plane modes, flips, burst mode, the picture geometry at other dot clocks), the
// vertical timing with its cut display and extra line, the raster counter's range, and
// the sprite-table and VRAM transfers.

#include "systems/pcengine/tests/PCETestSupport.hpp"

#include "systems/pcengine/PCEMachine.hpp"

#include <functional>
#include <map>

namespace {

using namespace vantile;
using namespace vantile::pce;

constexpr int64_t frameClocks = 262 * PCEVideo::lineClocks;
constexpr int firstRow = 20;  // the first displayed row with the power-on registers

void vdc(PCEVideo& v, int reg, uint16_t value) {
    v.writeVDC(0, uint8_t(reg));
    v.writeVDC(2, uint8_t(value));
    v.writeVDC(3, uint8_t(value >> 8));
}

// A powered unit whose colour table holds a different colour in every entry (entry i
// is i), so each pixel names the entry it came from.
struct Unit {
    PCEVideo v;
    std::map<uint32_t, int> entryOf;
    int64_t clock = 0;
    Unit() {
        v.power();
        v.writeVCE(2, 0);
        v.writeVCE(3, 0);
        for (int i = 0; i < 512; ++i) {
            v.writeVCE(4, uint8_t(i));
            v.writeVCE(5, uint8_t(i >> 8));
        }
        for (int i = 0; i < 512; ++i) entryOf[v.colours[size_t(i)]] = i;
    }
    void frames(int n) { v.run(clock += n * frameClocks); }
    uint32_t pixel(int row, int x) const { return v.screen[size_t(row) * PCEVideo::screenWidth + size_t(x)]; }
    // The entry shown at dot `dot` of display line `line` (power-on geometry: four
    // pixels a dot from pixel 16).
    int at(int line, int dot) const { return entryOf.at(pixel(firstRow + line, 16 + 4 * dot)); }
    // The background map (`size` entries from word 0) blank but for `entries` (index,
    // map word); blank is a character of zeros.
    void map(std::vector<std::pair<int, uint16_t>> entries, int size = 32 * 32) {
        for (int i = 0; i < size; ++i) v.vram[size_t(i)] = 0x0300;
        for (auto [index, word] : entries) v.vram[size_t(index)] = word;
    }
    void sprite(int entry, int x, int y, int cell, uint16_t attributes) {
        uint16_t* e = &v.satb[size_t(entry) * 4];
        e[0] = uint16_t(y);
        e[1] = uint16_t(x);
        e[2] = uint16_t(cell << 1);
        e[3] = attributes;
    }
    // A sprite cell whose rows all hold `plane0` in plane 0 and `plane1` in plane 1.
    void cell(int number, uint16_t plane0, uint16_t plane1 = 0) {
        for (int r = 0; r < 16; ++r) {
            v.vram[size_t(number * 64 + r)] = plane0;
            v.vram[size_t(number * 64 + 16 + r)] = plane1;
        }
    }
};

constexpr uint16_t bothLayers = 0x00C0;
constexpr uint16_t wideSprite = 0x0100, frontSprite = 0x0080, flipped = 0x0800;

TEST(PCEVideoLine, SpritesBackgroundAndPriorities) {
    struct Dot {
        int line, dot, entry;
    };
    struct Case {
        const char* name;
        std::function<void(Unit&)> setup;
        std::vector<Dot> dots;
        bool overflow = false, collision = false;
    };
    const Case cases[] = {
        {"X 32 starts at dot 0, X 16 lies left of the window, Y 63 shows its bottom 15 rows",
         [](Unit& u) {
             u.cell(0x80, 0xFFFF);
             u.sprite(0, 32, 64, 0x80, 1);
             u.sprite(1, 16, 64 + 20, 0x80, 2);
             u.sprite(2, 64, 63, 0x80, 3);
         },
         {{0, 0, 0x111}, {0, 15, 0x111}, {0, 16, 0}, {20, 0, 0}, {0, 8, 0x111},
          {0, 32, 0x131}, {14, 32, 0x131}, {15, 32, 0}}},
        {"16 sprites on a line: all shown, overflow flagged, a 17th never shown",
         [](Unit& u) {
             u.cell(0x80, 0xFFFF);
             for (int i = 0; i < 16; ++i) u.sprite(i, 32 + 16 * i, 64, 0x80, uint16_t(i));
         },
         {{0, 0, 0x101}, {0, 16, 0x111}, {0, 255, 0x1F1}},
         true},
        {"a 17th sprite on the line is never shown",
         [](Unit& u) {
             u.cell(0x80, 0xFFFF);
             for (int i = 0; i < 16; ++i) u.sprite(i, 32, 64, 0x80, 1);
             u.sprite(16, 48, 64, 0x80, 2);
         },
         {{0, 0, 0x111}, {0, 16, 0}},
         true, true},
        {"15 sprites and a wide one: its left half shown, its right half lost",
         [](Unit& u) {
             u.cell(0x80, 0xFFFF);
             u.cell(0x81, 0xFFFF);
             for (int i = 0; i < 15; ++i) u.sprite(i, 32, 64, 0x80, 1);
             u.sprite(15, 48, 64, 0x80, wideSprite | 2);
         },
         {{0, 16, 0x121}, {0, 31, 0x121}, {0, 32, 0}},
         true, true},
        {"15 sprites on a line: no overflow",
         [](Unit& u) {
             u.cell(0x80, 0xFFFF);
             for (int i = 0; i < 15; ++i) u.sprite(i, 32, 64, 0x80, 1);
         },
         {{0, 0, 0x111}},
         false, true},
        {"entry 0 overlapped where both have pixels: collision; the first pixel wins",
         [](Unit& u) {
             u.cell(0x80, 0xFFFF);
             u.sprite(0, 32, 64, 0x80, 1);
             u.sprite(1, 40, 64, 0x80, 2);
         },
         {{0, 8, 0x111}, {0, 16, 0x121}},
         false, true},
        {"entry 0 beside a later sprite, pixels never on the same dot: no collision",
         [](Unit& u) {
             u.cell(0x80, 0xFF00);  // left eight pixels
             u.cell(0x82, 0x00FF);  // right eight
             u.sprite(0, 32, 64, 0x80, 1);
             u.sprite(1, 32, 64, 0x82, 2);
         },
         {{0, 0, 0x111}, {0, 8, 0x121}}},
        {"two later sprites overlapping: no collision",
         [](Unit& u) {
             u.cell(0x80, 0xFFFF);
             u.sprite(0, 32, 64 + 50, 0x80, 1);
             u.sprite(1, 32, 64, 0x80, 2);
             u.sprite(2, 40, 64, 0x80, 3);
         },
         {{0, 8, 0x121}}},
        {"low priority: behind an opaque background dot, in front of a clear one; a low one "
         "of lower index hides a high one",
         [](Unit& u) {
             for (int r = 0; r < 8; ++r) u.v.vram[size_t(0x1000 + r)] = 0x00FF;  // character $100: colour 1
             u.map({{0, 0x3100}, {4, 0x3100}});  // columns 0 and 4: character $100, palette 3
             u.cell(0x80, 0xFFFF);
             u.sprite(0, 32, 64, 0x80, 1);
             u.sprite(1, 32, 64, 0x80, frontSprite | 2);
             u.sprite(2, 64, 64, 0x80, frontSprite | 4);
         },
         {{0, 0, 0x031}, {0, 7, 0x031}, {0, 8, 0x111}, {0, 32, 0x141}},
         false, true},
        {"horizontally flipped wide sprite: the right cell on the left, each cell mirrored",
         [](Unit& u) {
             u.cell(0x80, 0x8000);     // leftmost pixel, colour 1
             u.cell(0x81, 0, 0x8000);  // leftmost pixel, colour 2
             u.sprite(0, 32, 64, 0x80, wideSprite | 1);
             u.sprite(1, 32, 64 + 20, 0x80, wideSprite | flipped | 1);
         },
         {{0, 0, 0x111}, {0, 16, 0x112}, {0, 1, 0}, {20, 0, 0}, {20, 15, 0x112}, {20, 31, 0x111}, {20, 16, 0}}},
        {"128 x 64 map with BXR 1016: the line wraps to column 0 after 8 dots",
         [](Unit& u) {
             vdc(u.v, 9, 0x0060);
             vdc(u.v, 7, 1016);
             for (int r = 0; r < 8; ++r) u.v.vram[size_t(0x2000 + r)] = 0x00FF;  // character $200
             u.map({{127, 0x4200}, {0, 0x5200}}, 128 * 64);
         },
         {{0, 0, 0x041}, {0, 7, 0x041}, {0, 8, 0x051}, {0, 16, 0}}},
        {"four-plane background",
         [](Unit& u) {
             for (int r = 0; r < 8; ++r) {
                 u.v.vram[size_t(0x1000 + r)] = 0x00FF;      // plane 0
                 u.v.vram[size_t(0x1000 + 8 + r)] = 0xFF00;  // plane 3
             }
             u.map({{0, 0x1100}});
         },
         {{0, 0, 0x019}}},
        {"two-plane background, MWR bit 7 clear: the lower planes",
         [](Unit& u) {
             vdc(u.v, 9, 0x0003);
             for (int r = 0; r < 8; ++r) {
                 u.v.vram[size_t(0x1000 + r)] = 0x00FF;
                 u.v.vram[size_t(0x1000 + 8 + r)] = 0xFF00;
             }
             u.map({{0, 0x1100}});
         },
         {{0, 0, 0x011}}},
        {"two-plane background, MWR bit 7 set: the upper planes as colours 0-3",
         [](Unit& u) {
             vdc(u.v, 9, 0x0083);
             for (int r = 0; r < 8; ++r) {
                 u.v.vram[size_t(0x1000 + r)] = 0x00FF;
                 u.v.vram[size_t(0x1000 + 8 + r)] = 0xFF00;
             }
             u.map({{0, 0x1100}});
         },
         {{0, 0, 0x012}}},
        {"two-plane sprites: word 2 bit 0 picks planes 2 and 3",
         [](Unit& u) {
             vdc(u.v, 9, 0x0004);
             for (int r = 0; r < 16; ++r) {
                 u.v.vram[size_t(0x80 * 64 + r)] = 0xFFFF;       // plane 0
                 u.v.vram[size_t(0x80 * 64 + 48 + r)] = 0xFFFF;  // plane 3
             }
             u.sprite(0, 32, 64, 0x80, 1);
             u.sprite(1, 32, 64 + 20, 0x80, 1);
             u.v.satb[1 * 4 + 2] |= 1;
         },
         {{0, 0, 0x111}, {20, 0, 0x112}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Unit u;
        vdc(u.v, 5, bothLayers | 0x03);  // both layers, collision and overflow interrupts
        c.setup(u);
        u.frames(1);
        u.v.readVDC(0);
        u.frames(1);  // a whole frame with the layers on from its start
        for (const Dot& d : c.dots) EXPECT_EQ(u.at(d.line, d.dot), d.entry) << "line " << d.line << " dot " << d.dot;
        const uint8_t status = u.v.readVDC(0);
        EXPECT_EQ(bool(status & 2), c.overflow);
        EXPECT_EQ(bool(status & 1), c.collision);
    }
}

TEST(PCEVideoLine, BurstModeAndGeometry) {
    // Both layers off at the start of the frame: every displayed dot has the border colour.
    {
        Unit u;
        u.cell(0x80, 0xFFFF);
        u.sprite(0, 32, 64, 0x80, 1);
        u.frames(1);
        vdc(u.v, 5, bothLayers);  // too late for this frame
        u.v.run(u.clock + 100 * PCEVideo::lineClocks);
        for (int dot : {0, 100, 255}) EXPECT_EQ(u.at(50, dot), 0x100) << dot;
        EXPECT_EQ(u.at(0, 0), 0x100);  // no sprite either
        u.frames(2);
        EXPECT_EQ(u.at(0, 0), 0x111);
    }
    // Dot clock 2 with HDS 2 and HDW 63: 512 dots of two pixels from pixel 16 to 1039.
    {
        Unit u;
        vdc(u.v, 5, bothLayers);
        u.v.writeVCE(0, 0x02);
        vdc(u.v, 11, 0x0400 | 63);
        u.frames(2);
        const int row = firstRow + 10;
        EXPECT_EQ(u.entryOf.at(u.pixel(row, 15)), 0x100);
        EXPECT_EQ(u.entryOf.at(u.pixel(row, 16)), 0);
        EXPECT_EQ(u.entryOf.at(u.pixel(row, 1039)), 0);
        EXPECT_EQ(u.entryOf.at(u.pixel(row, 1040)), 0x100);
        EXPECT_EQ(u.entryOf.at(u.pixel(firstRow - 1, 500)), 0x100);  // not displayed: all border
    }
}

// A colour written in the middle of a line shows from the beam on: the dots already
// passed keep the old colour. The beam is the machine's clock.
TEST(PCEVideoLine, ColourWrittenMidLineShowsFromTheBeamOn) {
    std::vector<uint8_t> card(0x2000, 0xFF);
    card[0x1000] = 0x80;  // BRA to itself at $F000
    card[0x1001] = 0xFE;
    card[0x1FFE] = 0x00;
    card[0x1FFF] = 0xF0;
    PCEMachine m(card, Board::linear, false);
    PCEVideo& v = *m.video;
    vdc(v, 5, bothLayers);
    v.run(m.clock = frameClocks);
    const int64_t lineStart = frameClocks + (firstRow + 30) * PCEVideo::lineClocks;
    const int64_t beamDot = 100;
    v.run(m.clock = lineStart + 4 * (24 + beamDot));  // display start at dot 24 of 4 clocks
    const uint32_t before = v.colours[0];
    v.writeVCE(2, 0);
    v.writeVCE(3, 0);
    v.writeVCE(4, 0x3F);  // red and blue at full
    v.writeVCE(5, 0x00);
    const uint32_t after = v.colours[0];
    ASSERT_NE(before, after);
    v.run(m.clock = lineStart + PCEVideo::lineClocks);
    const uint32_t* row = &v.screen[size_t(firstRow + 30) * PCEVideo::screenWidth];
    EXPECT_EQ(row[16 + 4 * (beamDot - 1)], before);
    EXPECT_EQ(row[16 + 4 * beamDot], after);
    EXPECT_EQ(row[16 + 4 * 255], after);
}

TEST(PCEVideoTiming, VerticalLengthsAndTheRasterCounter) {
    // VSW, VDS and VDW that would reach 262 lines: the display ends with line 260.
    {
        Unit u;
        vdc(u.v, 13, 255);
        u.frames(1);
        u.v.run(u.clock + 261 * PCEVideo::lineClocks - 1);
        EXPECT_EQ(u.v.vstate, VState::display);
        u.v.run(u.clock + 261 * PCEVideo::lineClocks);
        EXPECT_EQ(u.v.shownFirstLine, 20);
        EXPECT_EQ(u.v.latchedVDW, 241);
        EXPECT_EQ(u.v.vstate, VState::displayEnd);
        EXPECT_EQ(u.v.lastShownLines, 241);
    }
    // The extra line: frames of 263 lines, row 262 in use.
    {
        Unit u;
        u.v.writeVCE(0, 0x04);
        u.v.screen[262 * PCEVideo::screenWidth] = 0x12345678;
        u.v.run(262 * PCEVideo::lineClocks);
        EXPECT_EQ(u.v.line, 262);
        u.v.run(263 * PCEVideo::lineClocks);
        EXPECT_EQ(u.v.line, 0);
        EXPECT_EQ(u.pixel(262, 0), u.v.colours[0x100]);
    }
    // With the power-on registers, once the first frame is over, the counter compares 64
    // (line 19) to 325 (line 18 of the next frame): each of those matches once a frame,
    // values outside never.
    struct Case {
        int rcr, matches;
    };
    for (const Case c : {Case{63, 0}, Case{64, 2}, Case{65, 2}, Case{200, 2}, Case{325, 2}, Case{326, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.rcr);
        Unit u;
        vdc(u.v, 5, 0x0004);
        vdc(u.v, 6, uint16_t(c.rcr));
        u.frames(1);
        const int64_t before = u.v.traceRasterIRQs;
        u.frames(2);
        EXPECT_EQ(u.v.traceRasterIRQs - before, c.matches);
    }
}

// BYR loads the row counter at once; the row latch of each line copies the counter and
// each displayed line's end advances it. So a write after display line n's latch shows
// as BYR + 1 on line n + 1, one between line n's end and line n + 1's latch as BYR.
TEST(PCEVideoTiming, ScrollWrittenBeforeOrAfterTheRowLatch) {
    struct Case {
        const char* name;
        int64_t offsetInLine;  // master clocks after the start of display line 51
        int64_t lineOfWrite;
        int rowOnLine51;
    };
    const Case cases[] = {
        {"after line 50's latch", 500, 50, 0x10 + 1},
        {"before line 51's latch", 10, 51, 0x10},
        {"after line 51's latch", 30, 51, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit u;
        vdc(u.v, 5, bothLayers);
        // Character $100: row r shows colour (r + 1), so a line's colour names its row & 7.
        for (int r = 0; r < 8; ++r) {
            const int colour = r + 1;
            u.v.vram[size_t(0x1000 + r)] = uint16_t((colour & 1 ? 0x00FF : 0) | (colour & 2 ? 0xFF00 : 0));
            u.v.vram[size_t(0x1008 + r)] = uint16_t((colour & 4 ? 0x00FF : 0) | (colour & 8 ? 0xFF00 : 0));
        }
        for (int i = 0; i < 32 * 32; ++i) u.v.vram[size_t(i)] = 0x0100;
        u.frames(1);
        u.v.run(u.clock + (firstRow + c.lineOfWrite) * PCEVideo::lineClocks + c.offsetInLine);
        vdc(u.v, 8, 0x10);
        u.frames(1);
        EXPECT_EQ(u.at(51, 0), (c.rowOnLine51 & 7) + 1);
        EXPECT_EQ(u.at(50, 0), (50 & 7) + 1);  // line 50 kept its row
    }
}

TEST(PCEVideoDMA, SpriteTableOnceOrEveryVerticalBlankAndDisplayRate) {
    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeat" : "once");
        Unit u;
        vdc(u.v, 15, repeat ? 0x0010 : 0x0000);
        for (int i = 0; i < 256; ++i) u.v.vram[size_t(0x4000 + i)] = uint16_t(0x1000 + i);
        vdc(u.v, 19, 0x4000);
        u.frames(1);
        EXPECT_EQ(u.v.satb[0], 0x1000);
        EXPECT_EQ(u.v.satb[255], 0x10FF);
        for (int i = 0; i < 256; ++i) u.v.vram[size_t(0x4000 + i)] = uint16_t(0x2000 + i);
        u.frames(1);
        EXPECT_EQ(u.v.satb[255], repeat ? 0x20FF : 0x10FF);
    }
    // A VRAM transfer during the display (layers on, no burst) moves a word every 16
    // master clocks at dot clock 4.
    Unit u;
    vdc(u.v, 5, bothLayers);
    u.frames(1);
    u.v.run(u.clock += 100 * PCEVideo::lineClocks);
    ASSERT_EQ(u.v.vstate, VState::display);
    vdc(u.v, 16, 0x5000);
    vdc(u.v, 17, 0x6000);
    vdc(u.v, 18, 0x00FF);
    u.v.run(u.clock + 16 * 10);
    EXPECT_EQ(u.v.dmaSource, 0x5000 + 10);

    // LENR $FFFF with both addresses counting down: they walk down and wrap at 0.
    Unit down;
    down.v.vram[1] = 0xAAAA;
    down.v.vram[0] = 0xBBBB;
    down.v.vram[0x0F] = 0x1234;
    vdc(down.v, 15, 0x000C);
    vdc(down.v, 16, 0x0001);
    vdc(down.v, 17, 0x0011);
    vdc(down.v, 18, 0xFFFF);
    down.v.run(4 * 3);  // vertical sync: a word every 4 master clocks
    EXPECT_EQ(down.v.vram[0x11], 0xAAAA);
    EXPECT_EQ(down.v.vram[0x10], 0xBBBB);
    EXPECT_EQ(down.v.vram[0x0F], 0);  // from $FFFF, outside the memory: 0
    EXPECT_EQ(down.v.dmaSource, 0xFFFE);
    EXPECT_EQ(down.v.dmaTarget, 0x000E);
    EXPECT_EQ(down.v.dmaLength, 0xFFFC);
    EXPECT_TRUE(down.v.vramDMAActive);
}

TEST(PCEVideoPorts, ClearingAnEnableKeepsAPendingRequest) {
    Unit u;
    vdc(u.v, 5, 0x0008);  // vertical blank interrupt
    u.frames(1);
    ASSERT_TRUE(u.v.vblankPending);
    vdc(u.v, 5, 0x0000);
    EXPECT_TRUE(u.v.irqLine);
    u.v.readVDC(0);
    EXPECT_FALSE(u.v.irqLine);
}

}  // namespace
