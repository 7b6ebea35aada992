// Save states with hostile values, loaded into the synthetic ridgerac and timecrisa sets
// built once per process (with the assembled programs when the build made them). Each
// input is a small edit of one of the machine's own saves at several frame counts
// (StateFuzzer); a refused state must change nothing.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/namco22/core/Namco22Core.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"

using namespace vantile;
using namespace vantile::namco22;

namespace {

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, {4, 30}, [](int which) -> std::unique_ptr<EmulatorCore> {
        const std::string set = which ? "timecrisa" : "ridgerac";
        return makeNamco22Core(synthetic::archiveOf(set, true, true, synthetic::builtPrograms()), set + ".zip", CoreContext{},
                              nullptr);
    });
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
