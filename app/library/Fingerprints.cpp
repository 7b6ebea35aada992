/*
 * Lists a file's possible CRCs by system, starting with the one over the whole file and adding
 * others that leave out a header where the size or the leading bytes show one.
 */
#include "app/library/Fingerprints.hpp"

#include "emukit/Checksums.hpp"

namespace vantile::library::Fingerprints {

uint32_t crc(std::span<const uint8_t> data, int64_t from, std::optional<int64_t> to) {
    auto length = static_cast<int64_t>(data.size());
    int64_t end = to.value_or(length);
    if (from < 0 || end <= from || end > length) return 0;
    return Checksums::crc32(data.subspan(static_cast<size_t>(from), static_cast<size_t>(end - from)));
}

namespace {
// A copier header is 512 bytes in front of an image whose size is a multiple of `unit`.
std::vector<uint32_t> withCopierHeader(std::span<const uint8_t> data, int64_t unit) {
    auto length = static_cast<int64_t>(data.size());
    // With a unit of 1024, 524,800 bytes leave a remainder of 512, so a second CRC skips the
    // header; 524,288 bytes leave 0 and give one CRC.
    if (length % unit == 512) return {crc(data, 0), crc(data, 512)};
    return {crc(data, 0)};
}

std::vector<uint32_t> nes(std::span<const uint8_t> data) {
    auto length = static_cast<int64_t>(data.size());
    std::vector<uint32_t> out{crc(data, 0)};
    if (length < 16 || data[0] != 0x4E || data[1] != 0x45 || data[2] != 0x53 || data[3] != 0x1A) return out;
    int64_t start = 16 + ((data[6] & 4) ? 512 : 0);  // a trainer follows the header
    out.push_back(crc(data, start));
    int64_t size = int64_t(data[4]) * 16384 + int64_t(data[5]) * 8192;
    // With data[4] = 2 and data[5] = 1 the size is 32,768 + 8,192 = 40,960. The third CRC is added
    // only when more bytes follow that range; otherwise it would repeat the second.
    if (size != 0 && start + size < length) out.push_back(crc(data, start, start + size));
    return out;
}
}  // namespace

std::vector<uint32_t> candidates(const std::string& system, std::span<const uint8_t> data) {
    if (system == "nes") return nes(data);
    if (system == "snes") return withCopierHeader(data, 1024);
    if (system == "mastersystem") return withCopierHeader(data, 16384);
    if (system == "pcengine" || system == "supergrafx") return withCopierHeader(data, 8192);
    return {crc(data, 0)};
}

}  // namespace vantile::library::Fingerprints
