// Picture cartridges from arbitrary bytes through the PNG subset check and the loader.
// Seeded with a picture of the demo cartridge.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/pico8/Cart.hpp"

#include <fstream>
#include <iterator>

using namespace vantile::p8::pico8;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::ifstream in(VANTILE_PICO8_DEMO, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        cart c;
        c.load_p8(text);
        std::vector<uint8_t> bin(c.rom.begin(), c.rom.begin() + 0x8005);
        return std::vector<std::vector<uint8_t>>{encode_png_cart(bin, std::vector<uint8_t>(16384, 7))};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cart c;
    if (c.load_png(data, size)) {
        if (!c.label.empty() && c.label.size() != 16384) __builtin_trap();
    }
    return 0;
}
