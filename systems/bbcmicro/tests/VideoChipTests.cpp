// HD6845 timing, video ULA dot placement and palette, SAA5050 codes.
#include "chips/mc6845/MC6845.hpp"
#include "systems/bbcmicro/SAA5050.hpp"
#include "systems/bbcmicro/UPD7002.hpp"
#include "systems/bbcmicro/VideoULA.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vantile::chips::MC6845;
using vantile::bbc::SAA5050;
using vantile::bbc::VideoULA;

void program(MC6845& c, std::initializer_list<std::pair<int, int>> regs) {
    for (auto [r, v] : regs) {
        c.select(static_cast<uint8_t>(r));
        c.write(static_cast<uint8_t>(v));
    }
}

// A small screen: 16 characters a line, 4 lines a row, 6 rows, sync at row 4.
MC6845 small(int r3, int r8 = 0, int r5 = 0) {
    MC6845 c(MC6845::Model::hd6845);
    c.reset();
    program(c, {{0, 15}, {1, 10}, {2, 12}, {3, r3}, {4, 5}, {5, r5}, {6, 4}, {7, 4}, {8, r8}, {9, 3}});
    return c;
}

struct SyncRun {
    int hsyncChars = 0;  // characters of the first horizontal sync
    int vsyncLines = 0;  // line starts seen while the first vertical sync was on
    int frameChars = 0;  // characters between two vertical sync starts
};

SyncRun measure(MC6845& c) {
    SyncRun out;
    bool hsWas = false, vsWas = false, hsDone = false;
    int starts = 0, hsRun = 0;
    for (int n = 0; n < 200000 && starts < 2; ++n) {
        c.clock();
        if (c.hsync) ++hsRun;
        if (!c.hsync && hsWas && !hsDone) out.hsyncChars = hsRun, hsDone = true;
        if (c.vsync && !vsWas) ++starts;
        if (starts == 1) {
            ++out.frameChars;
            if (c.vsync && c.hcc == 0) ++out.vsyncLines;
        }
        hsWas = c.hsync;
        vsWas = c.vsync;
    }
    return out;
}

TEST(HD6845, SyncWidthsFromR3) {
    struct Case { int r3; int hsync; int vsyncLines; };
    for (Case k : {Case{0x28, 8, 2}, Case{0x08, 8, 16}, Case{0x20, 0, 2}}) {
        MC6845 c = small(k.r3);
        SyncRun run = measure(c);
        EXPECT_EQ(run.hsyncChars, k.hsync) << "R3=" << k.r3;
        EXPECT_EQ(run.vsyncLines, k.vsyncLines) << "R3=" << k.r3;
    }
}

TEST(HD6845, VerticalAdjustLengthensTheField) {
    for (int r5 : {0, 2}) {
        MC6845 c = small(0x28, 0, r5);
        EXPECT_EQ(measure(c).frameChars, 16 * (6 * 4 + r5)) << "R5=" << r5;
    }
}

