// The text screen (wrapping, windows, the status line, paging, scrolling, the history
// limit) and the renderer (character-graphics bitmaps, blending, the caret, wide glyphs).
#include "systems/zmachine/tests/ZTestSupport.hpp"

#include "systems/zmachine/ZRenderer.hpp"
#include "systems/zmachine/ZScreen.hpp"

using namespace vantile;
using namespace vantile::zmachine;
using namespace vantile::zmachine::testing;

namespace {
std::string line(const ZScreen& s, size_t i) { return utf8(ZScreen::text(s.lines[i])); }
std::string row(const std::vector<ZCell>& cells, int r) {
    std::u32string t;
    for (int c = 0; c < 80; ++c) t.push_back(static_cast<char32_t>(cells[static_cast<size_t>(r * 80 + c)].scalar));
    return utf8(t);
}
}  // namespace

TEST(ZScreenTest, WordWrapping) {
    ZScreen s(5);
    s.print(U"hello world");
    EXPECT_EQ(line(s, 0), "hello ");
    EXPECT_EQ(s.pendingWord.size(), 5u);
    EXPECT_EQ(s.cursor(), (std::pair<int, int>{1, 12}));  // flushes the word first
    EXPECT_TRUE(s.pendingWord.empty());

    // A word that would pass column 80 moves whole; the space after it follows it.
    ZScreen w(5);
    w.print(u32(std::string(75, 'a') + " abcdefgh next"));
    ASSERT_EQ(w.lines.size(), 2u);
    EXPECT_EQ(line(w, 0), std::string(75, 'a') + " ");
    EXPECT_EQ(line(w, 1), "abcdefgh ");
    // A space arriving at the start of a wrapped line is dropped.
    ZScreen sp(5);
    sp.buffering = false;
    sp.print(u32(std::string(80, 'b') + " c"));
    EXPECT_EQ(line(sp, 1), "c");
    // A 100-letter word is broken after 80 letters.
    ZScreen l(5);
    l.print(u32(std::string(100, 'x') + "\n"));
    EXPECT_EQ(line(l, 0).size(), 80u);
    EXPECT_EQ(line(l, 1).size(), 20u);
}

// The screen as it took text before words went in whole: one character, one cell at a
// time through place().
void flushCellByCell(ZScreen& s) {
    if (s.pendingWord.empty()) return;
    const ZLine& last = s.lines.back();
    if (!last.cells.empty() && last.cells.size() + s.pendingWord.size() > 80) s.newLine(true);
    for (const ZCell& cell : s.pendingWord) s.place(cell);
    s.pendingWord.clear();
}
void printCellByCell(ZScreen& s, const std::u32string& text) {
    s.scrollBack = 0;
    for (char32_t ch : text) {
        if (ch == U'\n') {
            flushCellByCell(s);
            s.newLine(false);
        } else if (!s.buffering) {
            s.place(s.cellFor(static_cast<uint32_t>(ch)));
        } else if (ch != U' ') {
            s.pendingWord.push_back(s.cellFor(static_cast<uint32_t>(ch)));
        } else {
            flushCellByCell(s);
            s.place(s.cellFor(32));
        }
    }
}
void expectSameLower(const ZScreen& fast, const ZScreen& slow, const std::string& where) {
    ASSERT_EQ(fast.lines.size(), slow.lines.size()) << where;
    for (size_t i = 0; i < fast.lines.size(); ++i) {
        ASSERT_EQ(fast.lines[i].cells, slow.lines[i].cells) << where << ", line " << i;
        ASSERT_EQ(fast.lines[i].fill, slow.lines[i].fill) << where << ", line " << i;
    }
    ASSERT_EQ(fast.pendingWord, slow.pendingWord) << where;
    ASSERT_EQ(fast.softWrapped, slow.softWrapped) << where;
    ASSERT_EQ(fast.readMark, slow.readMark) << where;
}

