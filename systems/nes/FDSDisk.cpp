/*
 * Turns each 65,500-byte side of a disk image into the byte stream a drive head would meet, and
 * packs and unpacks those streams as save data. load cuts the image into sides and hands each to
 * raw, which walks the blocks and adds a start mark, a CRC and a gap around each one. encodeSave
 * and decodeSave share one layout: a 6-byte tag, then a little-endian side count, then a
 * little-endian length before each stream.
 */
#include "systems/nes/FDSDisk.hpp"

#include <algorithm>
#include <cstring>

#include "emukit/EmulatorError.hpp"

namespace vantile::nes {

namespace {

constexpr char kHeaderTag[] = "FDS\x1A";
constexpr char kDiskInfo[] = "*NINTENDO-HVC*";
constexpr char kSaveTag[] = "VTFDS1";

uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool FDSDisk::isImage(std::span<const uint8_t> data) {
    if (data.size() >= 16 && std::memcmp(data.data(), kHeaderTag, 4) == 0) return true;
    // An image without the 16-byte header must be a whole number of sides. The empty check comes
    // first because 0 % kSideSize is also 0 and data[0] would then be read out of range.
    return !data.empty() && data.size() % kSideSize == 0 && data[0] == 1 &&
           std::memcmp(data.data() + 1, kDiskInfo, 14) == 0;
}

uint16_t FDSDisk::crc16(std::span<const uint8_t> bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) crc = crc16Step(crc, b);
    return crc;
}

std::vector<uint8_t> FDSDisk::raw(std::span<const uint8_t> input) {
    std::vector<uint8_t> side(kSideSize, 0);
    std::copy_n(input.begin(), std::min<size_t>(input.size(), kSideSize), side.begin());

    std::vector<uint8_t> out(kLeadIn, 0);
    // Each block adds 125 bytes to its own length: 1 mark, 2 CRC bytes and 122 gap bytes. This
    // leaves room for 64 blocks, and the vector simply grows if there are more.
    out.reserve(kSideSize + kLeadIn + 125 * 64);
    int64_t pos = 0;
    int64_t fileSize = 0;
    while (pos < kSideSize) {
        int64_t length = 0;
        switch (side[pos]) {
            case 1: length = 56; break;
            case 2: length = 2; break;
            case 3: length = 16; break;
            // The type byte plus the file size from the latest type 3 block, so a size of 256
            // gives a length of 257.
            case 4: length = 1 + fileSize; break;
            default: length = 0; break;
        }
        // An unknown type or a block that would run past the side ends the walk. It also
        // guarantees that pos advances on every pass.
        if (length == 0 || length > kSideSize - pos) break;
        if (side[pos] == 3) fileSize = side[pos + 13] | side[pos + 14] << 8;
        const size_t start = out.size();
        out.push_back(0x80);
        out.insert(out.end(), side.begin() + pos, side.begin() + pos + length);
        // The CRC covers the 0x80 mark as well as the block, and is taken before its own bytes are
        // appended. start is an index because the inserts may reallocate out.
        const uint16_t crc = crc16(std::span<const uint8_t>(out).subspan(start));
        // Low byte first suits the reflected CRC: running crc16 over mark, block and these two
        // bytes ends at 0.
        out.push_back(static_cast<uint8_t>(crc));
        out.push_back(static_cast<uint8_t>(crc >> 8));
        out.insert(out.end(), kBlockGap, 0);
        pos += length;
    }
    out.insert(out.end(), static_cast<size_t>(kSideSize - pos), 0);
    return out;
}

FDSDisk FDSDisk::load(std::span<const uint8_t> data) {
    size_t offset = 0;
    int64_t count = 0;
    if (data.size() >= 16 && std::memcmp(data.data(), kHeaderTag, 4) == 0) {
        offset = 16;
        count = static_cast<int64_t>((data.size() - 16) / kSideSize);
        // The header can only lower the count: 0, or more sides than the data holds, keeps the
        // number derived from the size.
        if (data[4] != 0 && data[4] < count) count = data[4];
    } else if (data.size() >= 16) {
        count = static_cast<int64_t>(data.size() / kSideSize);
    }
    if (count < 1) throw EmulatorError::corrupt("The disk image has no complete side.");

    FDSDisk disk;
    for (int64_t i = 0; i < count; ++i) {
        const auto side = data.subspan(offset + static_cast<size_t>(i * kSideSize), kSideSize);
        disk.sides.push_back(raw(side));
        if (side[0] == 1)
            disk.sideIDs.emplace_back(side[22], side[21]);
        else
            disk.sideIDs.emplace_back(0xFF, 0xFF);
    }
    return disk;
}

std::vector<uint8_t> FDSDisk::encodeSave(const std::vector<std::vector<uint8_t>>& sides) {
    std::vector<uint8_t> out(kSaveTag, kSaveTag + 6);
    putU32(out, static_cast<uint32_t>(sides.size()));
    for (const auto& s : sides) {
        putU32(out, static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

std::optional<std::vector<std::vector<uint8_t>>> FDSDisk::decodeSave(std::span<const uint8_t> data,
                                                                     const std::vector<std::vector<uint8_t>>& like) {
    if (data.size() < 10 || std::memcmp(data.data(), kSaveTag, 6) != 0) return std::nullopt;
    if (readU32(data.data() + 6) != like.size()) return std::nullopt;
    std::vector<std::vector<uint8_t>> result;
    size_t pos = 10;
    for (const auto& current : like) {
        // pos never exceeds data.size(), since it starts at 10 after the size check and moves only
        // past bytes already checked. The unsigned subtraction therefore cannot wrap.
        if (data.size() - pos < 4) return std::nullopt;
        const uint32_t length = readU32(data.data() + pos);
        pos += 4;
        if (length != current.size() || data.size() - pos < length) return std::nullopt;
        result.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(pos),
                            data.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
    }
    return result;
}

}  // namespace vantile::nes
