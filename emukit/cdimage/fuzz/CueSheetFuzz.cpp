// CUE sheets of any text, over a small data file beside them.
#include <vector>

#include "FuzzSupport.hpp"
#include "emukit/cdimage/CDImage.hpp"

using namespace vantile::cdimage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        std::vector<uint8_t> bin(2352 * 40, 0x5A);
        fuzz::put("a.bin", bin.data(), bin.size());
        fuzz::put("b.iso", bin.data(), 2048 * 20);
        return true;
    }();
    (void)ready;
    std::string path = fuzz::put("sheet.cue", data, size);
    try {
        auto image = CDImage::open(path);
        uint8_t sector[2352];
        for (const auto& t : image->tracks()) {
            for (int64_t lba : {t.pregap, t.start, t.end - 1}) {
                image->readSector(lba, sector);
                image->subchannelQ(lba);
            }
        }
        image->readSector(image->leadOut(), sector);
        image->wholeDiscFault();  // as the disc systems judge every disc first
    } catch (const CDImageError&) {
    }
    return 0;
}
