// CloneCD descriptions of any text, over a small .img beside them.
#include <vector>

#include "FuzzSupport.hpp"
#include "emukit/cdimage/CDImage.hpp"

using namespace vantile::cdimage;

// The image file is written once per process because only the description changes between inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        std::vector<uint8_t> img(2352 * 40, 0xA5);
        // Byte 15 of a raw sector is its mode byte, so the first sector claims mode 2.
        img[15] = 2;
        fuzz::put("disc.img", img.data(), img.size());
        return true;
    }();
    (void)ready;
    std::string path = fuzz::put("disc.ccd", data, size);
    try {
        auto image = CDImage::open(path);
        uint8_t sector[2352];
        for (const auto& t : image->tracks()) {
            // Pregap, start and last sector are the edges where off-by-one errors in a track's
            // range show.
            for (int64_t lba : {t.pregap, t.start, t.end - 1}) {
                image->readSector(lba, sector);
                image->subchannelQ(lba);
            }
        }
    } catch (const CDImageError&) {
    }
    return 0;
}
