// Save states with hostile values, loaded into the demo built once per process. Each
// input is a small edit of one of the machine's own saves at several frame counts
// (StateFuzzer).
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
    static vantile::testing::StateFuzzer f(1, {2, 40}, [](int) -> std::unique_ptr<EmulatorCore> {
        return std::make_unique<SNESCore>(demo(), "fuzz.sfc");
    });
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
