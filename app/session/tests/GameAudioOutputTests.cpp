/*
 * Pushes known 16-bit stereo samples into the audio queue and compares what comes back, by value
 * or by count. The path is push, which resamples by playbackRatio and queues the result, then
 * storedFrames for how much is ready, then render, which takes frames out as separate left and
 * right floats. The resampler's coefficient table is checked on its own first. Until the last test
 * no device is started, so the queue changes only through the tests' own calls.
 */
#include "app/session/GameAudioOutput.hpp"
#include "emukit/testing/WaitOnProgress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

using namespace vantile::session;

namespace {
// Interleaved stereo whose value tells the frame it came from; the right channel is the negated
// left, so swapped channels would show. The modulo keeps values within int16_t, so frame 30,000
// reads 0 again.
std::vector<int16_t> ramp(int frames, int start = 0) {
    std::vector<int16_t> s(2 * frames);
    for (int i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<int16_t>((start + i) % 30000);
        s[2 * i + 1] = static_cast<int16_t>(-((start + i) % 30000));
    }
    return s;
}
}  // namespace

TEST(Resampler, EveryPhaseHasUnitGainAndPeaksAtTheCentreTap) {
    const float* t = Resampler::table();
    for (int p = 0; p < Resampler::kPhases; ++p) {
        double sum = 0;
        for (int j = 0; j < Resampler::kTaps; ++j) sum += t[p * Resampler::kTaps + j];
        EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
    }
    auto peak = [&](int p) {
        int best = 0;
        // The strict comparison keeps the lower tap when two are equal.
        for (int j = 1; j < Resampler::kTaps; ++j)
            if (t[p * Resampler::kTaps + j] > t[p * Resampler::kTaps + best]) best = j;
        return best;
    };
    EXPECT_EQ(peak(0), 15);
    EXPECT_EQ(peak(256), 16);
}

TEST(GameAudioOutput, RatioOneIsExactWithSixteenFramesOfLookAhead) {
    GameAudioOutput out(48000);
    auto in = ramp(1000);
    out.push(in.data(), 1000);
    // The 15 frames of silent history are never played; the newest 16 wait.
    ASSERT_EQ(out.storedFrames(), 1000 - 16);
    std::vector<float> l(984), r(984);
    out.render(l.data(), r.data(), 984);
    for (int i = 0; i < 984; ++i) {
        // Exact equality is fair here: a float holds any 16-bit value, and dividing by a power of
        // two loses nothing.
        ASSERT_EQ(l[i], in[2 * i] / 32768.0f) << i;
        ASSERT_EQ(r[i], in[2 * i + 1] / 32768.0f) << i;
    }
    out.push(nullptr, 0);
    EXPECT_EQ(out.storedFrames(), 0);  // a push of nothing makes nothing
}

TEST(GameAudioOutput, PlaybackRatioChangesTheOutputCount) {
    for (double ratio : {1.005, 0.995}) {
        GameAudioOutput out(48000);
        out.playbackRatio = ratio;
        long produced = 0;
        std::vector<float> l(8192), r(8192);
        for (int k = 0; k < 100; ++k) {
            auto in = ramp(4000, k * 4000);
            out.push(in.data(), 4000);
            // The queue is emptied every round, so this counts one push's output. At 1.005 that is
            // about 3,980 frames, at 0.995 about 4,020; the 16 held back at the start cost under
            // 0.2 frames on the average.
            produced += out.storedFrames();
            out.render(l.data(), r.data(), out.storedFrames());
        }
        EXPECT_NEAR(produced / 100.0, 4000 / ratio, 2.0) << ratio;
    }
}

TEST(GameAudioOutput, OverrunKeepsTheNewestAndUnderrunPlaysSilence) {
    GameAudioOutput out(48000);
    auto in = ramp(40000);
    out.push(in.data(), 40000);
    EXPECT_EQ(out.storedFrames(), GameAudioOutput::kCapacity);
    std::vector<float> l(1), r(1);
    out.render(l.data(), r.data(), 1);
    // 39,984 produced; the first kept is frame 39,984 - 32,768 = 7,216.
    EXPECT_EQ(l[0], in[2 * 7216] / 32768.0f);

    GameAudioOutput small(48000);
    auto few = ramp(116);
    small.push(few.data(), 116);
    ASSERT_EQ(small.storedFrames(), 100);
    // Filled with 9 so that the zeros checked below must have been written by render.
    std::vector<float> a(512, 9.0f), b(512, 9.0f);
    small.render(a.data(), b.data(), 512);
    EXPECT_EQ(small.storedFrames(), 0);
    EXPECT_EQ(a[99], few[2 * 99] / 32768.0f);
    for (int i = 100; i < 512; ++i) EXPECT_EQ(a[i], 0.0f);
}

TEST(GameAudioOutput, FlushEmptiesAndRestartsTheResampler) {
    GameAudioOutput out(48000);
    // An uneven ratio before the flush, so a leftover position or history would spoil the exact
    // samples expected afterwards.
    out.playbackRatio = 1.3;
    auto in = ramp(2000);
    out.push(in.data(), 2000);
    out.flush();
    EXPECT_EQ(out.storedFrames(), 0);
    out.playbackRatio = 1.0;
    out.push(in.data(), 100);
    std::vector<float> l(84), r(84);
    ASSERT_EQ(out.storedFrames(), 84);
    out.render(l.data(), r.data(), 84);
    EXPECT_EQ(l[0], in[0] / 32768.0f);  // starts again at the first new frame
    EXPECT_EQ(l[83], in[2 * 83] / 32768.0f);
}

TEST(GameAudioOutput, SineKeepsItsFrequencyAndLevelThroughARatio) {
    GameAudioOutput out(48000);
    out.playbackRatio = 1.004;
    const double freq = 1000;
    std::vector<int16_t> in(2 * 48000);
    for (int i = 0; i < 48000; ++i)
        in[2 * i] = in[2 * i + 1] = static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * freq * i / 48000));
    out.push(in.data(), 48000);
    // About 47,800 frames are produced but the queue keeps 32,768, so n is the capacity.
    int n = out.storedFrames();
    std::vector<float> l(n), r(n);
    out.render(l.data(), r.data(), n);
    // Past the start-up the level holds; consuming input faster raises the pitch by the ratio.
    double peak = 0;
    int crossings = 0;
    for (int i = 2000; i < n; ++i) {
        peak = std::max(peak, std::fabs(static_cast<double>(l[i])));
        if (l[i - 1] < 0 && l[i] >= 0) ++crossings;
    }
    EXPECT_NEAR(peak, 16000.0 / 32768.0, 0.01);
    double seconds = (n - 2000) / 48000.0;
    // The span is about 0.64 s, so one crossing more or less moves the result by about 1.6 Hz; the
    // tolerance allows for nearly two.
    EXPECT_NEAR(crossings / seconds, freq * 1.004, 3.0);
}

TEST(GameAudioOutput, StartsOnTheDummyDeviceAndDrains) {
    // The final 0 leaves a driver already chosen in the environment in place.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    GameAudioOutput out(48000);
    out.start();
    ASSERT_TRUE(out.started());
    out.start();  // twice is harmless
    auto in = ramp(4800);
    out.push(in.data(), 4800);
    // The device's thread takes some of it (however busy the machine).
    vantile::test::waitUntil([&] { return out.storedFrames() < 4799; }, std::chrono::milliseconds(10));
    EXPECT_LT(out.storedFrames(), 4799);
    out.stop();
    EXPECT_FALSE(out.started());
}
