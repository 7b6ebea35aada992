#pragma once
// The two checksums the whole program shares: CRC-32 (zip/PNG) for identifying and
// verifying game files, and 64-bit FNV-1a as a fingerprint of a run of pixels.

#include <cstdint>
#include <span>
#include <vector>

namespace vantile::Checksums {

uint32_t crc32(std::span<const uint8_t> bytes);
inline uint32_t crc32(const std::vector<uint8_t>& bytes) { return crc32(std::span<const uint8_t>(bytes)); }
// Continues a CRC-32 over more bytes: crc32Update(crc32(a), b) == crc32(a + b).
uint32_t crc32Update(uint32_t crc, std::span<const uint8_t> bytes);

uint64_t fnv1a(const uint32_t* pixels, int64_t count);

}  // namespace vantile::Checksums
