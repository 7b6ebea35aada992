// Texture sampling, pixel colour, the software rasteriser and the pinned scenes.
#include "emukit/PNG.hpp"
#include "systems/model2/video/Model2PictureDiagnostics.hpp"
#include "systems/model2/video/testing/Model2SceneRig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace vantile::model2 {
namespace {

using testing::Rig;
using testing::ScreenVertex;

// Mixes the bytes of every pixel, low byte first, by xor and then multiply. Taking the bytes by
// shifts rather than from memory gives the same hash on any host byte order. The pinned values in
// PinnedPictures depend on both constants and on this byte order, so a change to either means
// pinning the scenes again.
uint64_t hashPicture(const std::vector<uint32_t>& px) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : px)
        for (int b = 0; b < 4; ++b) h = (h ^ ((p >> (8 * b)) & 0xFF)) * 1099511628211ull;
    return h;
}

// Does nothing unless the environment variable is set, so ordinary runs write no files. The
// picture must hold 496 * 384 pixels, because the size is not taken from the vector. The directory
// has to exist already: an ofstream does not create it, and a failed open passes silently.
void maybePNG(const std::vector<uint32_t>& px, const char* name) {
    if (const char* dir = std::getenv("VANTILE_M2_PNG_DIR")) {
        const auto png = PNG::encode(px.data(), 496, 384);
        std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
}

// Fields not set here keep their Model2Extra defaults, and tests switch on repeat, mirror or
// detail settings afterwards. The two sheets differ so that a detail level read from the wrong one
// shows up: DetailLevelsTable puts level 2 in sheet 0 and level 3 in sheet 1.
Model2Extra texture(int w, int h, int x, int y) {
    Model2Extra e;
    e.texwidth = w;
    e.texheight = h;
    e.texx = x;
    e.texy = y;
    e.sheet0 = 0;
    e.sheet1 = 1;
    return e;
}

TEST(Model2Texture, AddressingAndFilteringTable) {
    Rig r;
    r.walk();
    const Model2Geometry& g = *r.geo;
    {
        SCOPED_TRACE("a texel at sheet (1030, 5) lives at physical (6, 1029)");
        // A word holds 4 x 2 texels and a row pair takes 256 words, so physical (6, 1029) is word
        // 514 * 256 + 1 = 131585. The sheet's right half (x from 1024) lies below the left half,
        // which turns row 5 into row 1029.
        r.tex0[131585] = 0x00A00000u;  // upper half, odd row: lower byte, even column: upper nibble
        const Model2Extra e = texture(32, 32, 1024, 0);
        // Coordinates have 8 fraction bits, and 128 is the centre of a texel. At a centre no
        // neighbour mixes in, so texel 10 comes back as 10 * 16 = 160.
        EXPECT_EQ(g.bilinear(e, 0, 6 * 256 + 128, 5 * 256 + 128, false), 160u);
        r.tex0[131585] = 0;
    }
    Model2Extra e = texture(32, 32, 0, 0);
    // Column x holds value x & 15 in every row: a ramp.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) r.setTexel(r.tex0, 0, 0, x, y, uint32_t(x & 15));
    // The ramp would give column 31 the value 15 and column 0 the value 0. Setting them to 8 and 2
    // gives the edge checks below two distinct results, 128 and 32. Row 1 gets the same values, so
    // the row below cannot disturb them.
    r.setTexel(r.tex0, 0, 0, 31, 0, 8);
    r.setTexel(r.tex0, 0, 0, 31, 1, 8);
    r.setTexel(r.tex0, 0, 0, 0, 0, 2);
    r.setTexel(r.tex0, 0, 0, 0, 1, 2);
    EXPECT_EQ(g.bilinear(e, 0, 128, 128, false), 32u) << "texel centre: the texel itself";
    EXPECT_EQ(g.bilinear(e, 0, 3 * 256 + 128 + 128, 128, false), (48u + 64u) / 2) << "halfway between columns 3 and 4";
    EXPECT_EQ(g.bilinear(e, 0, 32 * 256 - 1, 128, false), 128u) << "right edge without repeat: the last column only";
    // The position is 8191 - 128 = 31 * 256 + 127, so the right neighbour is column 32, which
    // repeat turns into column 0. The blend is 128 - 96 * 127 / 256 = 80.4, expected as 80.
    e.wrapx = true;
    EXPECT_EQ(g.bilinear(e, 0, 32 * 256 - 1, 128, false), 80u) << "with repeat: column 31 (128) blended 127/256 toward column 0 (32)";
    e.wrapx = false;
    e.mirrorx = true;
    // Column 32 must read as column 31 (128). A plain repeat would read column 0 (32), so the two
    // modes cannot be confused here.
    EXPECT_EQ(g.bilinear(e, 0, 32 * 256 + 128, 128, false), g.bilinear(e, 0, 31 * 256 + 128, 128, false))
        << "mirror: the second repetition runs backwards";
    EXPECT_EQ(g.bilinear(texture(0, 32, 0, 0), 0, 0, 0, false), 0u) << "no texels: 0";
}

TEST(Model2Texture, SeeThroughSolidity) {
    Rig r;
    r.walk();
    const Model2Extra e = texture(32, 32, 0, 0);
    // Sampling at (256, 256) falls midway between the centres of texels 0 and 1 on both axes, so
    // these four texels carry equal weight and no others matter. Value 15 is the see-through one
    // when the last argument is true.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) r.setTexel(r.tex0, 0, 0, x, y, 15);
    EXPECT_LT(r.geo->bilinear(e, 0, 256, 256, true), 0x400000u) << "all four see-through";
    r.setTexel(r.tex0, 0, 0, 0, 0, 1);
    r.setTexel(r.tex0, 0, 0, 1, 0, 1);
    // Upper two solid, lower two see-through, fv = 128: solidity exactly 0x40.
    EXPECT_EQ(r.geo->bilinear(e, 0, 256, 256, true), 0x400010u);
}

TEST(Model2Texture, DetailLevelsTable) {
    EXPECT_EQ(Model2Geometry::lz(1.0f), 0);
    EXPECT_EQ(Model2Geometry::lz(2.0f), 256);
    // 256 * log2(1.5) is 149.75, so the fraction is dropped rather than rounded. Negative input
    // gives 0 instead of a NaN.
    EXPECT_EQ(Model2Geometry::lz(1.5f), 149);
    EXPECT_EQ(Model2Geometry::lz(-3.0f), 0);
    // A 32 x 32 texture at (0, 0): level 2 in sheet 0 at (1536, 768), level 3 in sheet 1 at (1792, 896).
    Rig r;
    r.walk();
    // Each level is filled with a single value, so filtering inside a level cannot change the
    // result and the check below sees just the choice of levels and the blend between them.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) r.setTexel(r.tex0, 1536, 768, x, y, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) r.setTexel(r.tex1, 1792, 896, x, y, 10);
    Model2Extra e = texture(32, 32, 0, 0);
    // lz(1.0) is 0, so d is the negated texlod. A level spans 128 units: 300 = 2 * 128 + 44, and
    // 44 out of 128 is 88 out of 256. The result is 32 + 44 = 76.
    e.texlod = -300;  // d = 300 at depth 1: level 2 blended 88/256 toward level 3
    EXPECT_EQ(r.geo->sample(e, false, 1.0f, 2048, 2048), 32u + ((128u * 88u) >> 8));
    // Micro-texture: d = -64 blends 64/256 toward the 128 x 128 micro-texture of sheet 1.
    {
        Rig m;
        m.walk();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) m.setTexel(m.tex0, 0, 0, x, y, 4);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) m.setTexel(m.tex1, 0, 0, x, y, 12);
        Model2Extra micro = texture(32, 32, 0, 0);
        // A positive texlod makes d negative, meaning the texture is magnified past level 0. The
        // blend runs from 4 * 16 = 64 toward 12 * 16 = 192, giving 64 + 32 = 96; with utex off,
        // the same d must stay at plain level 0.
        micro.texlod = 64;
        micro.utex = true;
        EXPECT_EQ(m.geo->sample(micro, false, 1.0f, 2048, 2048), 64u + ((128u * 64u) >> 8));
        micro.utex = false;
        EXPECT_EQ(m.geo->sample(micro, false, 1.0f, 2048, 2048), 64u);
    }
    // These points fit (v - 64) * 255 / 191 with the fraction dropped, and 0 up to 64: for 128
    // that is 64 * 255 / 191 = 85.4, so 85.
    const auto& gamma = Model2Geometry::gammaTable();
    EXPECT_EQ(gamma[64], 0);
    EXPECT_EQ(gamma[128], 85);
    EXPECT_EQ(gamma[255], 255);
    EXPECT_EQ(gamma[10], 0);
}

