// Save states with hostile values, loaded into the demo built once per process. The
// first input byte picks the machine (there is one), the rest is the state; the corpus
// starts from real saves of the demo at several frame counts.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/snes/SNESCore.hpp"

using namespace vantile;
using namespace vantile::snes;

namespace {

std::vector<uint8_t> demo() {
    std::ifstream in(VANTILE_SNES_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(1, [](int) -> std::unique_ptr<EmulatorCore> {
        return std::make_unique<SNESCore>(demo(), "fuzz.sfc");
    });
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds({2, 40}); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
