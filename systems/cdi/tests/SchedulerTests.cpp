// The board's time line: arming order and ties, raster positions, the line-program
// rows, slice lengths, and the checks of a loaded time line.

#include <gtest/gtest.h>

#include "systems/cdi/CDiScheduler.hpp"

namespace {

using namespace vantile;
using namespace vantile::cdi;

constexpr AttoTime as(int64_t v) { return AttoTime::fromAttoseconds(v); }

TEST(CDiScheduler, ArmingOrderAndTies) {
    CDiScheduler s;
    EXPECT_EQ(s.nextTimer(), Timer::timekeeper);  // nothing armed: the lowest kind
    s.arm(Timer::cdicAudio, as(1000), CDiScheduler::sectorPeriod);
    s.arm(Timer::cdicSector, as(1000), CDiScheduler::sectorPeriod);
    s.arm(Timer::lcd, as(2000));
    EXPECT_EQ(s.nextTimer(), Timer::cdicAudio);
    // Re-arming at the same instant moves a kind behind the others.
    s.arm(Timer::cdicAudio, as(1000), CDiScheduler::sectorPeriod);
    EXPECT_EQ(s.nextTimer(), Timer::cdicSector);
    // Two periodic kinds of the same phase keep their order for ever.
    std::vector<Timer> fired;
    for (int i = 0; i < 6; ++i) {
        const Timer k = s.nextTimer();
        s.fire(k, s.due[size_t(k)], [&](Timer kind, AttoTime) { fired.push_back(kind); });
    }
    EXPECT_EQ(fired, (std::vector<Timer>{Timer::cdicSector, Timer::cdicAudio, Timer::lcd, Timer::cdicSector,
                                         Timer::cdicAudio, Timer::cdicSector}));
    EXPECT_TRUE(s.due[size_t(Timer::lcd)].isNever());  // one-shot
    // Never plus a period stays never; a disarmed kind never fires.
    EXPECT_EQ(AttoTime::never() + CDiScheduler::frame, AttoTime::never());
    s.disarm(Timer::cdicAudio);
    s.disarm(Timer::cdicSector);
    EXPECT_EQ(s.nextTimer(), Timer::timekeeper);
    EXPECT_TRUE(s.due[0].isNever());
}

TEST(CDiScheduler, NowAndCuttingTheSlice) {
    CDiScheduler s;
    AttoTime cpu = AttoTime::fromCycles(5000);
    int cuts = 0;
    s.processorTime = [&] { return cpu; };
    s.cutSlice = [&] { ++cuts; };
    EXPECT_EQ(s.now(), cpu);
    s.arm(Timer::vblank, as(CDiScheduler::frameAS));
    s.cpuRunning = true;
    s.arm(Timer::slaveInterrupt, cpu + as(100'000'000'000'000));  // earlier than the frame end
    EXPECT_EQ(cuts, 1);
    s.arm(Timer::lcd, as(CDiScheduler::frameAS) + as(1));  // later: the slice stands
    EXPECT_EQ(cuts, 1);
    // Inside an event, now is its due time even when the processor ran past it.
    cpu = AttoTime::fromCycles(9000);
    s.fire(Timer::slaveInterrupt, AttoTime::fromCycles(7000), [&](Timer, AttoTime) {
        EXPECT_EQ(s.now().cycles(), 7000);
    });
    EXPECT_EQ(s.now(), cpu);
}

TEST(CDiScheduler, RasterPositions) {
    CDiScheduler s;
    AttoTime cpu = AttoTime::zero();
    s.processorTime = [&] { return cpu; };
    struct Case {
        int64_t nowAS;  // after the frame start
        int64_t row, dot;
        int64_t answerAS;  // after the frame start
    };
    const int64_t F = CDiScheduler::frameAS, R = CDiScheduler::rowAS, D = CDiScheduler::dotAS;
    for (const Case& c : {Case{0, 0, 0, F}, Case{D / 4, 0, 0, F}, Case{0, 64, 784, 64 * R + 784 * D},
                          Case{64 * R + 784 * D - D / 4, 64, 784, F + 64 * R + 784 * D},
                          Case{64 * R + 784 * D - D, 64, 784, 64 * R + 784 * D}, Case{3 * F + 5, 1, 0, 3 * F + R}}) {
        s.vblankStart = AttoTime::fromCycles(1'000'000);
        cpu = s.vblankStart + as(c.nowAS);
        EXPECT_EQ(s.timeUntilPos(c.row, c.dot), s.vblankStart + as(c.answerAS)) << c.nowAS << " " << c.row;
    }
    // While firing the frame end, the frame start is exactly one frame later.
    s.arm(Timer::vblank, as(F));
    s.fire(Timer::vblank, as(F), [&](Timer, AttoTime at) {
        s.vblankStart = at;
        s.arm(Timer::vblank, s.timeUntilPos(0, 0));
    });
    EXPECT_EQ(s.due[size_t(Timer::vblank)], as(2 * F));

    // Line programs: the next line's first row, wrapping to the first display line.
    s.vblankStart = AttoTime::zero();
    struct Row {
        int64_t at;
        int64_t next;
    };
    for (const Row& r : {Row{64 * R + 784 * D, 66}, Row{65 * R, 66}, Row{622 * R + 784 * D, 64}, Row{F + 64 * R, 66}}) {
        EXPECT_EQ(s.nextDCARow(as(r.at), 32, 312), r.next) << r.at;
    }
}

TEST(CDiScheduler, SliceLengths) {
    struct Case {
        AttoTime from, to;
        int64_t cycles;
    };
    const AttoTime t0{3, 500};
    for (const Case& c : {Case{t0, t0, 0}, Case{t0, t0 + as(66'666'666'665), 0}, Case{t0, t0 + as(66'666'666'666), 1},
                          Case{t0, t0 + as(3 * 66'666'666'666 - 25), 3}, Case{t0, t0 + as(3 * 66'666'666'666 - 31), 2},
                          Case{t0, t0 + AttoTime{2, 0}, 30'000'000}, Case{t0, AttoTime::never(), INT64_MAX},
                          Case{t0 + as(5), t0, 0}}) {
        EXPECT_EQ(CDiScheduler::sliceCycles(c.from, c.to), c.cycles) << c.to.attoseconds;
    }
}

TEST(CDiScheduler, StateRoundTripsAndRefusesImpossibleTimes) {
    CDiScheduler s;
    s.arm(Timer::timekeeper, CDiScheduler::second, CDiScheduler::second);
    s.arm(Timer::vblank, CDiScheduler::frame);
    s.arm(Timer::cdicSector, CDiScheduler::sectorPeriod, CDiScheduler::sectorPeriod);
    s.scanlineVpos = 100;
    StateWriter w;
    s.save(w);
    CDiScheduler t;
    StateReader r(w.data);
    ASSERT_TRUE(t.load(r, AttoTime::fromCycles(1000)));
    EXPECT_EQ(r.remaining(), 0);
    StateWriter again;
    t.save(again);
    EXPECT_EQ(again.data, w.data);

    // Field offsets: kind k at 40k (due seconds, due attoseconds, sequence, period
    // seconds, period attoseconds); then armings, vblankStart and scanlineVpos.
    const size_t tail = 40 * timerCount;
    auto at = [](int kind, int field) { return size_t(40 * kind + 8 * field); };
    struct Bad {
        const char* what;
        size_t offset;
        int64_t value;
    };
    const int vb = int(Timer::vblank), sector = int(Timer::cdicSector);
    for (const Bad& bad : {Bad{"fraction too large", at(sector, 1), AttoTime::perSecond},
                           Bad{"negative seconds", at(sector, 0), -1},
                           Bad{"frame end disarmed", at(vb, 0), INT64_MAX},
                           Bad{"frame end too late", at(vb, 1), 2 * CDiScheduler::frameAS},
                           Bad{"due beyond the horizon", at(sector, 0), 17},
                           Bad{"period of one attosecond", at(sector, 4), 1},
                           Bad{"period beyond the horizon", at(sector, 3), 17},
                           Bad{"raster row", tail + 24, 624},
                           Bad{"frame start ahead of the machine", tail + 8, 1}}) {
        auto bytes = w.data;
        for (int i = 0; i < 8; ++i) bytes[bad.offset + size_t(i)] = uint8_t(uint64_t(bad.value) >> (8 * i));
        CDiScheduler target;
        target.arm(Timer::lcd, CDiScheduler::lcdPeriod);
        StateWriter before;
        target.save(before);
        StateReader rr(bytes);
        EXPECT_FALSE(target.load(rr, AttoTime::fromCycles(1000))) << bad.what;
        StateWriter after;
        target.save(after);
        EXPECT_EQ(after.data, before.data) << bad.what;
    }
}

}  // namespace
