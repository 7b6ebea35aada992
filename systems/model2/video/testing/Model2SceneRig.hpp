#pragma once
// Board memories for the picture's tests, fuzz targets and benches, with a writer of
// display-list commands and the scenes the tests pin. Screen-space helpers use a window
// of the whole picture whose centre is (0, 384) and zero display offsets, so a vertex at
// screen (sx, sy) and depth z lies at eye (sx * z, -sy * z, z).

#include "systems/model2/video/Model2Video.hpp"

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::model2::testing {

struct ScreenVertex {
    float sx, sy, z;
    float u = 0, v = 0;  // texels
};

inline uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

struct Rig {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(Model2PictureMemory::kBufferBytes);
    std::vector<uint32_t> tex0 = std::vector<uint32_t>(Model2PictureMemory::kSheetWords);
    std::vector<uint32_t> tex1 = std::vector<uint32_t>(Model2PictureMemory::kSheetWords);
    std::vector<uint8_t> luma = std::vector<uint8_t>(Model2PictureMemory::kLumaBytes);
    std::vector<uint16_t> palette = std::vector<uint16_t>(Model2PictureMemory::kPaletteWords);
    std::vector<uint16_t> colour = std::vector<uint16_t>(Model2PictureMemory::kColourWords);
    std::vector<uint16_t> tiles = std::vector<uint16_t>(Model2PictureMemory::kTileWords);
    std::vector<uint16_t> chars = std::vector<uint16_t>(Model2PictureMemory::kCharWords);
    std::unique_ptr<Model2Geometry> geo;
    std::unique_ptr<Model2Video> video;
    uint32_t at = 0;
    uint32_t texAt = 0;  // next free texture RAM entry for coordinates and headers

    explicit Rig(std::span<const uint8_t> polygonROM = {}, std::span<const uint8_t> textureROM = {}) {
        geo = std::make_unique<Model2Geometry>(polygonROM, textureROM);
        video = std::make_unique<Model2Video>(*geo);
        geo->crtcX = geo->renderX = 0;
        geo->crtcY = geo->renderY = 0;
        geo->masterZClip = 255;  // no near cull unless a test asks for one
        // Colour translation: channel c at level l from dark (64) to c's full value; level 64 full.
        for (uint32_t bank = 0; bank < 3; ++bank)
            for (uint32_t c = 0; c < 32; ++c)
                for (uint32_t l = 0; l < 256; ++l) {
                    const uint32_t full = c * 191 / 31;
                    const uint32_t level = l >= 64 ? 64 : l + 1;
                    colour[bank * 0x2000 + c * 256 + l] = uint16_t(0x5500 | (64 + full * level / 64));
                }
        for (uint32_t i = 0; i < luma.size(); ++i) luma[i] = uint8_t((i & 127) / 2);
    }

    Model2PictureMemory memory() {
        Model2PictureMemory m;
        m.bufferRAM = buffer;
        m.textureRAM0 = tex0;
        m.textureRAM1 = tex1;
        m.luma = luma;
        m.palette = palette;
        m.colourTable = colour;
        m.tileRAM = tiles;
        m.charRAM = chars;
        m.geoReadStart = 0;
        return m;
    }

    static uint16_t rgb(int r, int g, int b) { return uint16_t((r & 31) | (g & 31) << 5 | (b & 31) << 10); }

    // ---- list words ----
    void word(uint32_t w) {
        const uint32_t o = (4 * at) & 0x1FFFC;
        buffer[o] = uint8_t(w);
        buffer[o + 1] = uint8_t(w >> 8);
        buffer[o + 2] = uint8_t(w >> 16);
        buffer[o + 3] = uint8_t(w >> 24);
        ++at;
    }
    void command(uint32_t code, uint32_t centre = 0) { word((code | centre << 6) << 23); }
    void end() { command(15); }
    static uint32_t windowWord(int x, int y) { return uint32_t(x & 0xFFF) << 16 | uint32_t(y & 0xFFF); }
    void window(int x0, int y0, int x1, int y1, int cx = 0, int cy = 384) {
        command(3);
        word(windowWord(x0, y0));
        word(windowWord(x1, y1));
        for (int k = 0; k < 4; ++k) word(windowWord(cx, cy));
    }
    void fullWindow() { window(0, 0, 495, 384); }
    void zAdjust(float f) {
        command(8);
        word(fbits(f));
    }
    void textureData(uint32_t address, const std::vector<uint16_t>& values) {
        command(4);
        word(address | 0x800000);
        word(uint32_t(values.size()));
        for (uint16_t v : values) word(v);
    }
    // A texture header in texture RAM; returns its address.
    uint32_t header(uint16_t th0, uint16_t th1, uint16_t th2, uint16_t th3) {
        const uint32_t a = texAt;
        textureData(a, {th0, th1, th2, th3});
        texAt += 4;
        return a | 0x800000;
    }
    static uint16_t flatHeader0(bool checker = false) { return uint16_t(checker ? 0x8000 : 0); }
    // A textured header word 0: size codes, renderer 2 or 3, repeat bits.
    static uint16_t texHeader0(int wcode, int hcode, int renderer, uint16_t extra = 0) {
        return uint16_t(wcode | hcode << 3 | renderer << 13 | extra);
    }

    // One inline polygon (3 or 4 vertices in drawing order), depth sorted by its nearest
    // vertex; `headerAddress` from `header`.
    void polygon(const std::vector<ScreenVertex>& v, uint32_t headerAddress, int polyLuma = 255, uint32_t extraAttr = 0) {
        // Texture coordinates in eighths of a texel, in vertex order (v then u).
        std::vector<uint16_t> uv;
        for (const ScreenVertex& p : v) {
            uv.push_back(uint16_t(p.v * 8));
            uv.push_back(uint16_t(p.u * 8));
        }
        const uint32_t coords = texAt;
        textureData(coords, uv);
        texAt += uint32_t(uv.size());
        auto eye = [&](const ScreenVertex& p) {
            word(fbits(p.sx * p.z));
            word(fbits(-p.sy * p.z));
            word(fbits(p.z));
        };
        command(2);
        word(coords | 0x800000);
        word(headerAddress);
        eye(v[1]);  // P0 becomes V1
        eye(v[0]);  // P1 becomes V0
        const bool quad = v.size() == 4;
        word((quad ? 1u : 2u) | 0x200 | 0x400 | 0x20000 | extraAttr);
        word(uint32_t(polyLuma) << 23);
        word(fbits(1.0f));
        eye(v[2]);
        if (quad) eye(v[3]);
        word(0);
    }
    void rect(float x0, float y0, float x1, float y1, float z, uint32_t headerAddress, float texels = 0, int polyLuma = 255) {
        polygon({{x0, y0, z, 0, 0}, {x1, y0, z, texels, 0}, {x1, y1, z, texels, texels}, {x0, y1, z, 0, texels}}, headerAddress, polyLuma);
    }

    // A texel of sheet s at logical position (ox + x, oy + y), value 0-15.
    void setTexel(std::vector<uint32_t>& sheet, int ox, int oy, int x, int y, uint32_t value) {
        int X = (ox + x) & 2047, Y = (oy + y) & 2047;
        if (X >= 1024) {
            X -= 1024;
            Y ^= 1024;
        }
        uint32_t& w = sheet[uint32_t((Y >> 1) * 256 + (X >> 2)) & 0x7FFFF];
        int shift = ((X >> 1) & 1) ? 16 : 0;
        shift += (y & 1) ? 0 : 8;
        shift += (x & 1) ? 0 : 4;
        w = (w & ~(15u << shift)) | (value & 15) << shift;
    }

    void frame() {
        at = 0;
        geo->attach(memory());
    }
    void walk() {
        geo->attach(memory());
        geo->parseDisplayList();
    }
    std::vector<uint32_t> software() {
        std::vector<uint32_t> out(496 * 384);
        video->attach(memory());
        video->render(out.data());
        return out;
    }
};

// ---- the pinned scenes ----

inline void checkerTexture(Rig& r, std::vector<uint32_t>& sheet, int ox, int oy, int w, int h, int cell) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) r.setTexel(sheet, ox, oy, x, y, ((x / cell + y / cell) & 1) ? 14 : 3 + (x * 7 / w));
}

