// PBP containers of any content. The input is also placed where block data begins for
// a disc image at a small offset, so block indexes can reach fuzzed bytes.
#include "FuzzSupport.hpp"
#include "emukit/cdimage/CDImage.hpp"

using namespace vantile::cdimage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::put("EBOOT.PBP", data, size);
    truncate(path.c_str(), 0x100000);
    fuzz::put("EBOOT.PBP", data, size, 0x100000);
    CDImage::discCount(path);
    try {
        auto image = CDImage::open(path, static_cast<int>(size % 3));
        uint8_t sector[2352];
        for (int64_t lba = 0; lba < 40; ++lba) image->readSector(lba, sector);
        for (const auto& t : image->tracks()) image->readSector(t.end - 1, sector);
    } catch (const CDImageError&) {
    }
    return 0;
}
