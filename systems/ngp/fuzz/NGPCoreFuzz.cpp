// Core construction from untrusted files: refused with an EmulatorError or built, then run
// for two frames and put through a save and load. Seeded with the demo.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("NGP_FIXED_TIME", "0", 1);
    vantile::testing::writeFuzzSeeds([] { return std::vector<std::vector<uint8_t>>{ngp::fuzzing::demo()}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    std::unique_ptr<ngp::NGPCore> core;
    try {
        core = std::make_unique<ngp::NGPCore>(file, "fuzz.ngc");
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x7F);
    core->runFrame();
    core->runFrame();
    const auto state = core->saveState();
    if (!state || !core->loadState(*state)) std::abort();
    (void)core->batteryRAM();
    return 0;
}
