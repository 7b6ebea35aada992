// Core construction from untrusted files (headers, image types, RAM programs): built, run
// for two frames and put through a save and load. Seeded with our program and cartridge.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/lynx/LynxCore.hpp"
#include "systems/lynx/fuzz/LynxFuzzInputs.hpp"
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        return std::vector<std::vector<uint8_t>>{lynx::fuzzing::ramProgram(), lynx::fuzzing::cartridge()};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> boot = lynx::testing::standInBootROM();
    if (size > 600 * 1024) return 0;
    const std::vector<uint8_t> file(data, data + size);
    std::unique_ptr<lynx::LynxCore> core;
    try {
        core = std::make_unique<lynx::LynxCore>(file, "fuzz.lnx", boot);
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x1FF);
    core->runFrame();
    core->runFrame();
    const auto state = core->saveState();
    if (!state || !core->loadState(*state)) std::abort();
    (void)core->batteryRAM();
    return 0;
}
