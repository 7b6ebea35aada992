// VDP1 command lists built by hand in VRAM: the list walk and its end budget, every
// command kind with the colour modes and Gouraud shading, clipping, the colour
// calculations, frame changes with their erases, and a pinned busy frame.
#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "systems/saturn/tests/SaturnFixture.hpp"
#include "systems/saturn/video/VDP1.hpp"
#include "systems/saturn/video/VDP2.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace vantile;
using namespace vantile::saturn;

namespace {

constexpr int64_t none = INT64_MAX;

struct Host : VDP1Host {
    int64_t now = 1000, endAt = none;
    int endedNow = 0;
    int64_t vdp1Now() const override { return now; }
    bool vdp1EndPending() const override { return endAt != none; }
    void vdp1SetEnd(int64_t at) override { endAt = at; }
    void vdp1EndedNow() override { endAt = none, ++endedNow; }
};

struct Cmd {
    uint16_t control = 0, link = 0, pmod = 0, colr = 0, charAddr = 0, size = 0;
    std::array<int, 8> xy{};  // A, B, C, D
    uint16_t gouraud = 0;
};

constexpr uint32_t texAddr = 0x10000, tableAddr = 0x18000, shadeAddr = 0x1C000;
constexpr uint16_t rgbGrey = 0x8000 | 16 << 10 | 16 << 5 | 16;

class VDP1Draw : public ::testing::Test {
protected:
    Host host;
    VDP1 v{&host};

    void SetUp() override {
        v.switches = {};
        v.sysClipX = 511, v.sysClipY = 255;
    }
    void w16(uint32_t a, uint16_t x) {
        v.vram[a & 0x7FFFF] = uint8_t(x >> 8);
        v.vram[(a + 1) & 0x7FFFF] = uint8_t(x);
    }
    void put(uint32_t at, const Cmd& c) {
        const uint16_t words[] = {c.control, c.link, c.pmod, c.colr, c.charAddr, c.size};
        for (int i = 0; i < 6; ++i) w16(at + 2 * i, words[i]);
        for (int i = 0; i < 8; ++i) w16(at + 12 + 2 * i, uint16_t(c.xy[i] & 0x1FFF));
        w16(at + 28, c.gouraud);
    }
    void end(uint32_t at) { w16(at, 0x8000); }
    // A single command followed by the end.
    void one(const Cmd& c) {
        put(0, c);
        end(32);
    }
    void run() { v.writeRegister(VDP1::PTMR, 1); }
    uint16_t px(int x, int y, int buffer = -1) const {
        const auto& fb = v.frameBuffers[buffer < 0 ? v.drawBuffer : buffer];
        return uint16_t(fb[y * 1024 + x * 2] << 8 | fb[y * 1024 + x * 2 + 1]);
    }
    void setPx(int x, int y, uint16_t c) {
        auto& fb = v.frameBuffers[v.drawBuffer];
        fb[y * 1024 + x * 2] = uint8_t(c >> 8);
        fb[y * 1024 + x * 2 + 1] = uint8_t(c);
    }
    void fill(int buffer, uint16_t c) {
        for (size_t i = 0; i < VDP1::frameBufferSize; i += 2)
            v.frameBuffers[buffer][i] = uint8_t(c >> 8), v.frameBuffers[buffer][i + 1] = uint8_t(c);
    }
    // Four Gouraud entries at shadeAddr.
    void shades(std::array<uint16_t, 4> g) {
        for (int k = 0; k < 4; ++k) w16(shadeAddr + 2 * k, g[k]);
    }
    static uint16_t rgb(int r, int g, int b) { return uint16_t(0x8000 | b << 10 | g << 5 | r); }
    // The drawn dots' bounding box (dots that differ from `bg`).
    std::array<int, 4> box(uint16_t bg = 0) const {
        std::array<int, 4> b{9999, 9999, -1, -1};
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 512; ++x)
                if (px(x, y) != bg) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
        return b;
    }
};

// ---- The list walk

TEST_F(VDP1Draw, EndBudgetAndEndStatus) {
    // The end alone: one command, 88 cycles; EDSR keeps the previous list's end in bit 0.
    end(0);
    run();
    EXPECT_EQ(host.endAt, 1000 + 88);
    EXPECT_EQ(v.readRegister(VDP1::EDSR), 0);
    host.endAt = none;
    v.drawingEnded();  // the SCU's timed service
    EXPECT_EQ(v.readRegister(VDP1::EDSR), 2);
    host.now = 5000;
    run();
    EXPECT_EQ(v.readRegister(VDP1::EDSR), 1);
    EXPECT_EQ(host.endAt, 5088);
    // A start while the earlier end is still due ends that one first.
    run();
    EXPECT_EQ(host.endedNow, 1);
    EXPECT_EQ(v.readRegister(VDP1::EDSR), 1);
    // Three commands, then a list with no end: 4096 commands.
    host.endAt = none;
    put(0, {}), put(32, {}), end(64);
    run();
    EXPECT_EQ(host.endAt, 5000 + 64 + 24 * 3);
    EXPECT_EQ(v.readRegister(VDP1::COPR), 64 / 8);
    EXPECT_EQ(v.readRegister(VDP1::LOPR), 32 / 8);
    host.endAt = none;
    std::fill(v.vram.begin(), v.vram.end(), uint8_t(0));
    run();
    EXPECT_EQ(v.lastListCommands, 4096);
    EXPECT_EQ(host.endAt, 5000 + 64 + 24 * 4096);
    EXPECT_EQ(v.readRegister(VDP1::COPR), 4095 * 4);
    // The instant switch ends at once.
    host.endAt = none;
    v.switches.instant = true;
    end(0);
    run();
    EXPECT_EQ(host.endAt, none);
    EXPECT_EQ(v.readRegister(VDP1::EDSR) & 2, 2);
}

// A host whose end signal starts the list again, as an SCU DMA on the sprite-end factor
// writing PTMR would: with the instant switch the restarted list waits for its time.
TEST(VDP1Restart, ListRestartedByTheEndSignalDoesNotRecurse) {
    struct Restarting : Host {
        VDP1* vdp1 = nullptr;
        int starts = 0;
        void vdp1EndedNow() override {
            Host::vdp1EndedNow();
            if (++starts < 100000) vdp1->writeRegister(VDP1::PTMR, 1);
        }
    } host;
    VDP1 v(&host);
    host.vdp1 = &v;
    v.switches = {};
    v.switches.instant = true;
    v.vram[0] = 0x80;  // an empty list
    v.writeRegister(VDP1::PTMR, 1);
    EXPECT_EQ(host.starts, 1);
    EXPECT_EQ(host.endAt, 1000 + 88);  // the restarted list ends through the SCU
}

