// Arbitrary bytes as X68000 disk images. Byte 0 picks the shape: 0 the bytes as they
// are (DIM headers and anything else), 1-4 the bytes repeated out to one of the raw
// image sizes; byte 1 picks the file name's extension (which must not matter). A loaded
// disk is walked through layout and sector writes.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/x68000/X68kDisk.hpp"

#include <algorithm>
#include <cstring>

using namespace vantile::x68k;

namespace {
constexpr size_t rawSizes[4] = {1261568, 1310720, 1228800, 1474560};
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
        for (uint8_t shape = 1; shape <= 4; ++shape) seeds.push_back({shape, shape, 0x60, 0x00, 0x12, 0x34});
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 300'000) return 0;
    const int shape = data[0] % 5;
    // Kept from input to input: under AddressSanitizer a fresh image this large is a new
    // mapping whose every page faults in.
    static std::vector<uint8_t> file;
    file.assign(data + 2, data + size);
    if (shape > 0) {
        if (file.empty()) file.push_back(0);
        const size_t target = rawSizes[shape - 1], part = file.size();
        file.resize(target);
        for (size_t filled = part; filled < target;) {  // doubling copies
            const size_t n = std::min(filled, target - filled);
            std::memcpy(file.data() + filled, file.data(), n);
            filled += n;
        }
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
