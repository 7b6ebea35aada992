// The display-list walk, the command FIFO, stored models and polygon processing.
#include "systems/model2/video/testing/Model2SceneRig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantile::model2 {
namespace {

using testing::fbits;
using testing::Rig;

struct Logged : Rig {
    std::vector<uint32_t> log;
    Logged() { geo->pushLog = &log; }
};

TEST(Model2Walk, ListCommandsTable) {
    struct Case {
        const char* name;
        void (*build)(Logged&);
        void (*check)(Logged&);
    };
    const Case cases[] = {
        {"end first pushes only the end marker", [](Logged& r) { r.end(); },
         [](Logged& r) {
             EXPECT_EQ(r.log, std::vector<uint32_t>{0xFF000000u});
             EXPECT_EQ(r.geo->polyCount, 0);
         }},
        {"jump with low bits 0x10 moves to word 4",
         [](Logged& r) {
             r.word(0x80000010u);
             r.word(0);  // a nop that is jumped over
             r.at = 4;
             r.command(8);
             r.word(0x3F800000u);
             r.end();
         },
         [](Logged& r) {
             EXPECT_EQ(r.geo->zAdjust, 0x3F800000);
             EXPECT_EQ(r.log.size(), 3u);
         }},
        {"a jump to itself ends after 32,768 commands", [](Logged& r) { r.word(0x80000000u); },
         [](Logged& r) {
             EXPECT_EQ(r.geo->commandsWalked, 32768u);
             EXPECT_TRUE(r.log.empty());
         }},
        {"a shorter walk bound ends a looping list there, a strip's words not counted",
         [](Logged& r) {
             r.geo->walkBound = 4;
             r.command(8);
             r.word(0x3F800000u);
             r.command(2);
             for (int k = 0; k < 8; ++k) r.word(0);
             for (int k = 0; k < 6; ++k) r.word(k == 0 ? 0x302u : 0);  // a link, then its 5 words
             r.word(0);             // the strip's end
             r.word(0x80000000u);  // back to the start
         },
         [](Logged& r) {
             EXPECT_EQ(r.geo->commandsWalked, 4u);
             EXPECT_EQ(r.log.size(), 2u + 16u + 2u);  // zAdjust, the strip, zAdjust again
         }},
        {"inline polygons whose first attribute ends them",
         [](Logged& r) {
             r.command(2);
             for (int k = 0; k < 8; ++k) r.word(0x100u * uint32_t(k + 1));
             r.word(0x3F000000u);  // attribute with (a & 3) = 0
             r.command(8);         // the list resumes here
             r.word(0x40000000u);
             r.end();
         },
         [](Logged& r) {
             ASSERT_GE(r.log.size(), 10u);
             EXPECT_EQ(r.log[0], 1u);
             EXPECT_EQ(r.log[1], 0x100u);
             EXPECT_EQ(r.log[2], 0x200u);
             EXPECT_EQ(r.log[3], 0x3u);  // 0x300 >> 8
             EXPECT_EQ(r.log[9], 0u);
             EXPECT_EQ(r.geo->zAdjust, 0x40000000);
             EXPECT_EQ(r.geo->polyCount, 0);
             EXPECT_EQ(r.geo->curCommand, 0u);
         }},
        {"polygon RAM write of 0x20000 takes 0x10000 words",
         [](Logged& r) {
             r.command(5);
             r.word(0x10);
             r.word(0x20000);
             r.word(0xAABBCCDDu);
             r.word(0x11223344u);
         },
         [](Logged& r) {
             EXPECT_EQ(r.geo->polygonRAM0[0x10], 0xAABBCCDDu);
             EXPECT_EQ(r.geo->polygonRAM0[0x11], 0x11223344u);
             EXPECT_EQ(r.geo->commandsWalked, 1u);  // 3 + 0x10000 words carry the index past the bound
         }},
        {"polygon RAM writes past word 33,023 are dropped",
         [](Logged& r) {
             r.command(5);
             r.word(0x1000000u | 0x7FFF);  // polygon RAM 1 at its last addressable word
             r.word(300);
             for (uint32_t k = 0; k < 300; ++k) r.word(k + 1);
             r.end();
         },
         [](Logged& r) {
             EXPECT_EQ(r.geo->polygonRAM1[0x7FFF], 1u);
             EXPECT_EQ(r.geo->polygonRAM1[33023], 33023u - 0x7FFFu + 1u);
             EXPECT_EQ(r.geo->polygonRAM1.size(), 33024u);
             EXPECT_EQ(r.log, std::vector<uint32_t>{0xFF000000u});
         }},
        {"texture parameters at index word 0x7C, count 3, write 31, 0 and 1",
         [](Logged& r) {
             r.command(6);
             r.word(0x7C);
             r.word(3);
             for (uint32_t k = 0; k < 3; ++k) {
                 r.word((10 + k) | (20 + k) << 8 | (30 + k) << 16 | (k + 1) << 24);
                 r.word(fbits(float(k + 1)));
             }
             r.end();
         },
         [](Logged& r) {
             EXPECT_EQ(r.geo->texParams[31].diffuse, 10);
             EXPECT_EQ(r.geo->texParams[31].ambient, 20);
             EXPECT_EQ(r.geo->texParams[31].specularScale, 30);
             EXPECT_EQ(r.geo->texParams[0].specularControl, 2u);
             EXPECT_EQ(r.geo->coefTable[1], 3.0f);
         }},
        {"texture data with bit 23 stores low 16 bits; log data stores bytes in order",
         [](Logged& r) {
             r.command(4);
             r.word(0x800123);
             r.word(2);
             r.word(0xDEADBEEFu);
             r.word(0x00012345u);
             r.command(20);
             r.word(0x40);
             r.word(1);
             r.word(0x44332211u);
             r.end();
         },
         [](Logged& r) {
             EXPECT_EQ(r.geo->textureRAM[0x123], 0xBEEF);
             EXPECT_EQ(r.geo->textureRAM[0x124], 0x2345);
             EXPECT_EQ(r.geo->logRAM[0x40], 0x11);
             EXPECT_EQ(r.geo->logRAM[0x43], 0x44);
         }},
        {"window fields are 12-bit signed",
         [](Logged& r) {
             r.command(3);
             r.word(0x08000000u | 0x7FF);  // x field 0x800 in bits 16-27, y 0x7FF
             r.word(Rig::windowWord(100, 200));
             for (int k = 0; k < 4; ++k) r.word(Rig::windowWord(-5, 7));
             r.end();
         },
         [](Logged& r) {
             EXPECT_EQ(r.geo->viewport[0], -2048);
             EXPECT_EQ(r.geo->viewport[1], 2047);
             EXPECT_EQ(r.geo->viewport[2], 100);
             EXPECT_EQ(r.geo->viewport[3], 200);
             EXPECT_EQ(r.geo->center[3][0], -5);
             EXPECT_EQ(r.geo->curWindow, 1);
         }},
        {"mode has no FIFO effect; z adjust sets the adjust word",
         [](Logged& r) {
             r.command(7);
             r.word(3);
             r.zAdjust(1.0f);
             r.end();
         },
         [](Logged& r) {
             EXPECT_EQ(r.geo->mode, 3u);
             EXPECT_EQ(r.geo->zAdjust, 0x3F800000);
             EXPECT_EQ(r.log, (std::vector<uint32_t>{8, 0x3F8000, 0xFF000000u}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logged r;
        c.build(r);
        r.walk();
        c.check(r);
    }
}

// Counts from the list are bounded by the list: one command cannot copy past the end of
// the 32,768-word walk, and the FIFO is left idle so the next frame starts clean.
TEST(Model2Walk, DataCommandsEndAtTheListBound) {
    struct Case {
        const char* name;
        uint32_t code, address, count;
    };
    const Case cases[] = {{"texture data", 4, 0x800000, 0xFFFFFFFFu},
                          {"log data", 20, 0, 0x3FFFFFFFu},
                          {"texture parameters", 6, 0, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logged r;
        r.buffer.assign(r.buffer.size(), 0x11);
        r.at = 0;
        r.word(0x80000000u | 400);  // jump to word 100
        r.at = 100;
        r.command(c.code);
        r.word(c.address);
        r.word(c.count);
        r.walk();
        EXPECT_LE(r.log.size(), 4u * 32768u + 3u);
        EXPECT_EQ(r.geo->curCommand, 0u);
        EXPECT_EQ(r.geo->commandsWalked, 2u);
    }
    // Endless inline polygons (every attribute a triangle) also stop at the bound.
    Logged r;
    r.buffer.assign(r.buffer.size(), 0x02);
    r.command(2);
    r.walk();
    EXPECT_LE(r.log.size(), 32768u + 16u);
    EXPECT_EQ(r.geo->commandsWalked, 1u);
}

// ---- stored models ----

struct Stored : Logged {
    // Identity matrix, unit focus, one texture parameter set.
    Stored(uint32_t modeWord, Model2TexParam param, Model2Vertex lightVector) {
        command(11);
        const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (float f : m) word(fbits(f));
        command(9);
        word(fbits(1));
        word(fbits(1));
        command(10);
        word(fbits(lightVector.x));
        word(fbits(lightVector.y));
        word(fbits(lightVector.z));
        command(7);
        word(modeWord);
        command(6);
        word(0);
        word(1);
        word(uint32_t(param.diffuse) | uint32_t(param.ambient) << 8 | uint32_t(param.specularScale) << 16 | param.specularControl << 24);
        word(fbits(1));
    }
    void model(const std::vector<uint32_t>& words, uint32_t count = 0) {
        command(5);
        word(0x200);
        word(uint32_t(words.size()));
        for (uint32_t w : words) word(w);
        command(1);
        word(0);
        word(0);
        word(0x200);
        word(count);
        end();
        log.clear();
        walk();
    }
    static void v(std::vector<uint32_t>& w, float x, float y, float z) {
        w.push_back(fbits(x));
        w.push_back(fbits(y));
        w.push_back(fbits(z));
    }
    // The luma word pushed for the first polygon: after the header (1 + 2 words), the two
    // vertices (6) and the attribute.
    uint32_t lumaWord() const { return log.size() > 10 ? log[10] : 0xFFFFFFFFu; }
};

TEST(Model2Stored, TransformAndLightingTable) {
    {
        SCOPED_TRACE("identity transform pushes the top 24 bits");
        Stored r(2, {100, 20, 0, 0}, {0, 0, 1});
        std::vector<uint32_t> m;
        Stored::v(m, 1, 2, 4);
        Stored::v(m, 0, 0, 1);
        m.push_back(0);
        r.model(m);
        ASSERT_GE(r.log.size(), 6u);
        EXPECT_EQ(r.log[3], 0x3F8000u);
        EXPECT_EQ(r.log[4], 0x400000u);
        EXPECT_EQ(r.log[5], 0x408000u);
        // The terminating attribute, then the closing 0, and no polygon.
        EXPECT_EQ(r.log.back(), 0xFF000000u);
        EXPECT_EQ(r.log[r.log.size() - 2], 0u);
        EXPECT_EQ(r.geo->polyCount, 0);
    }
    struct Case {
        const char* name;
        Model2TexParam param;
        Model2Vertex light;
        uint32_t mode;
        float pz;  // depth of the polygon's plane
        uint32_t expect;
    };
    // A = (0,0,z), B = (1,0,z), P = (0,1,z): N = (0,0,1).
    const Case cases[] = {
        {"diffuse 100 ambient 20 facing", {100, 20, 0, 0}, {0, 0, 1}, 2, 1, 120u << 15},
        {"seen from behind, light on the same side", {100, 20, 0, 0}, {0, 0, -1}, 2, -1, (256u + 120u) << 15},
        {"seen from behind, dotP * dotL < 0: no diffuse", {100, 20, 0, 0}, {0, 0, 1}, 2, -1, (256u + 20u) << 15},
        {"lum over 255 is 255", {250, 50, 0, 0}, {0, 0, 1}, 2, 1, 255u << 15},
        {"negative light gives 0", {0, 0, 0, 0}, {0, 0, 1}, 2, 1, 0},
        // r = 2 * dotL * Nz - Lz = 2 * 0.8 - 0.8 = 0.8 with light (0.6, 0, 0.8).
        {"specular control 5: r^4", {0, 0, 5, 100}, {0.6f, 0, 0.8f}, 3, 1, uint32_t(100 * 0.4096f) << 15},
        {"specular control 200: r^8", {0, 0, 200, 200}, {0.6f, 0, 0.8f}, 3, 1, uint32_t(200 * 0.16777216f) << 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stored r(c.mode, c.param, c.light);
        std::vector<uint32_t> m;
        Stored::v(m, 0, 0, c.pz);
        Stored::v(m, 1, 0, c.pz);
        m.push_back(2 | 0x200 | 0x20000);
        Stored::v(m, 0, 0, 0);
        Stored::v(m, 0, 1, c.pz);
        Stored::v(m, 9, 9, 9);  // fourth-vertex words of a triangle: present, not read
        m.push_back(0);
        r.model(m);
        EXPECT_EQ(r.lumaWord(), c.expect);
    }
}

TEST(Model2Stored, LinkTypesQuadsReadNormalsSpecularAndCount) {
    // Computed normals: the second polygon's normal comes from the points the first kept.
    struct Link {
        const char* name;
        uint32_t first;  // attribute of the first polygon
        bool quad;
        uint32_t expect;  // luma word of the second
    };
    const Link links[] = {
        {"link 0 triangle", 2 | 0 << 8, false, 20u << 15},
        {"link 2 triangle", 2 | 2 << 8, false, 20u << 15},
        {"link 1", 2 | 1 << 8, false, (256u + 120u) << 15},
        {"link 3", 2 | 3 << 8, false, 120u << 15},
        {"link 0 quad keeps Q", 3 | 0 << 8, true, 120u << 15},
    };
    for (const Link& k : links) {
        SCOPED_TRACE(k.name);
        Stored r(2, {100, 20, 0, 0}, {0, 0, 1});
        std::vector<uint32_t> m;
        Stored::v(m, 0, 0, 1);
        Stored::v(m, 1, 0, 1);
        m.push_back(k.first);
        Stored::v(m, 0, 0, 0);
        Stored::v(m, 0, 1, 1);
        Stored::v(m, 1, 0, 1);  // Q of a quad
        m.push_back(2);
        Stored::v(m, 0, 0, 0);
        Stored::v(m, 1, 1, 1);
        Stored::v(m, 0, 0, 0);
        m.push_back(0);
        r.model(m);
        const size_t second = 9 + (k.quad ? 9 : 6);
        ASSERT_GT(r.log.size(), second + 1);
        EXPECT_EQ(r.log[second], 2u);
        EXPECT_EQ(r.log[second + 1], k.expect);
        if (k.quad) {
            EXPECT_EQ(r.log[15], 0x3F8000u);
            EXPECT_EQ(r.log[16], 0u);
            EXPECT_EQ(r.log[17], 0x3F8000u);
        }
    }
    // Normals read from the model; specular by control.
    struct Spec {
        const char* name;
        uint32_t mode, control;
        uint32_t expect;
    };
    const float r1 = 2 * 0.8f * 1.0f - 0.8f;
    const Spec specs[] = {
        {"read normal, no specular", 0, 1, 0},
        {"read normal, control 0", 1, 0, 0},
        {"read normal, control 1", 1, 1, uint32_t(100 * r1) << 15},
        {"read normal, control 3", 1, 3, uint32_t(100 * (r1 * r1)) << 15},
        {"computed normal, control 2", 3, 2, uint32_t(100 * (r1 * r1)) << 15},
    };
    for (const Spec& k : specs) {
        SCOPED_TRACE(k.name);
        Stored r(k.mode, {0, 0, k.control, 100}, {0.6f, 0, 0.8f});
        std::vector<uint32_t> m;
        Stored::v(m, 0, 0, 1);
        Stored::v(m, 1, 0, 1);
        m.push_back(2);
        Stored::v(m, 0, 0, 1);  // normal (used when read)
        Stored::v(m, 0, 1, 1);
        Stored::v(m, 0, 0, 0);
        m.push_back(0);
        r.model(m);
        EXPECT_EQ(r.lumaWord(), k.expect);
    }
    // The count ends the walk before the second polygon.
    {
        Stored r(2, {100, 20, 0, 0}, {0, 0, 1});
        std::vector<uint32_t> m;
        Stored::v(m, 0, 0, 1);
        Stored::v(m, 1, 0, 1);
        for (int k = 0; k < 2; ++k) {
            m.push_back(2);
            Stored::v(m, 0, 0, 0);
            Stored::v(m, 0, 1, 1);
            Stored::v(m, 0, 0, 0);
        }
        m.push_back(0);
        r.model(m, 1);
        EXPECT_EQ(r.log.size(), 3u + 6u + 6u + 1u + 1u);
    }
}

TEST(Model2Stored, TriangleRecordsTakeTenWords) {
    Stored r(2, {100, 20, 0, 0}, {0, 0, 1});
    std::vector<uint32_t> m;
    Stored::v(m, 0, 0, 1);
    Stored::v(m, 1, 0, 1);
    for (int k = 0; k < 2; ++k) {
        m.push_back(2 | 0x200 | 0x20000);
        Stored::v(m, 0, 0, 0);
        Stored::v(m, 0, 1, 1);
        Stored::v(m, 7, 7, 7);
    }
    m.push_back(0);
    r.model(m);
    // Two triangles: header 3 + vertices 6, then per triangle 1 + 1 + 1 + 3 words, then
    // the closing attribute, 0 and the end marker.
    EXPECT_EQ(r.log.size(), 3u + 6u + 2u * 6u + 1u + 1u + 1u);
}

// A model that runs to the end of its memory reads zeros there, never past the array.
TEST(Model2Stored, ModelsRunningPastTheEndReadZero) {
    for (const bool rom : {false, true}) {
        SCOPED_TRACE(rom ? "polygon ROM" : "polygon RAM");
        std::vector<uint8_t> image(64, 0);
        for (size_t i = 0; i < image.size(); i += 4) image[i] = 0x02, image[i + 1] = 0x02;
        Logged r0;
        Rig& r = r0;
        std::unique_ptr<Model2Geometry> romGeo;
        if (rom) {
            r.geo = std::make_unique<Model2Geometry>(image, std::span<const uint8_t>{});
            r.geo->pushLog = &r0.log;
            r.video = std::make_unique<Model2Video>(*r.geo);
            // The 256 zero words after the image are filled too: only the bound stops the model.
            std::fill(r.geo->polygonROM.begin(), r.geo->polygonROM.end(), 0x0202u);
        } else {
            std::fill(r.geo->polygonRAM0.begin(), r.geo->polygonRAM0.end(), 0x0202u);
        }
        r.command(7);
        r.word(2);
        r.command(1);
        r.word(0);
        r.word(0);
        r.word(rom ? 0x800000u | 8 : 0x7FF0u);
        r.word(0xFFFFFFFFu);
        r.end();
        r.walk();
        EXPECT_EQ(r0.log.back(), 0xFF000000u);
        EXPECT_EQ(r.geo->curCommand, 0u);
    }
}

// A reset geometrizer is the one just built: a list that draws the model stored by an
// earlier frame, under its matrix and light, finds nothing stored, and the next lit
// frame draws as on a fresh geometrizer.
TEST(Model2Stored, ResetForgetsEarlierFrames) {
    auto storedOnly = [](Rig& r) {
        r.frame();
        r.window(0, 0, 495, 384, 248, 192);
        r.command(1);
        r.word(0x800000 | 0x4000);
        r.word(0x800000);
        r.word(0x100);
        r.word(0);
        r.end();
    };
    Rig fresh, used;
    testing::litScene(fresh);
    fresh.walk();
    const std::vector<uint32_t> lit = fresh.software();
    ASSERT_GT(fresh.geo->polyCount, 0);

    testing::litScene(used);
    used.walk();
    storedOnly(used);
    used.walk();
    ASSERT_GT(used.geo->polyCount, 0);  // without a reset the stored model is still there

    used.geo->reset();
    used.geo->crtcX = used.geo->renderX = used.geo->crtcY = used.geo->renderY = 0;
    used.geo->masterZClip = 255;
    storedOnly(used);
    used.walk();
    EXPECT_EQ(used.geo->polyCount, 0);
    used.geo->reset();
    used.geo->crtcX = used.geo->renderX = used.geo->crtcY = used.geo->renderY = 0;
    used.geo->masterZClip = 255;
    testing::litScene(used);
    used.walk();
    EXPECT_EQ(used.geo->polyCount, fresh.geo->polyCount);
    EXPECT_EQ(used.software(), lit);
}

// ---- polygon processing ----

TEST(Model2Process, FloatToZTable) {
    const int32_t one = 0x3F800000;
    struct Case {
        float z;
        int32_t adjust;
        uint16_t key;
    } cases[] = {{1.0f, one, 0x1000},     {2.0f, one, 0x2000}, {1.9999f, one, 0x2000}, {0.5f, one, 0x0800},
                 {-1.0f, one, 0},         {-1.0f, 0, 0},       {1e10f, one, 0xFFFF},   {1e-30f, 0, 0xFFFF},
                 {std::ldexp(1.0f, -12), one, 1}, {std::ldexp(1.0f, -11), one, 2}, {std::ldexp(1.0f, -13), one, 0}};
    for (const Case& c : cases) EXPECT_EQ(Model2Geometry::floatToZ(c.z, c.adjust), c.key) << c.z;
}

TEST(Model2Process, ClipperTable) {
    Model2Vertex quad[4] = {{0, 0, 1, 0, 0}, {10, 0, 1, 10, 0}, {10, 10, 1, 10, 10}, {0, 10, 1, 0, 10}};
    Model2Vertex out[8];
    // Wholly inside: unchanged, same order.
    ASSERT_EQ(Model2Geometry::clip(quad, 3, {1, 0, 0, -100}, out), 3);
    EXPECT_EQ(out[1].x, 10);
    // x >= 5 cuts the quad: 4 vertices, the new ones interpolate u.
    ASSERT_EQ(Model2Geometry::clip(quad, 4, {1, 0, 0, 5}, out), 4);
    EXPECT_EQ(out[0].x, 5);
    EXPECT_EQ(out[0].u, 5);
    // A corner cut gains one vertex; four cuts never exceed 8.
    Model2Vertex a[8], b[8];
    std::copy(quad, quad + 4, a);
    int n = 4;
    const Model2Plane planes[4] = {{0.7071f, 0.7071f, 0, 1}, {-0.7071f, 0.7071f, 0, -6}, {-0.7071f, -0.7071f, 0, -13}, {0.7071f, -0.7071f, 0, -6}};
    for (const Model2Plane& p : planes) {
        const int before = n;
        n = Model2Geometry::clip(a, n, p, b);
        EXPECT_LE(n, before + 1);
        std::copy(b, b + n, a);
    }
    EXPECT_EQ(n, 8);
    EXPECT_EQ(Model2Geometry::clip(quad, 0, planes[0], out), 0);
    // NaN vertices add no intersection.
    Model2Vertex bad[3] = {{std::nanf(""), 0, 1}, {1, 0, 1}, {1, 1, 1}};
    EXPECT_EQ(Model2Geometry::clip(bad, 3, {1, 0, 0, 0.5f}, out), 2);
}

// Builds one polygon through the list and reports what was stored.
struct One : Rig {
    One() {
        fullWindow();
        zAdjust(1.0f);
    }
    void tri(float z0, float z1, float z2, uint32_t attr, uint32_t lumaWord = 0) {
        const uint32_t h = header(0, 0, 0, 0);
        command(2);
        word(0x800000);
        word(h);
        auto eye = [&](float sx, float sy, float z) {
            word(fbits(sx * z));
            word(fbits(-sy * z));
            word(fbits(z));
        };
        eye(10, 10, z0);
        eye(100, 10, z1);
        word(attr);
        word(lumaWord << 8);
        word(fbits(1));
        eye(50, 100, z2);
        word(0);
    }
};

TEST(Model2Process, CullingTable) {
    struct Case {
        const char* name;
        float z;
        uint32_t attr;
        uint32_t lumaWord;
        uint8_t masterZClip;
        int stored;
    } cases[] = {
        {"ordinary triangle", 1.0f, 2 | 0x200 | 0x400, 0, 255, 1},
        {"link type 0 is culled", 1.0f, 2 | 0x400, 0, 255, 0},
        {"behind the eye", -1.0f, 2 | 0x200 | 0x400, 0, 255, 0},
        {"zmin 0.001 with masterZClip 255 stays", 0.001f, 2 | 0x200 | 0x400, 0, 255, 1},
        {"zmin 0.001 with masterZClip 100 is culled", 0.001f, 2 | 0x200 | 0x400, 0, 100, 0},
        {"zmin 0.02 with masterZClip 100: the ordinary tests", 0.02f, 2 | 0x200 | 0x400, 0, 100, 1},
        {"back face", 1.0f, 2 | 0x200 | 0x400, 0x800000, 255, 0},
        {"back face, two-sided", 1.0f, 2 | 0x200 | 0x400 | 0x20000, 0x800000, 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        One r;
        r.tri(c.z, c.z, c.z, c.attr, c.lumaWord);
        r.end();
        r.geo->masterZClip = c.masterZClip;
        r.walk();
        EXPECT_EQ(r.geo->polyCount, c.stored);
    }
}

TEST(Model2Process, KeysOrderAndStripSharing) {
    One r;
    // Depth selection 3: 1e10 sorts to 0xFFFF. Depth selection 2: the farthest vertex.
    r.tri(1, 1, 1, 2 | 0x200 | 0xC00);
    r.tri(1, 2, 1, 2 | 0x200 | 0x800);
    r.end();
    r.walk();
    ASSERT_EQ(r.geo->polyCount, 2);
    EXPECT_EQ(r.geo->polys[0].z, 0xFFFF);
    EXPECT_EQ(r.geo->polys[1].z, 0x2000);
    EXPECT_EQ(r.geo->minZ, 0x2000);
    EXPECT_EQ(r.geo->maxZ, 0xFFFF);
    // Inside all planes: V0 = P1, V1 = P0, V2 = P2.
    EXPECT_EQ(r.geo->polys[0].numVertices, 3);
    EXPECT_EQ(r.geo->polyVerts[0].x, 100);
    EXPECT_EQ(r.geo->polyVerts[1].x, 10);
    EXPECT_EQ(r.geo->polyVerts[2].x, 50);

    // A culled (link 0) triangle still hands its vertices to the next one of the strip.
    One s;
    const uint32_t h = s.header(0, 0, 0, 0);
    s.command(2);
    s.word(0x800000);
    s.word(h);
    for (float f : {10.f, -10.f, 1.f, 100.f, -10.f, 1.f}) s.word(fbits(f));
    s.word(2 | 0x400);  // link 0: culled, words 2-7 = 11-16
    s.word(0);
    s.word(fbits(1));
    for (float f : {50.f, -100.f, 1.f}) s.word(fbits(f));
    s.word(2 | 0x100 | 0x400);  // link 1 of the next: its P0, P1 are the previous P2 (twice)
    s.word(0);
    s.word(fbits(1));
    for (float f : {200.f, -100.f, 1.f}) s.word(fbits(f));
    s.word(0);
    s.end();
    s.walk();
    // Only the second is stored; its P0 and P1 were the first one's P2.
    ASSERT_EQ(s.geo->polyCount, 1);
    EXPECT_EQ(s.geo->polyVerts[0].x, 50);
    EXPECT_EQ(s.geo->polyVerts[1].x, 50);
    EXPECT_EQ(s.geo->commandBuffer[5], fbits(200.f) >> 8);
}

TEST(Model2Process, StoreHoldsAtMost32767Polygons) {
    // More polygons than one walk's list can hold: fed straight into the FIFO.
    One big;
    const uint32_t h = big.header(0, 0, 0, 0);
    big.walk();
    big.geo->push(1);
    for (uint32_t w : {0x800000u, h, fbits(10.f) >> 8, fbits(-10.f) >> 8, fbits(1.f) >> 8, fbits(100.f) >> 8, fbits(-10.f) >> 8, fbits(1.f) >> 8})
        big.geo->push(w);
    for (int k = 0; k < 32768; ++k) {
        big.geo->push(1 | 0x300 | 0x400 | 0x20000);
        big.geo->push(0);
        big.geo->push(fbits(1) >> 8);
        for (float f : {100.f, -100.f, 1.f, 10.f, -100.f, 1.f}) big.geo->push(fbits(f) >> 8);
    }
    EXPECT_EQ(big.geo->polyCount, 32767);
}

}  // namespace
}  // namespace vantile::model2
