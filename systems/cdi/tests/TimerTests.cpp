// The on-chip timer: overflow periods, the live count, the status and control bytes.

#include <gtest/gtest.h>

#include "systems/cdi/SCCTimer.hpp"

namespace {

using namespace vantile;
using namespace vantile::cdi;

struct Rig {
    CDiScheduler scheduler;
    CDiInterrupts interrupts;
    SCCTimer timer{scheduler, interrupts};
    AttoTime cpu = AttoTime::zero();
    Rig() {
        scheduler.processorTime = [this] { return cpu; };
        interrupts.picr1 = 3;
    }
    // Fires timer events up to `until`; returns the overflow times in cycles.
    std::vector<int64_t> runTo(AttoTime until) {
        std::vector<int64_t> at;
        for (;;) {
            const AttoTime due = scheduler.due[size_t(Timer::sccTimer0)];
            if (due > until) break;
            scheduler.fire(Timer::sccTimer0, due, [&](Timer, AttoTime t) {
                at.push_back(t.cycles());
                timer.overflow();
            });
        }
        cpu = until;
        return at;
    }
};

TEST(SCCTimer, OverflowPeriods) {
    struct Case {
        uint16_t reload;
        int64_t period;
    };
    for (const Case& c : {Case{0xFFFF, 96}, Case{0x0000, 6'291'456}, Case{0xFF00, 256 * 96}}) {
        Rig r;
        r.timer.write(1, c.reload, 0xFFFF);  // also starts timer 0 from 0
        const auto at = r.runTo(AttoTime::fromCycles(6'291'456 + 3 * c.period));
        ASSERT_GE(at.size(), 3u) << c.reload;
        EXPECT_EQ(at[0], 6'291'456);
        EXPECT_EQ(at[1] - at[0], c.period) << c.reload;
        EXPECT_EQ(at[2] - at[1], c.period) << c.reload;
        EXPECT_EQ(r.timer.status & 0x80, 0x80);
        EXPECT_TRUE(r.interrupts.timerInt);
        EXPECT_EQ(r.interrupts.ipl, 3);
    }
}

TEST(SCCTimer, LiveCountStatusAndControl) {
    Rig r;
    r.timer.write(1, 0x1234, 0xFFFF);
    r.timer.write(2, 0xFFF0, 0xFFFF);
    EXPECT_NEAR(r.timer.read(2), 0xFFF0, 1);
    r.cpu = AttoTime::fromCycles(96 * 16 - 100);  // 200 half cycles before the overflow
    EXPECT_EQ(r.timer.read(2), 0xFFFF);
    r.cpu = AttoTime::fromCycles(96 * 16);  // the overflow instant
    EXPECT_EQ(r.timer.read(2), 0);
    r.runTo(r.cpu);
    r.cpu = r.cpu + AttoTime::fromCycles(96 * 2);
    EXPECT_EQ(r.timer.read(2), 0x1236);

    // Byte writes: 0x80 to the even byte clears status bit 7 only; the odd byte sets control.
    r.timer.write(0, 0x8080, 0xFF00);
    EXPECT_EQ(r.timer.status, 0);
    EXPECT_EQ(r.timer.control, 0);
    r.timer.write(0, 0x5555, 0x00FF);
    EXPECT_EQ(r.timer.control, 0x55);
    EXPECT_TRUE(r.interrupts.timerInt);  // clearing the status does not withdraw the request

    // Stopped (disarmed): reads give the start value, without overflowing arithmetic.
    r.scheduler.disarm(Timer::sccTimer0);
    EXPECT_EQ(r.timer.read(2), r.timer.timer0);
    r.timer.reset();
    EXPECT_EQ(r.timer.control, 0);
    EXPECT_EQ(r.timer.reload, 0x1234);
}

}  // namespace
