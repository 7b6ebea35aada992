#pragma once
// Small cartridges built in code for the fuzz targets: a program that keeps the VDP,
// the Z80 and the save memory busy, with an SRAM or an EEPROM header.

#include <cstdint>
#include <vector>

namespace mdfuzz {

// kind 0: no save memory, 1: SRAM at 0x200001-0x203FFF, 2: EEPROM, 3: the SVP chip
// (its DSP streaming DRAM writes in a loop).
inline std::vector<uint8_t> cartridge(int kind) {
    std::vector<uint8_t> rom(0x1000, 0);
    auto put16 = [&](size_t o, uint16_t v) {
        rom[o] = uint8_t(v >> 8);
        rom[o + 1] = uint8_t(v);
    };
    put16(0, 0x00FF);
    put16(2, 0xFE00);
    put16(6, 0x0200);
    for (size_t i = 0x100; i < 0x200; ++i) rom[i] = ' ';
    if (kind != 0) {
        rom[0x1B0] = 'R';
        rom[0x1B1] = 'A';
        rom[0x1B2] = kind == 1 ? 0xF8 : 0xE8;
        const uint8_t sram[8] = {0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0x3F, 0xFF};
        const uint8_t eeprom[8] = {0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01};
        for (int i = 0; i < 8; ++i) rom[0x1B4 + i] = kind == 1 ? sram[i] : eeprom[i];
    }
    // move.w #$8174,$C00004; move.w #$0100,$A11200;
    // loop: addq.b #1,$200001; move.b $200001,d0; move.w d0,$C00000; addq.b #1,$200000; bra loop
    const uint16_t code[] = {0x33FC, 0x8174, 0x00C0, 0x0004, 0x33FC, 0x0100, 0x00A1, 0x1200,
                             0x5239, 0x0020, 0x0001, 0x1039, 0x0020, 0x0001, 0x33C0, 0x00C0,
                             0x0000, 0x5239, 0x0020, 0x0000, 0x60E6};
    for (size_t i = 0; i < sizeof(code) / 2; ++i) put16(0x200 + 2 * i, code[i]);
    if (kind == 3) {
        const char title[] = "Virtua Racing";
        for (size_t i = 0; i < 13; ++i) rom[0x150 + i] = uint8_t(title[i]);
        // ldi st,0x60; PMC = 0x0818:0010; ldi r9,0 (programs); loop: ldi r9,x; ld x,r10; bra loop
        const uint16_t dsp[] = {0x0840, 0x0060, 0x08E0, 0x0010, 0x08E0, 0x0818, 0x0890, 0x0000,
                                0x0890, 0x1234, 0x001A, 0x4C00, 0x0408};
        for (size_t i = 0; i < sizeof(dsp) / 2; ++i) put16(0x800 + 2 * i, dsp[i]);
    }
    return rom;
}

}  // namespace mdfuzz
