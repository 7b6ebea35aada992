// Core construction from untrusted files: refused with an EmulatorError or built, then run
// for as many frames as bits 0-1 of byte 0 say (0-2: a frame under the sanitizers costs
// as much as many constructions, so the fuzzer chooses which inputs pay for it) and put
// through a save and load; the rest is the file. Seeded with the demo, run for none and
// two frames.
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
        for (uint8_t frames : {0, 2}) {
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
    const std::vector<uint8_t> file(data + 1, data + size);
    std::unique_ptr<ngp::NGPCore> core;
    try {
        core = std::make_unique<ngp::NGPCore>(file, "fuzz.ngc");
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x7F);
    for (int f = 0; f < frames; ++f) core->runFrame();
    static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
    if (!core->saveStateInto(state) || !core->loadState(state)) std::abort();
    (void)core->batteryRAM();
    return 0;
}
