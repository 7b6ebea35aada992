#pragma once
// Undoes what old cartridge copiers did to dumps: a 512-byte header in front of the
// image, and for the Mega Drive the interleaved block format or byte pairs swapped.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantile::ROMImage {

// Drops a 512-byte copier header: a size of 512 more than a multiple of 16 KiB.
std::vector<uint8_t> withoutCopierHeader(const std::vector<uint8_t>& rom);
// The length of the copier header a file of `size` bytes starts with: 512 or none.
size_t copierHeaderLength(size_t size);

// Turns an interleaved copier image (header marked 0xAA 0xBB at bytes 8-9) or a
// byte-swapped image ("ESAG" at 0x100) into the plain big-endian image; anything else
// comes back unchanged.
std::vector<uint8_t> megaDrive(const std::vector<uint8_t>& rom);

}  // namespace vantile::ROMImage
