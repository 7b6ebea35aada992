// Cartridge files of any shape: pages() must never read past the file, and every
// accepted file must build a core that runs a frame.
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
        return std::vector<std::vector<uint8_t>>{demo, small};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    auto pages = Cartridge::pages(file);
    if (!pages) return 0;
    if (pages->empty() || pages->size() > 32) std::abort();
    for (const auto& p : *pages)
        if (p.size() != Cartridge::pageSize) std::abort();
    GX4000Core core(file, "fuzz.cpr");
    core.runFrame();
    return 0;
}
