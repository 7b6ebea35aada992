#pragma once
// Cartridges built in the test: code at physical 0xF0000 (the start of a 64 KiB image),
// the far jump to it at 0xFFFF0 and the 16-byte header.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace vantile::ws::testing {

struct Header {
    uint8_t color = 0;        // byte 7
    uint8_t save = 0;         // byte 11
    uint8_t orientation = 0;  // byte 12
    uint8_t clock = 0;        // byte 13
};

inline std::vector<uint8_t> cartridge(std::initializer_list<uint8_t> code, Header h = {}, size_t size = 65536) {
    std::vector<uint8_t> rom(size, 0xFF);
    const size_t start = size - 65536;
    size_t at = start;
    for (uint8_t b : code) rom[at++] = b;
    uint8_t* header = &rom[size - 16];
    header[0] = 0xEA, header[1] = 0x00, header[2] = 0x00, header[3] = 0x00, header[4] = 0xF0;
    header[5] = 0, header[6] = 0, header[7] = h.color, header[8] = 1, header[9] = 0, header[10] = 0;
    header[11] = h.save, header[12] = h.orientation, header[13] = h.clock, header[14] = 0, header[15] = 0;
    return rom;
}

// A program that only halts.
inline std::vector<uint8_t> idle(Header h = {}) { return cartridge({0xFA, 0xF4, 0xEB, 0xFD}, h); }

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace vantile::ws::testing
