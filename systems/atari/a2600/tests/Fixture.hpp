#pragma once
// Small 6502 programs assembled in the tests, and helpers to run them.

#include "emukit/testing/ForceCRC.hpp"
#include <cstdint>
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "emukit/Checksums.hpp"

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
// `prefix` runs once before the first frame.
inline std::vector<uint8_t> frameProgram(int lines, std::vector<uint8_t> prefix = {}) {
    int rest = lines - 3;
    uint8_t a = static_cast<uint8_t>(rest / 2), b = static_cast<uint8_t>(rest - rest / 2);
    uint8_t loop = static_cast<uint8_t>(prefix.size());
    std::vector<uint8_t> code = prefix;
    for (uint8_t x : {0xA9, 0x02, 0x85, 0x00,              // lda #2 ; sta VSYNC
                      0x85, 0x02, 0x85, 0x02, 0x85, 0x02,  // sta WSYNC x3
                      0xA9, 0x00, 0x85, 0x00,              // lda #0 ; sta VSYNC
                      0xA2, int(a),                        // ldx #a
                      0x85, 0x02, 0xCA, 0xD0, 0xFB,        // sta WSYNC ; dex ; bne
                      0xA2, int(b),                        // ldx #b
                      0x85, 0x02, 0xCA, 0xD0, 0xFB,        // sta WSYNC ; dex ; bne
                      0x4C, int(loop), 0xF0})              // jmp
        code.push_back(static_cast<uint8_t>(x));
    std::vector<uint8_t> img(4096, 0xEA);
    std::copy(code.begin(), code.end(), img.begin());
    img[4092] = 0x00;
    img[4093] = 0xF0;
    return img;
}

// A 10 KB DPC image: music on fetcher 5 sets the volume, fetcher 0 feeds PF1 and the
// random generator the background colour on every line.
inline std::vector<uint8_t> dpcProgram() {
    std::vector<uint8_t> img(10240, 0);
    for (int i = 0; i < 2048; ++i) img[8192 + i] = static_cast<uint8_t>(i * 7);
    const uint8_t code[] = {
        0xA9, 0x40, 0x8D, 0x45, 0x10,  // top[5] = $40
        0xA9, 0x20, 0x8D, 0x4D, 0x10,  // bottom[5] = $20
        0xA9, 0x10, 0x8D, 0x5D, 0x10,  // fetcher 5 music on
        0xA9, 0x80, 0x8D, 0x40, 0x10,  // top[0] = $80
        0xA9, 0x02, 0x85, 0x00, 0x85, 0x02, 0x85, 0x02, 0x85, 0x02, 0xA9, 0x00, 0x85, 0x00,
        0xA2, 0xFF,                    // ldx #255
        0x85, 0x02, 0xAD, 0x04, 0x10, 0x85, 0x19, 0xAD, 0x08, 0x10, 0x85, 0x0E, 0xAD, 0x00, 0x10,
        0x85, 0x09, 0xCA, 0xD0, 0xEC,  // per line
        0x4C, 0x14, 0xF0,              // next frame
    };
    std::copy(std::begin(code), std::end(code), img.begin() + 4096);
    img[8188] = 0x00;
    img[8189] = 0xF0;
    return img;
}

using vantile::testing::forceCRC;

inline uint64_t fnv(const uint32_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace vantile::atari2600::testing
