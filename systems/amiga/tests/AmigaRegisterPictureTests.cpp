// Bitplane and sprite data the processor writes itself, with their DMA off: a BPL1DAT
// write loads the shifter as a fetch does and a sprite data write arms the sprite. An
// own ROM checks where the pixels land; the public racing-the-beam ROM (shared test
// folder) checks that its ball and grid are drawn.

#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace vantile::amiga {
namespace {

using namespace testing;

constexpr uint32_t rgb(int c) {
    return 0xFF000000u | uint32_t((c >> 8) & 15) * 17 << 16 | uint32_t((c >> 4) & 15) * 17 << 8 | uint32_t(c & 15) * 17;
}

int countInRow(const AmigaMachine& m, int row, uint32_t colour) {
    int n = 0;
    for (int x = 0; x < AmigaMachine::frameWidth; ++x) n += m.frame[size_t(row) * AmigaMachine::frameWidth + x] == colour;
    return n;
}

int longestRunInRow(const AmigaMachine& m, int row, uint32_t colour) {
    int best = 0, run = 0;
    for (int x = 0; x < AmigaMachine::frameWidth; ++x) {
        run = m.frame[size_t(row) * AmigaMachine::frameWidth + x] == colour ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

TEST(AmigaRegisterPicture, WrittenPlaneAndSpriteDataShowWithDMAOff) {
    AmigaMachine m(readFile(VANTILE_AMIGA_CPUPLANESROM), 512, 0, 0, false, AmigaModel::a500);
    for (int f = 0; f < 5; ++f) m.runFrame();
    const uint32_t red = rgb(0xF00), green = rgb(0x0F0);
    for (int line = 90; line < 120; ++line) {
        SCOPED_TRACE(line);
        const int row = (line - 26) * 2;
        const bool drawn = line >= 100 && line < 110;
        // BPL1DAT 0xFF00: eight low-resolution pixels of colour 1, two frame pixels each,
        // in one run (where depends on the beam poll); the sprite's sixteen pixels of
        // colour 17 from its start, 0xD0: low-resolution pixel 0x1A1, frame column
        // 0x1A1 * 2 - 218.
        EXPECT_EQ(countInRow(m, row, red), drawn ? 16 : 0);
        EXPECT_EQ(longestRunInRow(m, row, red), drawn ? 16 : 0);
        EXPECT_EQ(countInRow(m, row, green), drawn ? 32 : 0);
        if (drawn) {
            const uint32_t* r = &m.frame[size_t(row) * AmigaMachine::frameWidth];
            const int start = 0x1A1 * 2 - 218;
            EXPECT_EQ(r[start - 1], rgb(0));
            EXPECT_EQ(r[start], green);
            EXPECT_EQ(r[start + 31], green);
            EXPECT_EQ(r[start + 32], rgb(0));
        }
    }
}

struct PublicROM {
    const char* file;
    bool ntsc;
};

void PrintTo(const PublicROM& rom, std::ostream* os) { *os << rom.file; }

class AmigaRacingTheBeam : public ::testing::TestWithParam<PublicROM> {};

// The ROM stands in for the Kickstart, turns every DMA off and draws a grid (colour 1,
// 0xA0A, by BPL1DAT writes every eight colour clocks) and a red and white ball (sprites
// 1 to 7) over a grey background. A grey screen means the writes never reached it.
TEST_P(AmigaRacingTheBeam, DrawsItsBallAndGrid) {
    const std::filesystem::path path =
        std::filesystem::path(VANTILE_SHARED_DIR) / "testroms" / "amiga" / GetParam().file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent (no ../shared); skipped";
    AmigaMachine m(readFile(path.c_str()), 512, 0, 0, GetParam().ntsc, AmigaModel::a500);
    for (int f = 0; f < 100; ++f) m.runFrame();
    int grid = 0, red = 0, white = 0, longestLine = 0;
    for (int row = 0; row < AmigaMachine::frameHeight; ++row) {
        grid += countInRow(m, row, rgb(0xA0A));
        red += countInRow(m, row, rgb(0xF00));
        white += countInRow(m, row, rgb(0xFFF));
        longestLine = std::max(longestLine, longestRunInRow(m, row, rgb(0xA0A)));
    }
    EXPECT_GT(grid, 8000);
    EXPECT_GT(red, 8000);
    EXPECT_GT(white, 8000);
    // A horizontal grid line: a whole row of the grid's words.
    EXPECT_GE(longestLine, 200);
}

INSTANTIATE_TEST_SUITE_P(Variants, AmigaRacingTheBeam,
                         ::testing::Values(PublicROM{"cpubltro-pal.rom", false}, PublicROM{"cpubltro-ntsc.rom", true}),
                         [](const auto& info) { return std::string(info.param.ntsc ? "NTSC" : "PAL"); });

}  // namespace
}  // namespace vantile::amiga
