#pragma once
// A small hand-assembled cartridge for whole-machine tests: it waits for vertical
// blank, turns on NMI, rendering and a pulse tone, then counts in a loop; each NMI
// bumps a frame counter, retunes the pulse and changes the backdrop colour.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace vantile::nes::testing {

inline std::vector<uint8_t> demoCartridge() {
    static const uint8_t program[] = {
        0x78, 0xD8, 0xA2, 0xFF, 0x9A,                    // $8000 SEI CLD LDX #$FF TXS
        0x2C, 0x02, 0x20,                                // $8005 BIT $2002
        0x2C, 0x02, 0x20, 0x10, 0xFB,                    // $8008 wait for vblank
        0x2C, 0x02, 0x20, 0x10, 0xFB,                    // $800D and again
        0xA9, 0x80, 0x8D, 0x00, 0x20,                    // $8012 NMI on
        0xA9, 0x1E, 0x8D, 0x01, 0x20,                    // $8017 rendering on
        0xA9, 0x01, 0x8D, 0x15, 0x40,                    // $801C pulse 1 on
        0xA9, 0xBF, 0x8D, 0x00, 0x40,                    // $8021 duty 2, constant volume 15
        0xA9, 0xFF, 0x8D, 0x02, 0x40,                    // $8026 period low
        0xA9, 0x00, 0x8D, 0x03, 0x40,                    // $802B period high, length
        0xE6, 0x10, 0x4C, 0x30, 0x80,                    // $8030 loop: INC $10, JMP loop
        0xE6, 0x11, 0xA5, 0x11, 0x8D, 0x02, 0x40,        // $8035 nmi: INC $11, retune
        0xA9, 0x3F, 0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D,  // $803C $2006 = $3F00
        0x06, 0x20, 0xA5, 0x11, 0x29, 0x3F, 0x8D, 0x07,  //       backdrop = counter & $3F
        0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20, 0x8D, 0x06,  //       $2006 = 0
        0x20, 0x40,                                      //       RTI
    };
    static const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> rom(16 + 16384, 0xEA);  // NOP everywhere else
    std::copy(std::begin(header), std::end(header), rom.begin());
    std::copy(std::begin(program), std::end(program), rom.begin() + 16);
    const uint8_t vectors[] = {0x35, 0x80, 0x00, 0x80, 0x55, 0x80};  // NMI, RESET, IRQ (an RTI)
    std::copy(std::begin(vectors), std::end(vectors), rom.begin() + 16 + 0x3FFA);
    return rom;
}

// A 128 KB program / 64 KB character ROM board running `program` from $E000 (the
// bank every board here maps there at power-on), with its NMI and IRQ vectors.
inline std::vector<uint8_t> boardCartridge(int mapper, const std::vector<uint8_t>& program, uint16_t nmi,
                                           uint16_t irq) {
    std::vector<uint8_t> rom(16, 0);
    const uint8_t header[8] = {'N', 'E', 'S', 0x1A, 8, 8, static_cast<uint8_t>((mapper & 15) << 4),
                               static_cast<uint8_t>(mapper & 0xF0)};
    std::copy(std::begin(header), std::end(header), rom.begin());
    for (int i = 0; i < 8 * 16384; ++i) rom.push_back(static_cast<uint8_t>(i / 8192));  // bank numbers
    for (int i = 0; i < 8 * 8192; ++i) rom.push_back(static_cast<uint8_t>(i / 1024 * 7));
    const size_t last = 16 + 7 * 16384 + 8192;
    std::copy(program.begin(), program.end(), rom.begin() + static_cast<std::ptrdiff_t>(last));
    const uint8_t vectors[] = {static_cast<uint8_t>(nmi), static_cast<uint8_t>(nmi >> 8), 0x00, 0xE0,
                               static_cast<uint8_t>(irq), static_cast<uint8_t>(irq >> 8)};
    std::copy(std::begin(vectors), std::end(vectors), rom.begin() + static_cast<std::ptrdiff_t>(last + 0x1FFA));
    return rom;
}

