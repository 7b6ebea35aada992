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

// Each step of a product looks at the low bit of $4214, which starts as the $4202
// operand under the $4203 one and shifts right a step, and adds the $4203 operand
// shifted left along when it is set: reads during the eight steps see these partial
// sums and the shifted $4214/$4215. A $4203 write during the steps clears the sum.
TEST(SNESMultiplier, ReadsShowThePartialProductOfEachStep) {
    auto rom = readProgram("mulsteps");
    ASSERT_FALSE(rom.empty());
    SNESCore core(rom, "mulsteps");
    Outcome o = runProgram(core, 30);
    ASSERT_EQ(o.status, 1) << o.text;
    const unsigned a = 0xB7, b = 0x5D;
    // A read k cycles after the write sees k - 1 steps.
    for (int k = 3; k <= 9; ++k) {
        const int steps = std::min(k - 1, 8);
        unsigned partial = 0;
        for (int bit = 0; bit < steps; ++bit)
            if (a >> bit & 1) partial += b << bit;
        const unsigned shifted = (a | b << 8) >> steps;
        EXPECT_EQ(*core.achievementByte(0x10 + k - 3), partial & 0xFF) << "$4216, " << k << " cycles on";
        EXPECT_EQ(*core.achievementByte(0x20 + k - 3), partial >> 8) << "$4217, " << k << " cycles on";
        EXPECT_EQ(*core.achievementByte(0x30 + k - 3), shifted & 0xFF) << "$4214, " << k << " cycles on";
        EXPECT_EQ(*core.achievementByte(0x40 + k - 3), shifted >> 8) << "$4215, " << k << " cycles on";
    }
    // $A3 x $5D with the sum cleared after the steps of bits 0 to 4: bits 5 and 7 remain.
    const unsigned rest = (b << 5) + (b << 7);
    EXPECT_EQ(*core.achievementByte(0x50), rest & 0xFF) << "written again";
    EXPECT_EQ(*core.achievementByte(0x51), rest >> 8) << "written again";
}

INSTANTIATE_TEST_SUITE_P(SNESPrograms, ProgramTest, ::testing::Values("math", "irq", "dma", "joypad", "ipl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
