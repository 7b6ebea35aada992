#include "emukit/PNG.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = vantile::PNG::decode(std::span<const uint8_t>(data, size), int64_t(1) << 20);
    if (image && image->rgba.size() != size_t(image->width) * size_t(image->height) * 4) __builtin_trap();
    return 0;
}
