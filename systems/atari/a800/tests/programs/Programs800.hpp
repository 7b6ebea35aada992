#pragma once
// The project's own 400/800/XL/XE programs, assembled at build time from tests/programs/*.s,
// and the disk and cartridge files the tests build from them.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace vantile::atari800::programs {

std::vector<uint8_t> os800();       // 10,240 bytes
std::vector<uint8_t> osXL();        // 16,384 bytes
std::vector<uint8_t> cartridge();   // 8 KB, std8 at $A000
std::vector<uint8_t> bootProgram(); // boot sectors, loaded at $0700

// An ATR image of `sectors` sectors of `size` bytes (sectors 1-3 of 128) holding the
// boot program from sector 1.
inline std::vector<uint8_t> bootATR(int sectors = 720, int size = 128) {
    const size_t bytes = 3 * 128 + static_cast<size_t>(sectors - 3) * static_cast<size_t>(size);
    std::vector<uint8_t> atr(16 + bytes, 0);
    const size_t paragraphs = bytes / 16;
    atr[0] = 0x96;
    atr[1] = 0x02;
    atr[2] = static_cast<uint8_t>(paragraphs);
    atr[3] = static_cast<uint8_t>(paragraphs >> 8);
    atr[4] = static_cast<uint8_t>(size);
    atr[5] = static_cast<uint8_t>(size >> 8);
    atr[6] = static_cast<uint8_t>(paragraphs >> 16);
    const auto boot = bootProgram();
    std::copy(boot.begin(), boot.end(), atr.begin() + 16);
    return atr;
}

// A CART file: the 16-byte header with the type number, then the image.
inline std::vector<uint8_t> cartFile(uint32_t type, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> file(16 + image.size(), 0);
    const uint8_t head[8] = {'C', 'A', 'R', 'T', static_cast<uint8_t>(type >> 24), static_cast<uint8_t>(type >> 16),
                             static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    std::copy(std::begin(head), std::end(head), file.begin());
    std::copy(image.begin(), image.end(), file.begin() + 16);
    return file;
}

}  // namespace vantile::atari800::programs
