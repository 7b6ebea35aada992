// The demo disk on the stand-in firmware: it boots through the Disk II, draws its
// picture, follows the stick and plays its tune.
#include <gtest/gtest.h>

#include <cmath>

#include "Apple2TestSupport.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

// Goertzel power of a frequency in mono samples.
double power(const std::vector<int16_t>& stereo, double hz) {
    const double w = 2 * M_PI * hz / 48000.0, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        const double s = stereo[i] / 32768.0 + k * s1 - s2;
        s2 = s1, s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

}  // namespace

TEST(Apple2Demo, BootsIntoItsHighResolutionPicture) {
    auto core = makeCore(demoDisk(), "vantile-demo.dsk");
    runFrames(*core, 120);
    const a2e_t& m = core->machine();
    EXPECT_GE(m.cpu.pc, 0x0900) << std::hex << m.cpu.pc;
    EXPECT_LT(m.cpu.pc, 0x1000);
    EXPECT_TRUE(m.sw_state & SW_HIRES);
    EXPECT_FALSE(m.sw_state & SW_TEXT);
    // The picture is the same on every run.
    auto again = makeCore(demoDisk(), "vantile-demo.dsk");
    runFrames(*again, 120);
    EXPECT_EQ(frameHash(*core), frameHash(*again));
}

TEST(Apple2Demo, TheStickMovesTheBlock) {
    auto core = makeCore(demoDisk(), "vantile-demo.dsk");
    runFrames(*core, 120);
    const uint8_t x0 = core->machine().main[0xE3];
    core->setStick(0, 1.0, 0.0);
    runFrames(*core, 5);
    EXPECT_GT(core->machine().main[0xE3], x0);
    EXPECT_EQ(core->machine().main[0xE3], 31);
}

TEST(Apple2Demo, TheTuneStartsOnA) {
    auto core = makeCore(demoDisk(), "vantile-demo.dsk");
    runFrames(*core, 150);  // the boot sector loads the program in about 100 frames
    // The first note: a loop count of 230 gives half periods of 1,161 cycles.
    const double a4 = A2E_CLOCK_HZ / (2 * 1161.0);
    while (core->machine().main[0xE8] == 0) core->runFrame();
    while (core->machine().main[0xE8] != 0) core->runFrame();  // back to the first note
    std::vector<int16_t> drop(48000 * 2);
    core->readAudio(drop.data(), 48000);
    runFrames(*core, 15);
    std::vector<int16_t> audio(48000 * 2);
    audio.resize(size_t(core->readAudio(audio.data(), 48000)) * 2);
    ASSERT_GT(audio.size(), 10000u);
    // The tone comes in bursts once a frame, so its spectrum is lines 60 Hz apart
    // around the note: the strongest lies within one line of it.
    double best = 0, at = 0;
    for (double f = 150; f < 2000; f += 5)
        if (const double p = power(audio, f); p > best) best = p, at = f;
    EXPECT_NEAR(at, a4, 35.0);
}
