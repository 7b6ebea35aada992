// The picture, sprite and sound layer: blends, clipping, sprite order and restore, the
// checks of picture data, the mixer and the random number generator.
#include "systems/gameandwatch/rl.hpp"
#include "systems/gameandwatch/tests/GWTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vantile::gw {
namespace {

using test::Bytes;
using test::PicRun;

struct Layer {
    TrackedAllocator alloc;
    std::unique_ptr<rl_layer> rl = std::make_unique<rl_layer>(alloc);
    Layer(int w, int h, uint16_t fill = 0) {
        EXPECT_EQ(rl_backgrnd_create(*rl, w, h), 0);
        rl_backgrnd_clear(*rl, fill);
        rl_sprite_init(*rl);
        rl_sound_init(*rl);
    }
    uint16_t at(int x, int y) const { return rl->backgrnd[size_t(y) * size_t(rl->width) + size_t(x)]; }
    rl_image* image(const Bytes& b) { return rl_image_create(*rl, b.data(), b.size()); }
};

TEST(GWLayer, BlendTable) {
    const uint16_t expected[] = {0x39E7, 0x7BEF, 0xADB5, 0xFFFF};
    for (int code = 1; code <= 4; ++code) {
        Layer l(4, 1, 0x0000);
        rl_image* img = l.image(test::solid(1, 1, 0xFFFF, code));
        ASSERT_NE(img, nullptr);
        rl_image_blit_nobg(*l.rl, img, 1, 0);
        EXPECT_EQ(l.at(1, 0), expected[code - 1]) << "code " << code;
        EXPECT_EQ(l.at(0, 0), 0);
    }
}

TEST(GWLayer, ClippingByRowsAndColumns) {
    // Rows numbered by colour: picture row r has colour r + 1.
    std::vector<std::vector<PicRun>> rows;
    for (int r = 0; r < 20; ++r) rows.push_back({PicRun{4, std::vector<uint16_t>(4, uint16_t(r + 1))}});
    const Bytes tall = test::picture(4, rows);
    struct Case {
        int x, y;
        int firstRow, bgRow, count;
    } cases[] = {{2, -5, 5, 0, 15}, {2, 310, 0, 310, 10}};
    for (const auto& c : cases) {
        Layer l(10, 320);
        rl_image_blit_nobg(*l.rl, l.image(tall), c.x, c.y);
        EXPECT_EQ(l.at(2, c.bgRow), c.firstRow + 1);
        EXPECT_EQ(l.at(2, c.bgRow + c.count - 1), c.firstRow + c.count);
        if (c.bgRow > 0) {
            EXPECT_EQ(l.at(2, c.bgRow - 1), 0);
        }
    }
    // Columns: a picture over the left and right edges writes only inside its row.
    Layer l(10, 3, 0x1111);
    rl_image* wide = l.image(test::solid(6, 1, 0x2222));
    rl_image_blit_nobg(*l.rl, wide, -3, 1);
    rl_image_blit_nobg(*l.rl, wide, 7, 1);
    const uint16_t row1[10] = {0x2222, 0x2222, 0x2222, 0x1111, 0x1111, 0x1111, 0x1111, 0x2222, 0x2222, 0x2222};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(l.at(x, 1), row1[x]) << x;
    for (int x = 0; x < 10; ++x) EXPECT_EQ(l.at(x, 0), 0x1111);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(l.at(x, 2), 0x1111);
    // Saving and restoring clip the same way.
    uint16_t save[16];
    uint16_t* end = rl_image_blit(*l.rl, wide, -3, 0, save);
    EXPECT_EQ(end - save, 3);
    rl_image_unblit(*l.rl, wide, -3, 0, save);
    EXPECT_EQ(l.at(0, 0), 0x1111);
}

TEST(GWLayer, DamagedPicturesAreRefused) {
    const Bytes good = test::solid(3, 2, 0x1234);
    Bytes badOffset = good;
    badOffset[8 + 3] = 0x7F;  // row 0 offset far past the data
    Bytes oddOffset = good;
    oddOffset[8 + 3] = 1;
    Bytes tooWide = test::picture(2, {{PicRun{4, {1, 2, 3}}}});
    Bytes code5 = test::picture(3, {{PicRun{5, {}}, PicRun{4, {1, 2, 3}}}});
    Bytes shortRun = good;
    shortRun.resize(shortRun.size() - 2);  // the last row's pixels run past the data
    Bytes noRows = {0, 4, 0, 4, 0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes bytes;
        bool valid;
    } cases[] = {
        {"good", good, true},           {"offset past the data", badOffset, false},
        {"odd offset", oddOffset, false}, {"runs wider than the picture", tooWide, false},
        {"code 5", code5, false},       {"run past the data", shortRun, false},
        {"row table past the data", noRows, false}, {"too short", Bytes{0, 1}, false},
    };
    Layer l(4, 4);
    for (const auto& c : cases) {
        EXPECT_EQ(rl_image_valid(c.bytes.data(), c.bytes.size()), c.valid) << c.what;
        EXPECT_EQ(l.image(c.bytes) != nullptr, c.valid) << c.what;
    }
}

TEST(GWLayer, SpritesDrawInLayerOrderAndRestoreTheBackground) {
    Layer l(8, 4, 0x0101);
    rl_image* red = l.image(test::solid(4, 2, 0xF800));
    rl_image* blue = l.image(test::solid(4, 2, 0x001F));
    rl_sprite* a = rl_sprite_create(*l.rl);
    rl_sprite* b = rl_sprite_create(*l.rl);
    rl_sprite* hidden = rl_sprite_create(*l.rl);
    rl_sprite* empty = rl_sprite_create(*l.rl);
    *a = {200, 0, 0, 0, red};
    *b = {100, 0, 2, 1, blue};
    *hidden = {300, RL_SPRITE_INVISIBLE, 0, 0, blue};
    *empty = {400, 0, 0, 0, nullptr};
    rl_sprites_blit(*l.rl);
    EXPECT_EQ(l.rl->num_visible, 2);
    EXPECT_EQ(l.at(2, 1), 0xF800);  // layer 200 over layer 100
    EXPECT_EQ(l.at(5, 1), 0x001F);
    EXPECT_EQ(l.at(0, 0), 0xF800);
    rl_sprites_unblit(*l.rl);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(l.at(x, y), 0x0101);
    // A destroyed sprite leaves the list at the next drawing.
    a->flags |= RL_SPRITE_UNUSED;
    rl_sprites_blit(*l.rl);
    EXPECT_EQ(l.rl->num_sprites, 3);
    EXPECT_EQ(l.at(0, 0), 0x0101);
    rl_sprites_unblit(*l.rl);
    // The translation moves every sprite alike.
    rl_sprites_translate(*l.rl, 1, 0);
    rl_sprites_blit(*l.rl);
    EXPECT_EQ(l.at(3, 1), 0x001F);
    EXPECT_EQ(l.at(2, 1), 0x0101);
}

TEST(GWLayer, SavedPixelStoreStopsDrawingAtItsEnd) {
    Layer l(1024, 512, 0x0101);
    rl_image* big = l.image(test::solid(1024, 256, 0xFFFF));  // 262,144 pixels: one fits, two do not
    rl_sprite* a = rl_sprite_create(*l.rl);
    rl_sprite* b = rl_sprite_create(*l.rl);
    *a = {1, 0, 0, 0, big};
    *b = {2, 0, 0, 256, big};
    rl_sprites_blit(*l.rl);
    EXPECT_EQ(l.rl->num_visible, 1);
    EXPECT_EQ(l.at(5, 5), 0xFFFF);
    EXPECT_EQ(l.at(5, 300), 0x0101);
    rl_sprites_unblit(*l.rl);
    EXPECT_EQ(l.at(5, 5), 0x0101);
}

TEST(GWLayer, GeneratorSequences) {
    Layer l(1, 1);
    rl_srand(*l.rl, 0);
    const uint32_t raw[] = {0, 1481765933u, 3232861391u, 3417699910u};
    for (uint32_t v : raw) EXPECT_EQ(rl_rand(*l.rl), v);
    rl_srand(*l.rl, 0);
    const int32_t dice[] = {0, 2, 4, 4, 4, 1};
    for (int32_t v : dice) EXPECT_EQ(rl_random(*l.rl, 0, 5), v);
}

Bytes samples(size_t n, int16_t value, bool ramp = false) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<uint16_t>(ramp ? int16_t(i) : value);
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    return b;
}