TEST_F(VDP1Draw, JumpCallReturnAndSkip) {
    // Each drawing command is a one-dot line at x = its slot, so the dots show the path.
    auto dot = [&](uint32_t at, uint16_t control, uint32_t link, int x) {
        Cmd c;
        c.control = uint16_t(control | 6);
        c.link = uint16_t(link / 8);
        c.colr = 0x8001;
        c.xy = {x, 0, x, 0};
        put(at, c);
    };
    dot(0x000, 0x4000 | 0x1000, 0x100, 0);  // skipped, still jumps to 0x100
    dot(0x100, 0x3000, 0, 1);               // return with none pending: next command
    dot(0x120, 0x2000, 0x200, 2);           // call 0x200
    dot(0x140, 0x0000, 0, 9);               // after the return
    end(0x160);
    dot(0x200, 0x2000, 0x300, 3);  // call inside a call: keeps the first return address
    dot(0x220, 0x0000, 0, 7);      // never reached
    dot(0x300, 0x3000, 0, 4);      // return to 0x140
    run();
    const std::pair<int, bool> expect[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, true}, {7, false}, {9, true}};
    for (auto [x, drawn] : expect) EXPECT_EQ(px(x, 0) == 0x8001, drawn) << x;
    EXPECT_EQ(v.lastListCommands, 7);
}

TEST_F(VDP1Draw, RegisterReadsAndWrites) {
    v.writeRegister(VDP1::TVMR, 0x000B);
    v.writeRegister(VDP1::FBCR, 0x001E);
    v.writeRegister(VDP1::PTMR, 0x0006);  // masked to 2: no start
    EXPECT_EQ(v.ptmr(), 2);
    EXPECT_EQ(host.endAt, none);
    EXPECT_EQ(v.readRegister(VDP1::MODR), 0x1000 | 0x100 | 0xF0 | 0xB);
    EXPECT_EQ(v.readRegister(0x16 + 0x20), v.readRegister(VDP1::MODR));  // offsets masked
    v.writeRegister(VDP1::ENDR, 0xFFFF);  // the end register does nothing
    v.writeRegister(VDP1::EDSR, 0x0003);  // read-only
    EXPECT_EQ(v.readRegister(VDP1::EDSR), 0);
    EXPECT_EQ(v.readRegister(VDP1::TVMR), 0);
    EXPECT_EQ(v.readRegister(VDP1::ENDR), 0);
}

// ---- Commands and colour modes

// The texture row 1, 0, 2, end, 3, end, 4, 5 in each colour mode; the first end code is
// skipped and the second ends the row, 0 is transparent; bits 7 and 6 turn those off.
TEST_F(VDP1Draw, ColourModesEndCodesAndTransparentDots) {
    struct Mode {
        int cm;
        uint16_t colr;
        std::array<uint16_t, 8> expect;  // colours of the eight texels
    } modes[] = {
        {0, 0x1230, {0x1231, 0x1230, 0x1232, 0x123F, 0x1233, 0x123F, 0x1234, 0x1235}},
        {1, tableAddr / 8, {0x8003, 0x8000, 0x8006, 0x802D, 0x8009, 0x802D, 0x800C, 0x800F}},
        {2, 0x12C0, {0x12C1, 0x12C0, 0x12C2, 0x12FF, 0x12C3, 0x12FF, 0x12C4, 0x12C5}},
        {3, 0x1280, {0x12C1, 0x1280, 0x1282, 0x12FF, 0x12C3, 0x12FF, 0x1284, 0x1285}},
        {4, 0x1200, {0x1241, 0x1200, 0x1282, 0x12FF, 0x12C3, 0x12FF, 0x1204, 0x1205}},
        {5, 0, {0x8001, 0x0000, 0x8002, 0x7FFF, 0x8003, 0x7FFF, 0x8004, 0x8005}},
    };
    for (int t = 0; t < 16; ++t) w16(tableAddr + 2 * t, uint16_t(0x8000 | t * 3));
    const uint8_t nibbles[] = {0x10, 0x2F, 0x3F, 0x45};
    const uint8_t bytes[] = {0x41, 0, 0x82, 0xFF, 0xC3, 0xFF, 4, 5};
    const uint16_t words[] = {0x8001, 0, 0x8002, 0x7FFF, 0x8003, 0x7FFF, 0x8004, 0x8005};
    constexpr uint16_t bg = 0x0BAD;
    for (int kind : {0, 1, 2}) {  // normal, scaled (A to C), distorted
        for (const Mode& m : modes) {
            for (uint16_t extra : {uint16_t(0), uint16_t(0x80), uint16_t(0x40)}) {
                for (int i = 0; i < 16; ++i) v.vram[texAddr + i] = 0;
                for (int i = 0; i < 8; ++i) {
                    if (m.cm <= 1 && i < 4) v.vram[texAddr + i] = nibbles[i];
                    if (m.cm >= 2 && m.cm <= 4) v.vram[texAddr + i] = bytes[i];
                    if (m.cm == 5) w16(texAddr + 2 * i, words[i]);
                }
                fill(0, bg);
                Cmd c;
                c.control = uint16_t(kind);
                c.pmod = uint16_t(m.cm << 3 | extra);
                c.colr = m.colr;
                c.charAddr = texAddr / 8;
                c.size = 0x0101;  // 8 x 1
                c.xy = {0, 0, 7, 0, 7, 0, 0, 0};
                one(c);
                run();
                for (int i = 0; i < 8; ++i) {
                    uint16_t want = m.expect[i];
                    if (i == 1 && !(extra & 0x40)) want = bg;               // transparent
                    if (!(extra & 0x80) && (i == 3 || i >= 5)) want = bg;  // end codes
                    EXPECT_EQ(px(i, 0), want) << "kind " << kind << " mode " << m.cm << " extra " << extra << " dot " << i;
                }
            }
        }
    }
}

