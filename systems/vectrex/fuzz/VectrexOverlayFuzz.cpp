// Overlay sheets from arbitrary bytes, seeded with the demo's sheet and a small sheet of
// tinted translucent pixels: a sheet that does not decode gives the plain background,
// and whatever decodes must never crash the screen or leave the picture unlike its
// background.
#include "emukit/PNG.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/vectrex/VectrexLibrary.hpp"
#include "systems/vectrex/VectrexScreen.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

using namespace vantile;
using namespace vantile::vectrex;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        if (auto sheet = VectrexLibrary::overlay("vantile-demo")) seeds.push_back(*sheet);
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 16 * 16; ++i) {
            const uint8_t a = static_cast<uint8_t>(i);
            rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), 40, a});
        }
        seeds.push_back(PNG::encodeRGBA(rgba.data(), 16, 16));
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VectrexScreen screen;
    screen.setOverlay(std::span<const uint8_t>(data, size));
    if (screen.output() != screen.background()) std::abort();
    screen.draw({{{9830400, 13107200, 0, 0}, {9900000, 13200000, 254, 50}}});
    return 0;
}
