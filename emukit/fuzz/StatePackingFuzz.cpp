#include "emukit/StatePacking.hpp"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

// Unpacks arbitrary bytes as a packed state (never crashes, never over-allocates), and
// checks that packing the same bytes as a state gives them back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    auto unpacked = vantile::StatePacking::unpack(bytes);
    if (unpacked && unpacked->size() > vantile::StatePacking::maxStateSize) std::abort();
    auto packed = vantile::StatePacking::pack(bytes);
    auto back = vantile::StatePacking::unpack(packed);
    if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) std::abort();
    return 0;
}
