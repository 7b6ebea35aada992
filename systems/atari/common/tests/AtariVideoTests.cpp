/*
 * Drives AtariVideo line by line and compares its DMA cycles, pixels, collision bits and register
 * reads with worked values. The fixture answers the chip's memory reads from 64 KB of plain bytes,
 * where tests place display lists and graphics. startLine() does a line's fetches, render() or
 * endLine() draws it, and pixel() reads the result. Tests that set pf by hand do so between those
 * two steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "systems/atari/common/AtariVideo.hpp"

using vantile::StateReader;
using vantile::StateWriter;
using vantile::atari::AtariVideo;

namespace {

struct VideoFixture : ::testing::Test {
    std::vector<uint8_t> memory = std::vector<uint8_t>(65536, 0);
    AtariVideo video;
    VideoFixture() {
        video.dmaRead = [this](uint16_t a) { return memory[a]; };
    }
    void put(int address, std::initializer_list<int> bytes) {
        for (int b : bytes) memory[static_cast<size_t>(address++)] = static_cast<uint8_t>(b);
    }
    void runLine(int line) {
        video.startLine(line);
        video.endLine();
    }
    std::vector<int> taken() const {
        std::vector<int> out;
        for (int c = 0; c < AtariVideo::lineCycles; ++c)
            if (video.dmaCycles[static_cast<size_t>(c)]) out.push_back(c);
        return out;
    }
    // The nine refresh cycles, 25 to 57 in steps of 4, are merged into every expected list.
    // Duplicates go because taken() names a cycle once. A range of 0 to -1 adds nothing.
    static std::vector<int> cycles(std::initializer_list<int> fixed, int from, int to, int step) {
        std::vector<int> out(fixed);
        for (int c = from; c <= to; c += step) out.push_back(c);
        for (int c = 25; c <= 57; c += 4) out.push_back(c);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
    // Pixel drawn at colour clock x of the current line (half 0 left, 1 right).
    uint32_t pixel(int x, int half = 0) const {
        return video.screen[static_cast<size_t>((video.line - 8) * 384 + 2 * (x - 32) + half)];
    }
    static uint32_t ntsc(int c) { return AtariVideo::palette()[static_cast<size_t>(c)]; }
};

}  // namespace

TEST_F(VideoFixture, DisplayListTakesTheCyclesOfItsModeLines) {
    put(0x1000, {0x70, 0x70, 0x42, 0x00, 0x20, 0x02, 0x41, 0x00, 0x10});
    video.dlist = 0x1000;
    video.dmactl = 0x22;  // display list on, normal width
    const std::vector<int> refresh = cycles({}, 0, -1, 1);
    for (int line = 0; line < 24; ++line) {
        video.startLine(line);
        if (line >= 8) {
            EXPECT_EQ(video.mode, 0) << line;
        }
        const std::vector<int> expected = (line == 8 || line == 16) ? cycles({1}, 0, -1, 1) : refresh;
        EXPECT_EQ(taken(), expected) << "line " << line;
        video.endLine();
    }
    video.startLine(24);
    EXPECT_EQ(video.mode, 2);
    // Cycle 1 reads the instruction, 6 and 7 its address. The first text row takes 80 cycles, for
    // 40 character codes and 40 glyph bytes, and msc moves on 40 bytes to 0x2028.
    EXPECT_EQ(taken(), cycles({1, 6, 7}, 12, 91, 1));
    EXPECT_EQ(video.msc, 0x2028);
    for (int line = 25; line < 32; ++line) {
        video.endLine();
        video.startLine(line);
        // Later rows reuse the fetched codes, leaving 40 glyph reads on even cycles with the
        // refresh on odd ones between them.
        EXPECT_EQ(taken(), cycles({}, 12, 90, 2)) << "line " << line;
    }
    video.endLine();
    video.startLine(32);  // the second mode 2 line continues at the scan counter
    EXPECT_EQ(taken(), cycles({1}, 12, 91, 1));
    EXPECT_EQ(video.msc, 0x2050);
    video.endLine();
    for (int line = 33; line < 40; ++line) runLine(line);
    video.startLine(40);  // the jump takes one blank line
    EXPECT_EQ(video.mode, 0);
    EXPECT_EQ(taken(), cycles({1, 6, 7}, 0, -1, 1));
    EXPECT_EQ(video.dlist, 0x1000);
}

TEST_F(VideoFixture, VerticalScrollShowsRowsFromVSCROLAndEndsTheNextLineThere) {
    put(0x1000, {0x62, 0x00, 0x20, 0x02, 0x41, 0x00, 0x10});
    video.dlist = 0x1000;
    video.dmactl = 0x22;
    video.vscrol = 9;
    std::vector<int> rows;
    for (int line = 8; line < 40; ++line) {
        video.startLine(line);
        // startLine() has already moved row on, so the row being shown is one less: the first line
        // gives 10 - 1 = 9.
        rows.push_back(video.row - 1);
        video.endLine();
    }
    // Rows 9..23 of the scrolled line (15 scan lines), then rows 0..9 of the next one.
    std::vector<int> expected;
    // The 4-bit scan counter starts past the last row, 7, and has to wrap to reach it: 9 to 15,
    // then 0 to 7, is 15 lines. The wrapped rows are numbered 16 to 23 here.
    for (int r = 9; r <= 23; ++r) expected.push_back(r);
    for (int r = 0; r <= 9; ++r) expected.push_back(r);
    rows.resize(expected.size());
    EXPECT_EQ(rows, expected);
}

TEST_F(VideoFixture, HorizontalScrollWidensTheFetchAndShiftsThePicture) {
    // 0x5D is mode 13 with an address and the horizontal scroll bit, which widens the normal
    // 40-byte fetch to 48. Each 0x55 byte is four pixels of value 1.
    put(0x1000, {0x5D, 0x00, 0x20});
    for (int i = 0; i < 48; ++i) memory[static_cast<size_t>(0x2000 + i)] = 0x55;  // PF0 everywhere
    video.dlist = 0x1000;
    video.dmactl = 0x22;
    video.hscrol = 15;
    video.startLine(8);
    EXPECT_EQ(video.lineDataCount, 48);
    EXPECT_EQ(video.pf[46], 0);
    EXPECT_EQ(video.pf[47], 0);  // clipped to the normal window
    EXPECT_EQ(video.pf[48], 1);
    EXPECT_EQ(video.pf[207], 1);
    EXPECT_EQ(video.pf[208], 0);
}

TEST_F(VideoFixture, WithoutDisplayListDMALinesAreBlankAndADLIByteFiresEverySecondLine) {
    video.dmactl = 0x00;
    video.instruction = 0x80;
    std::vector<bool> dli;
    for (int line = 8; line < 14; ++line) {
        video.startLine(line);
        dli.push_back(video.dliThisLine);
        EXPECT_EQ(video.mode, 0);
        video.endLine();
    }
    EXPECT_EQ(dli, (std::vector<bool>{false, true, false, true, false, true}));
    video.instruction = 0x00;
    video.startLine(14);
    video.startLine(15);
    EXPECT_FALSE(video.dliThisLine);
}

TEST(AtariVideoRegisters, VCOUNTAdvancesAtCycle110AndWrapsOnTheLastLine) {
    AtariVideo v;
    struct Case { int line, cycle, value; bool pal; };
    for (const Case& c : std::initializer_list<Case>{{261, 109, 130, false}, {261, 110, 0, false}, {100, 109, 50, false},
                                                      {100, 110, 50, false}, {101, 110, 51, false}, {261, 110, 131, true},
                                                      {311, 110, 0, true}}) {
        v.pal = c.pal;
        EXPECT_EQ(v.readANTIC(11, c.line, c.cycle), c.value) << c.line << " " << c.cycle;
    }
    v.writeANTIC(14, 0xC0);
    v.nmist = 0x5F;
    EXPECT_EQ(v.readANTIC(15, 0, 0), 0x5F);
    v.writeANTIC(15, 0);
    EXPECT_EQ(v.readANTIC(15, 0, 0), 0x1F);
    EXPECT_EQ(v.readANTIC(0, 0, 0), 0xFF);
}

TEST_F(VideoFixture, PriorityMixesFollowPRIOR) {
    // Players 0 and 2 and missile 0 at clock 100 over a PF0 or background pixel.
    struct Case { uint8_t prior; int players; bool pf0; int expected; const char* what; };
    // Each of these colours is a separate bit, so a mix can't pass for a single register: P0 with
    // PF0 gives 0x12.
    const uint8_t P0 = 0x10, P1 = 0x20, P2 = 0x40, PF0 = 0x02, PF3 = 0x08, BK = 0x80;
    const Case cases[] = {
        {0x01, 1, true, P0, "players over playfields"},
        {0x04, 1, true, PF0, "playfields over players"},
        {0x00, 1, true, P0 | PF0, "PRIOR 0 mixes P0 with PF0"},
        {0x02, 5, true, P0, "P0 above, P2 below the playfield"},
        {0x08, 4, true, PF0, "PF0-1 over P2"},
        {0x20, 3, false, P0 | P1, "multicolour players"},
        {0x00, 3, false, P0, "player 0 over player 1"},
        {0x01, 0, false, BK, "background"},
        {0x01, 0, true, PF0, "playfield alone"},
    };
    for (const Case& c : cases) {
        video.startLine(100);
        video.colpm = {P0, P1, P2, 0};
        video.colpf = {PF0, 0x04, 0x06, PF3};
        video.colbk = BK;
        video.prior = c.prior;
        video.pf[100] = c.pf0 ? 1 : 0;
        for (int i = 0; i < 3; ++i) {
            video.hposp[static_cast<size_t>(i)] = 100;
            video.grafp[static_cast<size_t>(i)] = (c.players >> i) & 1 ? 0x80 : 0;
        }
        video.render(101);
        EXPECT_EQ(pixel(100), ntsc(c.expected)) << c.what;
    }
}

TEST_F(VideoFixture, FifthPlayerShowsPF3ButCollidesWithTheRealPlayfield) {
    video.startLine(100);
    video.colpf = {0x22, 0x44, 0x66, 0x88};
    video.colpm = {0x12, 0, 0, 0};
    video.prior = 0x10;
    video.hposm[0] = 60;
    // Missile 0 owns the low two bits, so it covers clocks 60 and 61. PRIOR 0x10 gives it
    // colpf[3], 0x88, in place of its player's 0x12.
    video.grafm = 0x03;
    video.pf[61] = 1;
    video.render(228);
    EXPECT_EQ(pixel(60), ntsc(0x88));
    EXPECT_EQ(pixel(61), ntsc(0x88));
    EXPECT_EQ(video.mpf[0], 0x01);  // only the PF0 clock records a playfield
    EXPECT_EQ(video.readGTIA(0), 0x01);
    video.writeGTIA(30, 0, 228);
    EXPECT_EQ(video.mpf[0], 0);
}

TEST_F(VideoFixture, CollisionsAreRecordedOnlyInsideClocks34To221) {
    struct Case { int hpos; uint8_t expected; };
    // Player 0 covers hpos to hpos + 3, player 1 just hpos. At 30 the last clock is 33, one short
    // of the range; at 221 the first clock is still inside; at 222 both start past the end.
    for (const Case& c : {Case{30, 0x00}, Case{26, 0x00}, Case{219, 0x02}, Case{220, 0x02}, Case{221, 0x02}, Case{222, 0x00}}) {
        video.startLine(100);
        // Collision bits build up until cleared, so a case must not inherit those of the one
        // before.
        video.mpf.fill(0);
        video.ppf.fill(0);
        video.ppl.fill(0);
        for (int x = 0; x < 228; ++x) video.pf[static_cast<size_t>(x)] = 2;  // PF1 everywhere
        video.hposp[0] = static_cast<uint8_t>(c.hpos);
        video.hposp[1] = static_cast<uint8_t>(c.hpos);
        video.grafp[0] = 0xF0;  // four clocks
        video.grafp[1] = 0x80;
        video.render(228);
        EXPECT_EQ(video.ppf[0], c.expected) << c.hpos;
        EXPECT_EQ(video.ppl[0], c.expected ? 0x02 : 0x00) << c.hpos;
        EXPECT_EQ(video.ppl[1], c.expected ? 0x01 : 0x00) << c.hpos;
    }
    // Visible even where nothing collides.
    EXPECT_EQ(pixel(223), ntsc(0));
}

TEST_F(VideoFixture, HiresPixelsTakePF1LuminanceOnTheChosenHue) {
    video.startLine(100);
    video.lineIsHires = true;
    video.colpf[2] = 0x94;
    video.colpf[1] = 0x0A;
    video.pf[80] = 3;
    // Binary 10 lights the left half only, which keeps hue 9 of colpf[2] and takes luminance 0xA
    // from colpf[1].
    video.hires[80] = 2;
    video.render(228);
    EXPECT_EQ(pixel(80, 0), ntsc(0x9A));
    EXPECT_EQ(pixel(80, 1), ntsc(0x94));
}

TEST_F(VideoFixture, GTIAModesColourTheNibbles) {
    struct Case { uint8_t prior, colbk; int value, expected; };
    // 0x40 uses the value as luminance on colbk's hue, 0x50 with 7 giving 0x57; 0xC0 uses it as
    // hue, 3 with 0xA giving 0x3A. 0x80 picks registers: 2 is colpm[2], 5 is colpf[1], 9 is colbk.
    for (const Case& c : {Case{0x40, 0x50, 7, 0x57}, Case{0xC0, 0x5A, 3, 0x3A}, Case{0x80, 0x66, 9, 0x66},
                          Case{0x80, 0x66, 2, 0x34}, Case{0x80, 0x66, 5, 0x72}}) {
        video.startLine(100);
        video.colpm = {0x30, 0x32, 0x34, 0x36};
        video.colpf = {0x70, 0x72, 0x74, 0x76};
        video.prior = c.prior;
        video.colbk = c.colbk;
        video.pf[90] = static_cast<uint8_t>(16 + c.value);
        video.render(228);
        EXPECT_EQ(pixel(90), ntsc(c.expected)) << int(c.prior) << " " << c.value;
    }
}

TEST_F(VideoFixture, RegisterWritesTakeEffectAtTheirColourClock) {
    video.startLine(100);
    video.colbk = 0x20;
    // Clocks before 100 must come out in the old colour although the line is finished after the
    // write.
    video.writeGTIA(26, 0x40, 100);
    video.endLine();
    EXPECT_EQ(pixel(99), ntsc(0x20));
    EXPECT_EQ(pixel(100), ntsc(0x40));
    EXPECT_EQ(video.screen[92 * 384 + (99 - 32) * 2], ntsc(0x20));
}

TEST(AtariVideoPalette, CheckValuesAreExact) {
    const auto& p = AtariVideo::palette();
    EXPECT_EQ(p[0x00], 0xFF000000u);
    EXPECT_EQ(p[0x0E], 0xFFF5F5F5u);
    EXPECT_EQ(p[0x0F], p[0x0E]);
    EXPECT_EQ(p[0x1A], 0xFFFFDA2Au);
    EXPECT_NE(AtariVideo::palPalette()[0x1A], p[0x1A]);
    EXPECT_EQ(AtariVideo::palPalette()[0x0E], p[0x0E]);
}

TEST(AtariVideoTriggers, LatchHoldsAPressUntilGRACTLClearsIt) {
    AtariVideo v;
    EXPECT_EQ(v.readGTIA(16), 1);
    v.triggers[0] = true;
    EXPECT_EQ(v.readGTIA(16), 0);
    v.writeGTIA(29, 0x04, 0);
    // Register 16 reads 0 while pressed. This line runs with the button down and the latch on,
    // before the release.
    v.startLine(10);
    v.endLine();
    v.triggers[0] = false;
    EXPECT_EQ(v.readGTIA(16), 0);
    v.writeGTIA(29, 0x00, 0);
    EXPECT_EQ(v.readGTIA(16), 1);
    EXPECT_EQ(v.readGTIA(20), 15);
    v.pal = true;
    EXPECT_EQ(v.readGTIA(20), 1);
}

TEST_F(VideoFixture, PlayerDMAReadsSingleAndDoubleLineTables) {
    video.pmbase = 0x30;
    video.dmactl = 0x1C;  // players, missiles, single line
    video.gractl = 3;
    memory[0x3000 + 768 + 50] = 0x0C;
    memory[0x3000 + 1024 + 256 * 2 + 50] = 0xAA;
    video.startLine(50);
    EXPECT_EQ(video.grafm, 0x0C);
    EXPECT_EQ(video.grafp[2], 0xAA);
    EXPECT_TRUE(video.dmaCycles[0] && video.dmaCycles[2] && video.dmaCycles[5]);
    video.dmactl = 0x0C;  // double line
    memory[0x3000 + 512 + 128 + 25] = 0x77;
    video.startLine(51);
    EXPECT_EQ(video.grafp[1], 0x77);
}

TEST(AtariVideoState, RoundTripsAndRefusesFarValuesLeavingTheChipAlone) {
    AtariVideo a;
    a.hposp[2] = 200;
    a.colbk = 0x46;
    a.row = 5;
    a.lastRow = 7;
    a.screen[1234] = 0xFF123456u;
    StateWriter w(400000);
    a.save(w);
    AtariVideo b;
    StateReader r(w.data);
    b.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(b.hposp[2], 200);
    EXPECT_EQ(b.colbk, 0x46);
    EXPECT_EQ(b.row, 5);
    EXPECT_EQ(b.screen[1234], 0xFF123456u);

    // row follows the registers, mode and scan counter; hposp[0] follows the line data.
    const size_t rowAt = 2 + 2 + 7 + 8 + 2;
    // The offsets add up the sizes of what save() writes first, giving 21 for row and 115 for
    // hposp[0]. A change to the saved layout has to be matched here.
    const size_t hposAt = rowAt + 8 + 8 + 2 + 4 + 64 + 8;
    for (size_t at : {hposAt, rowAt}) {
        auto bad = w.data;
        bad[at + 1] = 0x40;  // a value far outside its range
        AtariVideo c;
        // A marker that a refused load must leave standing, so load() has to check values before
        // it stores them.
        c.colbk = 0x11;
        StateReader rb(bad);
        c.load(rb);
        EXPECT_TRUE(rb.failed()) << at;
        EXPECT_EQ(c.colbk, 0x11);
    }
}
