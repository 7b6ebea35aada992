// The console's time line: ordering of events (equal times in arming order), re-arming,
// cancelling, the clock rates of both regions, and the scheduler's state record.
#include "systems/jaguar/EventScheduler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;
using ID = EventScheduler::EventID;

namespace {

// One call to schedule: the id and the absolute time in microseconds at which it is due.
struct Arm {
    ID id;
    double at;
};

// All arms run first, in list order, then all cancels, and only then does dispatching begin. The
// order of arms therefore matters: it decides which of two equal times comes first.
struct OrderCase {
    const char* name;
    std::vector<Arm> arms;
    std::vector<ID> cancels;
    std::vector<ID> expected;
};

class EventOrder : public ::testing::TestWithParam<OrderCase> {};

// Drains the scheduler completely and compares the whole sequence, so a lost, doubled or left-over
// entry fails as surely as a wrong order does.
TEST_P(EventOrder, DispatchesEarliestFirstAndEqualTimesInArmingOrder) {
    const OrderCase& c = GetParam();
    EventScheduler s;
    for (const Arm& a : c.arms) s.schedule(a.id, a.at);
    for (ID id : c.cancels) s.cancel(id);
    std::vector<ID> got;
    double last = 0;
    // The condition tests whether the optional holds a value, not the id in it, so an id with the
    // value 0 does not end the drain.
    while (auto id = s.dispatchNext()) {
        got.push_back(*id);
        // The clock may stand still between two events due at the same time, but it must not run
        // backwards.
        EXPECT_GE(s.nowUs(), last);
        last = s.nowUs();
    }
    EXPECT_EQ(got, c.expected);
}

// Each row isolates one ordering rule. In RearmingMovesTheEntry halfline is armed at 10 and again
// at 30, so it leaves its first place and comes after tomPIT at 20. In
// RearmingAtTheSameTimeGoesBehind i2s gives up its lead although its time stays 10.
// CancelKeepsTheRestInOrder also cancels uart, which was not armed, and that must change nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, EventOrder,
    ::testing::Values(
        OrderCase{"ByTime", {{ID::uart, 30}, {ID::halfline, 10}, {ID::tomPIT, 20}}, {},
                  {ID::halfline, ID::tomPIT, ID::uart}},
        OrderCase{"EqualTimesInArmingOrder", {{ID::i2s, 10}, {ID::tomPIT, 10}}, {}, {ID::i2s, ID::tomPIT}},
        OrderCase{"EqualTimesAfterEarlierOnes",
                  {{ID::jerryPIT2, 5}, {ID::i2s, 10}, {ID::halfline, 5}, {ID::tomPIT, 10}, {ID::uart, 7}}, {},
                  {ID::jerryPIT2, ID::halfline, ID::uart, ID::i2s, ID::tomPIT}},
        OrderCase{"RearmingMovesTheEntry", {{ID::halfline, 10}, {ID::tomPIT, 20}, {ID::halfline, 30}}, {},
                  {ID::tomPIT, ID::halfline}},
        OrderCase{"RearmingAtTheSameTimeGoesBehind", {{ID::i2s, 10}, {ID::tomPIT, 10}, {ID::i2s, 10}}, {},
                  {ID::tomPIT, ID::i2s}},
        OrderCase{"CancelKeepsTheRestInOrder",
                  {{ID::halfline, 1}, {ID::tomPIT, 2}, {ID::jerryPIT1, 3}, {ID::jerryPIT2, 4}},
                  {ID::tomPIT, ID::uart}, {ID::halfline, ID::jerryPIT1, ID::jerryPIT2}},
        OrderCase{"AllSixAtOnce",
                  {{ID::uart, 0}, {ID::i2s, 0}, {ID::jerryPIT2, 0}, {ID::jerryPIT1, 0}, {ID::tomPIT, 0},
                   {ID::halfline, 0}},
                  {}, {ID::uart, ID::i2s, ID::jerryPIT2, ID::jerryPIT1, ID::tomPIT, ID::halfline}},
        OrderCase{"CancelledEverything", {{ID::halfline, 1}}, {ID::halfline}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one scheduler through its life, so each step depends on the clock and entries left by
// the steps before it.
TEST(EventScheduler, ClockAndQueries) {
    EventScheduler s;
    // With nothing armed the wait is infinite rather than 0, so a caller taking the minimum of
    // several spans needs no special case. Dispatching then yields no id and leaves the clock at
    // 0.
    EXPECT_EQ(s.timeToNextEvent(), std::numeric_limits<double>::infinity());
    EXPECT_FALSE(s.dispatchNext().has_value());
    EXPECT_EQ(s.nowUs(), 0.0);

    s.schedule(ID::halfline, 31.7778);
    s.schedule(ID::tomPIT, 100);
    // The clock is still 0 here, so the time remaining equals the absolute due time.
    EXPECT_DOUBLE_EQ(s.timeToNextEvent(), 31.7778);
    EXPECT_EQ(s.scheduledTime(ID::tomPIT), 100.0);
    EXPECT_FALSE(s.scheduledTime(ID::uart).has_value());
    EXPECT_EQ(s.dispatchNext(), ID::halfline);
    // Dispatching moves the clock to the time of the event, exactly and without rounding, which is
    // why plain equality is enough.
    EXPECT_EQ(s.nowUs(), 31.7778);
    EXPECT_EQ(s.size(), 1);

    // Re-arming never leaves two entries of one id; a past time reports 0, not negative.
    s.schedule(ID::tomPIT, 5);
    // The entry for tomPIT goes from 100 to 5 and then to 6, both behind the clock at 31.7778. The
    // remaining time would be 6 - 31.7778 = -25.7778 and is reported as 0.
    s.schedule(ID::tomPIT, 6);
    EXPECT_EQ(s.size(), 1);
    EXPECT_EQ(s.timeToNextEvent(), 0.0);
    EXPECT_EQ(s.dispatchNext(), ID::tomPIT);
    EXPECT_EQ(s.nowUs(), 31.7778);  // a late event never moves the clock back
    // A dispatch that finds nothing must leave the clock where the last event put it.
    EXPECT_FALSE(s.dispatchNext().has_value());
    EXPECT_EQ(s.nowUs(), 31.7778);
    EXPECT_EQ(EventScheduler::order.size(), 6u);
    EXPECT_EQ(EventScheduler::order[4], ID::i2s);
}

// The expected figures for one region. The clock rates are in Hz, and halflineClocks is the whole
// number of system clocks in one halfline.
struct RegionCase {
    VideoRegion region;
    double systemHz, m68kHz, halflineUs;
    int halflines;
    double fieldRate, halflineClocks;
};

// In both rows the 68000 rate is exactly half the system rate, for example 26,590,906 / 2 =
// 13,295,453.
TEST(JaguarClock, RatesAndConversionsPerRegion) {
    const RegionCase cases[] = {
        {VideoRegion::ntsc, 26'590'906, 13'295'453, 31.7778, 524, JaguarClock::fieldRateNTSC, 845},
        {VideoRegion::pal, 26'593'900, 13'296'950, 32.0, 624, JaguarClock::fieldRatePAL, 851},
    };
    for (const RegionCase& c : cases) {
        // Adds the region's number to any failure message, since both rows share the same checks.
        SCOPED_TRACE(int(c.region));
        EXPECT_EQ(JaguarClock::systemHz(c.region), c.systemHz);
        EXPECT_EQ(JaguarClock::m68kHz(c.region), c.m68kHz);
        EXPECT_NEAR(JaguarClock::riscCycleNs(c.region), 1e9 / c.systemHz, 1e-9);
        EXPECT_NEAR(JaguarClock::m68kCycleNs(c.region), 1e9 / c.m68kHz, 1e-9);
        EXPECT_EQ(JaguarClock::halflinePeriodUs(c.region), c.halflineUs);
        EXPECT_EQ(JaguarClock::halflinesPerField(c.region), c.halflines);
        EXPECT_NEAR(JaguarClock::fieldRate(c.region), c.fieldRate, 1e-4);
        // The NTSC product is 31.7778 * 26.590906 = 845.0005 and the PAL one is 32 * 26.5939 =
        // 851.005, so the expected counts are the whole parts.
        EXPECT_EQ(JaguarClock::halflineRiscCycles(c.region), c.halflineClocks);
        // A halfline in clocks, truncated; one second is the whole rate.
        EXPECT_EQ(JaguarClock::usecToRiscCycles(c.region, c.halflineUs), uint64_t(c.halflineClocks));
        EXPECT_EQ(JaguarClock::usecToRiscCycles(c.region, 1'000'000), uint64_t(c.systemHz));
        EXPECT_EQ(JaguarClock::usecToM68kCycles(c.region, 1'000'000), uint64_t(c.m68kHz));
        // One microsecond is about 13.3 clocks of the 68000 in both regions, so this shows that
        // the fraction is dropped.
        EXPECT_EQ(JaguarClock::usecToM68kCycles(c.region, 1.0), 13u);
        // The way back starts from the truncated count, so it cannot hit the period exactly. For
        // PAL 851 clocks give about 31.9998 us, within the tolerance.
        EXPECT_NEAR(JaguarClock::riscCyclesToUsec(c.region, c.halflineClocks), c.halflineUs, 0.001);
        // Spans a plain cast could not convert are 0 or the largest count.
        EXPECT_EQ(JaguarClock::usecToRiscCycles(c.region, -5), 0u);
        // Converting NaN or an out-of-range double to an integer is undefined in C++, so such
        // spans have to be caught before the cast.
        EXPECT_EQ(JaguarClock::usecToRiscCycles(c.region, std::nan("")), 0u);
        EXPECT_EQ(JaguarClock::usecToRiscCycles(c.region, 1e300), std::numeric_limits<uint64_t>::max());
    }
}

// The tests use these bytes as the scheduler's identity: two schedulers count as equal when their
// records are.
std::vector<uint8_t> save(const EventScheduler& s) {
    StateWriter w;
    s.saveState(w);
    return w.data;
}

// Leaves the clock at 31.7778 with i2s and tomPIT both due at 40, i2s first. A record of this
// state exercises a non-zero clock and the order of equal times together.
EventScheduler busy() {
    EventScheduler s;
    s.schedule(ID::halfline, 31.7778);
    s.schedule(ID::i2s, 40);
    s.schedule(ID::tomPIT, 40);
    s.dispatchNext();
    return s;
}

TEST(EventSchedulerState, RoundTripIsByteIdenticalAndKeepsTheOrder) {
    const EventScheduler s = busy();
    const auto bytes = save(s);
    // nowUs, count 2, then (time, id) per entry.
    ASSERT_EQ(bytes.size(), 8u + 4 + 2 * 9);
    // The target starts with an entry of its own, so loading has to replace what is there and not
    // add to it. If uart survived, the dispatches below would return it first.
    EventScheduler t;
    t.schedule(ID::uart, 1);
    StateReader r(bytes);
    ASSERT_TRUE(t.loadState(r));
    EXPECT_EQ(save(t), bytes);
    EXPECT_EQ(t.nowUs(), 31.7778);
    EXPECT_EQ(t.dispatchNext(), ID::i2s);
    EXPECT_EQ(t.dispatchNext(), ID::tomPIT);
    EXPECT_FALSE(t.dispatchNext().has_value());
}

// write fills the record to be refused. It is a function so that a row can also stop in the middle
// of an entry.
struct BadRecord {
    const char* name;
    std::function<void(StateWriter&)> write;
};

class EventSchedulerBadRecord : public ::testing::TestWithParam<BadRecord> {};

// The scheduler already holds a clock and two entries, so a load that stored part of a record
// before refusing it would show up in the second save.
TEST_P(EventSchedulerBadRecord, IsRefusedAndChangesNothing) {
    EventScheduler s = busy();
    const auto before = save(s);
    StateWriter w;
    GetParam().write(w);
    StateReader r(w.data);
    EXPECT_FALSE(s.loadState(r));
    EXPECT_EQ(save(s), before);
}

// Writes a record in the layout that saveState uses. A negative count means the true length of the
// list; an explicit one lets the header promise more entries than follow.
void entries(StateWriter& w, double now, std::vector<std::pair<double, int>> list, int count = -1) {
    w.f64(now);
    w.u32(uint32_t(count < 0 ? int(list.size()) : count));
    for (auto [t, id] : list) {
        w.f64(t);
        w.u8(uint8_t(id));
    }
}

const double inf = std::numeric_limits<double>::infinity();

// Apart from the rows that cut the record short, each row is complete and breaks a rule on its
// values. RepeatedId, for instance, keeps its times rising from 1 to 2, so only the id can be the
// reason for refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, EventSchedulerBadRecord,
    ::testing::Values(
        BadRecord{"Empty", [](StateWriter&) {}},
        BadRecord{"SevenEntries", [](StateWriter& w) {
                      // Only the ids 0 to 5 are valid, so a seventh entry cannot avoid repeating
                      // one.
                      entries(w, 0, {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 0}});
                  }},
        BadRecord{"IdSix", [](StateWriter& w) { entries(w, 0, {{1, 6}}); }},
        BadRecord{"RepeatedId", [](StateWriter& w) { entries(w, 0, {{1, 2}, {2, 2}}); }},
        BadRecord{"OutOfOrder", [](StateWriter& w) { entries(w, 0, {{5, 0}, {4, 1}}); }},
        BadRecord{"NaNTime", [](StateWriter& w) { entries(w, 0, {{std::nan(""), 0}}); }},
        BadRecord{"InfiniteTime", [](StateWriter& w) { entries(w, 0, {{1, 0}, {inf, 1}}); }},
        BadRecord{"NegativeTime", [](StateWriter& w) { entries(w, 0, {{-1, 0}}); }},
        BadRecord{"NaNClock", [](StateWriter& w) { entries(w, std::nan(""), {}); }},
        BadRecord{"InfiniteClock", [](StateWriter& w) { entries(w, inf, {{1, 0}}); }},
        BadRecord{"ShortEntry", [](StateWriter& w) {
                      // The header announces two entries, but the second has only its eight time
                      // bytes and lacks the id byte, so the record ends one byte early.
                      entries(w, 0, {{1, 0}}, 2);
                      w.f64(2);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
