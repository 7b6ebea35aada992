// The bundled demo as the fixture of whole-console checks: picture hashes at fixed
// frames, silence before the tune and sound on both channels after it, the pad moving
// the sprite.

#include <gtest/gtest.h>

#include <cstdio>

#include "systems/snes/PPU.hpp"
#include "systems/snes/tests/CoreFixture.hpp"

namespace {

using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(SNESDemo, PictureAndSound) {
    SNESCore core(demoImage(), "demo");
    EXPECT_EQ(core.title(), "VANTILE DEMO");
    Levels quiet;
    runAndHash(core, 20, &quiet);
    EXPECT_EQ(quiet.left, 0);
    EXPECT_EQ(quiet.right, 0);
    EXPECT_GT(quiet.frames, 15000);
    uint32_t h20 = pictureHash(core);
    Levels tune;
    runAndHash(core, 100, &tune);
    uint32_t h120 = pictureHash(core);
    std::printf("demo: frame 20 %08x, frame 120 %08x, levels %d/%d, %dx%d, %d sound frames in 100\n", h20, h120,
                tune.left, tune.right, core.videoWidth(), core.videoHeight(), tune.frames);
    // 48,000 frames a second at 60.0988 pictures a second.
    EXPECT_NEAR(tune.frames, 100 * 48000 / 60.098813897440515, 3);
    // Fixed frames of the demo's picture (a regression check of the whole console).
    EXPECT_EQ(h20, 0x7a80c300u);
    EXPECT_EQ(h120, 0x49cf69b9u);
    EXPECT_GT(tune.left, 1000);
    EXPECT_GT(tune.right, 1000);
    EXPECT_EQ(core.videoWidth(), 256);
    EXPECT_EQ(core.videoHeight(), 224);
}

TEST(SNESDemo, PadMovesTheSprite) {
    SNESCore core(demoImage(), "demo");
    runAndHash(core, 10);
    uint8_t x0 = *core.achievementByte(0x10), y0 = *core.achievementByte(0x11);
    core.setInput(0, 1u << 3);  // Right
    runAndHash(core, 20);
    core.setInput(0, 1u << 1);  // Down
    runAndHash(core, 10);
    core.setInput(0, 0);
    runAndHash(core, 2);
    uint8_t x1 = *core.achievementByte(0x10), y1 = *core.achievementByte(0x11);
    EXPECT_GE(x1 - x0, 18);
    EXPECT_LE(x1 - x0, 21);
    EXPECT_GE(y1 - y0, 8);
    EXPECT_LE(y1 - y0, 11);
    EXPECT_EQ(core.console().ppu->oam[0], x1);
    EXPECT_EQ(core.console().ppu->oam[1], y1);
}

}  // namespace
