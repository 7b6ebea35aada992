#include "emukit/Checksums.hpp"

#include "emukit/Coverage.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace vantile::Checksums {

namespace {
// Built once on first use; a function-local static is initialised thread-safely. Table
// k gives a byte's effect k bytes further on, so eight bytes are taken in one step
// (eight times fewer accesses for the sanitized build's checks, and quicker anywhere).
// Table k is entries 256 k to 256 k + 255.
using CRCTables = std::array<uint32_t, 8 * 256>;
const CRCTables& crcTables() {
    static const CRCTables tables = [] {
        CRCTables t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xedb88320u : c >> 1;
            t[i] = c;
        }
        for (size_t i = 256; i < t.size(); ++i) t[i] = (t[i - 256] >> 8) ^ t[t[i - 256] & 0xFF];
        return t;
    }();
    return tables;
}
}  // namespace

// Whole images and pictures: out of the fuzz build's coverage hooks, the same steps for
// any bytes.
VANTILE_NO_COVERAGE uint32_t crc32Update(uint32_t crc, std::span<const uint8_t> bytes) {
    // Plain pointers: at -O1 the containers' accessors may stay calls with coverage.
    const uint32_t* t = crcTables().data();
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    uint32_t reg = ~crc;
    for (; n >= 8; n -= 8, p += 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (std::endian::native == std::endian::big) lo = __builtin_bswap32(lo), hi = __builtin_bswap32(hi);
        lo ^= reg;
        reg = t[7 * 256 + (lo & 0xFF)] ^ t[6 * 256 + ((lo >> 8) & 0xFF)] ^ t[5 * 256 + ((lo >> 16) & 0xFF)] ^
              t[4 * 256 + (lo >> 24)] ^ t[3 * 256 + (hi & 0xFF)] ^ t[2 * 256 + ((hi >> 8) & 0xFF)] ^
              t[256 + ((hi >> 16) & 0xFF)] ^ t[hi >> 24];
    }
    for (; n > 0; --n, ++p) reg = t[(reg ^ *p) & 0xFF] ^ (reg >> 8);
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
