// Core construction from untrusted files: refused with an EmulatorError or built. Byte 0
// chooses whether a built core runs a frame and is put through a save and load (bit 0)
// and whether a second frame runs before them (bit 1): a frame under the sanitizers costs
// as much as dozens of constructions, so the fuzzer chooses which inputs pay for it; the
// rest is the file. Seeded with our test cartridge, with none, one and two frames.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        const auto rom = vb::testing::program();
        for (uint8_t run : {uint8_t(0), uint8_t(1), uint8_t(3)}) {
            std::vector<uint8_t> seed{run};
            seed.insert(seed.end(), rom.begin(), rom.end());
            seeds.push_back(std::move(seed));
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool run = data[0] & 1;
    const std::vector<uint8_t> file(data + 1, data + size);
    std::unique_ptr<EmulatorCore> core;
    try {
        core = vb::makeVirtualBoyCore(file, "fuzz.vb");
    } catch (const EmulatorError&) {
        return 0;
    }
    if (run) {
        core->setInput(0, 0x3FFF);
        core->runFrame();
        if (data[0] & 2) core->runFrame();
        static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
        if (!core->saveStateInto(state) || !core->loadState(state)) std::abort();
    }
    (void)core->batteryRAM();
    return 0;
}
