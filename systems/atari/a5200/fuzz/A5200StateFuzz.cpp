// Hostile 5200 save states loaded into live machines built once per process: the test
// cartridge on the stand-in BIOS, and a 40 KB bank-switched image. Each input is a small
// edit of one of their own saves (StateFuzzer), so mutations land deep inside the format.
// An accepted state runs in one to eight slices of 4 lines (a whole frame under the
// sanitizers costs as much as dozens of loads); a slice that would reach the frame's end
// runs the rest of the frame through the core, and the later saves lie 120 and 244 lines
// into a frame, so runs also cross the frame's end.
#include <cstddef>
#include <cstdint>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/atari/a5200/Atari5200Core.hpp"
#include "systems/atari/a5200/tests/programs/Programs5200.hpp"

using namespace vantile;

namespace {

std::unique_ptr<EmulatorCore> make(int which) {
    auto rom = which == 0 ? atari5200::programs::cartridge() : std::vector<uint8_t>(40960, 0xEA);
    if (which == 1) rom[0x1FFE] = 0x00, rom[0x1FFF] = 0xA0;  // start at $A000 (first 8 KB)
    return std::make_unique<atari5200::Atari5200Core>(rom, atari5200::programs::bios(), "fuzz.a52");
}

constexpr int sliceLines = 4;

void slice(EmulatorCore& core) {
    auto& c = dynamic_cast<atari5200::Atari5200Core&>(core);
    auto& m = c.machine();
    const int until = m.line + sliceLines;
    if (until >= atari5200::Atari5200Machine::lines) {
        c.runFrame();  // the rest of the frame, ended as the core ends it
        return;
    }
    m.runToLine(until);
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, {1, 8, 16}, make, vantile::testing::StateFuzzer::Slices{slice, {0, 30, 61}});
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
