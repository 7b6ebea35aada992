// The bundled demo as the player sees and hears it: pinned pictures in the three display
// modes, the pad moving the ball, the tune's first note, the save-RAM count, the header
// title and an exact replay from a saved state.
#include "emukit/SystemSettings.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using namespace vantile;
using namespace vantile::vb;
using namespace vantile::vb::testing;

namespace {

// Reads the whole image in binary mode. An image that cannot be opened gives an empty vector,
// because the iterator then starts at its end.
std::vector<uint8_t> demo() {
    std::ifstream in(VANTILE_VB_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(VirtualBoyDemo, PinnedPicturesInTheThreeDisplayModes) {
    const struct {
        VirtualBoyDisplay mode;
        int width;
        uint64_t hash;
    } cases[] = {
        {VirtualBoyDisplay::singleView, 384, 14782081483335189379ull},
        {VirtualBoyDisplay::sideBySide, 768, 9744377651801588611ull},
        {VirtualBoyDisplay::redCyanGlasses, 384, 12232495772135662464ull},
    };
    for (const auto& c : cases) {
        // Declared before the core, so it is set when the core is built and is destroyed after it.
        DisplayMode mode(c.mode);
        VirtualBoyCore core(demo(), "vantile-demo.vb");
        // 384 in all three modes before a frame has run; side by side becomes 768 wide later.
        EXPECT_EQ(core.videoWidth(), 384);
        for (int i = 0; i < 60; ++i) core.runFrame();
        EXPECT_EQ(core.videoWidth(), c.width);
        EXPECT_EQ(hashPicture(core), c.hash) << std::hex << hashPicture(core);
    }
}

// Where the ball's left eye is: the first red pixel column of its rows in single view.
int ballColumn(const EmulatorCore& core, int row) {
    const uint32_t* p = core.framebuffer() + row * core.videoWidth();
    // Columns 150 to 259 are tried, and x + 2 reaches 261 at most, inside the 384 of a row. Three
    // bright columns running are asked for, so a narrower bright spot does not match.
    for (int x = 150; x < 260; ++x)
        if (((p[x] >> 16) & 0xFF) > 0xC0 && ((p[x + 1] >> 16) & 0xFF) > 0xC0 && ((p[x + 2] >> 16) & 0xFF) > 0xC0) return x;
    return -1;
}

TEST(VirtualBoyDemo, LeftPadMovesTheBall) {
    VirtualBoyCore core(demo(), "vantile-demo.vb");
    for (int i = 0; i < 30; ++i) core.runFrame();
    const int before = ballColumn(core, 104);
    ASSERT_GE(before, 0);
    core.setInput(0, 1u << 3);  // left pad right
    for (int i = 0; i < 10; ++i) core.runFrame();
    core.setInput(0, 0);
    core.runFrame();
    const int after = ballColumn(core, 104);
    // Ten frames held must move the ball by about two columns each, 16 to 24 in all.
    EXPECT_GE(after, before + 16);
    EXPECT_LE(after, before + 24);
    core.setInput(0, 1u << 0);  // up: the ball leaves row 104
    for (int i = 0; i < 10; ++i) core.runFrame();
    EXPECT_EQ(ballColumn(core, 104), -1);
}

TEST(VirtualBoyDemo, FirstNoteAtItsPitch) {
    VirtualBoyCore core(demo(), "vantile-demo.vb");
    core.runFrame();
    int16_t buffer[2 * 4096];
    core.readAudio(buffer, 4096);
    std::vector<int16_t> note;  // frames 2-11: the first note, 5 MHz / (32 x 355) = 440.1 Hz
    for (int i = 0; i < 10; ++i) {
        core.runFrame();
        const int n = core.readAudio(buffer, 4096);
        note.insert(note.end(), buffer, buffer + 2 * n);
    }
    const double tone = goertzel(note, 440.14);
    EXPECT_GT(tone, 20 * goertzel(note, 493.9));  // the next note
    EXPECT_GT(tone, 20 * goertzel(note, 330.0));
    EXPECT_GT(tone, 20 * goertzel(note, 600.0));
}

TEST(VirtualBoyDemo, SaveRamCountSurvivesIntoAFreshCore) {
    VirtualBoyCore fresh(demo(), "vantile-demo.vb");
    // No save RAM is reported until the program has run; its first frame must bring it up with a
    // count of 1.
    EXPECT_FALSE(fresh.batteryRAM());
    EXPECT_EQ(fresh.title(), "VANTILE \u30C7\u30E2");
    fresh.runFrame();
    ASSERT_TRUE(fresh.batteryRAM());
    EXPECT_EQ((*fresh.batteryRAM())[0], 1);
    // Given the first core's save RAM before its first frame, this one must count on to 2 instead
    // of starting again at 1.
    VirtualBoyCore again(demo(), "vantile-demo.vb");
    again.setBatteryRAM(fresh.batteryRAM());
    again.runFrame();
    EXPECT_EQ((*again.batteryRAM())[0], 2);
}

TEST(VirtualBoyDemo, StateReplaysPictureAndSoundExactly) {
    VirtualBoyCore core(demo(), "vantile-demo.vb");
    for (int i = 0; i < 20; ++i) core.runFrame();
    std::vector<int16_t> queued(2 * 32768);
    // Sound left from the first 20 frames is taken out before the state is saved, so it does not
    // get into the first hash.
    core.readAudio(queued.data(), 32768);
    const auto a = core.saveState();
    ASSERT_TRUE(a);
    auto play = [&] {
        uint64_t h = 0;
        for (int i = 0; i < 300; ++i) {
            // The input depends on i alone, so both passes press the same: bit 2 for frames 0 to
            // 22, nothing to 45, bit 1 to 68, nothing to 91, then again.
            core.setInput(0, (i / 23) % 4 == 0 ? 1u << 2 : (i / 23) % 4 == 2 ? 1u << 1 : 0);
            core.runFrame();
            h = h * 31 + hashPicture(core);
            int16_t sound[2 * 4096];
            const int n = core.readAudio(sound, 4096);
            for (int k = 0; k < 2 * n; ++k) h = h * 31 + static_cast<uint16_t>(sound[k]);
        }
        return h;
    };
    const uint64_t first = play();
    // play has by now run 300 frames on, so the state must bring back all that the picture and
    // sound depend on.
    ASSERT_TRUE(core.loadState(*a));
    EXPECT_EQ(play(), first);
}

}  // namespace
