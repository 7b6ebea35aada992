// Arbitrary bytes handed to the factory as a cartridge: it starts or is refused with an
// EmulatorError, and a started one runs as many slices of 80 halflines as bits 1-3 of
// the first byte say (0-6), or with 7 a whole frame as the core runs one (its picture and
// sound taken): a frame under the sanitizers costs as much as many starts, so the fuzzer
// chooses which inputs pay for how much of one.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/jaguar/JaguarCore.hpp"

#include <exception>
#include <vector>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // The header's entry long (0x802000) and a branch to itself there; run for none,
        // one slice and a whole frame.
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
    const int slices = (data[0] >> 1) & 7;  // a started cartridge is not empty
    if (slices == 7) {
        core->runFrame();
        return 0;
    }
    auto& machine = dynamic_cast<jaguar::JaguarCore&>(*core).machine();
    try {
        for (int s = 0; s < slices; ++s) machine.runHalflines(80);
    } catch (const std::exception&) {
        // the frame loop's business, as in a whole frame
    }
    return 0;
}