int ended = 0;
void onEnd(void*, rl_sound*) { ++ended; }

TEST(GWLayer, MixerTable) {
    Layer l(1, 1);
    // Saturation, not wrap-around.
    Bytes loud = samples(2000, 20000);
    rl_sound* s = rl_sound_create(*l.rl, loud.data(), loud.size());
    rl_sound_play(*l.rl, s, 0, nullptr, nullptr);
    rl_sound_play(*l.rl, s, 0, nullptr, nullptr);
    const int16_t* out = rl_sound_mix(*l.rl);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1469], 32767);
    rl_sound_stop_all(*l.rl);

    // A repeating sound of 500 samples wraps within the tick and goes on.
    Bytes ramp = samples(500, 0, true);
    rl_sound* r = rl_sound_create(*l.rl, ramp.data(), ramp.size());
    rl_sound_play(*l.rl, r, 1, nullptr, nullptr);
    out = rl_sound_mix(*l.rl);
    EXPECT_EQ(out[2 * 499], 499);
    EXPECT_EQ(out[2 * 500], 0);
    EXPECT_EQ(out[2 * 734 + 1], 234);
    EXPECT_EQ(l.rl->voices[0].position, 235u);
    rl_sound_stop_all(*l.rl);

    // A single 1,000-sample sound ends during the second tick.
    Bytes once = samples(1000, 0, true);
    rl_sound* o = rl_sound_create(*l.rl, once.data(), once.size());
    ended = 0;
    rl_sound_play(*l.rl, o, 0, onEnd, nullptr);
    rl_sound_mix(*l.rl);
    EXPECT_EQ(ended, 0);
    out = rl_sound_mix(*l.rl);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(out[2 * 264], 999);
    EXPECT_EQ(out[2 * 265], 0);

    // A repeating sound without samples ends instead of looping forever.
    rl_sound* none = rl_sound_create(*l.rl, nullptr, 0);
    ended = 0;
    rl_sound_play(*l.rl, none, 1, onEnd, nullptr);
    rl_sound_mix(*l.rl);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(l.rl->voices[0].sound, nullptr);

    // Releasing a sound stops its voices first.
    rl_sound_play(*l.rl, r, 1, onEnd, nullptr);
    ended = 0;
    rl_sound_destroy(*l.rl, r);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(l.rl->voices[0].sound, nullptr);
}

TEST(GWLayer, PauseCounter) {
    Layer l(1, 1);
    Bytes loud = samples(2000, 1000);
    rl_sound* s = rl_sound_create(*l.rl, loud.data(), loud.size());
    rl_sound_play(*l.rl, s, 1, nullptr, nullptr);
    rl_sound_pause(*l.rl);
    rl_sound_pause(*l.rl);
    rl_sound_resume(*l.rl);
    EXPECT_EQ(rl_sound_mix(*l.rl)[0], 1000);  // from 1: pause, pause (stays 0), resume
    rl_sound_init(*l.rl);
    rl_sound_play(*l.rl, s, 1, nullptr, nullptr);
    rl_sound_resume(*l.rl);
    rl_sound_pause(*l.rl);
    EXPECT_EQ(rl_sound_mix(*l.rl)[0], 1000);
    rl_sound_pause(*l.rl);
    EXPECT_EQ(rl_sound_mix(*l.rl)[0], 0);
    EXPECT_EQ(l.rl->voices[0].position, 735u);  // paused voices keep their place
}

}  // namespace
}  // namespace vantile::gw
