// Hostile images: detection must answer, and any board built on them must keep every
// window and low access inside its buffers.
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "systems/atari/a2600/CartDetect.hpp"
#include "systems/atari/a2600/Cartridge.hpp"

using namespace vantile::atari2600;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> image(data + 1, data + size);
    auto r = CartDetect::detect(image);
    CartType types[2] = {static_cast<CartType>(data[0] % 23), CartType::k4};
    if (auto* t = std::get_if<CartType>(&r)) types[1] = *t;
    for (CartType type : types) {
        Cartridge cart(type, image);
        uint8_t v = 0;
        for (size_t i = 0; i + 1 < image.size() && i < 4096; i += 2) {
            int a = (image[i] | (image[i + 1] << 8)) & 0x1FFF;
            if (a & 0x1000) {
                if (i & 2) cart.write(a, image[i]);
                else v ^= cart.read(a, v);
            } else if (cart.watchesLowAccesses) {
                cart.lowAccess(a, image[i], i & 2);
            }
        }
    }
    return 0;
}
