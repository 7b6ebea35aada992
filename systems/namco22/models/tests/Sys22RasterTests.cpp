#include "systems/namco22/models/Sys22Renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vantile::namco22 {
namespace {

// A screen vertex with its parameters over z, as the display list hands them on.
PolyVertex vertex(double x, double y, double z, double u, double v, double b) {
    PolyVertex p;
    p.x = x;
    p.y = y;
    p.p[0] = 1 / z;
    p.p[1] = u / z;
    p.p[2] = v / z;
    p.p[3] = b / z;
    return p;
}

TEST(Sys22Raster, RoundingRuleAndSaturation) {
    struct Case {
        double in;
        int32_t out;
    } cases[] = {{10.5, 10}, {10.51, 11}, {-0.5, -1}, {-0.49, 0}, {3e10, 2147483647}, {-3e10, INT32_MIN},
                   {-10.5, -11}, {-10.51, -11}, {-10.49, -10}, {-2.0, -2}, {-0.0, 0}, {2147483646.6, 2147483647},
                   {-2147483647.5, INT32_MIN}, {-2147483648.0, INT32_MIN}, {std::nan(""), 0}};
    for (const auto& c : cases) EXPECT_EQ(poly_round(c.in), c.out) << c.in;
    EXPECT_EQ(sat_int(std::nan("")), 0);
    EXPECT_EQ(sat_int(1e300), INT32_MAX);
    EXPECT_EQ(sat_int(-1e300), INT32_MIN);
    EXPECT_EQ(sat_int(-2.9), -2);
}

PolyVertex vtx(double x, double y, double p0 = 1, double p1 = 0) {
    PolyVertex v;
    v.x = x;
    v.y = y;
    v.p[0] = p0;
    v.p[1] = p1;
    return v;
}

struct SpanLog {
    std::vector<std::tuple<int, int, int, int>> spans;  // tag, y, start, stop
    int tag = 0;
    static void fn(void* self, int32_t y, const PolyExtent& e, const sys22_object_data&, int) {
        auto* s = static_cast<SpanLog*>(self);
        s->spans.emplace_back(s->tag, y, e.startx, e.stopx);
    }
};

const PolyRect kScreen{0, 639, 0, 479};

TEST(Sys22Raster, TriangleSetUpRowsSpansAndBands) {
    PolyManager pm;
    SpanLog log;
    // All three vertices inside one row's band: nothing queued.
    EXPECT_EQ(pm.render_triangle(kScreen, &SpanLog::fn, &log, vtx(0, 10.2), vtx(20, 10.3), vtx(5, 10.4)), 0u);
    EXPECT_EQ(pm.queued_units(), 0u);
    // A right triangle from row 0 to 40 spans two bands: units of rows 0-31 and 32-39.
    const uint32_t px = pm.render_triangle(kScreen, &SpanLog::fn, &log, vtx(0, 0), vtx(40, 40), vtx(0, 40));
    EXPECT_EQ(pm.queued_units(), 2u);
    EXPECT_EQ(pm.unit(0).chain_word & 0xFF, 32u);
    EXPECT_EQ(pm.unit(1).chain_word & 0xFF, 8u);
    EXPECT_EQ(pm.band_head(0), 0u);
    EXPECT_EQ(pm.band_head(1), 1u);
    EXPECT_GT(px, 0u);
    // A second triangle in the same rows chains behind the first in each band.
    SpanLog log2;
    log2.tag = 1;
    pm.render_triangle(kScreen, &SpanLog::fn, &log2, vtx(100, 0), vtx(140, 40), vtx(100, 40));
    EXPECT_EQ(pm.unit(2).previous, 0u);
    EXPECT_EQ(pm.unit(3).previous, 1u);
    EXPECT_TRUE(log.spans.empty());  // nothing runs before wait
    pm.wait("render_scene");
    EXPECT_EQ(pm.queued_units(), 0u);
    EXPECT_EQ(pm.band_head(0), PolyManager::kNone);
    ASSERT_EQ(log.spans.size(), 40u);
    ASSERT_EQ(log2.spans.size(), 40u);
    // Row 10's centre 10.5: the hypotenuse gives x = 10.5, which rounds to 10.
    EXPECT_EQ(log.spans[10], std::make_tuple(0, 10, 0, 10));
    // Row 0: start and end both round to 0 and the span is stored empty.
    EXPECT_EQ(log.spans[0], std::make_tuple(0, 0, 0, 0));
    EXPECT_EQ(log2.spans[10], std::make_tuple(1, 10, 100, 110));
}

// Rows above the picture (a clip rectangle reaching up past row 0) fall into bands
// counted down from the last, units of 32 rows still starting at multiples of 32.
TEST(Sys22Raster, RowsAboveZeroTakeTheLastBands) {
    PolyManager pm;
    SpanLog log;
    const PolyRect tall{0, 639, -200, 479};
    pm.render_triangle(tall, &SpanLog::fn, &log, vtx(0, -100), vtx(50, 20), vtx(0, 20));
    ASSERT_EQ(pm.queued_units(), 5u);  // rows -100..-97, -96..-65, -64..-33, -32..-1, 0..19
    EXPECT_EQ(pm.unit(0).first_y, -100);
    EXPECT_EQ(pm.unit(0).chain_word & 0xFF, 4u);
    EXPECT_EQ(pm.unit(1).first_y, -96);
    EXPECT_EQ(pm.band_head(12), 0u);  // -100 / 32 rounded down is -4: band 12 of 16
    EXPECT_EQ(pm.band_head(15), 3u);
    EXPECT_EQ(pm.band_head(0), 4u);
    pm.wait("x");
    ASSERT_EQ(log.spans.size(), 120u);
    for (size_t i = 0; i < log.spans.size(); ++i) EXPECT_EQ(std::get<1>(log.spans[i]), -100 + static_cast<int>(i));
}

TEST(Sys22Raster, SpansRunBandByBandInSubmissionOrder) {
    struct Tagged {
        std::vector<std::pair<int, int>>* out;
        int tag;
        static void fn(void* self, int32_t y, const PolyExtent&, const sys22_object_data&, int) {
            auto* t = static_cast<Tagged*>(self);
            t->out->emplace_back(t->tag, y);
        }
    };
    std::vector<std::pair<int, int>> order;
    Tagged a{&order, 0}, b{&order, 1};
    PolyManager pm;
    pm.render_triangle(kScreen, &Tagged::fn, &a, vtx(0, 0), vtx(40, 64), vtx(0, 64));
    pm.render_triangle(kScreen, &Tagged::fn, &b, vtx(0, 0), vtx(40, 64), vtx(0, 64));
    pm.wait("draw_polygons");
    ASSERT_EQ(order.size(), 128u);
    // Queue order: a's band 0, a's band 1, b's band 0, b's band 1; within each band a first.
    for (int y = 0; y < 64; ++y) {
        const auto ia = std::find(order.begin(), order.end(), std::make_pair(0, y));
        const auto ib = std::find(order.begin(), order.end(), std::make_pair(1, y));
        EXPECT_LT(ia, ib) << y;
    }
}

TEST(Sys22Raster, ClipRectangleLimitsRowsAndSpans) {
    PolyManager pm;
    SpanLog log;
    const PolyRect r{5, 20, 3, 6};
    pm.render_triangle(r, &SpanLog::fn, &log, vtx(0, 0), vtx(100, 0), vtx(0, 100));
    pm.wait("x");
    ASSERT_EQ(log.spans.size(), 4u);
    EXPECT_EQ(log.spans[0], std::make_tuple(0, 3, 5, 21));
}

TEST(Sys22Raster, QuadSetUpInterpolatesAndClips) {
    PolyManager pm;
    struct Probe {
        std::vector<PolyExtent> e;
        static void fn(void* self, int32_t, const PolyExtent& x, const sys22_object_data&, int) { static_cast<Probe*>(self)->e.push_back(x); }
    } probe;
    PolyVertex q[4] = {vtx(10, 10, 0, 0), vtx(42, 10, 32, 0), vtx(42, 42, 32, 32), vtx(10, 42, 0, 32)};
    EXPECT_EQ(pm.render_polygon4(PolyRect{20, 639, 0, 479}, &Probe::fn, &probe, q), 22u * 32u);
    pm.wait("x");
    ASSERT_EQ(probe.e.size(), 32u);
    EXPECT_EQ(probe.e[0].startx, 20);
    EXPECT_EQ(probe.e[0].stopx, 42);
    EXPECT_DOUBLE_EQ(probe.e[0].param[0].start, 10.5);  // u at the centre of pixel 20
    EXPECT_DOUBLE_EQ(probe.e[0].param[0].dpdx, 1.0);
    EXPECT_DOUBLE_EQ(probe.e[5].param[1].start, 5.5);
}

// Upright quads (sprites) take the rows' shared values once: every row the same as
// worked out in full, over flips (negative sizes, given in the sprites' vertex order),
// fractional corners, clipping on each side, a quad clipped away, one narrower than a
// pixel, rows given by one side reversed and a quad that is not upright.
TEST(Sys22Raster, UprightQuadRowsAsWorkedOutInFull) {
    struct Probe {
        std::vector<std::pair<int32_t, PolyExtent>> e;
        static void fn(void* self, int32_t y, const PolyExtent& x, const sys22_object_data&, int) {
            static_cast<Probe*>(self)->e.emplace_back(y, x);
        }
    };
    struct Case {
        double x, y, w, h;
        PolyRect clip;
    } cases[] = {
        {10, 10, 32, 32, kScreen},           {100, 50, 48, 40, kScreen},         {100, 50, -48, 40, kScreen},
        {100, 50, 40, -36, kScreen},         {300, 200, -24, -24, kScreen},      {10.25, 7.75, 33.5, 19.5, kScreen},
        {10, 10, 32, 32, PolyRect{20, 30, 15, 60}}, {-20, -30, 64, 64, kScreen}, {620, 460, 48, 48, kScreen},
        {10, 10, 32, 32, PolyRect{50, 60, 0, 479}}, {10, 10, 0.4, 20, kScreen},   {5, 5, 1, 70, kScreen},
    };
    for (const auto& c : cases) {
        const double xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
        PolyVertex q[4];
        for (int k = 0; k < 4; ++k) q[k] = vtx(c.x + xs[k] * c.w, c.y + ys[k] * c.h, 32 * xs[k], 32 * ys[k]);
        PolyVertex reversed[4] = {q[0], q[1], q[2], q[3]};
        reversed[2].p[1] = 0;  // v runs the other way down the right side
        reversed[1].p[1] = 32;
        PolyVertex slanted[4] = {q[0], q[1], q[2], q[3]};
        slanted[2].x += 3;
        for (const PolyVertex* quad : {static_cast<const PolyVertex*>(q), static_cast<const PolyVertex*>(reversed), static_cast<const PolyVertex*>(slanted)}) {
            Probe rows[2];
            uint32_t pixels[2];
            for (int full = 0; full < 2; ++full) {
                PolyManager pm;
                pm.upright_quads = full == 0;
                pixels[full] = pm.render_polygon4(c.clip, &Probe::fn, &rows[full], quad);
                pm.wait("x");
            }
            EXPECT_EQ(pixels[0], pixels[1]) << c.x << " " << c.y << " " << c.w << " " << c.h;
            ASSERT_EQ(rows[0].e.size(), rows[1].e.size()) << c.x << " " << c.y << " " << c.w << " " << c.h;
            for (size_t i = 0; i < rows[0].e.size(); ++i) {
                const auto& [ya, a] = rows[0].e[i];
                const auto& [yb, b] = rows[1].e[i];
                EXPECT_EQ(ya, yb);
                EXPECT_TRUE(a.startx == b.startx && a.stopx == b.stopx) << c.x << " " << c.y << " row " << ya;
                for (int p = 0; p < 4; ++p)
                    EXPECT_TRUE(a.param[p].start == b.param[p].start && a.param[p].dpdx == b.param[p].dpdx)
                        << c.x << " " << c.y << " " << c.w << " " << c.h << " row " << ya << " parameter " << p;
            }
        }
    }
}

// The AVX2 set-up gives what the plain one gives, bit for bit: the rows of span functions
// of both kinds and the walked triangles' edges, planes, steps, split row and clip
// columns, over triangles of many shapes (level edges, slivers, far or huge vertices,
// NaN), and the rows of quadrilaterals made of them. Where the host has no AVX2 both runs
// take the plain code.
TEST(Sys22Raster, Avx2SetUpMatchesThePlainOne) {
    struct Log : PolyManager {
        std::vector<uint64_t> words;
        void add(const void* p, size_t n) {
            const size_t at = words.size();
            words.resize(at + (n + 7) / 8, 0);
            std::memcpy(words.data() + at, p, n);
        }
        static void span(void* self, int32_t y, const PolyExtent& e, const sys22_object_data&, int) {
            auto* l = static_cast<Log*>(self);
            const int64_t ends[3] = {y, e.startx, e.stopx};
            l->add(ends, sizeof(ends));
            if (e.startx < e.stopx) l->add(e.param, sizeof(e.param));
        }
        static void unit(void* self, int32_t y, const PolyExtent* e, uint32_t count, const sys22_object_data&, int) {
            auto* l = static_cast<Log*>(self);
            for (uint32_t i = 0; i < count; ++i) {
                const int64_t ends[3] = {y + static_cast<int32_t>(i), e[i].startx, e[i].stopx};
                l->add(ends, sizeof(ends));
                if (e[i].startx < e[i].stopx) {
                    l->add(e[i].fstart, sizeof(e[i].fstart));
                    l->add(static_cast<const PolySteps*>(e[i].userdata)->dpdx, sizeof(PolySteps::dpdx));
                }
            }
        }
        // Quadrilateral rows for a UnitFn carry their parameters in `param`.
        static void unit_params(void* self, int32_t y, const PolyExtent* e, uint32_t count, const sys22_object_data& o, int thread) {
            for (uint32_t i = 0; i < count; ++i) span(self, y + static_cast<int32_t>(i), e[i], o, thread);
        }
        static void walked(void* self, int32_t, const PolyExtent*, uint32_t, const sys22_object_data&, int) { (void)self; }
        static void walk(void* self, const PolyWalkPiece* pieces, uint32_t count, const sys22_object_data&, int) {
            auto* l = static_cast<Log*>(self);
            for (uint32_t i = 0; i < count; ++i) {
                const PolyTriangle& t = *pieces[i].triangle;
                const int64_t rows[2] = {pieces[i].first_y, pieces[i].count};
                l->add(rows, sizeof(rows));
                l->add(t.edge_x, sizeof(t.edge_x));
                l->add(t.edge_y, sizeof(t.edge_y));
                l->add(t.edge_slope, sizeof(t.edge_slope));
                for (const PolyTriangle::d2* d : {&t.o03, &t.o12, &t.dx03, &t.dx12, &t.dy03, &t.dy12}) l->add(d, sizeof(*d));
                l->add(t.steps.dpdx, sizeof(t.steps.dpdx));
                const int64_t rest[4] = {t.split, t.clip_min_x, t.clip_end_x, t.near};
                l->add(rest, sizeof(rest));
            }
        }
        WalkFn walker(UnitFn fn) const override { return fn == &Log::walked ? &Log::walk : nullptr; }
    };
    std::vector<std::array<PolyVertex, 3>> shapes;
    uint32_t seed = 12345;
    auto next = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (seed >> 8) / 16777216.0;
    };
    auto random_vertex = [&]() { return vertex(next(-50, 700), next(-40, 520), next(1, 4000), next(-64, 64), next(0, 512), next(0, 255)); };
    for (int i = 0; i < 300; ++i) shapes.push_back({random_vertex(), random_vertex(), random_vertex()});
    const double nan = std::nan("");
    shapes.push_back({vertex(10, 10, 100, 0, 0, 9), vertex(90, 10, 100, 9, 0, 9), vertex(50, 60, 200, 4, 9, 9)});      // level top
    shapes.push_back({vertex(10, 60, 100, 0, 0, 9), vertex(90, 60, 100, 9, 0, 9), vertex(50, 10, 200, 4, 9, 9)});      // level bottom
    shapes.push_back({vertex(10, 10, 100, 0, 0, 9), vertex(20, 20, 100, 9, 0, 9), vertex(30, 30.0000001, 200, 4, 9, 9)});  // sliver
    shapes.push_back({vertex(10, 60, 600, 0, 0, 40), vertex(3e9, 70, 600, 30, 0, 40), vertex(20, 90, 600, 0, 30, 40)});  // far edge
    shapes.push_back({vertex(-3e12, -5e11, 50, 0, 0, 1), vertex(4e12, 100, 50, 1, 1, 1), vertex(300, 7e11, 60, 2, 2, 2)});
    shapes.push_back({vertex(100, 100, 50, 0, 0, 1), vertex(nan, 150, 50, 1, 1, 1), vertex(130, 200, 60, 2, 2, 2)});
    shapes.push_back({vertex(100, 100, 50, nan, 0, 1), vertex(120, 150, 50, 1, 1, 1), vertex(130, 200, 60, 2, 2, 2)});
    shapes.push_back({vertex(200, 300, 1e-300, 0, 0, 1), vertex(220, 301, 1e300, 1, 1, 1), vertex(230, 305, 60, 2, 2, 2)});
    const PolyRect clips[] = {PolyRect{0, 639, 0, 479}, PolyRect{37, 300, 25, 200}, PolyRect{-40000, 40000, -100, 600}};
    auto run = [&](bool avx2) {
        Log log;
        log.use_avx2(avx2);
        for (const PolyRect& clip : clips)
            for (const auto& s : shapes) {
                log.render_triangle(clip, &Log::span, &log, s[0], s[1], s[2]);
                log.render_triangle(clip, &Log::unit, &log, s[0], s[1], s[2]);
                log.render_triangle(clip, &Log::walked, &log, s[0], s[1], s[2]);
                // A quadrilateral: the triangle with its first vertex mirrored in the far edge.
                PolyVertex q[4] = {s[0], s[1], s[1], s[2]};
                q[2].x = s[1].x + s[2].x - s[0].x;
                q[2].y = s[1].y + s[2].y - s[0].y;
                log.render_polygon4(clip, &Log::span, &log, q);
                log.render_polygon4(clip, &Log::unit_params, &log, q);
                log.wait("x");
            }
        return std::make_pair(log.avx2(), log.words);
    };
    const auto plain = run(false), fast = run(true);
    EXPECT_FALSE(plain.first);
    if (!fast.first) std::printf("host without AVX2: plain set-up only\n");
    EXPECT_GT(plain.second.size(), 100000u);
    ASSERT_EQ(plain.second.size(), fast.second.size());
    EXPECT_TRUE(plain.second == fast.second);
}

