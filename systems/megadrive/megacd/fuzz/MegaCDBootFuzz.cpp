// The boot-sector checks of a disc start over arbitrary sector bytes: the identifier,
// the region byte, the header and I/O fields as text. Short inputs are padded as the
// drive would deliver a whole raw sector.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "systems/megadrive/megacd/SegaCDCore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> raw(2352, 0);
    std::memcpy(raw.data(), data, size < raw.size() ? size : raw.size());
    vantile::md::BootCheck c = vantile::md::checkBootSector(raw.data());
    if (c.header.size() > 16 * 3) __builtin_trap();  // repaired text stays within its field
    return 0;
}
