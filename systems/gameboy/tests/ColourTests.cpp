// Game Boy Color features seen by programs of our own, and the Super Game Boy's extra pads.
#include <gtest/gtest.h>

#include "systems/gameboy/GBSuperGameBoy.hpp"
#include "systems/gameboy/tests/GBTestBench.hpp"
#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

using testing::makeROM;

bool runToMarker(GBTestBench& bench) {
    for (int i = 0; i < 400000 && !bench.hitLDBB(); ++i) bench.step();
    return bench.hitLDBB();
}

TEST(GameBoyColor, SpeedSwitchHalvesTheTimeOfALoop) {
    // KEY1 = 1, STOP; KEY1 into B; wait for LY = 1, then count the lines a 256-turn loop takes.
    std::vector<uint8_t> program = {0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00, 0xF0, 0x4D, 0x47,
                                    0xF0, 0x44, 0xFE, 0x01, 0x20, 0xFA, 0x0E, 0x00, 0x0D, 0x20, 0xFD,
                                    0xF0, 0x44, 0x5F, 0x40, 0x18, 0xFE};
    GBTestBench fast(makeROM({.cgbFlag = 0x80, .program = program}), "speed.gb", true);
    ASSERT_TRUE(runToMarker(fast));
    EXPECT_EQ(fast.registersBCDEHL()[0], 0xFE);
    program[1] = 0x00;  // KEY1 = 0
    program[4] = 0x00;  // and no STOP
    GBTestBench slow(makeROM({.cgbFlag = 0x80, .program = program}), "speed.gb", true);
    ASSERT_TRUE(runToMarker(slow));
    EXPECT_EQ(slow.registersBCDEHL()[0], 0x7E);
    int fastLines = fast.registersBCDEHL()[3], slowLines = slow.registersBCDEHL()[3];
    // 1,024 M-cycles of 4 dots are 9 lines; of 2 dots, 4.5.
    EXPECT_GE(slowLines - 1, 8);
    EXPECT_LE(slowLines - 1, 9);
    EXPECT_GE(fastLines - 1, 4);
    EXPECT_LE(fastLines - 1, 5);
}

TEST(GameBoyColor, GeneralHDMACopiesABlock) {
    std::vector<uint8_t> program = {0x21, 0x00, 0xC0, 0x06, 0x10, 0x3E, 0xA0, 0x22, 0x3C, 0x05, 0x20, 0xFB,
                                    0xAF, 0xE0, 0x40,                                   // display off
                                    0x3E, 0xC0, 0xE0, 0x51, 0xAF, 0xE0, 0x52,           // source C000
                                    0x3E, 0x81, 0xE0, 0x53, 0xAF, 0xE0, 0x54,           // dest 8100
                                    0xAF, 0xE0, 0x55, 0xF0, 0x55, 0x47, 0x40, 0x18, 0xFE};
    GBTestBench bench(makeROM({.cgbFlag = 0x80, .program = program}), "hdma.gb", true);
    ASSERT_TRUE(runToMarker(bench));
    EXPECT_EQ(bench.registersBCDEHL()[0], 0xFF);  // done
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(bench.core.achievementByte(0x8100 + i), 0xA0 + i);
}

TEST(GameBoyColor, HBlankHDMACopiesABlockPerLineAndHoldsTheProcessor) {
    GBCore core(makeROM({.cgbFlag = 0x80}), "hdma.gb", BuiltInSystem::gameboycolor);
    GBMachine& m = core.machine();
    for (int i = 0; i < 32; ++i) m.wram[static_cast<size_t>(i)] = static_cast<uint8_t>(0x40 + i);
    m.cycleWrite(0xFF51, 0xC0);
    m.cycleWrite(0xFF52, 0x00);
    m.cycleWrite(0xFF53, 0x08);
    m.cycleWrite(0xFF54, 0x00);
    m.cycleWrite(0xFF55, 0x81);  // two blocks, one per horizontal blank
    m.sync();
    const int64_t start = m.totalUnits;
    int idles = 0;
    while (m.hdmaStepsLeft > 0 && idles < 10000) {
        m.idleCycle();
        m.sync();
        ++idles;
    }
    EXPECT_EQ(m.cycleRead(0xFF55), 0xFF);
    m.sync();
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(core.achievementByte(0x8800 + i), 0x40 + i);
    // Time went on for 8 M-cycles per block beyond the processor's own cycles.
    EXPECT_EQ((m.totalUnits - start) / 2 - 4 * idles - 4, 64);
}

