// Floppy images of every format through the loaders, then a write-back of one track.
// Byte 0 picks the format (its value mod 5) and the track (its value / 5, mod 35: the
// write-back of every track cost as much as the whole load, the same steps for each
// track); the rest is the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

using namespace vantile::apple2;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        a2e_floppy_t f;
        a2e_floppy_load(&f, a2e_format::dsk, fuzz::demoDisk());
        auto woz = fuzz::woz2Of(f);
        std::vector<uint8_t> seed{4};
        seed.insert(seed.end(), woz.begin(), woz.end());
        std::vector<uint8_t> dsk{0};
        auto demo = fuzz::demoDisk();
        dsk.insert(dsk.end(), demo.begin(), demo.end());
        // The same disk as a .nib: each track's disk bytes from its first bit.
        std::vector<uint8_t> nib(1 + 232960, 0xFF);
        nib[0] = 2;
        for (int t = 0; t < 35; ++t) {
            size_t out = 1 + size_t(t) * 6656;
            uint8_t latch = 0;
            for (uint32_t p = 0; p < f.tracks[t].bit_count && out < 1 + size_t(t + 1) * 6656; ++p) {
                latch = uint8_t(latch << 1 | a2e_track_bit(f.tracks[t], p));
                if (latch & 0x80) nib[out++] = latch, latch = 0;
            }
        }
        // Tracks 0, 17 and 34 written back.
        dsk[0] = 0 + 5 * 17, nib[0] = 2 + 5 * 34;
        return std::vector<std::vector<uint8_t>>{seed, dsk, nib};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const a2e_format formats[5] = {a2e_format::dsk, a2e_format::po, a2e_format::nib, a2e_format::woz1,
                                          a2e_format::woz2};
    const a2e_format format = formats[data[0] % 5];
    // Kept from input to input, filled by one memcpy: a whole disk is past the size at
    // which each fresh allocation under the sanitizers is a new mapping whose pages all
    // fault in, and a range copy is a memmove run byte by byte there.
    static std::vector<uint8_t> image;
    image.resize(size - 1);
    if (size > 1) std::memcpy(image.data(), data + 1, size - 1);
    static a2e_floppy_t f;
    if (!a2e_floppy_load(&f, format, image)) return 0;
    f.tracks[data[0] / 5 % A2E_TRACKS].flags |= A2E_TRACK_DIRTY;
    ++f.seed_dirty;
    const size_t before = image.size();
    a2e_floppy_update_tracks(&f, format, image);
    if (image.size() != before) __builtin_trap();  // write-back never resizes the image
    return 0;
}
