// Opening and unpacking 7z archives held in memory. The harness writes the signature
// and keeps both header checksums right, so the fuzzer's bytes reach the archive
// database and the decoders instead of dying at the first CRC.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/Checksums.hpp"
#include "emukit/sevenzip/SevenZipArchive.hpp"
#include "emukit/sevenzip/SevenZipHeader.hpp"

namespace {
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Lower ceilings keep every run quick under the sanitizers; the checks are the same.
    vantile::sevenzip::limits().maxDictionary = 16 << 20;
    vantile::sevenzip::limits().maxMemberSize = 64 << 20;
    std::vector<uint8_t> archive = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 0, 0, 0, 0};
    archive.insert(archive.end(), data, data + size);
    if (archive.size() >= 32) {
        const uint64_t offset = get64(&archive[12]);
        const uint64_t length = get64(&archive[20]);
        if (offset <= archive.size() - 32 && length <= archive.size() - 32 - offset)
            put32(&archive[28], vantile::Checksums::crc32(std::span(archive.data() + 32 + offset, length)));
        put32(&archive[8], vantile::Checksums::crc32(std::span(archive.data() + 12, 20)));
    }
    if (auto opened = vantile::SevenZipArchive::open(archive)) {
        for (const auto& entry : opened->entries()) (void)opened->extract(entry);
    }
    return 0;
}
