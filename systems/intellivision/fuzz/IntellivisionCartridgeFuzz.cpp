// Game files of any bytes: the layout must accept them or refuse with its sentence,
// and a laid-out cartridge must run a few frames (its code is untrusted).
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/intellivision/IntellivisionCore.hpp"
#include "systems/intellivision/programs/Programs.hpp"

#include <cstdlib>

using namespace vantile;
using namespace vantile::intv;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        return std::vector<std::vector<uint8_t>>{programs::demo(), programs::arithmetic(), programs::frames()};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> exec = programs::exec(), grom = programs::grom();
    const std::vector<uint8_t> file(data, data + size);
    try {
        IntellivisionCore core(file, "fuzz.int", exec, grom);
        for (int i = 0; i < 3; ++i) core.runFrame();
        if (!core.loadState(*core.saveState())) std::abort();
    } catch (const EmulatorError& e) {
        if (size >= 2 || e.description() != "fuzz.int is not an Intellivision cartridge.") std::abort();
    }
    return 0;
}
