// The enhanced renderer against the software picture of the same scenes, picture sizes
// and the fall-back to the software picture. The GL tests need an EGL display (Mesa's
// surfaceless platform on llvmpipe, set on the tests by CTest); without one they skip.
#include "emukit/PNG.hpp"
#include "platform/headlessgl/HeadlessGL.hpp"
#include "systems/model2/video/gl/Model2GL.hpp"
#include "systems/model2/video/testing/Model2SceneRig.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace vantile::model2 {
namespace {

using testing::Rig;

// A Rig scene is written as a display list, walked into polygons, and drawn from the same geometry
// and memories by the software path and by Model2GL or Model2Renderer. walk() has to come first,
// because both pictures use the polygons it leaves in r.geo. boxReduce brings a GPU frame back to
// 496 x 384 so that pixels share indices, and compare counts agreement where exact equality is too
// strict. The macro declares `why` and `gl` in the caller's scope and returns from the calling
// function, so it belongs in a void test body, once per scope; a reason naming neither EGL nor a
// context fails instead of skipping.
#define MAKE_GL_OR_SKIP(gl, scale)                                                                      \
    std::string why;                                                                                    \
    auto gl = Model2GL::create(scale, &why);                                                            \
    if (!gl) {                                                                                          \
        if (why.find("EGL") == std::string::npos && why.find("context") == std::string::npos) FAIL() << why; \
        GTEST_SKIP() << "no headless OpenGL here: " << why;                                            \
    }

// Writes nothing unless the environment variable names a directory, which must already exist
// because the stream does not create it. `px` must hold w * h pixels.
void maybePNG(const std::vector<uint32_t>& px, int w, int h, const std::string& name) {
    if (const char* dir = std::getenv("VANTILE_M2_PNG_DIR")) {
        const auto png = PNG::encode(px.data(), w, h);
        std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
}

// k is 0 for red, 1 for green and 2 for blue: the shift runs 16, 8, 0, so channel(0xFF102030, 1)
// is 0x20. Alpha is not reachable with these values and takes no part in the comparisons.
int channel(uint32_t c, int k) { return int((c >> (16 - 8 * k)) & 0xFF); }

// Each scale x scale box of the GPU picture averaged to one pixel of 496 x 384.
std::vector<uint32_t> boxReduce(const std::vector<uint32_t>& px, int scale) {
    std::vector<uint32_t> out(496 * 384);
    const int w = 496 * scale, n = scale * scale;
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 496; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    for (int k = 0; k < 3; ++k) sum[k] += channel(px[size_t((y * scale + dy) * w + x * scale + dx)], k);
            // Adding n / 2 rounds to nearest: at scale 2 the values 0, 0, 255, 255 sum to 510 and
            // give (510 + 2) / 4 = 128. A box of one colour c gives back exactly c, which the
            // exact comparisons below rely on.
            out[size_t(y * 496 + x)] = 0xFF000000u | uint32_t((sum[0] + n / 2) / n) << 16 | uint32_t((sum[1] + n / 2) / n) << 8 |
                                       uint32_t((sum[2] + n / 2) / n);
        }
    return out;
}

// The software picture with each pixel the average of its 2 x 2 block: a checkerboard
// becomes the 50 % blend the GPU draws, and solid areas stay as they are.
std::vector<uint32_t> average2x2(const std::vector<uint32_t>& px) {
    std::vector<uint32_t> out(px.size());
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 496; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    for (int k = 0; k < 3; ++k) sum[k] += channel(px[size_t(std::min(y + dy, 383) * 496 + std::min(x + dx, 495))], k);
            out[size_t(y * 496 + x)] = 0xFF000000u | uint32_t((sum[0] + 2) / 4) << 16 | uint32_t((sum[1] + 2) / 4) << 8 | uint32_t((sum[2] + 2) / 4);
        }
    return out;
}

// `equal` is a subset of `compared`; a high share means little unless `compared` is large as well,
// so the caller tests both.
struct Match {
    int compared = 0, equal = 0;
};

