#include "systems/namco22/NS22Fatal.hpp"
#include "systems/namco22/models/tests/Namco22SceneRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vantile::namco22 {
namespace {

using testing::SceneRig;

std::vector<std::pair<uint32_t, int>> walk(Namco22Driver& d) {
    std::vector<std::pair<uint32_t, int>> out;
    d.renderer->walk_scene([&](sys22_scenenode& n) { out.emplace_back(n.key, n.quad.color); });
    return out;
}

TEST(Namco22Scene, WalkDrawsLargerKeysFirstAndEqualKeysNewestFirst) {
    SceneRig rig;
    auto& r = *rig.d->renderer;
    const uint32_t keys[] = {0x200010, 0x000005, 0x200010, 0xFFFFFF, 0x000005};
    for (int i = 0; i < 5; ++i) r.new_scenenode(keys[i], sys22_scenenode_type::quad)->quad.color = i;
    const auto order = walk(*rig.d);
    const std::vector<std::pair<uint32_t, int>> want = {{0xFFFFFF, 3}, {0x200010, 2}, {0x200010, 0}, {0x000005, 4}, {0x000005, 1}};
    EXPECT_EQ(order, want);
    // Everything went back to the free list, and a new frame reuses it.
    const size_t allocated = r.allocated_nodes();
    EXPECT_EQ(r.free_nodes(), allocated);
    for (int i = 0; i < 5; ++i) r.new_scenenode(keys[i], sys22_scenenode_type::quad);
    walk(*rig.d);
    EXPECT_EQ(r.allocated_nodes(), allocated);
}

// Quad nodes made for the display list (which keep the inner node last filled) walk in the
// same order as any, mixed with nodes made the usual way, frame after frame.
TEST(Namco22Scene, DisplayListQuadNodesWalkInOrderFrameAfterFrame) {
    SceneRig rig;
    auto& r = *rig.d->renderer;
    const uint32_t keys[] = {0x123450, 0x123455, 0x123451, 0x200010, 0x123455, 0x12345F};
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 6; ++i) {
            sys22_scenenode* n = i == 2 ? r.new_scenenode(keys[i], sys22_scenenode_type::quad) : r.new_quad_node(keys[i]);
            EXPECT_EQ(n->type, sys22_scenenode_type::quad);
            n->quad.color = i + 10 * round;
        }
        const auto order = walk(*rig.d);
        const int b = 10 * round;
        const std::vector<std::pair<uint32_t, int>> want = {{0x200010, b + 3}, {0x12345F, b + 5}, {0x123455, b + 4},
                                                            {0x123455, b + 1}, {0x123451, b + 2}, {0x123450, b + 0}};
        EXPECT_EQ(order, want) << "round " << round;
        EXPECT_EQ(r.free_nodes(), r.allocated_nodes());
    }
}

// Recycled nodes start with zeroed fields of their own kind, whichever kind they had before
// and whatever was written to them: inner nodes without children, quads and sprites as new.
TEST(Namco22Scene, RecycledNodesStartZeroedForTheirKind) {
    SceneRig rig;
    auto& r = *rig.d->renderer;
    const auto dirty = [](sys22_scenenode& n) {
        n.quad.color = 5, n.quad.clip_right = 7, n.quad.direct = 1, n.quad.vertex[3].bri = 9;
        n.sprite.tile = 3, n.sprite.cz = 4, n.sprite.fade_enable = 1;
    };
    for (int round = 0; round < 3; ++round) {
        // Keys sharing no level above the leaves, so every inner node is recycled too.
        std::vector<sys22_scenenode*> made;
        for (uint32_t k = 0; k < 40; ++k) {
            const auto type = (k + static_cast<uint32_t>(round)) % 2 ? sys22_scenenode_type::sprite : sys22_scenenode_type::quad;
            sys22_scenenode* n = r.new_scenenode(k * 0x111111u, type);
            EXPECT_EQ(n->type, type);
            EXPECT_EQ(n->key, (k * 0x111111u) & 0xFFFFFF);
            if (type == sys22_scenenode_type::quad) {
                EXPECT_EQ(n->quad.color, 0);
                EXPECT_EQ(n->quad.clip_right, 0);
                EXPECT_EQ(n->quad.direct, 0);
                EXPECT_EQ(n->quad.vertex[3].bri, 0);
            } else {
                EXPECT_EQ(n->sprite.tile, 0);
                EXPECT_EQ(n->sprite.cz, 0);
                EXPECT_EQ(n->sprite.fade_enable, 0);
            }
            dirty(*n);
            made.push_back(n);
        }
        // The walk sees each leaf once, newest first within a key, so no stale child links it.
        size_t seen = 0;
        r.walk_scene([&](sys22_scenenode& n) {
            ++seen;
            EXPECT_NE(std::find(made.begin(), made.end(), &n), made.end());
        });
        EXPECT_EQ(seen, made.size());
        EXPECT_EQ(r.free_nodes(), r.allocated_nodes());
    }
}

