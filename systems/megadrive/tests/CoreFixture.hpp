#pragma once
// Helpers of the Mega Drive tests: the assembled programs, small synthetic cartridges
// and the result word and report text the programs leave in work RAM.

#include "systems/megadrive/MegaDriveMachineCPUs.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mdtest {

using namespace vantile;
using namespace vantile::md;

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string programPath(const std::string& name) { return std::string(VANTILE_MD_PROGRAMS) + "/" + name + ".md"; }

// A cartridge whose program is `code` (68000 words) at 0x200, with a blank header.
inline std::vector<uint8_t> cartridge(const std::vector<uint16_t>& code = {0x60FE}, size_t size = 0x1000) {
    std::vector<uint8_t> rom(size, 0);
    auto put32 = [&](size_t o, uint32_t v) {
        rom[o] = uint8_t(v >> 24);
        rom[o + 1] = uint8_t(v >> 16);
        rom[o + 2] = uint8_t(v >> 8);
        rom[o + 3] = uint8_t(v);
    };
    put32(0, 0x00FFFE00);
    put32(4, 0x200);
    for (size_t i = 0x100; i < 0x200; ++i) rom[i] = ' ';
    for (size_t i = 0; i < code.size(); ++i) {
        rom[0x200 + 2 * i] = uint8_t(code[i] >> 8);
        rom[0x201 + 2 * i] = uint8_t(code[i]);
    }
    return rom;
}

inline void putText(std::vector<uint8_t>& rom, size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset));
}

inline uint16_t resultWord(MegaDriveCore& core) {
    auto& ram = core.machine().ram;
    return static_cast<uint16_t>(ram[0] << 8 | ram[1]);
}

inline std::string reportText(MegaDriveCore& core) {
    std::string s;
    for (size_t i = 0x10; i < 0x100 && core.machine().ram[i]; ++i) s += static_cast<char>(core.machine().ram[i]);
    return s;
}

// Runs until the program leaves a result, at most `frames` frames.
inline uint16_t runProgram(MegaDriveCore& core, int frames = 120) {
    for (int f = 0; f < frames && resultWord(core) == 0; ++f) core.runFrame();
    return resultWord(core);
}

}  // namespace mdtest
