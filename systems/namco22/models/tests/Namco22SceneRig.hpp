#pragma once
// Test boards for the System 22 renderer: small texture, sprite and gamma regions, a
// palette, and helpers that write display lists into DSP RAM and objects into point RAM.

#include "systems/namco22/models/Namco22Driver.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::namco22::testing {

inline void set_byte(std::vector<uint32_t>& m, size_t n, uint8_t v) {
    const int shift = 8 * (3 - static_cast<int>(n & 3));
    m[n / 4] = (m[n / 4] & ~(0xFFu << shift)) | static_cast<uint32_t>(v) << shift;
}
inline void set_half(std::vector<uint32_t>& m, size_t n, uint16_t v) {
    const int shift = (n & 1) ? 0 : 16;
    m[n / 2] = (m[n / 2] & ~(0xFFFFu << shift)) | static_cast<uint32_t>(v) << shift;
}

// DSP float words: value = mantissa * 2^(e - 46).
inline uint32_t dsp_float(int16_t mantissa, int e) { return static_cast<uint32_t>(e) << 16 | static_cast<uint16_t>(mantissa); }
constexpr uint32_t kOne = 0x7FFF;  // fraction 1.0

struct SceneRig {
    std::unique_ptr<Namco22Driver> d;
    uint32_t list_at = 0;  // next display-list packet

