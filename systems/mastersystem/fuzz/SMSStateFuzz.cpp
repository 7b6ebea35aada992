// Save states with hostile values, loaded into live machines built once per process (a
// Master System and a Game Gear). The first input byte picks the machine, the rest is the
// state; the corpus starts from real saves of each at several frame counts.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/mastersystem/MasterSystemCore.hpp"
#include "systems/mastersystem/fuzz/SMSProgram.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace vantile;

namespace {
vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, [](int which) -> std::unique_ptr<EmulatorCore> {
        return std::make_unique<sms::MasterSystemCore>(sms::fuzzing::program(), which ? "Fuzz.gg" : "Fuzz.sms",
                                                     which ? BuiltInSystem::gamegear : BuiltInSystem::mastersystem);
    });
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds({1, 10, 40}); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
