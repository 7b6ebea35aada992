// Core construction from untrusted files: refused with an EmulatorError or built, then run
// for two frames and put through a save and load. Seeded with the demo and the clock
// cartridge.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/wonderswan/WonderSwanCore.hpp"
#include "systems/wonderswan/fuzz/WSFuzzCartridges.hpp"

#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("WS_FIXED_TIME", "946684800", 1);
    vantile::testing::writeFuzzSeeds([] {
        return std::vector<std::vector<uint8_t>>{ws::fuzzing::demo(), ws::fuzzing::clockAndSRAM(),
                                                 ws::fuzzing::clockAndSRAM(0x20, 0)};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    std::unique_ptr<ws::WonderSwanCore> core;
    try {
        core = std::make_unique<ws::WonderSwanCore>(file, "fuzz.ws", size & 1);
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x1FFF);
    core->runFrame();
    core->runFrame();
    const auto state = core->saveState();
    if (!state || !core->loadState(*state)) std::abort();
    (void)core->batteryRAM();
    return 0;
}
