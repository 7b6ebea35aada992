// Core construction from untrusted files (headers, image types, RAM programs): built,
// then run as byte 0 bits 0-2 say: 0-6 slices of a 16th of a frame (the machine run for
// that many clocks), or with 7 a whole frame of the core, picture and sound; with bit 3
// then put through a save and load (a frame or a pass through a whole state under the
// sanitizers costs as much as a construction, so the fuzzer chooses which inputs pay for
// them); the rest is the file. Seeded with our program and cartridge, each built only and
// run for a slice and saved, and the cartridge run for a frame and saved (inputs mostly
// keep their seed's kind: one whole-frame seed keeps most inputs cheap).
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/lynx/LynxCore.hpp"
#include "systems/lynx/LynxHost.hpp"
#include "systems/lynx/fuzz/LynxFuzzInputs.hpp"
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        const std::vector<uint8_t> files[] = {lynx::fuzzing::ramProgram(), lynx::fuzzing::cartridge()};
        for (const auto& file : files)
            for (uint8_t run : {0x00, 0x09, 0x0F}) {
                if (run == 0x0F && &file != &files[1]) continue;  // one image runs whole frames
                seeds.push_back({run});
                seeds.back().insert(seeds.back().end(), file.begin(), file.end());
            }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> boot = lynx::testing::standInBootROM();
    if (size < 1 || size > 600 * 1024) return 0;
    static std::vector<uint8_t> file;  // kept: a fresh copy of a large file is a new mapping under the sanitizers
    file.assign(data + 1, data + size);
    std::unique_ptr<lynx::LynxCore> core;
    try {
        lynx::LynxCore::checkImage(file, (data[0] & 0x10) ? "fuzz.o" : "fuzz.lnx");  // as the factory does first
        core = std::make_unique<lynx::LynxCore>(file, "fuzz.lnx", boot);
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x1FF);
    const int slices = data[0] & 7;
    if (slices == 7) {
        core->runFrame();
    } else {
        for (int s = 0; s < slices; ++s) lynx::lynxhost_run(&core->host(), lynx::LynxCore::clocksPerSecond / 75 / 16);
    }
    if (data[0] & 8) {
        static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
        if (!core->saveStateInto(state) || !core->loadState(state)) std::abort();
    }
    (void)core->batteryRAM();
    return 0;
}