inline void flatScene(Rig& r) {
    r.frame();
    r.palette[0x1000 + 1] = Rig::rgb(31, 4, 4);
    r.palette[0x1000 + 2] = Rig::rgb(4, 31, 4);
    r.palette[0x1000 + 3] = Rig::rgb(4, 4, 31);
    r.fullWindow();
    r.zAdjust(1.0f);
    const uint32_t h1 = r.header(0, 0, 0, 1 << 6), h2 = r.header(0, 0, 0, 2 << 6), h3 = r.header(0, 0, 0, 3 << 6);
    r.rect(40, 40, 300, 250, 1.0f, h1);
    r.polygon({{150, 100, 2.0f}, {450, 150, 2.0f}, {250, 360, 2.0f}}, h2, 160);
    r.polygon({{20.25f, 300, 1.5f}, {480, 310, 1.5f}, {470.5f, 370, 1.5f}, {30, 380, 1.5f}}, h3, 200);
    r.end();
}

// A 64 x 64 checker texture at sheet position (64, 32), drawn magnified at level 0.
inline void texturedScene(Rig& r) {
    r.frame();
    checkerTexture(r, r.tex0, 64, 32, 64, 64, 8);
    r.palette[0x1000 + 5] = Rig::rgb(28, 24, 10);
    r.palette[0x1000 + 6] = Rig::rgb(10, 20, 30);
    r.fullWindow();
    r.zAdjust(1.0f);
    // texlod from the detail word 1.0 with an empty log table is 0: depth 1 gives level 0.
    const uint32_t h = r.header(Rig::texHeader0(1, 1, 2, 0xC0), 0, uint16_t(2 | 1 << 6), 5 << 6);
    const uint32_t hs = r.header(Rig::texHeader0(1, 1, 3, 0xC0), 0, uint16_t(2 | 1 << 6), 6 << 6);
    r.rect(30, 30, 286, 286, 1.0f, h, 64);
    r.polygon({{250, 200, 1.0f, 0, 0}, {470, 220, 1.0f, 64, 0}, {440, 370, 1.0f, 64, 64}, {220, 350, 1.0f, 0, 64}}, hs);  // a parallelogram: edge walks and triangle fans agree
    r.end();
}

