// Save states with hostile values, loaded into machines built once per process (the
// demo and the frame-counter program). Each input is a small edit of one of the
// machine's own saves at several frame counts (StateFuzzer).
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/intellivision/IntellivisionCore.hpp"
#include "systems/intellivision/programs/Programs.hpp"

using namespace vantile;

namespace {
vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, {1, 10, 40}, [](int which) -> std::unique_ptr<EmulatorCore> {
        return std::make_unique<intv::IntellivisionCore>(which == 0 ? intv::programs::demo() : intv::programs::frames(),
                                                         "fuzz.int", intv::programs::exec(), intv::programs::grom());
    });
    return f;
}
}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
