// CHD files of any content: header, map, metadata and the hunks they point at.
#include "FuzzSupport.hpp"
#include "emukit/cdimage/CDImage.hpp"
#include "emukit/cdimage/CHDFile.hpp"

using namespace vantile::cdimage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::put("image.chd", data, size);
    uint8_t sector[2352];
    try {
        CHDFile chd(path);
        for (int64_t frame = 0; frame < 64 && frame < chd.hunkCount() * chd.framesPerHunk(); frame += 3)
            chd.readFrame(frame, sector);
        chd.trackMetadata();
    } catch (const CDImageError&) {
    }
    try {
        auto image = CDImage::open(path);
        for (const auto& t : image->tracks()) {
            for (int64_t lba : {t.pregap, t.start, t.end - 1}) image->readSector(lba, sector);
        }
    } catch (const CDImageError&) {
    }
    return 0;
}