// Gouraud shading: the four entries land on the corners (the two ends of a line); a dot
// without bit 15 is not shaded.
TEST_F(VDP1Draw, GouraudOnEachCommandKind) {
    shades({rgb(16, 16, 16), rgb(31, 16, 16), rgb(0, 0, 0), rgb(16, 20, 16)});
    for (int i = 0; i < 64; ++i) w16(texAddr + 2 * i, rgbGrey);
    struct Kind {
        int number;
        bool lineOnly;
    } kinds[] = {{0, false}, {1, false}, {2, false}, {4, false}, {5, false}, {6, true}};
    for (const Kind& k : kinds) {
        for (uint16_t colour : {rgbGrey, uint16_t(0x0042)}) {
            fill(0, 0);
            Cmd c;
            c.control = uint16_t(k.number);
            c.pmod = 0x0004 | 5 << 3;
            c.colr = colour;
            c.charAddr = texAddr / 8;
            c.size = 0x0108;  // 8 x 8
            c.xy = {0, 0, 7, 0, 7, 7, 0, 7};
            if (k.lineOnly) c.xy = {0, 0, 7, 0};
            c.gouraud = shadeAddr / 8;
            if (k.number <= 2) c.colr = 0;
            one(c);
            run();
            const bool shaded = k.number <= 2 || colour & 0x8000;
            const uint16_t plain = k.number <= 2 ? rgbGrey : colour;
            EXPECT_EQ(px(0, 0), shaded ? rgb(16, 16, 16) : plain) << k.number;
            EXPECT_EQ(px(7, 0), shaded ? rgb(31, 16, 16) : plain) << k.number;
            if (!k.lineOnly) {
                EXPECT_EQ(px(7, 7), shaded ? rgb(0, 0, 0) : plain) << k.number;
                EXPECT_EQ(px(0, 7), shaded ? rgb(16, 20, 16) : plain) << k.number;
            }
        }
    }
    // The middle of the top edge of the rectangle: (31 - 16) × 3 ÷ 7 = 6.
    fill(0, 0);
    Cmd c;
    c.pmod = 0x0004 | 5 << 3;
    c.charAddr = texAddr / 8;
    c.size = 0x0108;
    c.gouraud = shadeAddr / 8;
    one(c);
    run();
    EXPECT_EQ(px(3, 0), rgb(16 + 6, 16, 16));
}

TEST_F(VDP1Draw, ClippingAndLocalCoordinates) {
    Cmd big;
    big.control = 4;
    big.colr = 0x8001;
    big.xy = {-10, -10, 600, -10, 600, 300, -10, 300};
    // System clip 99 x 49; a user rectangle 10-20 drawn inside, then outside.
    struct Case {
        uint16_t pmod;
        bool ignoreUser;
        std::pair<int, int> in[3], out[3];
    } cases[] = {
        {0x0000, false, {{0, 0}, {99, 49}, {15, 15}}, {{100, 49}, {99, 50}, {200, 0}}},
        {0x0400, false, {{10, 10}, {20, 20}, {15, 12}}, {{9, 10}, {21, 20}, {0, 0}}},
        {0x0600, false, {{9, 10}, {21, 20}, {0, 0}}, {{10, 10}, {20, 20}, {100, 49}}},
        {0x0400, true, {{0, 0}, {99, 49}, {15, 15}}, {{100, 49}, {99, 50}, {200, 0}}},
    };
    for (const Case& k : cases) {
        fill(0, 0);
        v.switches.noUserClip = k.ignoreUser;
        Cmd sys, user;
        sys.control = 9;
        sys.xy = {0, 0, 0, 0, 99, 49};
        user.control = 8;
        user.xy = {10, 10, 0, 0, 20, 20};
        big.pmod = k.pmod;
        put(0, sys), put(32, user), put(64, big), end(96);
        run();
        for (auto [x, y] : k.in) EXPECT_EQ(px(x, y), 0x8001) << k.pmod << " " << x << "," << y;
        for (auto [x, y] : k.out) EXPECT_EQ(px(x, y), 0) << k.pmod << " " << x << "," << y;
    }
    // Local coordinates move vertices, not the clip corners.
    fill(0, 0);
    Cmd local, dot;
    local.control = 10;
    local.xy = {5, -3};
    dot.control = 6;
    dot.colr = 0x8002;
    dot.xy = {10, 10, 10, 10};
    put(0, local), put(32, dot), end(64);
    run();
    EXPECT_EQ(px(15, 7), 0x8002);
    EXPECT_EQ(v.localX, 5);
    EXPECT_EQ(v.localY, -3);
}

// Replace, shadow, half-luminance, half-transparency and MSB on, over dots with and
// without bit 15, from RGB and palette sources.
TEST_F(VDP1Draw, ColourCalculationOverDotsWithAndWithoutBit15) {
    constexpr uint16_t oldRGB = 0xA108, oldCode = 0x2108, src = 0xC210, code = 0x0042;
    struct Case {
        uint16_t pmod, old, colour, expect;
    } cases[] = {
        {0, oldRGB, src, src},          {0, oldCode, code, code},
        {1, oldRGB, src, 0x9084},       {1, oldCode, src, oldCode},  // shadow: RGB dots only
        {2, oldRGB, src, 0xA108},       {2, oldRGB, code, code},     // half-luminance of RGB sources
        {3, oldRGB, src, 0xB18C},       {3, oldCode, src, src},      // half-transparency needs both
        {3, oldRGB, code, code},        {0x8000, oldCode, src, 0xA108},
        {0x8000, oldRGB, code, oldRGB},
    };
    for (const Case& k : cases) {
        setPx(3, 3, k.old);
        Cmd c;
        c.control = 6;
        c.pmod = k.pmod;
        c.colr = k.colour;
        c.xy = {3, 3, 3, 3};
        one(c);
        run();
        EXPECT_EQ(px(3, 3), k.expect) << std::hex << k.pmod << " " << k.old << " " << k.colour;
    }
    // Mesh draws only where x + y is even.
    fill(0, 0);
    Cmd mesh;
    mesh.control = 6;
    mesh.pmod = 0x0100;
    mesh.colr = 0x8001;
    mesh.xy = {0, 1, 5, 1};
    one(mesh);
    run();
    for (int x = 0; x <= 5; ++x) EXPECT_EQ(px(x, 1), (x + 1) % 2 ? 0 : 0x8001) << x;
}

TEST_F(VDP1Draw, CoincidingVertexPolygonWritesItsDotTwice) {
    setPx(5, 5, 0xA108);
    Cmd c;
    c.control = 4;
    c.pmod = 3;
    c.colr = 0xC210;
    c.xy = {5, 5, 5, 5, 5, 5, 5, 5};
    one(c);
    run();
    EXPECT_EQ(px(5, 5), 0xB9CE);  // (16 + (16 + 8) / 2) / 2 = 14 per component
    EXPECT_EQ(box(), (std::array<int, 4>{5, 5, 5, 5}));
}

