// Core construction from untrusted files: refused with an EmulatorError or built, then run
// for as many frames as bits 0-1 of byte 0 say (0-2) and, with bit 2, put through a save
// and load (a frame, or a save and load with their passes over the four megabytes of
// flash, costs under the sanitizers as much as half a construction, so the fuzzer
// chooses which inputs pay for them); the rest is the file. Seeded with the demo, built
// only, and run for two frames and saved.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <algorithm>
#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("NGP_FIXED_TIME", "0", 1);
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        const auto demo = ngp::fuzzing::demo();
        for (uint8_t frames : {0x00, 0x06}) {
            seeds.push_back({frames});
            seeds.back().insert(seeds.back().end(), demo.begin(), demo.end());
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int frames = std::min(data[0] & 3, 2);
    static std::vector<uint8_t> file;  // kept: a fresh copy of a large file is a new mapping under the sanitizers
    file.assign(data + 1, data + size);
    std::unique_ptr<ngp::NGPCore> core;
    try {
        core = std::make_unique<ngp::NGPCore>(file, "fuzz.ngc");
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x7F);
    for (int f = 0; f < frames; ++f) core->runFrame();
    if (data[0] & 4) {
        static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
        if (!core->saveStateInto(state) || !core->loadState(state)) std::abort();
    }
    (void)core->batteryRAM();
    return 0;
}
