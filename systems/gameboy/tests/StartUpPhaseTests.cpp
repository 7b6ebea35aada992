// The display's phase the start-up program leaves, seen by tests/programs/boot.s: from
// the first instruction at 0x100 it reads STAT, LY or IF every 4 M-cycles (from the
// 18th, after n = 0..3 NOPs), so four runs give every M-cycle. The start-up program
// hands over in vertical blank: the monochrome models on line 153 with LY already 0,
// 56 dots (14 M-cycles) before line 0, the Super Game Boy 296 dots (74) before it; the
// Color on line 144 with 284 dots (71) left, or, after setting up a monochrome
// cartridge's palettes, on line 148 with 96 (24) left. gbmicrotest's poweron_stat_*
// and poweron_ly_* programs, which read STAT or LY once at one M-cycle after the
// hand-off on a DMG, put the monochrome line 0 there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "systems/gameboy/tests/GBTestBench.hpp"

namespace vantile::gb {
namespace startup {
namespace {

std::vector<uint8_t> program(const char* name) {
    std::ifstream f(std::filesystem::path(VANTILE_GB_PROGRAMS) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Case {
    const char* name;
    GBModel model;
    bool colourCartridge;
    int line0;  // the M-cycle line 0 starts in, counted from the fetch at 0x100
};

// The register `reg` in every M-cycle from 18 to 4,113 after the hand-off.
std::map<int, uint8_t> timeline(const Case& c, uint8_t reg) {
    std::map<int, uint8_t> seen;
    for (int n = 0; n < 4; ++n) {
        std::vector<uint8_t> rom = program("boot.gb");
        if (rom.size() < 0x8000) return {};
        rom[0x200] = reg;
        rom[0x158] = static_cast<uint8_t>(0x04 - n);  // JP 0x0204 - n
        rom[0x159] = 0x02;
        if (c.colourCartridge) rom[0x143] = 0x80;
        GBTestBench bench(rom, "boot.gb", c.model);
        for (int f = 0; f < 10 && !bench.hitLDBB(); ++f) bench.runFrame();
        EXPECT_TRUE(bench.hitLDBB()) << c.name;
        for (int i = 0; i < 1024; ++i) seen[4 * i + n + 18] = bench.peek(static_cast<uint16_t>(0xC000 + i));
    }
    return seen;
}

// The first M-cycle from `from` on whose reading satisfies `pred` (-1: none).
template <typename Pred>
int first(const std::map<int, uint8_t>& t, int from, Pred pred) {
    for (auto it = t.lower_bound(from); it != t.end(); ++it)
        if (pred(it->second)) return it->first;
    return -1;
}

class StartUpPhase : public ::testing::TestWithParam<Case> {};

// Line 0's first object scan, and the next line, at the M-cycles the hand-off's phase
// gives (a read sees the display as its M-cycle's first dot has it): STAT shows mode 2
// as line 0 starts and mode 3 from its dot 74 (line 0's short scan), seen from the
// line's M-cycle 19; the monochrome LY turns an M-cycle before the next line, whose
// first dot still shows mode 0.
TEST_P(StartUpPhase, LinesFollowTheHandOff) {
    const Case& c = GetParam();
    const auto stat = timeline(c, 0x41), ly = timeline(c, 0x44);
    ASSERT_FALSE(stat.empty()) << "no boot.gb";
    const bool mono = c.model != GBModel::cgb;
    const int line1 = c.line0 + 114;
    if (c.line0 >= 18) {
        EXPECT_EQ(first(stat, 18, [](uint8_t v) { return (v & 3) == 2; }), c.line0) << "line 0's scan";
        EXPECT_EQ(first(stat, c.line0, [](uint8_t v) { return (v & 3) == 3; }), c.line0 + 19) << "line 0's drawing";
    } else {
        EXPECT_EQ(stat.at(18) & 3, 2) << "line 0's scan";
        EXPECT_EQ(first(stat, 18, [](uint8_t v) { return (v & 3) == 3; }), c.line0 + 19) << "line 0's drawing";
    }
    EXPECT_EQ(first(ly, 18, [](uint8_t v) { return v == 1; }), mono ? line1 - 1 : line1) << "LY 1";
    EXPECT_EQ(first(stat, c.line0 + 30, [](uint8_t v) { return (v & 3) == 2; }), line1 + 1) << "line 1's scan";
    EXPECT_EQ(first(ly, 18, [](uint8_t v) { return v == 2; }), line1 + (mono ? 113 : 114)) << "LY 2";
}

// Vertical blank (IF bit 0) is already requested as the program starts, none comes in
// these 36 lines, and the STAT interrupt bit is set by the sources the start-up
// program left enabled (none).
TEST_P(StartUpPhase, NoInterruptsRequestedMeanwhile) {
    const Case& c = GetParam();
    const auto irq = timeline(c, 0x0F);
    ASSERT_FALSE(irq.empty()) << "no boot.gb";
    for (const auto& [t, v] : irq) ASSERT_EQ(v & 0x1F, irq.at(18) & 0x1F) << c.name << " M-cycle " << t;
}

INSTANTIATE_TEST_SUITE_P(Models, StartUpPhase,
                         ::testing::Values(Case{"dmg", GBModel::dmg, false, 14}, Case{"sgb", GBModel::sgb, false, 74},
                                           Case{"cgb", GBModel::cgb, true, 71 + 9 * 114},
                                           Case{"cgb_monochrome_cartridge", GBModel::cgb, false, 24 + 5 * 114}),
                         [](const auto& info) { return std::string(info.param.name); });

// Work RAM at power-on, as tests/programs/wram.s counts it without writing it: few of
// its 8,192 bytes are zero (a console's cells settle to a pattern), and the pattern is
// the same on every power-on, so runs stay reproducible.
TEST(StartUpWorkRAM, HoldsAFixedPatternNotZeros) {
    const std::vector<uint8_t> rom = program("wram.gb");
    ASSERT_GE(rom.size(), 0x8000u) << "no wram.gb";
    for (GBModel model : {GBModel::dmg, GBModel::sgb, GBModel::cgb}) {
        uint32_t sums[2] = {};
        for (uint32_t& sum : sums) {
            GBTestBench bench(rom, "wram.gb", model);
            for (int f = 0; f < 10 && !bench.hitLDBB(); ++f) bench.runFrame();
            ASSERT_TRUE(bench.hitLDBB());
            const int zeros = bench.peek(0xFF90) | bench.peek(0xFF91) << 8;
            EXPECT_LT(zeros, 256) << "zero bytes of 8,192 on model " << static_cast<int>(model);
            sum = static_cast<uint32_t>(bench.peek(0xFF92) | bench.peek(0xFF93) << 8);
        }
        EXPECT_EQ(sums[0], sums[1]) << "the pattern differs between power-ons";
    }
}

}  // namespace
}  // namespace startup
}  // namespace vantile::gb
