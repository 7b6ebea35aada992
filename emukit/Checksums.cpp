#include "emukit/Checksums.hpp"

#include "emukit/Coverage.hpp"

#include <array>

namespace vantile::Checksums {

namespace {
// Built once on first use; a function-local static is initialised thread-safely.
const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xedb88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}
}  // namespace

// Whole images and pictures: out of the fuzz build's coverage hooks, the same steps for
// any bytes.
VANTILE_NO_COVERAGE uint32_t crc32Update(uint32_t crc, std::span<const uint8_t> bytes) {
    const uint32_t* table = crcTable().data();
    const uint8_t* p = bytes.data();
    const size_t n = bytes.size();
    uint32_t reg = ~crc;
    for (size_t i = 0; i < n; ++i) reg = table[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return ~reg;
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
