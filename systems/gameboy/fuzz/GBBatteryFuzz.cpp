// Battery files with hostile clock footers: loading returns promptly and leaves the
// clock registers within what their masks can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "systems/gameboy/GBCartridge.hpp"

using namespace vantile;
using namespace vantile::gb;

namespace {
std::vector<uint8_t> clockCartridge() {
    std::vector<uint8_t> rom(65536, 0);
    rom[0x147] = 0x10;  // MBC3 with clock and battery
    rom[0x149] = 0x02;  // 8 KiB RAM
    return rom;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GBCartridge* cart = new GBCartridge(clockCartridge(), "clock.gb");
    // The fuzz bytes are the footer (and sometimes a short RAM image before it).
    std::vector<uint8_t> file(size >= 48 ? 8192 : 0, 0x55);
    file.insert(file.end(), data, data + size);
    int64_t now = 4100000000;
    cart->setBatteryData(file, now);
    static const uint8_t masks[5] = {0x3F, 0x3F, 0x1F, 0xFF, 0xC1};
    for (int i = 0; i < 5; ++i)
        if (cart->rtcReal[static_cast<size_t>(i)] & ~masks[i]) std::abort();
    auto back = cart->batteryData();
    if (!back || back->size() != 8192 + 48) std::abort();
    return 0;
}
