#pragma once
// Cartridge images built in the tests: a header and a short program at 0x150.
#include <cstdint>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "systems/gameboy/GBCore.hpp"

namespace vantile::gb::testing {

struct ROMSpec {
    size_t size = 32768;
    uint8_t type = 0x00;
    uint8_t ramCode = 0;
    uint8_t cgbFlag = 0;
    uint8_t sgbFlag = 0;
    uint8_t licensee = 0;
    std::string title = "TEST";
    std::vector<uint8_t> program = {};  // placed at 0x150; 0x100 jumps there
};

inline std::vector<uint8_t> makeROM(const ROMSpec& s) {
    std::vector<uint8_t> rom(s.size, 0x00);
    rom[0x100] = 0x00;
    rom[0x101] = 0xC3, rom[0x102] = 0x50, rom[0x103] = 0x01;
    for (size_t i = 0; i < s.title.size() && i < 15; ++i) rom[0x134 + i] = static_cast<uint8_t>(s.title[i]);
    rom[0x143] = s.cgbFlag;
    rom[0x146] = s.sgbFlag;
    rom[0x147] = s.type;
    rom[0x149] = s.ramCode;
    rom[0x14B] = s.licensee;
    int sum = 0;
    for (int i = 0x134; i <= 0x14C; ++i) sum += rom[static_cast<size_t>(i)];
    rom[0x14D] = static_cast<uint8_t>(-25 - sum);
    for (size_t i = 0; i < s.program.size(); ++i) rom[0x150 + i] = s.program[i];
    // Every bank starts with its own number, so mapping tests can see which is where.
    for (size_t bank = 1; bank < s.size / 0x4000; ++bank) rom[bank * 0x4000] = static_cast<uint8_t>(bank);
    return rom;
}

// Sound on, square 1 playing, and a loop that changes a tile, the scroll and the pitch.
inline std::vector<uint8_t> busyProgram() {
    return {0x3E, 0x80, 0xE0, 0x26, 0x3E, 0x77, 0xE0, 0x24, 0x3E, 0xFF, 0xE0, 0x25,  // sound on, all panned
            0x3E, 0xF0, 0xE0, 0x12, 0x3E, 0x87, 0xE0, 0x14,                          // square 1
            0x3E, 0x80, 0xE0, 0x1A, 0x3E, 0x20, 0xE0, 0x1C, 0x3E, 0x87, 0xE0, 0x1E,  // wave
            0x3E, 0xF1, 0xE0, 0x21, 0x3E, 0x80, 0xE0, 0x23,                          // noise
            // loop:
            0x21, 0x00, 0xC0, 0x34, 0x7E, 0x21, 0x10, 0x80, 0x77, 0x21, 0x00, 0x98, 0x36, 0x01,
            0xF0, 0x44, 0xE0, 0x43, 0xE0, 0x13, 0x18, 0xEA};
}

// CRC of the picture and of the sound the frames made.
inline uint32_t runAndHash(GBCore& core, int frames) {
    uint32_t crc = 0;
    std::vector<int16_t> sound(4096 * 2);
    for (int f = 0; f < frames; ++f) {
        core.runFrame();
        int n = core.readAudio(sound.data(), 4096);
        crc = Checksums::crc32Update(crc, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sound.data()),
                                                                  static_cast<size_t>(n) * 4));
    }
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(core.framebuffer());
    return Checksums::crc32Update(
        crc, std::span<const uint8_t>(pixels, static_cast<size_t>(core.videoWidth() * core.videoHeight() * 4)));
}

}  // namespace vantile::gb::testing
