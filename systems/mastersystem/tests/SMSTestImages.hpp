#pragma once
// Cartridge images for the tests: filled images, small programs and images forced to a
// chosen CRC-32 by four adjusting bytes at their end.
#include "emukit/Checksums.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace vantile::sms::testing {

inline std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An image of `size` bytes: the program at 0, the rest 0x00 (so a stray jump runs NOPs).
inline std::vector<uint8_t> image(size_t size, std::vector<uint8_t> program = {0x18, 0xFE}) {
    std::vector<uint8_t> rom(size, 0);
    std::copy(program.begin(), program.end(), rom.begin());
    return rom;
}

// Rewrites the last four bytes so that the CRC-32 of the whole image is `target`.
inline void forceCRC(std::vector<uint8_t>& data, uint32_t target) {
    std::array<uint32_t, 256> table{};
    std::array<uint8_t, 256> byTopByte{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
        byTopByte[c >> 24] = static_cast<uint8_t>(i);
    }
    size_t end = data.size() - 4;
    uint32_t start = ~Checksums::crc32(std::span<const uint8_t>(data.data(), end));
    uint32_t reg = ~target;
    for (int k = 0; k < 4; ++k) {
        uint8_t i = byTopByte[reg >> 24];
        reg = ((reg ^ table[i]) << 8) | i;
    }
    uint32_t word = reg ^ start;
    for (int k = 0; k < 4; ++k) data[end + static_cast<size_t>(k)] = static_cast<uint8_t>(word >> (8 * k));
}

}  // namespace vantile::sms::testing
