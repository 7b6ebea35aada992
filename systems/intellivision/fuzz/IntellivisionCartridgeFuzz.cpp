// Game files of any bytes: the layout must accept them or refuse with its sentence,
// and a laid-out cartridge must run a few frames (its code is untrusted): as many as bits
// 0-1 of byte 0 say (0-3: a frame under the sanitizers costs as much as many layouts, so
// the fuzzer chooses which inputs pay for it); the rest is the file.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/intellivision/IntellivisionCore.hpp"
#include "systems/intellivision/programs/Programs.hpp"

#include <cstdlib>

using namespace vantile;
using namespace vantile::intv;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (const auto& file : {programs::demo(), programs::arithmetic(), programs::frames()})
            for (uint8_t frames : {0, 3}) {
                seeds.push_back({frames});
                seeds.back().insert(seeds.back().end(), file.begin(), file.end());
            }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> exec = programs::exec(), grom = programs::grom();
    if (size < 1) return 0;
    const int frames = data[0] & 3;
    const std::vector<uint8_t> file(data + 1, data + size);
    try {
        IntellivisionCore core(file, "fuzz.int", exec, grom);
        for (int i = 0; i < frames; ++i) core.runFrame();
        if (!core.loadState(*core.saveState())) std::abort();
    } catch (const EmulatorError& e) {
        if (file.size() >= 2 || e.description() != "fuzz.int is not a Mattel Intellivision cartridge.") std::abort();
    }
    return 0;
}
