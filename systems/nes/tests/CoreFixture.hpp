#pragma once
// A small hand-assembled cartridge for whole-machine tests: it waits for vertical
// blank, turns on NMI, rendering and a pulse tone, then counts in a loop; each NMI
// bumps a frame counter, retunes the pulse and changes the backdrop colour.

#include <algorithm>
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

}  // namespace vantile::nes::testing
