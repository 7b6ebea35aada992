#pragma once
// Cartridge images for the tests: filled images, small programs and images forced to a
// chosen CRC-32 by four adjusting bytes at their end.
#include "emukit/testing/ForceCRC.hpp"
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

using vantile::testing::forceCRC;

}  // namespace vantile::sms::testing
