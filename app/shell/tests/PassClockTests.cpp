// The window loop's pass clock, on a clock the test moves: passes at most once a refresh
// whatever the swap does, a steady tick for a loop that waits on it, and a real display's
// rhythm followed when the swap is what waits.
#include "app/shell/PassClock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using vantile::shell::PassClock;

namespace {

constexpr double kP = 1.0 / 60;

// A loop that draws a pass whenever the clock lets it, each pass `cost` long, its swap
// returning at once (`display` 0) or at the next refresh of a display of that period.
// Returns the pass start times over `seconds`.
std::vector<double> run(PassClock& clock, double seconds, double cost, double display, std::vector<double>* ticks = nullptr,
                        double phase = 0.003) {
    std::vector<double> starts;
    double now = 100.0;
    while (now < 100.0 + seconds) {
        now = std::max(now, clock.due()) + 0.00005;  // the wait's lateness
        starts.push_back(now);
        double tick = clock.startPass(now);
        if (ticks) ticks->push_back(tick);
        now += cost;
        if (display > 0) now = 100.0 + phase + std::ceil((now - 100.0 - phase) / display) * display;  // the swap's wait
    }
    return starts;
}

}  // namespace

TEST(PassClock, NeverFasterThanTheRefreshWhetherOrNotTheSwapWaits) {
    struct Case {
        const char* what;
        double cost, display;
    } cases[] = {
        {"a swap that returns at once, a cheap pass", 0.0005, 0},
        {"a swap that returns at once, a dear pass", 0.012, 0},
        {"a 60 Hz display that waits", 0.004, kP},
        {"a 60.05 Hz display reported as 60", 0.004, 1 / 60.05},
        {"a 59.94 Hz display reported as 60", 0.004, 1 / 59.94},
        {"a 144 Hz display reported as 60", 0.002, 1 / 144.0},
    };
    for (const auto& c : cases) {
        PassClock clock(kP);
        auto starts = run(clock, 20, c.cost, c.display);
        double span = starts.back() - starts.front();
        double rate = (starts.size() - 1) / span;
        EXPECT_LE(rate, 60.0 + 1e-6) << c.what;
        EXPECT_GT(rate, 59.0) << c.what << ": a display at or above the refresh gets a pass each refresh";
        for (size_t i = 1; i < starts.size(); ++i)
            ASSERT_GE(starts[i] - starts[i - 1], 0.75 * kP - 1e-9) << c.what << " at pass " << i;
    }
}

TEST(PassClock, ALoopThatWaitsOnItReportsASteadyRefresh) {
    PassClock clock(kP);
    std::vector<double> ticks;
    run(clock, 5, 0.003, 0, &ticks);
    for (size_t i = 1; i < ticks.size(); ++i) ASSERT_NEAR(ticks[i] - ticks[i - 1], kP, 1e-9) << i;
}

TEST(PassClock, ASwapThatWaitsForASlowerDisplayIsFollowedWithoutMissingRefreshes) {
    // 59.94 Hz: every refresh gets its own pass (the swap paces the loop), none is lost
    // to a slot that falls just after a refresh.
    const double display = 1 / 59.94;
    PassClock clock(kP);
    std::vector<double> ticks;
    auto starts = run(clock, 20, 0.006, display, &ticks);
    // (The first pass starts between two refreshes; from the second on they follow them.)
    for (size_t i = 2; i < starts.size(); ++i)
        ASSERT_NEAR(starts[i] - starts[i - 1], display, 0.0002) << "refresh missed at pass " << i;
    for (size_t i = 2; i < ticks.size(); ++i) ASSERT_NEAR(ticks[i] - ticks[i - 1], display, 0.0002) << i;
}

TEST(PassClock, SkippedSlotsKeepTheRhythmAndAFirstPassStartsAtOnce) {
    PassClock clock(kP);
    EXPECT_TRUE(clock.isDue(5.0));
    EXPECT_DOUBLE_EQ(clock.startPass(5.0), 5.0);
    EXPECT_FALSE(clock.isDue(5.0 + kP / 2));
    EXPECT_TRUE(clock.isDue(5.0 + kP));
    // Nothing to show for two and a half slots: the next chance is the next slot on the
    // same rhythm, and a pass there reports that slot's time.
    clock.skipSlot(5.0 + 2.5 * kP);
    EXPECT_NEAR(clock.due(), 5.0 + 3 * kP, 1e-12);
    EXPECT_NEAR(clock.startPass(5.0 + 3 * kP + 0.0002), 5.0 + 3 * kP, 1e-12);
    // A pass late by more than the wake-up allowance reports its own start.
    double late = clock.due() + 0.002;
    EXPECT_DOUBLE_EQ(clock.startPass(late), late);
}

TEST(PassClock, ARefreshTheDisplayDoesNotReportCountsAsSixty) {
    for (double bad : {0.0, -1.0, 1.0, 1e-6, std::nan("")}) {
        PassClock clock(bad);
        EXPECT_DOUBLE_EQ(clock.period(), kP) << bad;
    }
    PassClock clock(1.0 / 120);
    EXPECT_DOUBLE_EQ(clock.period(), 1.0 / 120);
}
