#include "systems/namco22/models/tests/Namco22SceneRig.hpp"

#include <gtest/gtest.h>

namespace vantile::namco22 {
namespace {

using testing::SceneRig;
using testing::set_byte;
using testing::set_half;

// Super System 22 sprite list entry (main list) at index k.
struct SpriteSpec {
    int x = 100, y = 100, size = 32, cols = 2, rows = 2, link = 0xFF, window = 0, tile = 0, translucency = 0;
    uint32_t key = 0x100, colour = 0x80, cz = 0;
};
void put_sprite(Namco22Driver& d, std::vector<uint32_t>& mem, size_t list, size_t attrs, const SpriteSpec& s, int xoffs = 45, int yoffs = 42) {
    mem[list] = static_cast<uint32_t>(s.x + xoffs) << 16 | static_cast<uint32_t>(s.y + yoffs);
    mem[list + 1] = static_cast<uint32_t>(s.size) << 16 | static_cast<uint32_t>(s.size);
    mem[list + 2] = static_cast<uint32_t>(s.window) << 24 | static_cast<uint32_t>(s.link) << 16 | static_cast<uint32_t>(s.cols & 7) << 4 |
                    static_cast<uint32_t>(s.rows & 7);
    mem[list + 3] = static_cast<uint32_t>(s.tile) << 16 | static_cast<uint32_t>(s.translucency) << 8;
    mem[attrs] = s.key;
    mem[attrs + 1] = s.colour << 16 | s.cz;
    (void)d;
}
void full_windows(Namco22Driver& d) {
    for (size_t w = 0; w < 8; ++w) {
        d.sprite_ram[0x80 + 2 * w] = (0 + 45) << 16 | (639 + 45);
        d.sprite_ram[0x81 + 2 * w] = (0 + 42) << 16 | (479 + 42);
    }
}
void one_main_sprite(SceneRig& rig, const SpriteSpec& s) {
    auto& d = *rig.d;
    d.sprite_ram[0] = 0x40000;  // base 0, full vertical resolution
    d.sprite_ram[1] = 0;        // last index 0
    full_windows(d);
    put_sprite(d, d.sprite_ram, 0x1000, 0x8000, s);
}

TEST(Namco22Sprites, TwoByTwoSpriteUsesConsecutiveCodesInRowOrder) {
    SceneRig rig(true);
    one_main_sprite(rig, SpriteSpec{});
    rig.d->screen_update();
    const uint32_t bg = rig.at(0, 0);
    // Ring pixels left of each tile's centre carry pen 1 + code.
    EXPECT_EQ(rig.at(100 + 6, 100 + 16), rig.pen_rgb(1));
    EXPECT_EQ(rig.at(132 + 6, 100 + 16), rig.pen_rgb(2));
    EXPECT_EQ(rig.at(100 + 6, 132 + 16), rig.pen_rgb(3));
    EXPECT_EQ(rig.at(132 + 6, 132 + 16), rig.pen_rgb(4));
    EXPECT_EQ(rig.at(100 + 16, 100 + 16), bg);  // transparent middle
    EXPECT_EQ(rig.at(99, 100 + 16), bg);
}

TEST(Namco22Sprites, LinkTableAndClipWindow) {
    SceneRig rig(true);
    SpriteSpec s;
    s.link = 1;
    s.window = 3;
    one_main_sprite(rig, s);
    auto& d = *rig.d;
    // Link entries 4..7 name codes 5, 4, 3, 2.
    for (int n = 0; n < 4; ++n) set_half(d.sprite_ram, 0x400 + 4 + static_cast<size_t>(n), static_cast<uint16_t>(5 - n));
    d.sprite_ram[0x80 + 6] = (0 + 45) << 16 | (131 + 45);  // window 3: x up to 131
    d.screen_update();
    EXPECT_EQ(rig.at(100 + 6, 100 + 16), rig.pen_rgb(6));
    EXPECT_EQ(rig.at(100 + 6, 132 + 16), rig.pen_rgb(4));
    EXPECT_EQ(rig.at(132 + 6, 100 + 16), rig.at(0, 0));  // clipped away
}

TEST(Namco22Sprites, WordsOutsideTheirMemoryAreSkipped) {
    // Each list starts with entries inside its memory and runs past the end; the frame
    // must be the one drawn from the entries inside alone.
    auto draw = [](bool hostile) {
        SceneRig rig(true);
        auto& d = *rig.d;
        std::fill(d.vics_data.begin(), d.vics_data.end(), 0x00200020u);
        std::fill(d.sprite_ram.begin() + 0x1000, d.sprite_ram.end(), 0x00200020u);
        full_windows(d);
        // Main list from entry 0x1FFE: its attributes (from word 0x8000) end with entry 0x1FFF.
        constexpr uint32_t base = 0x1FFE;
        d.sprite_ram[0] = 0x40000 | base;
        d.sprite_ram[1] = (base + (hostile ? 4 : 1)) << 16;  // last entry
        SpriteSpec s;
        put_sprite(d, d.sprite_ram, 0x1000 + 4 * base, 0x8000 + 2 * base, s);
        s.x = 300;
        put_sprite(d, d.sprite_ram, 0x1000 + 4 * (base + 1), 0x8000 + 2 * (base + 1), s);
        // VICS group 1: two entries at the end of VICS data, then three past it.
        d.vics_control[12] = 0x4000000;
        d.vics_control[16] = (hostile ? 5 : 2) << 4;
        d.vics_control[18] = 0xFFE0;
        d.vics_control[22] = 0x0100;
        s.x = 100;
        s.y = 300;
        put_sprite(d, d.vics_data, 0x3FF8, 0x40, s);
        s.x = 400;
        put_sprite(d, d.vics_data, 0x3FFC, 0x42, s);
        // VICS group 2: 511 entries from 16 before the end.
        d.vics_control[24] = (hostile ? 0x1FF : 16) << 4;
        d.vics_control[26] = 0xFF00;
        d.vics_control[30] = 0x0200;
        d.screen_update();
        d.screen_update();
        // The ring pixel left of each sprite's first tile centre: pen 1 where it is drawn.
        const std::array<uint32_t, 4> rings{rig.at(106, 116), rig.at(306, 116), rig.at(106, 316), rig.at(406, 316)};
        for (size_t k = 0; k < rings.size(); ++k) EXPECT_EQ(rings[k], rig.pen_rgb(1)) << "entry " << k << " inside is drawn";
        return d.picture;
    };
    const auto clean = draw(false);
    const auto hostile = draw(true);
    EXPECT_TRUE(hostile == clean) << "the hostile lists draw what their entries inside draw";
}

TEST(Namco22Sprites, LargestSizesScaleWithoutOverflow) {
    SceneRig rig(true);
    SpriteSpec s;
    s.size = 0xFFFF;
    s.x = -20000;
    one_main_sprite(rig, s);
    rig.d->sprite_ram[0x1002] |= 0x88;  // both flips
    rig.d->screen_update();
    Namco22GPUFrame f;
    rig.d->screen_update_gpu(f);
    EXPECT_EQ(f.polyCount, 4u);
}

TEST(Namco22Sprites, GroupsPerGameType) {
    // Game type 0 has no main list; other types draw it. VICS group 1 counts from control
    // word 16.
    for (int type : {0, 1}) {
        SceneRig rig(true, type);
        one_main_sprite(rig, SpriteSpec{});
        rig.d->screen_update();
        EXPECT_EQ(rig.at(106, 116) == rig.pen_rgb(1), type != 0) << type;
    }
    SceneRig rig(true, 1);
    auto& d = *rig.d;
    full_windows(d);
    d.sprite_ram[0] = 0x50000;  // main list disabled
    d.vics_control[16] = 1 << 4;
    d.vics_control[18] = 0x100;  // list at byte 0x100 (word 0x40)
    d.vics_control[22] = 0x200;  // attributes at word 0x80
    SpriteSpec s;
    s.cols = s.rows = 1;
    s.tile = 6;
    put_sprite(d, d.vics_data, 0x40, 0x80, s);
    d.vics_control[12] = 0x4000000;  // no doubling
    d.screen_update();
    EXPECT_EQ(rig.at(106, 116), rig.pen_rgb(7));
    d.vics_control[12] |= 0x1000000;  // disabled
    d.screen_update();
    EXPECT_NE(rig.at(106, 116), rig.pen_rgb(7));
}

TEST(Namco22Sprites, GameType15CountsVicsGroupOneFromItsData) {
    SceneRig rig(true, 15);
    auto& d = *rig.d;
    full_windows(d);
    d.sprite_ram[0] = 0x50000;
    d.vics_control[12] = 0x4000000;
    d.vics_control[16] = 0;       // ignored for this game type
    d.vics_control[18] = 0x4100;  // count byte at offset 0x4000, list at 0x4100
    d.vics_control[22] = 0x4200;
    testing::set_byte(d.vics_data, 0x4000, 1);  // two sprites
    SpriteSpec a, b;
    a.cols = a.rows = b.cols = b.rows = 1;
    a.tile = 2;
    b.tile = 3;
    b.x = 300;
    put_sprite(d, d.vics_data, 0x4100 / 4, 0x4200 / 4, a);
    put_sprite(d, d.vics_data, 0x4100 / 4 + 4, 0x4200 / 4 + 2, b);
    d.screen_update();
    EXPECT_EQ(rig.at(106, 116), rig.pen_rgb(3));
    EXPECT_EQ(rig.at(306, 116), rig.pen_rgb(4));
}

// Text character 1: pixel value = column (column 15 transparent); the map all char 1.
void text_columns(SceneRig& rig) {
    auto& d = *rig.d;
    for (size_t y = 0; y < 16; ++y)
        for (size_t x = 0; x < 16; x += 2) set_byte(d.text_ram, 128 + y * 8 + x / 2, static_cast<uint8_t>(x << 4 | (x + 1)));
    for (size_t e = 0; e < 4096; ++e) set_half(d.text_ram, 0xF000 + e, 1);
}

TEST(Namco22Text, ScrollWrittenMidFrameAndAttributeReads) {
    SceneRig rig;
    text_columns(rig);
    auto& d = *rig.d;
    d.set_beam(1, 0);
    d.sys22_tilemapattr_w(0, 0x35C);  // scroll 0
    d.set_beam(1, 100);
    d.sys22_tilemapattr_w(0, 0x35F);  // scroll 3 from line 100
    d.set_beam(1, 480);
    d.screen_update();
    EXPECT_EQ(d.text_bitmap[50 * 640 + 0], 0);
    EXPECT_EQ(d.text_bitmap[50 * 640 + 5], 5);
    EXPECT_EQ(d.text_bitmap[150 * 640 + 0], 3);
    EXPECT_EQ(d.sys22_tilemapattr_r(5), 0x8000);
    EXPECT_EQ(d.sys22_tilemapattr_r(7), 0);
    EXPECT_EQ(d.sys22_tilemapattr_r(0), 0x35F);
    // The text pixel replaced the background through its pen.
    EXPECT_EQ(rig.at(5, 50), rig.pen_rgb(5));
}

// A few characters scattered over the map, one cut by the picture's right edge, the
// scroll changed mid-frame: every pixel the text drew shows its pen after the mix, on
// both boards (the mixes look only where the text drew).
TEST(Namco22Text, MixReachesEveryTextPixel) {
    for (bool super : {false, true}) {
        SceneRig rig(super);
        text_columns(rig);
        auto& d = *rig.d;
        for (size_t e = 0; e < 4096; ++e) set_half(d.text_ram, 0xF000 + e, 0);  // blank character 0
        for (size_t c = 0; c < 128; ++c) set_byte(d.text_ram, c, 0xFF);
        for (auto [row, column] : {std::pair{0, 0}, {3, 17}, {3, 18}, {7, 39}, {7, 40}, {20, 63}, {29, 5}})
            set_half(d.text_ram, 0xF000 + 64 * static_cast<size_t>(row) + static_cast<size_t>(column), static_cast<uint16_t>(0x3001));
        d.set_beam(1, 0);
        d.sys22_tilemapattr_w(0, 0x35C + 7);
        d.set_beam(1, 200);
        d.sys22_tilemapattr_w(0, 0x35C + 0x3F9);
        d.set_beam(1, 480);
        d.screen_update();
        const uint8_t text = super ? 4 : 2;
        size_t drawn = 0, wrong = 0;
        for (size_t i = 0; i < d.picture.size(); ++i) {
            if (d.priority_map[i] != text) continue;
            ++drawn;
            wrong += (d.picture[i] & 0xFFFFFF) != rig.pen_rgb(d.text_bitmap[i]);
        }
        EXPECT_GT(drawn, 1000u) << super;
        EXPECT_EQ(wrong, 0u) << super;
    }
}

// Random characters and map entries (both flips, colours, transparent pixels, blank
// characters), scrolled by amounts that are not whole characters: the text bitmap and
// priority bytes pixel by pixel as the layer's rules give them, on both boards.
TEST(Namco22Text, LayerPixelsAgreeWithThePlainRule) {
    for (bool super : {false, true}) {
        SceneRig rig(super);
        auto& d = *rig.d;
        uint32_t seed = super ? 99u : 7u;
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (uint32_t& w : d.text_ram) w = next() | (next() & 0x11111111u) * 0xF;  // many pixels of 15
        for (size_t c = 0; c < 1024; c += 3)
            for (size_t k = 0; k < 32; ++k) d.text_ram[c * 32 + k] = 0xFFFFFFFFu;  // a third of the characters blank
        rig.mixer(super ? 0x1B : 7, 0x25);
        d.update_mixer();
        d.sys22_tilemapattr_w(0, static_cast<uint16_t>(0x35C + 0x13B));
        d.sys22_tilemapattr_w(1, 0x1F5);
        for (size_t i = 0; i < d.priority_map.size(); ++i) d.priority_map[i] = static_cast<uint8_t>(i * 7);
        std::fill(d.text_bitmap.begin(), d.text_bitmap.end(), uint16_t{0x7ABC});
        d.set_beam(1, 480);
        d.draw_text_layer_only();
        const int hscroll = 0x13B, vscroll = 0x1F5, palbase = 0x2500;
        const int category = super ? 4 : 2, keep = super ? 4 : 3;
        size_t drawn = 0, wrong = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const int R = y + vscroll, X = x + hscroll;
                const uint16_t entry = Namco22Driver::half_of(d.text_ram, 0xF000 + static_cast<size_t>(((R >> 4) & 63) * 64 + ((X >> 4) & 63)));
                const int fy = (entry & 0x800) ? 15 - (R & 15) : (R & 15), fx = (entry & 0x400) ? 15 - (X & 15) : (X & 15);
                const uint8_t byte = Namco22Driver::byte_of(d.text_ram, static_cast<size_t>((entry & 0x3FF) * 128 + fy * 8 + fx / 2));
                const int pixel = (fx & 1) ? byte & 15 : byte >> 4;
                const size_t i = static_cast<size_t>(y * 640 + x);
                const uint8_t old = static_cast<uint8_t>(i * 7);
                uint16_t want_text = 0x7ABC;
                uint8_t want_priority = old;
                if (pixel != 15) {
                    ++drawn;
                    want_text = static_cast<uint16_t>(((entry >> 12) * 16 + pixel + palbase) & 0x7FFF);
                    want_priority = static_cast<uint8_t>((old & keep) | category);
                }
                wrong += d.text_bitmap[i] != want_text || d.priority_map[i] != want_priority;
            }
        EXPECT_GT(drawn, 20000u) << super;
        EXPECT_EQ(wrong, 0u) << super;
    }
}

TEST(Namco22Text, PolygonsThatStayAboveHideTheText) {
    for (int mode : {0, 1}) {
        SceneRig rig;
        text_columns(rig);
        std::array<uint16_t, 28> w{};
        w[2] = 0x8100;
        for (size_t k = 0; k < 4; ++k) {
            const int xs[4] = {-320, -220, -220, -320}, ys[4] = {-240, -240, -140, -140};
            uint16_t* a = &w[4 + 6 * k];
            a[0] = static_cast<uint16_t>(mode << 12);
            a[2] = static_cast<uint16_t>(xs[k]);
            a[3] = static_cast<uint16_t>(ys[k]);
            a[4] = 0x4000 | 46;
            a[5] = 1;
        }
        rig.d->add_direct_poly(w);
        rig.d->screen_update();
        // Column 5 of the text (pen 5) over the polygon only when the polygon does not stay above.
        EXPECT_EQ(rig.at(5, 50) == rig.pen_rgb(5), mode == 0) << mode;
    }
}

// System 22 text shadows: with mixer flag bit 8, text values whose low byte is 0xFC,
// 0xFD or 0xFE scale the picture under them by shadow colour 0, 1 or 2 (clamped);
// without the flag they are pens like any other.
TEST(Namco22Text, System22ShadowsScaleThePictureUnderThem) {
    for (bool shadows : {true, false}) {
        SceneRig rig;
        text_columns(rig);  // column x of character 1 shows pixel x
        auto& d = *rig.d;
        for (size_t e = 0; e < 4096; ++e) set_half(d.text_ram, 0xF000 + e, 0xF001);  // colour 15: values 0xF0 + x
        rig.pen(0xFF, 200, 100, 50);  // the background
        rig.mixer(0, shadows ? 0x01 : 0x00);
        const uint8_t shade[3][3] = {{0x80, 0x40, 0xFF}, {0x00, 0xFF, 0x80}, {0xC0, 0xC0, 0xC0}};
        for (size_t k = 0; k < 3; ++k)
            for (size_t c = 0; c < 3; ++c) rig.mixer(8 + 3 * k + c, shade[k][c]);
        d.set_beam(1, 0);
        d.sys22_tilemapattr_w(0, 0x35C);  // no horizontal scroll
        d.set_beam(1, 480);
        d.screen_update();
        for (int x : {12, 13, 14}) {
            const auto& m = shade[x - 12];
            const uint32_t want = shadows ? (std::min((200 * m[0]) >> 8, 255) << 16 | std::min((100 * m[1]) >> 8, 255) << 8 |
                                             std::min((50 * m[2]) >> 8, 255))
                                          : rig.pen_rgb(0xF0 + x);
            EXPECT_EQ(rig.at(x, 20), static_cast<uint32_t>(want)) << "column " << x << (shadows ? " with" : " without") << " shadows";
        }
        EXPECT_EQ(rig.at(11, 20), rig.pen_rgb(0xFB));  // any other value is its pen
    }
}

TEST(Namco22Mixer, System22GainsLiftBlackBeforeGamma) {
    SceneRig rig;
    rig.pen(0xFF, 0, 0, 0);
    rig.mixer(0x11, 0x01);
    rig.mixer(0x12, 0x80);  // red gain 0x180
    auto& g = rig.d->regions[4];
    for (size_t i = 0; i < 256; ++i) g[i] = static_cast<uint8_t>(std::min<size_t>(i * 10, 255));  // red gamma x10
    rig.d->screen_update();
    EXPECT_EQ(rig.at(0, 0), 0x0A0000u);
    // All gains 0x100: only gamma.
    rig.mixer(0x12, 0x00);
    rig.pen(0xFF, 3, 0, 0);
    rig.d->screen_update();
    EXPECT_EQ(rig.at(0, 0), 0x1E0000u);
}

// Every pen from its three palette bytes (the first pen of a word in its top byte).
TEST(Namco22Mixer, PensFromThePaletteBytes) {
    SceneRig rig;
    auto rgb = [](size_t i) { return std::array<uint8_t, 3>{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 7), static_cast<uint8_t>(i * 5 + 3)}; };
    for (size_t i = 0; i < 32768; ++i) rig.pen(i, rgb(i)[0], rgb(i)[1], rgb(i)[2]);
    rig.d->update_pens();
    size_t wrong = 0;
    for (size_t i = 0; i < 32768; ++i) {
        const auto c = rgb(i);
        wrong += rig.d->pens[i] != (0xFF000000u | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2]);
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(rig.d->pens[0x1234], 0xFF342407u);
    // The pens are remade when one byte of any plane changes, at either end of the
    // palette or within a word; an unchanged palette leaves them as they are.
    const std::vector<uint32_t> made = rig.d->pens;
    rig.d->update_pens();
    EXPECT_EQ(rig.d->pens, made);
    for (size_t pen : {size_t{0}, size_t{3}, size_t{0x1235}, size_t{32767}})
        for (size_t plane = 0; plane < 3; ++plane) {
            auto c = rgb(pen);
            c[plane] = static_cast<uint8_t>(c[plane] ^ 0x5A);
            rig.pen(pen, c[0], c[1], c[2]);
            rig.d->update_pens();
            EXPECT_EQ(rig.d->pens[pen], 0xFF000000u | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2])
                << "pen " << pen << " plane " << plane;
            rig.pen(pen, rgb(pen)[0], rgb(pen)[1], rgb(pen)[2]);
            rig.d->update_pens();
            EXPECT_EQ(rig.d->pens, made) << "pen " << pen << " plane " << plane << " put back";
        }
}

