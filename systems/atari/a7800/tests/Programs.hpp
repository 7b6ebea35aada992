#pragma once
// 7800 programs built in the tests and fuzz targets.

#include "emukit/testing/ForceCRC.hpp"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emukit/Checksums.hpp"

namespace vantile::atari7800::testing {

using vantile::testing::forceCRC;

// A 16 KB image at 0xC000 with a 128-byte header: a display list of two objects
// (160A and 160B) in 16-line zones, a display-list interrupt on zone 4 counted at
// $2001, and optionally a POKEY tone.
inline std::vector<uint8_t> displayListProgram(bool pokeyTone = false) {
    std::vector<uint8_t> rom(16384, 0);
    auto at = [&](int address) -> uint8_t& { return rom[address - 0xC000]; };
    std::vector<uint8_t> code = {
        0x78, 0xD8,                    // sei, cld
        0xA9, 0x0F, 0x85, 0x20,        // background
        0xA9, 0x48, 0x85, 0x21, 0xA9, 0x88, 0x85, 0x22, 0xA9, 0xC8, 0x85, 0x23,
        0xA9, 0x36, 0x85, 0x25, 0xA9, 0x76, 0x85, 0x26, 0xA9, 0xB6, 0x85, 0x27,
        0xA9, 0xD0, 0x85, 0x2C, 0xA9, 0x00, 0x85, 0x30,  // DPP = $D000
        0xA9, 0x40, 0x85, 0x3C,        // DMA on
    };
    if (pokeyTone) {
        for (uint8_t b : {0xA9, 0x03, 0x8D, 0x0F, 0x40,   // SKCTL 3
                          0xA9, 0x00, 0x8D, 0x08, 0x40,   // AUDCTL 0
                          0xA9, 0x1F, 0x8D, 0x00, 0x40,   // AUDF1 31
                          0xA9, 0xAF, 0x8D, 0x01, 0x40,   // AUDC1 pure tone, volume 15
                          0x8D, 0x09, 0x40})              // STIMER
            code.push_back(b);
    }
    size_t loop = 0xC000 + code.size();
    for (uint8_t b : {0xEE, 0x00, 0x20, 0x4C, int(loop & 0xFF), int(loop >> 8)}) code.push_back(b);
    std::copy(code.begin(), code.end(), rom.begin());
    // NMI handler at $C200: inc $2001 ; rti
    const uint8_t nmi[] = {0xEE, 0x01, 0x20, 0x40};
    std::memcpy(&at(0xC200), nmi, 4);
    // Display-list list at $D000: 16 zones of 16 lines, the fifth with an interrupt.
    for (int z = 0; z < 16; ++z) {
        at(0xD000 + 3 * z) = z == 4 ? 0x8F : 0x0F;
        at(0xD001 + 3 * z) = 0xD1;
        at(0xD002 + 3 * z) = 0x00;
    }
    // Display list at $D100: a 4-byte 160A header and a 5-byte 160B header.
    const uint8_t dl[] = {0x00, 0x1C, 0xE0, 40, 0x00, 0xC0, 0xE0, 0x3C, 100, 0x00, 0x00};
    std::memcpy(&at(0xD100), dl, sizeof dl);
    for (int a = 0xE000; a < 0xF000; ++a) at(a) = static_cast<uint8_t>(0x1B + a);
    at(0xFFFA) = 0x00;
    at(0xFFFB) = 0xC2;
    at(0xFFFC) = 0x00;
    at(0xFFFD) = 0xC0;
    if (pokeyTone) forceCRC(rom, 0x3F00, 0xA4C4808B);
    std::vector<uint8_t> file(128 + rom.size(), 0);  // the 128-byte header, then the cartridge
    std::memcpy(file.data() + 1, "ATARI7800", 9);
    std::copy(rom.begin(), rom.end(), file.begin() + 128);
    return file;
}

}  // namespace vantile::atari7800::testing