// Point words read in one go are the words point_read gives one by one, for runs inside
// point ROM or RAM, across their ends, past the end of point RAM and wrapping at 24 bits.
TEST(Namco22Scene, PointWordsReadInOneGoAsOneByOne) {
    for (bool super : {false, true}) {
        SceneRig rig(super);
        auto& d = *rig.d;
        d.point_rom.resize(0x1000);
        for (size_t i = 0; i < d.point_rom.size(); ++i) d.point_rom[i] = static_cast<uint32_t>(i * 0x9E3779B1u) | (i & 1 ? 0xFF800000u : 0);
        for (size_t i = 0; i < d.point_ram.size(); ++i) d.point_ram[i] = static_cast<uint32_t>(i * 0x85EBCA6Bu) & 0xFFFFFF;
        const uint32_t ram = super ? 0xF80000 : 0xF00000;
        for (uint32_t start : {0u, 0xFE0u, 0xFF0u, 0x1000u, ram - 10, ram, ram + 0x1FFF0, ram + 0x1FFFF, 0xFFFFF0u, 0xFFFFFFu}) {
            std::array<uint32_t, 25> got{};
            d.read_point_words(start, got.data(), got.size());
            for (uint32_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], d.point_read(start + i)) << super << " " << std::hex << start << " +" << i;
        }
    }
}

TEST(Namco22Scene, InvalidNodeTypeStopsTheFrame) {
    SceneRig rig;
    rig.d->renderer->new_scenenode(1, static_cast<sys22_scenenode_type>(7));
    try {
        rig.d->render_scene();
        FAIL();
    } catch (const ns22_fatal& e) {
        EXPECT_STREQ(e.what(), "invalid node->type\n");
    }
}

struct KeyCase {
    int base_priority;
    uint32_t shift, object_depth_shift;
    int z;
    uint32_t key;
};

TEST(Namco22Scene, DepthAndPriorityKeys) {
    const KeyCase cases[] = {
        {0, 0, 0, 1000, 1000},
        {6, 3u << 18, 0, 1000, (1u << 21) | 1000},              // 6 + 3 = 9 -> priority 1
        {0, 0x1FFFF, 0, 0x1FFFF0, 0x1FFFFF},                    // clamped high
        {0, 0x3FFFF & static_cast<uint32_t>(-5000), 0, 1000, 0},  // clamped at 0
        {0, 0x200000 | 0x1234, 0, 1000, 0x1234},                // absolute
        {1, 0, 0x200000 | 77, 1000, (1u << 21) | 77},           // object depth absolute
        {0, 0, (2u << 18) | 10, 1000, (2u << 21) | 1010},
    };
    for (const auto& c : cases) {
        SceneRig rig;
        auto& d = *rig.d;
        d.base_priority = c.base_priority;
        d.object_depth_shift = c.object_depth_shift;
        d.focal_length = 1;
        SceneRig::Quad q = SceneRig::square(0, 0, 10, c.z);
        rig.quads = {q};
        rig.write_objects();
        Namco22Driver::Matrix m{};
        for (size_t i = 0; i < 4; ++i) m[i][i] = 1;
        d.blit_single_quad(q.colour, rig.quad_address(0), m, c.shift, 0, 0);
        const auto order = walk(d);
        ASSERT_EQ(order.size(), 1u);
        EXPECT_EQ(order[0].first, c.key) << std::hex << c.shift;
    }
}

// Quads at and past the last depth: the key's depth is held at 0x1FFFFF before the shift
// is added, the fog index at 0x1FFFFF >> 8.
TEST(Namco22Scene, FarQuadsHoldTheLastDepth) {
    struct Case {
        int z;
        uint32_t key;
        int fog_index;
    };
    const Case cases[] = {
        {2000000, 2000000 - 100, 2000000 >> 8},
        {2097151, 0x1FFFFF - 100, 0x1FFFFF >> 8},
        {2097152, 0x1FFFFF - 100, 0x1FFFFF >> 8},
        {3000000, 0x1FFFFF - 100, 0x1FFFFF >> 8},
    };
    for (const auto& c : cases) {
        SceneRig rig;
        auto& d = *rig.d;
        d.focal_length = 1;
        SceneRig::Quad q = SceneRig::square(0, 0, 10, c.z);
        rig.quads = {q};
        rig.write_objects();
        Namco22Driver::Matrix m{};
        for (size_t i = 0; i < 4; ++i) m[i][i] = 1;
        d.blit_single_quad(q.colour, rig.quad_address(0), m, 0x3FFFF & static_cast<uint32_t>(-100), 0, 0);
        std::vector<std::pair<uint32_t, int>> got;
        d.renderer->walk_scene([&](sys22_scenenode& n) { got.emplace_back(n.key, n.quad.fog_index); });
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first, c.key) << c.z;
        EXPECT_EQ(got[0].second, c.fog_index) << c.z;
    }
}