TEST(ZScreenTest, WordsTakenWholeMatchCellByCell) {
    // Pieces printed one after another on two screens, with style, colour and buffering
    // changes between them: long words, words across prints, spaces at soft breaks, a
    // saved word holding spaces, and enough lines to pass the history limit.
    const std::vector<std::u32string> pieces = {
        U"hello world", U" and", U"more", std::u32string(79, U'a'), U" b", std::u32string(200, U'w'),
        U"  two  spaces\n\nblank", std::u32string(80, U'c') + U" d", U"x\ny z", U"tail", [] {
            std::u32string many;
            for (int i = 0; i < 100; ++i) many += U"some words\n";
            return many;
        }()};
    for (bool buffered : {true, false}) {
        ZScreen fast(5), slow(5);
        uint32_t seed = 1;
        bool trimmed = false;
        for (int round = 0; round < 600; ++round) {
            const std::u32string& piece = pieces[static_cast<size_t>(round) % pieces.size()];
            seed = seed * 1103515245u + 12345u;
            const bool buffering = buffered ? (seed >> 20) % 5 != 0 : (seed >> 20) % 5 == 0;
            const uint8_t style = static_cast<uint8_t>((seed >> 8) & 15);
            const int font = (seed >> 12) % 3 == 0 ? 3 : 1;
            const uint32_t colour = 0x100000u * (seed >> 28);
            for (ZScreen* s : {&fast, &slow}) {
                s->buffering = buffering, s->style = style, s->font = font, s->foreground = colour;
                // A loaded state may hold a pending word with spaces in it.
                if (round % 97 == 5) s->pendingWord = {s->cellFor('p'), s->cellFor(32), s->cellFor('q')};
            }
            const size_t before = fast.lines.size();
            fast.print(piece);
            printCellByCell(slow, piece);
            trimmed = trimmed || fast.lines.size() < before;
            expectSameLower(fast, slow, "round " + std::to_string(round));
            if (round % 7 == 3) {
                fast.flushWord();
                flushCellByCell(slow);
                expectSameLower(fast, slow, "flush after round " + std::to_string(round));
            }
        }
        EXPECT_TRUE(trimmed);
    }
}

TEST(ZScreenTest, UpperWindowAndSplits) {
    ZScreen v3(3);
    v3.upper[1][0].scalar = 'x';
    v3.splitWindow(2);
    EXPECT_EQ(v3.upper[1][0].scalar, 32u);  // version 3 blanks the new rows
    ZScreen v5(5);
    v5.upper[1][0].scalar = 'x';
    v5.splitWindow(2);
    EXPECT_EQ(v5.upper[1][0].scalar, 'x');
    v5.upperCursor = {3, 0};
    v5.splitWindow(5);
    EXPECT_EQ(v5.upperCursor, (std::pair<int, int>{3, 0}));
    v5.splitWindow(0);
    EXPECT_EQ(v5.upperCursor, (std::pair<int, int>{0, 0}));
    // A cursor at column 100: erase_line changes nothing, printing wraps to the next row.
    v5.splitWindow(3);
    v5.window = 1;
    v5.upperCursor = {0, 100};
    v5.eraseLine();
    v5.print(U"z");
    EXPECT_EQ(v5.upper[1][0].scalar, 'z');
    v5.eraseWindow(-1);
    EXPECT_EQ(v5.window, 0);
    EXPECT_EQ(v5.upperHeight, 0);
    v5.splitWindow(4);
    v5.eraseWindow(-2);
    EXPECT_EQ(v5.upperHeight, 4);
    ZScreen colours(5);
    colours.setColour(13, 0);
    EXPECT_EQ(colours.foreground, ZScreen::defaultForeground);
    colours.setColour(3, 6);
    EXPECT_EQ(colours.foreground, 0xD03C3Cu);
    EXPECT_EQ(colours.background, 0x4060E0u);
}

TEST(ZScreenTest, LowerWindowAlignment) {
    // Version 5 shows three lines from the top of the lower window; version 4 at its bottom.
    for (int version : {4, 5}) {
        ZScreen s(version);
        s.eraseWindow(0);
        s.print(U"one\ntwo\nthree");
        s.flushWord();  // as the core does when input begins
        const auto cells = s.composedCells().cells;
        const int first = version == 5 ? 0 : 22;
        EXPECT_EQ(row(cells, first).substr(0, 3), "one") << version;
        EXPECT_EQ(row(cells, first + 2).substr(0, 5), "three") << version;
    }
}

