// Core construction from untrusted files (headers, image types, RAM programs): built, run
// for as many frames as bits 0-1 of byte 0 say (0-2) and, with bit 2, put through a save
// and load (a frame or a pass through a whole state under the sanitizers costs as much as
// a construction, so the fuzzer chooses which inputs pay for them); the rest is the file.
// Seeded with our program and cartridge, each built only, and run for two frames and saved.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/lynx/LynxCore.hpp"
#include "systems/lynx/fuzz/LynxFuzzInputs.hpp"
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <algorithm>
#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (const auto& file : {lynx::fuzzing::ramProgram(), lynx::fuzzing::cartridge()})
            for (uint8_t frames : {0x00, 0x06}) {
                seeds.push_back({frames});
                seeds.back().insert(seeds.back().end(), file.begin(), file.end());
            }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> boot = lynx::testing::standInBootROM();
    if (size < 1 || size > 600 * 1024) return 0;
    const int frames = std::min(data[0] & 3, 2);
    static std::vector<uint8_t> file;  // kept: a fresh copy of a large file is a new mapping under the sanitizers
    file.assign(data + 1, data + size);
    std::unique_ptr<lynx::LynxCore> core;
    try {
        core = std::make_unique<lynx::LynxCore>(file, "fuzz.lnx", boot);
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x1FF);
    for (int f = 0; f < frames; ++f) core->runFrame();
    if (data[0] & 4) {
        static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
        if (!core->saveStateInto(state) || !core->loadState(state)) std::abort();
    }
    (void)core->batteryRAM();
    return 0;
}
