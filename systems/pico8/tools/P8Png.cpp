// Writes the picture form of a text cartridge: p8png in.p8 out.p8.png
// The cartridge image and its stored program text go into the low bits of the pixels
// and the label (or a plain picture when the cartridge has none) is drawn in the frame.
#include "systems/pico8/Cart.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace vantile::p8::pico8;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: p8png in.p8 out.p8.png\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    cart c;
    if (!c.load_p8(text)) {
        std::fprintf(stderr, "p8png: %s is not a text cartridge\n", argv[1]);
        return 1;
    }
    if (c.code.size() > code::area_size) {
        std::fprintf(stderr, "p8png: the program is longer than the code area\n");
        return 1;
    }
    std::vector<uint8_t> bin(c.rom.begin(), c.rom.begin() + 0x8005);
    std::copy(c.code.begin(), c.code.end(), bin.begin() + 0x4300);
    bin[0x8000] = 8;
    std::vector<uint8_t> label = c.label;
    if (label.empty()) {
        // The title screen of a cartridge without a label: its sprite sheet's top rows.
        label.assign(16384, 1);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 128; ++x) {
                uint8_t b = c.rom[y * 64 + x / 2];
                int v = x & 1 ? b >> 4 : b & 15;
                if (v) label[(y + 48) * 128 + x] = uint8_t(v);
            }
    }
    auto png = encode_png_cart(bin, label);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return out ? 0 : 1;
}
