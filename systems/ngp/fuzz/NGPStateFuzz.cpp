// Save states with hostile values, loaded into machines built once per process: the demo
// as it starts, and the demo with a best score in flash (a non-empty changed-page list).
// Each input is a small edit of one of their own saves at several frame counts. A frame
// under the sanitizers costs as much as several loads, so a running input mostly runs the
// first lines of one (the fuzzer's runner): 4 to 128 as byte 1's high three bits say, or
// with those at 7 the whole frame with its vertical blank and its picture for one input
// in 2 (by a checksum of its bytes after byte 1, so that mutations of an input that ran a
// frame run lines as often: the inputs a frame took to new code would fill the corpus,
// each of their mutations a frame again). A refused state's check compares the core's save as
// it is written (NGPCore::stateEquals), none kept.
#include "emukit/Checksums.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <cstdlib>
#include <memory>
#include <span>

using namespace vantile;

namespace {
constexpr int64_t lineCounts[8] = {4, 8, 16, 24, 32, 48, 64, 128};

void runLines(EmulatorCore& core, const uint8_t* data, size_t size) {
    auto& ngp = dynamic_cast<ngp::NGPCore&>(core);  // a virtual base
    const int choice = data[1] >> 5;
    if (choice == 7 && (Checksums::crc32(std::span<const uint8_t>(data + 2, size - 2)) & 1) == 0) {
        ngp.runFrame();
        return;
    }
    // The saves are taken between frames: the lines are a frame's first.
    for (int64_t line = 0, n = lineCounts[choice]; line < n; ++line) ngp.machine().runLine(line);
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
