// Battery buffers from disk: byte 0 picks a cartridge (no save, SRAM of each size, each
// EEPROM, each with or without a clock: bits 0-3) and whether the machine runs after the
// buffer (bit 4: a frame under the sanitizers costs as much as many buffers, so the
// fuzzer chooses which inputs pay for it) and for how long (bits 5-7: n of 0-6 runs n + 1
// slices of 16 lines, the program reading the clock all along, 7 a whole frame), the rest
// is the stored buffer. Whatever its length, the battery memory read back keeps the
// cartridge's own size.
#include "systems/wonderswan/WSCore.hpp"
#include "systems/wonderswan/fuzz/WSFuzzCartridges.hpp"

#include <array>
#include <cstdlib>
#include <memory>

using namespace vantile;

namespace {
constexpr std::array<uint8_t, 8> saveTypes = {0x00, 0x01, 0x03, 0x04, 0x05, 0x10, 0x50, 0x20};
constexpr std::array<size_t, 8> sizes = {0, 32768, 131072, 262144, 524288, 128, 1024, 2048};

struct Cartridge {
    std::unique_ptr<ws::WSCore> core;
    // Put back after each frame, so every frame runs from the same place and only what the
    // buffer changes reaches new code.
    std::vector<uint8_t> start;
};

Cartridge& cartridge(int which) {
    static std::array<Cartridge, 16> all;
    auto& c = all[static_cast<size_t>(which)];
    if (!c.core) {
        c.core = std::make_unique<ws::WSCore>(ws::fuzzing::clockAndSRAM(saveTypes[which & 7], which >> 3), "b.ws", false);
        c.start = *c.core->saveState();
    }
    return c;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int which = data[0] & 15;
    Cartridge& cart = cartridge(which);
    ws::WSCore& c = *cart.core;
    c.setBatteryRAM(std::vector<uint8_t>(data + 1, data + size));
    const auto back = c.batteryRAM();
    const size_t expected = sizes[which & 7] + ((which >> 3) ? 16 : 0);
    if (expected == 0 ? back.has_value() : (!back || back->size() != expected)) std::abort();
    if (data[0] & 0x10) {
        const int slices = data[0] >> 5;
        if (slices == 7)
            c.runFrame();
        else
            for (int line = 0; line < 16 * (slices + 1); ++line) c.machine().runLine();
        if (!c.loadState(cart.start)) std::abort();
    }
    return 0;
}
