#pragma once
// The drawing-heavy scene of bench/VirtualBoyBench.cpp and bench/vb-trace: every world a
// full-screen background of random characters (every third one affine), the last one
// 1,024 objects, both eyes.
#include "systems/virtualboy/VIP.hpp"

#include <cstdint>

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

}  // namespace vantile::vb::bench
