// Save states with hostile values, loaded into a core built once per process on our test
// cartridge. Each input is a small edit of one of its own saves (StateFuzzer). A frame
// under the sanitizers costs as much as dozens of loads, so a running input mostly runs
// slices of one (the fuzzer's runner): 1 to 8 slices of a 32nd of a frame as byte 1's high
// three bits say, or with byte 1 at 0xFE the whole frame and its picture (one running
// input in 256: at 0xE0 and over, the fuzzer's favourite 0xFF among them, the frames were
// most of the time). A refused state's check compares the core's save as it is written
// (VirtualBoyCore::stateEquals), none kept.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <memory>

using namespace vantile;

namespace {
void runSlices(EmulatorCore& core, const uint8_t* data, size_t) {
    auto& vb = static_cast<vb::VirtualBoyCore&>(core);
    if (data[1] == 0xFE) {
        vb.runFrame();
        return;
    }
    vb::VirtualBoyMachine& m = vb.machine();
    for (int s = 0, n = data[1] >> 5; s <= n; ++s) m.runUntil(m.cpu.cycles + vb::VIP::frameCycles / 32);
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer made(1, {1, 10, 40}, [](int) -> std::unique_ptr<EmulatorCore> {
            return std::make_unique<vb::VirtualBoyCore>(vb::testing::program(), "state.vb");
        });
        made.runWith(runSlices);
        made.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return static_cast<vb::VirtualBoyCore&>(core).stateEquals(state);
        });
        return made;
    }();
    return f;
}
}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