// The gamma pass gives every pixel its tables' words, whatever the length (the tails
// past a whole step included), the pixels' top bytes, and runs of equal pixels (taken
// with one lookup) starting anywhere in a step.
TEST(Namco22Mixer, GammaPassAgreesWithTheTables) {
    std::vector<uint32_t> rg(0x10000), blue(256);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (uint32_t& w : rg) w = next() & 0x00FFFF00u;
    for (uint32_t& w : blue) w = 0xFF000000u | (next() & 0xFF);
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{13}, size_t{24}, size_t{1027}}) {
        std::vector<uint32_t> px(n);
        for (size_t i = 0; i < n; ++i) px[i] = (i / 5) % 3 == 0 ? next() : 0x12345678u + static_cast<uint32_t>(i / 9);
        std::vector<uint32_t> want(n);
        for (size_t i = 0; i < n; ++i) want[i] = rg[(px[i] >> 8) & 0xFFFF] | blue[px[i] & 0xFF];
        apply_gamma(px.data(), n, rg.data(), blue.data());
        EXPECT_EQ(px, want) << "n " << n;
    }
}

// Both gamma passes over flat runs of every length from 1 to 70 pixels (so runs end and
// start anywhere in the eight- and sixteen-pixel steps), runs of one colour broken by a
// single other pixel, runs after runs of another colour, and a run reaching the end.
TEST(Namco22Mixer, GammaPassesAgreeOverFlatRuns) {
    std::vector<uint32_t> rg(0x10000), blue(256);
    uint32_t seed = 777;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (uint32_t& w : rg) w = next() & 0x00FFFF00u;
    for (uint32_t& w : blue) w = 0xFF000000u | (next() & 0xFF);
    std::vector<uint32_t> source;
    const uint32_t colours[3] = {0x00123456u, 0xFF654321u, 0x00123457u};
    for (size_t length = 1; length <= 70; ++length) {
        source.insert(source.end(), length, colours[length % 3]);
        if (length % 4 == 0) source.push_back(next());
        if (length % 5 == 0) source.insert(source.end(), length, colours[(length + 1) % 3]);
    }
    source.insert(source.end(), 37, colours[0]);
    for (size_t n : {source.size() - 3, source.size()}) {
        std::vector<uint32_t> want(n);
        for (size_t i = 0; i < n; ++i) want[i] = rg[(source[i] >> 8) & 0xFFFF] | blue[source[i] & 0xFF];
        for (bool avx2 : {false, true}) {
            std::vector<uint32_t> px(source.begin(), source.begin() + static_cast<ptrdiff_t>(n));
            px.push_back(0xABCDEFu);
            apply_gamma(px.data(), n, rg.data(), blue.data(), avx2);
            EXPECT_EQ(px.back(), 0xABCDEFu) << "past the end";
            px.pop_back();
            EXPECT_EQ(px, want) << "n " << n << (avx2 ? " AVX2" : " plain");
        }
    }
}