TEST(HD6845, InterlaceSyncAndVideoStepsOddAndEvenLines) {
    // R9 = 19 with interlace sync and video: lines 0, 2 .. 18 in one field, 1 .. 19 next.
    MC6845 c(MC6845::Model::hd6845);
    c.reset();
    program(c, {{0, 15}, {1, 10}, {2, 12}, {3, 0x28}, {4, 3}, {6, 2}, {7, 2}, {8, 0x93}, {9, 19}});
    std::vector<std::vector<int>> fieldLines(2);
    std::vector<int> vsyncHcc;
    bool vsWas = false;
    int fields = 0;
    for (int n = 0; n < 20000 && fields < 4; ++n) {
        c.clock();
        if (c.vsync && !vsWas) {
            vsyncHcc.push_back(c.hcc);
            ++fields;
        }
        vsWas = c.vsync;
        if (c.hcc == 0 && c.vcc == 0 && fields >= 1) fieldLines[static_cast<size_t>(c.field)].push_back(c.vlc);
    }
    std::vector<int> even{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}, odd{1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    std::vector<int> f0(fieldLines[0].begin(), fieldLines[0].begin() + 10);
    std::vector<int> f1(fieldLines[1].begin(), fieldLines[1].begin() + 10);
    EXPECT_EQ(f0, even);
    EXPECT_EQ(f1, odd);
    // One field's sync starts at the line start, the other's half a line (8 characters) in.
    ASSERT_GE(vsyncHcc.size(), 3u);
    EXPECT_NE(vsyncHcc[1], vsyncHcc[2]);
    EXPECT_TRUE((vsyncHcc[1] == 8 && vsyncHcc[2] == 0) || (vsyncHcc[1] == 0 && vsyncHcc[2] == 8));
}

TEST(HD6845, DisplayAndCursorSkew) {
    struct Case { int r8; int deDelay; int cursorDelay; };
    for (Case k : {Case{0x00, 0, 0}, Case{0x10, 1, 0}, Case{0x80, 0, 2}, Case{0x30, -1, 0}}) {
        MC6845 c = small(0x28, k.r8);
        program(c, {{10, 0}, {11, 3}, {14, 0}, {15, 3}});
        c.cursorOn = true;
        // Run into the second line of the first row, then watch 12 characters.
        int firstDE = -1, firstCursor = -1;
        while (!(c.vDisplay && c.vcc == 0 && c.vlc == 1 && c.hcc == 15)) c.clock();
        for (int i = 0; i < 16; ++i) {
            c.clock();
            if (c.displayEnable() && firstDE < 0) firstDE = c.hcc;
            if (c.cursor() && firstCursor < 0) firstCursor = c.hcc;
        }
        EXPECT_EQ(firstDE, k.deDelay) << "R8=" << k.r8;
        EXPECT_EQ(firstCursor, k.deDelay < 0 ? 3 + k.cursorDelay : 3 + k.cursorDelay) << "R8=" << k.r8;
    }
}

TEST(HD6845, BlinkModes) {
    struct Case { int r10; int onFields; };  // fields of 64 with the cursor phase on
    for (Case k : {Case{0x00, 64}, Case{0x20, 0}, Case{0x40, 32}, Case{0x60, 32}}) {
        MC6845 c = small(0x28);
        program(c, {{10, k.r10}});
        int on = 0, fields = 0, runs = 0;
        bool vsWas = false, last = false;
        // The first sync comes before the first field start has set the phase.
        while (fields < 65) {
            c.clock();
            if (c.vsync && !vsWas && ++fields > 1) {
                on += c.cursorOn;
                runs += c.cursorOn != last;
                last = c.cursorOn;
            }
            vsWas = c.vsync;
        }
        EXPECT_EQ(on, k.onFields) << "R10=" << k.r10;
        if (k.r10 == 0x40) {
            EXPECT_GE(runs, 3);  // 16 on, 16 off
        }
        if (k.r10 == 0x60) {
            EXPECT_LE(runs, 2);  // 32 on, 32 off
        }
    }
}

TEST(HD6845, LoadRefusesCountersOutOfRange) {
    MC6845 c = small(0x28);
    vantile::StateWriter w(1024);
    c.save(w);
    auto good = w.data;
    vantile::StateReader ok(good);
    MC6845 d(MC6845::Model::hd6845);
    d.load(ok);
    EXPECT_TRUE(ok.ok());
    // vsyncAt is the fifth integer after the HD6845's common block; push it far out.
    auto bad = good;
    size_t vsyncAtAt = bad.size() - 1 - 8 * 4;
    bad[vsyncAtAt + 2] = 0x40;
    vantile::StateReader refused(bad);
    d.load(refused);
    EXPECT_TRUE(refused.failed());
}

struct UlaFixture {
    SAA5050 saa{std::vector<uint8_t>(960, 0)};
    VideoULA ula{saa};
    // Starts the picture at line 30 after a vertical sync, dot 0 after a horizontal sync.
    void frameStart() {
        ula.character(0, false, false, 0, false, true, false, 0);
        ula.character(0, false, false, 0, false, false, false, 0);
        for (int line = 0; line < 29; ++line) {
            ula.character(0, false, false, 0, true, false, false, 0);
            ula.character(0, false, false, 0, false, false, false, 0);
        }
        ula.character(0, false, false, 0, true, false, false, 0);  // line 30: picture row 0
    }
    // Characters until the window's left edge (176 dots after the sync began).
    void toLeftEdge() {
        int dots = (ula.control & 0x10) ? 8 : 16;
        while (ula.dotsSinceHsync < 176) ula.character(0, false, false, 0, false, false, false, 0);
        (void)dots;
    }
    uint32_t at(int x) const { return ula.frame[static_cast<size_t>(x)]; }
};

TEST(VideoULA, ModeTwoAndModeZeroDots) {
    using C = std::array<uint32_t, 8>;
    const auto& col = VideoULA::colours;
    struct Case { uint8_t control; uint8_t byte; int pixels; int width; std::vector<int> expect; };
    // Palette: logical n -> physical n (written as n XOR 7).
    // Mode 0 pixels read bits 7, 5, 3, 1 of a byte shifted left with ones coming in.
    for (Case k : {Case{0xF4, 0b10101010, 2, 4, {7, 0}}, Case{0xF4, 0b01000001, 2, 4, {0, 1}},
                   Case{0x9C, 0b10000000, 8, 1, {0, 0, 1, 1, 3, 3, 7, 7}},
                   Case{0x9C, 0b00000001, 8, 1, {0, 1, 1, 3, 3, 7, 7, 7}}}) {
        UlaFixture f;
        f.ula.write(0, k.control);
        for (int i = 0; i < 16; ++i) f.ula.write(1, static_cast<uint8_t>(i << 4 | ((i & 7) ^ 7)));
        f.frameStart();
        f.toLeftEdge();
        f.ula.character(k.byte, true, false, 0, false, false, false, 0);
        for (int p = 0; p < k.pixels; ++p)
            for (int d = 0; d < k.width; ++d)
                EXPECT_EQ(f.at(p * k.width + d), col[static_cast<size_t>(k.expect[static_cast<size_t>(p)])])
                    << "control " << int(k.control) << " byte " << int(k.byte) << " pixel " << p;
        (void)C{};
    }
}

TEST(VideoULA, PaletteFlashAndBlankLines) {
    UlaFixture f;
    f.ula.write(0, 0xF4);
    f.ula.write(1, 0x07);  // logical 0 -> black
    EXPECT_EQ(f.ula.lookup[0], 0);
    f.ula.write(1, 0x0F);  // flashing: black, white while the flash bit is set
    EXPECT_EQ(f.ula.lookup[0], 0);
    f.ula.write(0, 0xF5);
    EXPECT_EQ(f.ula.lookup[0], 7);
    f.ula.write(1, 0x00);
    f.frameStart();
    f.toLeftEdge();
    f.ula.character(0, true, false, 8, false, false, false, 0);  // ra bit 3: blank
    EXPECT_EQ(f.at(0), VideoULA::colours[0]);
    f.ula.character(0, true, false, 0, false, false, false, 0);
    EXPECT_EQ(f.at(8), VideoULA::colours[7]);
}

TEST(VideoULA, NothingDrawnBeforeTheFirstVerticalSync) {
    UlaFixture f;
    f.ula.write(0, 0xF4);
    for (int i = 0; i < 200000; ++i) f.ula.character(0xFF, true, false, 0, (i % 64) < 4, false, false, 0);
    for (uint32_t p : f.ula.frame) ASSERT_EQ(p, VideoULA::colours[0]);
}

TEST(VideoULA, TeletextIsOneCharacterLateAndStretched) {
    std::vector<uint8_t> rom(960, 0);
    for (int line = 0; line < 10; ++line) rom[static_cast<size_t>((0x41 - 32) * 10 + line)] = 0x1F;  // 'A' solid
    SAA5050 saa(rom);
    VideoULA ula(saa);
    ula.write(0, 0x4B);  // teletext, slow clock
    ula.character(0, false, false, 0, false, true, false, 0);
    ula.character(0, false, false, 0, false, false, false, 0);
    for (int line = 0; line < 30; ++line) {
        ula.character(0, false, false, 0, true, false, false, 0);
        ula.character(0, false, false, 0, false, false, false, 0);
    }
    ula.character(0, false, false, 0, true, false, false, 0);
    while (ula.dotsSinceHsync < 176) ula.character(0x20, true, false, 0, false, false, false, 0);
    ula.character(0x41, true, false, 0, false, false, false, 0);  // drawn as the previous byte (space)
    ula.character(0x20, true, false, 0, false, false, false, 0);  // now the 'A'
    auto px = [&](int x) { return ula.frame[static_cast<size_t>(2 * 1 * VideoULA::width + x)]; };
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px(i), VideoULA::colours[0]) << i;
    // 12 half-pixels over 16 dots: the first 2 half-pixels (the gap) cover dots 16-18.
    for (int i = 16; i < 19; ++i) EXPECT_EQ(px(i), VideoULA::colours[0]) << i;
    for (int i = 19; i < 32; ++i) EXPECT_EQ(px(i), VideoULA::colours[7]) << i;
}

