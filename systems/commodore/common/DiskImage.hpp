#pragma once
// The first program of a Commodore disk image: 1541 (D64) or 8050/8250 (D80/D82)
// geometry by size, the directory chain from its usual start, the file's sector chain.
// Every link is checked; a loop or a missing sector ends a chain. The PET, C64 and
// Plus/4 cores start a disk's first program from here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "systems/commodore/common/ProgramFiles.hpp"

namespace vantile::cbm {

// Byte offset of a track and sector in an image of the given size, or none.
std::optional<size_t> sectorOffset(size_t imageSize, int track, int sector);
std::optional<Program> firstProgramOnDisk(std::span<const uint8_t> image);
// The refusal of a disk image whose directory lists no program to start.
std::string noProgramOnDiskText(const std::string& name);

}  // namespace vantile::cbm