TEST(GameBoyColor, PalettesAutoIncrementAndConvert) {
    // Display off (palettes are out of reach while it draws); BCPS = 0x80 (auto-increment
    // from 0); white then pure red as colours 0 and 1.
    std::vector<uint8_t> program = {0xAF, 0xE0, 0x40, 0x3E, 0x80, 0xE0, 0x68, 0x3E, 0xFF, 0xE0, 0x69, 0x3E, 0x7F, 0xE0, 0x69,
                                    0x3E, 0x1F, 0xE0, 0x69, 0xAF, 0xE0, 0x69, 0xF0, 0x68, 0x47, 0x40, 0x18, 0xFE};
    GBTestBench bench(makeROM({.cgbFlag = 0x80, .program = program}), "pal.gb", true);
    ASSERT_TRUE(runToMarker(bench));
    EXPECT_EQ(bench.registersBCDEHL()[0], 0x80 | 0x40 | 4);
    auto& m = bench.core.machine();
    EXPECT_EQ(m.bgColours[0], 0xFFFFFFFFu);
    EXPECT_EQ(m.bgColours[1], 0xFFFF0000u);
    bench.core.setRawColours(false);
    EXPECT_EQ(m.bgColours[1], 0xFFFF0000u);  // corrected red: green and blue both 0
}

TEST(SuperGameBoyPads, OtherPlayersReachTheJoypadRegister) {
    std::vector<uint8_t> rom = makeROM({.sgbFlag = 3, .licensee = 0x33});
    GBCore core(rom, "pads.gb", BuiltInSystem::gameboy, GBModel::sgb);
    auto& m = core.machine();
    m.sgb->playerCount = 2;
    m.sgb->currentPlayer = 1;
    core.setInput(0, 0x20);  // player 1: B
    core.setInput(1, 0x10);  // player 2: A
    m.io[0x00] = 0xD0;       // buttons selected
    m.refreshJoypad();
    EXPECT_EQ(m.io[0x00] & 0x0F, 0x0E);  // A of the current (second) pad
    m.io[0x00] = 0xF0;  // nothing selected: the adapter answers the pad number
    m.refreshJoypad();
    EXPECT_EQ(m.io[0x00] & 0x0F, 0x0E);
    m.sgb->currentPlayer = 0;
    m.io[0x00] = 0xD0;
    m.refreshJoypad();
    EXPECT_EQ(m.io[0x00] & 0x0F, 0x0D);  // B of the first pad
}


// Both conversions of a 15-bit colour: raw widens each channel; corrected follows the
// screen's curve and mixes some blue into green where they differ.
TEST(GameBoyColor, ColourConversions) {
    struct Case {
        uint16_t rgb15;
        uint32_t raw, corrected;
    } cases[] = {
        {0x7FFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0x001F, 0xFFFF0000, 0xFFFF0000}, {0x7C00, 0xFF0000FF, 0xFF0088FF},
        {0x03E0, 0xFF00FF00, 0xFF00E000}, {0x4210, 0xFF848484, 0xFFA1A1A1}, {0x1234, 0xFFA58C21, 0xFFCA971C},
    };
    GBCore core(makeROM({.cgbFlag = 0x80}), "c.gbc", BuiltInSystem::gameboycolor);
    auto& m = core.machine();
    for (size_t i = 0; i < std::size(cases); ++i) {
        m.bgPaletteData[2 * i] = static_cast<uint8_t>(cases[i].rgb15);
        m.bgPaletteData[2 * i + 1] = static_cast<uint8_t>(cases[i].rgb15 >> 8);
    }
    for (bool raw : {true, false}) {
        core.setRawColours(raw);
        EXPECT_EQ(core.rawColours(), raw);
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(m.bgColours[i], raw ? cases[i].raw : cases[i].corrected) << std::hex << cases[i].rgb15;
    }
}

}  // namespace
}  // namespace vantile::gb
