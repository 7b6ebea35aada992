// Save states with hostile values, loaded into machines built once per process: the demo
// as it starts, and the demo with a best score in flash (a non-empty changed-page list).
// Each input is a small edit of one of their own saves at several frame counts. A frame
// under the sanitizers costs as much as several loads, and the more code an input runs the
// more the fuzzer's bookkeeping of it costs, so a running input mostly runs the first
// lines of one (the fuzzer's runner): 1 to 24 as byte 1's high three bits say, or with
// those at 7 the whole frame with its vertical blank and its picture for one input in 16
// (by the input's hash, so that mutations of an input that ran a frame mostly run lines:
// the inputs a frame took to new code would fill the corpus, each of their mutations a
// frame again).
// Each save has a machine of its own, which holds the save when an input starts, so the
// edit is loaded over it (NGPCore::loadStateOver: read and checked whole, of the RAM,
// sound RAM and pictures only the bytes the edit wrote copied), and so is the save loaded
// back where nothing ran since; one edit loaded over in 64 is compared with the whole load
// of it. A refused state's check compares the core's save as it is written
// (NGPCore::stateEquals), none kept.
#include "emukit/Coverage.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <cstdlib>
#include <memory>

using namespace vantile;

namespace {
constexpr int64_t lineCounts[8] = {1, 2, 3, 4, 6, 8, 16, 24};

void runLines(EmulatorCore& core, const uint8_t* data, size_t size) {
    auto& ngp = dynamic_cast<ngp::NGPCore&>(core);  // a virtual base
    const int choice = data[1] >> 5;
    if (choice == 7 && (vantile::testing::inputHash(data, size) & 15) == 0) {
        ngp.runFrame();
        return;
    }
    // The saves are taken between frames: the lines are a frame's first.
    for (int64_t line = 0, n = lineCounts[choice]; line < n; ++line) ngp.machine().runLine(line);
}

// One edit loaded over in 64: the machine saved, the edit loaded whole over it and saved
// again, the two the same (a load over that missed a changed byte would differ).
VANTILE_NO_COVERAGE void checkedAgainstWhole(ngp::NGPCore& core, const std::vector<uint8_t>& state) {
    static uint64_t loads = 0;
    if (++loads % 64 != 0) return;
    static std::vector<uint8_t> over, whole;  // kept: a fresh whole state is a new mapping under the sanitizers
    if (!core.saveStateInto(over) || !core.loadState(state) || !core.saveStateInto(whole) || over != whole)
        std::abort();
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
        made.loadOverWith([](EmulatorCore& core, const std::vector<uint8_t>& state, size_t from, size_t to,
                             bool mustLoad) {
            using Loaded = vantile::testing::StateFuzzer::Loaded;
            auto& ngp = dynamic_cast<ngp::NGPCore&>(core);
            if (!ngp.loadStateOver(state, from, to, mustLoad)) return Loaded::refused;
            if (!mustLoad) checkedAgainstWhole(ngp, state);
            return Loaded::over;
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
