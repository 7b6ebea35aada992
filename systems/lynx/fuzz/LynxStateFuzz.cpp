// Saved states with hostile values, loaded into cores built once per process on our
// program and cartridge. Each input is a small edit of one of their own saves (StateFuzzer).
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/lynx/LynxCore.hpp"
#include "systems/lynx/fuzz/LynxFuzzInputs.hpp"
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <memory>

using namespace vantile;

namespace {
vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, {1, 10, 40}, [](int which) -> std::unique_ptr<EmulatorCore> {
        const auto rom = which ? lynx::fuzzing::cartridge() : lynx::fuzzing::ramProgram();
        return std::make_unique<lynx::LynxCore>(rom, "state.lnx", lynx::testing::standInBootROM());
    });
    return f;
}
}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
