// Downloaded pictures (JPEG or PNG): decoding never crashes and honours the size caps.
#include "app/library/Pictures.hpp"

#include <cstddef>
#include <cstdint>

using namespace vantile::library;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto p = decodePicture(bytes)) {
        if (int64_t(p->width) * p->height > vantile::platform::maxPicturePixels) __builtin_trap();
        vantile::platform::shrunk(*p, 32);
    }
    if (auto j = vantile::platform::decodeJPEG(bytes, 1 << 16)) {
        if (int64_t(j->width) * j->height > (1 << 16)) __builtin_trap();
    }
    return 0;
}
