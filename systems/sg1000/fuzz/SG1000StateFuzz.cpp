// Save states with hostile values: the input patches a real state at a chosen place.
// An accepted state must keep the machine runnable; a refused one must leave it as it was.
#include "systems/sg1000/SG1000Core.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace vantile;

namespace {
// Graphics I with sprites, frame interrupts, and a loop writing the sound chip.
std::vector<uint8_t> program() {
    std::vector<uint8_t> rom(0x8000, 0);
    const uint8_t boot[] = {
        0xF3, 0xED, 0x56, 0x31, 0x00, 0xC4,              // di; im 1; ld sp,0xC400
        0x3E, 0xE2, 0xD3, 0xBF, 0x3E, 0x81, 0xD3, 0xBF,  // reg 1 = 0xE2
        0x3E, 0x10, 0xD3, 0xBF, 0x3E, 0x85, 0xD3, 0xBF,  // reg 5 = 0x10
        0xFB,                                            // ei
        0x3A, 0x00, 0xC0, 0x3C, 0x32, 0x00, 0xC0,        // loop: ld a,(0xC000); inc a; ld (0xC000),a
        0xD3, 0x7F, 0xD3, 0xBE, 0xDB, 0xDC, 0x18, 0xF2,  // out (0x7F),a; out (0xBE),a; in a,(0xDC); jr loop
    };
    std::copy(std::begin(boot), std::end(boot), rom.begin());
    const uint8_t irq[] = {0xF5, 0xDB, 0xBF, 0xF1, 0xFB, 0xED, 0x4D};
    std::copy(std::begin(irq), std::end(irq), rom.begin() + 0x38);
    return rom;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sg1000::SG1000Core* core = [] {
        auto* c = new sg1000::SG1000Core(program(), "Fuzz.sg");
        for (int i = 0; i < 3; ++i) c->runFrame();
        return c;
    }();
    static const std::vector<uint8_t> good = *core->saveState();
    if (size < 5) return 0;
    std::vector<uint8_t> state = good;
    uint32_t at;
    std::memcpy(&at, data + 1, 4);
    at %= static_cast<uint32_t>(state.size());
    const size_t n = std::min(size - 5, state.size() - at);
    std::memcpy(state.data() + at, data + 5, n);
    if (data[0] & 1) state.resize(at + n);
    if (core->loadState(state)) {
        core->runFrame();
        core->runFrame();
        core->loadState(good);
    } else if (*core->saveState() != good) {
        std::abort();
    }
    return 0;
}
