// The bundled demo: pictures at fixed frames, the pad moving the ball, the buttons changing
// colours, the tune at its pitch, the 134-second fold of the clock, and states that replay.
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vantile::lynx {
namespace {

std::vector<uint8_t> demo() { return testing::readFile(VANTILE_LYNX_DEMO); }

// Folds each 32-bit pixel into the hash in row order with an xor and a multiply, so a changed or
// moved pixel gives another value. The fixed hashes below depend on both constants and on this
// order.
uint64_t pictureHash(const EmulatorCore& core) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < core.videoWidth() * core.videoHeight(); ++i) h = (h ^ core.framebuffer()[i]) * 1099511628211ull;
    return h;
}

uint32_t pixel(const EmulatorCore& core, int x, int y) { return core.framebuffer()[y * core.videoWidth() + x]; }

// Where the ball's colour (pen 5) is on the screen, found in video memory.
std::pair<int, int> ballCorner(LynxCore& core) {
    // Rows are 80 bytes of two pixels each, the even x in the high four bits: (5, 2) is the low
    // half of byte 2 * 80 + 2 = 162.
    const uint8_t* video = core.host().lynx->ramPointer() + 0xC000;
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 160; ++x) {
            const uint8_t b = video[y * 80 + x / 2];
            if ((x & 1 ? b & 15 : b >> 4) == 5) return {x, y};
        }
    // The scan goes row by row, so a hit is the leftmost pixel of the highest row holding pen 5;
    // -1 means there was none.
    return {-1, -1};
}

TEST(LynxDemo, PicturesAtFixedFramesUnrotatedAndRotated) {
    const auto rom = demo();
    ASSERT_FALSE(rom.empty());
    auto core = testing::coreFor(rom, "vantile-demo.o");
    for (int f = 0; f < 60; ++f) core->runFrame();
    EXPECT_EQ(core->videoWidth(), 160);
    // Sky at the top, ground at the bottom, the sun top right.
    EXPECT_NE(pixel(*core, 5, 5), pixel(*core, 5, 95));
    EXPECT_NE(pixel(*core, 135, 12), pixel(*core, 5, 5));
    const uint64_t unrotated = pictureHash(*core);
    EXPECT_EQ(unrotated, 0x4a29cf08b4890683ull) << std::hex << unrotated;
    for (int f = 0; f < 60; ++f) core->runFrame();
    EXPECT_EQ(pictureHash(*core), unrotated);  // nothing moves without the pad

    // The same program drawn turned clockwise: pixel (x, y) lands at (101 - y, x).
    LynxHost host;
    const auto boot = testing::standInBootROM();
    ASSERT_EQ(lynxhost_open(&host, rom.data(), uint32_t(rom.size()), boot.data(), 512, 1), 0);
    // 16,000,000 clocks over 75 frames is 213,333 and a third; the fraction is dropped here, which
    // a still picture does not show.
    for (int f = 0; f < 60; ++f) lynxhost_run(&host, 213333);
    int32_t w, h;
    const uint32_t* turned = lynxhost_frame(&host, &w, &h);
    ASSERT_EQ(w, 102);
    // For example, (0, 0) is looked up at index 101, the end of the first turned row, and (159,
    // 101) at 159 * 102 + 0. The top byte is forced to 0xFF because the host's raw frame is
    // compared with the core's opaque pixels.
    int wrong = 0;
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 160; ++x)
            if ((turned[x * 102 + (101 - y)] | 0xFF000000u) != pixel(*core, x, y)) ++wrong;
    EXPECT_EQ(wrong, 0);
    uint64_t rotated = 1469598103934665603ull;
    for (int i = 0; i < w * h; ++i) rotated = (rotated ^ (turned[i] | 0xFF000000u)) * 1099511628211ull;
    EXPECT_EQ(rotated, 0x7c82e4be7547d283ull) << std::hex << rotated;
}

TEST(LynxDemo, ThePadMovesTheBallAndButtonsChangeColours) {
    auto core = testing::coreFor(demo(), "vantile-demo.o");
    for (int f = 0; f < 10; ++f) core->runFrame();
    const auto start = ballCorner(*core);
    ASSERT_NE(start.first, -1);
    core->setInput(0, 1u << 3);  // Right
    for (int f = 0; f < 30; ++f) core->runFrame();
    core->setInput(0, 1u << 1);  // Down
    for (int f = 0; f < 15; ++f) core->runFrame();
    core->setInput(0, 0);
    core->runFrame();
    const auto moved = ballCorner(*core);
    EXPECT_GT(moved.first, start.first + 15);
    EXPECT_GT(moved.second, start.second + 5);

    const uint32_t sky = pixel(*core, 2, 2);
    core->setInput(0, 1u << 4);  // A
    core->runFrame();
    core->runFrame();
    core->setInput(0, 0);
    core->runFrame();
    core->runFrame();
    EXPECT_NE(pixel(*core, 2, 2), sky);
    // Sampled after A has had its effect, so only Option 1 can account for the difference checked
    // below.
    const uint32_t ground = pixel(*core, 2, 98);
    core->setInput(0, 1u << 6);  // Option 1
    core->runFrame();
    core->runFrame();
    core->setInput(0, 0);
    core->runFrame();
    EXPECT_NE(pixel(*core, 2, 98), ground);
}

