#pragma once
// Cartridges the fuzz programs build on: the bundled demo (cartridge EEPROM) and a small
// program that keeps reading the clock and writing SRAM.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace vantile::ws::fuzzing {

inline std::vector<uint8_t> demo() {
    std::ifstream in(VANTILE_WS_DEMO, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// save type (header byte 11) and clock (byte 13) as asked; code at physical 0xF0000.
inline std::vector<uint8_t> clockAndSRAM(uint8_t save = 0x02, uint8_t clock = 1) {
    std::vector<uint8_t> rom(65536, 0xFF);
    const uint8_t code[] = {
        0xB0, 0x15, 0xE6, 0xCA,        // mov al,0x15; out 0xCA,al (read date and time)
        0xE4, 0xCB,                    // in al,0xCB
        0xB8, 0x00, 0x10, 0x8E, 0xD8,  // mov ax,0x1000; mov ds,ax
        0xFE, 0x06, 0x05, 0x00,        // inc byte [5]
        0xE4, 0xCB,                    // in al,0xCB
        0xEB, 0xED,                    // jmp to the start
    };
    std::copy(std::begin(code), std::end(code), rom.begin());
    uint8_t* h = &rom[65536 - 16];
    const uint8_t header[16] = {0xEA, 0x00, 0x00, 0x00, 0xF0, 0, 0, 0, 1, 0, 0, save, 0, clock, 0, 0};
    std::copy(std::begin(header), std::end(header), h);
    return rom;
}

}  // namespace vantile::ws::fuzzing
