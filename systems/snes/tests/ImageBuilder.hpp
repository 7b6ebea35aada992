#pragma once
// Builds small cartridge images with a chosen internal header for loader and core tests.

#include <cstdint>
#include <string>
#include <vector>

namespace vantile::snes::testing {

struct HeaderFields {
    std::string title = "TEST CART";
    uint8_t mapByte = 0x20;
    uint8_t chipset = 0x00;
    uint8_t romCode = 0x08;
    uint8_t ramCode = 0x00;
    uint8_t region = 0x01;
    uint8_t subtype = 0x00;
    bool validChecksum = true;
};

// Writes a header at offset h of the image: title, codes, checksum pair, and a reset
// vector to $8000 where a BRA-to-itself loop sits.
inline void writeHeader(std::vector<uint8_t>& image, size_t h, const HeaderFields& s) {
    for (size_t i = 0; i < 21; ++i) image[h + i] = i < s.title.size() ? static_cast<uint8_t>(s.title[i]) : ' ';
    image[h - 1] = s.subtype;
    image[h + 0x15] = s.mapByte;
    image[h + 0x16] = s.chipset;
    image[h + 0x17] = s.romCode;
    image[h + 0x18] = s.ramCode;
    image[h + 0x19] = s.region;
    uint16_t checksum = s.validChecksum ? 0x1234 : 0x0000, complement = s.validChecksum ? 0xEDCB : 0x0000;
    image[h + 0x1C] = static_cast<uint8_t>(complement);
    image[h + 0x1D] = static_cast<uint8_t>(complement >> 8);
    image[h + 0x1E] = static_cast<uint8_t>(checksum);
    image[h + 0x1F] = static_cast<uint8_t>(checksum >> 8);
    image[h + 0x3C] = 0x00;
    image[h + 0x3D] = 0x80;
    size_t code = (h & ~size_t{0x7FFF});
    image[code] = 0x80;  // BRA *
    image[code + 1] = 0xFE;
}

inline std::vector<uint8_t> loROM(const HeaderFields& s = {}, size_t size = 0x8000) {
    std::vector<uint8_t> image(size, 0);
    writeHeader(image, 0x7FC0, s);
    return image;
}

}  // namespace vantile::snes::testing
