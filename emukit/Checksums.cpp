#include "emukit/Checksums.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/Unchecked.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace vantile::Checksums {

static_assert(std::endian::native == std::endian::little, "the CRC reads bytes eight at a time as little-endian words");

namespace {
// Built once on first use; a function-local static is initialised thread-safely. Table 0
// is the byte-at-a-time table; table k advances a byte's remainder through k more zero
// bytes, so eight bytes are folded in with eight look-ups and no chain between them.
using CRCTables = std::array<std::array<uint32_t, 256>, 8>;
static_assert(sizeof(CRCTables) == 8 * 256 * sizeof(uint32_t), "the tables are read as one block");
const CRCTables& crcTables() {
    static const CRCTables tables = [] {
        CRCTables t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xedb88320u : c >> 1;
            t[0][i] = c;
        }
        for (size_t k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    return tables;
}

// Whole images and pictures: out of the fuzz build's coverage hooks, the same steps for
// any bytes, and unchecked by the sanitizers but for the bytes as a whole (the tables are
// indexed by masked bytes).
VANTILE_NO_COVERAGE VANTILE_UNCHECKED uint32_t crcOf(uint32_t crc, const uint8_t* p, size_t n) {
    // Raw pointers: the fuzz build keeps std::array's operator[] a call with its own hooks.
    const uint32_t* t0 = crcTables()[0].data();
    const uint32_t *t1 = t0 + 256, *t2 = t0 + 512, *t3 = t0 + 768, *t4 = t0 + 1024, *t5 = t0 + 1280, *t6 = t0 + 1536,
                   *t7 = t0 + 1792;
    uint32_t reg = ~crc;
    // Eight bytes at a time (slicing by eight), as little-endian words.
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= reg;
        reg = t7[lo & 0xFF] ^ t6[(lo >> 8) & 0xFF] ^ t5[(lo >> 16) & 0xFF] ^ t4[lo >> 24] ^ t3[hi & 0xFF] ^
              t2[(hi >> 8) & 0xFF] ^ t1[(hi >> 16) & 0xFF] ^ t0[hi >> 24];
    }
    for (; n > 0; ++p, --n) reg = t0[(reg ^ *p) & 0xFF] ^ (reg >> 8);
    return ~reg;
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
