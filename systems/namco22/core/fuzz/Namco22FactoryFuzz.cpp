// The factory over fuzzed zip bytes against the synthetic ridgerac and timecrisa sets:
// every input ends in a core (which then runs a frame) or an EmulatorError.
//   byte 0   the set asked for (bit 0)
//   then     the archive's bytes
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/namco22/core/Namco22Core.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"

using namespace vantile;
using namespace vantile::namco22;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> out;
        for (uint8_t k = 0; k < 2; ++k) {
            std::vector<uint8_t> in{k};
            const auto zip = synthetic::archiveOf(k ? "timecrisa" : "ridgerac");
            in.insert(in.end(), zip.begin(), zip.end());
            out.push_back(in);
        }
        return out;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string set = (data[0] & 1) ? "timecrisa" : "ridgerac";
    std::vector<uint8_t> zip(data + 1, data + size);
    try {
        auto core = makeNamco22Core(zip, set + ".zip", CoreContext{}, nullptr);
        core->runFrame();
    } catch (const EmulatorError&) {
    }
    return 0;
}