// Pixels whose 3 x 3 neighbourhood is one colour in the (averaged) software picture, so
// that edges are left out by a pixel's margin; equal within 3 per channel.
Match compare(const std::vector<uint32_t>& sw, const std::vector<uint32_t>& gpu, const std::string& name = {}) {
    Match m;
    // In the difference picture black marks pixels left out, grey those that agree and red those
    // that differ.
    std::vector<uint32_t> diff(sw.size(), 0xFF000000u);
    for (int y = 2; y < 382; ++y)
        for (int x = 2; x < 494; ++x) {
            const uint32_t c = sw[size_t(y * 496 + x)];
            bool flat = true;
            // Reads reach one pixel beyond (x, y), and the loop bounds of 2 keep them within the
            // picture without clamping.
            for (int dy = -1; dy <= 1 && flat; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (sw[size_t((y + dy) * 496 + x + dx)] != c) flat = false;
            if (!flat) continue;
            ++m.compared;
            const uint32_t g = gpu[size_t(y * 496 + x)];
            bool same = true;
            for (int k = 0; k < 3; ++k) same = same && std::abs(channel(c, k) - channel(g, k)) <= 3;
            m.equal += same;
            diff[size_t(y * 496 + x)] = same ? 0xFF404040u : 0xFFFF0000u;
        }
    if (!name.empty()) maybePNG(diff, 496, 384, "m2gl_diff_" + name);
    return m;
}

TEST(Model2GL, MatchesTheSoftwarePictureAtScale2) {
    MAKE_GL_OR_SKIP(gl, 2);
    struct Scene {
        const char* name;
        void (*build)(Rig&);
        int comparedPercent;  // of the picture, at least: fine tile patterns leave fewer flat areas
    } scenes[] = {{"flat", testing::flatScene, 50},
                  {"textured", testing::texturedScene, 50},
                  {"lit", testing::litScene, 50},
                  {"translucent", testing::translucentScene, 50},
                  {"tilemaps", testing::tilemapScene, 20}};
    // One renderer and one set of buffers serve all five scenes, so anything a frame left behind
    // would show up in the next comparison.
    std::vector<uint32_t> low(496 * 384), high(496 * 384), out(size_t(gl->width()) * size_t(gl->height()));
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        Rig r;
        s.build(r);
        r.walk();
        const auto sw = r.software();
        ASSERT_TRUE(gl->render(*r.geo, *r.video, r.memory(), low.data(), high.data(), out.data()));
        const auto reduced = boxReduce(out, 2);
        maybePNG(out, gl->width(), gl->height(), std::string("m2gl_") + s.name);
        maybePNG(reduced, 496, 384, std::string("m2gl_reduced_") + s.name);
        // Both pictures go through the same 2 x 2 average, so the half-pixel shift it brings
        // cancels out and the software checkerboard can be set against the GPU's blend.
        const Match m = compare(average2x2(sw), average2x2(reduced), s.name);
        // Guards against passing on almost nothing: at 50 percent more than 95232 of the 190464
        // pixels must be flat enough to compare.
        EXPECT_GT(m.compared, 496 * 384 * s.comparedPercent / 100);
        EXPECT_GE(m.equal, m.compared * 99 / 100) << m.equal << " of " << m.compared;
    }
}

// Without polygons the frame is the two layer pictures; translucent polygons exported
// before an opaque one (nearer) are blended over it, ones behind it are hidden.
TEST(Model2GL, LayersAloneAndTranslucentOrder) {
    MAKE_GL_OR_SKIP(gl, 2);
    std::vector<uint32_t> low(496 * 384), high(496 * 384), out(size_t(gl->width()) * size_t(gl->height()));
    {
        SCOPED_TRACE("layers only");
        Rig r;
        testing::tilemapScene(r);
        // Rewinding and writing the end command replaces the first word of the list, so the walk
        // stops before the scene's polygon while its tile, character and palette memories stay in
        // place.
        r.at = 0;
        r.end();
        r.walk();
        ASSERT_EQ(r.geo->polyCount, 0);
        const auto sw = r.software();
        ASSERT_TRUE(gl->render(*r.geo, *r.video, r.memory(), low.data(), high.data(), out.data()));
        const auto reduced = boxReduce(out, 2);
        // Exact equality is possible here: with only layers drawn, each 2 x 2 box should be one
        // enlarged layer pixel, and averaging equal values loses nothing.
        EXPECT_EQ(reduced, sw);
    }
    {
        SCOPED_TRACE("translucent behind an opaque polygon is hidden");
        Rig r;
        r.palette[0x1000 + 1] = Rig::rgb(31, 31, 4);
        r.palette[0x1000 + 2] = Rig::rgb(4, 10, 31);
        r.fullWindow();
        r.zAdjust(1.0f);
        // Depth 1 puts the opaque rectangle in front of the checkered one at depth 2. They overlap
        // at (200, 200), while (300, 40) lies above the opaque top edge at y = 60 and so shows the
        // checkered one alone.
        r.rect(60, 60, 400, 330, 1.0f, r.header(0, 0, 0, 2 << 6));
        r.rect(150, 20, 470, 250, 2.0f, r.header(Rig::flatHeader0(true), 0, 0, 1 << 6));
        r.end();
        r.walk();
        const auto sw = r.software();
        ASSERT_TRUE(gl->render(*r.geo, *r.video, r.memory(), low.data(), high.data(), out.data()));
        const auto reduced = boxReduce(out, 2);
        EXPECT_EQ(reduced[200 * 496 + 200], sw[200 * 496 + 200]) << "the nearer opaque polygon alone";
        EXPECT_NE(reduced[40 * 496 + 300], sw[200 * 496 + 200]) << "the translucent one where nothing is in front";
    }
}