// Both clears set every pixel and priority byte, the tails past a whole step included.
TEST(Namco22Mixer, LayerClearsReachEveryPixel) {
    for (size_t n : {size_t{0}, size_t{5}, size_t{16}, size_t{47}, size_t{1000}}) {
        for (bool avx2 : {false, true}) {
            std::vector<uint32_t> px(n + 1, 7);
            std::vector<uint8_t> prio(n + 1, 9);
            clear_layers(px.data(), prio.data(), n, 0xFF123456u, avx2);
            for (size_t i = 0; i < n; ++i) ASSERT_TRUE(px[i] == 0xFF123456u && prio[i] == 0) << n << " " << i;
            EXPECT_TRUE(px[n] == 7 && prio[n] == 9) << "past the end, n " << n;
        }
    }
}

// The busy scene's picture and priority map are the same through the AVX2 layer clear,
// Super System 22 rows and sprite rows as through the SSE2 ones (its sprites are opaque
// and translucent, flipped, clipped and scaled up and down).
TEST(Namco22Mixer, BusySceneAlikeThroughAVX2AndSSE2Passes) {
    if (!host_has_avx2()) GTEST_SKIP() << "this host has no AVX2: the plain clear is the only one";
    std::vector<uint32_t> pictures[2];
    std::vector<uint8_t> priorities[2];
    for (bool avx2 : {false, true}) {
        SceneRig rig(true);
        rig.busy_scene(300);
        for (size_t v = 0; v < 768; ++v) rig.mixer(0x100 + v, static_cast<uint8_t>(255 - (v * 7) % 256));
        rig.d->use_avx2 = avx2;
        rig.d->set_beam(1, 480);
        rig.d->screen_update();
        pictures[avx2] = rig.d->picture;
        priorities[avx2] = rig.d->priority_map;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(priorities[0], priorities[1]);
}

// The fuzz programs' band of rows: with the busy scene, sprites (Super) and text
// half-transparent over it, rows in the band are the whole update's pixel for pixel and
// rows outside it keep what they held; bands at the top, the middle, the last row, the
// whole picture and none, on both boards.
TEST(Namco22Mixer, UpdateOfARowBandDrawsItsRowsAsTheWholeUpdate) {
    for (bool super : {false, true}) {
        auto scene = [super] {
            auto rig = std::make_unique<SceneRig>(super);
            rig->busy_scene(300, 40, 1);
            text_columns(*rig);
            rig->d->set_beam(1, 480);
            return rig;
        };
        const auto whole = scene();
        whole->d->screen_update();
        for (auto [first, end] : {std::pair{0, 48}, {201, 233}, {479, 480}, {0, 480}, {100, 100}}) {
            const auto rig = scene();
            constexpr uint32_t kHeld = 0x12345678u;
            std::fill(rig->d->picture.begin(), rig->d->picture.end(), kHeld);
            rig->d->screen_update_rows(first, end);
            size_t wrong = 0, drawn = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) {
                    const size_t i = static_cast<size_t>(y * 640 + x);
                    const bool in = y >= first && y < end;
                    wrong += rig->d->picture[i] != (in ? whole->d->picture[i] : kHeld);
                    drawn += in && whole->d->picture[i] != whole->d->picture[static_cast<size_t>(y * 640)];
                }
            EXPECT_EQ(wrong, 0u) << super << " rows " << first << "-" << end;
            if (end - first >= 32) EXPECT_GT(drawn, 0u) << super << " rows " << first << "-" << end << ": the band shows the scene";
        }
        // The captured update: its picture and text planes likewise, every primitive captured.
        auto planes = [](const Namco22GPUFrame& f) {
            std::vector<uint32_t> p;
            for (const uint32_t* plane : {f.picture, f.textAdd, f.textMul}) p.insert(p.end(), plane, plane + 640 * 480);
            return p;
        };
        Namco22GPUFrame wholeFrame;
        const auto captured = scene();
        captured->d->screen_update_gpu(wholeFrame);
        const std::vector<uint32_t> wholePlanes = planes(wholeFrame);
        for (auto [first, end] : {std::pair{0, 48}, {201, 233}, {479, 480}, {0, 480}}) {
            const auto rig = scene();
            Namco22GPUFrame frame;
            rig->d->screen_update_gpu(frame);  // the planes sized, then held
            for (const uint32_t* plane : {frame.picture, frame.textAdd, frame.textMul})
                std::fill(const_cast<uint32_t*>(plane), const_cast<uint32_t*>(plane) + 640 * 480, 0x12345678u);
            rig->d->scene_ready = 1;
            rig->d->screen_update_gpu_rows(frame, first, end);
            const std::vector<uint32_t> got = planes(frame);
            size_t wrong = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const int y = static_cast<int>(i % (640 * 480) / 640);
                wrong += got[i] != (y >= first && y < end ? wholePlanes[i] : 0x12345678u);
            }
            EXPECT_EQ(wrong, 0u) << super << " captured rows " << first << "-" << end;
            EXPECT_EQ(frame.polyCount, wholeFrame.polyCount) << super;
            EXPECT_EQ(frame.vertexCount, wholeFrame.vertexCount) << super;
        }
        // Later whole updates draw every row again.
        const auto rig = scene();
        rig->d->screen_update_rows(0, 10);
        rig->d->scene_ready = 1;
        whole->d->scene_ready = 1;
        rig->d->screen_update();
        whole->d->screen_update();
        EXPECT_EQ(rig->d->picture, whole->d->picture) << super;
    }
}

