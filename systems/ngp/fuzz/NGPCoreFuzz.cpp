// Core construction from untrusted files: refused with an EmulatorError or built. Byte 0
// bits 0-2 say how far a built core then runs: 0-6 slices of 16 lines, or with 7 a whole
// frame (a frame under the sanitizers costs as much as several constructions, so the
// fuzzer chooses which inputs pay for how much); bit 3 whether it is then put through a
// save and load; the rest is the file. Seeded with the demo (without its blank tail: the
// fuzzer's inputs stay as small), built only, run for a slice and saved, and run for a
// frame and saved.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("NGP_FIXED_TIME", "0", 1);
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        const auto demo = ngp::fuzzing::trimmedDemo();
        for (uint8_t run : {0x00, 0x09, 0x0F}) {
            seeds.push_back({run});
            seeds.back().insert(seeds.back().end(), demo.begin(), demo.end());
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static std::vector<uint8_t> file;  // kept: a fresh copy of a large file is a new mapping under the sanitizers
    file.assign(data + 1, data + size);
    std::unique_ptr<ngp::NGPCore> core;
    try {
        core = std::make_unique<ngp::NGPCore>(file, "fuzz.ngc");
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x7F);
    const int slices = data[0] & 7;
    if (slices == 7) {
        core->runFrame();
    } else {
        for (int line = 0; line < 16 * slices; ++line) core->machine().runLine(line);
    }
    if (data[0] & 8) {
        static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
        if (!core->saveStateInto(state) || !core->loadState(state)) std::abort();
    }
    (void)core->batteryRAM();
    return 0;
}