TEST_F(VDP1Draw, ScaledSpriteZoomPointsWithOddSizes) {
    for (int i = 0; i < 64; ++i) w16(texAddr + 2 * i, 0x8001);
    // W = 5, H = 3 from (20, 20); no zoom point uses vertex C = (15, 17).
    struct Case {
        uint16_t zoom;
        std::array<int, 4> expect;
    } cases[] = {
        {0x0000, {15, 17, 20, 20}}, {0x0500, {20, 20, 25, 23}}, {0x0A00, {18, 19, 23, 22}},
        {0x0F00, {15, 17, 20, 20}}, {0x0900, {20, 19, 25, 22}}, {0x0600, {18, 20, 23, 23}},
    };
    for (const Case& k : cases) {
        fill(0, 0);
        Cmd c;
        c.control = uint16_t(1 | k.zoom);
        c.pmod = 5 << 3;
        c.charAddr = texAddr / 8;
        c.size = 0x0108;
        c.xy = {20, 20, 5, 3, 15, 17};
        one(c);
        run();
        EXPECT_EQ(box(), k.expect) << std::hex << k.zoom;
    }
}

TEST_F(VDP1Draw, DistortedSpriteFlipsAndHighSpeedShrink) {
    // A 16 x 2 RGB texture whose dots carry their column and row.
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 16; ++i) w16(texAddr + 2 * (r * 16 + i), uint16_t(0x8000 | r << 8 | (i + 1)));
    Cmd c;
    c.control = 2 | 0x30;  // both flips
    c.pmod = 5 << 3;
    c.charAddr = texAddr / 8;
    c.size = 0x0202;
    c.xy = {0, 0, 15, 0, 15, 1, 0, 1};
    one(c);
    run();
    EXPECT_EQ(px(0, 0), 0x8000 | 1 << 8 | 16);
    EXPECT_EQ(px(15, 1), 0x8000 | 0 << 8 | 1);
    // Shrunk to four dots with FBCR bit 4: odd columns 1, 5, 9, 13.
    v.writeRegister(VDP1::FBCR, 0x10);
    fill(0, 0);
    Cmd s;
    s.control = 1;
    s.pmod = 0x1000 | 5 << 3;
    s.charAddr = texAddr / 8;
    s.size = 0x0201;
    s.xy = {0, 0, 0, 0, 3, 0};
    w16(texAddr + 2 * 5, 0x7FFF);  // an end code, ignored while shrinking
    one(s);
    run();
    EXPECT_EQ(px(0, 0), 0x8002);
    EXPECT_EQ(px(1, 0), 0x7FFF);
    EXPECT_EQ(px(2, 0), 0x800A);
    EXPECT_EQ(px(3, 0), 0x800E);
}

// Shapes left of the picture still meet their end codes there.
TEST_F(VDP1Draw, EndCodesLeftOfThePictureStillCount) {
    for (int i = 0; i < 64; ++i) w16(texAddr + 2 * i, 0x8001);
    w16(texAddr, 0x7FFF);
    for (bool second : {false, true}) {
        w16(texAddr + 2 * 10, second ? 0x7FFF : 0x8001);
        fill(0, 0);
        Cmd d;  // distorted: 32 dots from x = -16, two texture columns per dot
        d.control = 2;
        d.pmod = 5 << 3;
        d.charAddr = texAddr / 8;
        d.size = 0x0801;
        d.xy = {-16, 5, 15, 5, 15, 5, -16, 5};
        Cmd r;  // normal sprite 64 wide from x = -40
        r.pmod = 5 << 3;
        r.charAddr = texAddr / 8;
        r.size = 0x0801;
        r.xy = {-40, 6};
        put(0, d), put(32, r), end(64);
        run();
        EXPECT_EQ(px(0, 5), second ? 0 : 0x8001);
        EXPECT_EQ(px(0, 6), second ? 0 : 0x8001);
    }
}

// A magnified sprite draws each texture row on several lines: the end codes left of the
// picture are those of the row each line shows, whichever row comes first.
TEST_F(VDP1Draw, EndCodesLeftOfThePictureFollowTheRowOfAMagnifiedSprite) {
    // The 64 x 2 texture over 64 x 8 dots from x = -40, each row on four lines.
    Cmd scaled;
    scaled.control = 1;
    scaled.xy = {-40, 4, 0, 0, 23, 11};
    Cmd distorted;
    distorted.control = 2;
    distorted.xy = {-40, 4, 23, 4, 23, 11, -40, 11};
    for (Cmd c : {scaled, distorted}) {
        c.pmod = 5 << 3;
        c.charAddr = texAddr / 8;
        c.size = 0x0802;
        for (int endRow : {0, 1}) {
            for (int row = 0; row < 2; ++row)
                for (int i = 0; i < 64; ++i) w16(texAddr + 2 * (row * 64 + i), uint16_t(0x8001 + row));
            w16(texAddr + 2 * (endRow * 64), 0x7FFF);
            w16(texAddr + 2 * (endRow * 64 + 10), 0x7FFF);
            fill(0, 0);
            one(c);
            run();
            for (int y = 4; y < 12; ++y) {
                const int row = (y - 4) / 4;
                EXPECT_EQ(px(0, y), row == endRow ? 0 : 0x8001 + row)
                    << "command " << c.control << ", end codes in row " << endRow << ", line " << y;
            }
        }
    }
}

TEST_F(VDP1Draw, SizeLimitsSkipWholeShapes) {
    for (int i = 0; i < 64; ++i) w16(texAddr + 2 * i, 0x8001);
    struct Case {
        Cmd c;
        bool drawn;
    };
    auto polygon = [](int top, int bottom) {
        Cmd c;
        c.control = 4;
        c.colr = 0x8001;
        c.xy = {10, top, 12, top, 12, bottom, 10, bottom};
        return c;
    };
    auto lineCmd = [](int x0, int x1) {
        Cmd c;
        c.control = 6;
        c.colr = 0x8001;
        c.xy = {x0, 10, x1, 10};
        return c;
    };
    Cmd zero;
    zero.pmod = 5 << 3;
    zero.charAddr = texAddr / 8;
    zero.size = 0x0008;  // width 0
    zero.xy = {10, 10};
    Cmd wide;
    wide.control = 1;
    wide.pmod = 5 << 3;
    wide.charAddr = texAddr / 8;
    wide.size = 0x0108;
    wide.xy = {10, 10, 0, 0, 2058, 12};  // 2049 wide
    const Case cases[] = {
        {polygon(-2000, 47), true}, {polygon(-2000, 48), false},  // edges of 2047 and 2048
        {lineCmd(-4000, 95), true}, {lineCmd(-4000, 96), false},  // 4095 and 4096 long
        {zero, false},              {wide, false},
    };
    for (const Case& k : cases) {
        fill(0, 0);
        one(k.c);
        run();
        EXPECT_EQ(px(10, 10) == 0x8001 || px(11, 10) == 0x8001, k.drawn) << k.c.control;
    }
}

