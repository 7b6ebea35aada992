// The Saturn show's program (show.s assembled for the ST-V) on the stand-in ST-V BIOS:
// copied from the cartridge, it draws the show's scene (the same pictures as on the
// Saturn at the same frames), player 1's directions come through the I/O board and the
// tune plays from the 68000 program it carries. With VANTILE_SATURN_PNG naming a folder,
// the pinned pictures are written there as PNGs.
#include "systems/saturn/stv/tests/STVFixture.hpp"
#include "systems/saturn/tests/CoreOutput.hpp"

#include "emukit/testing/Spectrum.hpp"
#include "systems/saturn/video/VDP1.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace vantile;
using namespace vantile::saturn;
using namespace vantile::saturn::testing;

namespace {

struct ShowState {
    uint32_t word, frames, playerX, playerY, pad;
};
ShowState showState(const Saturn& m) {
    return {word32(m, 0xF00), word32(m, 0xF04), word32(m, 0xF08), word32(m, 0xF0C), word32(m, 0xF10)};
}

void runTo(STVCore& core, uint32_t frames) {
    for (int guard = 0; guard < 2000 && showState(core.machine()).frames < frames; ++guard) core.runFrame();
}

}  // namespace

TEST(STVShow, DrawsTheSaturnShowsPictures) {
    ASSERT_FALSE(showROM().empty());
    auto core = makeShowCore();
    Saturn& m = core->machine();
    runTo(*core, 1);
    ASSERT_EQ(showState(m).word, 0x53484F57u);  // 'SHOW'
    // Looked at: the show's scene, as the Saturn shows it at these frames.
    struct Pin {
        uint32_t frame, hash;
    } pins[] = {{10, 0x9AD567E6}, {100, 0x7A528201}, {250, 0x0E58698A}};
    for (const Pin& p : pins) {
        SCOPED_TRACE(p.frame);
        runTo(*core, p.frame);
        ASSERT_EQ(showState(m).frames, p.frame);
        savePNG(*core, "stv-show-" + std::to_string(p.frame) + ".png");
        const uint32_t h = pictureHash(*core);
        EXPECT_EQ(h, p.hash) << std::hex << h;
        EXPECT_EQ(m.vdp1->lastListCommands, 52);
        EXPECT_EQ(core->videoWidth(), 352);
        EXPECT_EQ(core->videoHeight(), 224);
    }
}

TEST(STVShow, PlayerOnesSwitchesMoveTheSprite) {
    auto core = makeShowCore();
    Saturn& m = core->machine();
    runTo(*core, 20);
    ASSERT_EQ(showState(m).playerX, 168u);
    ASSERT_EQ(showState(m).playerY, 100u);
    EXPECT_EQ(showState(m).pad, 0xFFu);
    // Right and down (pad bits 3 and 1) for 30 frames: 2 dots a frame each way.
    core->setInput(0, 0x8 | 0x2);
    for (int f = 0; f < 30; ++f) core->runFrame();
    const ShowState moved = showState(m);
    EXPECT_EQ(moved.pad, 0xAFu);
    EXPECT_GE(moved.playerX, 168u + 2 * 28);
    EXPECT_LE(moved.playerX, 168u + 2 * 30);
    EXPECT_EQ(moved.playerX - 168, moved.playerY - 100);
    // Left and up until held at the top-left corner.
    core->setInput(0, 0x4 | 0x1);
    for (int f = 0; f < 200; ++f) core->runFrame();
    EXPECT_EQ(showState(m).pad, 0x5Fu);
    EXPECT_EQ(showState(m).playerX, 0u);
    EXPECT_EQ(showState(m).playerY, 0u);
}

TEST(STVShow, TheTuneStepsFromTheCartridgesSoundProgram) {
    // As on the Saturn: C (689 Hz) from frame 128, E (0x1000 | 266) from frame 144.
    auto core = makeShowCore();
    auto listen = [&](uint32_t from) {
        runTo(*core, from);
        drain(*core);
        std::vector<int16_t> sound;
        for (int f = 0; f < 12; ++f) {
            core->runFrame();
            auto s = drain(*core);
            sound.insert(sound.end(), s.begin(), s.end());
        }
        return sound;
    };
    const double c = 44100.0 * 4 / 256, e = c * (1 + 266.0 / 1024);
    const double rate = core->audioSampleRate();
    const auto first = listen(128 + 2), second = listen(144 + 2);
    EXPECT_GT(test::goertzelPower(first, c, rate), 100 * test::goertzelPower(first, e, rate));
    EXPECT_GT(test::goertzelPower(second, e, rate), 100 * test::goertzelPower(second, c, rate));
}
