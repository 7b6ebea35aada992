/*
 * Finds a disk's first program by following two kinds of sector chain, the directory's and then a
 * file's. sectorOffset() turns each link into a byte offset and refuses those outside the image,
 * so both walks read whole sectors within it.
 */
#include "systems/commodore/common/DiskImage.hpp"

#include <set>
#include <utility>
#include <vector>

namespace vantile::cbm {

namespace {

bool big(size_t imageSize) { return imageSize / 256 >= 2083; }

int sectorsOn(bool d80, int track) {
    if (!d80) return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
    // Tracks 78 to 154 repeat the layout of 1 to 77.
    if (track >= 78) track -= 77;
    return track <= 39 ? 29 : track <= 53 ? 27 : track <= 64 ? 25 : 23;
}

}  // namespace

std::optional<size_t> sectorOffset(size_t imageSize, int track, int sector) {
    bool d80 = big(imageSize);
    if (track < 1 || sector < 0 || track > 154 || sector >= sectorsOn(d80, track)) return std::nullopt;
    size_t sectors = 0;
    // On the smaller geometry, track 18 sector 1 follows 17 tracks of 21 sectors: (357 + 1) * 256
    // = 91648.
    for (int t = 1; t < track; ++t) sectors += static_cast<size_t>(sectorsOn(d80, t));
    size_t at = (sectors + static_cast<size_t>(sector)) * 256;
    if (at + 256 > imageSize) return std::nullopt;
    return at;
}

std::optional<Program> firstProgramOnDisk(std::span<const uint8_t> image) {
    int track = big(image.size()) ? 39 : 18, sector = 1;
    std::set<std::pair<int, int>> directory;
    while (track != 0) {
        if (!directory.insert({track, sector}).second) break;
        auto at = sectorOffset(image.size(), track, sector);
        if (!at) break;
        const uint8_t* s = image.data() + *at;
        for (int e = 0; e < 8; ++e) {
            const uint8_t* entry = s + 32 * e;
            // Bits 3 to 6 are ignored: 0x82 and 0xC2 both count, 0x02 doesn't.
            if ((entry[2] & 0x87) != 0x82) continue;
            std::vector<uint8_t> file;
            std::set<std::pair<int, int>> seen;
            int ft = entry[3], fs = entry[4];
            while (seen.insert({ft, fs}).second) {
                auto fat = sectorOffset(image.size(), ft, fs);
                if (!fat) break;
                const uint8_t* d = image.data() + *fat;
                if (d[0] != 0) {
                    file.insert(file.end(), d + 2, d + 256);
                    ft = d[0];
                    fs = d[1];
                } else {
                    // In the last sector the second byte is the index of the final byte used: 5
                    // means bytes 2 to 5.
                    if (d[1] >= 2) file.insert(file.end(), d + 2, d + d[1] + 1);
                    break;
                }
            }
            // Too short for a load address and one byte of program, so the next entry is tried. A
            // chain that broke early still counts with what it gathered.
            if (file.size() < 3) continue;
            Program p;
            p.address = static_cast<uint16_t>(file[0] | file[1] << 8);
            p.bytes.assign(file.begin() + 2, file.end());
            return p;
        }
        // The sector's first two bytes link to the next directory sector; track 0 ends the chain.
        track = s[0];
        sector = s[1];
    }
    return std::nullopt;
}

std::string noProgramOnDiskText(const std::string& name) {
    return name + " is a disk whose directory lists no program to start.";
}

}  // namespace vantile::cbm
