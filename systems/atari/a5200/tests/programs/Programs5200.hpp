#pragma once
// The project's own 5200 programs, assembled at build time from tests/programs/*.s:
// a 2 KB stand-in BIOS and a 16 KB test cartridge.

#include <cstdint>
#include <vector>

namespace vantile::atari5200::programs {

std::vector<uint8_t> bios();
std::vector<uint8_t> cartridge();

}  // namespace vantile::atari5200::programs
