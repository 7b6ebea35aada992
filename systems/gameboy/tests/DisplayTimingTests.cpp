// Display timing seen by programs of our own: values they read end up in registers or
// work RAM, LD B,B marks their end, and watched register reads give the time and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "systems/gameboy/tests/GBTestBench.hpp"
#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

using testing::makeROM;

// Runs until LD B,B (at most `frames` frames).
bool timingRunToMarker(GBTestBench& bench, int frames = 10) {
    for (int f = 0; f < frames && !bench.hitLDBB(); ++f)
        for (int i = 0; i < 40000 && !bench.hitLDBB(); ++i) bench.step();
    return bench.hitLDBB();
}

std::vector<uint8_t> program(const char* name) {
    std::ifstream f(std::filesystem::path(VANTILE_GB_PROGRAMS) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// tests/programs/lcdon.s: LY and STAT read d NOPs after the display is switched on
// (17 + 4d T-cycles after the write lands on the monochrome models, 16 + 4d on the
// Color model, whose write lands a cycle later in its M-cycle). The first line shows
// mode 0 where other lines scan objects, draws from dot 79 (78 on the Color model), and
// LY reads 1 from dot 452 (451) on. On the monochrome models STAT shows line 1's object
// scan an M-cycle after LY turns.
TEST(DisplayTiming, FirstLineAfterSwitchingOnSeenByAProgram) {
    for (bool cgb : {false, true}) {
        GBTestBench bench(program("lcdon.gb"), "lcdon.gb", cgb);
        ASSERT_TRUE(timingRunToMarker(bench, 100)) << (cgb ? "cgb" : "dmg");
        auto ly = [&](int d) { return bench.peek(static_cast<uint16_t>(0xC000 + d)); };
        auto mode = [&](int d) { return bench.peek(static_cast<uint16_t>(0xC100 + d)) & 3; };
        auto first = [](auto&& pred) {
            for (int d = 0; d < 128; ++d)
                if (pred(d)) return d;
            return -1;
        };
        const int line1 = first([&](int d) { return ly(d) == 1; });
        const int drawing = first([&](int d) { return mode(d) == 3; });
        const int scan = first([&](int d) { return mode(d) == 2; });
        const char* model = cgb ? "cgb" : "dmg";
        EXPECT_EQ(ly(0), 0) << model;
        EXPECT_EQ(mode(0), 0) << model;
        EXPECT_EQ(drawing, 16) << model;
        EXPECT_EQ(line1, 109) << model;
        EXPECT_EQ(scan, cgb ? line1 : line1 + 1) << model;  // the next line scans objects again
        for (int d = drawing; d < 128 && mode(d) == 3; ++d) EXPECT_EQ(ly(d), 0);
        // OAM takes writes until drawing starts on the monochrome models (a write at dot
        // 77, 13 + 4d T-cycles after the switch, still lands), until 2 dots before on the
        // Color model (dot 76 at 12 + 4d is cut off), then again in the blank.
        auto written = [&](int d) { return bench.peek(static_cast<uint16_t>(0xC200 + d)) == 0x91; };
        const int cutOff = first([&](int d) { return !written(d); });
        EXPECT_EQ(cutOff, cgb ? 16 : 17) << model;
        const int blank = first([&](int d) { return d > cutOff && written(d); });
        EXPECT_GT(blank, drawing) << model;
        EXPECT_LT(blank, line1) << model;
    }
}

// tests/programs/oamrow.s: INC BC with BC = 0xFE00, its address cycle 13 + 4d T-cycles
// after the display is switched on. The first line has no object scan, so nothing is
// corrupted until line 1 (from dot 452) scans: its first object is read at the line's
// dot 3, and from then on every M-cycle meets the next row (8 bytes, two objects).
// The Color model never corrupts object memory.
TEST(DisplayTiming, OAMCorruptionOnTheFirstScannedLineAfterSwitchingOn) {
    for (bool cgb : {false, true}) {
        GBTestBench bench(program("oamrow.gb"), "oamrow.gb", cgb);
        ASSERT_TRUE(timingRunToMarker(bench, 100)) << (cgb ? "cgb" : "dmg");
        for (int d = 0; d < 128; ++d) {
            const int row = bench.peek(static_cast<uint16_t>(0xC000 + d));
            const int expected = cgb || d < 111 ? 0xFF : d - 110;
            EXPECT_EQ(row, expected) << (cgb ? "cgb" : "dmg") << " d " << d;
        }
    }
}

// tests/programs/oamsweep.s: the same INC over the first three lines, object memory
// holding offset + 12. Row r (1..19) is hit in the r-th M-cycle of lines 1 and 2, 114
// M-cycles apart: it takes bytes 2..7 of row r - 1, and with these values its first word
// mixes back to itself, so 6 bytes change from offset 8r + 2. The first line, the rest of
// each line and the Color model leave object memory as it was.
TEST(DisplayTiming, OAMCorruptionEffectOverTheFirstLines) {
    for (bool cgb : {false, true}) {
        GBTestBench bench(program("oamsweep.gb"), "oamsweep.gb", cgb);
        ASSERT_TRUE(timingRunToMarker(bench, 600)) << (cgb ? "cgb" : "dmg");
        for (int d = 0; d < 256; ++d) {
            const int row = d >= 225 ? d - 224 : d - 110;
            const bool hit = !cgb && row >= 1 && row <= 19;
            EXPECT_EQ(bench.peek(static_cast<uint16_t>(0xC000 + d)), hit ? 8 * row + 2 : 0xFF)
                << (cgb ? "cgb" : "dmg") << " d " << d;
            EXPECT_EQ(bench.peek(static_cast<uint16_t>(0xC100 + d)), hit ? 6 : 0) << (cgb ? "cgb" : "dmg") << " d " << d;
        }
    }
}

TEST(DisplayTiming, Line153ShowsZeroAfterItsFirstDots) {
    // Wait for LY = 152, then store LY every 36 dots into C000.
    std::vector<uint8_t> program = {0xF0, 0x44, 0xFE, 0x98, 0x20, 0xFA, 0x21, 0x00, 0xC0, 0x06, 0x40,
                                    0xF0, 0x44, 0x22, 0x05, 0x20, 0xFA, 0x40, 0x18, 0xFE};
    GBTestBench bench(makeROM({.program = program}), "ly.gb", false);
    bench.watch(0xFF44);
    ASSERT_TRUE(timingRunToMarker(bench));
    std::vector<int> ly;
    for (int i = 0; i < 64; ++i) ly.push_back(bench.peek(static_cast<uint16_t>(0xC000 + i)));
    size_t i = 0;
    while (i < ly.size() && ly[i] == 152) ++i;
    int shown153 = 0;
    while (i < ly.size() && ly[i] == 153) ++shown153, ++i;
    int zeros = 0;
    while (i < ly.size() && ly[i] == 0) ++zeros, ++i;
    EXPECT_LE(shown153, 1);
    // Line 153 (less its first dots) and line 0 read 0: 908 dots, 25 samples.
    EXPECT_GE(zeros, 24);
    EXPECT_LE(zeros, 26);
    ASSERT_LT(i, ly.size());
    EXPECT_EQ(ly[i], 1);

    // The watched reads: 36 dots apart in the loop, some made on line 153.
    const auto& log = bench.watchLog();
    ASSERT_GE(log.size(), 64u);
    const size_t first = log.size() - 64;
    for (size_t k = first + 1; k < log.size(); ++k) EXPECT_EQ(log[k].tCycles - log[k - 1].tCycles, 36);
    int on153 = 0;
    for (size_t k = first; k < log.size(); ++k) on153 += log[k].line == 153;
    EXPECT_GE(on153, 12);
}

TEST(DisplayTiming, SwitchingOffAndOn) {
    // At LY = 144: display off, read LY and STAT; on again, read STAT and LY at once.
    std::vector<uint8_t> program = {0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA, 0xAF, 0xE0, 0x40, 0xF0, 0x44, 0x47,
                                    0xF0, 0x41, 0x4F, 0x3E, 0x91, 0xE0, 0x40, 0xF0, 0x41, 0x57, 0xF0, 0x44,
                                    0x5F, 0x40, 0x18, 0xFE};
    GBTestBench bench(makeROM({.program = program}), "onoff.gb", false);
    ASSERT_TRUE(timingRunToMarker(bench));
    auto r = bench.registersBCDEHL();
    EXPECT_EQ(r[0], 0);          // LY with the display off
    EXPECT_EQ(r[1] & 3, 0);      // mode 0 while off
    EXPECT_EQ(r[2] & 3, 0);      // the first line starts without an object scan
    EXPECT_EQ(r[3], 0);
}

TEST(DisplayTiming, HorizontalBlankInterruptOncePerLine) {
    auto rom = makeROM({.program = {0x06, 0x00, 0x3E, 0x08, 0xE0, 0x41, 0x3E, 0x02, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F,
                                    0xFB, 0xF0, 0x44, 0xFE, 0x0A, 0x20, 0xFA, 0xF3, 0x40, 0x18, 0xFE}});
    rom[0x48] = 0x04;  // INC B
    rom[0x49] = 0xD9;  // RETI
    GBTestBench bench(rom, "hblank.gb", false);
    ASSERT_TRUE(timingRunToMarker(bench));
    int count = bench.registersBCDEHL()[0];
    EXPECT_GE(count, 9);
    EXPECT_LE(count, 10);
}

TEST(DisplayTiming, StartUpProgramIsMeasured) {
    // LD SP; one map byte; display on; BGP; unmap.
    std::vector<uint8_t> boot = {0x31, 0xFE, 0xFF, 0x21, 0x04, 0x99, 0x36, 0x19, 0x3E, 0x91,
                                 0xE0, 0x40, 0x3E, 0xFC, 0xE0, 0x47, 0x3E, 0x01, 0xE0, 0x50};
    GBTestBench bench(makeROM({}), "boot.gb", false);
    std::string report = bench.measureBootROM(boot);
    EXPECT_EQ(report.rfind("PC=0014 after ", 0), 0u) << report;
    EXPECT_NE(report.find("SP=FFFE"), std::string::npos) << report;
    EXPECT_NE(report.find("BGP=FC"), std::string::npos) << report;
    EXPECT_NE(report.find("VRAM nonzero bytes 1 (tiles 0, maps 1), map $9904..: 19 00"), std::string::npos) << report;
}

TEST(TestBench, SerialPeekAndMarker) {
    // SB = 'O', SC = 0x81 (internal clock), then SB = 'K', SC = 0x80 (external: not sent).
    auto rom = makeROM({.program = {0x3E, 'O', 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02, 0x3E, 'K', 0xE0, 0x01, 0x3E,
                                    0x80, 0xE0, 0x02, 0x3E, 0x5A, 0xE0, 0x90, 0xEA, 0x00, 0xD0, 0x40, 0x18, 0xFE}});
    GBTestBench bench(rom, "serial.gb", false);
    ASSERT_TRUE(timingRunToMarker(bench));
    EXPECT_EQ(bench.serialText(), "O");
    EXPECT_EQ(bench.registerA(), 0x5A);
    EXPECT_EQ(bench.peek(0xFF90), 0x5A);
    EXPECT_EQ(bench.peek(0xD000), 0);  // bank 1 is not shown
    EXPECT_EQ(bench.peek(0xFFFF), 0);
    bench.clearLDBB();
    EXPECT_FALSE(bench.hitLDBB());
    bench.watch(0xFF80);
    EXPECT_TRUE(bench.watchLog().empty());
}

}  // namespace
}  // namespace vantile::gb
