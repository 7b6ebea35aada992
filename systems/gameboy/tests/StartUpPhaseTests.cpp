// The display's phase the start-up program leaves, seen by tests/programs/boot.s: from
// the first instruction at 0x100 it reads STAT, LY or IF every 4 M-cycles (from the
// 18th, after n = 0..3 NOPs), so four runs give every M-cycle. The start-up program
// hands over in vertical blank: the monochrome models on line 153 with LY already 0,
// 59 dots before line 0 (3 dots into M-cycle 14), the Super Game Boy 299 dots before
// it; the Color on line 144 with 284 dots (71 M-cycles) left, or, after setting up a
// monochrome cartridge's palettes, on line 148 with 96 (24) left. gbmicrotest's
// poweron_stat_*, poweron_ly_* and poweron_oam_* programs, which read STAT, LY or
// object memory once at one M-cycle after the hand-off on a DMG, and its hblank_int_*
// programs, which take the blank interrupt of line 1 from the hand-off's phase, put the
// monochrome line 0 there.
#include <gtest/gtest.h>

#include <algorithm>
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
    int line0Dot;  // the dot line 0 starts at, counted from the fetch at 0x100
};

// The first M-cycle whose read sees the display at `dot`: a read sees it as its
// M-cycle's first dot has it.
int seenFrom(int dot) { return (dot + 3) / 4; }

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
// gives: STAT shows mode 2 as line 0 starts and mode 3 from its dot 78 (74 on the Color,
// line 0's short scan); the monochrome LY turns 4 dots before the next line, which
// shows mode 2 from its dot 1.
TEST_P(StartUpPhase, LinesFollowTheHandOff) {
    const Case& c = GetParam();
    const auto stat = timeline(c, 0x41), ly = timeline(c, 0x44);
    ASSERT_FALSE(stat.empty()) << "no boot.gb";
    const int lyAhead = c.model != GBModel::cgb ? 4 : 0;
    const int line0 = seenFrom(c.line0Dot), line1Dot = c.line0Dot + 456;
    const int drawing = seenFrom(c.line0Dot + (c.model == GBModel::cgb ? 74 : 78));
    if (line0 >= 18) EXPECT_EQ(first(stat, 18, [](uint8_t v) { return (v & 3) == 2; }), line0) << "line 0's scan";
    else EXPECT_EQ(stat.at(18) & 3, 2) << "line 0's scan";
    EXPECT_EQ(first(stat, std::max(18, line0), [](uint8_t v) { return (v & 3) == 3; }), drawing) << "line 0's drawing";
    EXPECT_EQ(first(ly, 18, [](uint8_t v) { return v == 1; }), seenFrom(line1Dot - lyAhead)) << "LY 1";
    EXPECT_EQ(first(stat, line0 + 30, [](uint8_t v) { return (v & 3) == 2; }), seenFrom(line1Dot + 1)) << "line 1's scan";
    EXPECT_EQ(first(ly, 18, [](uint8_t v) { return v == 2; }), seenFrom(line1Dot + 456 - lyAhead)) << "LY 2";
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
                         ::testing::Values(Case{"dmg", GBModel::dmg, false, 59}, Case{"sgb", GBModel::sgb, false, 299},
                                           Case{"cgb", GBModel::cgb, true, 4 * (71 + 9 * 114)},
                                           Case{"cgb_monochrome_cartridge", GBModel::cgb, false, 4 * (24 + 5 * 114)}),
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
