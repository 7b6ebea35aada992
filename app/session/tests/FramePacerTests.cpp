#include "app/session/FramePacer.hpp"
#include "app/session/VideoFrameSource.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantile::session;

namespace {
// A simulated host: a clock that only moves when the loop sleeps or works, a display
// that ticks at `refresh` Hz while time passes, and an audio device that drains the
// queue at the output rate.
struct Sim {
    double now = 100.0;
    double refresh = 60.0;
    bool displayRunning = true;
    double nextTick = 100.0;
    double stored = 0;  // frames in the output queue
    double rate = 48000;
    double ratio = 1.0;
    bool audioStarted = true;
    int flushes = 0;
    bool mayDrain = true;
    VideoFrameSource frames;

    void advanceTo(double t) {
        if (t <= now) return;
        stored = std::max(0.0, stored - (t - now) * rate);
        while (displayRunning && nextTick <= t) {
            frames.noteDisplayTick(nextTick + 1.0 / refresh, 0.004);
            nextTick += 1.0 / refresh;
        }
        now = t;
    }

    FramePacer makePacer() {
        FramePacer::Audio audio{[this] { return audioStarted; }, [this] { return static_cast<int>(stored); },
                                [this] { return rate; },
                                [this] {
                                    stored = 0;
                                    ++flushes;
                                },
                                [this](double r) { ratio = r; }};
        return FramePacer(frames, audio, [this] { return mayDrain; },
                          FramePacer::Clock{[this] { return now; }, [this](double t) { advanceTo(t); }});
    }

    // One frame pass: `cost` seconds of work, the core's sound pushed through the
    // output at the current ratio, then pacing.
    void frame(FramePacer& pacer, double coreRate, double cost = 0.002) {
        double start = now;
        advanceTo(now + cost);
        pacer.noteFrameCost(now - start);
        stored += (rate / coreRate) / ratio;
        pacer.pace(1.0 / coreRate);
    }
};
}  // namespace

TEST(FramePacer, NESOnA60HzDisplayLocksWithAbout40msQueued) {
    Sim sim;
    auto pacer = sim.makePacer();
    const double nes = 60.0988;
    double startTime = sim.now;
    int locked = 0;
    const int total = 60 * 60;
    for (int i = 0; i < total; ++i) {
        sim.frame(pacer, nes);
        if (i > 600 && pacer.lastFrameLocked()) ++locked;
    }
    EXPECT_EQ(locked, total - 601);
    // The game runs at the display's 60 frames a second...
    EXPECT_NEAR(total / (sim.now - startTime), 60.0, 0.1);
    // ...and the sound at the rate ratio, trimmed by at most 0.5 %, with ~40 ms queued.
    double lockRatio = (1.0 / nes) / (1.0 / 60.0);
    EXPECT_GE(sim.ratio / lockRatio, 0.995);
    EXPECT_LE(sim.ratio / lockRatio, 1.005);
    EXPECT_NEAR(pacer.level() / sim.rate, 0.040, 0.006);
}

TEST(FramePacer, FiftyHzGameOnA60HzDisplayFallsBackToTheHostClock) {
    Sim sim;
    auto pacer = sim.makePacer();
    double startTime = sim.now;
    for (int i = 0; i < 50 * 30; ++i) {
        sim.frame(pacer, 50.0);
        if (i > 3) {
            ASSERT_FALSE(pacer.lastFrameLocked());
            ASSERT_EQ(sim.ratio, 1.0);
        }
    }
    EXPECT_NEAR(1500 / (sim.now - startTime), 50.0, 0.3);
    EXPECT_NEAR(pacer.level() / sim.rate, 0.040, 0.01);
}

TEST(FramePacer, DisplayLockCases) {
    struct Case {
        double refresh, game;
        bool locks;
        int refreshes;
    };
    for (Case c : {Case{60, 59.94, true, 1}, Case{120, 60, true, 2}, Case{60, 50, false, 0}, Case{120, 50, false, 0}}) {
        Sim sim;
        sim.refresh = c.refresh;
        auto pacer = sim.makePacer();
        sim.advanceTo(sim.now + 0.5);
        auto lock = pacer.displayLock(1.0 / c.game);
        EXPECT_EQ(lock.has_value(), c.locks) << c.refresh << "/" << c.game;
        if (lock) {
            EXPECT_EQ(lock->refreshes, c.refreshes);
        }
    }
    // A display whose ticks stopped gives no lock.
    Sim stopped;
    auto pacer = stopped.makePacer();
    stopped.advanceTo(stopped.now + 0.5);
    stopped.displayRunning = false;
    stopped.advanceTo(stopped.now + 0.2);
    EXPECT_FALSE(pacer.displayLock(1.0 / 60));
}

TEST(FramePacer, StallRestartsTheDeadlineInsteadOfCatchingUp) {
    Sim sim;
    sim.displayRunning = false;
    sim.audioStarted = false;
    auto pacer = sim.makePacer();
    for (int i = 0; i < 10; ++i) sim.frame(pacer, 50.0);
    sim.advanceTo(sim.now + 0.5);  // the loop stalled for half a second
    double before = sim.now;
    sim.frame(pacer, 50.0);  // late: no wait, deadline restarts at now
    sim.frame(pacer, 50.0);  // paced again one period later
    EXPECT_NEAR(sim.now - before, 0.002 + 0.002 + 0.02 - 0.002, 1e-9);
}

TEST(FramePacer, FirstThreeFramesAfterARestartAreUnpaced) {
    Sim sim;
    sim.displayRunning = false;
    sim.audioStarted = false;
    auto pacer = sim.makePacer();
    double t0 = sim.now;
    for (int i = 0; i < 3; ++i) sim.frame(pacer, 50.0);
    EXPECT_NEAR(sim.now - t0, 0.006, 1e-9);
    sim.frame(pacer, 50.0);
    EXPECT_GT(sim.now - t0, 0.02);
}

TEST(FramePacer, OverfullQueueIsDrainedOrDropped) {
    Sim sim;
    sim.displayRunning = false;
    auto pacer = sim.makePacer();
    for (int i = 0; i < 3; ++i) sim.frame(pacer, 50.0);
    sim.stored = 12000;  // 250 ms queued: the loop waits for it to fall to 3,840
    double t0 = sim.now;
    pacer.pace(1.0 / 50);
    EXPECT_LE(static_cast<int>(sim.stored), 3840);
    EXPECT_NEAR(sim.now - t0, (12000 - 3840) / 48000.0, 0.003);
    EXPECT_EQ(sim.flushes, 0);

    sim.rate = 48000;
    sim.stored = 40000;
    sim.mayDrain = false;  // paused: no wait, the queue is dropped
    pacer.pace(1.0 / 50);
    EXPECT_EQ(sim.flushes, 1);
    EXPECT_EQ(sim.stored, 0);
}
