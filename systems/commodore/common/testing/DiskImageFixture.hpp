#pragma once
// Disk images for tests: a blank D64, D80 or D82 with directory entries and files written
// as sector chains, and a whole one-file D64.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "systems/commodore/common/DiskImage.hpp"

namespace vantile::cbm::testing {

// A blank disk image with a directory sector at (dirTrack, 1) and room to add files.
struct Disk {
    std::vector<uint8_t> image;
    bool d80;
    explicit Disk(bool big) : image(big ? 533248 : 174848, 0), d80(big) {}
    uint8_t* sector(int t, int s) { return image.data() + *sectorOffset(image.size(), t, s); }
    int dirTrack() const { return d80 ? 39 : 18; }
    void entry(int t, int s, int index, uint8_t type, int ft, int fs) {
        uint8_t* e = sector(t, s) + 32 * index;
        e[2] = type;
        e[3] = static_cast<uint8_t>(ft);
        e[4] = static_cast<uint8_t>(fs);
    }
    // Writes bytes as a chain of sectors on track t from sector s on.
    void file(int t, int s, const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        while (true) {
            uint8_t* d = sector(t, s);
            size_t n = std::min<size_t>(254, bytes.size() - at);
            std::memcpy(d + 2, bytes.data() + at, n);
            at += n;
            if (at == bytes.size()) {
                d[0] = 0;
                d[1] = static_cast<uint8_t>(n + 1);
                return;
            }
            d[0] = static_cast<uint8_t>(t);
            d[1] = static_cast<uint8_t>(++s);
        }
    }
};

// A D64 whose directory lists a sequential file first and then the program (load
// address and bytes, as in a .prg file) on track 17.
inline std::vector<uint8_t> d64Holding(const std::vector<uint8_t>& prg) {
    Disk d(false);
    d.entry(18, 1, 0, 0x81, 19, 0);
    d.file(19, 0, {0x01, 0x08, 0x00});
    d.entry(18, 1, 1, 0x82, 17, 0);
    d.file(17, 0, prg);
    return d.image;
}

}  // namespace vantile::cbm::testing
