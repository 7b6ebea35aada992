// Save states with hostile values for cores with SRAM, an EEPROM, the SVP and no save memory:
// the input patches a real state at a chosen place. An accepted state must keep the
// machine runnable; a refused one must leave it exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/fuzz/FuzzCartridges.hpp"

using namespace vantile;

namespace {

struct Subject {
    std::unique_ptr<md::MegaDriveCore> core;
    std::vector<uint8_t> good;
};

Subject make(int kind) {
    Subject s{std::make_unique<md::MegaDriveCore>(mdfuzz::cartridge(kind), "fuzz.md", BuiltInSystem::megadrive), {}};
    for (int i = 0; i < 3; ++i) s.core->runFrame();
    s.good = *s.core->saveState();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Subject subjects[4] = {make(0), make(1), make(2), make(3)};
    if (size < 5) return 0;
    Subject& s = subjects[data[0] % 4];
    std::vector<uint8_t> state = s.good;
    uint32_t at;
    std::memcpy(&at, data + 1, 4);
    at %= static_cast<uint32_t>(state.size());
    const size_t n = std::min(size - 5, state.size() - at);
    std::memcpy(state.data() + at, data + 5, n);
    if (data[0] & 0x80) state.resize(at + n);

    if (s.core->loadState(state)) {
        s.core->runFrame();
        s.core->runFrame();
        if (!s.core->loadState(s.good)) std::abort();
    } else if (*s.core->saveState() != s.good) {
        std::abort();
    }
    return 0;
}
