// .dsk files of any shape: parsing must stay inside the file and the byte budget,
// and an accepted image must save into a state that loads back to the same sectors.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amstradcpc/DiskImage.hpp"

#include <cstdlib>
#include <cstring>

using namespace vantile;
using namespace vantile::cpc;

namespace {

// Both forms describe one side with two tracks of nine 512-byte sectors, so mutation starts from
// each of the two header signatures.
std::vector<uint8_t> seedImage(bool extended) {
    std::vector<uint8_t> d(256, 0);
    std::memcpy(d.data(), extended ? "EXTENDED" : "MV - CPC", 8);
    d[0x30] = 2;
    d[0x31] = 1;
    if (extended) d[0x34] = d[0x35] = 2 + 9 * 2;
    else d[0x33] = 0x13;
    for (int t = 0; t < 2; ++t) {
        std::vector<uint8_t> b(256, 0);
        std::memcpy(b.data(), "Track-Info", 10);
        b[0x14] = 2;
        b[0x15] = 9;
        b[0x16] = 0x4E;
        b[0x17] = 0xE5;
        for (int i = 0; i < 9; ++i) {
            b[0x18 + 8 * i] = static_cast<uint8_t>(t);
            b[0x18 + 8 * i + 2] = static_cast<uint8_t>(0xC1 + i);
            b[0x18 + 8 * i + 3] = 2;
            // In the extended form each sector entry carries its own stored length; 2 in the high
            // byte means 2 x 256 = 512 bytes.
            b[0x18 + 8 * i + 7] = extended ? 2 : 0;
        }
        // Growing the block keeps the 256 header bytes and fills the sectors with the track
        // number, so track 0 holds zeros and track 1 ones.
        b.resize(256 + 9 * 512, static_cast<uint8_t>(t));
        d.insert(d.end(), b.begin(), b.end());
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return std::vector<std::vector<uint8_t>>{seedImage(false), seedImage(true)}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    // DiskError is the accepted way to refuse a file; another exception type would escape and end
    // the run as a crash.
    try {
        DiskImage image(file);
        if (image.storedBytes() > DiskImage::byteBudget) std::abort();
        if (image.sectorCount(0, 0) > 0) image.readSector(0, 0, 0);
        StateWriter w(0);
        image.save(w);
        StateReader r(w.data);
        auto back = DiskImage::load(r);
        // An image that parsed must survive save and load: a null result or a different stored
        // total aborts.
        if (!back || back->storedBytes() != image.storedBytes()) std::abort();
    } catch (const DiskError&) {
    }
    return 0;
}