std::vector<uint16_t> rows(SAA5050& s, std::initializer_list<int> codes, int ra) {
    s.ra = ra;
    s.resetLine();
    std::vector<uint16_t> out;
    for (int c : codes) {
        s.characterData(c);
        out.push_back(s.charData);
    }
    return out;
}

TEST(SAA5050, BlockGraphicsContiguousAndSeparated) {
    SAA5050 s(std::vector<uint8_t>(960, 0));
    for (int r = 0; r < 20; ++r) {
        EXPECT_EQ(rows(s, {0x17, 0x7F}, r)[1], 0xFFF) << r;
        int l = r >> 1;
        uint16_t sep = (l == 2 || l == 6 || l == 9) ? 0 : 0x3CF;
        EXPECT_EQ(rows(s, {0x17, 26, 0x7F}, r)[2], sep) << r;
    }
}

TEST(SAA5050, HoldGraphicsRepeatsTheHeldCharacter) {
    SAA5050 s(std::vector<uint8_t>(960, 0));
    auto out = rows(s, {0x17, 0x7F, 30, 1}, 0);
    EXPECT_EQ(out[2], 0xFFF);  // hold code shows the held block
    EXPECT_EQ(out[3], 0xFFF);  // a colour change while held still shows it
    out = rows(s, {0x17, 0x7F, 30, 31, 2}, 0);
    EXPECT_EQ(out[3], 0xFFF);  // release itself still shows it
    EXPECT_EQ(out[4], 0);      // the next control code does not
    out = rows(s, {0x17, 0x7F, 30, 13, 2}, 0);
    EXPECT_EQ(out[3], 0);  // a height change clears the held character
}

