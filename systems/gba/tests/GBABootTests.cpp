// Boot position, frame timing, size checks and input mapping.

#include "emukit/EmulatorError.hpp"
#include "systems/gba/GBACore.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace vantile::gba::testing {
namespace {

TEST(GBABoot, StateAfterConstruction) {
    GBACore core(romWithCode({spin}), "boot.gba");
    GBAMachine& m = core.machine();
    EXPECT_EQ(m.bus.readMemory16(0x04000006, false), 9u);
    EXPECT_EQ(m.bus.readMemory16(0x04000000, false), 0x0080u);
    EXPECT_EQ(m.bus.readMemory16(0x04000300, false), 1u);
    EXPECT_EQ(m.bus.readMemory16(0x04000130, false), 0x3FFu);
    EXPECT_EQ(m.bus.readMemory16(0x04000208, false), 0u);
    EXPECT_EQ(m.bus.cycles, 15);
    EXPECT_EQ(core.title(), "boot");
}

TEST(GBABoot, FrameBoundaries) {
    GBACore core(romWithCode({spin}), "boot.gba");
    GBAMachine& m = core.machine();
    // A step of "b ." costs 20 cycles; each frame ends at the first step reaching line 160,
    // the first 151 lines from the start at cycle 827 of line 9.
    core.runFrame();
    // With 1232 cycles a line, 151 * 1232 - 827 = 185205. The upper bound allows less than one
    // 20-cycle step of overshoot.
    EXPECT_GE(m.bus.cycles, 185205);
    EXPECT_LT(m.bus.cycles, 185205 + 20);
    EXPECT_EQ(m.line, 160);
    for (int f = 1; f <= 3; ++f) {
        core.runFrame();
        // A frame is 228 * 1232 = 280896 cycles. Every bound counts from the same origin, so
        // overshoot must not add up from frame to frame.
        EXPECT_GE(m.bus.cycles, 185205 + f * 280896);
        EXPECT_LT(m.bus.cycles, 185205 + f * 280896 + 20);
    }
    EXPECT_EQ(m.frameCount, 4);
}

TEST(GBABoot, BootPositionSwitches) {
    // Each row holds text, fallback, highest and the wanted result. Numbers out of range are
    // clamped to 0 or highest, while text with letters or surrounding blanks gives the fallback.
    const std::tuple<const char*, int, int, int> rows[] = {
        {nullptr, 126, 227, 126}, {"", 126, 227, 126},  {"abc", 126, 227, 126}, {"+159", 126, 227, 159},
        {"-3", 126, 227, 0},      {"500", 126, 227, 227}, {"5000", 800, 1231, 1231}, {" 12", 126, 227, 126},
        {"\t7", 126, 227, 126},  {"12 ", 126, 227, 126},
    };
    for (auto [text, fallback, highest, want] : rows) EXPECT_EQ(GBAMachine::parseBootValue(text, fallback, highest), want);

    GBACore core(romWithCode({spin}), "boot.gba");
    GBAMachine& m = core.machine();
    m.startLine = 159;
    m.startCycle = 0;
    m.powerOn();
    core.runFrame();
    EXPECT_GE(m.bus.cycles, 1232);
    EXPECT_LT(m.bus.cycles, 1232 + 20);
}

TEST(GBABoot, SizeLimits) {
    EXPECT_THROW(GBACore(std::vector<uint8_t>(191), "tiny.gba"), EmulatorError);
    EXPECT_NO_THROW(GBACore(std::vector<uint8_t>(192), "small.gba"));
    try {
        GBACore(std::vector<uint8_t>(191), "tiny.gba");
    } catch (const EmulatorError& e) {
        EXPECT_STREQ(e.what(), "tiny.gba is too small to be a Game Boy Advance game.");
    }
    EXPECT_NO_THROW(GBACore(std::vector<uint8_t>(33554432), "full.gba"));
    try {
        GBACore(std::vector<uint8_t>(33554433), "huge.gba");
        // The too-small case has its own EXPECT_THROW above; here this line alone catches a
        // constructor that does not throw.
        ADD_FAILURE() << "a ROM above 32 MiB was accepted";
    } catch (const EmulatorError& e) {
        EXPECT_STREQ(e.what(), "huge.gba is too large for a Game Boy Advance cartridge.");
    }
}

TEST(GBABoot, PadMapping) {
    GBACore core(romWithCode({spin}), "pad.gba");
    core.setInput(0, (1u << 4) | (1u << 0));  // A and Up
    // Pressed keys read as 0: A clears bit 0 and Up bit 6, so 0x3FF - 0x41 = 0x3BE.
    EXPECT_EQ(core.machine().keys, 0x03BE);
    // Input for port 1 must leave the keys as port 0 set them.
    core.setInput(1, 0xFF);
    EXPECT_EQ(core.machine().keys, 0x03BE);
}

}  // namespace
}  // namespace vantile::gba::testing
