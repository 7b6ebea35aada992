// Boot position, frame timing, size checks and input mapping.

#include "emukit/EmulatorError.hpp"
#include "systems/gba/GBACore.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

namespace vantile::gba::testing {
namespace {

TEST(GBABoot, StateAfterConstruction) {
    GBACore core(romWithCode({spin}), "boot.gba");
    GBAMachine& m = core.machine();
    EXPECT_EQ(m.readMemory16(0x04000006, false), 126u);
    EXPECT_EQ(m.readMemory16(0x04000000, false), 0x0080u);
    EXPECT_EQ(m.readMemory16(0x04000300, false), 1u);
    EXPECT_EQ(m.readMemory16(0x04000130, false), 0x3FFu);
    EXPECT_EQ(m.readMemory16(0x04000208, false), 0u);
    EXPECT_EQ(m.cycles, 15);
    EXPECT_EQ(core.title(), "boot");
}

TEST(GBABoot, FrameBoundaries) {
    GBACore core(romWithCode({spin}), "boot.gba");
    GBAMachine& m = core.machine();
    // A step of "b ." costs 20 cycles; each frame ends at the first step reaching line 160.
    core.runFrame();
    EXPECT_GE(m.cycles, 41088);
    EXPECT_LT(m.cycles, 41088 + 20);
    EXPECT_EQ(m.line, 160);
    for (int f = 1; f <= 3; ++f) {
        core.runFrame();
        EXPECT_GE(m.cycles, 41088 + f * 280896);
        EXPECT_LT(m.cycles, 41088 + f * 280896 + 20);
    }
    EXPECT_EQ(m.frameCount, 4);
}

TEST(GBABoot, SizeLimits) {
    EXPECT_THROW(GBACore(std::vector<uint8_t>(191), "tiny.gba"), EmulatorError);
    EXPECT_NO_THROW(GBACore(std::vector<uint8_t>(192), "small.gba"));
    try {
        GBACore(std::vector<uint8_t>(191), "tiny.gba");
    } catch (const EmulatorError& e) {
        EXPECT_STREQ(e.what(), "tiny.gba is too small to be a Game Boy Advance game.");
    }
}

TEST(GBABoot, PadMapping) {
    GBACore core(romWithCode({spin}), "pad.gba");
    core.setInput(0, (1u << 4) | (1u << 0));  // A and Up
    EXPECT_EQ(core.machine().keys, 0x03BE);
    core.setInput(1, 0xFF);
    EXPECT_EQ(core.machine().keys, 0x03BE);
}

}  // namespace
}  // namespace vantile::gba::testing
