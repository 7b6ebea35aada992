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

// The same program as a short file, for a seed the fuzzer need not drag tens of kilobytes
// of padding through: its bytes up to the last one before the padding, then the header.
// The machine lays a short file at the top of the 64 KiB image, so the code (written to
// run in segment 0xF000 from the image's start) runs in the segment it now starts in:
// the header's far jump and the interrupt vectors it installs (mov word [n], 0xF000)
// are moved with it.
inline std::vector<uint8_t> compact(const std::vector<uint8_t>& image) {
    if (image.size() != 65536) return image;
    size_t end = 65536 - 16;
    while (end > 0 && image[end - 1] == 0xFF) --end;
    end = (end + 15) & ~size_t(15);  // a whole number of paragraphs
    std::vector<uint8_t> file(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(end));
    file.insert(file.end(), image.end() - 16, image.end());
    const uint16_t segment = static_cast<uint16_t>(0xF000 + (65536 - file.size()) / 16);
    for (size_t i = 0; i + 6 <= end; ++i)
        if (file[i] == 0xC7 && file[i + 1] == 0x06 && file[i + 4] == 0x00 && file[i + 5] == 0xF0) {
            file[i + 4] = static_cast<uint8_t>(segment);
            file[i + 5] = static_cast<uint8_t>(segment >> 8);
        }
    uint8_t* jump = &file[file.size() - 16];
    if (jump[0] == 0xEA && jump[3] == 0x00 && jump[4] == 0xF0) {
        jump[3] = static_cast<uint8_t>(segment);
        jump[4] = static_cast<uint8_t>(segment >> 8);
    }
    return file;
}

}  // namespace vantile::ws::fuzzing