// With normals registered, quad after quad takes shade (cursor or cursor / 4 from five
// normals on) modulo the count, the cursor going on across quads.
TEST(Namco22Scene, ShadesTakenInTurnAcrossQuads) {
    for (int count : {1, 3, 4, 5, 7, 128}) {
        for (int start : {0, 2, 5}) {
            SceneRig rig;
            auto& d = *rig.d;
            d.focal_length = 1;
            SceneRig::Quad q = SceneRig::square(0, 0, 10, 1000);
            rig.quads = {q};
            rig.write_objects();
            Namco22Driver::Matrix m{};
            for (size_t i = 0; i < 4; ++i) m[i][i] = 1;
            for (int k = 0; k < count; ++k) d.normal_shades[static_cast<size_t>(k)] = static_cast<uint8_t>(10 + k);
            d.shade_count = count;
            d.shade_cursor = start;
            for (int quad = 0; quad < 5; ++quad) d.blit_single_quad(q.colour, rig.quad_address(0), m, 0, 0, 0);
            std::vector<int> got, want;
            d.renderer->walk_scene([&](sys22_scenenode& n) {
                for (const auto& v : n.quad.vertex) got.push_back(v.bri);
            });
            // Equal keys walk newest first: quad 4's vertices come first.
            for (int quad = 4; quad >= 0; --quad)
                for (int k = 0; k < 4; ++k) {
                    const int cursor = start + 4 * quad + k;
                    want.push_back(10 + (count < 5 ? cursor : cursor / 4) % count);
                }
            EXPECT_EQ(got, want) << "count " << count << " start " << start;
            EXPECT_EQ(d.shade_cursor, start + 20);
        }
    }
}

TEST(Namco22Scene, QuadsBehindTheCameraAreDroppedAndPartlyBehindClipped) {
    SceneRig rig;
    rig.camera();
    rig.object(0, 0, 0);
    rig.end_list();
    SceneRig::Quad behind = SceneRig::square(0, 0, 100, -50);
    SceneRig::Quad partly = SceneRig::square(0, 0, 400, 500);
    partly.z[0] = partly.z[1] = -200;  // top edge behind the camera
    rig.quads = {behind, partly};
    rig.write_objects();
    rig.d->simulate_slavedsp();
    const auto order = walk(*rig.d);
    EXPECT_EQ(order.size(), 1u);
    // Drawn through the clipper: the near part is cut, the rest fills the bottom.
    rig.d->screen_update();
    EXPECT_NE(rig.at(320, 470), rig.pen_rgb(0xFF));
}

TEST(Namco22Scene, MirrorFlagsSwapMarginsAndInvertTheCull) {
    for (uint32_t mirror : {0x00u, 0x10u, 0x20u, 0x30u}) {
        SceneRig rig;
        rig.camera(mirror);
        rig.end_list();
        auto& d = *rig.d;
        // Margins made asymmetric: right -1.0 (d7) and left -0.5 (d8).
        d.dsp_ram[rig.list_at - 25 + 2 + 8] = testing::dsp_float(-8192, 32);
        d.simulate_slavedsp();
        EXPECT_EQ(d.cull_inverted, mirror == 0x10 || mirror == 0x20) << mirror;
        const bool mx = mirror & 0x10;
        EXPECT_EQ(d.clip_left, mx ? -320 : -160) << mirror;
        EXPECT_EQ(d.clip_right, mx ? -160 : -320) << mirror;
        // X mirroring flips column 0 of the camera rotation.
        EXPECT_FLOAT_EQ(d.camera_matrix[0][0], mx ? -1.0f : 1.0f);
    }
    // One winding is culled and the other kept; the inverted test swaps them, and a
    // mirrored camera with its inverted test keeps the same face as the plain camera.
    std::vector<size_t> kept;
    for (int variant = 0; variant < 3; ++variant) {
        SceneRig rig;
        rig.camera(variant == 2 ? 0x10 : 0);
        rig.object(0, 0, 0);
        rig.end_list();
        rig.d->simulate_slavedsp();
        if (variant == 1) rig.d->cull_inverted = true;
        SceneRig::Quad q = SceneRig::square(0, 0, 100, 500);
        q.flags = 0x20;
        rig.quads = {q};
        rig.write_objects();
        Namco22Driver::Matrix m = rig.d->camera_matrix;
        rig.d->blit_single_quad(q.colour, rig.quad_address(0), m, 0, q.flags, 0);
        const size_t n = walk(*rig.d).size();
        std::swap(q.x[1], q.x[3]);
        std::swap(q.y[1], q.y[3]);
        rig.quads = {q};
        rig.write_objects();
        rig.d->blit_single_quad(q.colour, rig.quad_address(0), m, 0, q.flags, 0);
        EXPECT_EQ(n + walk(*rig.d).size(), 1u) << variant;
        kept.push_back(n);
    }
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_EQ(kept[0], kept[2]);
}