// Made on this thread, drawn on another (the emulation thread), dropped back here.
TEST(Model2GL, ContextMovesToTheDrawingThread) {
    MAKE_GL_OR_SKIP(gl, 2);
    Rig r;
    testing::flatScene(r);
    r.walk();
    const auto sw = r.software();
    std::vector<uint32_t> low(496 * 384), high(496 * 384), out(size_t(gl->width()) * size_t(gl->height()));
    bool drawn = false;
    // The result leaves the thread through `drawn`, since a fatal assertion inside the lambda
    // would only return from the lambda. join() must finish before `drawn` and `out` are read.
    std::thread([&] { drawn = gl->render(*r.geo, *r.video, r.memory(), low.data(), high.data(), out.data()); }).join();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(boxReduce(out, 2)[145 * 496 + 170], sw[145 * 496 + 170]);
    // Destroys the renderer on this thread although another one last rendered with it, so
    // releasing across threads is exercised too.
    gl.reset();
}

TEST(Model2GL, PictureSizes) {
    struct Size {
        int scale, width, height;
    } sizes[] = {{2, 992, 768}, {4, 1984, 1536}, {8, 3968, 3072}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.scale);
        // Inside the loop `gl` lives for one pass, but a skip here ends the whole test, not just
        // this size.
        MAKE_GL_OR_SKIP(gl, s.scale);
        EXPECT_EQ(gl->width(), s.width);
        EXPECT_EQ(gl->height(), s.height);
        if (s.scale > 4) continue;  // drawing at 8 needs 0.6 GB of multisampled targets
        Rig r;
        testing::flatScene(r);
        r.walk();
        // This builds a second renderer with its own context while `gl` is still alive, checking
        // the wrapper's choice and its buffer size as well as the frame.
        Model2Renderer picture(*r.geo, *r.video, s.scale);
        ASSERT_TRUE(picture.enhanced());
        EXPECT_EQ(picture.width(), s.width);
        picture.draw(r.memory());
        const auto& px = picture.picture();
        ASSERT_EQ(px.size(), size_t(s.width) * size_t(s.height));
        // The red rectangle (40-300, 40-250) at its centre, scaled.
        EXPECT_EQ(px[size_t(145 * s.scale) * size_t(s.width) + size_t(170 * s.scale)], r.software()[145 * 496 + 170]);
    }
}

TEST(Model2GL, FallsBackToTheSoftwarePicture) {
    Rig r;
    testing::flatScene(r);
    r.walk();
    const auto sw = r.software();
    {
        SCOPED_TRACE("scale 3");
        Model2Renderer picture(*r.geo, *r.video, 3);
        EXPECT_FALSE(picture.enhanced());
        EXPECT_EQ(picture.width(), 496);
        EXPECT_EQ(picture.height(), 384);
        picture.draw(r.memory());
        EXPECT_EQ(picture.picture(), sw);
    }
    {
        SCOPED_TRACE("no EGL display");
        // The maker stands in for a machine without a display, so this path is tested wherever the
        // suite runs. It writes through `why` unchecked and therefore counts on being handed a
        // valid string.
        Model2Renderer picture(*r.geo, *r.video, 2, [](std::string* why) {
            *why = "no EGL display could be opened";
            return std::unique_ptr<platform::HeadlessGL>();
        });
        EXPECT_FALSE(picture.enhanced());
        EXPECT_EQ(picture.fallbackReason(), "no EGL display could be opened");
        EXPECT_EQ(picture.width(), 496);
        picture.draw(r.memory());
        EXPECT_EQ(picture.picture(), sw);
    }
}

TEST(Model2GL, ExportOrderAndFans) {
    Rig r;
    r.fullWindow();
    r.zAdjust(1.0f);
    const uint32_t h = r.header(0, 0, 0, 1 << 6);
    // Four overlapping squares, each 20 pixels further right and one unit deeper, from depth 1 to
    // depth 4.
    for (int k = 0; k < 4; ++k) r.rect(10.f + 20 * k, 10, 50.f + 20 * k, 50, 1.0f + float(k), h);
    r.end();
    r.walk();
    std::vector<Model2GPUPolygon> polys;
    std::vector<Model2GPUVertex> verts;
    r.geo->exportForGPU(polys, verts);
    // Fatal, because the lines below index up to polys[3].
    ASSERT_EQ(polys.size(), 4u);
    // The expected values follow (k + 0.5) / 4: 0.5 / 4 = 0.125 for the first and 3.5 / 4 = 0.875
    // for the last. Both are exact in binary, so comparing floats for equality is sound.
    EXPECT_EQ(polys[0].order, 0.125f);
    EXPECT_EQ(polys[3].order, 0.875f);
    EXPECT_EQ(verts.size(), 4u * 6u);  // quads as two-triangle fans
    // The second triangle of a fan starts again at the quad's first corner, so vertex 3 repeats
    // vertex 0.
    EXPECT_EQ(verts[0].x, verts[3].x);
    EXPECT_EQ(verts[0].poly, 0u);
    // `poly` is an index into `polys`: with six vertices per quad, the last one, 23, belongs to
    // polygon 23 / 6 = 3.
    EXPECT_EQ(verts[23].poly, 3u);
}

}  // namespace
}  // namespace vantile::model2
