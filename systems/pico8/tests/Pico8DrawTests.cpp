// Drawing, sprites, map, textured lines and text as pixel tables.
#include "systems/pico8/Api.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace vantile::p8;
using namespace vantile::p8::pico8;

namespace {

}  // namespace

// Outside the anonymous namespace: the tests derive from it in a batch of test files.
struct Pico8Draw : ::testing::Test {
    vm m;
    void SetUp() override {
        m.api_init_ram();
        m.api_private_pal(std::nullopt, std::nullopt, 0);
        m.api_clip(0, 0, 0, std::nullopt, false);
        m.api_color(std::nullopt);
    }
    int px(int x, int y) {
        uint8_t b = m.ram[0x6000 + y * 64 + x / 2];
        return x & 1 ? b >> 4 : b & 15;
    }
    std::set<std::pair<int, int>> lit() {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                if (px(x, y)) s.insert({x, y});
        return s;
    }
    int lit_count() { return int(lit().size()); }
    void sheet(int x, int y, int c) { m.api_sset(x, y, c); }
    static int32_t c(double v) { return int32_t(v * 65536); }
};

namespace {

}  // namespace

TEST_F(Pico8Draw, CirclesAndLines) {
    m.api_circ(64, 64, 0, c(7), false);
    EXPECT_EQ(lit(), (std::set<std::pair<int, int>>{{64, 64}}));
    m.api_cls(0);
    m.api_circ(64, 64, 3, c(7), false);
    for (auto p : {std::pair{67, 64}, {67, 65}, {66, 66}}) EXPECT_EQ(px(p.first, p.second), 7);
    EXPECT_EQ(px(67, 66), 0);
    m.api_cls(0);
    m.api_color(5);
    m.api_circ(500, 500, 3, c(9), false);
    EXPECT_EQ(m.ram[0x5f25], 5);  // rejected before the colour applies
    m.api_line(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    m.api_line(c(10), c(10), c(20), c(20), c(7));
    EXPECT_EQ(lit_count(), 0);
    m.api_line(c(30), c(10), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(px(20, 20), 7);
    EXPECT_EQ(px(30, 10), 7);
    m.api_cls(0);
    m.api_line(c(0), c(0), c(2), c(1), c(7));
    EXPECT_EQ(lit(), (std::set<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}}));
}

TEST_F(Pico8Draw, PatternsPlanesClipAndPalettes) {
    m.api_fillp(c(0x5a5a + 0.5));
    m.api_rect(0, 0, 3, 3, c(0x87), true);
    EXPECT_EQ(px(0, 0), 7);  // pattern bit 15 (top left) clear in 0x5a5a
    EXPECT_EQ(px(1, 0), 0);
    m.api_fillp(c(0x5a5a));
    m.api_rect(0, 0, 3, 3, c(0x87), true);
    EXPECT_EQ(px(1, 0), 8);
    m.api_fillp(0);
    m.api_cls(0);
    m.ram[0x5f5e] = 0xff;
    m.api_pset(5, 5, c(15));
    EXPECT_EQ(px(5, 5), 7);
    m.ram[0x5f5e] = 0;
    auto prev = m.api_clip(-10, -10, 20, 20, false);
    EXPECT_EQ(prev[2], 128);
    EXPECT_EQ(m.ram[0x5f20], 0);
    EXPECT_EQ(m.ram[0x5f22], 10);
    m.api_palt(std::nullopt, std::nullopt);
    EXPECT_EQ(m.ram[0x5f00] & 0x10, 0x10);
    m.api_palt(0x8001 - 65536, std::nullopt);
    EXPECT_TRUE(m.ram[0x5f00] & 0x10);
    EXPECT_TRUE(m.ram[0x5f0f] & 0x10);
    EXPECT_FALSE(m.ram[0x5f01] & 0x10);
    m.api_private_pal(3, std::nullopt, 0);
    EXPECT_TRUE(m.ram[0x5f0f] & 0x10);
    m.api_private_pal(0, std::nullopt, 0);
    EXPECT_FALSE(m.ram[0x5f0f] & 0x10);
}

TEST_F(Pico8Draw, PokedClipNeverWritesPastTheScreen) {
    // The screen mapped to 0x0000 and a clip of 255 on every side: drawing at 200 must
    // neither land past the screen memory nor wrap into it.
    m.ram[0x5f55] = 0;
    m.ram[0x5f20] = 0; m.ram[0x5f21] = 0; m.ram[0x5f22] = 255; m.ram[0x5f23] = 255;
    memory before = m.ram;
    m.api_pset(200, 200, c(7));
    m.api_rect(0, 130, 250, 250, c(7), true);
    m.api_circ(200, 200, 60, c(7), true);
    for (size_t a = 0x2000; a < m.ram.size(); ++a) {
        if (a == 0x5f25) continue;  // the pen colour the calls set
        ASSERT_EQ(m.ram[a], before[a]) << std::hex << a;
    }
}

TEST_F(Pico8Draw, InvertedFillCoversTheComplement) {
    m.ram[0x5f34] = 2;
    m.api_rect(40, 10, 60, 20, c(0x0807), true);
    EXPECT_EQ(px(50, 5), 7);
    EXPECT_EQ(px(50, 15), 0);
    EXPECT_EQ(px(39, 15), 7);
    EXPECT_EQ(px(61, 15), 7);
    EXPECT_EQ(px(50, 21), 7);
}