TEST_F(VDP1Draw, SpansReachingFarPastThePicture) {
    // A quad reaching far past both sides: its spans are drawn only where they show.
    Cmd c;
    c.control = 4;
    c.colr = 0x8003;
    c.xy = {-4000, 10, 4000, 10, 4000, 12, -4000, 12};
    one(c);
    run();
    for (int x : {0, 255, 511}) EXPECT_EQ(px(x, 11), 0x8003) << x;
    EXPECT_EQ(box(), (std::array<int, 4>{0, 10, 511, 12}));
    // A steep edge from far above to far below, and a long shallow diagonal span.
    fill(0, 0);
    c.xy = {-500, -1000, -498, -1000, 502, 1000, 500, 1000};
    one(c);
    run();
    EXPECT_EQ(px(0, 0), 0x8003);
    EXPECT_EQ(px(129, 255), 0x8003);
    fill(0, 0);
    c.xy = {-3000, 100, 3000, 120, 3000, 121, -3000, 101};
    one(c);
    run();
    EXPECT_EQ(px(0, 110), 0x8003);    // step 3000 of 6000
    EXPECT_EQ(px(511, 111), 0x8003);  // step 3511
    EXPECT_EQ(px(0, 99), 0);
}

// ---- Frame buffers

TEST_F(VDP1Draw, EightBitFrameBuffer) {
    Cmd c;
    c.control = 6;
    c.colr = 0x12AB;
    c.xy = {3, 2, 3, 2};
    one(c);
    v.writeRegister(VDP1::TVMR, 1);
    run();
    EXPECT_EQ(v.frameBuffers[0][2 * 1024 + 3], 0xAB);
    v.writeRegister(VDP1::TVMR, 3);
    run();
    EXPECT_EQ(v.frameBuffers[0][2 * 512 + 3], 0xAB);
}

TEST_F(VDP1Draw, DoubleInterlaceDrawsOneFieldAtHalfHeight) {
    Cmd c;
    c.control = 6;
    c.colr = 0x8001;
    c.xy = {5, 1, 5, 2};
    one(c);
    for (int field : {0, 1}) {
        fill(0, 0);
        v.writeRegister(VDP1::FBCR, uint16_t(8 | field << 2));
        run();
        EXPECT_EQ(px(5, 0), field ? 0x8001 : 0) << field;  // y = 1, odd field
        EXPECT_EQ(px(5, 1), field ? 0 : 0x8001) << field;  // y = 2, even field
        EXPECT_EQ(px(5, 2), 0);
    }
}

TEST_F(VDP1Draw, AutomaticChangeErasesAndSwaps) {
    fill(0, 0x5555), fill(1, 0x5555);
    v.writeRegister(VDP1::EWDR, 0x1234);
    v.writeRegister(VDP1::EWLR, 1 << 9 | 2);  // from (8, 2)
    v.writeRegister(VDP1::EWRR, 3 << 9 | 4);  // to x < 24, y <= 4
    v.frameChange();
    EXPECT_EQ(v.drawBuffer, 1);
    const std::pair<int, int> in[] = {{8, 2}, {23, 4}, {15, 3}}, out[] = {{7, 2}, {24, 4}, {8, 5}, {8, 1}};
    for (auto [x, y] : in) EXPECT_EQ(px(x, y, 1), 0x1234) << x << "," << y;
    for (auto [x, y] : out) EXPECT_EQ(px(x, y, 1), 0x5555) << x << "," << y;
    EXPECT_EQ(px(8, 2, 0), 0x5555);  // the newly shown buffer is left alone
    // 8-bit mode erases the doubled byte span of the same rows.
    v.writeRegister(VDP1::TVMR, 1);
    v.frameChange();
    EXPECT_EQ(v.frameBuffers[0][2 * 1024 + 16], 0x12);
    EXPECT_EQ(v.frameBuffers[0][2 * 1024 + 47], 0x34);
    EXPECT_EQ(v.frameBuffers[0][2 * 1024 + 48], 0x55);
    EXPECT_EQ(v.frameBuffers[0][2 * 1024 + 15], 0x55);
    // The lower-right corner past the buffer stops at its edge.
    v.writeRegister(VDP1::TVMR, 0);
    v.writeRegister(VDP1::EWLR, 0);
    v.writeRegister(VDP1::EWRR, 0x7F << 9 | 0x1FF);
    v.frameChange();
    EXPECT_EQ(px(511, 255, 1), 0x1234);
}

TEST_F(VDP1Draw, ManualSwapAndEraseTiming) {
    fill(0, 0x5555), fill(1, 0x5555);
    v.writeRegister(VDP1::EWDR, 0x1234);
    v.writeRegister(VDP1::EWRR, 0x40 << 9 | 0xFF);
    v.writeRegister(VDP1::FBCR, 2);  // manual mode, erase asked for
    v.frameChange();                 // neither swap nor erase yet
    EXPECT_EQ(v.drawBuffer, 0);
    EXPECT_EQ(px(0, 0, 1), 0x5555);
    v.frameChange();  // the erase of the shown buffer comes one change later
    EXPECT_EQ(v.drawBuffer, 0);
    EXPECT_EQ(px(0, 0, 1), 0x1234);
    EXPECT_EQ(px(0, 0, 0), 0x5555);
    v.frameChange();
    EXPECT_EQ(v.drawBuffer, 0);  // no request, no change
    v.writeRegister(VDP1::FBCR, 3);  // swap asked for
    v.frameChange();
    EXPECT_EQ(v.drawBuffer, 1);
    EXPECT_EQ(px(0, 0, 0), 0x5555);  // a manual swap erases nothing
    v.frameChange();
    EXPECT_EQ(v.drawBuffer, 1);
    // TVMR bit 3: the new draw buffer is erased right after the next swap.
    fill(0, 0x5555);
    v.writeRegister(VDP1::TVMR, 8);
    v.writeRegister(VDP1::FBCR, 3);
    v.frameChange();
    EXPECT_EQ(v.drawBuffer, 0);
    EXPECT_EQ(px(0, 0, 0), 0x1234);
}

TEST_F(VDP1Draw, PlotOnFrameChangeDrawsAfterEachSwap) {
    Cmd c;
    c.control = 6;
    c.colr = 0x8007;
    c.xy = {1, 1, 1, 1};
    one(c);
    v.writeRegister(VDP1::PTMR, 2);
    EXPECT_EQ(host.endAt, none);  // not started by the write
    for (int frame = 0; frame < 2; ++frame) {
        v.frameChange();
        EXPECT_EQ(px(1, 1), 0x8007) << frame;  // in the new draw buffer
        EXPECT_EQ(host.endedNow, frame + 1);   // ended at once
        EXPECT_EQ(host.endAt, none);
        EXPECT_EQ(v.readRegister(VDP1::EDSR) & 2, 2);
        EXPECT_EQ(v.drawBuffer, 1 - frame);
    }
}

