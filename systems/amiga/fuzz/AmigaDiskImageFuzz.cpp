// Floppy files (ADF, ADZ and the refused kinds), then the input's bytes as written
// track words and as floppy save data on the loaded (or a blank) image.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/storage/AmigaDiskImage.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vantile;

// Seeds: a small ADF, the same packed as an .adz, one written track's words and save data.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        std::vector<uint8_t> adf(4096, 0);
        adf[0] = 'D', adf[1] = 'O', adf[2] = 'S';
        std::vector<uint8_t> packed(compressBound(uLong(adf.size())) + 32);
        uLongf len = uLongf(packed.size());
        compress2(packed.data(), &len, adf.data(), uLong(adf.size()), 9);
        // zlib's stream without its 2-byte header and 4-byte check is the raw deflate data
        std::vector<uint8_t> adz = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
        adz.insert(adz.end(), packed.begin() + 2, packed.begin() + long(len) - 4);
        for (int i = 0; i < 4; ++i) adz.push_back(0);
        uint32_t n = uint32_t(adf.size());
        for (int i = 0; i < 4; ++i) adz.push_back(uint8_t(n >> (8 * i)));
        auto image = amiga::AmigaDiskImage::load(adf, "seed.adf");
        auto words = image.encodeTrack(0);
        std::vector<uint8_t> track;
        for (size_t i = 0; i < 1200; ++i) track.push_back(uint8_t(words[i] >> 8)), track.push_back(uint8_t(words[i]));
        image.writeTrack(0, words);
        return std::vector<std::vector<uint8_t>>{adf, adz, track, *image.saveData()};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    amiga::AmigaDiskImage image;
    try {
        image = amiga::AmigaDiskImage::load(bytes, "fuzz.adf");
    } catch (const amiga::AmigaDiskImage::LoadError&) {
        image = amiga::AmigaDiskImage::load(std::vector<uint8_t>(512), "blank.adf");
    }
    std::vector<uint16_t> words(std::min<size_t>(size, 40000) / 2);
    for (size_t k = 0; k < words.size(); ++k) words[k] = uint16_t(data[2 * k] << 8 | data[2 * k + 1]);
    int track = size ? data[0] % 160 : 0;
    image.writeTrack(track, words);
    image.apply(bytes);
    (void)image.saveData();
    (void)image.trackWordsOf(track);
    return 0;
}
