// Core construction from untrusted files: refused with an EmulatorError or built, then run
// for two frames and put through a save and load. Seeded with our test cartridge.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return std::vector<std::vector<uint8_t>>{vb::testing::program()}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    std::unique_ptr<EmulatorCore> core;
    try {
        core = vb::makeVirtualBoyCore(file, "fuzz.vb");
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x3FFF);
    core->runFrame();
    core->runFrame();
    const auto state = core->saveState();
    if (!state || !core->loadState(*state)) std::abort();
    (void)core->batteryRAM();
    return 0;
}
