#pragma once
// Valid inputs the fuzz programs start from: a small "BS93" program (sound, the display,
// the pad, a sprite paint each loop) and a "LYNX" cartridge with an EEPROM.
#include <cstdint>
#include <cstring>
#include <vector>

namespace vantile::lynx::fuzzing {

inline std::vector<uint8_t> ramProgram() {
    const uint8_t code[] = {
        0x78,                                      // sei
        0xA9, 0x40, 0x8D, 0x20, 0xFD,              // lda #$40 / sta AUD0VOL
        0xA9, 0x01, 0x8D, 0x21, 0xFD, 0x8D, 0x23, 0xFD,  // feedback and shifter
        0xA9, 0x64, 0x8D, 0x24, 0xFD,              // reload 100
        0xA9, 0x1A, 0x8D, 0x25, 0xFD,              // reload, count, 250 kHz
        0x9C, 0x94, 0xFD, 0xA9, 0xC0, 0x8D, 0x95, 0xFD,  // display at $C000
        0xA9, 0x01, 0x8D, 0x90, 0xFC,              // Suzy bus enable
        0xAD, 0xB0, 0xFC, 0x9D, 0x00, 0xC0,        // loop: lda JOYSTICK / sta $C000,x
        0xE8,                                      // inx
        0xA9, 0x00, 0x8D, 0x10, 0xFC, 0xA9, 0x05, 0x8D, 0x11, 0xFC,  // SCBNEXT = $0500
        0xA9, 0x01, 0x8D, 0x91, 0xFC, 0x8D, 0x91, 0xFD,  // sprite go, sleep
        0x80, 0xDC,                                // bra loop
    };
    std::vector<uint8_t> p = {0x80, 0x08, 0x04, 0x00, 0x00, 0x00, 'B', 'S', '9', '3'};
    p.insert(p.end(), std::begin(code), std::end(code));
    p.resize(10 + 0x100, 0);
    // SCB at $0500: a 4 bpp literal sprite at (20, 30), then the end of the chain.
    const uint8_t scb[] = {0xC4, 0x90, 0x00, 0x00, 0x00, 0x20, 0x05, 20, 0, 30, 0, 0x00, 0x02, 0x00, 0x02,
                           0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    p.insert(p.end(), std::begin(scb), std::end(scb));
    p.resize(10 + 0x120, 0);
    const uint8_t data[] = {4, 0x12, 0x34, 0x00, 4, 0x56, 0x78, 0x00, 0};
    p.insert(p.end(), std::begin(data), std::end(data));
    const size_t length = p.size();
    p[4] = uint8_t(length >> 8);
    p[5] = uint8_t(length);
    p[2] = 0x04, p[3] = 0x00;
    return p;
}

inline std::vector<uint8_t> cartridge() {
    std::vector<uint8_t> c(64 + 65536, 0xEA);
    std::memset(c.data(), 0, 64);
    std::memcpy(c.data(), "LYNX", 4);
    c[5] = 1;   // 256-byte pages
    c[8] = 1;   // version
    c[60] = 1;  // 128-byte EEPROM
    return c;
}

}  // namespace vantile::lynx::fuzzing
