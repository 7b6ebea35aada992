#pragma once
// One floppy disk of the 400/800/XL/XE, read from an ATR or XFD image: its sectors as
// currently written, as loaded, and the set written since loading (by 1-based number).
// Sectors 1-3 are always 128 bytes; the rest are sectorSize (128 or 256) bytes.

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::atari800 {

class AtariDisk {
public:
    // The image is not one this drive can read; what() is the whole sentence.
    struct ImageError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static AtariDisk load(const std::vector<uint8_t>& file, const std::string& name);

    // CRC-32 of the file name: the key of this disk's record in the changed-disk save.
    uint32_t crc() const;
    int sizeOf(int sector) const { return sector <= 3 ? 128 : sectorSize; }
    // False (nothing changes) when write-protected or the sector is not on the disk.
    bool write(int sector, const std::vector<uint8_t>& data);
    void format();
    std::array<uint8_t, 12> percom() const;
    // Replaces sectors by the entries that fit; `changed` becomes exactly those.
    void apply(const std::map<int, std::vector<uint8_t>>& entries);

    std::string name;
    int sectorSize = 128;
    int sectorCount = 0;
    std::vector<std::vector<uint8_t>> sectors, original;
    std::map<int, std::vector<uint8_t>> changed;
    bool writeProtected = false;
};

}  // namespace vantile::atari800
