/*
 * Feeds arbitrary bytes to StubCore::loadState and traps when an accepted state is not saved back
 * identically. The seeds come from a core built with the same arguments as the one under test.
 */
#include "emukit/StubCore.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// The corpus starts from real saves, a few frames apart.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        vantile::StubCore core(vantile::BuiltInSystem::nes, "", 64, 48, 60.0, 1.0);
        std::vector<std::vector<uint8_t>> seeds;
        for (int i = 0; i < 3; ++i) {
            for (int f = 0; f < 7; ++f) core.runFrame();
            seeds.push_back(*core.saveState());
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One core serves every input, so a load also starts from whatever the previous inputs left
    // behind.
    static vantile::StubCore core(vantile::BuiltInSystem::nes, "", 64, 48, 60.0, 1.0);
    std::vector<uint8_t> state(data, data + size);
    if (core.loadState(state)) {
        // An accepted state reads back byte for byte and runs.
        auto again = core.saveState();
        if (!again || *again != state) __builtin_trap();
        core.runFrame();
        int16_t buffer[2 * 1024];
        while (core.readAudio(buffer, 1024) > 0) {
        }
    }
    return 0;
}
