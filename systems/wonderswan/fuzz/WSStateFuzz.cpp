// Save states with hostile values, loaded into machines built once per process: the demo
// (colour, cartridge EEPROM) and a monochrome SRAM and clock cartridge. Each input is a
// small edit of one of their own saves at several frame counts (StateFuzzer).
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/wonderswan/WSCore.hpp"
#include "systems/wonderswan/fuzz/WSFuzzCartridges.hpp"

#include <cstdlib>
#include <memory>

using namespace vantile;

namespace {
vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, {1, 10, 40}, [](int which) -> std::unique_ptr<EmulatorCore> {
        if (which == 0) return std::make_unique<ws::WSCore>(ws::fuzzing::demo(), "demo.wsc", true);
        return std::make_unique<ws::WSCore>(ws::fuzzing::clockAndSRAM(), "clock.ws", false);
    });
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("WS_FIXED_TIME", "946684800", 1);  // the clock's bytes do not move between saves
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
