// The assembled test programs: each leaves a result word (1 pass, 2 fail), the failed
// check's number and a text in external work RAM, read through achievementByte.

#include "systems/gba/GBACore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vantile::gba::testing {
namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Outcome {
    int result = 0;
    std::string text;
};

Outcome runProgram(const std::string& name, int maxFrames = 600) {
    auto rom = readFile(std::string(VANTILE_GBA_PROGRAMS) + "/" + name + ".gba");
    EXPECT_FALSE(rom.empty()) << name;
    if (rom.empty()) return {};
    GBACore core(rom, name);
    Outcome o;
    for (int f = 0; f < maxFrames && o.result == 0; ++f) {
        core.runFrame();
        o.result = *core.achievementByte(0x8000);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t c = *core.achievementByte(0x8008 + i);
        if (c) o.text.push_back(static_cast<char>(c));
    }
    return o;
}

TEST(GBAPrograms, Table) {
    for (const char* name : {"t_cpu", "t_thumb", "t_timing", "t_sram", "t_flash", "t_eeprom", "t_fifo", "t_rtc"}) {
        SCOPED_TRACE(name);
        Outcome o = runProgram(name);
        EXPECT_EQ(o.result, 1) << o.text;
        EXPECT_EQ(o.text, "PASS");
    }
}

}  // namespace
}  // namespace vantile::gba::testing