TEST(ZScreenTest, StatusLine) {
    ZScreen s(3);
    s.showStatus(U"Wine Cellar 13", 0, 5, false);
    const auto cells = s.composedCells().cells;
    EXPECT_EQ(row(cells, 0).substr(0, 15), " Wine Cellar 13");
    EXPECT_EQ(row(cells, 0).substr(60), "Score: 0   Moves: 5 ");
    for (int c = 0; c < 80; ++c) EXPECT_EQ(cells[static_cast<size_t>(c)].style, 1);
    s.showStatus(U"Hall", 13, 5, true);
    EXPECT_EQ(row(s.composedCells().cells, 0).substr(66), "Time: 1:05 pm ");
    s.showStatus(U"Hall", 0, 0, true);
    EXPECT_EQ(row(s.composedCells().cells, 0).substr(65), "Time: 12:00 am ");
    s.showStatus(U"Hall", 12, 30, true);
    EXPECT_EQ(row(s.composedCells().cells, 0).substr(65), "Time: 12:30 pm ");
    // A long location pushes the right text along, leaving a blank after it.
    s.showStatus(u32(std::string(70, 'L')), 1, 2, false);
    EXPECT_EQ(row(s.composedCells().cells, 0).substr(70, 10), "L Score: 1");
}

TEST(ZScreenTest, PagingAndScrolling) {
    ZScreen s(5);
    for (int i = 0; i < 24; ++i) s.print(u32("line " + std::to_string(i) + "\n"));
    // 25 lines (the last one empty) in 25 rows: no page waits.
    EXPECT_FALSE(s.needsMore());
    s.print(U"more\n");
    EXPECT_TRUE(s.needsMore());
    auto composed = s.composedCells();
    EXPECT_EQ(row(composed.cells, 0).substr(0, 6), "line 0");
    EXPECT_EQ(row(composed.cells, 23).substr(0, 7), "line 23");
    EXPECT_EQ(row(composed.cells, 24).substr(0, 6), "[MORE]");
    s.readMark += 24;
    EXPECT_FALSE(s.needsMore());
    // 30 lines and 25 visible rows: the largest scroll is 5, not a whole page.
    for (int i = 0; i < 4; ++i) s.print(U"x\n");
    ASSERT_EQ(s.lines.size(), 30u);
    s.scroll(1);
    EXPECT_EQ(s.scrollBack, 5);
    EXPECT_EQ(row(s.composedCells().cells, 24).substr(0, 33), "[Looking back: Page Down returns]");
    s.scroll(-1);
    EXPECT_EQ(s.scrollBack, 0);
}

TEST(ZScreenTest, HistoryLimit) {
    ZScreen s(5);
    s.lines.resize(4000);
    s.readMark = 500;
    s.newLine(false);
    EXPECT_EQ(s.lines.size(), 3000u);
    EXPECT_EQ(s.readMark, 0);
}

TEST(ZScreenTest, InputEchoAndCaret) {
    ZScreen s(5);
    s.print(U">");
    s.flushWord();
    s.inputEcho = std::vector<uint32_t>{'l', 'o', 'o', 'k'};
    s.inputCaret = 2;
    const auto composed = s.composedCells();
    EXPECT_EQ(row(composed.cells, 0).substr(0, 5), ">look");
    ASSERT_TRUE(composed.caret);
    EXPECT_EQ(*composed.caret, (std::pair<int, int>{0, 3}));
    s.caretVisible = false;
    EXPECT_FALSE(s.composedCells().caret);
}

