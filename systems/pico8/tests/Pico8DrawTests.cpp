// Drawing, sprites, map, textured lines and text as pixel tables.
#include "systems/pico8/Api.hpp"

#include <gtest/gtest.h>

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
