// Core construction from untrusted files: refused with an EmulatorError or built. Byte 0
// bits 0-2 say how far a built core then runs: 0-6 slices of 16 lines, or with 7 a whole
// frame, through the vertical blank (a frame under the sanitizers costs as much as
// several constructions, so the fuzzer chooses which inputs pay for how much); bit 3
// whether it is then put through a save and load, bit 4 whether it is a WonderSwan
// Color; the rest is the file. Seeded with the demo and the clock cartridges as short
// files (the padding dropped, the code moved to the top: fuzzing.compact), each built
// only, the demo run for a frame and saved, the cartridges for a slice and saved (inputs
// mostly keep their seed's kind: one whole-frame seed keeps most inputs cheap), and the
// demo's whole 64 KiB image built only, so files that long stay in reach.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/wonderswan/WSCore.hpp"
#include "systems/wonderswan/fuzz/WSFuzzCartridges.hpp"

#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("WS_FIXED_TIME", "946684800", 1);
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        const std::vector<uint8_t> demo = ws::fuzzing::demo();
        const std::vector<uint8_t> files[] = {ws::fuzzing::compact(demo), ws::fuzzing::compact(ws::fuzzing::clockAndSRAM()),
                                              ws::fuzzing::compact(ws::fuzzing::clockAndSRAM(0x20, 0))};
        for (const auto& file : files)
            for (uint8_t run : {uint8_t(0x00), uint8_t(&file == &files[0] ? 0x0F : 0x09)}) {
                seeds.push_back({run});
                seeds.back().insert(seeds.back().end(), file.begin(), file.end());
            }
        seeds.push_back({0x00});
        seeds.back().insert(seeds.back().end(), demo.begin(), demo.end());
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static std::vector<uint8_t> file;  // kept: a fresh copy of a large file is a new mapping under the sanitizers
    file.assign(data + 1, data + size);
    std::unique_ptr<ws::WSCore> core;
    try {
        core = std::make_unique<ws::WSCore>(file, "fuzz.ws", data[0] & 0x10);
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x1FFF);
    ws::WSMachine& m = core->machine();
    const int slices = data[0] & 7;
    const int lines = slices == 7 ? ws::WSMachine::linesPerFrame : 16 * slices;
    for (int line = 0; line < lines; ++line) m.runLine();
    if (data[0] & 8) {
        static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
        if (!core->saveStateInto(state) || !core->loadState(state)) std::abort();
    }
    (void)core->batteryRAM();
    return 0;
}
