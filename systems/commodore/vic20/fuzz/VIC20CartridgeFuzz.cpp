// Cartridge files and their companions: the input is cut into up to four parts at the
// 0xFF 0x00 0xFF marks; each part goes through the part rule and, when it gives one, is
// placed into a board's blocks. Only blocks 1, 2, 3 and 5 may ever be filled.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/commodore/vic20/VIC20Core.hpp"

using namespace vantile;
using namespace vantile::vic20;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<uint8_t> headed(4098, 0xEA);
        headed[0] = 0x00;
        headed[1] = 0x60;
        std::vector<uint8_t> two = headed;
        two.insert(two.end(), {0xFF, 0x00, 0xFF});
        two.insert(two.end(), 8192, 0x11);
        return std::vector<std::vector<uint8_t>>{headed, std::vector<uint8_t>(8192, 0), two};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    std::vector<std::vector<uint8_t>> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (i + 2 < size && data[i] == 0xFF && data[i + 1] == 0x00 && data[i + 2] == 0xFF && parts.size() < 4) {
            parts.emplace_back();
            i += 2;
            continue;
        }
        parts.back().push_back(data[i]);
    }
    static const std::vector<uint8_t> rom(8192, 0xEA), chars(4096, 0);
    VIC20 m(MOS656x::Model::pal6561, rom, rom, chars, Expansion{}, nullptr);
    for (const auto& p : parts) {
        auto part = VIC20Core::cartridgePart(p);
        if (!part) continue;
        if (part->address < 0x2000 || part->address >= 0xC000 || (part->address >= 0x8000 && part->address < 0xA000))
            __builtin_trap();
        m.placeCartridge(part->address, part->bytes);
    }
    if (m.cartridge[0] || m.cartridge[4] || m.cartridge[6] || m.cartridge[7]) __builtin_trap();
    volatile uint8_t sink = m.peek(0xA000);
    (void)sink;
    return 0;
}