TEST_F(VDP1Draw, TraceSwitchPrintsStartsEndsWritesAndFrames) {
    v.switches.log = true;
    Cmd c;
    c.control = 6;
    put(0, c), put(32, c), end(64);
    ::testing::internal::CaptureStdout();
    v.writeRegister(VDP1::TVMR, 0x0001);
    run();
    host.endAt = none;
    v.drawingEnded();
    v.readRegister(VDP1::EDSR);
    v.frameChange();
    v.frameChange();
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const char* line : {"  VDP1 TVMR <- 0001 frame 0 line 0\n", "  VDP1 PTMR <- 0001 frame 0 line 0\n",
                             "  VDP1 drawing starts frame 0 line 0\n", "  VDP1 drawing ended frame 0 line 0\n",
                             "  VDP1 EDSR read 2 frame 0 line 0\n",
                             "VDP1 frame 0: TVMR 0001 FBCR 0000 PTMR 1 lists 1 commands 0,0,0,0,0,0,2,0,0,0,0,0,0,0,0,0 "
                             "EWDR 0000 EWLR 0000 EWRR 0000 draw 0\n",
                             "lists 0 commands 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 EWDR 0000 EWLR 0000 EWRR 0000 draw 1\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
}

// What the VDP1 drew is the VDP2's sprite layer once the frame change puts it on show.
TEST_F(VDP1Draw, DrawnBufferBecomesTheSpriteLayerAfterTheSwap) {
    VDP2 vdp2;
    vdp2.setSpriteSource(&v);
    vdp2.writeRegister(VDP2::TVMD, 0x8000, 0xFFFF);
    vdp2.writeRegister(0x0E0, 0x0020, 0xFFFF);  // bit 15 dots are RGB
    vdp2.writeRegister(0x0F0, 0x0003, 0xFFFF);  // sprite priority 3
    Cmd c;
    c.control = 6;
    c.colr = 0x801F;
    c.xy = {0, 0, 3, 0};
    one(c);
    run();
    auto dot = [&](int x) {
        vdp2.beginFrame();
        vdp2.drawPictureLine(0);
        return vdp2.output()[x];
    };
    EXPECT_NE(dot(2), 0xFFF80000u);  // still being drawn
    v.frameChange();
    EXPECT_EQ(dot(2), 0xFFF80000u);
    EXPECT_NE(dot(4), 0xFFF80000u);
}

// ---- Saved state

TEST_F(VDP1Draw, StateRoundTripAndRefusedValues) {
    v.vram[0x1234] = 0x56;
    v.frameBuffers[1][0x100] = 0x78;
    v.drawBuffer = 1;
    v.writeRegister(VDP1::TVMR, 9);
    v.writeRegister(VDP1::FBCR, 3);
    v.localX = -4096, v.localY = 4095, v.sysClipX = 0x3FF, v.sysClipY = 0x1FF;
    v.userX1 = 1, v.userY1 = 2, v.userX2 = 3, v.userY2 = 4;
    v.vblankErasePending = true;
    StateWriter w(0);
    v.saveState(w);
    constexpr size_t base = 0x100000;
    ASSERT_EQ(w.data.size(), base + 8 + 20 + 4 + 9 * 8);
    VDP1 copy;
    {
        StateReader r(w.data);
        ASSERT_TRUE(copy.loadState(r));
        StateWriter again(0);
        copy.saveState(again);
        EXPECT_EQ(again.data, w.data);
    }
    auto patched = [&](size_t at, int64_t value, int width) {
        auto bytes = w.data;
        for (int i = 0; i < width; ++i) bytes[at + i] = uint8_t(uint64_t(value) >> (8 * i));
        return bytes;
    };
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"draw buffer 2", patched(base, 2, 8)},
        {"PTMR 4", patched(base + 12, 4, 2)},
        {"EDSR 4", patched(base + 20, 4, 2)},
        {"local x", patched(base + 32, -4097, 8)},
        {"local y", patched(base + 40, 4096, 8)},
        {"system clip x", patched(base + 48, 0x400, 8)},
        {"user y2", patched(base + 88, 0x200, 8)},
        {"command count", patched(base + 96, -1, 8)},
        {"truncated", std::vector<uint8_t>(w.data.begin(), w.data.end() - 1)},
    };
    for (const Bad& b : bad) {
        VDP1 target;
        target.sysClipX = 77;
        StateReader r(b.bytes);
        EXPECT_FALSE(target.loadState(r)) << b.what;
        EXPECT_EQ(target.sysClipX, 77) << b.what;  // registers untouched
    }
}

// ---- The machine

TEST(VDP1Machine, ListStartedThroughTheBusEndsThroughTheSCU) {
    auto m = std::make_unique<Saturn>(saturn::testing::standInBIOS(), nullptr, false);
    m->write16(0x05C00000, 0x0006, 0);  // a line
    m->write16(0x05C00006, 0x801F, 0);
    m->write16(0x05C00020, 0x8000, 0);
    m->vdp1->sysClipX = 511, m->vdp1->sysClipY = 255;
    m->scu->registers().ist = 0;
    const int64_t start = m->sh2[0].now();
    m->write16(0x05D00004, 1, 0);
    EXPECT_EQ(m->scu->registers().vdp1EndAt, start + 64 + 24 * 2);
    EXPECT_EQ(m->read16(0x05D00010, 0), 0);
    EXPECT_EQ(m->vdp1->frameBuffer()[1], 0x1F);  // (0, 0) drawn at once
    m->scu->service(start + 64 + 24 * 2);
    EXPECT_EQ(m->read16(0x05D00010, 0) & 2, 2);
    EXPECT_NE(m->scu->registers().ist & (1u << SCU::SpriteDrawEnd), 0u);
    EXPECT_EQ(m->read16(0x05D00016, 0), 0x1000);
}

