#pragma once
// Small 6502 programs assembled in the tests, and helpers to run them.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vantile::atari2600::testing {

// A 4 KB image with `code` at 0xF000 and the reset vector pointing there.
inline std::vector<uint8_t> image4K(std::initializer_list<uint8_t> code, size_t size = 4096) {
    std::vector<uint8_t> img(size, 0xEA);
    size_t i = 0;
    for (uint8_t b : code) img[i++] = b;
    img[size - 4] = 0x00;
    img[size - 3] = 0xF0;
    return img;
}

// Frames of `lines` lines: three lines of VSYNC, then WSYNC loops; VBLANK stays off.
inline std::vector<uint8_t> frameProgram(int lines) {
    int rest = lines - 3;
    uint8_t a = static_cast<uint8_t>(rest / 2), b = static_cast<uint8_t>(rest - rest / 2);
    return image4K({
        0xA9, 0x02, 0x85, 0x00,              // lda #2 ; sta VSYNC
        0x85, 0x02, 0x85, 0x02, 0x85, 0x02,  // sta WSYNC x3
        0xA9, 0x00, 0x85, 0x00,              // lda #0 ; sta VSYNC
        0xA2, a,                             // ldx #a
        0x85, 0x02, 0xCA, 0xD0, 0xFB,        // sta WSYNC ; dex ; bne
        0xA2, b,                             // ldx #b
        0x85, 0x02, 0xCA, 0xD0, 0xFB,        // sta WSYNC ; dex ; bne
        0x4C, 0x00, 0xF0,                    // jmp $F000
    });
}

inline uint64_t fnv(const uint32_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace vantile::atari2600::testing
