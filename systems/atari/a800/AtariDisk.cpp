/*
 * Splits a disk image into sectors and keeps track of those written since. Sector numbers start at
 * 1 and vector indexes at 0, hence the n - 1 throughout. write, format and apply store the same
 * bytes in sectors and changed, so the changed set can be saved alone and laid over a freshly
 * loaded image, while original keeps the loaded contents.
 */
#include "systems/atari/a800/AtariDisk.hpp"

#include <algorithm>

#include "emukit/BuiltInSystem.hpp"
#include "emukit/Checksums.hpp"

namespace vantile::atari800 {

AtariDisk AtariDisk::load(const std::vector<uint8_t>& file, const std::string& name) {
    const std::string system = displayName(BuiltInSystem::atari800);
    const std::string notADisk = name + " is not an " + system + " disk image Vantile can read (.atr, .xfd).";
    if (file.size() < 16) throw ImageError(notADisk);
    AtariDisk d;
    d.name = name;
    if (file[0] == 0x96 && file[1] == 0x02) {
        const int size = file[4] | file[5] << 8;
        // The drives read 128- and 256-byte sectors only; a 512-byte image would be
        // presented with records the computer cannot take.
        if (size != 128 && size != 256)
            throw ImageError(name + " has sectors of " + std::to_string(size) + " bytes: the " + system +
                             "'s drives took 128 or 256.");
        // The header counts data in 16-byte units, low byte first, with its third byte at offset
        // 6: 0x1680 units are 5,760 * 16 = 92,160 bytes, or 720 sectors of 128.
        const size_t dataSize = static_cast<size_t>(file[2] | file[3] << 8 | file[6] << 16) * 16;
        // A count of zero means everything up to the end of the file. end never passes the file
        // size, so the subtraction in the loop can't wrap.
        const size_t end = dataSize == 0 ? file.size() : 16 + std::min(dataSize, file.size() - 16);
        if (end < 17) throw ImageError(name + " holds no sectors, so it is no " + system + " disk.");
        // A header counting more than the file holds: the sectors that are there are read
        // (a last one cut short padded with zeros), as a drive reads a disk copied in part.
        size_t at = 16;
        for (int n = 1; at < end; ++n) {
            const size_t length = n <= 3 ? 128 : static_cast<size_t>(size);
            std::vector<uint8_t> sector(length, 0);
            const size_t have = std::min(length, file.size() - at);
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), have, sector.begin());
            d.sectors.push_back(std::move(sector));
            at += length;
        }
        d.sectorSize = size;
        d.writeProtected = file[15] & 0x10;
    } else {
        if (file.size() % 128 != 0 || file.size() > 1048576) throw ImageError(notADisk);
        // A raw image has no header, so its size decides: 133,120 bytes are still 1,040 sectors of
        // 128, while 184,320 are 720 of 256.
        const bool big = file.size() == 184320 || (file.size() >= 133121 && file.size() % 256 == 0);
        const size_t size = big ? 256 : 128;
        for (size_t at = 0; at < file.size(); at += size) {
            // The first three sectors are 128 bytes on the drive: keep the first half
            // of their records.
            const size_t length = d.sectors.size() < 3 ? 128 : size;
            d.sectors.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                                   file.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        d.sectorSize = static_cast<int>(size);
    }
    d.sectorCount = static_cast<int>(d.sectors.size());
    d.original = d.sectors;
    return d;
}

// Covers the name only, so the key stays the same while the contents change, and disks with equal
// names share it.
uint32_t AtariDisk::crc() const {
    return Checksums::crc32(std::vector<uint8_t>(name.begin(), name.end()));
}

bool AtariDisk::write(int sector, const std::vector<uint8_t>& data) {
    if (writeProtected || sector < 1 || sector > sectorCount) return false;
    // Data is cut or padded with zeros to the sector's own size, which keeps every stored sector
    // as long as sizeOf says.
    std::vector<uint8_t> s(data);
    s.resize(static_cast<size_t>(sizeOf(sector)), 0);
    sectors[static_cast<size_t>(sector - 1)] = s;
    changed[sector] = std::move(s);
    return true;
}

// Doesn't look at writeProtected: the caller must check it first.
void AtariDisk::format() {
    for (int n = 1; n <= sectorCount; ++n) {
        std::vector<uint8_t> s(static_cast<size_t>(sizeOf(n)), 0);
        sectors[static_cast<size_t>(n - 1)] = s;
        changed[n] = std::move(s);
    }
}

std::array<uint8_t, 12> AtariDisk::percom() const {
    // 1,040 sectors of 128 bytes give 26 per track and 40 tracks. 1,440 of 256 give 18 and 80,
    // reported as 40 tracks with the fifth byte set to 1. AtariSIO::positioning uses the same
    // split.
    const int spt = (sectorSize != 256 && sectorCount >= 721) ? 26 : 18;
    const int tracks = (sectorCount + spt - 1) / spt;
    return {static_cast<uint8_t>(std::clamp(tracks, 1, 40)),
            1,
            0,
            static_cast<uint8_t>(spt),
            static_cast<uint8_t>(tracks > 40 ? 1 : 0),
            static_cast<uint8_t>((sectorCount > 720 || sectorSize == 256) ? 4 : 0),
            static_cast<uint8_t>(sectorSize >> 8),
            static_cast<uint8_t>(sectorSize & 0xFF),
            0xFF,
            0,
            0,
            0};
}

void AtariDisk::apply(const std::map<int, std::vector<uint8_t>>& entries) {
    changed.clear();
    for (const auto& [n, bytes] : entries) {
        // Entries with a foreign number or length are skipped, so saved data can't change a
        // sector's size.
        if (n < 1 || n > sectorCount || bytes.size() != static_cast<size_t>(sizeOf(n))) continue;
        sectors[static_cast<size_t>(n - 1)] = bytes;
        changed[n] = bytes;
    }
}

}  // namespace vantile::atari800
