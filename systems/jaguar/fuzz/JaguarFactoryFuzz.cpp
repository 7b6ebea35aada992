// Arbitrary bytes handed to the factory as a cartridge: it starts or is refused with an
// EmulatorError, and a started one runs as many frames as bits 1-2 of the first byte say
// (0-2; a frame under the sanitizers costs as much as many starts, so the fuzzer chooses
// which inputs pay for it).
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/jaguar/JaguarCore.hpp"

#include <algorithm>
#include <vector>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // The header's entry long (0x802000) and a branch to itself there; run for none,
        // one and two frames.
        std::vector<uint8_t> rom(0x2002, 0);
        rom[0x405] = 0x80;
        rom[0x406] = 0x20;
        rom[0x2000] = 0x60;
        rom[0x2001] = 0xFE;
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t frames : {0, 1, 2}) {
            rom[0] = uint8_t(frames << 1);
            seeds.push_back(rom);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> rom(data, data + size);
    // The first byte picks the region through the name.
    const std::string name = size && (data[0] & 1) ? "fuzz (Europe).jag" : "fuzz.jag";
    std::unique_ptr<EmulatorCore> core;
    try {
        core = jaguar::makeJaguarCore(rom, name, CoreContext{});
    } catch (const EmulatorError&) {
        return 0;
    }
    const int frames = std::min((data[0] >> 1) & 3, 2);  // a started cartridge is not empty
    for (int f = 0; f < frames; ++f) core->runFrame();
    return 0;
}
