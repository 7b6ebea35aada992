#pragma once
// The drawing-heavy scene of bench/VirtualBoyBench.cpp and bench/vb-trace: every world a
// full-screen background of random characters (every third one affine), the last one
// 1,024 objects, both eyes.
#include "systems/virtualboy/VIP.hpp"

#include <cstdint>
#include <random>

namespace vantile::vb::bench {

inline void heavyScene(VIP& vip) {
    vip.writeRegister(0x22, 0x0202);
    vip.writeRegister(0x42, 0x0002);
    vip.writeRegister(0x60, 0xE4);
    vip.writeRegister(0x68, 0xE4);
    for (int i = 0; i < 0x2000; ++i) vip.vram[0x3000 + i] = static_cast<uint16_t>(i * 0x9E37);  // characters
    for (int c = 0; c < 64 * 64; ++c) vip.vram[0x10000 + c] = static_cast<uint16_t>(c & 0x7FF);  // map 0
    for (int w = 1; w < 32; ++w) {
        uint16_t* a = &vip.vram[0x1EC00 + 16 * w];
        a[0] = 0xC000 | (w % 3 == 0 ? 2u << 12 : 0);
        a[1] = static_cast<uint16_t>(w);
        a[4] = static_cast<uint16_t>(w * 5);
        a[7] = 383;
        a[8] = 223;
        a[9] = 0x8000;
    }
    for (int r = 0; r < 224; ++r) {
        uint16_t* p = &vip.vram[0x10000 + 0x8000 + 8 * r];
        p[0] = static_cast<uint16_t>(r * 8);
        p[3] = 0x180;
        p[4] = 0x20;
    }
    vip.vram[0x1EC00] = 0xC000 | 3u << 12;
    vip.writeRegister(0x4E, 1023);
    for (int n = 0; n < 1024; ++n) {
        uint16_t* o = &vip.vram[0x1F000 + 4 * n];
        o[0] = static_cast<uint16_t>((n * 37) % 384);
        o[1] = 0xC000 | 2;
        o[2] = static_cast<uint16_t>((n * 11) % 224);
        o[3] = static_cast<uint16_t>(n & 0x7FF);
    }
}

// A random scene from `seed`: characters, maps, parameter tables, objects, palettes and
// 32 worlds of every kind with random positions, sizes, flips and overplanes, every few
// worlds possibly the last. Compares drawing between builds over many seeds.
inline void randomScene(VIP& vip, uint32_t seed) {
    std::mt19937 rng(seed);
    auto any = [&](uint32_t n) { return static_cast<uint16_t>(rng() % n); };
    vip.writeRegister(0x22, 0x0202);
    vip.writeRegister(0x42, 0x0002);
    for (int i = 0; i < 4; ++i) {
        vip.writeRegister(0x60 + 2 * static_cast<uint32_t>(i), any(256));
        vip.writeRegister(0x68 + 2 * static_cast<uint32_t>(i), any(256));
        vip.writeRegister(0x48 + 2 * static_cast<uint32_t>(i), any(1024));
    }
    vip.writeRegister(0x70, any(4));
    // Characters (sparse in places, so worlds show through each other), maps, parameters.
    for (uint32_t table = 0; table < 4; ++table)
        for (uint32_t i = 0; i < 0x1000; ++i)
            vip.vram[(0x6000 + 0x8000 * table) / 2 + i] = any(4) == 0 ? 0 : static_cast<uint16_t>(rng() & rng());
    for (uint32_t i = 0x10000; i < 0x1EC00; ++i) vip.vram[i] = static_cast<uint16_t>(rng());
    for (int w = 0; w < 32; ++w) {
        uint16_t* a = &vip.vram[0x1EC00 + 16 * w];
        a[0] = static_cast<uint16_t>((rng() & 0xFFBF) | (any(12) == 0 ? 0x40 : 0));
        a[1] = static_cast<uint16_t>(any(480) - 48);
        a[2] = static_cast<uint16_t>(any(32) - 16);
        a[3] = static_cast<uint16_t>(any(280) - 40);
        a[4] = static_cast<uint16_t>(rng());
        a[5] = static_cast<uint16_t>(any(64) - 32);
        a[6] = static_cast<uint16_t>(rng());
        a[7] = static_cast<uint16_t>(any(8) == 0 ? rng() : any(400));
        a[8] = static_cast<uint16_t>(any(8) == 0 ? rng() : any(240));
        a[9] = static_cast<uint16_t>(rng() & 0xFFF0);
        a[10] = static_cast<uint16_t>(rng());
    }
    // Affine parameter rows with steps around one pixel of either sign, now and then far off.
    for (uint32_t i = 0; i < 0x1000; i += 8) {
        uint16_t* p = &vip.vram[0x10000 + (vip.vram[0x1EC00 + 16 * any(32) + 9] + i) % 0xEC00];
        p[3] = static_cast<uint16_t>(any(4) == 0 ? rng() : any(1024) - 512);
        p[4] = static_cast<uint16_t>(any(4) == 0 ? rng() : any(1024) - 512);
    }
    for (uint32_t n = 0; n < 1024; ++n) {
        uint16_t* o = &vip.vram[0x1F000 + 4 * n];
        o[0] = static_cast<uint16_t>(any(420) - 20);
        o[1] = static_cast<uint16_t>(rng());
        o[2] = any(256);
        o[3] = static_cast<uint16_t>(rng());
    }
}

}  // namespace vantile::vb::bench