// Goertzel's filter: a and b hold the last two outputs of a resonator tuned to freq, and the
// result is the squared magnitude there. It is not divided by the sample count, so compare only
// results from the same samples.
double goertzel(const std::vector<float>& s, double freq, double rate) {
    const double w = 2 * M_PI * freq / rate, c = 2 * std::cos(w);
    double a = 0, b = 0;
    for (float x : s) {
        const double n = x + c * a - b;
        b = a;
        a = n;
    }
    return a * a + b * b - c * a * b;
}

TEST(LynxDemo, TheTuneStartsOnA440) {
    auto core = testing::coreFor(demo(), "vantile-demo.o");
    std::vector<int16_t> buf(4096);
    std::vector<float> left;
    for (int f = 0; f < 34; ++f) {
        core->runFrame();
        const int n = core->readAudio(buf.data(), 2048);
        // The first four frames are read but not kept. The other 30 last 0.4 seconds, about 19,200
        // samples, enough to tell A from the semitones some 25 Hz either side.
        if (f >= 4)
            for (int i = 0; i < n; ++i) left.push_back(buf[size_t(2 * i)] / 32768.0f);
    }
    ASSERT_GT(left.size(), 10000u);
    const double a4 = goertzel(left, 440.14, 48000);
    EXPECT_GT(a4, 20 * goertzel(left, 466.16, 48000));
    EXPECT_GT(a4, 20 * goertzel(left, 415.3, 48000));
    EXPECT_GT(a4, 1.0);
}

TEST(LynxDemo, TheClockFoldKeepsEveryFrameWhole) {
    auto core = testing::coreFor(demo(), "vantile-demo.o");
    for (int f = 0; f < 5; ++f) core->runFrame();
    // Move the machine to a few frames before the fold, as after 134 seconds of play.
    LynxSystem& s = *core->host().lynx;
    // Puts the clock three frames short of 0xF0000001. The other stamps are absolute clock values
    // and must move by the same amount, or timers and sound would see a huge gap.
    const uint32_t shift = 0xF0000001u - 3 * 213334 - s.gSystemCycleCount;
    s.gSystemCycleCount += shift;
    s.gNextTimerEvent += shift;
    s.gAudioLastUpdateCycle += shift;
    s.gLastRunCycleCount += shift;
    bool folded = false;
    for (int f = 0; f < 10; ++f) {
        const uint32_t folds = s.clockFolds;
        core->runFrame();
        folded |= s.clockFolds != folds;
        // Every frame runs its whole budget: about 53,333 sound clocks.
        EXPECT_GE(core->lastSoundClocks(), core->lastBudget() / 4) << f;
        // A sound clock is four system clocks, so the allowance of 1,200 is 4,800 system clocks.
        EXPECT_LT(core->lastSoundClocks(), core->lastBudget() / 4 + 1200) << f;  // a sleep or a line may overrun
    }
    EXPECT_TRUE(folded);
    EXPECT_LT(s.gSystemCycleCount, 0x80000000u);
}

TEST(LynxDemo, StateReplaysPictureAndSound) {
    auto core = testing::coreFor(demo(), "vantile-demo.o");
    for (int f = 0; f < 40; ++f) core->runFrame();
    std::vector<int16_t> buf(8192);
    // Empties the sound queue first, so that samples from before the save cannot enter the first
    // hash only.
    while (core->readAudio(buf.data(), 4096) > 0) {
    }
    const auto state = core->saveState();
    ASSERT_TRUE(state);
    auto play = [&] {
        uint64_t h = 1469598103934665603ull;
        for (int f = 0; f < 300; ++f) {
            // Blocks of 25 frames take turns: Right with A, Down with B, then Option 1.
            core->setInput(0, (f / 25) % 3 == 0 ? 0x18 : (f / 25) % 3 == 1 ? 0x22 : 0x40);
            core->runFrame();
            h = (h ^ pictureHash(*core)) * 1099511628211ull;
            const int n = core->readAudio(buf.data(), 4096);
            for (int i = 0; i < 2 * n; ++i) h = (h ^ uint16_t(buf[size_t(i)])) * 1099511628211ull;
        }
        return h;
    };
    const uint64_t first = play();
    ASSERT_TRUE(core->loadState(*state));
    EXPECT_EQ(play(), first);
}

}  // namespace
}  // namespace vantile::lynx
