#include <gtest/gtest.h>

#include <cstring>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/atari/a7800/Atari7800Core.hpp"
#include "systems/atari/a7800/tests/Programs.hpp"

using namespace vantile;
using namespace vantile::atari7800;

namespace {

using namespace vantile::atari7800::testing;

uint64_t hash(const uint32_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(Atari7800Core, DisplayListFrameDMAAndInterrupts) {
    Atari7800Core core(displayListProgram(), "dl.a78");
    EXPECT_EQ(core.machine().cart.board, Cartridge7800::Board::plain);
    EXPECT_FALSE(core.machine().cart.hasPokey);
    for (int f = 0; f < 3; ++f) core.runFrame();
    uint64_t h = hash(core.framebuffer(), 320 * 224);
    std::printf("7800 display-list frame hash: %016llx\n", static_cast<unsigned long long>(h));
    // One interrupt per frame.
    EXPECT_EQ(*core.achievementByte(0x2001), 3);
    auto& m = core.machine();
    // DMA per line: 16 + 8 + 4 x 3 (160A) + 10 + 4 x 3 (160B) = 58, + 6 on a zone's
    // last line, + 23 when the next zone carries the interrupt.
    EXPECT_EQ(m.dmaCycles[20], 58);
    EXPECT_EQ(m.dmaCycles[32], 64);
    EXPECT_EQ(m.dmaCycles[80], 58 + 23 - 0);
    EXPECT_EQ(m.dmaCycles[10], 0);
    std::printf("DMA clocks per line 16-40:");
    for (int l = 16; l <= 40; ++l) std::printf(" %d", m.dmaCycles[l]);
    std::printf("\n");
    // The objects show in the picture: 160A pixels at column 40 (x2 = 80 on screen).
    const uint32_t* fb = core.framebuffer();
    uint32_t bg = 0xFF000000u | Atari7800Palette::ntsc[0x0F];
    bool object = false;
    for (int x = 80; x < 112; ++x) object |= fb[20 * 320 + x] != bg;
    EXPECT_TRUE(object);
    EXPECT_EQ(fb[20 * 320 + 0], bg);
    // Determinism through a state.
    auto a = core.saveState();
    for (int f = 0; f < 300; ++f) core.runFrame();
    uint64_t h1 = hash(core.framebuffer(), 320 * 224) ^ *core.achievementByte(0x2000);
    ASSERT_TRUE(core.loadState(*a));
    for (int f = 0; f < 300; ++f) core.runFrame();
    EXPECT_EQ(hash(core.framebuffer(), 320 * 224) ^ *core.achievementByte(0x2000), h1);
}

TEST(Atari7800Core, PokeyToneInTheSound) {
    Atari7800Core core(displayListProgram(true), "pokey.a78");
    ASSERT_TRUE(core.machine().cart.hasPokey);
    for (int f = 0; f < 5; ++f) core.runFrame();
    std::vector<int16_t> buf(8192), mono;
    while (core.readAudio(buf.data(), 4096) > 0) {}
    for (int f = 0; f < 120; ++f) {
        core.runFrame();
        int n;
        while ((n = core.readAudio(buf.data(), 4096)) > 0)
            for (int i = 0; i < n; ++i) mono.push_back(buf[2 * i]);
    }
    int rising = 0;
    for (size_t i = 1; i < mono.size(); ++i) rising += mono[i - 1] < 0 && mono[i] >= 0;
    double measured = rising / (mono.size() / 48000.0);
    double cpu = 454.0 / 4.0 * 263.0 * 59.95787340245557;
    double expected = cpu / 28.0 / 32.0 / 2.0;
    EXPECT_NEAR(measured, expected, expected * 0.01);
    std::printf("POKEY tone: %.1f Hz measured, %.1f Hz expected\n", measured, expected);
    // A state of a POKEY game round-trips.
    auto s = core.saveState();
    EXPECT_TRUE(core.loadState(*s));
}

TEST(Atari7800Core, SizesAndBadStates) {
    struct Case {
        size_t size;
        bool ok;
    };
    for (const Case& c : {Case{4095, false}, Case{4096, true}, Case{262272, true}, Case{262273, false}}) {
        std::vector<uint8_t> rom(c.size, 0);
        try {
            Atari7800Core core(rom, "x.a78");
            EXPECT_TRUE(c.ok) << c.size;
        } catch (const EmulatorError& e) {
            EXPECT_FALSE(c.ok) << c.size;
            EXPECT_EQ(e.description(), std::string("x.a78 is too ") + (c.size < 4096 ? "small" : "large") +
                                           " to be an Atari 7800 cartridge.");
        }
    }
    Atari7800Core core(displayListProgram(), "dl.a78");
    core.runFrame();
    auto good = *core.saveState();
    // The tail: line, lineCycle, dmaDone, stall, waitForLine.
    auto patch = [&](size_t fromEnd, int64_t value) {
        auto s = good;
        size_t at = s.size() - fromEnd;
        for (int i = 0; i < 8; ++i) s[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
        return core.loadState(s);
    };
    EXPECT_FALSE(patch(1 + 8 + 1 + 8 + 8, -1));    // line
    EXPECT_FALSE(patch(1 + 8 + 1 + 8 + 8, 263));
    EXPECT_FALSE(patch(8 + 1, 115));                   // stall
    EXPECT_FALSE(patch(8 + 1, -5));
    EXPECT_TRUE(patch(8 + 1, 114));
    ASSERT_TRUE(core.loadState(good));
    auto longer = good;
    longer.push_back(0);
    EXPECT_FALSE(core.loadState(longer));
    EXPECT_EQ(*core.saveState(), good);
}

TEST(Cartridge7800, Boards) {
    Cartridge7800 plain48(std::vector<uint8_t>(49152, 1));
    EXPECT_EQ(plain48.board, Cartridge7800::Board::plain);
    EXPECT_EQ(plain48.read(0x4000), 1);
    Cartridge7800 plain32(std::vector<uint8_t>(32768, 1));
    EXPECT_EQ(plain32.read(0x4000), 0xFF);
    std::vector<uint8_t> big(131072);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i / 16384);
    Cartridge7800 sg(big);
    EXPECT_EQ(sg.board, Cartridge7800::Board::superGame);
    EXPECT_EQ(sg.bankMask, 7);
    EXPECT_EQ(sg.read(0x4000), 6);
    EXPECT_EQ(sg.read(0xC000), 7);
    sg.write(0x8000, 0x0B);
    EXPECT_EQ(sg.read(0x8000), 3);
    EXPECT_FALSE(sg.ramByte(0));
    std::vector<uint8_t> nine(147456);
    for (size_t i = 0; i < nine.size(); ++i) nine[i] = static_cast<uint8_t>(i / 16384);
    Cartridge7800 s9(nine);
    EXPECT_EQ(s9.board, Cartridge7800::Board::superGame9);
    EXPECT_EQ(s9.read(0x4000), 0);
    EXPECT_EQ(s9.read(0xC000), 8);
    s9.write(0x8000, 2);
    EXPECT_EQ(s9.read(0x8000), 3);
    std::vector<uint8_t> headed(131200, 0);
    std::memcpy(headed.data() + 1, "ATARI7800", 9);
    EXPECT_EQ(Cartridge7800(headed).rom.size(), 131072u);
    Cartridge7800 small(std::vector<uint8_t>(4096, 9));
    EXPECT_EQ(small.read(0xF000), 9);
    EXPECT_EQ(small.read(0xE000), 0xFF);
}