TEST(Sys22Raster, NearPlaneClipGivesFiveAndSixVertices) {
    PolyVertex in[4] = {vtx(0, 0, 1), vtx(1, 0, -1), vtx(1, 1, 1), vtx(0, 1, 1)};
    PolyVertex out[8];
    EXPECT_EQ(zclip_if_less(4, in, out, 0.00001, 8), 5);
    PolyVertex hex[4] = {vtx(0, 0, -1), vtx(1, 0, 1), vtx(1, 1, 1), vtx(0, 1, 1)};
    const int n = zclip_if_less(4, hex, out, 0.5, 8);
    EXPECT_EQ(n, 5);
    for (int i = 0; i < n; ++i) EXPECT_GE(out[i].p[0], 0.5 - 1e-12);
    // The crossing lies where p0 meets the clip value: half way from -1 to 1 is 0.25 of x.
    EXPECT_DOUBLE_EQ(out[0].x, 0.0);
    EXPECT_DOUBLE_EQ(out[0].y, 0.75);
    PolyVertex none[4] = {vtx(0, 0, -1), vtx(1, 0, -1), vtx(1, 1, -1), vtx(0, 1, -1)};
    EXPECT_EQ(zclip_if_less(4, none, out, 0.00001, 8), 0);
    // Six: a quad whose two opposite corners lie behind yields a hexagon-like output.
    PolyVertex six[4] = {vtx(0, 0, -1), vtx(1, 0, 2), vtx(1, 1, -1), vtx(0, 1, 2)};
    EXPECT_EQ(zclip_if_less(4, six, out, 0.00001, 8), 6);
}

