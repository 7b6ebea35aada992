// Both compressed forms of the program text from arbitrary code areas: the first byte
// chooses the form, the rest is the area.
#include "systems/pico8/Cart.hpp"

#include <cstring>
#include <vector>

using namespace vantile::p8::pico8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> area(code::area_size, 0);
    std::memcpy(area.data(), data + 1, std::min(size - 1, area.size()));
    if (data[0] & 1) std::memcpy(area.data(), ":c:\0", 4);
    else std::memcpy(area.data(), "\0pxa", 4);
    std::string text = code::decompress(area.data());
    if (text.size() > 0x10000 + 0x40000) __builtin_trap();
    return 0;
}
