#include "emukit/PNG.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// The input follows the PNG signature, so the fuzzer spends its time on chunks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> file(signature, signature + 8);
    file.insert(file.end(), data, data + size);
    auto image = vantile::PNG::decode(file, int64_t(1) << 20);
    if (image && image->rgba.size() != size_t(image->width) * size_t(image->height) * 4) __builtin_trap();
    return 0;
}
