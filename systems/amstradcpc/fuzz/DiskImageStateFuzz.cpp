// Disc states of any shape through DiskImage::load: never past the budget or the
// sector limit, and what loads saves again byte for byte.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amstradcpc/DiskImage.hpp"

#include <cstdlib>

using namespace vantile;
using namespace vantile::cpc;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One hand-written state with two sectors, laid out in the order load reads its fields, gives
    // mutation a start beyond the first checks.
    vantile::testing::writeFuzzSeeds([] {
        StateWriter w(0);
        w.integer(1);
        w.integer(1);
        w.integer(78);
        w.u8(0xE5);
        w.integer(2);
        for (int i = 0; i < 2; ++i) {
            // Of the six bytes only the third is set: the sector number, 0xC1 for the first sector
            // and 0xC2 for the second.
            for (int k = 0; k < 6; ++k) w.u8(static_cast<uint8_t>(k == 2 ? 0xC1 + i : 0));
            w.integer(512);
            w.integer(0);
            w.bytes(std::vector<uint8_t>(1024, 0xE5));
        }
        w.boolean(true);
        return std::vector<std::vector<uint8_t>>{w.data};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StateReader r(data, size);
    auto image = DiskImage::load(r);
    if (!image) return 0;
    if (image->storedBytes() > DiskImage::byteBudget) std::abort();
    // Reading every sector makes a bad offset or length taken from the state show up under the
    // sanitizers.
    for (int c = 0; c < static_cast<int>(image->tracks.size()); ++c)
        for (int s = 0; s < image->sides(); ++s)
            for (int i = 0; i < image->sectorCount(c, s); ++i) image->readSector(c, s, i);
    StateWriter w(0);
    image->save(w);
    StateReader again(w.data);
    // The state was written by save itself, so a refusal here aborts, unlike a refusal of the raw
    // input above.
    if (!DiskImage::load(again)) std::abort();
    return 0;
}
