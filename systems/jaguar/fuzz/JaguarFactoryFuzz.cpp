// Arbitrary bytes handed to the factory as a cartridge: it starts or is refused with an
// EmulatorError, and a started one runs as many slices of 20 halflines as bits 1-3 of the
// first byte say (0-7), or with bits 1-4 all set a whole frame as the core runs one (its
// picture and sound taken). A frame under the sanitizers costs as much as several starts,
// so the fuzzer chooses which inputs pay for it, and the seeds run slices alone: inputs
// mostly keep their seed's first byte, and a frame seed made most of a run's inputs
// frames.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/jaguar/JaguarCore.hpp"

#include <exception>
#include <vector>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // The header's entry long (0x802000) and a branch to itself there; run for none,
        // one slice and seven.
        std::vector<uint8_t> rom(0x2002, 0);
        rom[0x405] = 0x80;
        rom[0x406] = 0x20;
        rom[0x2000] = 0x60;
        rom[0x2001] = 0xFE;
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t slices : {0, 1, 7}) {
            rom[0] = uint8_t(slices << 1);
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
    // A started cartridge is not empty.
    if ((data[0] & 0x1E) == 0x1E) {
        core->runFrame();
        return 0;
    }
    const int slices = (data[0] >> 1) & 7;
    auto& machine = dynamic_cast<jaguar::JaguarCore&>(*core).machine();
    try {
        for (int s = 0; s < slices; ++s) machine.runHalflines(20);
    } catch (const std::exception&) {
        // the frame loop's business, as in a whole frame
    }
    return 0;
}
