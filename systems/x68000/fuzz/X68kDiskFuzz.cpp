// Arbitrary bytes as X68000 disk images. Byte 0 picks the shape (modulo 64): 60-63 the
// bytes repeated out to one of the raw image sizes, the rest the bytes as they are (DIM
// headers and anything else); byte 1 picks the file name's extension (which must not
// matter). A loaded disk is walked through layout and sector writes. A raw image is a
// megabyte and a half cut into thousands of sectors, under the sanitizers the cost of
// fifty DIM inputs, and the same steps for any bytes: a sixteenth of the shapes are raw,
// and one seed. Its steps depend only on byte 0 (the size, and the length written) and
// byte 1 (the name, and the sector written), so each pair of them is loaded once in a
// process: the fuzzer keeps raw inputs (they reach code of their own) and mutates them
// mostly past those two bytes, where a raw input cost as much as the rest of the run.
// A program run on one input alone (a report's reproduction) loads it.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/x68000/X68kDisk.hpp"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <span>

using namespace vantile::x68k;

namespace {
constexpr size_t rawSizes[4] = {1261568, 1310720, 1228800, 1474560};
constexpr uint8_t rawShapes = 60;  // byte 0 modulo 64 from here: the raw sizes
const char* names[4] = {"fuzz.dim", "fuzz.xdf", "fuzz.hdm", "fuzz"};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t type : {0, 1, 2, 9, 0x11}) {
            std::vector<uint8_t> seed = {0, 0};
            std::vector<uint8_t> dim(256 + 2 * 9216, 0xE5);
            dim[0] = type;
            dim[1] = dim[2] = dim[5] = 1;
            std::memcpy(dim.data() + 171, "DIFC HEADER", 11);
            seed.insert(seed.end(), dim.begin(), dim.end());
            seeds.push_back(seed);
        }
        seeds.push_back({static_cast<uint8_t>(rawShapes + 3), 4, 0x60, 0x00, 0x12, 0x34});
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 300'000) return 0;
    const int shape = data[0] % 64 >= rawShapes ? data[0] % 64 - rawShapes + 1 : 0;
    std::span<const uint8_t> file(data + 2, size - 2);
    if (shape > 0) {
        static std::bitset<256 * 60> tried;  // byte 1 matters modulo 4 (name) and 30 (sector)
        const size_t steps = size_t{data[0]} * 60 + data[1] % 60;
        if (tried[steps]) return 0;
        tried[steps] = true;
        // Kept from input to input, one for each size: under AddressSanitizer a fresh
        // image this large is a new mapping whose every page faults in.
        static std::vector<uint8_t> images[4];
        std::vector<uint8_t>& image = images[shape - 1];
        const size_t target = rawSizes[shape - 1];
        image.resize(target);
        size_t filled = std::min(file.size(), target);
        if (filled == 0) image[filled++] = 0;
        else std::memcpy(image.data(), file.data(), filled);
        for (; filled < target;) {  // doubling copies
            const size_t n = std::min(filled, target - filled);
            std::memcpy(image.data() + filled, image.data(), n);
            filled += n;
        }
        file = image;
    }
    std::shared_ptr<X68kDisk> disk;
    try {
        disk = X68kDisk::load(file, names[data[1] % 4]);
    } catch (const ImageError&) {
        return 0;
    }
    if (disk->tracks.size() < 1 || disk->gap3.size() != disk->tracks.size()) __builtin_trap();
    const std::vector<uint8_t> sector(data[0], 0xAA);  // the same for every track
    for (int c = -1; c <= disk->cylinders; ++c)
        for (int s = 0; s < 2; ++s) {
            const auto l = disk->layout(c, s);
            for (size_t i = 1; i < l.size(); ++i)
                if (l[i].first <= l[i - 1].first) __builtin_trap();
            disk->write(c, s, static_cast<int>(data[1] % 30) - 1, sector);
        }
    return 0;
}
