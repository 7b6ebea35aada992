// loadState on a live core: a valid state whose bytes the input overwrites in places
// (pairs of a 24-bit offset and a patch), so the reader reaches every field.

#include "systems/gba/GBACore.hpp"

#include <cstring>

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static gba::GBACore* core = [] {
        std::vector<uint8_t> rom(0x400, 0);
        const uint32_t spin = 0xEAFFFFFE;
        std::memcpy(rom.data(), &spin, 4);
        std::memcpy(rom.data() + 0x200, "EEPROM_V", 8);
        auto* c = new gba::GBACore(rom, "fuzz.gba");
        c->runFrame();
        return c;
    }();
    static const std::vector<uint8_t> valid = *core->saveState();
    std::vector<uint8_t> state = valid;
    size_t i = 0;
    while (i + 4 <= size) {
        size_t offset = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % state.size();
        size_t n = std::min<size_t>(data[i + 3] & 15, size - i - 4);
        for (size_t k = 0; k < n && offset + k < state.size(); ++k) state[offset + k] = data[i + 4 + k];
        i += 4 + n;
    }
    if (size & 1) state.resize(state.size() - (size % 7));
    if (core->loadState(state)) core->runFrame();
    return 0;
}
