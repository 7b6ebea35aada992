// The enhanced renderer against the software renderer on the same captured scenes. The
// GL tests need an EGL display (Mesa's surfaceless platform, llvmpipe); without one they
// skip with the reason.
#include "emukit/PNG.hpp"
#include "platform/headlessgl/HeadlessGL.hpp"
#include "systems/namco22/gl/Namco22GL.hpp"
#include "systems/namco22/models/tests/Namco22SceneRig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace vantile::namco22 {
namespace {

using testing::SceneRig;

struct SoftwareEnv {
    SoftwareEnv() {
        setenv("EGL_PLATFORM", "surfaceless", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    }
};
const SoftwareEnv env;

Namco22GL::Textures tables(const Namco22Driver& d) {
    return {d.textures.tile_map, d.textures.tile_attr, d.textures.tiles, d.textures.sprites};
}

#define MAKE_GL_OR_SKIP(gl, scale, rig)                                        \
    std::string why;                                                           \
    auto gl = Namco22GL::create(scale, tables(*(rig).d), &why);                \
    if (!gl) {                                                                 \
        if (why.find("shader") != std::string::npos || why.find("program") != std::string::npos) FAIL() << why; \
        GTEST_SKIP() << "no headless OpenGL here: " << why;                   \
    }

void maybe_png(const std::vector<uint32_t>& px, int w, int h, const char* name) {
    if (const char* dir = std::getenv("VANTILE_NS22_PNG_DIR")) {
        const auto png = PNG::encode(px.data(), w, h);
        std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
}

// The GPU picture reduced to 640 x 480 by averaging each scale x scale box.
std::vector<uint32_t> box_reduce(const std::vector<uint32_t>& px, int scale) {
    std::vector<uint32_t> out(640 * 480);
    const int w = 640 * scale;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) {
                    const uint32_t c = px[static_cast<size_t>((y * scale + dy) * w + x * scale + dx)];
                    for (int k = 0; k < 3; ++k) sum[k] += static_cast<int>((c >> (16 - 8 * k)) & 0xFF);
                }
            const int n = scale * scale;
            out[static_cast<size_t>(y * 640 + x)] = 0xFF000000u | static_cast<uint32_t>((sum[0] + n / 2) / n) << 16 |
                                                   static_cast<uint32_t>((sum[1] + n / 2) / n) << 8 | static_cast<uint32_t>((sum[2] + n / 2) / n);
        }
    return out;
}

struct Compare {
    double mean[3] = {0, 0, 0};
    int flat_total = 0, flat_equal = 0;
};

// Mean absolute difference per channel; and of the pixels whose 5 x 5 neighbourhood is
// one colour in the software picture, how many come out the same (within 1).
Compare compare(const std::vector<uint32_t>& sw, const std::vector<uint32_t>& gpu, const char* name = nullptr) {
    Compare c;
    std::vector<uint32_t> marks(sw.size());
    for (size_t i = 0; i < sw.size(); ++i) marks[i] = 0xFF000000u | ((sw[i] >> 2) & 0x3F3F3F);
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < sw.size(); ++i)
        for (int k = 0; k < 3; ++k) sum[k] += std::abs(static_cast<int>((sw[i] >> (16 - 8 * k)) & 0xFF) - static_cast<int>((gpu[i] >> (16 - 8 * k)) & 0xFF));
    for (int k = 0; k < 3; ++k) c.mean[k] = sum[k] / static_cast<double>(sw.size());
    for (int y = 2; y < 478; ++y)
        for (int x = 2; x < 638; ++x) {
            const uint32_t v = sw[static_cast<size_t>(y * 640 + x)] & 0xFFFFFF;
            bool flat = true;
            for (int dy = -2; dy <= 2 && flat; ++dy)
                for (int dx = -2; dx <= 2 && flat; ++dx) flat = (sw[static_cast<size_t>((y + dy) * 640 + x + dx)] & 0xFFFFFF) == v;
            if (!flat) continue;
            ++c.flat_total;
            const uint32_t g = gpu[static_cast<size_t>(y * 640 + x)];
            bool same = true;
            for (int k = 0; k < 3; ++k) same = same && std::abs(static_cast<int>((v >> (16 - 8 * k)) & 0xFF) - static_cast<int>((g >> (16 - 8 * k)) & 0xFF)) <= 1;
            c.flat_equal += same;
            if (!same) marks[static_cast<size_t>(y * 640 + x)] = 0xFFFF0000u;
        }
    if (name) maybe_png(marks, 640, 480, name);
    return c;
}