// MMC3: all eight bank registers set, a scanline IRQ every 32 lines, sprites fetched
// from $1000 so A12 rises each line. $11 counts NMIs, $12 IRQs.
inline std::vector<uint8_t> mmc3Cartridge() {
    return boardCartridge(4,
                          {
                              0x78, 0xD8, 0xA2, 0xFF, 0x9A,              // $E000 SEI CLD LDX #$FF TXS
                              0x2C, 0x02, 0x20,                          // $E005 BIT $2002
                              0x2C, 0x02, 0x20, 0x10, 0xFB,              // $E008 wait for vblank
                              0x2C, 0x02, 0x20, 0x10, 0xFB,              // $E00D and again
                              0xA2, 0x07,                                // $E012 LDX #7
                              0x8E, 0x00, 0x80, 0x8E, 0x01, 0x80,        // $E014 R[X] = X
                              0xCA, 0x10, 0xF7,                          // $E01A DEX, BPL
                              0xA9, 0x1F, 0x8D, 0x00, 0xC0,              // $E01D IRQ latch 31
                              0x8D, 0x01, 0xC0, 0x8D, 0x01, 0xE0,        // $E022 reload, enable
                              0xA9, 0x88, 0x8D, 0x00, 0x20,              // $E028 NMI on, sprites $1000
                              0xA9, 0x1E, 0x8D, 0x01, 0x20,              // $E02D rendering on
                              0x58,                                      // $E032 CLI
                              0xE6, 0x10, 0x4C, 0x33, 0xE0,              // $E033 loop
                              0xE6, 0x11, 0xA5, 0x11,                    // $E038 nmi: INC $11
                              0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20, 0x40,  //       scroll, RTI
                              0x8D, 0x00, 0xE0, 0x8D, 0x01, 0xE0,        // $E043 irq: acknowledge
                              0xE6, 0x12, 0x40,                          //       INC $12, RTI
                          },
                          0xE038, 0xE043);
}

// MMC5: 4 KB character banks, extended attributes, the multiplier and a scanline IRQ
// at line 64. $11 counts NMIs, $12 IRQs.
inline std::vector<uint8_t> mmc5Cartridge() {
    return boardCartridge(5,
                          {
                              0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // $E000 SEI CLD LDX #$FF TXS
                              0x2C, 0x02, 0x20,              // $E005 BIT $2002
                              0x2C, 0x02, 0x20, 0x10, 0xFB,  // $E008 wait for vblank
                              0x2C, 0x02, 0x20, 0x10, 0xFB,  // $E00D and again
                              0xA9, 0x01, 0x8D, 0x01, 0x51,  // $E012 character mode 1
                              0xA9, 0x02, 0x8D, 0x02, 0x51,  // $E017 RAM unlocked
                              0xA9, 0x01, 0x8D, 0x03, 0x51,  // $E01C
                              0xA9, 0x01, 0x8D, 0x04, 0x51,  // $E021 extended attributes
                              0xA9, 0x44, 0x8D, 0x05, 0x51,  // $E026 vertical mirroring
                              0xA9, 0x03, 0x8D, 0x20, 0x51,  // $E02B character banks
                              0x8D, 0x27, 0x51, 0x8D, 0x2B, 0x51,
                              0xA9, 0x40, 0x8D, 0x03, 0x52,  // $E036 IRQ at line 64
                              0xA9, 0x80, 0x8D, 0x04, 0x52,  // $E03B IRQ on
                              0xA9, 0x05, 0x8D, 0x05, 0x52,  // $E040 multiplier
                              0xA9, 0x07, 0x8D, 0x06, 0x52,  // $E045
                              0xA9, 0x88, 0x8D, 0x00, 0x20,  // $E04A NMI on
                              0xA9, 0x1E, 0x8D, 0x01, 0x20,  // $E04F rendering on
                              0x58,                          // $E054 CLI
                              0xE6, 0x10, 0x4C, 0x55, 0xE0,  // $E055 loop
                              0xE6, 0x11, 0xA5, 0x11,        // $E05A nmi: INC $11
                              0x8D, 0x00, 0x5C, 0x40,        //       extended RAM, RTI
                              0xAD, 0x04, 0x52,              // $E062 irq: acknowledge
                              0xE6, 0x12, 0x40,              //       INC $12, RTI
                          },
                          0xE05A, 0xE062);
}

}  // namespace vantile::nes::testing
