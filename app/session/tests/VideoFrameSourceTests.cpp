/*
 * Checks the picture queue between a producer that publishes frames and a display that takes them,
 * through its public calls alone. Two small helpers tag each picture with its only pixel, so a
 * test can tell which one came out. The tests cover dropping the oldest picture when full,
 * trimming a lasting backlog, sizes and empty pictures, and the timing estimated from display
 * ticks.
 */
#include "app/session/VideoFrameSource.hpp"

#include <gtest/gtest.h>

using namespace vantile::session;

namespace {
// Publishes a 1x1 picture whose only pixel is `id`.
void publishId(VideoFrameSource& s, uint32_t id) { s.publish(&id, 1, 1, 1.0); }

// Returns an empty optional both when no picture was waiting and when the picture taken has no
// pixels.
std::optional<uint32_t> take(VideoFrameSource& s) {
    std::optional<uint32_t> seen;
    s.withNextFrame([&](const uint32_t* p, int w, int h, double) {
        if (w * h > 0) seen = p[0];
    });
    return seen;
}
}  // namespace

TEST(VideoFrameSource, FourPublishesKeepTheNewestThreeInOrder) {
    VideoFrameSource s;
    s.clock = [] { return 1.0; };
    for (uint32_t i = 1; i <= 4; ++i) publishId(s, i);
    EXPECT_EQ(take(s), 2u);
    EXPECT_EQ(take(s), 3u);
    EXPECT_EQ(take(s), 4u);
    EXPECT_FALSE(s.withNextFrame([](const uint32_t*, int, int, double) { FAIL(); }));
}

TEST(VideoFrameSource, SteadyBacklogIsCutAtTheEighthTick) {
    VideoFrameSource s;
    s.clock = [] { return 1.0; };
    uint32_t next = 1;
    publishId(s, next++);
    std::vector<uint32_t> shown;
    // Each publish leaves two pictures waiting and each take leaves one, so the backlog never
    // drains by itself. On the last pass pictures 8 and 9 wait, and 9 is shown.
    for (int tick = 0; tick < 8; ++tick) {
        publishId(s, next++);  // the producer stays one picture ahead
        shown.push_back(*take(s));
    }
    // Ticks 1-7 show pictures 1..7; the 8th skips picture 8 and shows 9.
    EXPECT_EQ(shown, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 9}));
}

TEST(VideoFrameSource, SizeChangesAndEmptyPictures) {
    VideoFrameSource s;
    std::vector<uint32_t> big(6, 0x11223344);
    s.publish(big.data(), 3, 2, 8.0 / 7.0);
    // A null pointer goes with a width of 0. The empty picture must still queue behind the 3x2 one
    // and keep its height of 5.
    s.publish(nullptr, 0, 5, 1.0);
    s.withNextFrame([](const uint32_t* p, int w, int h, double a) {
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        EXPECT_DOUBLE_EQ(a, 8.0 / 7.0);
        EXPECT_EQ(p[5], 0x11223344u);
    });
    EXPECT_TRUE(s.withNextFrame([](const uint32_t*, int w, int h, double) { EXPECT_EQ(w * h, 0); }));
    EXPECT_EQ(s.latestPicture().height, 5);
}

TEST(VideoFrameSource, TickScheduleSmoothsAndIgnoresStalls) {
    VideoFrameSource s;
    EXPECT_FALSE(s.displaySchedule());
    s.noteDisplayTick(1.0, 0.004);
    EXPECT_FALSE(s.displaySchedule());  // one tick gives no period
    s.noteDisplayTick(1.0 + 1.0 / 60, 0.004);
    auto sched = s.displaySchedule();
    ASSERT_TRUE(sched);
    EXPECT_NEAR(sched->period, 1.0 / 60, 1e-9);
    EXPECT_NEAR(sched->take, 1.0 + 1.0 / 60 - 0.004, 1e-9);
    // A missed tick (33.3 ms) counts as one 16.7 ms refresh.
    double t = 1.0 + 1.0 / 60;
    t += 2.0 / 60;
    s.noteDisplayTick(t, 0.004);
    EXPECT_NEAR(s.displaySchedule()->period, 1.0 / 60, 1e-6);
    // A stall of 0.1 s or more moves the deadline only.
    t += 0.2;
    s.noteDisplayTick(t, 0.004);
    EXPECT_NEAR(s.displaySchedule()->period, 1.0 / 60, 1e-6);
    EXPECT_NEAR(s.displaySchedule()->take, t - 0.004, 1e-9);

    // Ticks 1 ms apart are too close to be accepted as a refresh period, so no schedule appears
    // even after two of them.
    VideoFrameSource tooFast;
    tooFast.noteDisplayTick(1.0, 0);
    tooFast.noteDisplayTick(1.001, 0);
    EXPECT_FALSE(tooFast.displaySchedule());
}
