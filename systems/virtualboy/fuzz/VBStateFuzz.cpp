// Save states with hostile values, loaded into a core built once per process on our test
// cartridge. Each input is a small edit of one of its own saves (StateFuzzer).
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <memory>

using namespace vantile;

namespace {
vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(1, {1, 10, 40}, [](int) -> std::unique_ptr<EmulatorCore> {
        return std::make_unique<vb::VirtualBoyCore>(vb::testing::program(), "state.vb");
    });
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
