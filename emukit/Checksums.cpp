#include "emukit/Checksums.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/Unchecked.hpp"

#include <zlib.h>

namespace vantile::Checksums {

namespace {
// zlib's CRC-32 (the same polynomial, start and final inversion): optimised as no loop
// of this project's is, and, a library built apart from the sanitizers, as fast in the
// fuzz programs' build, where whole disk images are checksummed for every input.
uint32_t crcOf(uint32_t crc, const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(::crc32_z(crc, p, n));
}
}  // namespace

uint32_t crc32Update(uint32_t crc, std::span<const uint8_t> bytes) {
    checkRange(bytes.data(), bytes.size());
    return crcOf(crc, bytes.data(), bytes.size());
}

uint32_t crc32(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return 0;
    return crc32Update(0, bytes);
}

VANTILE_NO_COVERAGE uint64_t fnv1a(const uint32_t* pixels, int64_t count) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int64_t i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        for (int b = 0; b < 4; ++b) {
            hash ^= (p >> (8 * b)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

}  // namespace vantile::Checksums