TEST(SAA5050, FlashConcealAndDoubleHeight) {
    std::vector<uint8_t> rom(960, 0);
    for (int line = 0; line < 10; ++line) rom[static_cast<size_t>((0x48 - 32) * 10 + line)] = static_cast<uint8_t>(line + 1);
    SAA5050 s(rom);
    for (int frame : {0, 15, 16, 63}) {
        s.frameCount = frame;
        EXPECT_EQ(rows(s, {8, 0x7F - 0x37}, 4)[1] != 0, frame >= 16) << frame;  // 'H' flashing
    }
    s.frameCount = 0;
    rows(s, {2, 24, 0x48}, 4);
    EXPECT_EQ(s.prevCol, s.bg);  // concealed: drawn in the background colour
    // Double height: top row shows ROM lines 0-4 doubled, bottom row lines 5-9.
    s.dblHeightBottomRow = false;
    EXPECT_EQ(rows(s, {13, 0x48}, 6)[1], s.pattern(0x48, 3));
    s.dblHeightBottomRow = true;
    EXPECT_EQ(rows(s, {13, 0x48}, 6)[1], s.pattern(0x48, 13));
    EXPECT_EQ(rows(s, {0x48}, 6)[0], 0);  // normal height on a bottom row is blank
}

TEST(SAA5050, DiagonalRounding) {
    std::vector<uint8_t> rom(960, 0);
    rom[(0x41 - 32) * 10 + 0] = 0x02;  // bit 1 only
    rom[(0x41 - 32) * 10 + 1] = 0x04;  // next line bit 2 only
    SAA5050 s(rom);
    // Half-line 1 (lower half of ROM line 0) gains the half-pixel towards bit 2.
    EXPECT_EQ(s.pattern(0x41, 0), 0x00C);
    EXPECT_EQ(s.pattern(0x41, 1), 0x01C);
    EXPECT_EQ(s.pattern(0x41, 2), 0x038);
}

}  // namespace

namespace {

// Loads refuse positions and countdowns that would index or loop out of range.
TEST(ChipStates, LoadsRefuseOutOfRangeValues) {
    using vantile::StateReader;
    using vantile::StateWriter;
    auto patchInteger = [](std::vector<uint8_t> bytes, size_t at, int64_t v) {
        for (int i = 0; i < 8; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        return bytes;
    };
    {
        vantile::bbc::UPD7002 adc;
        StateWriter w(64);
        adc.save(w);
        for (int64_t countdown : {int64_t{20001}, int64_t{-1}, int64_t{1} << 40}) {
            auto bad = patchInteger(w.data, 3 + 8, countdown);
            StateReader r(bad);
            adc.load(r);
            EXPECT_TRUE(r.failed()) << countdown;
        }
    }
    {
        SAA5050 saa(std::vector<uint8_t>(960, 0));
        StateWriter w(256);
        saa.save(w);
        for (auto [at, v] : std::initializer_list<std::pair<size_t, int64_t>>{{4 * 8, 20}, {1 * 8, 128}}) {
            auto bad = patchInteger(w.data, at, v);
            StateReader r(bad);
            saa.load(r);
            EXPECT_TRUE(r.failed()) << at;
        }
    }
    {
        SAA5050 saa(std::vector<uint8_t>(960, 0));
        VideoULA ula(saa);
        StateWriter w(1 << 20);
        ula.save(w);
        const size_t counters = 1 + 4 + 16;  // control, palette
        for (auto [at, v] : std::initializer_list<std::pair<size_t, int64_t>>{
                 {counters, 5}, {counters + 8, -16}, {counters + 16, 1001}, {counters + 16, -1}}) {
            auto bad = patchInteger(w.data, at, v);
            StateReader r(bad);
            ula.load(r);
            EXPECT_TRUE(r.failed()) << at << " " << v;
        }
        StateReader ok(w.data);
        ula.load(ok);
        EXPECT_TRUE(ok.ok());
    }
}

}  // namespace
