// Floppy files (ADF, ADZ and the refused kinds), then the input's bytes as written
// track words and as floppy save data on the loaded (or a blank) image.
#include "systems/amiga/storage/AmigaDiskImage.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    amiga::AmigaDiskImage image;
    try {
        image = amiga::AmigaDiskImage::load(bytes, "fuzz.adf");
    } catch (const amiga::AmigaDiskImage::LoadError&) {
        image = amiga::AmigaDiskImage::load(std::vector<uint8_t>(512), "blank.adf");
    }
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < std::min<size_t>(size, 40000); i += 2) words.push_back(uint16_t(data[i] << 8 | data[i + 1]));
    int track = size ? data[0] % 160 : 0;
    image.writeTrack(track, words);
    image.apply(bytes);
    (void)image.saveData();
    (void)image.trackWordsOf(track);
    return 0;
}