TEST(ZRendererTest, CharacterGraphicsBitmaps) {
    // Each set bit is a block of 2 x 4 pixels; bit 7 of the top byte is the top left.
    const auto arrow = ZRenderer::font3Mask(33);  // 00002060FE602000
    EXPECT_EQ(arrow[static_cast<size_t>(8 * 16 + 4)], 255);   // row 2 (0x20): x 2
    EXPECT_EQ(arrow[static_cast<size_t>(8 * 16 + 2)], 0);
    EXPECT_EQ(arrow[static_cast<size_t>(16 * 16 + 0)], 255);  // row 4 (0xFE): x 0..6
    EXPECT_EQ(arrow[static_cast<size_t>(19 * 16 + 13)], 255);
    EXPECT_EQ(arrow[static_cast<size_t>(16 * 16 + 14)], 0);
    const auto full = ZRenderer::font3Mask(54);
    for (uint8_t a : full) EXPECT_EQ(a, 255);
    const auto blank = ZRenderer::font3Mask(32);
    for (uint8_t a : blank) EXPECT_EQ(a, 0);
    int set = 0;
    for (uint8_t a : ZRenderer::font3Mask(90)) set += a == 255;  // 8142241818244281: 16 bits
    EXPECT_EQ(set, 16 * 8);
}

TEST(ZRendererTest, BlendingBorderAndCaret) {
    ZRenderer r(80, 25);
    EXPECT_EQ(r.width(), 1312);
    EXPECT_EQ(r.height(), 832);
    std::vector<ZCell> cells(2000, ZCell{32, 0, 0xFFFFFF, 0x000000});
    cells[0] = ZCell{32, 1, 0xE4E4E0, 0x16191F};         // a reverse space: filled with ink
    cells[1] = ZCell{54, 16, 0x102030, 0x000000};         // a full graphics block
    cells[2] = ZCell{32, 16, 0x102030, 0x405060};         // a graphics space: all paper
    cells[3] = ZCell{'0', 0, 0xFFFFFF, 0x000000};
    r.draw(cells, std::pair<int, int>{0, 4}, 0x16191F);
    const uint32_t* p = r.pixels();
    auto at = [&](int x, int y) { return p[static_cast<size_t>(y * r.width() + x)]; };
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(at(i, 100), 0xFF16191Fu);
        EXPECT_EQ(at(r.width() - 1 - i, 100), 0xFF16191Fu);
        EXPECT_EQ(at(100, i), 0xFF16191Fu);
        EXPECT_EQ(at(100, r.height() - 1 - i), 0xFF16191Fu);
    }
    EXPECT_EQ(at(16 + 5, 16 + 5), 0xFFE4E4E0u);
    EXPECT_EQ(at(32 + 5, 16 + 5), 0xFF102030u);
    EXPECT_EQ(at(48 + 5, 16 + 5), 0xFF405060u);
    EXPECT_EQ(at(64 + 8, 16 + 31), 0xFF000000u);  // below the digit
    EXPECT_EQ(at(80 + 5, 16 + 5), 0xFFFFFFFFu);    // the caret: a solid block of ink
    // Some coverage of the digit lies strictly between paper and ink.
    int partial = 0, inked = 0;
    for (int y = 16; y < 48; ++y)
        for (int x = 64; x < 80; ++x) {
            const uint32_t v = at(x, y) & 0xFF;
            partial += v > 0 && v < 255;
            inked += v == 255;
        }
    EXPECT_GT(partial, 0);
    EXPECT_GT(inked, 0);
    // The digit advances 16 pixels, and its glyph is centred in its cell.
    EXPECT_NEAR(r.fontSize(), 26.6, 0.5);
}

TEST(ZRendererTest, WideGlyphsAreSqueezedAndEmptyScalarsBlank) {
    ZRenderer r(80, 25);
    // U+2550 and a CJK ideograph: whatever the face's width, the mask stays in the cell.
    const auto wide = r.textMask(0x2588, false, false);  // full block
    int left = 0, right = 0;
    for (int y = 0; y < 32; ++y) {
        left += wide[static_cast<size_t>(y * 16)] > 128;
        right += wide[static_cast<size_t>(y * 16 + 15)] > 128;
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    for (uint8_t a : r.textMask(0xD800, false, false)) EXPECT_EQ(a, 0);
    for (uint8_t a : r.textMask(0x110000, true, true)) EXPECT_EQ(a, 0);
    // Bold and italic faces differ from the regular one.
    EXPECT_NE(r.textMask('A', true, false), r.textMask('A', false, false));
    EXPECT_NE(r.textMask('A', false, true), r.textMask('A', false, false));
    EXPECT_NE(r.textMask('A', true, true), r.textMask('A', true, false));
}
