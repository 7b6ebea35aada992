// Save states with hostile values, loaded into machines built once per process: the demo
// as it starts, and the demo with a best score in flash (a non-empty changed-page list).
// Each input is a small edit of one of their own saves at several frame counts. A frame
// under the sanitizers costs as much as several loads, so a running input mostly runs the
// first lines of one (the fuzzer's runner): 4 to 128 as byte 1's high three bits say, or
// with byte 1 at 0xFE the whole frame with its vertical blank and its picture (one running
// input in 256). A refused state's check compares the core's save as it is written
// (NGPCore::stateEquals), none kept.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <cstdlib>
#include <memory>

using namespace vantile;

namespace {
constexpr int64_t lineCounts[8] = {4, 8, 16, 24, 32, 48, 64, 128};

void runLines(EmulatorCore& core, const uint8_t* data, size_t) {
    auto& ngp = dynamic_cast<ngp::NGPCore&>(core);  // a virtual base
    if (data[1] == 0xFE) {
        ngp.runFrame();
        return;
    }
    // The saves are taken between frames: the lines are a frame's first.
    for (int64_t line = 0, n = lineCounts[data[1] >> 5]; line < n; ++line) ngp.machine().runLine(line);
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer made(2, {1, 10, 40}, [](int which) -> std::unique_ptr<EmulatorCore> {
            auto core = std::make_unique<ngp::NGPCore>(ngp::fuzzing::demo(), "demo.ngc");
            if (which == 1) core->setBatteryRAM(ngp::fuzzing::savedBattery());
            return core;
        });
        made.runWith(runLines);
        made.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return dynamic_cast<ngp::NGPCore&>(core).stateEquals(state);
        });
        return made;
    }();
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("NGP_FIXED_TIME", "0", 1);
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
