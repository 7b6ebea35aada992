// The 65816 test programs: each runs on the whole console, leaves a result byte at
// $7E:0000 (1 = passed) and a text at $7E:0200, read through achievementByte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "systems/snes/SNESCore.hpp"

namespace {

using namespace vantile::snes;

std::vector<uint8_t> readProgram(const std::string& name) {
    std::ifstream in(std::string(VANTILE_SNES_PROGRAMS) + "/" + name + ".sfc", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    int status;
    std::string text;
};

Outcome runProgram(SNESCore& core, int maxFrames) {
    int status = 0;
    for (int f = 0; f < maxFrames; ++f) {
        core.runFrame();
        status = *core.achievementByte(0);
        if (status != 0 && status != 0x55) break;
    }
    std::string text;
    for (uint32_t a = 0x200; a < 0x300; ++a) {
        uint8_t c = *core.achievementByte(a);
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return {status, text};
}

class ProgramTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramTest, Passes) {
    auto rom = readProgram(GetParam());
    ASSERT_FALSE(rom.empty());
    SNESCore core(rom, GetParam());
    if (std::string(GetParam()) == "joypad") {
        core.setInput(0, 0x0F0 | 0x100);  // B Y Select Start, A
        core.setInput(1, 0x00F);          // the four directions
    }
    Outcome o = runProgram(core, 120);
    std::printf("| %s | %d | %s |\n", GetParam(), o.status, o.text.c_str());
    EXPECT_EQ(o.status, 1) << o.text;
}

// The multiplier takes one bit of the $4203 operand a cycle, lowest first, adding the
// $4202 operand shifted along: a read before the eighth step sees the partial sum.
TEST(SNESMultiplier, ReadsShowThePartialProductOfEachStep) {
    auto rom = readProgram("mulsteps");
    ASSERT_FALSE(rom.empty());
    SNESCore core(rom, "mulsteps");
    Outcome o = runProgram(core, 30);
    ASSERT_EQ(o.status, 1) << o.text;
    const unsigned a = 0xB7, b = 0x5D;
    // A read k cycles after the write sees k - 1 steps.
    for (int k = 3; k <= 9; ++k) {
        unsigned partial = 0;
        for (int bit = 0; bit < std::min(k - 1, 8); ++bit)
            if (b >> bit & 1) partial += a << bit;
        EXPECT_EQ(*core.achievementByte(0x10 + k - 3), partial & 0xFF) << "low byte, " << k << " cycles on";
        EXPECT_EQ(*core.achievementByte(0x20 + k - 3), partial >> 8) << "high byte, " << k << " cycles on";
    }
}

INSTANTIATE_TEST_SUITE_P(SNESPrograms, ProgramTest, ::testing::Values("math", "irq", "dma", "joypad", "ipl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