// The SH-2 scene program (tests/programs/vdp1-scene.s) copies a list into VRAM, starts it
// and polls EDSR: the end comes after the list's budget, not at the start, and the
// picture is in the buffer drawn this frame.
TEST(VDP1Machine, SceneProgramPollsTheEndOfItsList) {
    std::vector<uint8_t> bios(Saturn::biosSize, 0);
    const uint8_t vectors[] = {0x06, 0x00, 0x40, 0x00, 0x06, 0x00, 0x20, 0x00};  // PC, SP
    std::copy(std::begin(vectors), std::end(vectors), bios.begin());
    auto m = std::make_unique<Saturn>(bios, nullptr, false);
    const auto program = saturn::testing::readFile(std::string(VANTILE_SATURN_PROGRAMS) + "/vdp1-scene.bin");
    ASSERT_FALSE(program.empty());
    std::copy(program.begin(), program.end(), m->workHigh.begin() + 0x4000);
    m->runFrame();
    EXPECT_EQ(saturn::testing::be32At(m->workHigh, 0xF00), 0x444F4E45u);  // "DONE"
    const uint32_t polls = saturn::testing::be32At(m->workHigh, 0xF04);
    EXPECT_GT(polls, 1u);  // 64 + 24 x 5 cycles went by while it polled
    EXPECT_LT(polls, 200u);
    EXPECT_EQ(m->scu->registers().vdp1EndAt, SCU::none);
    auto px = [&](int x, int y) {
        const auto& fb = m->vdp1->frameBuffers[m->vdp1->drawBuffer];
        return uint16_t(fb[y * 1024 + 2 * x] << 8 | fb[y * 1024 + 2 * x + 1]);
    };
    EXPECT_EQ(px(50, 30), 0x801F);
    EXPECT_EQ(px(120, 10), 0x83E0);
    EXPECT_EQ(px(0, 100), 0xFC00);
    EXPECT_EQ(px(319, 120), 0xFC00);
    EXPECT_EQ(px(101, 30), 0);
}

// ---- A pinned busy frame

// Local coordinates, clips, a Gouraud background, sprites in every colour mode, zoomed
// and distorted sprites, polylines and lines, half-transparency, shadow and mesh. The
// frame buffer is written to the test temporary folder as vdp1-scene.png for looking at.
TEST_F(VDP1Draw, BusyListFrameHash) {
    // A 16 x 16 ring texture in 4-bit, 8-bit and RGB forms, and a lookup table.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
            const int n = d < 64 ? 1 + (d / 5) % 14 : 0;
            uint8_t& b = v.vram[texAddr + (y * 16 + x) / 2];
            b = uint8_t(x & 1 ? (b & 0xF0) | n : (b & 0x0F) | n << 4);
            v.vram[texAddr + 0x200 + y * 16 + x] = uint8_t(n ? n * 17 : 0);
            w16(texAddr + 0x400 + 2 * (y * 16 + x), n ? rgb(31 - 2 * n, x * 2, y * 2) : 0);
        }
    for (int t = 0; t < 16; ++t) w16(tableAddr + 2 * t, rgb(t * 2, 31 - t * 2, 16));
    shades({rgb(4, 16, 28), rgb(28, 16, 4), rgb(16, 28, 4), rgb(4, 4, 28)});
    w16(shadeAddr + 8, rgb(31, 31, 31)), w16(shadeAddr + 10, rgb(0, 0, 0));
    w16(shadeAddr + 12, rgb(31, 0, 0)), w16(shadeAddr + 14, rgb(0, 31, 0));
    std::vector<Cmd> list;
    auto add = [&](Cmd c) { list.push_back(c); };
    Cmd c;
    c.control = 9, c.xy = {0, 0, 0, 0, 351, 223};
    add(c);
    c = {}, c.control = 10, c.xy = {16, 8};
    add(c);
    c = {}, c.control = 4, c.pmod = 4, c.colr = rgb(16, 16, 16), c.gouraud = shadeAddr / 8;
    c.xy = {-16, -8, 335, -8, 335, 215, -16, 215};
    add(c);
    for (int cm = 0; cm <= 5; ++cm) {  // normal sprites in a row, one per colour mode
        c = {}, c.pmod = uint16_t((cm == 5 ? 5 : cm) << 3);
        c.colr = cm == 1 ? uint16_t(tableAddr / 8) : uint16_t(0x8000 | 0x40 * cm);
        c.charAddr = uint16_t((texAddr + (cm <= 1 ? 0 : cm == 5 ? 0x400 : 0x200)) / 8);
        if (cm >= 2 && cm <= 4) c.colr = 0;
        c.size = 0x0210;
        c.xy = {8 + 24 * cm, 8};
        add(c);
    }
    for (int z = 0; z < 4; ++z) {  // zoomed sprites at each horizontal zoom point
        c = {}, c.control = uint16_t(1 | (z ? z << 8 | 1 << 10 : 0) | (z & 1 ? 0x10 : 0));
        c.pmod = 5 << 3, c.charAddr = (texAddr + 0x400) / 8, c.size = 0x0210;
        c.xy = {200 + 30 * z, 20, 25 + 2 * z, 19 - z, 200 + 30 * z + 7, 40};
        add(c);
    }
    c = {}, c.control = 2, c.pmod = 5 << 3 | 4, c.charAddr = (texAddr + 0x400) / 8, c.size = 0x0210;
    c.gouraud = shadeAddr / 8, c.xy = {40, 60, 120, 50, 140, 130, 30, 120};  // distorted
    add(c);
    c = {}, c.control = 3 | 0x20, c.pmod = 3 | 1 << 3, c.colr = tableAddr / 8, c.charAddr = texAddr / 8;
    c.size = 0x0210, c.xy = {100, 90, 180, 100, 170, 170, 90, 160};  // half-transparent, flipped
    add(c);
    c = {}, c.control = 4, c.pmod = 1, c.xy = {160, 120, 300, 110, 310, 180, 150, 190};  // shadow
    add(c);
    c = {}, c.control = 4, c.pmod = 0x0100, c.colr = rgb(31, 31, 0), c.xy = {200, 60, 260, 60, 250, 100, 210, 100};
    add(c);
    c = {}, c.control = 5, c.pmod = 4, c.colr = rgb(16, 16, 16), c.gouraud = shadeAddr / 8 + 1;
    c.xy = {20, 150, 120, 140, 110, 200, 10, 205};  // polyline
    add(c);
    for (int k = 0; k < 8; ++k) {  // a fan of lines, some past the clip corner
        c = {}, c.control = 6, c.colr = rgb(31, k * 4, 31 - k * 4);
        c.xy = {300, 150, 300 + (k - 4) * 40, 150 + 90 - k * 10};
        add(c);
    }
    c = {}, c.control = 8, c.xy = {60, 170, 0, 0, 140, 215};
    add(c);
    c = {}, c.control = 4, c.pmod = 0x0400, c.colr = rgb(0, 31, 31), c.xy = {40, 160, 200, 160, 200, 260, 40, 260};
    add(c);
    for (size_t i = 0; i < list.size(); ++i) put(uint32_t(i * 32), list[i]);
    end(uint32_t(list.size() * 32));
    run();
    const auto& fb = v.frameBuffers[v.drawBuffer];
    const uint32_t hash = Checksums::crc32(std::span(fb.data(), fb.size()));
    {
        std::vector<uint32_t> picture(512 * 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 512; ++x) {
                const uint16_t p = px(x, y);
                const uint32_t grey = (p & 0xFF) * 0x010101u;
                picture[y * 512 + x] = 0xFF000000u | (p & 0x8000 ? uint32_t((p & 0x1F) << 19 | ((p >> 5) & 0x1F) << 11 |
                                                                             ((p >> 10) & 0x1F) << 3)
                                                                 : grey);
            }
        std::filesystem::create_directories(VANTILE_TEST_OUTPUT);  // beside the build, not the temporary folder
        const std::string png = std::string(VANTILE_TEST_OUTPUT) + "/vdp1-scene.png";
        const auto file = PNG::encode(picture.data(), 512, 256);
        std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    EXPECT_EQ(hash, 0x4D52C16Cu) << std::hex << hash;
}

}  // namespace

