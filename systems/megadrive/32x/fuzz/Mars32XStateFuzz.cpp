// Save states with hostile values, loaded into live 32X cores built once per process on
// the stand-in firmware: one with both SH-2s busy (a PWM tone on the master, DMA
// restarted on the slave), one held in reset. The first input byte picks the core, the
// rest is the state; the corpus starts from real saves of each.
#include <cstddef>
#include <cstdint>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/megadrive/32x/tests/MarsFixture.hpp"

using namespace vantile;

namespace {

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, [](int which) -> std::unique_ptr<EmulatorCore> {
        marstest::Rig rig;
        if (which == 0) marstest::startTonePrograms(rig);
        return std::move(rig.core);
    });
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds({1, 5, 20}); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
