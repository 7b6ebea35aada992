// Disc images of any bytes: built single- and double-sided, their catalogues planned,
// images written back and restored (a restore of another shape must change nothing).
#include "emukit/SpareBuffers.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/bbcmicro/BBCDisc.hpp"
#include "systems/bbcmicro/BBCStart.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vantile::bbc;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::ifstream in(VANTILE_BBC_DEMO, std::ios::binary);
        std::vector<uint8_t> demo{std::istreambuf_iterator<char>(in), {}};
        demo.resize(4096);  // the catalogue and !BOOT are what matters
        return std::vector<std::vector<uint8_t>>{demo};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    for (bool doubleSided : {false, true}) {
        auto disc = BBCDisc::make(bytes, doubleSided);
        if (!disc) {
            if (size >= 512) std::abort();
            continue;
        }
        auto plan = BBCStart::plan(*disc, "Fuzz Game");
        if (plan.boots && plan.command) std::abort();
        if (plan.command) (void)BBCStart::keys(*plan.command);
        auto image = disc->image();
        if (image.size() != static_cast<size_t>(disc->sides * disc->tracks * 2560)) std::abort();
        // Kept from input to input: a fresh copy of the sides is a fresh mapping under
        // the sanitizers.
        static std::array<std::vector<uint8_t>, 2> before;
        for (size_t s = 0; s < before.size(); ++s) before[s].assign(disc->data[s].begin(), disc->data[s].end());
        if (!disc->restore(bytes) && disc->data != before) std::abort();
        if (!disc->restore(image)) std::abort();
        vantile::SpareBuffers<uint8_t>::shared().give(std::move(image));
    }
    return 0;
}