TEST(Namco22GL, ScalesAndPictureSize) {
    SceneRig rig;
    std::string no;
    EXPECT_EQ(Namco22GL::create(1, tables(*rig.d), &no), nullptr);
    EXPECT_EQ(Namco22GL::create(5, tables(*rig.d), &no), nullptr);
    MAKE_GL_OR_SKIP(gl, 3, rig);
    Namco22GPUFrame f;
    rig.d->screen_update_gpu(f);
    ASSERT_TRUE(gl->render(f));
    EXPECT_EQ(gl->width(), 1920);
    EXPECT_EQ(gl->height(), 1440);
    EXPECT_EQ(gl->enhancedPicture().size(), 1920u * 1440u);
}

// Software picture and GPU picture of the same scene. The bounds were fixed from the
// first runs on llvmpipe: mean differences r 6.55, g 4.63, b 2.68 (System 22) and
// r 12.30, g 8.78, b 4.58 (Super System 22, whose translucent sprites blend in floating
// point on the GPU); flat areas equal within 1 for 99.2 % and 97.7 % of their pixels
// (the rest are texel boundaries met by bilinear filtering, and stacked translucency).
void software_against_gpu(bool super, double bound, int flat_percent, const char* name) {
    SceneRig rig(super);
    rig.busy_scene(600);
    rig.d->set_beam(1, 480);
    MAKE_GL_OR_SKIP(gl, 2, rig);
    rig.d->screen_update();
    const std::vector<uint32_t> sw = rig.d->picture;
    rig.d->scene_ready = 1;
    Namco22GPUFrame f;
    rig.d->screen_update_gpu(f);
    EXPECT_GT(f.vertexCount, 1000u);
    ASSERT_TRUE(gl->render(f));
    const auto reduced = box_reduce(gl->enhancedPicture(), 2);
    maybe_png(gl->enhancedPicture(), 1280, 960, (std::string(name) + "_gl").c_str());
    maybe_png(reduced, 640, 480, (std::string(name) + "_gl_reduced").c_str());
    maybe_png(sw, 640, 480, (std::string(name) + "_sw").c_str());
    const Compare c = compare(sw, reduced, (std::string(name) + "_flat_differences").c_str());
    std::printf("%s: mean difference r %.2f g %.2f b %.2f; flat pixels equal %d of %d\n", name, c.mean[0], c.mean[1], c.mean[2],
                c.flat_equal, c.flat_total);
    for (double m : c.mean) EXPECT_LT(m, bound);
    EXPECT_GT(c.flat_total, 50000);
    EXPECT_GE(c.flat_equal, c.flat_total * flat_percent / 100);
}

TEST(Namco22GL, System22SoftwareAgainstGPU) { software_against_gpu(false, 10, 98, "s22"); }
TEST(Namco22GL, SuperSystem22SoftwareAgainstGPU) { software_against_gpu(true, 16, 96, "ss22"); }

