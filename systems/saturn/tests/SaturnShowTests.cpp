// The show on the stand-in BIOS and its own disc (show.s): pictures pinned at fixed
// frames, the pad moving the player's sprite, the tune, and a saved state replayed over
// 300 frames while the VDP1 draws its list every frame. With VANTILE_SATURN_PNG naming a
// folder, each pinned picture is written there as a PNG for looking at.
#include "emukit/Checksums.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/saturn/tests/CoreOutput.hpp"
#include "systems/saturn/tests/SaturnFixture.hpp"
#include "systems/saturn/video/VDP1.hpp"
#include "systems/saturn/video/VDP2.hpp"

#include <gtest/gtest.h>

#include <span>

using namespace vantile;
using namespace vantile::saturn;
using namespace vantile::saturn::testing;
using vantile::Checksums::crc32;

namespace {

constexpr uint32_t showWord = 0x53484F57;  // 'SHOW'

struct ShowState {
    uint32_t word, frames, playerX, playerY, pad, vblanks;
};
ShowState showState(Saturn& m) {
    const auto& w = m.workHigh;
    return {be32At(w, 0xF00), be32At(w, 0xF04), be32At(w, 0xF08), be32At(w, 0xF0C), be32At(w, 0xF10), be32At(w, 0xF14)};
}

// The show booted and running its first frame.
std::unique_ptr<SaturnCore> runningShow() {
    auto core = bootShow();
    for (int f = 0; f < 120 && showState(core->machine()).frames == 0; ++f) core->runFrame();
    return core;
}

// Runs until the show has shown `frames` frames.
void runTo(SaturnCore& core, uint32_t frames) {
    for (int guard = 0; guard < 2000 && showState(core.machine()).frames < frames; ++guard) core.runFrame();
}

}  // namespace

TEST(SaturnShow, PicturesAtFixedFrames) {
    auto core = runningShow();
    Saturn& m = core->machine();
    ASSERT_EQ(showState(m).word, showWord);
    // Looked at: frame 10, the floor a little turned, the sprites starting their paths;
    // 100, the floor turned further, NBG0's rings and NBG1-NBG3 scrolled; 250, nearly a
    // full turn of the floor, the quads turned, one half-transparent over the floor.
    struct Pin {
        uint32_t frame, hash;
    } pins[] = {{10, 0x9AD567E6}, {100, 0x7A528201}, {250, 0x0E58698A}};
    for (const Pin& p : pins) {
        SCOPED_TRACE(p.frame);
        runTo(*core, p.frame);
        ASSERT_EQ(showState(m).frames, p.frame);
        savePNG(*core, "show-" + std::to_string(p.frame) + ".png");
        const uint32_t h = pictureHash(*core);
        EXPECT_EQ(h, p.hash) << std::hex << h;
        EXPECT_EQ(m.vdp1->lastListCommands, 52);
        EXPECT_EQ(core->videoWidth(), 352);
        EXPECT_EQ(core->videoHeight(), 224);
        EXPECT_DOUBLE_EQ(core->pixelAspectRatio(), (4.0 / 3.0) * 224 / 352);
    }
}

TEST(SaturnShow, PadMovesThePlayersSprite) {
    auto core = runningShow();
    Saturn& m = core->machine();
    runTo(*core, 20);
    const ShowState start = showState(m);
    ASSERT_EQ(start.playerX, 168u);
    ASSERT_EQ(start.playerY, 100u);
    EXPECT_EQ(start.pad, 0xFFFFu);
    // Right and down for 30 frames: 2 dots a frame each way.
    core->setInput(0, SMPC::Right | SMPC::Down);
    for (int f = 0; f < 30; ++f) core->runFrame();
    const ShowState moved = showState(m);
    EXPECT_EQ(moved.pad, 0x5FFFu);
    EXPECT_GE(moved.playerX, 168u + 2 * 28);
    EXPECT_LE(moved.playerX, 168u + 2 * 30);
    EXPECT_EQ(moved.playerX - 168, moved.playerY - 100);
    // Left and up for longer than the way back: held at the screen's corner.
    core->setInput(0, SMPC::Left | SMPC::Up);
    for (int f = 0; f < 200; ++f) core->runFrame();
    EXPECT_EQ(showState(m).playerX, 0u);
    EXPECT_EQ(showState(m).playerY, 0u);
    core->setInput(0, 0);
    core->runFrame();
    core->runFrame();
    // The player's white rim at the top-left corner (the sprites are over every layer);
    // the cyan inside one dot in.
    const uint32_t* out = core->framebuffer();
    const int w = core->videoWidth();
    EXPECT_EQ(out[0] & 0xFFFFFF, 0xF8F8F8u);
    EXPECT_EQ(out[15] & 0xFFFFFF, 0xF8F8F8u);
    EXPECT_EQ(out[size_t(w) * 15] & 0xFFFFFF, 0xF8F8F8u);
    EXPECT_EQ(out[size_t(w) * 5 + 5] & 0xFFFFFF, 0x20E0F8u);
    const uint32_t frames = showState(m).frames;
    runTo(*core, frames + 1);
    savePNG(*core, "show-pad.png");
    const uint32_t h = pictureHash(*core);
    // Looked at: the player in the top-left corner over the Gouraud panel.
    EXPECT_EQ(h, 0x098F30ABu) << std::hex << h;
}

TEST(SaturnShow, TheTuneSteps) {
    // Slot 0's pitch changes every 16 frames through eight notes: C (689 Hz) from frame
    // 128, E (0x1000 | 266) from frame 144.
    auto core = runningShow();
    Saturn& m = core->machine();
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
    const auto first = listen(128 + 2), second = listen(144 + 2);
    EXPECT_GT(test::goertzelPower(first, c, 44100), 100 * test::goertzelPower(first, e, 44100));
    EXPECT_GT(test::goertzelPower(second, e, 44100), 100 * test::goertzelPower(second, c, 44100));
    EXPECT_EQ(m.read16(0x05A03000, 0), 0x600D);
}

TEST(SaturnShow, StateReplaysThreeHundredFramesOfPictureAndSound) {
    auto core = runningShow();
    runTo(*core, 30);
    core->setInput(0, SMPC::Right);
    drain(*core);
    const auto a = *core->saveState();
    auto run300 = [&] {
        core->setInput(0, SMPC::Right);  // the pad is the player's, not part of the state
        uint32_t pictures = 0, sound = 0, lastPicture = 0;
        int changed = 0;
        for (int f = 0; f < 300; ++f) {
            if (f == 150) core->setInput(0, SMPC::Up);
            core->runFrame();
            const uint32_t p = pictureHash(*core);
            changed += p != lastPicture;
            lastPicture = p;
            pictures = Checksums::crc32Update(pictures, std::span(reinterpret_cast<const uint8_t*>(&p), 4));
            const auto s = drain(*core);
            sound = Checksums::crc32Update(sound, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size() * 2));
            EXPECT_EQ(core->machine().vdp1->lastListCommands, 52);
        }
        return std::tuple{pictures, sound, crc32(*core->saveState()), changed};
    };
    const auto h1 = run300();
    EXPECT_EQ(std::get<3>(h1), 300);  // every frame's picture moved
    ASSERT_TRUE(core->loadState(a));
    EXPECT_EQ(run300(), h1);
    // A fresh core given the state replays the same.
    auto other = bootShow();
    ASSERT_TRUE(other->loadState(a));
    std::swap(core, other);
    EXPECT_EQ(run300(), h1);
}
