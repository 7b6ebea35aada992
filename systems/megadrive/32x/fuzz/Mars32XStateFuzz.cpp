// Save states with hostile values, loaded into live 32X cores built once per process on
// the stand-in firmware: one with both SH-2s busy (a PWM tone on the master, DMA
// restarted on the slave), one held in reset. Each input is a small edit of one of the
// core's own saves at several frame counts (StateFuzzer).
#include <cstddef>
#include <cstdint>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/megadrive/32x/tests/MarsFixture.hpp"

using namespace vantile;

namespace {

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, {1, 5, 12}, [](int which) -> std::unique_ptr<EmulatorCore> {
        marstest::Rig rig;
        if (which == 0) marstest::startTonePrograms(rig);
        return std::move(rig.core);
    });
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