TEST(Model2Texture, LumaProductCapsAt63) {
    Rig r;
    r.walk();
    r.luma.assign(r.luma.size(), 255);
    r.palette[0x1000] = Rig::rgb(31, 31, 31);
    r.walk();
    Model2Extra e = texture(32, 32, 0, 0);
    e.luma = 255;
    uint32_t full = 0, dark = 0;
    ASSERT_TRUE(r.geo->texturedColour(e, 2, 1.0f, 128, 128, full));
    e.luma = 0;
    ASSERT_TRUE(r.geo->texturedColour(e, 2, 1.0f, 128, 128, dark));
    // Level 63 of channel 31 is 64 + 191 = 255; level 0 is 64 + 191 / 64 = 66.
    EXPECT_EQ(full, 0xFFFFFFFFu);
    // The expected value is read from the table, so this check covers the brightness level and
    // leaves the gamma curve to DetailLevelsTable.
    const uint32_t g = Model2Geometry::gammaTable()[66];
    EXPECT_EQ(dark, 0xFF000000u | g << 16 | g << 8 | g);
}

// ---- the rasteriser ----

TEST(Model2Raster, PixelCentreRule) {
    // An exact half goes down, as ceil(x - 0.5) does: 10.5 gives 10, 10.51 gives 11 and -0.75
    // gives -1. Using one rule for both ends of a span lets polygons that share an edge meet
    // without a gap or a pixel drawn twice.
    EXPECT_EQ(Model2Geometry::pixelRound(10.5f), 10);
    EXPECT_EQ(Model2Geometry::pixelRound(10.51f), 11);
    EXPECT_EQ(Model2Geometry::pixelRound(-0.75f), -1);
    // Converting an out-of-range float or a NaN to an integer is undefined in C++, so these
    // results have to come from explicit handling. NaN goes to the low end.
    EXPECT_EQ(Model2Geometry::pixelRound(std::numeric_limits<float>::infinity()), INT32_MAX);
    EXPECT_EQ(Model2Geometry::pixelRound(-1e20f), INT32_MIN);
    EXPECT_EQ(Model2Geometry::pixelRound(std::nanf("")), INT32_MIN);

    Rig r;
    // The colour number sits from bit 6 up in the fourth header word, and colour n is palette
    // entry 0x1000 + n. The tests below pair 1 << 6 and 2 << 6 with entries 1 and 2 in the same
    // way.
    r.palette[0x1000 + 1] = Rig::rgb(31, 0, 0);
    r.fullWindow();
    r.zAdjust(1.0f);
    r.polygon({{10.5f, 10.5f, 1}, {20.5f, 10.5f, 1}, {10.5f, 20.5f, 1}}, r.header(0, 0, 0, 1 << 6));
    r.end();
    r.walk();
    const auto px = r.software();
    // dest has rows of 512 pixels while the returned picture has rows of 496, so the two need
    // different strides. A zero in dest means nothing was drawn there.
    auto drawn = [&](int x, int y) { return r.geo->dest[size_t(y * 512 + x)] != 0; };
    for (int x = 0; x < 30; ++x) EXPECT_EQ(drawn(x, 10), x >= 10 && x < 20) << x;
    EXPECT_TRUE(drawn(10, 19));
    EXPECT_FALSE(drawn(10, 20));
    EXPECT_FALSE(drawn(10, 9));
    EXPECT_EQ(px[10 * 496 + 10], r.geo->dest[10 * 512 + 10]);
}

