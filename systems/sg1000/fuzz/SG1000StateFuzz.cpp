// Save states with hostile values, loaded into machines built once per process (a small
// program and the bundled test game). Each input is a small edit of one of the machine's
// own saves at several frame counts (StateFuzzer).
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/sg1000/SG1000Core.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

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

std::vector<uint8_t> readFile([[maybe_unused]] const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, {1, 10, 40}, [](int which) -> std::unique_ptr<EmulatorCore> {
        std::vector<uint8_t> rom;
#ifdef VANTILE_SG1000_DEMO
        if (which == 1) rom = readFile(VANTILE_SG1000_DEMO);
#endif
        return std::make_unique<sg1000::SG1000Core>(rom.empty() ? program() : rom, "Fuzz.sg");
    });
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