TEST(Namco22GL, FrameWithoutVerticesGivesBackgroundAndText) {
    SceneRig rig;
    auto& d = *rig.d;
    // Text: character 1 of pixel value = column.
    for (size_t y = 0; y < 16; ++y)
        for (size_t x = 0; x < 16; x += 2) testing::set_byte(d.text_ram, 128 + y * 8 + x / 2, static_cast<uint8_t>(x << 4 | (x + 1)));
    for (size_t e = 0; e < 4096; ++e) testing::set_half(d.text_ram, 0xF000 + e, 1);
    MAKE_GL_OR_SKIP(gl, 2, rig);
    d.set_beam(1, 480);
    d.screen_update();
    const std::vector<uint32_t> sw = d.picture;
    Namco22GPUFrame f;
    d.screen_update_gpu(f);
    EXPECT_EQ(f.vertexCount, 0u);
    ASSERT_TRUE(gl->render(f));
    const auto reduced = box_reduce(gl->enhancedPicture(), 2);
    int differ = 0;
    for (size_t i = 0; i < sw.size(); ++i) differ += (sw[i] & 0xFFFFFF) != (reduced[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
}

// A sprite record whose 32 x 32 pixels would run past the sprite pixels draws nothing:
// its picture is the one drawn without its triangles at all.
TEST(Namco22GL, SpritePastTheSpritePixelsDrawsNothing) {
    SceneRig rig(true);
    rig.busy_scene(600);
    rig.d->set_beam(1, 480);
    MAKE_GL_OR_SKIP(gl, 2, rig);
    rig.d->scene_ready = 1;
    Namco22GPUFrame f;
    rig.d->screen_update_gpu(f);
    const int32_t spriteBytes = static_cast<int32_t>(rig.d->textures.sprites.size());
    ASSERT_GE(spriteBytes, 1024);
    std::vector<Namco22GPUPoly> polys(f.polys, f.polys + f.polyCount);
    const std::vector<Namco22GPUVertex> all(f.vertices, f.vertices + f.vertexCount);
    std::vector<Namco22GPUVertex> withoutSprites;
    size_t sprites = 0;
    for (const Namco22GPUVertex& v : all)
        if (polys[v.poly].flags & 0x20)
            ++sprites;
        else
            withoutSprites.push_back(v);
    ASSERT_GT(sprites, 0u);
    struct Case {
        const char* name;
        int32_t base;  // where the sprites' pixels start
    };
    const Case cases[] = {{"one byte short", spriteBytes - 1023}, {"at the end", spriteBytes}};
    for (const Case& c : cases) {
        for (Namco22GPUPoly& p : polys)
            if (p.flags & 0x20) p.spriteBase = c.base;
        Namco22GPUFrame past = f;
        past.polys = polys.data();
        ASSERT_TRUE(gl->render(past));
        const std::vector<uint32_t> drawn = gl->enhancedPicture();
        Namco22GPUFrame none = past;
        none.vertices = withoutSprites.data();
        none.vertexCount = static_cast<uint32_t>(withoutSprites.size());
        ASSERT_TRUE(gl->render(none));
        int differ = 0;
        for (size_t i = 0; i < drawn.size(); ++i) differ += (drawn[i] & 0xFFFFFF) != (gl->enhancedPicture()[i] & 0xFFFFFF);
        EXPECT_EQ(differ, 0) << c.name;
    }
    // In range, the same sprites do draw.
    for (Namco22GPUPoly& p : polys)
        if (p.flags & 0x20) p.spriteBase = 0;
    Namco22GPUFrame inRange = f;
    inRange.polys = polys.data();
    ASSERT_TRUE(gl->render(inRange));
    const std::vector<uint32_t> drawn = gl->enhancedPicture();
    Namco22GPUFrame none = inRange;
    none.vertices = withoutSprites.data();
    none.vertexCount = static_cast<uint32_t>(withoutSprites.size());
    ASSERT_TRUE(gl->render(none));
    int differ = 0;
    for (size_t i = 0; i < drawn.size(); ++i) differ += (drawn[i] & 0xFFFFFF) != (gl->enhancedPicture()[i] & 0xFFFFFF);
    EXPECT_GT(differ, 0);
}

// Translucency applies to every fragment only with flags bit 4; without it only to those
// whose nearest texel is the alpha pen, so a pen no texel has leaves the scene opaque.
TEST(Namco22GL, AlphaOnAllPixelsOrOnlyOnTheAlphaPen) {
    SceneRig rig(false);
    rig.busy_scene(600);
    rig.d->set_beam(1, 480);
    MAKE_GL_OR_SKIP(gl, 2, rig);
    rig.d->scene_ready = 1;
    Namco22GPUFrame f;
    rig.d->screen_update_gpu(f);
    ASSERT_GT(f.vertexCount, 0u);
    const std::vector<Namco22GPUPoly> captured(f.polys, f.polys + f.polyCount);
    auto render = [&](int32_t factor, bool all, int32_t pen) {
        std::vector<Namco22GPUPoly> polys = captured;
        for (Namco22GPUPoly& p : polys) {
            p.alphaFactor = factor;
            p.alphaPen = pen;
            p.flags = all ? (p.flags | 0x10) : (p.flags & ~0x10);
        }
        Namco22GPUFrame g = f;
        g.polys = polys.data();
        EXPECT_TRUE(gl->render(g));
        return gl->enhancedPicture();
    };
    const std::vector<uint32_t> opaque = render(255, false, -1);
    struct Case {
        const char* name;
        int32_t factor;
        bool all;
        bool changes;
    };
    const Case cases[] = {
        {"no texel is the pen", 128, false, false},
        {"every fragment", 128, true, true},
        {"factor 255 is opaque", 255, true, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> px = render(c.factor, c.all, -1);
        int differ = 0;
        for (size_t i = 0; i < px.size(); ++i) differ += (px[i] & 0xFFFFFF) != (opaque[i] & 0xFFFFFF);
        if (c.changes)
            EXPECT_GT(differ, 1000) << c.name;
        else
            EXPECT_EQ(differ, 0) << c.name;
    }
}

// A hand-made frame: black picture, no text, identity gamma, pen 1 grey.
struct PlainFrame {
    std::vector<uint32_t> picture = std::vector<uint32_t>(640 * 480, 0xFF000000u);
    std::vector<uint32_t> add = std::vector<uint32_t>(640 * 480, 0xFF000000u);
    std::vector<uint32_t> mul = std::vector<uint32_t>(640 * 480, 0xFFFFFFFFu);
    std::vector<uint32_t> pens = std::vector<uint32_t>(32768, 0xFF000000u);
    std::vector<uint32_t> gamma = std::vector<uint32_t>(256);
    std::vector<Namco22GPUPoly> polys;
    std::vector<Namco22GPUVertex> vertices;
    PlainFrame() {
        pens[1] = 0xFF808080u;
        for (uint32_t i = 0; i < 256; ++i) gamma[i] = 0xFF000000u | i * 0x010101u;
    }
    Namco22GPUFrame frame() const {
        Namco22GPUFrame f;
        f.polys = polys.data();
        f.polyCount = static_cast<uint32_t>(polys.size());
        f.vertices = vertices.data();
        f.vertexCount = static_cast<uint32_t>(vertices.size());
        f.picture = picture.data();
        f.textAdd = add.data();
        f.textMul = mul.data();
        f.pens = pens.data();
        f.gamma = gamma.data();
        return f;
    }
};

// The clip rectangle is tested in 640 x 480 units: at scale 4 an untextured polygon
// covering the whole screen shows exactly the 4 x 4 blocks of its rectangle.
TEST(Namco22GL, ClipRectangleFallsOnWholeBoardPixels) {
    SceneRig rig;
    MAKE_GL_OR_SKIP(gl, 4, rig);
    PlainFrame pf;
    Namco22GPUPoly p{};
    p.clipX0 = 100;
    p.clipY0 = 50;
    p.clipX1 = 301;
    p.clipY1 = 201;
    p.pens = 1;
    p.penMask = 255;
    p.fogFactor = p.fadeFactor = p.alphaFactor = 255;
    p.over = 1;
    pf.polys.push_back(p);
    const float corners[4][2] = {{0, 0}, {640, 0}, {0, 480}, {640, 480}};
    for (int k : {0, 1, 2, 1, 3, 2}) pf.vertices.push_back({corners[k][0], corners[k][1], 1, 0, 0, 0, 0});
    ASSERT_TRUE(gl->render(pf.frame()));
    const std::vector<uint32_t>& px = gl->enhancedPicture();
    ASSERT_EQ(px.size(), 2560u * 1920u);
    int wrong = 0;
    for (int y = 0; y < 1920; ++y)
        for (int x = 0; x < 2560; ++x) {
            const bool inside = x >= 400 && x < 1204 && y >= 200 && y < 804;
            wrong += (px[static_cast<size_t>(y) * 2560 + static_cast<size_t>(x)] & 0xFFFFFF) != (inside ? 0x808080u : 0u);
        }
    EXPECT_EQ(wrong, 0);
}

// The final pass: the colour is held at the floor, scaled by the gain, limited to 1 and
// then mapped through the gamma table channel by channel.
TEST(Namco22GL, FinalGainFloorAndGamma) {
    SceneRig rig;
    MAKE_GL_OR_SKIP(gl, 2, rig);
    PlainFrame pf;
    // Red reversed, green halved, blue as it is.
    for (uint32_t i = 0; i < 256; ++i) pf.gamma[i] = 0xFF000000u | (255 - i) << 16 | (i / 2) << 8 | i;
    struct Case {
        const char* name;
        uint32_t colour;
        float fade[3], floor[3];
        int r, g, b;  // expected
    };
    const Case cases[] = {
        {"no gain: the gamma table alone", 0x204060, {1, 1, 1}, {0, 0, 0}, 255 - 0x20, 0x40 / 2, 0x60},
        {"red gain 1.5", 0x204060, {1.5f, 1, 1}, {0, 0, 0}, 255 - 0x30, 0x40 / 2, 0x60},
        {"green gain 0.5", 0x204060, {1, 0.5f, 1}, {0, 0, 0}, 255 - 0x20, 0x20 / 2, 0x60},
        {"gain past full is held at 1", 0x20F060, {1, 1, 2}, {0, 0, 0}, 255 - 0x20, 0xF0 / 2, 0xC0},
        {"black lifted by the floor", 0x000000, {2, 2, 2}, {1 / 255.0f, 1 / 255.0f, 1 / 255.0f}, 253, 1, 2},
        {"the floor only where set", 0x000000, {2, 2, 2}, {0, 0, 1 / 255.0f}, 255, 0, 2},
    };
    for (const Case& c : cases) {
        std::fill(pf.picture.begin(), pf.picture.end(), 0xFF000000u | c.colour);
        Namco22GPUFrame f = pf.frame();
        f.fadeR = c.fade[0], f.fadeG = c.fade[1], f.fadeB = c.fade[2];
        f.floorR = c.floor[0], f.floorG = c.floor[1], f.floorB = c.floor[2];
        ASSERT_TRUE(gl->render(f)) << c.name;
        const uint32_t out = gl->enhancedPicture()[640 * 2 * 300 + 700];
        EXPECT_NEAR(static_cast<int>((out >> 16) & 0xFF), c.r, 1) << c.name;
        EXPECT_NEAR(static_cast<int>((out >> 8) & 0xFF), c.g, 1) << c.name;
        EXPECT_NEAR(static_cast<int>(out & 0xFF), c.b, 1) << c.name;
    }
}

// A frame that GL reports an error for is not read back: `render` says so and the picture
// stays the last good one; the next clean frame draws again.
TEST(Namco22GL, FrameWithAnErrorKeepsThePreviousPicture) {
    SceneRig rig;
    MAKE_GL_OR_SKIP(gl, 2, rig);
    PlainFrame pf;
    std::fill(pf.picture.begin(), pf.picture.end(), 0xFF204060u);
    ASSERT_TRUE(gl->render(pf.frame()));
    const std::vector<uint32_t> before = gl->enhancedPicture();
    ASSERT_EQ(before[1000] & 0xFFFFFF, 0x204060u);
    std::fill(pf.picture.begin(), pf.picture.end(), 0xFF605040u);
    glBindTexture(GL_TEXTURE_2D, 0x7FFFFFF0u);  // a name never made: an error in this context
    EXPECT_FALSE(gl->render(pf.frame()));
    EXPECT_TRUE(gl->enhancedPicture() == before);
    ASSERT_TRUE(gl->render(pf.frame()));
    EXPECT_EQ(gl->enhancedPicture()[1000] & 0xFFFFFF, 0x605040u);
}

}  // namespace
}  // namespace vantile::namco22