// Both row loops where the host has the AVX2 one, else the SSE2 loop alone.
std::vector<bool> row_loops() {
    if (sys22_renderer::host_rows_available()) return {false, true};
    return {false};
}

// A renderer over small test textures, and one pixel drawn through a span function.
struct PixelRig {
    Namco22Textures tex;
    std::vector<uint8_t> map, tiles, sprites;
    std::vector<uint32_t> pens = std::vector<uint32_t>(32768);
    std::vector<uint32_t> picture = std::vector<uint32_t>(640 * 480, 0xFF102030);
    std::vector<uint8_t> pri = std::vector<uint8_t>(640 * 480, 0);
    std::unique_ptr<sys22_renderer> r;

    explicit PixelRig(bool rewrite = false) {
        map.assign(0x280000, 0);
        // Tile map entry 0 -> tile 1, entry 1 -> tile 2 (attribute 0 / 4 / 2 / 8 per test).
        map[0] = 1;
        map[2] = 2;
        tiles.assign(3 * 256, 0);
        for (int i = 0; i < 256; ++i) tiles[256 + static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        tiles[512] = 0x77;
        sprites.assign(1024, 0xFF);
        sprites[0] = 5;
        for (int i = 0; i < 32768; ++i) pens[static_cast<size_t>(i)] = 0xFF000000u | static_cast<uint32_t>(i) * 0x010101u;
        tex.build(map, tiles, sprites, rewrite);
        r = std::make_unique<sys22_renderer>(tex);
    }
    void set_attr(int entry, int a) {
        tex.tile_attr[static_cast<size_t>(entry)] = static_cast<uint8_t>(a);
    }
    sys22_object_data base() {
        sys22_object_data o;
        o.pens = pens.data();
        o.dest = picture.data();
        o.priority_map = pri.data();
        return o;
    }
    // Draws pixel (0, 0) at depth z with texel (u, v) and brightness b.
    uint32_t poly(const sys22_object_data& o, bool super, double u = 0, double v = 0, double b = 0, double z = 1) {
        PolyExtent e{};
        e.startx = 0;
        e.stopx = 1;
        e.param[0] = {1.0 / z, 0};
        e.param[1] = {u / z, 0};
        e.param[2] = {v / z, 0};
        e.param[3] = {b / z, 0};
        (super ? sys22_renderer::renderscanline_poly_ss22 : sys22_renderer::renderscanline_poly)(r.get(), 0, e, o, 0);
        return picture[0];
    }
};

TEST(Sys22Raster, TexelFetchFlipsSwapAndTileMapRewrite) {
    PixelRig rig;
    struct Case {
        int attr, u, v, texel;
    } cases[] = {
        {0, 3, 1, 0x13}, {4, 3, 1, 0x1C},  // mirrored across
        {2, 3, 1, 0xE3},                   // mirrored down
        {8, 3, 1, 0x31},                   // swapped
        {6, 0, 0, 0xFF},
    };
    for (const auto& c : cases) {
        rig.set_attr(0, c.attr);
        EXPECT_EQ(rig.tex.texel(0, c.u, c.v), c.texel) << c.attr;
    }
    // Tile map entry 1 names tile 2; entry 2 names tile 0 (all zero).
    EXPECT_EQ(rig.tex.texel(0, 16, 0), 0x77);
    // Tile numbers beyond the loaded tile data read 0.
    rig.tex.tile_map[3] = 0x7000;
    EXPECT_EQ(rig.tex.texel(0, 48, 0), 0);
    // Negative coordinates wrap through the low bits.
    rig.set_attr(0, 0);
    EXPECT_EQ(rig.tex.tile_map[0xFFFF], 0);

    PixelRig rw(true);
    EXPECT_EQ(rw.tex.tile_map[0], 0x8001);  // attribute 0: bit 0 clear
}

// Texel coordinates past the int range or NaN saturate (NaN reads 0) in both polygon
// spans, also where only some pixels of a row are out of range.
TEST(Sys22Raster, TexelCoordinatesOutOfRangeSaturateInBothSpans) {
    PixelRig rig;
    rig.tex.tile_map[0xFF] = 1;  // the tile a coordinate of INT32_MAX lands in
    auto o = rig.base();
    o.texture_enable = true;
    struct Case {
        double u;
        int texel;
    } cases[] = {{5, 0x35}, {1e12, 0x3F}, {-1e12, 0x30}, {std::nan(""), 0x30}, {HUGE_VAL, 0x3F}};
    for (const auto& c : cases)
        for (bool super : {false, true}) EXPECT_EQ(rig.poly(o, super, c.u, 3) & 0xFF, static_cast<uint32_t>(c.texel)) << c.u << " " << super;
    // Rows crossing the top of the int range part-way: both spans give the same pixels.
    for (double start : {2.0e9, -2.2e9, 1e12}) {
        std::vector<uint32_t> pictures[2];
        for (bool super : {false, true}) {
            std::fill(rig.picture.begin(), rig.picture.end(), 0xFF102030u);
            PolyExtent rows[2]{};
            for (int k = 0; k < 2; ++k) {
                rows[k].startx = 2;
                rows[k].stopx = 40;
                rows[k].param[0] = {1.0, 0};
                rows[k].param[1] = {start, (k ? 1 : -1) * 1.3e7};
                rows[k].param[2] = {3.0 + 17 * k, 0.4};
                rows[k].param[3] = {0, 0};
            }
            (super ? sys22_renderer::renderunit_poly_ss22 : sys22_renderer::renderunit_poly)(rig.r.get(), 0, rows, 2, o, 0);
            pictures[super].assign(rig.picture.begin(), rig.picture.begin() + 2 * 640);
        }
        EXPECT_EQ(pictures[0], pictures[1]) << start;
    }
}

TEST(Sys22Raster, PenChoicePerColourMode) {
    PixelRig rig;
    rig.tex.tile_map[0] = 0;
    rig.tiles[0] = 0xD8;  // 0b11011000
    rig.tex.tiles = rig.tiles;
    struct Case {
        int mode;
        uint32_t pen;
    } cases[] = {{0, 0xD8}, {5, 0xED}, {4, 0xEC + 3}, {7, 0xEC + 0}, {13, 0xFD}, {2, 0xE0 + 0xD}, {3, 0xE0 + 8}, {11, 0xF8}};
    for (const auto& c : cases) {
        auto o = rig.base();
        o.texture_enable = true;
        o.color_mode = c.mode;
        EXPECT_EQ(rig.poly(o, false) & 0xFF, c.pen) << c.mode;
        // The Super System 22 rows pick the same pens.
        for (bool host_rows : row_loops()) {
            rig.r->use_host_rows(host_rows);
            EXPECT_EQ(rig.poly(o, true) & 0xFF, c.pen) << c.mode << (host_rows ? " AVX2 rows" : " SSE2 rows");
        }
    }
}

TEST(Sys22Raster, FogShadingDepthCuePolygonColourFadeAlpha) {
    PixelRig rig;
    auto o = rig.base();  // untextured: pen 0 = 0xFF000000
    o.pens = rig.pens.data() + 0x80;  // pen 0x80 = 0xFF808080
    o.fog_color = {0, 200, 100, 50};
    o.fog_factor = 255;
    EXPECT_EQ(rig.poly(o, false) & 0xFFFFFF, 0xC86432u) << "fog 255 gives the fog colour";
    o.fog_factor = 0;
    o.shade_enable = true;
    // Brightness 32: s = 128, half of every channel.
    EXPECT_EQ(rig.poly(o, false, 0, 0, 32) & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(rig.poly(o, false, 0, 0, 200) & 0xFFFFFF, 0xFFFFFFu);  // clamped
    o.shade_enable = false;
    // Super: depth cue at depth 0x200000 uses the last table entry.
    std::vector<uint8_t> table(8192, 0);
    table[0x1FFF] = 255;
    o.depth_cue_enable = true;
    o.depth_cue_table = table.data();
    EXPECT_EQ(rig.poly(o, true, 0, 0, 0, 0x200000) & 0xFFFFFF, 0xC86432u);
    EXPECT_EQ(rig.poly(o, true, 0, 0, 0, 0x100) & 0xFFFFFF, 0x808080u);
    o.depth_cue_adjust = -300;  // negative totals leave the colour alone
    EXPECT_EQ(rig.poly(o, true, 0, 0, 0, 0x200000) & 0xFFFFFF, 0x808080u);
    // The same for shaded colours (brightness 32: half of every channel).
    o.shade_enable = true;
    EXPECT_EQ(rig.poly(o, true, 0, 0, 32, 0x200000) & 0xFFFFFF, 0x404040u);
    o.depth_cue_adjust = 0;
    EXPECT_EQ(rig.poly(o, true, 0, 0, 32, 0x100) & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(rig.poly(o, true, 0, 0, 32, 0x200000) & 0xFFFFFF, 0xC86432u);
    o.shade_enable = false;
    o.depth_cue_enable = false;
    // Polygon colour multiplies, fade blends.
    o.poly_color_enable = true;
    o.poly_color = {0, 0x80, 0x100, 0x200};
    EXPECT_EQ(rig.poly(o, true) & 0xFFFFFF, 0x4080FFu);
    o.poly_color_enable = false;
    o.fade_color = {0, 0, 0, 0};
    o.fade_factor = 127;
    EXPECT_EQ(rig.poly(o, true) & 0xFFFFFF, 0x404040u);  // (0*128 + 128*128) >> 8
    o.fade_factor = 0;
    // Translucency: only the alpha pen unless alpha_all.
    o.alpha = 127;
    rig.r->alpha_pen = 1;
    rig.picture[0] = 0xFF000000;
    EXPECT_EQ(rig.poly(o, true) & 0xFFFFFF, 0x808080u);  // texel 0 is not the alpha pen
    rig.r->alpha_pen = 0;
    rig.picture[0] = 0xFF000000;
    EXPECT_EQ(rig.poly(o, true) & 0xFFFFFF, 0x404040u);  // (128*128 + 0*128) >> 8
    o.alpha_all = true;
    rig.r->alpha_pen = 1;
    rig.picture[0] = 0xFF000000;
    EXPECT_EQ(rig.poly(o, true) & 0xFFFFFF, 0x404040u);
}

// Fog and shading together: System 22 fogs the pen and then shades it, Super System 22
// shades first and fogs the shaded colour, then applies polygon colour, fade and
// translucency in that order.
TEST(Sys22Raster, FogAndShadingComeInEachBoardsOrder) {
    PixelRig rig;
    auto o = rig.base();
    o.pens = rig.pens.data() + 0x80;  // pen 0x80 = 0xFF808080
    o.fog_color = {0, 200, 100, 50};
    o.fog_factor = 128;
    o.shade_enable = true;
    auto blend = [](int other, int c) { return (other * 129 + c * 127) >> 8; };
    auto shade = [](int c) { return (c * 128) >> 8; };  // brightness 32: s = 128
    const int fog[3] = {200, 100, 50};
    uint32_t s22 = 0, ss22 = 0;
    for (int k = 0; k < 3; ++k) {
        s22 |= static_cast<uint32_t>(shade(blend(fog[k], 0x80))) << (16 - 8 * k);
        ss22 |= static_cast<uint32_t>(blend(fog[k], shade(0x80))) << (16 - 8 * k);
    }
    EXPECT_EQ(rig.poly(o, false, 0, 0, 32) & 0xFFFFFF, s22);
    for (bool host_rows : row_loops()) {
        rig.r->use_host_rows(host_rows);
        EXPECT_EQ(rig.poly(o, true, 0, 0, 32) & 0xFFFFFF, ss22) << (host_rows ? "AVX2 rows" : "SSE2 rows");
    }
    // The whole Super System 22 chain: shade, fog, polygon colour, fade, translucency.
    o.poly_color_enable = true;
    o.poly_color = {0, 0x80, 0x100, 0x200};
    o.fade_color = {0, 0, 0, 255};
    o.fade_factor = 64;
    o.alpha = 127;
    o.alpha_all = true;
    const int poly[3] = {0x80, 0x100, 0x200}, fade[3] = {0, 0, 255};
    uint32_t chain = 0;
    for (int k = 0; k < 3; ++k) {
        int c = blend(fog[k], shade(0x80));
        c = std::min((c * poly[k]) >> 8, 255);
        c = (fade[k] * 65 + c * 191) >> 8;
        c = (c * 128 + 0 * 128) >> 8;  // over a black picture
        chain |= static_cast<uint32_t>(c) << (16 - 8 * k);
    }
    for (bool host_rows : row_loops()) {
        rig.r->use_host_rows(host_rows);
        rig.picture[0] = 0xFF000000;
        EXPECT_EQ(rig.poly(o, true, 0, 0, 32) & 0xFFFFFF, chain) << (host_rows ? "AVX2 rows" : "SSE2 rows");
    }
}

TEST(Sys22Raster, PriorityByteAndSpriteTransparency) {
    PixelRig rig;
    auto o = rig.base();
    rig.pri[0] = 0x05;
    o.over_text = 2;
    rig.poly(o, false);
    EXPECT_EQ(rig.pri[0], 0x06);
    // Sprite: pixel 0 is 5, the rest 0xFF.
    o = rig.base();
    o.sprite_source = rig.sprites.data();
    o.sprite_pitch = 32;
    o.alpha = 0xFF;
    o.over_text = 3;
    PolyExtent e{};
    e.startx = 10;
    e.stopx = 12;
    e.param[0] = {0.5, 1.0};
    e.param[1] = {0.5, 0};
    rig.picture[10] = rig.picture[11] = 0x11111111;
    rig.pri[10] = rig.pri[11] = 0x40;
    sys22_renderer::renderscanline_sprite(rig.r.get(), 0, e, o, 0);
    EXPECT_EQ(rig.picture[10], 0xFF050505u);
    EXPECT_EQ(rig.pri[10], 0x43);
    EXPECT_EQ(rig.picture[11], 0x11111111u);  // 0xFF writes nothing
    EXPECT_EQ(rig.pri[11], 0x40);
    // Sprite translucency: alpha weights the sprite of 256.
    o.alpha = 64;
    o.alpha_all = true;
    rig.picture[10] = 0xFF000000;
    sys22_renderer::renderscanline_sprite(rig.r.get(), 0, e, o, 0);
    EXPECT_EQ(rig.picture[10] & 0xFFFFFF, 0x010101u);  // 5 * 64 >> 8
}

// Whole rows of the Super System 22 span, textured, shaded and depth-cued, against the
// pixel rule written out here: 1/z, u/z, v/z and i/z stepped in single precision,
// w = 1 / (1/z), texel at trunc(u), trunc(v), shade 4 x trunc(i), cue entry trunc(w) >> 8
// held to 0x1FFF. The rows cover brightness past what shading tells apart, below zero,
// depths past the cue table, and rows given as set-up triangles as well as extents.
void super_rows_follow_the_pixel_rule(bool host_rows) {
    SCOPED_TRACE(host_rows ? "AVX2 and BMI2 rows" : "SSE2 rows");
    PixelRig rig;
    rig.r->use_host_rows(host_rows);
    for (size_t i = 0; i < 256; ++i)
        rig.pens[i] = 0xFF000000u | static_cast<uint32_t>((i * 37) & 0xFF) << 16 | static_cast<uint32_t>((i * 91) & 0xFF) << 8 |
                      static_cast<uint32_t>((i * 13) & 0xFF);
    std::vector<uint8_t> table(8192);
    for (size_t k = 0; k < table.size(); ++k) table[k] = static_cast<uint8_t>(k * 7 % 300 > 255 ? 0 : k * 7 % 300);
    auto o = rig.base();
    o.texture_enable = o.shade_enable = true;
    o.depth_cue_enable = true;
    o.depth_cue_table = table.data();
    o.depth_cue_adjust = -40;
    o.fog_color = {0, 30, 160, 220};
    auto expected = [&](const PolyExtent& e, std::vector<uint32_t>& row) {
        float ooz = static_cast<float>(e.param[0].start), uoz = static_cast<float>(e.param[1].start);
        float voz = static_cast<float>(e.param[2].start), ioz = static_cast<float>(e.param[3].start);
        for (int x = e.startx; x < e.stopx; ++x) {
            const float w = 1.0f / ooz;
            const uint32_t c = rig.pens[rig.tex.texel(0, sat_int(uoz * w), sat_int(voz * w))];
            const int64_t s = 4 * static_cast<int64_t>(sat_int(ioz * w));
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const int64_t ch = s <= 0 ? 0 : std::min<int64_t>((static_cast<int64_t>((c >> shift) & 0xFF) * s) >> 8, 255);
                out |= static_cast<uint32_t>(ch) << shift;
            }
            const int f = o.depth_cue_adjust + table[static_cast<size_t>(std::clamp(sat_int(w) >> 8, 0, 0x1FFF))];
            if (f > 0) out = blend_argb(out, o.fog_color, std::min(f, 255)) | 0xFF000000u;
            row[static_cast<size_t>(x)] = out;
            ooz += static_cast<float>(e.param[0].dpdx);
            uoz += static_cast<float>(e.param[1].dpdx);
            voz += static_cast<float>(e.param[2].dpdx);
            ioz += static_cast<float>(e.param[3].dpdx);
        }
    };
    struct Case {
        double z0, dz, b0, db;  // depth and brightness at the first pixel, steps of 1/z and i/z
        int start, stop;
    } cases[] = {
        {300, 1e-5, 20, 0.5, 3, 40},        {5000, -1e-6, 0, 3, 0, 17},        {0x180000, -2e-8, 60, 0, 100, 101},
        {0x300000, 1e-9, 16383, 0.1, 7, 30}, {900, 2e-6, -3, 0.2, 600, 640}, {40, 1e-3, 20000, -1, 10, 13},
        {700, 1e-6, 1.5e9, 1e3, 50, 61},  {700, 1e-6, -1.5e9, 1e3, 70, 81},
    };
    for (const auto& c : cases) {
        PolyExtent e{};
        e.startx = static_cast<int16_t>(c.start);
        e.stopx = static_cast<int16_t>(c.stop);
        const double ooz = 1.0 / c.z0;
        e.param[0] = {ooz, c.dz};
        e.param[1] = {1.7 * ooz, 0.9 * ooz};
        e.param[2] = {2.5 * ooz, 0.3 * ooz};
        e.param[3] = {c.b0 * ooz, c.db * ooz};
        std::vector<uint32_t> want(640, 0xFF102030u);
        expected(e, want);
        std::fill(rig.picture.begin(), rig.picture.begin() + 640, 0xFF102030u);
        sys22_renderer::renderunit_poly_ss22(rig.r.get(), 0, &e, 1, o, 0);
        EXPECT_EQ(std::vector<uint32_t>(rig.picture.begin(), rig.picture.begin() + 640), want) << c.z0 << " " << c.b0;
    }
    // A row starting at a depth just behind the eye (w = -200, cue entry 0) takes entry 0
    // from its first pixel on.
    table[0] = 200;
    {
        PolyExtent e{};
        e.startx = 3;
        e.stopx = 9;
        e.param[0] = {-1.0 / 200, 0};
        e.param[1] = {-1.7 / 200, 0};
        e.param[2] = {-2.5 / 200, 0};
        e.param[3] = {-20.0 / 200, 0};
        std::vector<uint32_t> want(640, 0xFF102030u);
        expected(e, want);
        std::fill(rig.picture.begin(), rig.picture.begin() + 640, 0xFF102030u);
        sys22_renderer::renderunit_poly_ss22(rig.r.get(), 0, &e, 1, o, 0);
        EXPECT_EQ(std::vector<uint32_t>(rig.picture.begin(), rig.picture.begin() + 640), want);
    }
    table[0] = 0;
    // 1/z through 0 inside a row: w past the int range (the last cue entry), infinite, then
    // negative (entry 0).
    const uint8_t last = table[0x1FFF];
    table[0x1FFF] = 250;
    for (double z0 : {1.5e9, -1.5e9}) {
        PolyExtent e{};
        e.startx = 200;
        e.stopx = 216;
        e.param[0] = {1.0 / z0, z0 > 0 ? -1e-10 : 1e-10};
        e.param[1] = {1.7 / z0, 0};
        e.param[2] = {2.5 / z0, 0};
        e.param[3] = {20.0 / z0, 0};
        std::vector<uint32_t> want(640, 0xFF102030u);
        expected(e, want);
        std::fill(rig.picture.begin(), rig.picture.begin() + 640, 0xFF102030u);
        sys22_renderer::renderunit_poly_ss22(rig.r.get(), 0, &e, 1, o, 0);
        EXPECT_EQ(std::vector<uint32_t>(rig.picture.begin(), rig.picture.begin() + 640), want) << z0;
    }
    table[0x1FFF] = last;
    // The plain span (taken with the extra stages, here a polygon colour that changes
    // nothing) agrees, also where 4 x the brightness would overflow.
    auto plain = o;
    plain.poly_color_enable = true;
    plain.poly_color = {0, 0x100, 0x100, 0x100};
    for (double b : {20.0, 20000.0, 1.5e9, -1.5e9}) EXPECT_EQ(rig.poly(plain, true, 3, 2, b, 700), rig.poly(o, true, 3, 2, b, 700)) << b;
    // A triangle from the set-up (its rows carry narrowed values) against the same rule.
    std::vector<PolyExtent> rows;
    struct Probe {
        std::vector<PolyExtent>* rows;
        static void fn(void* self, int32_t, const PolyExtent& e, const sys22_object_data&, int) { static_cast<Probe*>(self)->rows->push_back(e); }
    } probe{&rows};
    const PolyVertex a = vertex(10, 2, 500, 0, 0, 10), b = vertex(70, 9, 800, 31, 5, 40), cc = vertex(25, 30, 650, 8, 15, 90);
    PolyManager pm;
    pm.render_triangle(PolyRect{0, 639, 0, 479}, &Probe::fn, &probe, a, b, cc);
    pm.wait("x");
    std::vector<uint32_t> want(640 * 480, 0xFF102030u);
    for (size_t y = 0; y < rows.size(); ++y) {
        std::vector<uint32_t> row(want.begin() + static_cast<ptrdiff_t>((2 + y) * 640), want.begin() + static_cast<ptrdiff_t>((3 + y) * 640));
        if (rows[y].startx < rows[y].stopx) expected(rows[y], row);
        std::copy(row.begin(), row.end(), want.begin() + static_cast<ptrdiff_t>((2 + y) * 640));
    }
    std::fill(rig.picture.begin(), rig.picture.end(), 0xFF102030u);
    rig.r->render_triangle(PolyRect{0, 639, 0, 479}, &sys22_renderer::renderunit_poly_ss22, rig.r.get(), a, b, cc);
    *rig.r->object_data_last() = o;  // the record queued with the triangle
    rig.r->wait("x");
    EXPECT_EQ(rig.picture, want);
}

TEST(Sys22Raster, SuperSpanRowsFollowThePixelRule) {
    for (bool host_rows : row_loops()) super_rows_follow_the_pixel_rule(host_rows);
}

// Triangles queued for the Super System 22 span are walked row by row as they are drawn,
// the triangles of one record sharing units band by band. Picture and priority map match
// the same triangles drawn from the set-up's extents one after another: rows across a
// band, a clip rectangle, an edge far past the int range, the plain span's extra stages,
// rows left empty, and a fan of more triangles than a unit holds.
void walked_triangles_draw_as_their_extents(bool host_rows) {
    SCOPED_TRACE(host_rows ? "AVX2 and BMI2 rows" : "SSE2 rows");
    std::vector<uint8_t> table(8192);
    for (size_t k = 0; k < table.size(); ++k) table[k] = static_cast<uint8_t>(k * 5 % 200);
    struct Shape {
        PolyRect clip;
        std::vector<PolyVertex> fan;
        bool extra;
        int over;
    };
    std::vector<Shape> shapes = {
        {kScreen, {vertex(30, 20, 400, 0, 0, 30), vertex(200, 25, 900, 40, 3, 80), vertex(210, 50, 700, 35, 30, 60), vertex(40, 48, 500, 2, 28, 20)}, false, 0},
        {PolyRect{50, 150, 25, 45}, {vertex(20, 10, 300, 5, 5, 90), vertex(180, 30, 350, 25, 9, 50), vertex(60, 70, 320, 9, 40, 70)}, false, 1},
        {kScreen, {vertex(10, 60, 600, 0, 0, 40), vertex(3e9, 70, 600, 30, 0, 40), vertex(20, 90, 600, 0, 30, 40)}, false, 0},
        {kScreen, {vertex(300, 60, 450, 0, 0, 60), vertex(420, 75, 500, 31, 4, 20), vertex(330, 110, 480, 6, 31, 90)}, true, 1},
        {kScreen, {vertex(500, 100, 800, 0, 0, 50), vertex(500.2, 140, 800, 1, 9, 50), vertex(500.4, 120, 800, 2, 5, 50)}, false, 0},
        // Near, far, far, near triangles in one unit: the far ones (an edge past the int
        // range) at another depth cue level than the near ones, which share theirs.
        {kScreen, {vertex(100, 200, 20000, 0, 0, 50), vertex(110, 201, 20000, 9, 0, 50), vertex(130, 205, 20000, 20, 4, 50),
                   vertex(3e9, 210, 0.01, 30, 9, 50), vertex(130, 215, 20000, 20, 14, 50), vertex(110, 219, 20000, 9, 20, 50)}, false, 0},
        {kScreen, {}, false, 1},
    };
    for (int k = 0; k < 8; ++k) {  // an octagon around (400, 300), drawn as a fan of six
        const double a = k * 0.785398;
        shapes.back().fan.push_back(vertex(400 + 60 * std::cos(a), 300 + 50 * std::sin(a), 500 + 40 * k, 4 * k, 3 * k, 10 + 9 * k));
    }
    auto record = [&](PixelRig& rig, const Shape& s) {
        auto o = rig.base();
        o.texture_enable = o.shade_enable = true;
        o.depth_cue_enable = true;
        o.depth_cue_table = table.data();
        o.depth_cue_adjust = -30;
        o.fog_color = {0, 200, 40, 90};
        o.over_text = s.over;
        o.poly_color_enable = s.extra;
        o.poly_color = {0, 0x80, 0x100, 0xC0};
        return o;
    };
    // From extents, triangle by triangle.
    PixelRig want;
    want.r->use_host_rows(host_rows);
    for (const Shape& s : shapes) {
        const auto o = record(want, s);
        want.r->next_run();  // a new record in the same place
        for (size_t k = 1; k + 1 < s.fan.size(); ++k) {
            std::vector<std::pair<int32_t, PolyExtent>> rows;
            struct Probe {
                std::vector<std::pair<int32_t, PolyExtent>>* rows;
                static void fn(void* self, int32_t y, const PolyExtent& e, const sys22_object_data&, int) {
                    static_cast<Probe*>(self)->rows->emplace_back(y, e);
                }
            } probe{&rows};
            PolyManager pm;
            pm.render_triangle(s.clip, &Probe::fn, &probe, s.fan[0], s.fan[k], s.fan[k + 1]);
            pm.wait("x");
            for (const auto& [y, e] : rows) sys22_renderer::renderunit_poly_ss22(want.r.get(), y, &e, 1, o, 0);
        }
    }
    // Walked, all queued before one run.
    PixelRig got;
    got.r->use_host_rows(host_rows);
    for (const Shape& s : shapes) {
        got.r->object_data_next() = record(got, s);
        for (size_t k = 1; k + 1 < s.fan.size(); ++k)
            EXPECT_EQ(got.r->render_triangle(s.clip, &sys22_renderer::renderunit_poly_ss22, got.r.get(), s.fan[0], s.fan[k], s.fan[k + 1]), 0u);
        if (&s == &shapes.front()) {
            EXPECT_EQ(got.r->queued_units(), 2u);  // rows 20-31 and 32-49, both triangles in each
        }
    }
    got.r->wait("x");
    EXPECT_EQ(got.picture, want.picture);
    EXPECT_EQ(got.pri, want.pri);
    EXPECT_NE(std::count(got.picture.begin(), got.picture.end(), 0xFF102030u), static_cast<ptrdiff_t>(got.picture.size()));
}

TEST(Sys22Raster, WalkedTrianglesDrawAsTheirExtents) {
    for (bool host_rows : row_loops()) walked_triangles_draw_as_their_extents(host_rows);
}

// Super System 22 rows set bit 0 of exactly their priority bytes, for short rows, rows of
// several words and rows ending at or near the picture's right edge.
TEST(Sys22Raster, SuperRowsSetTheirPriorityBytesOnly) {
    for (bool host_rows : row_loops()) {
        SCOPED_TRACE(host_rows ? "AVX2 and BMI2 rows" : "SSE2 rows");
        PixelRig rig;
        rig.r->use_host_rows(host_rows);
        auto o = rig.base();
        o.over_text = 1;
        const std::pair<int, int> rows[] = {{0, 1}, {3, 11}, {5, 13}, {8, 24}, {17, 40}, {100, 132}, {600, 639}, {608, 640}, {630, 640}, {633, 640}, {0, 640}, {631, 637}};
        for (const auto& [x0, x1] : rows) {
            for (size_t x = 0; x < 640; ++x) rig.pri[x] = static_cast<uint8_t>(x * 37 + 2);
            PolyExtent e{};
            e.startx = static_cast<int16_t>(x0);
            e.stopx = static_cast<int16_t>(x1);
            e.param[0] = {1.0 / 500, 0};
            sys22_renderer::renderunit_poly_ss22(rig.r.get(), 0, &e, 1, o, 0);
            for (int x = 0; x < 640; ++x) {
                const uint8_t was = static_cast<uint8_t>(x * 37 + 2);
                EXPECT_EQ(rig.pri[static_cast<size_t>(x)], x >= x0 && x < x1 ? (was & 0xFE) | 1 : was) << x0 << "-" << x1 << " at " << x;
            }
        }
    }
}

// Whether a triangle is walked follows its span function, also when functions with and
// without a walker alternate (walked triangles count no pixels at set-up).
TEST(Sys22Raster, WalkedOrNotFollowsEachTrianglesSpanFunction) {
    PixelRig rig;
    PolyVertex a, b, c;
    a.x = 10, a.y = 10, b.x = 40, b.y = 12, c.x = 20, c.y = 30;
    for (auto& v : {&a, &b, &c}) v->p[0] = 1.0 / 500;
    const PolyManager::UnitFn walked = &sys22_renderer::renderunit_poly_ss22, plain = &sys22_renderer::renderunit_poly;
    for (PolyManager::UnitFn fn : {walked, plain, plain, walked, plain}) {
        rig.r->object_data_next() = rig.base();
        const uint32_t pixels = rig.r->render_triangle(kScreen, fn, rig.r.get(), a, b, c);
#if defined(__SSE2__) || defined(_M_X64)
        EXPECT_EQ(pixels == 0, fn == walked);
#else
        EXPECT_GT(pixels, 0u);
#endif
    }
    rig.r->wait("x");
}

// Sprite rows (four pixels a step in SSE2, eight in AVX2) against the pixel rule, for
// each translucency kind, with fog and fade, over transparent pixels, the alpha pen, rows
// shorter than a group, row ends inside a group, columns from both source halves and
// columns before and past the sprite.
TEST(Sys22Raster, SpriteRowsFollowThePixelRule) {
    PixelRig rig;
    for (int i = 0; i < 32; ++i) rig.sprites[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 5 == 0 ? 0xFF : (i % 7 == 0 ? 9 : 20 + i));
    for (size_t i = 0; i < 256; ++i) rig.pens[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x030507u);
    rig.r->alpha_pen = 9;
    struct Row {
        int16_t start, stop;
        double u, du;
    } rows[] = {{5, 35, 0.5, 1.0},   {3, 9, 0.5, 1.0},  {600, 606, 0.5, 1.0}, {100, 116, 0.5, 1.0},
                {200, 261, 0.5, 0.5}, {40, 47, 0.5, 1.0}, {8, 40, 0.5, 1.0},    {300, 345, -3.5, 1.0}};
    for (bool avx2 : {false, true})
        for (const Row& row : rows)
            for (int kind = 0; kind < 3; ++kind)
                for (int fog : {0, 90})
                    for (int fade : {0, 200}) {
                        rig.r->use_avx2(avx2);
                        auto o = rig.base();
                        o.sprite_source = rig.sprites.data();
                        o.sprite_pitch = 32;
                        o.over_text = 3;
                        o.alpha = kind == 0 ? 0xFF : 100;
                        o.alpha_all = kind == 2;
                        o.fog_factor = fog;
                        o.fog_color = {0, 10, 250, 40};
                        o.fade_factor = fade;
                        o.fade_color = {0, 200, 0, 90};
                        PolyExtent e{};
                        e.startx = row.start;
                        e.stopx = row.stop;
                        e.param[0] = {row.u, row.du};
                        e.param[1] = {0.5, 0};
                        std::vector<uint32_t> want(640);
                        std::vector<uint8_t> want_pri(640);
                        for (size_t x = 0; x < 640; ++x) {
                            want[x] = rig.picture[x] = 0xFF000000u | static_cast<uint32_t>(x * 0x010203u);
                            want_pri[x] = rig.pri[x] = static_cast<uint8_t>(x);
                        }
                        for (int x = e.startx; x < e.stopx; ++x) {
                            const int column = std::clamp(static_cast<int>(row.u + (x - e.startx) * row.du), 0, 31);
                            const int pixel = rig.sprites[static_cast<size_t>(column)];
                            if (pixel == 0xFF) continue;
                            uint32_t c = rig.pens[static_cast<size_t>(pixel)];
                            if (fog) c = blend_argb(c, o.fog_color, fog) | 0xFF000000u;
                            if (fade) c = blend_argb(c, o.fade_color, fade) | 0xFF000000u;
                            if (o.alpha != 0xFF && (o.alpha_all || pixel == rig.r->alpha_pen)) {
                                const uint32_t d = want[static_cast<size_t>(x)];
                                uint32_t mixed = 0xFF000000u;
                                for (int shift = 0; shift < 24; shift += 8)
                                    mixed |= ((((c >> shift) & 0xFF) * 100 + ((d >> shift) & 0xFF) * 156) >> 8) << shift;
                                c = mixed;
                            }
                            want[static_cast<size_t>(x)] = c;
                            want_pri[static_cast<size_t>(x)] = static_cast<uint8_t>((want_pri[static_cast<size_t>(x)] & 0xFE) | 3);
                        }
                        sys22_renderer::renderunit_sprite(rig.r.get(), 0, &e, 1, o, 0);
                        const auto where = ::testing::Message() << "avx2 " << avx2 << " row " << row.start << "-" << row.stop << " kind " << kind
                                                                << " fog " << fog << " fade " << fade;
                        EXPECT_EQ(std::vector<uint32_t>(rig.picture.begin(), rig.picture.begin() + 640), want) << where;
                        EXPECT_EQ(std::vector<uint8_t>(rig.pri.begin(), rig.pri.begin() + 640), want_pri) << where;
                    }
}

}  // namespace
}  // namespace vantile::namco22