// A list asking for more drawing than about four frames of the chip's time stops drawing (a
// hostile list of big shapes would hold the frame for minutes); the walk still ends it.
TEST_F(VDP1Draw, ListsOfHugeShapesStopDrawingWhenOutOfTime) {
    auto full = [](uint16_t colour) {
        Cmd c;
        c.control = 4;
        c.colr = colour;
        c.xy = {0, 0, 511, 0, 511, 255, 0, 255};  // 256 rows of 512 steps
        return c;
    };
    Cmd dot;
    dot.control = 4;
    dot.colr = 0x8002;
    dot.xy = {5, 5, 5, 5, 5, 5, 5, 5};
    for (const auto& [shapes, dotDrawn] : {std::pair{15, true}, {20, false}}) {
        for (int i = 0; i < shapes; ++i) put(uint32_t(32 * i), full(0x8001));
        put(uint32_t(32 * shapes), dot);
        end(uint32_t(32 * (shapes + 1)));
        run();
        EXPECT_EQ(px(5, 5), dotDrawn ? 0x8002 : 0x8001) << shapes;
        EXPECT_EQ(v.lastListCommands, shapes + 2);
        EXPECT_LE(v.listWork, VDP1::maxListWork + 512 * 256);
    }
    // A lower limit stops it sooner: two shapes of 256 rows are 2 * 131,072 steps.
    v.listWorkLimit = 2 * 512 * 256;
    for (const auto& [shapes, dotDrawn] : {std::pair{1, true}, {2, false}}) {
        for (int i = 0; i < shapes; ++i) put(uint32_t(32 * i), full(0x8001));
        put(uint32_t(32 * shapes), dot);
        end(uint32_t(32 * (shapes + 1)));
        run();
        EXPECT_EQ(px(5, 5), dotDrawn ? 0x8002 : 0x8001) << shapes;
    }
}

// Every drawing command kind over a table of random shapes, modes, clip windows and frame
// buffer settings on random memories: each group's frame buffers and dot steps hash to the
// values the plain step-by-step drawing gave, so a faster way through the spans, lines
// and searches must land every dot and count every step as it did.
TEST_F(VDP1Draw, RandomShapesDrawAndCountAsPinned) {
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto coordinate = [&](int picture) {
        switch (rnd(8)) {
        case 0: return int(rnd(4000)) - 2000;   // far off, either side
        case 1: return int(rnd(1200)) - 400;    // around the picture
        default: return int(rnd(picture + 40)) - 20;
        }
    };
    struct Group {
        uint16_t kind;
        uint32_t hash;
        int64_t steps;
    };
    const Group groups[] = {{0, 0x352EA73Eu, 29835},    {1, 0xE63EAEDDu, 444405}, {2, 0x810D4A8Cu, 4424866},
                            {4, 0x7FACE406u, 4368414}, {5, 0x3D87317Cu, 124845}, {6, 0x48F81FB0u, 28780}};
    for (const Group& g : groups) {
        for (auto& b : v.vram) b = uint8_t(rnd(256));
        uint32_t hash = 0;
        int64_t steps = 0;
        for (int i = 0; i < 48; ++i) {
            for (auto& b : v.frameBuffers[0]) b = uint8_t(rnd(256));
            const uint16_t tvmr[] = {0, 0, 0, 1, 3}, fbcr[] = {0, 0, 0x08, 0x0C, 0x10};
            v.writeRegister(VDP1::TVMR, tvmr[rnd(5)]);
            v.writeRegister(VDP1::FBCR, fbcr[rnd(5)]);
            v.drawBuffer = 0;
            v.sysClipX = rnd(3) ? 511 : int(rnd(1024)), v.sysClipY = rnd(3) ? 255 : int(rnd(512));
            v.userX1 = int(rnd(400)), v.userY1 = int(rnd(200));
            v.userX2 = v.userX1 + int(rnd(300)), v.userY2 = v.userY1 + int(rnd(200));
            v.localX = rnd(4) ? 0 : int(rnd(200)) - 100, v.localY = rnd(4) ? 0 : int(rnd(200)) - 100;
            Cmd c;
            c.control = uint16_t(g.kind | (rnd(4) << 4) | (g.kind == 1 && rnd(2) ? rnd(16) << 8 : 0));
            c.pmod = uint16_t(rnd(0x10000));
            if (rnd(2)) c.pmod &= 0x10FC;  // replace mode, no clip window or mesh: the plain dots
            c.colr = uint16_t(rnd(0x10000));
            c.charAddr = uint16_t(rnd(0x10000));
            c.size = uint16_t((rnd(12) << 8) | rnd(rnd(4) ? 40 : 256));
            for (int k = 0; k < 8; k += 2) c.xy[k] = coordinate(512), c.xy[k + 1] = coordinate(256);
            if (g.kind == 1 && !(c.control & 0x0F00)) c.xy[4] = coordinate(512), c.xy[5] = coordinate(256);
            if (g.kind == 1 && (c.control & 0x0F00)) c.xy[2] = int(rnd(300)), c.xy[3] = int(rnd(200));
            c.gouraud = uint16_t(rnd(0x10000));
            one(c);
            run();
            const uint32_t crc = Checksums::crc32(v.frameBuffers[0]);
            const uint8_t record[] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24),
                                      uint8_t(v.listWork), uint8_t(v.listWork >> 8), uint8_t(v.listWork >> 16)};
            hash = Checksums::crc32Update(hash, record);
            steps += v.listWork;
        }
        EXPECT_EQ(hash, g.hash) << "kind " << g.kind;
        EXPECT_EQ(steps, g.steps) << "kind " << g.kind;
    }
}