// A lit cube-like strip of four quads stored in polygon RAM, seen through a matrix.
inline void litScene(Rig& r) {
    r.frame();
    r.palette[0x1000 + 7] = Rig::rgb(30, 30, 30);
    r.window(0, 0, 495, 384, 248, 192);
    r.zAdjust(1.0f);
    // Texture parameters 0: diffuse 200, ambient 30.
    r.command(6);
    r.word(0);
    r.word(1);
    r.word(200 | 30 << 8);
    r.word(fbits(1.0f));
    // Light travelling away from the viewer, focus 300, the model pushed to z = 4.
    r.command(10);
    r.word(fbits(0.5f));
    r.word(fbits(-0.3f));
    r.word(fbits(0.81f));
    r.command(9);
    r.word(fbits(300.0f));
    r.word(fbits(300.0f));
    const float m[12] = {0.8f, 0.0f, -0.6f, 0.0f, 1.0f, 0.0f, 0.6f, 0.0f, 0.8f, 0.0f, 0.0f, 4.0f};
    r.command(11);
    for (float f : m) r.word(fbits(f));
    r.command(7);
    r.word(2);  // normals computed from the vertices, no specular
    // The model: a ring of quads around the y axis.
    std::vector<uint32_t> model;
    auto vtx = [&](float x, float y, float z) {
        model.push_back(fbits(x));
        model.push_back(fbits(y));
        model.push_back(fbits(z));
    };
    vtx(-1, -1, -1);
    vtx(-1, 1, -1);
    const float ring[5][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    for (int k = 1; k < 5; ++k) {
        model.push_back(1 | 0x200 | 0x400 | 0x20000);  // quad, link 2, nearest depth, two-sided
        vtx(0, 0, 0);
        vtx(ring[k][0], -1, ring[k][1]);
        vtx(ring[k][0], 1, ring[k][1]);
    }
    model.push_back(0);
    for (int k = 0; k < 3; ++k) model.push_back(0);
    r.command(5);
    r.word(0x100);
    r.word(uint32_t(model.size()));
    for (uint32_t w : model) r.word(w);
    const uint32_t h = r.header(0, 0, 0, 7 << 6);
    r.command(1);
    r.word(0x800000 | 0x4000);  // texture coordinates: unused zeros in texture RAM
    r.word(h);
    r.word(0x100);
    r.word(0);
    r.end();
}

inline void translucentScene(Rig& r) {
    r.frame();
    r.palette[0x1000 + 1] = Rig::rgb(31, 31, 4);
    r.palette[0x1000 + 2] = Rig::rgb(4, 10, 31);
    r.fullWindow();
    r.zAdjust(1.0f);
    const uint32_t back = r.header(0, 0, 0, 2 << 6), front = r.header(Rig::flatHeader0(true), 0, 0, 1 << 6);
    r.rect(60, 60, 400, 330, 2.0f, back);
    r.rect(150, 20, 470, 250, 1.0f, front);
    r.end();
}

// Layer 0 text in front (priority 1) and behind (priority 0), layer 3 a backdrop, and a
// flat polygon between them.
inline void tilemapScene(Rig& r) {
    r.frame();
    for (int c = 1; c < 16; ++c) {
        r.palette[size_t(16 + c)] = Rig::rgb(c * 2, 31 - c, 8);
        r.palette[size_t(32 + c)] = Rig::rgb(31, c * 2, c);
        r.palette[size_t(48 + c)] = Rig::rgb(6, 6, 10 + c);
    }
    // Character 1: a diagonal stripe, character 2: a solid block, character 3: a frame.
    for (int row = 0; row < 8; ++row) {
        uint32_t bits1 = 0, bits2 = 0, bits3 = 0;
        for (int col = 0; col < 8; ++col) {
            bits1 |= uint32_t(((col + row) & 3) == 0 ? 9 : 0) << (28 - 4 * col);
            bits2 |= uint32_t(2 + ((col ^ row) & 1)) << (28 - 4 * col);
            bits3 |= uint32_t((row == 0 || col == 0) ? 12 : 0) << (28 - 4 * col);
        }
        for (auto [ch, b] : {std::pair{1, bits1}, std::pair{2, bits2}, std::pair{3, bits3}}) {
            r.chars[size_t(ch * 16 + 2 * row)] = uint16_t(b >> 16);
            r.chars[size_t(ch * 16 + 2 * row + 1)] = uint16_t(b);
        }
    }
    // A tile's character number includes its palette bits (the fields overlap).
    const uint16_t pal1 = 1 << 7, pal2 = 2 << 7, pal3 = 3 << 7;
    for (auto [from, to] : {std::pair{1, pal1 | 1}, std::pair{2, pal2 | 2}, std::pair{3, pal3 | 3}})
        for (int k = 0; k < 16; ++k) r.chars[size_t(to * 16 + k)] = r.chars[size_t(from * 16 + k)];
    for (int ty = 0; ty < 64; ++ty)
        for (int tx = 0; tx < 64; ++tx) {
            r.tiles[size_t(0x1000 * 3 + ty * 64 + tx)] = uint16_t(pal3 | 3);                         // layer 3 backdrop
            r.tiles[size_t(0x1000 * 0 + ty * 64 + tx)] = uint16_t((tx < 30 ? 0x8000 : 0) | pal1 | 1);  // layer 0
            if ((tx / 4 + ty / 4) % 3 == 0) r.tiles[size_t(0x1000 * 1 + ty * 64 + tx)] = uint16_t(0x8000 | pal2 | 2);
        }
    // Layers 2 off; layer 0/1 share the pair's mask: layer 1 on the right half of each line.
    r.tiles[0xA00C / 2] = 0x8000;
    for (int y = 0; y < 384; ++y) {
        for (int k = 0; k < 4; ++k) r.tiles[size_t(0xD000 / 2 + y * 4 + k)] = 0xFFFF;  // layer 3 everywhere
        r.tiles[size_t(0xC000 / 2 + y * 4 + 2)] = 0xFFFF;
        r.tiles[size_t(0xC000 / 2 + y * 4 + 3)] = 0xFFFF;
    }
    r.tiles[0xA000 / 2] = 4;  // layer 0 x scroll
    r.tiles[0xA008 / 2] = 3;  // layer 0 y scroll
    r.palette[0x1000 + 1] = Rig::rgb(31, 16, 0);
    r.fullWindow();
    r.zAdjust(1.0f);
    const uint32_t h = r.header(0, 0, 0, 1 << 6);
    r.polygon({{100, 50, 1.0f}, {420, 90, 1.0f}, {300, 340, 1.0f}}, h);
    r.end();
}

}  // namespace vantile::model2::testing
