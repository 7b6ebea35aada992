// Save states with hostile values, loaded into a core built once per process on our test
// cartridge. Each input is a small edit of one of its own saves (StateFuzzer). A frame
// under the sanitizers costs as much as dozens of loads, so a running input mostly runs
// slices of one (the fuzzer's runner): 1 to 7 slices of a 32nd of a frame as byte 1's high
// three bits say (0-6), or with 7 the whole frame and its picture.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <memory>

using namespace vantile;

namespace {
void runSlices(EmulatorCore& core, const uint8_t* data, size_t) {
    const int choice = data[1] >> 5;
    if (choice == 7) {
        core.runFrame();
        return;
    }
    vb::VirtualBoyMachine& m = static_cast<vb::VirtualBoyCore&>(core).machine();
    for (int s = 0; s <= choice; ++s) m.runUntil(m.cpu.cycles + vb::VIP::frameCycles / 32);
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer made(1, {1, 10, 40}, [](int) -> std::unique_ptr<EmulatorCore> {
            return std::make_unique<vb::VirtualBoyCore>(vb::testing::program(), "state.vb");
        });
        made.runWith(runSlices);
        return made;
    }();
    return f;
}
}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