// Sprites a band does not reach are left before their set-up: bands of one row over
// every row give the whole update's rows, each sprite's first and last rows and those
// either side among them; sprites flipped upright, scaled down, cut by the screen's top,
// with the rows doubled and not.
TEST(Namco22Mixer, BandsOfOneRowDrawSpritesAsTheWholeUpdate) {
    struct Placed {
        int x, y, size, cols, rows;
        bool flip_y;
    };
    const Placed sprites[] = {
        {100, 100, 32, 2, 2, false}, {300, 201, 20, 1, 3, true}, {500, 57, 7, 2, 1, false},
        {40, -10, 24, 3, 2, false},  {420, 300, 45, 2, 1, true},
    };
    for (const bool doubled : {false, true}) {
        SceneRig rig(true);
        auto& d = *rig.d;
        d.sprite_ram[0] = doubled ? 0 : 0x40000;
        d.sprite_ram[1] = static_cast<uint32_t>(std::size(sprites) - 1) << 16;
        full_windows(d);
        for (size_t k = 0; k < std::size(sprites); ++k) {
            const Placed& p = sprites[k];
            SpriteSpec entry;
            entry.x = p.x, entry.y = p.y, entry.size = p.size, entry.cols = p.cols, entry.rows = p.rows, entry.tile = static_cast<int>(k);
            put_sprite(d, d.sprite_ram, 0x1000 + 4 * k, 0x8000 + 2 * k, entry, 45, doubled ? 21 : 42);
            if (sprites[k].flip_y) d.sprite_ram[0x1000 + 4 * k + 2] |= 0x08;
        }
        d.set_beam(1, 480);
        d.screen_update();
        const std::vector<uint32_t> picture = d.picture;
        const std::vector<uint8_t> priorities = d.priority_map;
        int shown = 0;
        std::vector<int> wrong;
        for (int y = 0; y < 480; ++y) {
            d.screen_update_rows(y, y + 1);
            const auto row = static_cast<std::ptrdiff_t>(y * 640);
            const uint32_t left = picture[static_cast<size_t>(row)];
            shown += std::any_of(picture.begin() + row, picture.begin() + row + 640, [left](uint32_t p) { return p != left; });
            const bool same = std::equal(picture.begin() + row, picture.begin() + row + 640, d.picture.begin() + row) &&
                              std::equal(priorities.begin() + row, priorities.begin() + row + 640, d.priority_map.begin() + row);
            if (!same) wrong.push_back(y);
        }
        EXPECT_EQ(wrong, std::vector<int>{}) << "the rows unlike the whole update's, doubled " << doubled;
        EXPECT_GT(shown, doubled ? 200 : 100) << "the rows that show sprites, doubled " << doubled;
    }
}

