// Save states with hostile values, loaded into machines built once per process: the demo
// as it starts, and the demo with a best score in flash (a non-empty changed-page list).
// Each input is a small edit of one of their own saves at several frame counts.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <cstdlib>
#include <memory>

using namespace vantile;

namespace {
vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, {1, 10, 40}, [](int which) -> std::unique_ptr<EmulatorCore> {
        auto core = std::make_unique<ngp::NGPCore>(ngp::fuzzing::demo(), "demo.ngc");
        if (which == 1) core->setBatteryRAM(ngp::fuzzing::savedBattery());
        return core;
    });
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("NGP_FIXED_TIME", "0", 1);
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