// Polygons of four vertices take the edge-chain path: the same pixel-centre rule, row by
// row, whichever chain is on the left.
TEST(Model2Raster, QuadsFollowThePixelCentreRule) {
    struct Row {
        int y, first, end;  // columns first..end-1 drawn; first == end: none
    };
    struct Case {
        const char* name;
        std::vector<testing::ScreenVertex> v;
        std::vector<Row> rows;
    };
    // Worked row of the diamond: the centre of row 10 is y = 10.5, where the edges are at x = 19.5
    // and 20.5. Both round down, to 19 and 20, and the end is exclusive, so column 19 alone is
    // drawn. At row 19 the edges are 10.5 and 29.5, giving columns 10 to 28.
    const Case cases[] = {
        {"square on half-pixel corners",
         {{10.5f, 10.5f, 1}, {20.5f, 10.5f, 1}, {20.5f, 20.5f, 1}, {10.5f, 20.5f, 1}},
         {{9, 0, 0}, {10, 10, 20}, {19, 10, 20}, {20, 0, 0}}},
        {"diamond",
         {{20, 10, 1}, {30, 20, 1}, {20, 30, 1}, {10, 20, 1}},
         {{9, 0, 0}, {10, 19, 20}, {19, 10, 29}, {20, 10, 29}, {29, 19, 20}, {30, 0, 0}}},
        {"diamond the other way round",
         {{20, 10, 1}, {10, 20, 1}, {20, 30, 1}, {30, 20, 1}},
         {{10, 19, 20}, {19, 10, 29}, {29, 19, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.palette[0x1000 + 1] = Rig::rgb(31, 0, 0);
        r.fullWindow();
        r.zAdjust(1.0f);
        r.polygon(c.v, r.header(0, 0, 0, 1 << 6));
        r.end();
        r.walk();
        // The picture is not needed, but this call is what fills dest.
        r.software();
        for (const Row& row : c.rows)
            for (int x = 0; x < 40; ++x)
                EXPECT_EQ(r.geo->dest[size_t(row.y * 512 + x)] != 0, x >= row.first && x < row.end) << row.y << "," << x;
    }
}

TEST(Model2Raster, DrawOrderTable) {
    struct Case {
        const char* name;
        void (*build)(Rig&, uint32_t near, uint32_t far);
        int expect;  // 1: the pixel shows colour 1, 2: colour 2
    };
    const Case cases[] = {
        {"nearer key wins in one window",
         [](Rig& r, uint32_t a, uint32_t b) {
             r.rect(10, 10, 60, 60, 2.0f, b);
             r.rect(30, 30, 90, 90, 1.0f, a);
         },
         1},
        {"a later window is in front",
         [](Rig& r, uint32_t a, uint32_t b) {
             r.rect(30, 30, 90, 90, 1.0f, a);
             // A second window command starts a new window. The rectangle after it is farther away
             // (2.0 against 1.0) and still has to win, so depth keys order polygons within one
             // window and not across windows.
             r.fullWindow();
             r.rect(10, 10, 60, 60, 2.0f, b);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.palette[0x1000 + 1] = Rig::rgb(31, 0, 0);
        r.palette[0x1000 + 2] = Rig::rgb(0, 31, 0);
        r.fullWindow();
        r.zAdjust(1.0f);
        const uint32_t h1 = r.header(0, 0, 0, 1 << 6), h2 = r.header(0, 0, 0, 2 << 6);
        c.build(r, h1, h2);
        r.end();
        r.walk();
        const auto px = r.software();
        const uint32_t p = px[45 * 496 + 45];
        // Pixel (45, 45) lies in both rectangles, (80, 80) in colour 1's alone and (15, 15) in
        // colour 2's alone. Comparing within the picture keeps the test independent of how palette
        // colours are converted.
        EXPECT_EQ(p, c.expect == 1 ? px[80 * 496 + 80] : px[15 * 496 + 15]);
    }
}

// Window numbers past 255 keep their low 8 bits: each polygon is drawn (and exported) once,
// windows 255 down to 0, whatever the number of window commands.
TEST(Model2Raster, ManyWindowsDrawEachPolygonOnce) {
    Rig r;
    r.palette[0x1000 + 1] = Rig::rgb(31, 0, 0);
    r.palette[0x1000 + 2] = Rig::rgb(0, 31, 0);
    r.zAdjust(1.0f);
    const uint32_t h1 = r.header(0, 0, 0, 1 << 6), h2 = r.header(0, 0, 0, 2 << 6);
    r.fullWindow();
    r.rect(10, 10, 60, 60, 1.0f, h1);  // window 1
    for (int k = 0; k < 4000; ++k) r.fullWindow();
    r.rect(30, 30, 90, 90, 2.0f, h2);  // window 4001: low bits 161
    r.end();
    r.walk();
    ASSERT_EQ(r.geo->curWindow, 4001);
    std::vector<Model2GPUPolygon> polys;
    std::vector<Model2GPUVertex> verts;
    // Stepping through all 4,001 window numbers and comparing low bits would meet window 1 again
    // at 257, 513 and so on, 16 times in all. The count of 2 rules that out.
    r.geo->exportForGPU(polys, verts);
    EXPECT_EQ(polys.size(), 2u);
    const auto px = r.software();
    EXPECT_EQ(px[45 * 496 + 45], px[80 * 496 + 80]) << "window 161 is in front of window 1";
}

TEST(Model2Raster, CheckerboardShowsThePolygonBehind) {
    Rig r;
    testing::translucentScene(r);
    r.walk();
    const auto px = r.software();
    // The front polygon shows where x + y is odd. Its sample must come from such a pixel: 30 + 450
    // is even, so the column moves on to 451. The sample for the back is taken at (100, 300).
    const uint32_t back = px[300 * 496 + 100], front = px[30 * 496 + 450 + ((30 + 450) % 2 ? 0 : 1)];
    ASSERT_NE(back, front);
    for (int x = 200; x < 210; ++x) EXPECT_EQ(px[size_t(200 * 496 + x)], ((x + 200) & 1) ? front : back) << x;
}

TEST(Model2Raster, ClipRectangleAndRenderer1) {
    Rig r;
    r.geo->renderX = 90;
    r.palette[0x1000 + 1] = Rig::rgb(31, 0, 0);
    // The window runs past both sides of the screen, so setup must cut it to columns 0 to 495. The
    // last column is inclusive, which the check at x = 495 confirms.
    r.window(-100, 0, 500, 384);
    r.zAdjust(1.0f);
    r.rect(-50, 20, 600, 40, 1.0f, r.header(0, 0, 0, 1 << 6));
    r.rect(0, 100, 400, 140, 1.0f, r.header(1 << 13, 0, 0, 1 << 6));  // renderer 1
    r.end();
    r.walk();
    // The diagnostic switches are static and outlive the test, so they are turned off again once
    // the picture is drawn.
    Model2PictureDiagnostics::stats = true;
    Model2Setup s;
    ASSERT_TRUE(r.geo->setup(0, s));
    EXPECT_EQ(s.clipX0, 0);
    EXPECT_EQ(s.clipX1, 495);
    const auto px = r.software();
    Model2PictureDiagnostics::stats = false;
    EXPECT_EQ(r.geo->rendererCount[1], 1);
    EXPECT_EQ(px[120 * 496 + 200], px[0]) << "renderer 1 draws nothing";
    EXPECT_NE(px[30 * 496 + 495], px[0]);
}

TEST(Model2Raster, DiagnosticSwitches) {
    Rig r;
    testing::texturedScene(r);
    r.walk();
    Model2PictureDiagnostics::stats = true;
    Model2PictureDiagnostics::probe = true;
    Model2PictureDiagnostics::probeX = 100;
    Model2PictureDiagnostics::probeY = 100;
    ::testing::internal::CaptureStdout();
    // The probe prints while the picture is drawn, so the capture surrounds this call. The texture
    // parameter and header logs further down print during walk() instead, and their switches must
    // be set before it.
    const auto withStats = r.software();
    const std::string out = ::testing::internal::GetCapturedStdout();
    Model2PictureDiagnostics::stats = Model2PictureDiagnostics::probe = false;
    EXPECT_EQ(out.rfind("probe (100,100): z 1.000 level 0 u ", 0), 0u) << out;
    EXPECT_NE(out.find("tex 64x64 at 64,32 sheet 0  header 40C9 0000 0042 0140"), std::string::npos) << out;
    EXPECT_GT(r.geo->pixelCount[2], 50000);  // the square less what the nearer quad covers
    EXPECT_GT(r.geo->pixelCount[3], 0);
    EXPECT_EQ(r.geo->rendererCount[2] + r.geo->rendererCount[3], 2);
    Rig plain;
    testing::texturedScene(plain);
    plain.walk();
    EXPECT_EQ(plain.software(), withStats) << "the counting loop draws the same picture";

    Rig t;
    t.command(6);
    // The address counts words and a parameter set is reached by dividing by 4, so address 4 is
    // set 1, the number expected in the log.
    t.word(4);
    t.word(1);
    t.word(0x12345678u);
    t.word(0);
    t.fullWindow();
    t.zAdjust(1.0f);
    t.rect(10, 10, 20, 20, 1.0f, t.header(0, 0, 0, 0xBEEF));
    t.end();
    Model2PictureDiagnostics::texParamLog = true;
    Model2PictureDiagnostics::headerWatch = 0xBEEF;
    ::testing::internal::CaptureStdout();
    t.walk();
    const std::string log = ::testing::internal::GetCapturedStdout();
    Model2PictureDiagnostics::texParamLog = false;
    Model2PictureDiagnostics::headerWatch = -1;
    EXPECT_NE(log.find("texparam 1 = 12345678\n"), std::string::npos) << log;
    EXPECT_NE(log.find("header 0000 0000 0000 BEEF from RAM "), std::string::npos) << log;
}

TEST(Model2Raster, NoPolygonsLeaveThePictureAlone) {
    Rig r;
    r.end();
    r.walk();
    // The fill value makes any write visible: with no polygons, render() must leave the caller's
    // buffer untouched rather than clear it.
    std::vector<uint32_t> out(496 * 384, 0x12345678u);
    r.geo->render(out.data());
    EXPECT_EQ(out, std::vector<uint32_t>(496 * 384, 0x12345678u));
}

// A pass clears and lays over only the rows polygons reached: the last frame's rows go,
// the new frame's rows show, and the rest of the picture is left as it was.
TEST(Model2Raster, APassClearsTheLastPassRows) {
    Rig r;
    r.palette[0x1000 + 1] = Rig::rgb(31, 0, 0);
    // Both frames go through the same Rig, so dest carries over from one to the next, while the
    // output buffer is new each time and shows just what that pass laid down.
    auto frame = [&r](float top) {
        r.frame();
        r.fullWindow();
        r.zAdjust(1.0f);
        r.polygon({{10.5f, top, 1}, {40.5f, top, 1}, {10.5f, top + 10, 1}}, r.header(0, 0, 0, 1 << 6));
        r.end();
        r.walk();
        std::vector<uint32_t> out(496 * 384, 0x12345678u);
        r.geo->render(out.data());
        return out;
    };
    frame(300.5f);
    const auto out = frame(10.5f);
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 496; ++x) {
            // The slanted edge moves 3 columns left per row. At row 13 it crosses the pixel
            // centres at x = 31.5, so columns 10 to 30 are drawn, matching x < 40 - 9. Rows 300 to
            // 309 from the first frame count as outside and must be zero again in dest.
            const bool inside = y >= 10 && y < 20 && x >= 10 && x < 40 - (y - 10) * 3;
            ASSERT_EQ(r.geo->dest[size_t(y * 512 + x)] != 0, inside) << x << "," << y;
            ASSERT_EQ(out[size_t(y * 496 + x)] != 0x12345678u, inside) << x << "," << y;
        }
}

// Zero, huge, infinite and NaN depths: conversions saturate, NaN positions are not drawn,
// and nothing lands outside the clip rectangle.
TEST(Model2Raster, WildDepthsStayInsideTheClipRectangle) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float depths[] = {0.0f, 1e-38f, 1e-30f, 1e30f, inf, nan, -0.0f};
    for (float z : depths) {
        for (int textured = 0; textured < 2; ++textured) {
            SCOPED_TRACE(z);
            Rig r;
            r.window(100, 100, 300, 300, 200, 200);
            r.zAdjust(1.0f);
            const uint32_t h = textured ? r.header(Rig::texHeader0(0, 0, 2), 0, 0, 1 << 6) : r.header(0, 0, 0, 1 << 6);
            // Written in eye space so the depth itself is wild.
            r.command(2);
            r.word(0x800000);
            r.word(h);
            // One vertex keeps depth 1 while the other two take the wild value, so edges run
            // between ordinary and extreme positions.
            for (float f : {-50.f, 50.f, z, 50.f, 50.f, 1.f}) r.word(testing::fbits(f));
            // Bit 0x20000 makes the triangle two-sided, so its facing cannot cull it before it
            // reaches the rasteriser. Some depths may still draw nothing, which is why the test
            // checks where pixels land and not how many there are.
            r.word(2 | 0x200 | 0x400 | 0x20000);
            r.word(0);
            r.word(testing::fbits(1));
            for (float f : {0.f, -80.f, z}) r.word(testing::fbits(f));
            r.word(0);
            r.end();
            r.walk();
            r.software();
            // The clip rectangle: x 100-300, rows 384 - 300 = 84 to 384 - 100 = 284.
            for (int y = 0; y < 384; ++y)
                for (int x = 0; x < 496; ++x)
                    if (r.geo->dest[size_t(y * 512 + x)]) {
                        ASSERT_TRUE(x >= 100 && x <= 300 && y >= 84 && y <= 284) << x << "," << y;
                    }
        }
    }
}

// ---- scenes, pinned after looking at their pictures ----

TEST(Model2Scenes, PinnedPictures) {
    struct Scene {
        const char* name;
        void (*build)(Rig&);
        uint64_t hash;
    };
    const Scene scenes[] = {
        {"m2_flat", testing::flatScene, 0x89584fa3447619a9ull},
        {"m2_textured", testing::texturedScene, 0xbbc3cc72c6208be8ull},
        {"m2_lit", testing::litScene, 0x551ccd99ea78dc63ull},
        {"m2_translucent", testing::translucentScene, 0xfc3a093ba0df947bull},
        {"m2_tilemaps", testing::tilemapScene, 0xd99e9c53124ed6a4ull},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        Rig r;
        s.build(r);
        r.walk();
        // Guards against pinning the hash of a scene that stored no polygons.
        EXPECT_GT(r.geo->polyCount, 0);
        const auto px = r.software();
        maybePNG(px, s.name);
        // A mismatch prints the new hash in hex. Look at the PNG from maybePNG before pinning it,
        // since the hash tells that a picture changed but not whether it is right.
        EXPECT_EQ(hashPicture(px), s.hash) << std::hex << hashPicture(px);
    }
}

}  // namespace
}  // namespace vantile::model2