TEST(Namco22Scene, DisplayListWalkEnds) {
    // A first link word of 0x7FFF: only the first packet (the camera) is read.
    SceneRig rig;
    rig.camera();
    const uint32_t first_link = rig.list_at - 1;
    rig.object(0, 0, 0);
    rig.end_list();
    rig.quads = {SceneRig::square(0, 0, 100, 500)};
    rig.write_objects();
    rig.d->dsp_ram[first_link] = 0x7FFF;
    rig.d->simulate_slavedsp();
    EXPECT_TRUE(walk(*rig.d).empty());
    EXPECT_EQ(rig.d->view_x, 0);
    EXPECT_FLOAT_EQ(rig.d->focal_length, 320.0f);
    // An unlisted length ends it too.
    rig.d->dsp_ram[first_link] = first_link + 1;
    rig.d->dsp_ram[first_link + 2] = 0x0B;
    rig.d->simulate_slavedsp();
    EXPECT_TRUE(walk(*rig.d).empty());
    rig.d->dsp_ram[first_link + 2] = 0x0D;
    rig.d->simulate_slavedsp();
    EXPECT_EQ(walk(*rig.d).size(), 1u);
}

TEST(Namco22Scene, PointDataPacketsNearTheEndOfDspRamStopTheWalk) {
    // Game type 11 skips 88 words per 0xFFF8 packet without a link check; the walk ends
    // when it runs past the last word instead of reading beyond DSP RAM.
    SceneRig rig(false, 11);
    std::fill(rig.d->dsp_ram.begin(), rig.d->dsp_ram.end(), 0xFFF8u);
    rig.d->simulate_slavedsp();
    EXPECT_TRUE(walk(*rig.d).empty());
}

TEST(Namco22Scene, NormalsPastTheTableAreIgnored) {
    SceneRig rig;
    auto& d = *rig.d;
    d.ambient_level = 7;
    Namco22Driver::Matrix m{};
    for (size_t i = 0; i < 4; ++i) m[i][i] = 1;
    for (int k = 0; k < 40; ++k) d.register_normals(rig.base() + 0x100, m);  // 160 normals
    EXPECT_EQ(d.shade_count, Namco22Driver::kMaxShades);
    EXPECT_EQ(d.normal_shades[127], 7);
    // A shade count already out of range (as a bad saved state could hold) is left alone.
    d.shade_count = -3;
    d.register_normals(rig.base() + 0x100, m);
    EXPECT_EQ(d.shade_count, -3);
}

TEST(Namco22Scene, LitBrightnessFromNormalPackets) {
    SceneRig rig;
    auto& d = *rig.d;
    d.ambient_level = 0x10;
    d.diffuse_level = 0x20;
    d.light_vector = {0, 0, -1};
    // Normal (0, 0, -1): full light -> 0x30; normal (1, 0, 0): ambient only.
    const uint32_t a = rig.base() + 0x200;
    const uint32_t n[12] = {0, 0, 0x8001, 0x7FFF, 0, 0, 0, 0, 0x7FFF, 0, 0x7FFF, 0};
    for (uint32_t k = 0; k < 12; ++k) d.point_write(a + k, n[k]);
    Namco22Driver::Matrix m{};
    for (size_t i = 0; i < 4; ++i) m[i][i] = 1;
    d.register_normals(a, m);
    EXPECT_EQ(d.shade_count, 4);
    EXPECT_EQ(d.normal_shades[0], 0x30);
    EXPECT_EQ(d.normal_shades[1], 0x10);
    EXPECT_EQ(d.normal_shades[2], 0x10);  // facing away
}

