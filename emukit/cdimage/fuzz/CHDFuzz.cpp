// CHD files: header, map, metadata and the hunks they point at. Inputs whose first
// byte is odd are taken as the whole file; the others fill a valid version 5 header
// (so the fuzzer spends its time on maps, metadata and hunks) followed by the input.
#include <cstring>
#include <vector>

#include "FuzzSupport.hpp"
#include "emukit/cdimage/CDImage.hpp"
#include "emukit/cdimage/CHDFile.hpp"

using namespace vantile::cdimage;

namespace {

void putBE(uint8_t* p, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

std::vector<uint8_t> shape(const uint8_t* data, size_t size) {
    if (size == 0 || (data[0] & 1)) return std::vector<uint8_t>(data, data + size);
    uint8_t field[8] = {};
    std::memcpy(field, data, std::min<size_t>(size, 8));
    std::vector<uint8_t> file(124, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    putBE(&file[8], 124, 4);
    putBE(&file[12], 5, 4);
    const uint32_t codecs[4] = {0, CHDFile::cdlz, CHDFile::cdzl, CHDFile::cdfl};
    for (int slot = 0; slot < 4; ++slot) putBE(&file[16 + 4 * slot], codecs[(field[1] >> (2 * slot)) & 3], 4);
    uint32_t framesPerHunk = 1 + field[2] % 8;
    uint64_t hunks = 1 + field[3] % 64;
    size_t body = size > 8 ? size - 8 : 0;
    putBE(&file[32], hunks * framesPerHunk * 2448, 8);
    putBE(&file[40], 124 + (body ? (field[4] | field[5] << 8) % body : 0), 8);
    putBE(&file[48], 124 + (body ? (field[6] | field[7] << 8) % body : 0), 8);
    putBE(&file[56], framesPerHunk * 2448, 4);
    putBE(&file[60], 2448, 4);
    if (size > 8) file.insert(file.end(), data + 8, data + size);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file = shape(data, size);
    std::string path = fuzz::put("image.chd", file.data(), file.size());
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
