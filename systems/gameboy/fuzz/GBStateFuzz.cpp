// Save states with hostile values, Super Game Boy block included: the input patches a
// real state at a chosen place. An accepted state must keep the machine runnable; a
// refused one must leave it as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "systems/gameboy/GameBoyCore.hpp"

using namespace vantile;
using namespace vantile::gb;

namespace {
std::vector<uint8_t> program() {
    std::vector<uint8_t> rom(65536, 0);
    rom[0x101] = 0xC3, rom[0x102] = 0x50, rom[0x103] = 0x01;
    rom[0x146] = 0x03, rom[0x147] = 0x03, rom[0x149] = 0x02, rom[0x14B] = 0x33;
    const uint8_t code[] = {0x3E, 0x80, 0xE0, 0x26, 0x3E, 0xF0, 0xE0, 0x12, 0x3E, 0x87, 0xE0, 0x14,
                            0x21, 0x00, 0xC0, 0x34, 0xF0, 0x44, 0xE0, 0x43, 0x18, 0xF6};
    std::memcpy(&rom[0x150], code, sizeof code);
    return rom;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameBoyCore* core = [] {
        auto* c = new GameBoyCore(program(), "fuzz.gb", BuiltInSystem::gameboy, GameBoyModel::sgb);
        for (int i = 0; i < 3; ++i) c->runFrame();
        return c;
    }();
    static const std::vector<uint8_t> good = *core->saveState();
    if (size < 4) return 0;
    std::vector<uint8_t> state = good;
    uint32_t at;
    std::memcpy(&at, data, 4);
    // Half the inputs aim at the machine's registers and the tail (sound, cartridge and
    // Super Game Boy blocks), where the checked fields are.
    if (at & 0x80000000u) at = static_cast<uint32_t>(state.size()) - 1 - (at % 60000);
    at %= static_cast<uint32_t>(state.size());
    const size_t n = std::min(size - 4, state.size() - at);
    std::memcpy(state.data() + at, data + 4, n);
    if (size & 1) state.resize(at + n);

    if (core->loadState(state)) {
        core->runFrame();
        core->runFrame();
        core->loadState(good);
    } else if (*core->saveState() != good) {
        std::abort();
    }
    return 0;
}