TEST(Namco22Scene, SimulatedListAndDirectPolygonsReachThePicture) {
    SceneRig rig;
    rig.camera();
    rig.object(0, 0, 0);
    rig.end_list();
    SceneRig::Quad q = SceneRig::square(0, 0, 100, 500);  // 64 pixels either side of the centre
    rig.quads = {q};
    rig.write_objects();
    // A direct polygon, full screen-space quad at the top left.
    std::array<uint16_t, 28> w{};
    w[0] = 1;
    w[2] = 0x8100;  // palette bank 1, no fog
    for (size_t k = 0; k < 4; ++k) {
        const int xs[4] = {-320, -220, -220, -320}, ys[4] = {-240, -240, -140, -140};
        uint16_t* a = &w[4 + 6 * k];
        a[2] = static_cast<uint16_t>(xs[k]);
        a[3] = static_cast<uint16_t>(ys[k]);
        a[4] = 0x4000 | 46;  // brightness 0x40, z exponent 46
        a[5] = 1;
    }
    rig.d->add_direct_poly(w);
    EXPECT_EQ(rig.d->screen_update(), 0);
    const uint32_t bg = rig.pen_rgb(0xFF);
    EXPECT_EQ(rig.at(10, 240), bg);
    EXPECT_NE(rig.at(320, 240), bg);
    EXPECT_EQ(rig.at(320 + 70, 240), bg);
    EXPECT_EQ(rig.at(320 + 62, 240 + 62) == bg, false);
    // The direct quad: untextured texel 0 of tile (0, 0) in bank 1, brightness 0x40.
    EXPECT_EQ(rig.at(50, 50), rig.pen_rgb(256 + rig.d->regions[2][0]));
    EXPECT_EQ(rig.at(150, 150), bg);
}

// Point RAM words hold 24 bits: a top byte (as a loaded state may carry) changes nothing,
// whether the display list reads a quad's words in place or word by word.
TEST(Namco22Scene, PointRamTopBytesAreNotRead) {
    std::vector<uint32_t> pictures[2];
    for (int dirty = 0; dirty < 2; ++dirty) {
        SceneRig rig(true);
        rig.busy_scene(600);
        if (dirty)
            for (uint32_t& w : rig.d->point_ram) w |= 0xA5000000u;
        rig.d->set_beam(1, 480);
        rig.d->screen_update();
        pictures[dirty] = rig.d->picture;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}

// The quads' projection gives the same picture through AVX2 and the plain code: tilted
// quads (a z per vertex), some across the near plane (the clipper), a window off centre,
// texture and shade values at every vertex.
TEST(Namco22Scene, QuadProjectionAlikeThroughAVX2AndPlainCode) {
    if (!host_has_avx2()) GTEST_SKIP() << "this host has no AVX2: the plain projection is the only one";
    std::vector<uint32_t> pictures[2];
    std::vector<uint8_t> priorities[2];
    for (bool avx2 : {false, true}) {
        SceneRig rig(true);
        rig.camera();
        rig.d->dsp_ram[0x304 + 2 + 5] = 37u << 16 | (static_cast<uint32_t>(-21) & 0xFFF);  // view x 37, y -21
        rig.object(0, 0, 0);
        rig.end_list();
        for (int i = 0; i < 60; ++i) {
            const int z = 300 + 37 * i;
            SceneRig::Quad q = SceneRig::square((i % 10 - 5) * z / 9, (i / 10 - 3) * z / 7, z / 12 + 3, z, 16 + 13 * (i % 4));
            q.z[1] += (i % 3) * z / 5;  // tilted
            q.z[2] -= (i % 5) * z / 7;
            if (i % 9 == 4) q.z[3] = -z / 2;  // across the near plane
            q.u[2] += i, q.v[3] += 2 * i;
            q.colour = static_cast<uint32_t>(0x20 + 3 * i) << 16 | static_cast<uint32_t>(i % 16) << 8;
            q.flags = static_cast<uint32_t>(i & 3) << 8;
            q.bank = i & 3;
            rig.quads.push_back(q);
        }
        rig.write_objects();
        rig.d->use_avx2 = avx2;
        rig.d->set_beam(1, 480);
        rig.d->screen_update();
        pictures[avx2] = rig.d->picture;
        priorities[avx2] = rig.d->priority_map;
    }
    const auto drawn = std::count_if(priorities[0].begin(), priorities[0].end(), [](uint8_t p) { return p != 0; });
    EXPECT_GT(drawn, 20000);
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(priorities[0], priorities[1]);
}

}  // namespace
}  // namespace vantile::namco22
