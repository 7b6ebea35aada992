/*
 * Walks an icon's variable-length parts in file order to reach its tool types, using the header's
 * pointer fields just as flags that a part is present. Positions are 64 bits wide, so lengths
 * taken from the file cannot wrap them.
 */
#include "systems/amiga/archives/DiskObject.hpp"

namespace vantile::amiga {

namespace {
uint32_t be16(const std::vector<uint8_t>& a, uint64_t at) { return uint32_t(a[at] << 8 | a[at + 1]); }
uint32_t be32(const std::vector<uint8_t>& a, uint64_t at) {
    return uint32_t(a[at]) << 24 | uint32_t(a[at + 1]) << 16 | uint32_t(a[at + 2]) << 8 | a[at + 3];
}
}  // namespace

std::vector<std::string> DiskObject::toolTypes(const std::vector<uint8_t>& icon) {
    const uint64_t size = icon.size();
    // The size check also keeps the reads at fixed header offsets in range.
    if (size < 79 || be16(icon, 0) != 0xE310) return {};
    uint64_t pos = be32(icon, 66) ? 134 : 78;
    for (uint64_t pointer : {22u, 26u}) {
        if (!be32(icon, pointer)) continue;
        if (pos + 20 > size) continue;
        uint64_t width = be16(icon, pos + 4), height = be16(icon, pos + 6), depth = be16(icon, pos + 8);
        // Rows are padded to 16-bit words: a width of 17 takes 4 bytes, so 10 rows in 2 planes
        // take 80, after the 20-byte image header.
        pos += 20 + depth * height * (((width + 15) >> 4) * 2);
    }
    if (be32(icon, 50)) pos += pos + 4 <= size ? 4 + uint64_t(be32(icon, pos)) : 4;
    if (!be32(icon, 54) || pos + 4 > size) return {};
    uint32_t c = be32(icon, pos);
    if (c < 8) return {};
    pos += 4;
    std::vector<std::string> out;
    // The size field counts four bytes per text plus four more: 12 means two texts.
    for (uint32_t n = c / 4 - 1; n > 0; --n) {
        if (pos + 4 > size) break;
        uint32_t l = be32(icon, pos);
        if (l >= 4096 || pos + 4 + l > size) break;
        pos += 4;
        // The stored length includes a closing byte, which is dropped.
        out.emplace_back(l ? std::string(reinterpret_cast<const char*>(&icon[pos]), l - 1) : std::string());
        pos += l;
    }
    return out;
}

}  // namespace vantile::amiga
