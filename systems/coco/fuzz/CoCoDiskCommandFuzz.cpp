// The disk command chosen from arbitrary directory bytes and titles.
#include "systems/coco/CoCoCore.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t titleLength = std::min<size_t>(data[0] % 40, size - 1);
    std::string title(reinterpret_cast<const char*>(data + 1), titleLength);
    // The rest goes to the directory track of a one-sided image (or a short file).
    std::vector<uint8_t> disk(data + 1 + titleLength, data + size);
    if (disk.size() > 4096) return 0;
    std::vector<uint8_t> image(78336 + 2304 + (data[0] & 1 ? 78336 : 0), 0);
    // As much of it as the directory sectors hold (the image ends after them).
    const size_t fits = std::min(disk.size(), image.size() - (78336 + 512));
    std::copy_n(disk.begin(), fits, image.begin() + 78336 + 512);
    auto command = vantile::coco::CoCoCore::startCommand(image, title);
    if (command.empty() || command.back() != '\r') __builtin_trap();
    vantile::coco::CoCoCore::startCommand(disk, title);
    return 0;
}