    explicit SceneRig(bool super = false, int gametype = 1) {
        d = super ? std::unique_ptr<Namco22Driver>(std::make_unique<Namco22SDriver>(gametype))
                  : std::make_unique<Namco22Driver>(gametype, false);
        d->regions[0] = {0, 0, 0};
        // Tile map: entry (row, column) of every bank names tile (row + column) & 15.
        auto& map = d->regions[1];
        map.assign(0x280000, 0);
        for (size_t i = 0; i < 0x100000; ++i) {
            const uint16_t t = static_cast<uint16_t>(((i >> 8) + i) & 15);
            map[2 * i] = static_cast<uint8_t>(t);
            map[2 * i + 1] = 0;
        }
        // Sixteen tiles: diagonal stripes in pens 16 x tile + 0..15.
        auto& tiles = d->regions[2];
        tiles.assign(16 * 256, 0);
        for (size_t t = 0; t < 16; ++t)
            for (size_t y = 0; y < 16; ++y)
                for (size_t x = 0; x < 16; ++x) tiles[t * 256 + y * 16 + x] = static_cast<uint8_t>(t * 16 + ((x + y) / 4) % 4 + (x / 8) * 4);
        // Eight sprites: a ring of colour 1 + code around a transparent middle.
        auto& spr = d->regions[3];
        spr.assign(8 * 1024, 0xFF);
        for (size_t s = 0; s < 8; ++s)
            for (size_t y = 0; y < 32; ++y)
                for (size_t x = 0; x < 32; ++x) {
                    const int dx = static_cast<int>(x) - 16, dy = static_cast<int>(y) - 16;
                    if (dx * dx + dy * dy < 16 * 16 && dx * dx + dy * dy >= 6 * 6) spr[s * 1024 + y * 32 + x] = static_cast<uint8_t>(1 + s + (x < 16 ? 0 : 16));
                }
        auto& gamma = d->regions[4];
        gamma.resize(768);
        for (size_t i = 0; i < 768; ++i) gamma[i] = static_cast<uint8_t>(i & 0xFF);
        d->video_start();
        // Text RAM of 0xF nibbles: every text pixel transparent until a test draws text.
        std::fill(d->text_ram.begin(), d->text_ram.end(), 0xFFFFFFFFu);
        if (super) static_cast<Namco22SDriver*>(d.get())->chipselect = 0xC000;
        // Palette: pen i has red = i * 37, green = i * 11 + (i >> 8) * 50, blue = i * 3 (low bytes).
        for (size_t i = 0; i < 32768; ++i) pen(i, static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11 + (i >> 8) * 50), static_cast<uint8_t>(i * 3));
        d->slave_enabled = 1;
        d->scene_ready = 1;
        d->scene_ready_frame = 0;
        list_at = super ? 0x304 : 0x2FF;
        if (super) super_defaults();
        else for (size_t g : {0x11, 0x13, 0x15}) mixer(g, 1);  // gains of 0x100
    }
    void pen(size_t i, uint8_t r, uint8_t g, uint8_t b) {
        set_byte(d->palette_ram, i, r);
        set_byte(d->palette_ram, 0x8000 + i, g);
        set_byte(d->palette_ram, 0x10000 + i, b);
    }
    void mixer(size_t n, uint8_t v) { set_byte(d->mixer_ram, n, v); }
    // Super System 22: identity output tables and all layers on.
    void super_defaults() {
        for (size_t i = 0; i < 256; ++i) {
            mixer(0x100 + i, static_cast<uint8_t>(i));
            mixer(0x200 + i, static_cast<uint8_t>(i));
            mixer(0x300 + i, static_cast<uint8_t>(i));
        }
        mixer(0x00, 0xFF);
        mixer(0x01, 0xFF);
        mixer(0x02, 0xFF);
        mixer(0x0F, 0x7F);  // no translucent palette in use
        mixer(0x1F, 7);
    }

    // One display-list packet with the given data words; its link follows.
    void packet(uint32_t code, const std::vector<uint32_t>& data) {
        const uint32_t i = list_at, L = static_cast<uint32_t>(data.size());
        d->dsp_ram[i] = code;
        d->dsp_ram[i + 1] = L;
        for (uint32_t k = 0; k < L; ++k) d->dsp_ram[i + 2 + k] = data[k];
        d->dsp_ram[i + 2 + L] = 0;
        d->dsp_ram[i + 3 + L] = i + L + 4;
        list_at = i + L + 4;
    }
    void end_list() { d->dsp_ram[list_at] = 0; d->dsp_ram[list_at + 1] = 0x7777; }
    // Camera: identity rotation, focal length 320, the full window, light along -z.
    void camera(uint32_t mirror = 0, int base_priority = 0, int ambient = 0x40, int diffuse = 0) {
        std::vector<uint32_t> c(21, 0);
        c[1] = static_cast<uint32_t>(ambient) << 16 | static_cast<uint32_t>(diffuse);
        c[2] = mirror << 16;
        c[3] = static_cast<uint32_t>(base_priority) << 16;
        c[4] = 0x8001;  // light z = -1
        c[6] = dsp_float(320, 46);
        for (int k = 7; k <= 10; ++k) c[static_cast<size_t>(k)] = dsp_float(-16384, 32);  // -1.0: margins of -320 / -240
        c[9] = c[10] = dsp_float(-12288, 32);                                                // -0.75 x 320 = -240
        c[12] = c[16] = c[20] = kOne;
        packet(0, c);
    }
    // Object code 5 at translation (tx, ty, tz) with identity rotation.
    void object(int tx, int ty, int tz) {
        std::vector<uint32_t> o(13, 0);
        o[1] = o[5] = o[9] = kOne;
        o[10] = static_cast<uint32_t>(tx) & 0xFFFFFF;
        o[11] = static_cast<uint32_t>(ty) & 0xFFFFFF;
        o[12] = static_cast<uint32_t>(tz) & 0xFFFFFF;
        packet(5, o);
    }

    // Point RAM: the object list of code 5 and one block of quads.
    struct Quad {
        int x[4], y[4], z[4];
        int u[4], v[4];
        uint32_t colour = 0x408000;  // brightness 0x40, palette bank 0, no fog
        uint32_t flags = 0;
        uint32_t shift = 0;  // 0x18 packets carry it
        int mode = 0, bank = 0;
    };
    std::vector<Quad> quads;
    uint32_t base() const { return d->is_super ? 0xF80000 : 0xF00000; }
    // Blocks of at most 10 quads (a block is at most 256 words), listed from the base.
    void write_objects() {
        const uint32_t b = base();
        uint32_t entry = b, a = b + 0x400;
        for (size_t first = 0; first < quads.size(); first += 10) {
            const uint32_t block = a;
            d->point_write(entry++, block);
            a = block + 1;
            for (size_t k = first; k < std::min(quads.size(), first + 10); ++k) {
                const Quad& q = quads[k];
                d->point_write(a, 0x18);
                d->point_write(a + 1, 0);
                d->point_write(a + 2, q.flags);
                d->point_write(a + 3, q.colour);
                d->point_write(a + 4, q.shift);
                for (uint32_t j = 0; j < 4; ++j) {
                    d->point_write(a + 5 + 2 * j, static_cast<uint32_t>(q.mode) << 12 | (static_cast<uint32_t>(q.u[j]) & 0xFFF));
                    d->point_write(a + 6 + 2 * j, static_cast<uint32_t>(q.bank) << 12 | (static_cast<uint32_t>(q.v[j]) & 0xFFF));
                    d->point_write(a + 13 + 3 * j, static_cast<uint32_t>(q.x[j]) & 0xFFFFFF);
                    d->point_write(a + 14 + 3 * j, static_cast<uint32_t>(q.y[j]) & 0xFFFFFF);
                    d->point_write(a + 15 + 3 * j, static_cast<uint32_t>(q.z[j]) & 0xFFFFFF);
                }
                a += 0x19;
            }
            d->point_write(block, a - (block + 1));
        }
        d->point_write(entry, 0xFFFFFF);
    }
    // Address of quad k's texture words (what blit_single_quad takes).
    uint32_t quad_address(size_t k) const { return base() + 0x400 + 1 + static_cast<uint32_t>(k / 10) * 251 + static_cast<uint32_t>(k % 10) * 0x19 + 5; }
    // A flat square quad of half-size h at depth z around (cx, cy) in object space.
    static Quad square(int cx, int cy, int h, int z, int tex = 64) {
        Quad q{};
        const int xs[4] = {-1, 1, 1, -1}, ys[4] = {1, 1, -1, -1}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) {
            q.x[k] = cx + xs[k] * h;
            q.y[k] = cy + ys[k] * h;
            q.z[k] = z;
            q.u[k] = us[k] * tex;
            q.v[k] = vs[k] * tex;
        }
        return q;
    }

    // A busy frame: `count` textured, shaded, fogged quads in rows receding from the
    // camera, overlapping; on Super System 22 also 48 sprites (24 to 48 pixels square
    // over `sprite_div`) and a line of text.
    void busy_scene(int count, int size_div = 40, uint32_t sprite_div = 1) {
        camera();
        object(0, 0, 0);
        end_list();
        quads.clear();
        const int per_row = 50;
        for (int i = 0; i < count; ++i) {
            const int row = i / per_row, col = i % per_row;
            const int z = 400 + row * 60 + (col % 3) * 7;
            const int half = z / size_div + 4;
            Quad q = square((col - per_row / 2) * z / 24, (row % 12 - 6) * z / 16, half, z, 32 + (i % 5) * 16);
            q.x[1] += half / 3;
            q.y[2] -= half / 4;
            q.mode = (i % 7 == 3) ? 5 : ((i % 7 == 5) ? 2 : 0);
            q.bank = i & 3;
            q.colour = static_cast<uint32_t>(0x30 + i % 32) << 16 | static_cast<uint32_t>(((i >> 2) % 16)) << 8;
            q.flags = static_cast<uint32_t>(i & 3) << 8 | static_cast<uint32_t>(i & 1) << 10;
            quads.push_back(q);
        }
        write_objects();
        // Fog: System 22 density ramps with depth; Super depth cue on bank 0.
        for (size_t t = 0; t < 4; ++t) {
            mixer(0x84 + t, 3);
            mixer(0x100 + t, static_cast<uint8_t>(0x40 + 0x30 * t));
            mixer(0x180 + t, 0x60);
            mixer(0x200 + t, static_cast<uint8_t>(0xC0 - 0x20 * t));
        }
        if (!d->is_super) {
            for (size_t i = 0; i < 4 * 8192; ++i) set_byte(d->cz_ram, i, static_cast<uint8_t>(std::min<size_t>((i & 8191) * 50, 230)));
        } else {
            mixer(5, 0x30);
            mixer(6, 0x50);
            mixer(7, 0x90);
            for (uint32_t k = 0; k < 128; ++k) d->sys22s_czram_w(k, (2 * k * 2 + 2) << 16 | ((2 * k + 1) * 2 + 2));
            d->sys22s_czattr_w(4, 0x4444);
            d->sys22s_czattr_w(6, 0);
            d->sprite_ram[0] = 0x40000;
            d->sprite_ram[1] = 47u << 16;
            for (size_t w = 0; w < 8; ++w) {
                d->sprite_ram[0x80 + 2 * w] = 45u << 16 | (639 + 45);
                d->sprite_ram[0x81 + 2 * w] = 42u << 16 | (479 + 42);
            }
            for (uint32_t k = 0; k < 48; ++k) {
                const uint32_t l = 0x1000 + 4 * k, a = 0x8000 + 2 * k;
                const uint32_t size = (24 + (k % 4) * 8) / sprite_div;
                d->sprite_ram[l] = (45 + 20 + (k % 12) * 50) << 16 | (42 + 20 + (k / 12) * 110);
                d->sprite_ram[l + 1] = size << 16 | size;
                d->sprite_ram[l + 2] = 0xFFu << 16 | ((k % 2) + 1) << 4 | ((k % 3) + 1) | ((k & 4) ? 0x80 : 0);
                d->sprite_ram[l + 3] = (k % 8) << 16 | ((k % 5) * 40) << 8;
                d->sprite_ram[a] = 0x300000 + k;
                d->sprite_ram[a + 1] = (0x80 | (k % 4)) << 16 | (k % 6 == 0 ? 0xFE : 0);
            }
        }
        // Text: a row of characters 2..41 on map row 2 with stripes.
        for (size_t c = 2; c < 42; ++c)
            for (size_t y = 0; y < 16; ++y)
                for (size_t x = 0; x < 16; x += 2) {
                    const uint8_t v = ((x + y + c) % 5 == 0) ? 0xFF : static_cast<uint8_t>(((c + y) % 15) << 4 | ((c + x) % 15));
                    set_byte(d->text_ram, c * 128 + y * 8 + x / 2, v);
                }
        for (size_t c = 0; c < 40; ++c) set_half(d->text_ram, 0xF000 + 2 * 64 + c, static_cast<uint16_t>(0x1000 * (c % 4) + 2 + c));
    }

    uint32_t at(int x, int y) const { return d->picture[static_cast<size_t>(y * 640 + x)] & 0xFFFFFF; }
    uint32_t pen_rgb(size_t i) const { return d->pens[i] & 0xFFFFFF; }
};

}  // namespace vantile::namco22::testing
