// Hostile disk images and T64 containers: the first-program search must stay inside the
// image and end on looping directory and file chains. The input's first byte picks a
// size class so that the D64, D80 and D82 geometries are all reached.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/commodore/common/ProgramFiles.hpp"
#include "systems/commodore/common/DiskImage.hpp"

using namespace vantile;

namespace {

// Sizes: raw input, D64, D80, D82.
constexpr size_t sizes[] = {0, 174848, 533248, 1066496};

// A D64 whose directory sector (18/1, the input's first half after 18/0) lists a
// program at 1/0, whose bytes (the second half, at the image's start) end in 1/0.
std::vector<uint8_t> seedDisk() {
    std::vector<uint8_t> d(1 + 1024, 0);
    d[0] = 1;
    uint8_t* dir = d.data() + 1 + 256;  // 18/1
    dir[2] = 0x82;
    dir[3] = 1;
    uint8_t* file = d.data() + 1 + 512;  // 1/0
    file[0] = 0;
    file[1] = 10;
    file[2] = 0x01;
    file[3] = 0x04;
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        auto d = seedDisk();
        std::vector<uint8_t> t64(0x80, 0);
        t64[0] = 0;
        const char magic[] = "C64 tape image file";
        for (size_t i = 0; i < sizeof magic - 1; ++i) t64[1 + i] = static_cast<uint8_t>(magic[i]);
        t64[1 + 0x22] = 1;
        t64[1 + 0x40] = 1;
        t64[1 + 0x42] = 0x01;
        t64[1 + 0x43] = 0x04;
        t64[1 + 0x44] = 0x10;
        t64[1 + 0x45] = 0x04;
        t64[1 + 0x48] = 0x60;
        return std::vector<std::vector<uint8_t>>{d, t64};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t kind = data[0] & 3;
    std::vector<uint8_t> image(data + 1, data + size);
    if (kind == 0) {
        (void)cbm::programFile(image, "fuzz.t64");
        (void)cbm::firstProgramOnDisk(image);
        return 0;
    }
    // The fuzz bytes fill the directory track's start and the image's start; the rest
    // stays zero, so directory links into the zeros end quickly or loop.
    std::vector<uint8_t> disk(sizes[kind], 0);
    size_t dirTrack = kind == 1 ? 18 : 39;
    size_t at = *cbm::sectorOffset(disk.size(), static_cast<int>(dirTrack), 0);
    size_t half = image.size() / 2;
    for (size_t i = 0; i < half && at + i < disk.size(); ++i) disk[at + i] = image[i];
    for (size_t i = half; i < image.size() && i - half < disk.size(); ++i) disk[i - half] = image[i];
    (void)cbm::firstProgramOnDisk(disk);
    return 0;
}