TEST_F(Pico8Draw, SpritesAndStretching) {
    for (int x = 8; x < 16; ++x)
        for (int y = 0; y < 8; ++y) sheet(x, y, x - 7);
    m.api_spr(1, 0, 0, std::nullopt, std::nullopt, false, false);
    EXPECT_EQ(px(0, 0), 1);
    EXPECT_EQ(px(7, 7), 8);
    m.api_cls(0);
    m.api_spr(1, 0, 0, std::nullopt, std::nullopt, true, false);
    EXPECT_EQ(px(0, 0), 8);
    m.api_cls(0);
    m.api_spr(0, 0, 0, c(1.5), c(1), false, false);
    EXPECT_EQ(px(8, 0), 1);
    EXPECT_EQ(px(11, 0), 4);
    EXPECT_EQ(px(12, 0), 0);
    m.api_cls(0);
    m.api_spr(-1, 0, 0, std::nullopt, std::nullopt, false, false);
    EXPECT_EQ(lit_count(), 0);
    m.api_sspr(8, 0, 8, 8, 0, 0, 16, 16, false, false);
    EXPECT_EQ(px(0, 0), 1);
    EXPECT_EQ(px(1, 1), 1);
    EXPECT_EQ(px(2, 0), 2);
    m.api_cls(0);
    m.api_sspr(8, 0, 8, 8, 10, 0, -8, 8, false, false);
    EXPECT_EQ(px(3, 0), 8);
    EXPECT_EQ(px(10, 0), 1);
    m.api_cls(0);
    m.api_sspr(8, 0, 16, 16, 0, 0, 8, 8, false, false);
    EXPECT_EQ(px(0, 0), 1);
    EXPECT_EQ(px(1, 0), 3);
}

TEST_F(Pico8Draw, HugeSizesCostNoMoreThanTheScreen) {
    for (int x = 0; x < 128; ++x) sheet(x, 0, 7);
    // Each call below would visit billions of pixels if it walked its whole size; the
    // test finishing at all (under the test timeout) is the check.
    m.api_spr(0, -30000, 0, c(32000 / 8.0), c(1), false, false);
    m.api_sspr(0, 0, 1, 1, -32000, -32000, 32767, 32767, false, false);
    EXPECT_EQ(px(0, 0), 7);  // one texel stretched over the whole screen
    m.api_map(0, 0, -32000, -32000, 32000, 32000, 0);
    m.api_circ(64, 64, 32767, c(7), false);
    m.api_circ(64, 64, 32767, c(9), true);
    EXPECT_EQ(px(64, 64), 9);
    m.api_oval(-32000, -32000, 32000, 32000, c(3), true);
    // A custom font of 255 x 255 cells, wrapped and scrolled, stays on the screen's work.
    m.ram[0x5600] = 255; m.ram[0x5601] = 255; m.ram[0x5602] = 255;
    m.ram[0x5f36] = 0x80;
    m.api_print(std::string("\x0e") + std::string(2000, 'A'), std::nullopt, std::nullopt, c(7));
}

