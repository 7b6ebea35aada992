// Cartridge files of any shape: pages() must never read past the file, and every
// accepted file must build a core that runs as byte 0 says: a whole frame through the
// core (0xFF), else by its bits 0-2 not at all (0-3) or 1, 2 or 4 of 128 parts of a frame
// (4-6: the first lines, which the cartridge's start runs in; 7 as 6). A frame under the
// sanitizers costs as much as dozens of cores built, so the fuzzer chooses which inputs
// pay for how much; with a whole frame one choice in eight, inputs running one became
// most of the time (the fuzzer keeps more of them as the parts shrink); the rest is the
// file.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amstradcpc/Cartridge.hpp"
#include "systems/amstradcpc/GX4000Core.hpp"
#include "systems/amstradcpc/programs/Programs.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace vantile::cpc;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        auto demo = programs::demoCartridge();
        std::vector<uint8_t> small(demo.begin(), demo.begin() + 200);
        // A mutation seldom reaches byte 0 of a 16 KiB file, so the seeds' choices set
        // what most inputs cost: none runs a whole frame (the fuzzer finds 0xFF itself
        // and keeps a few dozen such inputs; seeded, their descendants could become
        // most of the corpus), and the cut-off file (a page mostly of padding) runs
        // two 128ths of one.
        std::vector<std::vector<uint8_t>> seeds;
        for (auto [file, run] : {std::pair{&demo, 0}, {&demo, 5}, {&demo, 6}, {&small, 0}, {&small, 5}}) {
            seeds.push_back({static_cast<uint8_t>(run)});
            seeds.back().insert(seeds.back().end(), file->begin(), file->end());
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
    const int run = std::min(data[0] & 7, 6);
    if (data[0] == 0xFF) core.runFrame();
    else if (run >= 4) core.machine().runUntil((CPCMachine::frameLimit / 256) << (run - 4));  // limit: two frames
    return 0;
}
