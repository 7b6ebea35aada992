// Cartridge files of any shape: pages() must never read past the file, and every
// accepted file must build a core that, with bit 0 of byte 0, runs a frame (a frame
// under the sanitizers costs as much as many cores built, so the fuzzer chooses which
// inputs pay for it); the rest is the file.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amstradcpc/Cartridge.hpp"
#include "systems/amstradcpc/GX4000Core.hpp"
#include "systems/amstradcpc/programs/Programs.hpp"

#include <cstdlib>

using namespace vantile::cpc;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        auto demo = programs::demoCartridge();
        std::vector<uint8_t> small(demo.begin(), demo.begin() + 200);
        std::vector<std::vector<uint8_t>> seeds;
        for (const auto& file : {demo, small})
            for (uint8_t run : {0, 1}) {
                seeds.push_back({run});
                seeds.back().insert(seeds.back().end(), file.begin(), file.end());
            }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    auto pages = Cartridge::pages(file);
    if (!pages) return 0;
    if (pages->empty() || pages->size() > 32) std::abort();
    for (const auto& p : *pages)
        if (p.size() != Cartridge::pageSize) std::abort();
    GX4000Core core(file, "fuzz.cpr");
    if (data[0] & 1) core.runFrame();
    return 0;
}
