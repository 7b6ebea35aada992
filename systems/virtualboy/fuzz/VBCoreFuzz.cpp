// Core construction from untrusted files: refused with an EmulatorError or built. One core
// per process, rebuilt for each file as a new one is built (VirtualBoyCore::rebuild).
// Byte 0 bits 0-2 say how far a built core then runs: 0-7 slices of a 32nd of a frame, or
// with 7, for one file in 8 (by its checksum), on to the next frame's start. A whole frame
// under the sanitizers costs as much as dozens of constructions, so the fuzzer chooses
// which inputs pay for how much, and the checksum keeps most mutations of an input that
// ran a frame to slices (the inputs a frame took to new code would fill the corpus, each
// of their mutations a frame again). Bit 3 says whether it is then put through a save and
// load; the rest is the file. Seeded with our test cartridge (its loop waiting on HALT
// between passes, so that a frame costs its interrupts' work) folded to 1 KiB, with no
// running, one slice and a save, and seven slices and a save.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <cstdlib>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        // The test cartridge folded to 1 KiB, which the machine mirrors as it does the
        // 64 KiB image: its code (at the start) and its vectors (at the end) both fit, and
        // a small seed keeps the inputs grown from it small.
        const auto image = vb::testing::program(true);
        std::vector<uint8_t> rom(image.begin(), image.begin() + 0x200);
        rom.insert(rom.end(), image.end() - 0x200, image.end());
        for (uint8_t run : {uint8_t(0), uint8_t(0x09), uint8_t(0x0F)}) {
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
    static std::vector<uint8_t> file;  // kept: a fresh copy of a large file is a new mapping under the sanitizers
    file.assign(data + 1, data + size);
    // A new core's buffers were fresh mappings under the sanitizers each input.
    static auto& core = *new std::unique_ptr<vb::VirtualBoyCore>;  // never destroyed: the last input may still run
    try {
        if (core) core->rebuild(file, "fuzz.vb");
        else core = std::make_unique<vb::VirtualBoyCore>(file, "fuzz.vb");
    } catch (const EmulatorError&) {
        return 0;
    }
    core->setInput(0, 0x3FFF);
    vb::VirtualBoyMachine& m = core->machine();
    const int slices = data[0] & 7;
    if (slices == 7 && (Checksums::crc32(file) & 7) == 0) {
        m.runFrame();
    } else {
        for (int s = 0; s < slices; ++s) m.runUntil(m.cpu.cycles + vb::VIP::frameCycles / 32);
    }
    if (data[0] & 8) {
        static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
        if (!core->saveStateInto(state) || !core->loadState(state)) std::abort();
    }
    (void)core->batteryRAM();
    return 0;
}
