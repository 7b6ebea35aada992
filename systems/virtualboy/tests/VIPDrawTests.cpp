// World and object drawing into the frame buffers, one game frame at a time.
#include "systems/virtualboy/VIP.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace vantile;
using namespace vantile::vb;

namespace {

struct Scene {
    VIP vip;
    Scene() {
        vip.writeRegister(0x42, 0x0002);
        vip.writeRegister(0x60, 0xE4);  // GPLT0: p -> p
        vip.writeRegister(0x68, 0xE4);  // JPLT0
        // Character 1: every pixel 3; character 2: only pixel 0 of row 0 set to 1.
        for (int r = 0; r < 8; ++r) vip.vram[(0x6000 + 16) / 2 + r] = 0xFFFF;
        vip.vram[(0x6000 + 32) / 2] = 0x0001;
    }
    uint16_t* world(int w) { return &vip.vram[0x1EC00 + 16 * w]; }
    uint16_t* object(int n) { return &vip.vram[0x1F000 + 4 * n]; }
    uint16_t& cell(int map, int cx, int cy) { return vip.vram[(0x20000 + 0x2000 * map) / 2 + 64 * cy + cx]; }
    void draw() {
        vip.handleEvents(vip.frameStart + VIP::frameCycles);
        vip.handleEvents(vip.frameStart + 56000);
    }
    int pixel(int eye, int x, int y) const {
        const uint16_t w = vip.vram[static_cast<size_t>((0x10000 * eye + 0x8000 * vip.drawBuffer) / 2 + 32 * x + y / 8)];
        return (w >> (2 * (y % 8))) & 3;
    }
    int count(int eye, int shade) const {
        int n = 0;
        for (int x = 0; x < 384; ++x)
            for (int y = 0; y < 224; ++y) n += pixel(eye, x, y) == shade;
        return n;
    }
};

TEST(VIPDraw, EndBitAtWorld31LeavesTheBackground) {
    Scene s;
    s.vip.writeRegister(0x70, 2);
    s.world(31)[0] = 0xC040;
    s.world(30)[0] = 0xC000;  // would draw, but lies behind the end
    s.draw();                  // block 0 still uses the old background
    s.draw();
    EXPECT_EQ(s.count(0, 2), 384 * 224);
    EXPECT_EQ(s.count(1, 2), 384 * 224);
}

TEST(VIPDraw, NormalWorldSizeParallaxAndWidthMinusOne) {
    Scene s;
    for (int cx = 0; cx < 64; ++cx)
        for (int cy = 0; cy < 64; ++cy) s.cell(0, cx, cy) = 1;
    uint16_t* w = s.world(31);
    w[0] = 0xC000;
    w[1] = 100;  // screen x
    w[2] = 2;    // parallax: left at 98, right at 102
    w[3] = 50;
    w[7] = 7;    // 8 columns
    w[8] = 0;    // 8 rows
    s.world(30)[0] = 0x0040;
    s.draw();
    EXPECT_EQ(s.count(0, 3), 64);
    EXPECT_EQ(s.pixel(0, 98, 50), 3);
    EXPECT_EQ(s.pixel(0, 105, 57), 3);
    EXPECT_EQ(s.pixel(0, 106, 57), 0);
    EXPECT_EQ(s.pixel(1, 102, 50), 3);
    EXPECT_EQ(s.pixel(1, 101, 50), 0);
    w[7] = 0xFFFF;  // width field -1
    s.draw();
    EXPECT_EQ(s.count(0, 3), 0);
}

TEST(VIPDraw, MapSpansOverplaneAndAffineCopy) {
    {
        Scene s;  // SX 3, SY 1: 8 maps, 4 across; map x wraps every 2,048 pixels
        s.cell(2, 0, 0) = 1;  // map 2 is the third across
        uint16_t* w = s.world(31);
        w[0] = 0xC000 | 3 << 10 | 1 << 8;
        w[4] = static_cast<uint16_t>(1024 + 2048);
        w[7] = 7;
        w[8] = 0;
        s.world(30)[0] = 0x0040;
        s.draw();
        EXPECT_EQ(s.pixel(0, 0, 0), 3);
    }
    {
        Scene s;  // overplane for map coordinates outside the area
        s.vip.vram[0x10000 + 0x100] = 2;  // overplane cell: character 2
        s.cell(0, 63, 0) = 1;
        uint16_t* w = s.world(31);
        w[0] = 0xC080;
        w[4] = static_cast<uint16_t>(-8);
        w[7] = 0;
        w[8] = 0;
        w[10] = 0x100;
        s.world(30)[0] = 0x0040;
        s.draw();
        EXPECT_EQ(s.pixel(0, 0, 0), 1);
        w[0] = 0xC000;  // without it: the area's last column
        s.draw();
        EXPECT_EQ(s.pixel(0, 0, 0), 3);
    }
    {
        Scene s;  // affine, one row, x step 1.0: the map row unscaled
        for (int cx = 0; cx < 4; ++cx) s.cell(0, cx, 0) = static_cast<uint16_t>(cx % 2 ? 1 : 0);
        uint16_t* w = s.world(31);
        w[0] = 0xC000 | 2 << 12;
        w[3] = 10;
        w[7] = 31;
        w[8] = 0;
        w[9] = 0x200;
        uint16_t* p = &s.vip.vram[0x10000 + 0x200];
        p[0] = 0;
        p[1] = 0;
        p[2] = 0;
        p[3] = 0x200;
        p[4] = 0;
        s.world(30)[0] = 0x0040;
        s.draw();
        for (int x = 0; x < 32; ++x) EXPECT_EQ(s.pixel(0, x, 10), (x / 8) % 2 ? 3 : 0) << x;
        EXPECT_EQ(s.pixel(0, 0, 11), 0);
    }
}

// A world in front covers the one behind only with its opaque pixels, and the background
// colour shows where no world reaches, also through a front world's transparent pixels;
// the front world's edges cut 8-pixel groups of the screen.
TEST(VIPDraw, FrontWorldHidesBehindOnlyWhereOpaque) {
    Scene s;
    s.vip.writeRegister(0x70, 2);
    for (int cx = 0; cx < 64; ++cx)
        for (int cy = 0; cy < 64; ++cy) {
            s.cell(0, cx, cy) = 1;  // every pixel 3
            s.cell(1, cx, cy) = 2;  // pixel 0 of row 0 at 1
        }
    uint16_t* back = s.world(31);
    back[0] = 0xC000;
    back[1] = 5;  // columns 5-383
    back[7] = 378;
    back[8] = 223;
    uint16_t* front = s.world(30);
    front[0] = 0xC001;  // map 1
    front[1] = 3;       // columns 3-16, rows 10-30
    front[3] = 10;
    front[7] = 13;
    front[8] = 20;
    s.world(29)[0] = 0x0040;
    s.draw();
    s.draw();  // block 0 takes the new background colour from the second frame on
    for (int eye = 0; eye < 2; ++eye) {
        for (int y : {10, 18, 26}) {
            EXPECT_EQ(s.pixel(eye, 3, y), 1);
            EXPECT_EQ(s.pixel(eye, 11, y), 1);
            EXPECT_EQ(s.pixel(eye, 4, y), 2);   // the front world's transparent pixel, nothing behind
            EXPECT_EQ(s.pixel(eye, 12, y), 3);  // the back world through it
        }
        EXPECT_EQ(s.pixel(eye, 3, 11), 2);
        EXPECT_EQ(s.pixel(eye, 19, 10), 3);
        EXPECT_EQ(s.count(eye, 1), 6);
        EXPECT_EQ(s.count(eye, 2), 5 * 224 - 3);
        EXPECT_EQ(s.count(eye, 3), 379 * 224 - 3);
    }
}

TEST(VIPDraw, ObjectGroupsAndPriority) {
    Scene s;
    s.vip.writeRegister(0x4E, 1);  // SPT3: objects 0-1 (SPT2 0 -> start 1? no: start = SPT2 + 1)
    s.vip.writeRegister(0x4C, 1023);
    // Group 3 = objects 0..1 (start wraps from 1024 to 0).
    uint16_t* a = s.object(0);
    a[0] = 20;
    a[1] = 0x8000;
    a[2] = 250;  // -6: rows 0 and 1
    a[3] = 2 | 0x4000;
    s.vip.writeRegister(0x6A, 0xFC);  // JPLT1: p 1 -> 3
    uint16_t* b = s.object(1);
    b[0] = 20;
    b[1] = 0x8000;
    b[2] = 250;
    b[3] = 1;
    s.world(31)[0] = 0xC000 | 3 << 12;
    s.world(30)[0] = 0x0040;
    s.draw();
    // Object 0 (character 2, one pixel at row 0) is in front of object 1; its row 6 is screen row 0.
    EXPECT_EQ(s.pixel(0, 20, 1), 3);
    EXPECT_EQ(s.pixel(0, 21, 1), 3);
    EXPECT_EQ(s.pixel(0, 20, 2), 0);
    EXPECT_EQ(s.count(0, 3), 16);
    EXPECT_EQ(s.count(1, 3), 0);
}

TEST(VIPDraw, SecondObjectWorldUsesGroupTwo) {
    Scene s;
    s.vip.writeRegister(0x48, 0);
    s.vip.writeRegister(0x4A, 5);   // group 1: 1-5
    s.vip.writeRegister(0x4C, 6);   // group 2: object 6
    s.vip.writeRegister(0x4E, 7);   // group 3: object 7
    uint16_t* o6 = s.object(6);
    o6[0] = 100; o6[1] = 0x4000; o6[2] = 100; o6[3] = 1;
    uint16_t* o7 = s.object(7);
    o7[0] = 0; o7[1] = 0x8000; o7[2] = 0; o7[3] = 1;
    s.world(31)[0] = 0xC000 | 3 << 12;
    s.world(30)[0] = 0xC000 | 3 << 12;
    s.world(29)[0] = 0x0040;
    s.draw();
    EXPECT_EQ(s.count(0, 3), 64);  // object 7 by group 3
    EXPECT_EQ(s.count(1, 3), 64);  // object 6 by group 2
}

// Every kind of world at once over pseudo-random characters, maps and attributes: flipped
// cells, all palettes, map spans, the overplane, line shifts, affine rows stepping both
// ways, worlds and objects clipped at the screen edges. Pins both eyes' pictures so a
// faster drawing path must give the same pixels.
TEST(VIPDraw, MixedScenePicturePinned) {
    Scene s;
    uint32_t seed = 12345;
    auto next = [&] { return static_cast<uint16_t>((seed = seed * 1664525u + 1013904223u) >> 16); };
    for (auto& w : s.vip.vram) w = next();
    for (int i = 0; i < 4; ++i) {
        s.vip.writeRegister(0x60 + 2 * i, next() & 0xFF);
        s.vip.writeRegister(0x68 + 2 * i, next() & 0xFF);
    }
    s.vip.writeRegister(0x4E, 300);  // objects 0-300 in group 3, 301-... in group 2
    s.vip.writeRegister(0x4C, 700);
    const struct {
        uint16_t head;
        int16_t x, parallax, y, mapX, mapParallax, mapY, w, h;
        uint16_t params;
    } worlds[] = {
        {0xC000 | 1 << 10, -5, 3, -3, 100, -4, 37, 400, 240, 0},          // normal, two maps across
        {0x8080 | 2 << 8, 17, -9, 30, -600, 7, 900, 200, 90, 0},          // left only, overplane
        {0xC000 | 1 << 12 | 3 << 10, 3, 2, 11, 45, 1, -13, 370, 200, 0x1000},  // line shifts
        {0xC000 | 3 << 12, 0, 0, 0, 0, 0, 0, 0, 0, 0},                    // objects, group 3
        {0xC000 | 2 << 12 | 1 << 10 | 1 << 8, -20, 4, -8, 0, 0, 0, 420, 240, 0x2000},  // affine
        {0x4080 | 2 << 12, 50, -6, 100, 0, 0, 0, 250, 100, 0x4000},       // affine, right only, overplane
        {0xC000 | 3 << 12, 0, 0, 0, 0, 0, 0, 0, 0, 0},                    // objects, group 2
        {0xC000, 380, 5, 220, 3, 0, 5, 30, 10, 0},                        // cut by the right and bottom edges
    };
    for (int i = 0; i < 8; ++i) {
        const auto& d = worlds[i];
        uint16_t* a = s.world(31 - i);
        const int16_t fields[] = {d.x, d.parallax, d.y, d.mapX, d.mapParallax, d.mapY, d.w, d.h};
        a[0] = d.head;
        for (int k = 0; k < 8; ++k) a[1 + k] = static_cast<uint16_t>(fields[k]);
        a[9] = d.params;
        a[10] = static_cast<uint16_t>(next() & 0x7FFF);
    }
    s.world(23)[0] = 0x0040;
    // Affine rows: moderate, signed steps so the map is scaled, mirrored and sheared.
    for (uint32_t base : {0x2000u, 0x4000u})
        for (int r = 0; r < 224; ++r) {
            uint16_t* p = &s.vip.vram[0x10000 + base + 8 * r];
            p[3] = static_cast<uint16_t>(static_cast<int>(next() % 1537) - 768);
            p[4] = static_cast<uint16_t>(static_cast<int>(next() % 513) - 256);
            p[1] = static_cast<uint16_t>(static_cast<int>(next() % 41) - 20);
        }
    for (int n = 0; n < 1024; ++n) {
        uint16_t* o = s.object(n);
        o[0] = static_cast<uint16_t>(static_cast<int>(next() % 400) - 8);
        o[1] = static_cast<uint16_t>((next() & 0xC000) | (next() % 9));
    }
    s.draw();
    uint64_t h = 1469598103934665603ull;
    for (int eye = 0; eye < 2; ++eye)
        for (int x = 0; x < 384; ++x)
            for (int y = 0; y < 224; ++y) h = (h ^ static_cast<uint64_t>(s.pixel(eye, x, y))) * 1099511628211ull;
    EXPECT_EQ(h, 0xa731da0554cf6f50u) << std::hex << h;
}

}  // namespace