TEST_F(Pico8Draw, MapCellsAndTextureLines) {
    EXPECT_EQ(m.api_mget(-1, 0), 0);
    m.ram[0x1000] = 5;
    m.ram[0x1fff] = 6;
    EXPECT_EQ(m.api_mget(0, 32), 5);
    EXPECT_EQ(m.api_mget(127, 63), 6);
    for (int x = 8; x < 16; ++x) sheet(x, 0, x - 7);
    m.api_mset(0, 0, 1);
    m.api_mset(1, 0, 1);
    m.api_map(0, 0, 0, 0, 2, 1, 0);
    EXPECT_EQ(px(0, 0), 1);
    EXPECT_EQ(px(15, 0), 8);
    m.api_cls(0);
    m.api_map(0, 0, 0, 0, 2, 1, 2);
    EXPECT_EQ(lit_count(), 0);
    m.api_fset(1, 1, true);
    m.api_map(0, 0, 0, 0, 2, 1, 2);
    EXPECT_EQ(px(0, 0), 1);
    m.api_cls(0);
    m.api_tline(0, 0, 127, 0, 0, 0, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(px(0, 0), 1);
    EXPECT_EQ(px(15, 0), 8);
    EXPECT_EQ(px(16, 0), 0);
    m.api_cls(0);
    m.ram[0x5f38] = 2;
    m.api_tline(0, 1, 127, 1, 0, 0, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(px(16, 1), 1);
    EXPECT_EQ(px(31, 1), 8);
    m.api_cls(0);
    // Starting off-screen, the texture is already 4 steps on when x reaches 0.
    m.ram[0x5f38] = 0;
    m.api_tline(-4, 2, 127, 2, 0, 0, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(px(0, 2), 5);
}

TEST_F(Pico8Draw, TextPositionsControlsAndScrolling) {
    m.api_print(std::string("ab"), c(10), c(20), c(7));
    EXPECT_EQ(m.ram[0x5f26], 10);
    EXPECT_EQ(m.ram[0x5f27], 26);
    EXPECT_EQ(m.ram[0x5f24], 10);
    EXPECT_GT(lit_count(), 0);
    m.api_cls(0);
    m.api_cursor(10, 20, std::nullopt);
    m.api_print(std::string(""), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(m.ram[0x5f27], 26);
    EXPECT_EQ(lit_count(), 0);
    // a, repeat 3, b draws four glyphs: the cursor ends 16 pixels right.
    auto r = m.api_print(std::string("a\x01" "3b"), c(0), c(0), c(7));
    EXPECT_EQ(r->first, c(16));
    r = m.api_print(std::string("a\x01" "0b"), c(0), c(10), c(7));
    EXPECT_EQ(r->first, c(4));
    r = m.api_print(std::string("\x03" "8"), c(20), c(40), c(7));
    EXPECT_EQ(r->first, c(12));
    // A tab goes to the next stop (16 apart), or with stops 0 apart stays put.
    r = m.api_print(std::string("a\t"), c(0), c(50), c(7));
    EXPECT_EQ(r->first, c(16));
    r = m.api_print(std::string("\x06s0a\t"), c(0), c(60), c(7));
    EXPECT_EQ(r->first, c(4));
    // Cursor at 122 scrolls by one line and stays there.
    m.api_cls(0);
    m.api_cursor(0, 122, std::nullopt);
    m.api_print(std::string("x"), std::nullopt, std::nullopt, c(7));
    EXPECT_EQ(m.ram[0x5f27], 122);
    int bottom = 0;
    for (auto [x, y] : lit()) bottom = std::max(bottom, y);
    EXPECT_LE(bottom, 121);
    // A glyph far below the screen scrolls at most the whole screen.
    m.api_cursor(0, 250, std::nullopt);
    m.ram[0x5f5a] = 0;
    m.ram[0x5f59] = 0xf0;  // line height 15
    m.api_print(std::string("x\n\n\n\n\n\n\n\n\n\nx"), std::nullopt, std::nullopt, c(7));
    EXPECT_LE(m.ram[0x5f27], 128);
    // The poke command writes the draw palette.
    m.api_print(std::string("\x06!5f00") + std::string(16, '\x03'), c(0), c(0), std::nullopt);
    EXPECT_EQ(m.ram[0x5f00], 3);
    EXPECT_EQ(m.ram[0x5f0f], 3);
}

TEST_F(Pico8Draw, BuiltInFontHasEveryPrintableGlyph) {
    // The 3 x 5 H at the top left of its 4 x 6 cell.
    m.api_print(std::string("H"), c(10), c(20), c(7));
    std::set<std::pair<int, int>> h;
    const char* rows[] = {"#.#", "#.#", "###", "#.#", "#.#"};
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 3; ++k)
            if (rows[r][k] == '#') h.insert({10 + k, 20 + r});
    EXPECT_EQ(lit(), h);
    for (int ch = 33; ch < 127; ++ch) {
        m.api_cls(0);
        m.api_print(std::string(1, char(ch)), c(0), c(0), c(7));
        EXPECT_GT(lit_count(), 0) << char(ch);
    }
    for (int ch = 128; ch < 256; ++ch) {
        m.api_cls(0);
        auto r = m.api_print(std::string(1, char(ch)), c(0), c(0), c(7));
        EXPECT_GT(lit_count(), 0) << ch;
        EXPECT_EQ(r->first, c(8)) << ch;
    }
}

namespace {

// A glyph as drawn at the top left, one string of 8 characters per row of its cell.
std::vector<std::string> glyph(Pico8Draw& t, uint8_t code) {
    t.m.api_cls(0);
    t.m.api_print(std::string(1, char(code)), 0, 0, Pico8Draw::c(7));
    std::vector<std::string> rows(6, std::string(8, '.'));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            if (t.px(x, y)) rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

// The placeholder marks the kana had before they were drawn: strokes picked by a hash
// of the code.
std::vector<std::string> placeholderMark(int code) {
    std::vector<std::string> rows(5, std::string(7, '.'));
    const uint32_t k = uint32_t(code) * 2654435761u;
    rows[size_t(k & 1)] = ".#####.";
    const size_t col = 2 + (k >> 1) % 3;
    for (auto& r : rows) r[col] = '#';
    if (k & 8)
        for (size_t c = 1; c < 6; ++c) rows[3][c] = '#';
    if (k & 16) rows[4][1] = rows[3][0] = '#';
    if (k & 32) rows[4][5] = rows[3][6] = '#';
    if ((code >= 200 && code <= 203) || code >= 250) {
        rows[0] = rows[1] = std::string(7, '.');
    }
    for (auto& r : rows) r += '.';
    rows.push_back(std::string(8, '.'));
    return rows;
}

}  // namespace

TEST_F(Pico8Draw, KanaAreDrawnDistinctGlyphs) {
    std::map<std::vector<std::string>, int> seen;
    for (int code = 154; code <= 253; ++code) {
        const auto g = glyph(*this, uint8_t(code));
        EXPECT_GT(lit_count(), 3) << code;
        EXPECT_EQ(g[5], "........") << code << ": the cell's last row and column stay clear";
        for (const auto& row : g) EXPECT_EQ(row[7], '.') << code;
        EXPECT_NE(g, placeholderMark(code)) << code;
        const auto [at, fresh] = seen.emplace(g, code);
        EXPECT_TRUE(fresh) << code << " is drawn as " << at->second;
        // The small tsu, ya, yu and yo sit below the top row.
        if ((code >= 200 && code <= 203) || code >= 250) EXPECT_EQ(g[0], "........") << code;
    }
    // A few pinned: a, ka, n (hiragana), then a, ro, small tsu (katakana).
    const struct {
        int code;
        std::vector<std::string> rows;
    } pinned[] = {
        {154, {"..#.....", "######..", "..#.##..", ".####.#.", "#.#..#..", "........"}},
        {159, {".#...#..", "#####.#.", ".#..#.#.", ".#..#...", "#..##...", "........"}},
        {199, {"...#....", "..#.....", ".#.#....", "#..#..#.", "#...##..", "........"}},
        {204, {"#######.", ".....#..", "...##...", "...#....", "..#.....", "........"}},
        {246, {"#######.", "#.....#.", "#.....#.", "#.....#.", "#######.", "........"}},
        {250, {"........", "#.#.#...", "#.#.#...", "....#...", "..##....", "........"}},
    };
    for (const auto& p : pinned) EXPECT_EQ(glyph(*this, uint8_t(p.code)), p.rows) << p.code;
}

// Lower-case text shows as capitals, as the console draws it; the capital codes share
// the forms.
TEST_F(Pico8Draw, LowerCaseLettersAreDrawnAsCapitals) {
    const std::vector<std::string> h = {"#.#.....", "#.#.....", "###.....", "#.#.....", "#.#.....", "........"};
    EXPECT_EQ(glyph(*this, 'h'), h);
    const std::vector<std::string> e = {"###.....", "#.......", "##......", "#.......", "###.....", "........"};
    EXPECT_EQ(glyph(*this, 'e'), e);
    for (char ch = 'a'; ch <= 'z'; ++ch) EXPECT_EQ(glyph(*this, uint8_t(ch)), glyph(*this, uint8_t(ch - 32))) << ch;
}

TEST_F(Pico8Draw, TextAttributesInlineGlyphsAndSound) {
    auto box = [&] {
        int x0 = 999, y0 = 999, x1 = -1, y1 = -1;
        for (auto [x, y] : lit()) { x0 = std::min(x0, x); y0 = std::min(y0, y); x1 = std::max(x1, x); y1 = std::max(y1, y); }
        return std::array<int, 4>{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    };
    m.api_print(std::string("A"), c(20), c(20), c(7));
    auto plain = box();
    m.api_cls(0);
    m.api_print(std::string("\x06w\x06tA"), c(20), c(20), c(7));
    auto big = box();
    EXPECT_EQ(big[2], 2 * plain[2]);
    EXPECT_EQ(big[3], 2 * plain[3]);
    // Stripey: only the top-left pixel of each doubled block.
    m.api_cls(0);
    m.api_print(std::string("\x06w\x06t\x06=A"), c(20), c(20), c(7));
    for (auto [x, y] : lit()) EXPECT_TRUE(((x - 20) % 2 == 0) && ((y - 20) % 2 == 0)) << x << "," << y;
    // A solid background cell with the border covers 5 x 7 pixels.
    m.api_cls(0);
    m.api_print(std::string("\x02" "1 "), c(20), c(20), c(7));
    EXPECT_EQ(box(), (std::array<int, 4>{19, 19, 5, 7}));
    // Code 5 g g moves nothing; code 6 j 8 c jumps to (32, 48).
    auto r = m.api_print(std::string("\x05gg"), c(10), c(10), c(7));
    EXPECT_EQ(r->first, c(10));
    m.api_cls(0);
    m.api_print(std::string("\x06j8c."), c(0), c(0), c(7));
    EXPECT_EQ(box()[0], 33);
    EXPECT_EQ(box()[1], 52);
    // An inline glyph from 16 hexadecimal digits: a diagonal.
    m.api_cls(0);
    m.api_print(std::string("\x06:0102040810204080"), c(0), c(0), c(7));
    EXPECT_EQ(lit().size(), 8u);
    EXPECT_EQ(px(0, 0), 7);
    EXPECT_EQ(px(7, 7), 7);
    // Code 7: a lone bell plays slot 63 as one note; "c e" writes two notes and plays them.
    m.api_print(std::string("\x07"), c(0), c(0), c(7));
    EXPECT_EQ(m.st.channels[0].main.sfx, 63);
    EXPECT_EQ(m.ram[0x3200 + 68 * 63 + 65], 16);
    EXPECT_EQ(m.ram[0x3200 + 68 * 63] | m.ram[0x3200 + 68 * 63 + 1] << 8, 0x0a2e);
    m.api_print(std::string("\x07" "ce"), c(0), c(0), c(7));
    EXPECT_EQ(m.st.channels[1].main.sfx, 62);
    int n0 = m.ram[0x3200 + 68 * 62] | m.ram[0x3200 + 68 * 62 + 1] << 8;
    int n1 = m.ram[0x3200 + 68 * 62 + 2] | m.ram[0x3200 + 68 * 62 + 3] << 8;
    EXPECT_EQ(n0 & 63, 36);
    EXPECT_EQ(n1 & 63, 40);
    EXPECT_EQ((n0 >> 9) & 7, 5);
    EXPECT_EQ((n0 >> 6) & 7, 5);
}

// The volume of an inline melody's notes: "<" lowers without a floor and the note
// keeps its low three bits; ">" raises up to 7.
TEST_F(Pico8Draw, PrintSoundVolumeStepsWrapDownAndClampUp) {
    const struct {
        const char* melody;
        int volume;
    } cases[] = {
        {"c", 5}, {"<c", 4}, {"v0<c", 7}, {"v0<>c", 0}, {"v1<<>c", 0}, {"v7>c", 7}, {"v0<<<<<<<<<c", 7}, {"v6>>>c", 7},
    };
    for (const auto& k : cases) {
        m.api_sfx(-1, -1, 0, 0);
        m.api_print(std::string("\x07") + k.melody, c(0), c(0), c(7));
        const int note = m.ram[0x3200 + 68 * 63] | m.ram[0x3200 + 68 * 63 + 1] << 8;
        EXPECT_EQ((note >> 9) & 7, k.volume) << k.melody;
    }
}

TEST_F(Pico8Draw, CustomFontFromMemory) {
    m.ram[0x5600] = 5;
    m.ram[0x5601] = 8;
    m.ram[0x5602] = 8;
    for (int r = 0; r < 8; ++r) m.ram[0x5600 + 8 * 'A' + r] = 0xff;
    auto r = m.api_print(std::string("\x0e" "AA"), c(10), c(10), c(7));
    EXPECT_EQ(lit_count(), 2 * 5 * 8);
    EXPECT_EQ(r->first, c(20));
    EXPECT_EQ(r->second, c(18));
    // Adjustments: code A's nibble narrows it by one and moves it a pixel down.
    m.api_cls(0);
    m.ram[0x5605] = 1;
    m.ram[0x5600 + 'A' / 2] = uint8_t(0x0f << 4);  // odd code: high nibble, width -1, down 1
    r = m.api_print(std::string("\x0e" "A"), c(0), c(0), c(7));
    EXPECT_EQ(r->first, c(4));
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(0, 1), 7);
}

namespace {

using pixels = std::set<std::pair<int, int>>;

// Every pixel of the rows y0..y1 from x0 to x1.
pixels block(int x0, int y0, int x1, int y1) {
    pixels s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) s.insert({x, y});
    return s;
}
pixels join(std::initializer_list<pixels> parts) {
    pixels s;
    for (const auto& p : parts) s.insert(p.begin(), p.end());
    return s;
}

}  // namespace

// Shapes drawn on a clear screen, each against the exact set of pixels it must light.
TEST_F(Pico8Draw, ShapeEdgeCasesLightExactlyTheirPixels) {
    const auto n = std::nullopt;
    const struct {
        const char* name;
        std::function<void(vm&)> draw;
        pixels expected;
    } cases[] = {
        {"camera moves every shape", [&](vm& v) { v.api_camera(10, 5); v.api_pset(15, 10, c(7)); }, {{5, 5}}},
        {"negative camera", [&](vm& v) { v.api_camera(-3, -3); v.api_rect(0, 0, 1, 0, c(7), true); }, {{3, 3}, {4, 3}}},
        {"rect outline", [&](vm& v) { v.api_rect(2, 2, 5, 4, c(7), false); },
         join({block(2, 2, 5, 2), block(2, 4, 5, 4), {{2, 3}, {5, 3}}})},
        {"rect corners swapped", [&](vm& v) { v.api_rect(5, 4, 2, 2, c(7), false); },
         join({block(2, 2, 5, 2), block(2, 4, 5, 4), {{2, 3}, {5, 3}}})},
        {"rect two rows tall has no sides", [&](vm& v) { v.api_rect(2, 2, 5, 3, c(7), false); }, block(2, 2, 5, 3)},
        {"rectfill clipped by the screen", [&](vm& v) { v.api_rect(-5, 126, 1, 300, c(7), true); }, block(0, 126, 1, 127)},
        {"circle radius 1", [&](vm& v) { v.api_circ(10, 10, 1, c(7), false); }, {{9, 10}, {11, 10}, {10, 9}, {10, 11}}},
        {"filled circle radius 1", [&](vm& v) { v.api_circ(10, 10, 1, c(7), true); },
         {{9, 10}, {10, 10}, {11, 10}, {10, 9}, {10, 11}}},
        {"negative radius draws nothing", [&](vm& v) { v.api_circ(10, 10, -1, c(7), true); v.api_circ(10, 10, -3, c(7), false); }, {}},
        {"oval outline", [&](vm& v) { v.api_oval(10, 10, 20, 14, c(7), false); },
         join({block(12, 10, 18, 10), {{11, 11}, {19, 11}, {10, 12}, {20, 12}, {11, 13}, {19, 13}}, block(12, 14, 18, 14)})},
        {"filled oval", [&](vm& v) { v.api_oval(10, 10, 20, 14, c(7), true); },
         join({block(12, 10, 18, 10), block(11, 11, 19, 11), block(10, 12, 20, 12), block(11, 13, 19, 13), block(12, 14, 18, 14)})},
        {"line across and past the screen", [&](vm& v) { v.api_line(c(-100), c(50), c(300), c(50), c(7)); }, block(0, 50, 127, 50)},
        {"line down past the screen", [&](vm& v) { v.api_line(c(64), c(-1000), c(64), c(1000), c(7)); }, block(64, 0, 64, 127)},
        {"steep line rounds halves away from zero", [&](vm& v) { v.api_line(c(0), c(0), c(1), c(2), c(7)); },
         {{0, 0}, {1, 1}, {1, 2}}},
        {"single-point line", [&](vm& v) { v.api_line(c(3), c(4), c(3), c(4), c(7)); }, {{3, 4}}},
        {"line to a point takes the third argument as colour",
         [&](vm& v) {
             v.api_line(c(5), c(5), c(5), c(5), c(7));
             v.api_cls(0);
             v.api_line(c(8), c(5), c(9), n, n);
         },
         block(5, 5, 8, 5)},
        {"line start marked invalid draws nothing", [&](vm& v) { v.api_line(n, n, n, n, n); v.api_line(c(0), c(0), c(9), c(0), c(7)); }, {}},
        {"clip intersects", [&](vm& v) {
             v.api_clip(10, 10, 50, 50, false);
             v.api_clip(0, 0, 20, 20, true);
             v.api_rect(0, 0, 127, 127, c(7), true);
         }, block(10, 10, 19, 19)},
        {"pget-free clip without height resets", [&](vm& v) {
             v.api_clip(10, 10, 5, 5, false);
             v.api_clip(3, 3, 2, n, false);
             v.api_pset(100, 100, c(7));
         }, {{100, 100}}},
        {"a negative clip width is empty", [&](vm& v) { v.api_clip(10, 10, -5, 5, false); v.api_rect(0, 0, 127, 127, c(7), true); }, {}},
        {"inverted circle fill covers the rest", [&](vm& v) {
             v.ram[0x5f34] = 2;
             v.api_clip(0, 0, 21, 21, false);
             v.api_circ(10, 10, 1, c(0x0807), true);
         }, [] {
             pixels s = block(0, 0, 20, 20);
             for (auto p : pixels{{9, 10}, {10, 10}, {11, 10}, {10, 9}, {10, 11}}) s.erase(p);
             return s;
         }()},
        {"tline down a column", [&](vm& v) {
             for (int y = 0; y < 8; ++y) v.api_sset(8, y, y + 1);
             v.api_mset(0, 0, 1);
             v.api_tline(0, 0, 0, 7, 0, 0, 0, 0x2000, 0);
         }, block(0, 0, 0, 7)},
        {"sprites and map skip colour 0, map cells with 0 are skipped", [&](vm& v) {
             v.api_sset(8, 0, 7);
             v.api_mset(0, 0, 1);
             v.api_mset(1, 0, 0);
             v.api_sset(0, 0, 5);  // sprite 0, never drawn by the map unless asked
             v.api_map(0, 0, 0, 0, 2, 1, 0);
         }, {{0, 0}}},
    };
    for (const auto& k : cases) {
        SetUp();
        m.api_cls(0);
        m.api_camera(0, 0);
        k.draw(m);
        EXPECT_EQ(lit(), k.expected) << k.name;
    }
}

TEST_F(Pico8Draw, DrawStateCallsReturnAndKeepTheirRegisters) {
    // camera returns the previous position.
    m.api_camera(-7, 300);
    EXPECT_EQ(m.api_camera(0, 0), (std::pair<int, int>{-7, 300}));
    // fillp returns the pattern with 0.5 for the transparency flag.
    m.api_fillp(c(0x5a5a + 0.5));
    EXPECT_EQ(m.api_fillp(0), c(0x5a5a + 0.5));
    EXPECT_EQ(m.api_fillp(0), 0);
    // pal modes 0, 1, 2 and what each returns; the draw palette keeps transparency.
    EXPECT_EQ(m.api_private_pal(3, 200, 1), std::optional<uint8_t>(3));
    EXPECT_EQ(m.ram[0x5f13], 200);
    EXPECT_EQ(m.api_private_pal(3, 9, 2), std::optional<uint8_t>(0));
    EXPECT_EQ(m.ram[0x5f63], 9);
    m.api_palt(3, true);
    EXPECT_EQ(m.api_private_pal(3, 0x29, 0), std::optional<uint8_t>(3));
    EXPECT_EQ(m.ram[0x5f03], 0x19);  // colour 9, still transparent
    EXPECT_EQ(m.api_private_pal(0, std::nullopt, 0), std::nullopt);
    EXPECT_EQ(m.ram[0x5f03], 3);
    EXPECT_EQ(m.ram[0x5f13], 3);
    EXPECT_EQ(m.ram[0x5f63], 0);
    // palt with a flag returns the previous flag; the mask form the previous mask.
    EXPECT_FALSE(m.api_palt(5, true).b);
    EXPECT_TRUE(m.api_palt(5, false).b);
    m.api_palt(std::nullopt, std::nullopt);
    EXPECT_EQ(uint16_t(m.api_palt(0x0001, std::nullopt).n >> 16), 0x8000);
    EXPECT_TRUE(m.ram[0x5f0f] & 0x10);
    EXPECT_FALSE(m.ram[0x5f00] & 0x10);
    // Shapes map through the draw palette and ignore its transparency bit.
    m.api_palt(std::nullopt, std::nullopt);
    m.api_private_pal(7, 3, 0);
    m.api_palt(7, true);
    m.api_pset(1, 1, c(7));
    EXPECT_EQ(px(1, 1), 3);
    m.api_private_pal(std::nullopt, std::nullopt, 0);
    // pget outside the clip (and the camera) reads 0.
    m.api_pset(20, 20, c(9));
    EXPECT_EQ(m.api_pget(20, 20), 9);
    m.api_camera(5, 5);
    EXPECT_EQ(m.api_pget(25, 25), 9);
    m.api_camera(0, 0);
    m.api_clip(0, 0, 10, 10, false);
    EXPECT_EQ(m.api_pget(20, 20), 0);
    EXPECT_EQ(m.api_pget(-1, 0), 0);
    m.api_clip(0, 0, 0, std::nullopt, false);
    // A rectfill off the bottom still takes its colour; a rect off screen does not.
    m.api_color(5);
    m.api_rect(200, 0, 210, 10, c(9), false);
    EXPECT_EQ(m.ram[0x5f25], 5);
    m.api_rect(0, 200, 10, 210, c(9), true);
    EXPECT_EQ(m.ram[0x5f25], 9);
    m.api_rect(200, 0, 210, 10, c(11), true);
    EXPECT_EQ(m.ram[0x5f25], 9);
    // A colour argument carries a fill pattern only when 0x5f34 allows it.
    m.api_cls(0);
    m.api_rect(0, 0, 3, 0, c(0x1107 + 0x5a5a / 65536.0), true);
    EXPECT_EQ(px(1, 0), 7);
    m.ram[0x5f34] = 1;
    m.api_rect(0, 4, 3, 4, c(0x1107 + 0x5a5a / 65536.0), true);
    EXPECT_EQ(px(0, 4), 7);
    EXPECT_EQ(px(1, 4), 0);  // pattern bit set, transparent
    EXPECT_EQ(m.ram[0x5f31] | m.ram[0x5f32] << 8, 0x5a5a);
    EXPECT_EQ(m.ram[0x5f33], 1);
    // cls fills with the low nibble and resets the clip and the cursor.
    m.api_clip(1, 1, 2, 2, false);
    m.api_cursor(9, 9, std::nullopt);
    m.api_cls(0x1c);
    EXPECT_EQ(m.ram[0x6000], 0xcc);
    EXPECT_EQ(m.ram[0x5f22], 128);
    EXPECT_EQ(m.ram[0x5f26], 0);
    EXPECT_EQ(m.ram[0x5f24], 0);
    // Read and write masks: colour 15 over 6 with write mask 1 and read mask 3 gives 7.
    m.api_cls(6);
    m.ram[0x5f5e] = 0x31;
    m.api_pset(0, 0, c(15));
    EXPECT_EQ(px(0, 0), 7);
}

TEST_F(Pico8Draw, SheetFlagsAndMapCellsOutsideAndInside) {
    EXPECT_EQ(m.api_fget(300, std::nullopt).n >> 16, 0);
    EXPECT_FALSE(m.api_fget(5, 9).b);
    m.api_fset(5, 0xff, std::nullopt);
    EXPECT_EQ(m.ram[0x3005], 0xff);
    m.api_fset(5, 9, false);  // bits past 7 change nothing
    EXPECT_EQ(m.ram[0x3005], 0xff);
    m.api_fset(5, 33, false);  // flag numbers wrap at 32
    EXPECT_EQ(m.ram[0x3005], 0xfd);
    EXPECT_TRUE(m.api_fget(5, 0).b);
    EXPECT_FALSE(m.api_fget(5, 1).b);
    // sset maps the pen colour through the draw palette; sget outside reads 0.
    m.api_color(8);
    m.api_private_pal(8, 2, 0);
    m.api_sset(3, 4, std::nullopt);
    EXPECT_EQ(m.api_sget(3, 4), 2);
    EXPECT_EQ(m.api_sget(-1, 4), 0);
    EXPECT_EQ(m.api_sget(3, 128), 0);
    m.api_sset(128, 0, 7);
    EXPECT_EQ(m.ram[0x0040], 0);
    // The sheet read from the screen when 0x5f54 is 0x60.
    m.ram[0x5f54] = 0x60;
    m.ram[0x6000] = 0x0e;
    EXPECT_EQ(m.api_sget(0, 0), 14);
    m.ram[0x5f54] = 0;
    // A map in upper memory with its own width.
    m.ram[0x5f56] = 0x80;
    m.ram[0x5f57] = 64;
    m.api_mset(1, 1, 42);
    EXPECT_EQ(m.ram[0x8041], 42);
    EXPECT_EQ(m.api_mget(1, 1), 42);
    EXPECT_EQ(m.api_mget(64, 0), 0);
    EXPECT_EQ(m.api_mget(0, 512), 0);  // 0x8000 bytes / 64 = 512 rows
    EXPECT_EQ(m.api_mget(0, 511), m.ram[0x8000 + 64 * 511]);
}

TEST_F(Pico8Draw, SpritesFlipAndStretchBackwards) {
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x) sheet(x, y, y + 1);
    m.api_spr(1, 0, 0, std::nullopt, std::nullopt, false, true);
    EXPECT_EQ(px(0, 0), 8);  // texel row 7 on top
    EXPECT_EQ(px(0, 7), 1);
    // Camera applies to sprites.
    m.api_cls(0);
    m.api_camera(-4, -4);
    m.api_spr(1, 0, 0, std::nullopt, std::nullopt, false, false);
    EXPECT_EQ(px(4, 4), 1);
    EXPECT_EQ(px(3, 3), 0);
    m.api_camera(0, 0);
    // A negative source width walks the sheet backwards.
    m.api_cls(0);
    for (int x = 8; x < 16; ++x) sheet(x, 10, x - 7);
    m.api_sspr(15, 10, -8, 1, 0, 0, 8, 1, false, false);
    EXPECT_EQ(px(0, 0), 8);
    EXPECT_EQ(px(7, 0), 1);
    // Transparency through palt: colour 1 made transparent is skipped.
    m.api_cls(0);
    m.api_palt(1, true);
    m.api_spr(1, 0, 0, std::nullopt, std::nullopt, false, false);
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(0, 1), 2);
}

// Text: where glyphs land and where the cursor ends.
TEST_F(Pico8Draw, TextCursorScrollingAndControls) {
    // At cursor y 124 the glyph first scrolls by 2 and the line end by 6 more.
    m.api_cursor(0, 124, std::nullopt);
    m.api_print(std::string("H"), std::nullopt, std::nullopt, c(7));
    EXPECT_EQ(m.ram[0x5f27], 122);
    int top = 999, bottom = -1;
    for (auto [x, y] : lit()) { top = std::min(top, y); bottom = std::max(bottom, y); }
    EXPECT_EQ(top, 116);
    EXPECT_EQ(bottom, 120);
    // Backspace steps back the last character's width; carriage return goes home.
    m.api_cls(0);
    auto r = m.api_print(std::string("AB\x08"), c(10), c(0), c(7));
    EXPECT_EQ(r->first, c(14));
    r = m.api_print(std::string("AB\rC"), c(10), c(10), c(7));
    EXPECT_EQ(r->first, c(14));
    EXPECT_EQ(r->second, c(16));
    // The returned y is the bottom of the last line; the cursor sits below it.
    r = m.api_print(std::string("A\nB"), c(0), c(30), c(7));
    EXPECT_EQ(r->second, c(42));
    EXPECT_EQ(m.ram[0x5f27], 42);
    // Code 0 ends the text without the newline; 0x5f36 bit 2 drops the newline too.
    m.api_cursor(0, 50, std::nullopt);
    m.api_print(std::string("A\0B", 3), std::nullopt, std::nullopt, c(7));
    EXPECT_EQ(m.ram[0x5f27], 50);
    EXPECT_EQ(m.ram[0x5f26], 4);
    m.ram[0x5f36] = 4;
    m.api_cursor(0, 60, std::nullopt);
    m.api_print(std::string("AB"), std::nullopt, std::nullopt, c(7));
    EXPECT_EQ(m.ram[0x5f27], 60);
    EXPECT_EQ(m.ram[0x5f26], 8);
    m.ram[0x5f36] = 0;
    // Wrapping at the right margin (bit 7), here set to 8 pixels by \^r2.
    m.ram[0x5f36] = 0x80;
    r = m.api_print(std::string("\x06r2" "ABC"), c(0), c(70), c(7));
    EXPECT_EQ(r->first, c(4));
    EXPECT_EQ(r->second, c(82));
    m.ram[0x5f36] = 0;
    // The repeat count at the very end moves down count lines and drops the newline.
    m.api_cursor(0, 0, std::nullopt);
    m.api_print(std::string("\x01" "3"), std::nullopt, std::nullopt, c(7));
    EXPECT_EQ(m.ram[0x5f27], 18);
    // Print positions are numbers with fractions; the cursor keeps their integer part.
    r = m.api_print(std::string("A"), c(10.5), c(20.25), c(7));
    EXPECT_EQ(r->first, c(14.5));
    EXPECT_EQ(r->second, c(26.25));
    EXPECT_EQ(m.ram[0x5f26], 10);
    EXPECT_EQ(m.ram[0x5f27], 26);
}

// A custom font's glyph shows no more columns than the font's own width, even when
// \^x sets a wider advance.
TEST_F(Pico8Draw, CustomFontColumnsStopAtTheFontsWidth) {
    m.ram[0x5600] = 3;
    m.ram[0x5601] = 8;
    m.ram[0x5602] = 5;
    for (int r = 0; r < 8; ++r) m.ram[0x5600 + 8 * 'A' + r] = 0xff;
    auto r = m.api_print(std::string("\x0e\x06x6" "A"), c(0), c(0), c(7));
    EXPECT_EQ(r->first, c(6));
    EXPECT_EQ(lit_count(), 3 * 5);
}

// Rectangles over random clips, colours and patterns against a pixel-by-pixel model of
// the pixel write: the whole-byte runs must light exactly what single pixels would.
TEST_F(Pico8Draw, RunsMatchThePixelByPixelWrite) {
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    std::array<uint8_t, 128 * 128> model{};
    auto model_pixel = [&](int x, int y, uint32_t colour) {
        if (x < m.ram[0x5f20] || x >= m.ram[0x5f22] || y < m.ram[0x5f21] || y >= m.ram[0x5f23]) return;
        if (x < 0 || x > 127 || y < 0 || y > 127) return;
        int bit = 15 - (x & 3) - 4 * (y & 3);
        int c = (colour >> bit) & 1 ? ((colour & 0x1000000) ? -1 : int(colour >> 20) & 15) : int(colour >> 16) & 15;
        if (c >= 0) model[size_t(y * 128 + x)] = uint8_t(c);
    };
    m.api_cls(0);
    for (int round = 0; round < 400; ++round) {
        const int cx = rnd(140) - 6, cy = rnd(140) - 6;
        m.api_clip(cx, cy, rnd(140), rnd(140), false);
        const int pattern = rnd(2) ? 0 : rnd(0x8000);  // c() holds numbers below 32768
        m.api_fillp(c(pattern + (rnd(4) == 0 ? 0.5 : 0)));
        const int pen = rnd(256);
        const int x0 = rnd(150) - 10, x1 = rnd(150) - 10, y0 = rnd(150) - 10, y1 = rnd(150) - 10;
        const bool fill = rnd(2);
        m.api_rect(x0, y0, x1, y1, c(pen), fill);
        const uint32_t word = uint32_t(pattern) | uint32_t(m.ram[0x5f33] & 1) << 24 | uint32_t(pen & 15) << 16 |
                              uint32_t((pen >> 4) & 15) << 20;
        const int minx = std::min(x0, x1), maxx = std::max(x0, x1), miny = std::min(y0, y1), maxy = std::max(y0, y1);
        auto row = [&](int y) {
            for (int x = minx; x <= maxx; ++x) model_pixel(x, y, word);
        };
        if (fill) {
            if (maxx >= 0 && minx <= 127)
                for (int y = std::max(miny, -1); y <= std::min(maxy, 128); ++y) row(y);
        } else if (maxx >= 0 && minx <= 127 && maxy >= 0 && miny <= 127) {
            row(miny);
            row(maxy);
            for (int y = miny + 1; y < maxy; ++y) {
                model_pixel(minx, y, word);
                model_pixel(maxx, y, word);
            }
        }
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                ASSERT_EQ(px(x, y), model[size_t(y * 128 + x)]) << "round " << round << " at " << x << "," << y;
    }
}

// Where print leaves x and the bottom y for each control and attribute.
TEST_F(Pico8Draw, PrintControlsMoveTheTextAsStated) {
    const struct {
        const char* name;
        std::string text;
        uint8_t attrs[4];  // 0x5f58-0x5f5b
        int x, y;          // returned
    } cases[] = {
        {"plain", "AB", {0, 0, 0, 0}, 8, 6},
        {"wide codes advance 8", "\x80", {0, 0, 0, 0}, 8, 6},
        {"\\^w doubles the advance", "\x06wA", {0, 0, 0, 0}, 8, 6},
        {"\\^t doubles the height", "\x06tA", {0, 0, 0, 0}, 4, 12},
        {"\\^x sets the width", "\x06x2" "AB", {0, 0, 0, 0}, 4, 6},
        {"\\^y sets the line height", "\x06y9" "A\nB", {0, 0, 0, 0}, 4, 18},
        {"\\^j jumps in steps of 4", "\x06j23", {0, 0, 0, 0}, 8, 12},
        {"\\^h and \\^g return home", "AB\x06h" "\n" "C\x06g", {0, 0, 0, 0}, 8, 6},
        {"decoration does not advance", "A\x0b" "5B", {0, 0, 0, 0}, 4, 6},
        {"\\4 moves y", "\x04k" "A", {0, 0, 0, 0}, 4, 10},
        {"newline before any glyph uses the font height", "\nA", {0, 0, 0, 0}, 4, 12},
        {"attributes ignored without bit 0", "A", {0x04, 0, 0, 0}, 4, 6},
        {"attributes applied with bit 0", "A", {0x05, 0, 0, 0}, 8, 6},
        {"attribute width field", "AB", {0x00, 0x03, 0, 0}, 6, 6},
        {"attribute line height field", "A", {0x00, 0x90, 0, 0}, 4, 9},
        {"attribute tab stops", "A\t", {0x00, 0, 0x20, 0}, 12, 6},
    };
    for (const auto& k : cases) {
        SetUp();
        m.api_cls(0);
        for (int i = 0; i < 4; ++i) m.ram[0x5f58 + i] = k.attrs[i];
        auto r = m.api_print(k.text, c(0), c(0), c(7));
        ASSERT_TRUE(r) << k.name;
        EXPECT_EQ(r->first, c(k.x)) << k.name;
        EXPECT_EQ(r->second, c(k.y)) << k.name;
    }
    // \f sets the pen colour as well as the glyphs' colour.
    SetUp();
    m.api_cls(0);
    m.api_print(std::string("\x0c" "8H"), c(0), c(0), c(7));
    EXPECT_EQ(m.ram[0x5f25], 8);
    EXPECT_EQ(px(0, 0), 8);
    // Without the border bit a solid cell covers 4 x 6 pixels.
    m.api_cls(0);
    m.ram[0x5f58] = 0x01;
    m.api_print(std::string("\x02" "1 "), c(20), c(20), c(7));
    EXPECT_EQ(lit(), block(20, 20, 23, 25));
}
