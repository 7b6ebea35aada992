// The STAT interrupt line seen by tests/programs/stat.s: the blank (mode 0), vertical
// blank (mode 1), object-scan (mode 2) and LY = LYC sources are ORed into one line, and
// IF's bit 1 is set only where that line rises. The program switches the display on,
// clears IF at a chosen M-cycle and reads IF (or STAT, or LY) d M-cycles later, for
// d = 0..127; experiment k's 128 readings are at 0xC000 + 128 k. Its read of experiment
// k comes 7 W + d + 17 M-cycles after the M-cycle of the LCDC write (W is the
// experiment's wait, in the table of stat.s).
#include <gtest/gtest.h>

#include <map>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "systems/gameboy/tests/GBTestBench.hpp"

namespace vantile::gb {
namespace statline {
namespace {

std::vector<uint8_t> program(const char* name) {
    std::ifstream f(std::filesystem::path(VANTILE_GB_PROGRAMS) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class StatLine : public ::testing::TestWithParam<GBModel> {
protected:
    static GBTestBench& bench(GBModel m) {
        static std::unique_ptr<GBTestBench> benches[2];
        auto& b = benches[m == GBModel::cgb];
        if (!b) {
            b = std::make_unique<GBTestBench>(program("stat.gb"), "stat.gb", m);
            for (int f = 0; f < 6000 && !b->hitLDBB(); ++f) b->runFrame();
        }
        return *b;
    }
    void SetUp() override { ASSERT_TRUE(bench(GetParam()).hitLDBB()) << "stat.gb did not finish"; }
    uint8_t at(int k, int d) { return bench(GetParam()).peek(static_cast<uint16_t>(0xC000 + 128 * k + d)); }
    // The first d whose reading has `bits` set (-1: none).
    int first(int k, uint8_t bits) {
        for (int d = 0; d < 128; ++d)
            if ((at(k, d) & bits) == bits) return d;
        return -1;
    }
    bool cgb() const { return GetParam() == GBModel::cgb; }
};

// Line 0 (no object scan after switching on) draws from dot 79 for 172 dots plus SCX's
// fine scroll: the blank source rises one dot later for each SCX & 7, so its request
// moves by an M-cycle at SCX 1 and 5; STAT shows mode 0 in the same M-cycle.
TEST_P(StatLine, BlankSourceFollowsTheFineScroll) {
    const int expected[8] = {39, 40, 40, 40, 40, 41, 41, 41};
    for (int scx = 0; scx < 8; ++scx) EXPECT_EQ(first(scx, 0x02), expected[scx]) << "SCX " << scx;
    auto firstMode0 = [&](int k) {
        for (int d = 1; d < 128; ++d)
            if ((at(k, d) & 3) == 0 && (at(k, d - 1) & 3) == 3) return d;
        return -1;
    };
    EXPECT_EQ(firstMode0(25), expected[0]);
    EXPECT_EQ(firstMode0(26), expected[7]);
}

// Line 2 holds an object at X 8: it draws 172 dots, 11 more for the object's fetch (6
// dots and 5 for its tile's first pixels) and 6 more for a window from its first
// column; the blank source's request moves with them (by 3 M-cycles and 2, on the
// monochrome models 1 for the window as their request falls in another dot of the
// M-cycle; together by 4). The monochrome models fetch no objects
// with LCDC bit 1 clear; the Color fetches them all the same.
TEST_P(StatLine, BlankSourceFollowsObjectsAndWindow) {
    const int line2Blank = (cgb() ? 113 : 114) + 114 + 63 - 7 * 25 - 17;
    EXPECT_EQ(first(27, 0x02), cgb() ? line2Blank + 3 : line2Blank) << "objects off";
    EXPECT_EQ(first(28, 0x02), line2Blank + 3) << "an object at X 8";
    EXPECT_EQ(first(29, 0x02), line2Blank + (cgb() ? 4 : 1)) << "the window from WX 7, objects off";
    EXPECT_EQ(first(30, 0x02), line2Blank + 4) << "the window and the object";
}

// Line 1's LY = LYC match raises the line as the line starts (M-cycle 114 after the
// switch; 113 on the Color, whose LCDC write lands a cycle later), its object scan
// there on the Color and an M-cycle sooner on the monochrome models (their request
// comes a dot after LY turns), the Color's match 2 M-cycles later (it compares 8 dots
// later into the line, as cgb-acid-hell's picture has it; see HaltDispatch). Held by
// line 0's blank source, the line does not rise for the scan: the next request is
// line 1's blank. The blank source falls before LY = LYC is compared, so the match
// still raises it.
TEST_P(StatLine, OneSourceHoldingTheLineBlocksAnother) {
    const int lineStart = (cgb() ? 113 : 114) - 7 * 9 - 17;
    EXPECT_EQ(first(8, 0x02), cgb() ? lineStart : lineStart - 1) << "object-scan source alone";
    // Line 1's blank: 80 dots of object scan and 172 of drawing, 63 M-cycles in.
    EXPECT_EQ(first(9, 0x02), lineStart + 63) << "held by the blank: line 1's own blank";
    const int match = lineStart + (cgb() ? 2 : 0);
    EXPECT_EQ(first(10, 0x02), match) << "LY = LYC alone";
    EXPECT_EQ(first(11, 0x02), match) << "LY = LYC after the blank";
    // STAT across the same dots: mode 2 as the line starts, 3, then 0.
    EXPECT_EQ(at(24, lineStart) & 3, 2);
    EXPECT_EQ(at(24, lineStart - 1) & 3, 0);
}

// Line 144: vertical blank, with the object-scan source rising an M-cycle before the
// vertical blank interrupt (seen by IF reads; a halted processor wakes for both in one
// M-cycle on the monochrome models). Held by line 143's blank source, the
// line does not rise for it; the vertical blank source rises on its own.
TEST_P(StatLine, Line144RaisesTheObjectScanSource) {
    const int vblank = 144 * 114 - 7 * 2338 - 17 - (cgb() ? 1 : 0);
    EXPECT_EQ(first(13, 0x01), vblank);
    EXPECT_EQ(first(12, 0x01), vblank);
    EXPECT_EQ(first(12, 0x02), vblank - 1);
    EXPECT_EQ(first(13, 0x02), vblank) << "vertical blank source";
    EXPECT_EQ(first(14, 0x01), vblank);
    EXPECT_EQ(first(14, 0x02), -1) << "held by line 143's blank";
}

// Line 153 shows LY 153 for an M-cycle (two on the Color), then 0; LYC 153 matches for
// one M-cycle (two on the Color) from the line's first, LYC 0 from two M-cycles later on
// into line 0. The vertical blank source holds the line all the while. `ly153` is the
// first reading of LY 153: the monochrome LY turns an M-cycle before the line starts,
// and the Color's line starts an M-cycle sooner after the switch.
TEST_P(StatLine, Line153ComparesLYCInItsOwnSteps) {
    const int ly153 = 153 * 114 - 7 * 2483 - 17 - 1;
    auto span = [&](int k, uint8_t mask, uint8_t value) {
        int from = -1, to = -1;
        for (int d = 0; d < 128; ++d)
            if ((at(k, d) & mask) == value) {
                if (from < 0) from = d;
                to = d;
            }
        return std::pair{from, to};
    };
    const int extra = cgb() ? 1 : 0;
    EXPECT_EQ(span(19, 0xFF, 153), (std::pair{ly153, ly153 + extra})) << "LY 153";
    EXPECT_EQ(span(19, 0xFF, 0).first, ly153 + 1 + extra) << "LY 0";
    EXPECT_EQ(span(17, 0x04, 0x04), (std::pair{ly153 + 1, ly153 + 1 + extra})) << "LYC 153 matches";
    EXPECT_EQ(first(18, 0x04), ly153 + 3) << "LYC 0 matches";
    EXPECT_EQ(at(18, 127) & 0x04, 0x04);
    EXPECT_EQ(first(15, 0x02), ly153 + 1) << "LYC 153 request";
    EXPECT_EQ(first(16, 0x02), ly153 + 3) << "LYC 0 request";
    EXPECT_EQ(first(20, 0x02), -1) << "held by the vertical blank source";
}

// On the monochrome models a STAT write enables every source for a moment: a write in a
// blank, in vertical blank or while LY = LYC raises the line (the write lands in M-cycle
// 7 W + d + 14). The Color's does not.
TEST_P(StatLine, MonochromeStatWriteRaisesTheLine) {
    if (cgb()) {
        for (int k : {21, 22}) EXPECT_EQ(first(k, 0x02), -1) << k;
        EXPECT_EQ(first(23, 0x02), -1);
        return;
    }
    // Line 0's blank until line 1 starts (write at 77 + d), line 1's scan and drawing
    // (114 to 176), then its blank from 177.
    for (int d = 0; d < 128; ++d) {
        const int write = 77 + d;
        const bool blank = write < 114 || write >= 177;
        EXPECT_EQ((at(21, d) & 0x02) != 0, blank) << "STAT write in M-cycle " << write;
        EXPECT_EQ(at(22, d) & 0x02, 0x02) << "with LY = LYC, M-cycle " << write;
        EXPECT_EQ(at(23, d) & 0x02, 0x02) << "in line 143's blank and vertical blank, d " << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, StatLine, ::testing::Values(GBModel::dmg, GBModel::cgb),
                         [](const auto& info) { return std::string(info.param == GBModel::cgb ? "cgb" : "dmg"); });

}  // namespace
}  // namespace statline
}  // namespace vantile::gb
namespace vantile::gb::statline {
namespace {

// tests/programs/halt.s: line 1's LY = LYC interrupt taken by a processor running NOPs
// (k 0) and one in HALT (k 1), a HALT with interrupts disabled that wakes (k 2), and
// the HALT bug (k 3, against the same code with a NOP for the HALT, k 4), each timed by
// the first of d = 0..127 NOPs after which LY reads 2; and the wake of k 2 by line 1's
// object-scan source (k 5), whose timing mooneye's intr_2_* programs fix on each model.
// The Color wakes for LY = LYC two M-cycles after that: cgb-acid-hell's picture, taken
// on a console, times its LCDC writes from such a wake and matches only so.
TEST(HaltDispatch, TakenAsTheConsoleTakesIt) {
    for (GBModel m : {GBModel::dmg, GBModel::cgb}) {
        GBTestBench bench(program("halt.gb"), "halt.gb", m);
        for (int f = 0; f < 3000 && !bench.hitLDBB(); ++f) bench.runFrame();
        ASSERT_TRUE(bench.hitLDBB()) << "halt.gb did not finish";
        auto firstLY = [&](int k, int ly) {
            for (int d = 0; d < 128; ++d)
                if ((bench.peek(static_cast<uint16_t>(0xC000 + 128 * k + d)) & 0x0F) == ly) return d;
            return -1;
        };
        const char* model = m == GBModel::cgb ? "cgb" : "dmg";
        ASSERT_GT(firstLY(0, 2), 0) << model;
        EXPECT_EQ(firstLY(1, 2), firstLY(0, 2)) << model << ": out of HALT as from NOPs";
        EXPECT_EQ(firstLY(2, 2), firstLY(0, 2) + 5) << model << ": the dispatch takes 5 M-cycles";
        // (A wake k M-cycles later needs k NOPs fewer.)
        EXPECT_EQ(firstLY(2, 2), firstLY(5, 2) - (m == GBModel::cgb ? 2 : 0))
            << model << ": woken by LY = LYC against the object scan of the same line";
        EXPECT_EQ(firstLY(3, 1), firstLY(4, 1)) << model << ": the HALT bug's HALT takes one M-cycle";
        EXPECT_EQ(bench.peek(0xC000 + 3 * 128) >> 4, 2) << model << ": the byte after HALT runs twice";
        EXPECT_EQ(bench.peek(0xC000 + 4 * 128) >> 4, 2) << model;
    }
}

// tests/programs/vramhalt.s: DI, HALT, HALT and a sled of NOPs in video RAM, woken by
// line 3's object-scan request; the display's drawing lock turns the sled's next fetch
// into 0xFF (RST 0x38), which stores the address after it. The Color locks video RAM
// an M-cycle later than the monochrome models, so its sled runs one NOP further.
TEST(HaltDispatch, VideoRAMLockCutsASledRunFromIt) {
    std::map<GBModel, int> reached;
    for (GBModel m : {GBModel::dmg, GBModel::cgb}) {
        GBTestBench bench(program("vramhalt.gb"), "vramhalt.gb", m);
        for (int f = 0; f < 10 && !bench.hitLDBB(); ++f) bench.runFrame();
        ASSERT_TRUE(bench.hitLDBB()) << "vramhalt.gb did not finish";
        EXPECT_EQ(bench.peek(0xFF92), 3) << "LY";
        reached[m] = bench.peek(0xFF90) | bench.peek(0xFF91) << 8;
    }
    // The sled starts at 0x8003; the monochrome fetch at 0x8014 already reads 0xFF.
    EXPECT_EQ(reached[GBModel::dmg], 0x8015);
    EXPECT_EQ(reached[GBModel::cgb], reached[GBModel::dmg] + 1);
}

}  // namespace
}  // namespace vantile::gb::statline