TEST(Namco22Mixer, DepthCueTablesFromThresholds) {
    SceneRig rig(true);
    auto& d = *rig.d;
    for (uint32_t k = 0; k < 128; ++k) d.sys22s_czram_w(k, (2 * k * 32) << 16 | ((2 * k + 1) * 32));
    d.sys22s_czattr_w(4, 0x0020);  // bank 1 reversed
    d.update_depth_cue_tables();
    EXPECT_EQ(d.cz_tables[0][0], 1);
    EXPECT_EQ(d.cz_tables[0][31], 1);
    EXPECT_EQ(d.cz_tables[0][32], 2);
    EXPECT_EQ(d.cz_tables[0][0x1FFF], 255);
    EXPECT_EQ(d.cz_tables[1][0], 0xFF ^ 0);  // reversed walk: entry 255 first at 0x1FE0
    // All thresholds 0x2000: one index throughout.
    for (uint32_t k = 0; k < 128; ++k) d.sys22s_czram_w(k, 0x20002000);
    d.update_depth_cue_tables();
    for (size_t i : {0u, 100u, 0x1FFFu}) EXPECT_EQ(d.cz_tables[0][i], 0);
    EXPECT_EQ(d.sys22s_czram_r(3), 0x20002000u);
}

// The Super System 22 register accessors: VICS control reads, the spot RAM's stepping
// address, the depth-cue RAM's read bank and write protection, and the dirty marks.
TEST(Namco22Mixer, SuperRegisterAccessorsReadAndWriteAsTheBoardSeesThem) {
    SceneRig rig(true);
    auto& d = *rig.d;
    for (uint32_t k = 0; k < 32; ++k) d.sys22s_vics_control_w(k, 0x80000000u | k);
    for (uint32_t k = 0; k < 32; ++k) {
        const uint32_t want = k == 0 ? 0 : (k == 16 || k == 20 || k == 24 || k == 28) ? k : 0x80000000u | k;
        EXPECT_EQ(d.sys22s_vics_control_r(k), want) << k;
    }
    d.sys22s_vics_control_w(5, 0x12345678, 0x0000FFFF);  // merged under the mask
    EXPECT_EQ(d.sys22s_vics_control_r(5), 0x80005678u);

    // Spot RAM: register 0 sets the byte address, 1 writes and 2 reads the entry there,
    // each stepping it by 2; register 3 is the control; other reads give 0.
    d.spotram_w(0, 0x1FFE);  // wraps inside 4 KiB: entry 0x7FF
    d.spotram_w(1, 0xAAAA);
    d.spotram_w(1, 0xBBBB);  // 0x2000 & 0xFFE: entry 0
    d.spotram_w(3, 1);
    EXPECT_EQ(d.spot_ram[0x7FF], 0xAAAA);
    EXPECT_EQ(d.spot_ram[0], 0xBBBB);
    EXPECT_EQ(d.spot_control, 1);
    d.spotram_w(0, 0x0FFE);
    EXPECT_EQ(d.spotram_r(2), 0xAAAA);
    EXPECT_EQ(d.spotram_r(2), 0xBBBB);
    for (int reg : {0, 1, 3}) EXPECT_EQ(d.spotram_r(reg), 0) << reg;

    // Depth-cue RAM: writes reach every bank without its write-protect bit; reads come
    // from the bank word 5 names; a changed value marks its bank dirty.
    d.sys22s_czattr_w(4, 0x0101);  // banks 0 and 2 protected
    d.cz_dirty.fill(false);
    d.sys22s_czram_w(7, 0x11112222);
    for (uint16_t bank = 0; bank < 4; ++bank) {
        d.sys22s_czattr_w(5, bank);
        const bool protected_bank = bank == 0 || bank == 2;
        EXPECT_EQ(d.sys22s_czram_r(7), protected_bank ? 0u : 0x11112222u) << bank;
        EXPECT_EQ(d.cz_dirty[bank], !protected_bank) << bank;
    }
    d.cz_dirty.fill(false);
    d.sys22s_czram_w(7, 0x11112222);  // unchanged values mark nothing
    EXPECT_EQ(d.cz_dirty, (std::array<bool, 4>{false, false, false, false}));
    // Word 4: only a change of a bank's reverse bit marks it.
    d.sys22s_czattr_w(4, 0x0101 | 0x4000);  // bank 3 enabled: not a reverse change
    EXPECT_EQ(d.cz_dirty, (std::array<bool, 4>{false, false, false, false}));
    d.sys22s_czattr_w(4, 0x0101 | 0x4000 | 0x0020);  // bank 1 reversed
    EXPECT_EQ(d.cz_dirty, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(d.sys22s_czattr_r(4), 0x4121);
}

// Super System 22 text: fade towards the screen fade colour (mixer flag bit 1), then
// translucency over the picture for pens whose low nibble is the alpha nibble or whose
// value lies in the alpha range; other text pixels are their faded pens.
TEST(Namco22Text, SuperTextFadesThenBlendsItsAlphaPens) {
    for (bool fade : {false, true}) {
        SceneRig rig(true);
        text_columns(rig);  // column x shows pen x
        auto& d = *rig.d;
        rig.mixer(8, 0x80);
        rig.mixer(9, 0x80);
        rig.mixer(10, 0x80);  // background grey
        rig.mixer(0x12, 9);
        rig.mixer(0x13, 10);  // alpha range 9-10
        rig.mixer(0x14, 0x53);  // alpha nibble 3
        rig.mixer(0x15, 0x40);  // text alpha
        rig.mixer(0x16, 200);
        rig.mixer(0x17, 10);
        rig.mixer(0x18, 90);
        rig.mixer(0x19, 0x60);
        rig.mixer(0x1A, fade ? 2 : 0);
        d.set_beam(1, 0);
        d.sys22_tilemapattr_w(0, 0x35C);
        d.set_beam(1, 480);
        d.screen_update();
        const int fade_rgb[3] = {200, 10, 90};
        for (int x : {1, 3, 5, 9, 10, 11}) {
            const uint32_t pen = rig.pen_rgb(static_cast<size_t>(x));
            uint32_t want = 0;
            for (int k = 0; k < 3; ++k) {
                int c = static_cast<int>((pen >> (16 - 8 * k)) & 0xFF);
                if (fade) c = (fade_rgb[k] * (0x60 + 1) + c * (255 - 0x60)) >> 8;
                if (x == 3 || x == 9 || x == 10) c = (c * (255 - 0x40) + 0x80 * (0x40 + 1)) >> 8;
                want |= static_cast<uint32_t>(c) << (16 - 8 * k);
            }
            EXPECT_EQ(rig.at(x, 20), want) << "column " << x << (fade ? " faded" : "");
        }
    }
}

// Super System 22 background: faded with mixer flag bit 0 and a factor, then every pixel
// through the mixer's output tables; with layer bit 2 clear no text is drawn.
TEST(Namco22Mixer, SuperBackgroundFadeOutputTablesAndTextLayerBit) {
    for (int flags : {0, 1})
        for (int layers : {7, 3}) {
            SceneRig rig(true);
            text_columns(rig);
            auto& d = *rig.d;
            rig.mixer(8, 100);
            rig.mixer(9, 150);
            rig.mixer(10, 200);
            rig.mixer(0x16, 0);
            rig.mixer(0x17, 255);
            rig.mixer(0x18, 0);
            rig.mixer(0x19, 0x80);
            rig.mixer(0x1A, static_cast<uint8_t>(flags));
            rig.mixer(0x1F, static_cast<uint8_t>(layers));
            for (size_t i = 0; i < 256; ++i) {
                rig.mixer(0x100 + i, static_cast<uint8_t>(255 - i));
                rig.mixer(0x200 + i, static_cast<uint8_t>(i / 2));
                rig.mixer(0x300 + i, static_cast<uint8_t>(i ^ 0x0F));
            }
            d.set_beam(1, 0);
            d.sys22_tilemapattr_w(0, 0x35C);
            d.set_beam(1, 480);
            d.screen_update();
            int bg[3] = {100, 150, 200};
            const int fade[3] = {0, 255, 0};
            if (flags)
                for (int k = 0; k < 3; ++k) bg[k] = (fade[k] * (0x80 + 1) + bg[k] * (255 - 0x80)) >> 8;
            auto out = [](int r, int g, int b) { return static_cast<uint32_t>((255 - r) << 16 | (g / 2) << 8 | (b ^ 0x0F)); };
            EXPECT_EQ(rig.at(303, 300), out(bg[0], bg[1], bg[2])) << "flags " << flags;  // pixel 15 there: no text
            const uint32_t pen = rig.pen_rgb(5);
            const uint32_t text = out(static_cast<int>(pen >> 16), static_cast<int>((pen >> 8) & 0xFF), static_cast<int>(pen & 0xFF));
            EXPECT_EQ(rig.at(5, 20), layers & 4 ? text : out(bg[0], bg[1], bg[2])) << "flags " << flags << " layers " << layers;
        }
}

TEST(Namco22Mixer, SpotDarkensPrimitivesUnderTheTextOnly) {
    SceneRig rig(true);
    text_columns(rig);
    auto& d = *rig.d;
    rig.mixer(8, 0x80);
    rig.mixer(9, 0x80);
    rig.mixer(10, 0x80);  // background grey 0x80
    rig.mixer(0x0D, 0x80);
    rig.mixer(0x0E, 0x01);  // spot factor 0x180: uses 0x80
    d.spotram_w(3, 1);
    for (int p = 0; p < 15; ++p) {
        d.spotram_w(0, static_cast<uint16_t>(8 * p));  // entry 4 p
        d.spotram_w(1, 0xC0);
    }
    EXPECT_EQ((d.spotram_w(0, 8), d.spotram_r(2)), 0xC0);
    // A flat grey direct polygon over the left part.
    rig.pen(0x100, 0x80, 0x80, 0x80);
    std::array<uint16_t, 28> w{};
    w[2] = 0x8100;  // bank 1, no fog
    for (size_t k = 0; k < 4; ++k) {
        const int xs[4] = {-320, -220, -220, -320}, ys[4] = {-240, -240, -140, -140};
        uint16_t* a = &w[4 + 6 * k];
        a[2] = static_cast<uint16_t>(xs[k]);
        a[3] = static_cast<uint16_t>(ys[k]);
        a[4] = 0x4000 | 46;
        a[5] = 1;
    }
    d.palette_ram.assign(d.palette_ram.size(), 0x80808080u);
    d.add_direct_poly(w);
    d.screen_update();
    EXPECT_EQ(rig.at(50, 50), 0x606060u);   // 0x80 x 192 / 256
    EXPECT_EQ(rig.at(300, 300), 0x808080u);  // background untouched
}

// --- Capture ----------------------------------------------------------------------------

TEST(Namco22Capture, QuadRecordAndVertexFields) {
    SceneRig rig(true);
    auto& d = *rig.d;
    rig.mixer(0x10, 9);     // alpha pen
    rig.mixer(0x11, 0x40);  // polygon alpha
    rig.mixer(0x0F, 2);     // translucent palette 2: bank 1 is translucent on every pixel
    std::array<uint16_t, 28> w{};
    w[2] = 0x8100 | 0x50 | 3;  // bank 1 no fog, colour mode 5, texture bank 3
    for (size_t k = 0; k < 4; ++k) {
        const int xs[4] = {-100, 100, 100, -100}, ys[4] = {-100, -100, 100, 100};
        uint16_t* a = &w[4 + 6 * k];
        a[0] = static_cast<uint16_t>(16 * 7);
        a[1] = static_cast<uint16_t>(16 * 9);
        a[2] = static_cast<uint16_t>(xs[k]);
        a[3] = static_cast<uint16_t>(ys[k]);
        a[4] = 0x2000 | 46;
        a[5] = 2;
    }
    d.add_direct_poly(w);
    Namco22GPUFrame f;
    d.screen_update_gpu(f);
    ASSERT_EQ(f.polyCount, 1u);
    ASSERT_EQ(f.vertexCount, 6u);
    const Namco22GPUPoly& p = f.polys[0];
    EXPECT_EQ(p.clipX0, 0);
    EXPECT_EQ(p.clipY0, 0);
    EXPECT_EQ(p.clipX1, 640);
    EXPECT_EQ(p.clipY1, 480);
    EXPECT_EQ(p.flags, 1 | 2 | 16 | 64);
    EXPECT_EQ(p.pens, 256 + 0xEC);
    EXPECT_EQ(p.penMask, 3);
    EXPECT_EQ(p.penShift, 4);
    EXPECT_EQ(p.bank, 3 * 4096);
    EXPECT_EQ(p.fogFactor, 255);
    EXPECT_EQ(p.fadeFactor, 255);
    EXPECT_EQ(p.alphaFactor, 255 - 0x40);
    EXPECT_EQ(p.alphaPen, 9);
    EXPECT_EQ(p.over, 1);
    EXPECT_EQ(p.polyR, 255);  // mixer colour 0xFF: disabled but carried
    const Namco22GPUVertex& v0 = f.vertices[0];
    EXPECT_FLOAT_EQ(v0.x, 220);
    EXPECT_FLOAT_EQ(v0.y, 140);
    EXPECT_FLOAT_EQ(v0.ooz, 2);
    EXPECT_FLOAT_EQ(v0.uoz, (7 + 0.5f) * 2);
    EXPECT_FLOAT_EQ(v0.voz, (9 + 0.5f) * 2);
    EXPECT_FLOAT_EQ(v0.ioz, (0x20 + 0.5f) * 2);
    EXPECT_EQ(v0.poly, 0u);
    EXPECT_EQ(f.overDefault, 0);
    ASSERT_NE(f.czTables, nullptr);
    // Nothing was drawn into the picture.
    EXPECT_EQ(f.picture[240 * 640 + 320] & 0xFFFFFF, rig.at(0, 0));
}

TEST(Namco22Capture, NearClippedQuadGivesOneRecordThreeTrianglesAndEmptyClipsNothing) {
    SceneRig rig;
    rig.camera();
    rig.object(0, 0, 0);
    rig.end_list();
    SceneRig::Quad q = SceneRig::square(0, 0, 400, 500);
    q.z[0] = -200;  // one corner behind: five vertices
    rig.quads = {q};
    rig.write_objects();
    Namco22GPUFrame f;
    rig.d->screen_update_gpu(f);
    ASSERT_EQ(f.polyCount, 1u);
    ASSERT_EQ(f.vertexCount, 9u);
    for (int t = 1; t < 3; ++t) {
        EXPECT_EQ(f.vertices[3 * t].x, f.vertices[0].x);
        EXPECT_EQ(f.vertices[3 * t].y, f.vertices[0].y);
    }
    EXPECT_EQ(f.overDefault, 1);
    EXPECT_EQ(f.czTables, nullptr);
    // The window moved off the screen: nothing recorded.
    rig.d->scene_ready = 1;
    rig.d->dsp_ram[0x2FF + 2 + 5] = 0x07FF0000u;  // view_x 2047: the centre far to the right
    rig.d->dsp_ram[0x2FF + 2 + 7] = testing::dsp_float(16384, 32);  // right margin +320
    rig.d->dsp_ram[0x2FF + 2 + 8] = testing::dsp_float(16384, 32);  // left margin +320
    rig.d->screen_update_gpu(f);
    EXPECT_EQ(f.polyCount, 0u);
    EXPECT_EQ(f.vertexCount, 0u);
}

TEST(Namco22Capture, DepthCueFadeAndSpriteFields) {
    SceneRig rig(true);
    auto& d = *rig.d;
    rig.mixer(5, 10);
    rig.mixer(6, 20);
    rig.mixer(7, 30);  // fog colour
    rig.mixer(0x16, 40);
    rig.mixer(0x17, 50);
    rig.mixer(0x18, 60);
    rig.mixer(0x19, 0x30);  // fade factor
    rig.mixer(0x1A, 3);     // fade polygons, sprites and text
    d.sys22s_czattr_w(4, 0x0400);  // bank 2 on
    d.sys22s_czattr_w(6, 2 << 2);  // depth-cue type 1 uses bank 2
    d.sys22s_czattr_w(2, 0x8000 | 0xF0);  // adjustment -16
    rig.camera();
    rig.object(0, 0, 0);
    rig.end_list();
    SceneRig::Quad q = SceneRig::square(0, 0, 100, 500);
    q.colour = 0x400300;  // palette bank 3, fog on
    q.flags = 1u << 10;   // depth-cue type 1
    rig.quads = {q};
    rig.write_objects();
    SpriteSpec s;
    s.cols = s.rows = 1;
    s.tile = 9;  // 9 mod 8 sprites = 1
    one_main_sprite(rig, s);
    d.sprite_ram[0x1002] |= 0x80;  // flip X
    Namco22GPUFrame f;
    d.screen_update_gpu(f);
    ASSERT_EQ(f.polyCount, 2u);
    // The sprite (key 0x100) is drawn after the quad (key of depth ~500) only if its key
    // is smaller: find each by its flags.
    const Namco22GPUPoly* quad = nullptr;
    const Namco22GPUPoly* sprite = nullptr;
    for (uint32_t i = 0; i < f.polyCount; ++i) (f.polys[i].flags & 32 ? sprite : quad) = &f.polys[i];
    ASSERT_TRUE(quad && sprite);
    EXPECT_EQ(quad->flags & 4, 4);
    EXPECT_EQ(quad->czBank, 2);
    EXPECT_EQ(quad->czDelta, -16);
    EXPECT_EQ(quad->fogR, 10);
    EXPECT_EQ(quad->fogB, 30);
    EXPECT_EQ(quad->fadeG, 50);
    EXPECT_EQ(quad->fadeFactor, 255 - 0x30);
    EXPECT_EQ(quad->pens, 3 * 256);
    EXPECT_EQ(sprite->spriteBase, 1024);
    EXPECT_EQ(sprite->flipX, 1);
    EXPECT_EQ(sprite->flipY, 0);
    EXPECT_EQ(sprite->fadeFactor, 255 - 0x30);
    EXPECT_EQ(sprite->fogFactor, 255);  // cz 0: no fog
    EXPECT_EQ(sprite->penMask, 255);
    EXPECT_EQ(sprite->clipX1, 640);
    // The records come in the walk's order: larger keys first.
    EXPECT_EQ(f.vertices[0].poly, 0u);
    EXPECT_EQ(f.vertices[f.vertexCount - 1].poly, f.polyCount - 1);
}

TEST(Namco22Capture, GainsBecomeFadeAndFloor) {
    SceneRig rig;
    Namco22GPUFrame f;
    rig.d->screen_update_gpu(f);
    EXPECT_EQ(f.fadeR, 1.0f);
    EXPECT_EQ(f.floorR, 0.0f);
    rig.mixer(0x12, 0x80);  // red 0x180
    rig.d->screen_update_gpu(f);
    EXPECT_FLOAT_EQ(f.fadeR, 1.5f);
    EXPECT_FLOAT_EQ(f.floorR, 1.0f / 255.0f);
    EXPECT_FLOAT_EQ(f.fadeG, 1.0f);
    EXPECT_FLOAT_EQ(f.floorG, 0.0f);
    EXPECT_EQ(f.gamma[7], 0xFF070707u);
}

TEST(Namco22Capture, TextPlanesAndSprites) {
    SceneRig rig(true);
    rig.mixer(0x1F, 3);  // no text
    SpriteSpec s;
    s.cols = s.rows = 1;
    one_main_sprite(rig, s);
    Namco22GPUFrame f;
    rig.d->screen_update_gpu(f);
    for (size_t i = 0; i < 640 * 480; i += 997) {
        EXPECT_EQ(f.textAdd[i], 0xFF000000u);
        EXPECT_EQ(f.textMul[i], 0xFFFFFFFFu);
    }
    ASSERT_EQ(f.polyCount, 1u);
    EXPECT_EQ(f.polys[0].flags, 0x60 | 16);
    EXPECT_EQ(f.polys[0].alphaFactor, 255);
    EXPECT_EQ(f.vertexCount, 6u);
    EXPECT_EQ(f.vertices[1].uoz, 32);
    EXPECT_EQ(f.vertices[1].ooz, 1);
    // System 22 text goes into the add plane with multiply 0.
    SceneRig s22;
    text_columns(s22);
    s22.d->screen_update_gpu(f);
    EXPECT_EQ(f.textAdd[5], s22.d->pens[5] | 0xFF000000u);
    EXPECT_EQ(f.textMul[5], 0xFF000000u);
    EXPECT_EQ(f.textMul[15], 0xFFFFFFFFu);  // column 15 is transparent
}

}  // namespace
}  // namespace vantile::namco22
