// The WD177x's sequencer against a clock of its own and a drive that only steps and
// reports its lines: command decoding, type I stepping, the register-write delays,
// status and INTRQ/DRQ, force interrupts and reset. The flux path is tested with the
// Color Computer's drive.
#include "chips/wd177x/WD177x.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace vantile;
using namespace vantile::chips;

namespace {

// Timers in a table; run() fires them in time order.
class TestClock final : public DiskClock {
public:
    // Time stands still until run() moves it, so register writes made back to back in a test
    // happen at the same instant.
    DiskTime diskNow() const override { return now; }
    // A negative delay is clamped to zero and falls due at the current time, while a delay of
    // never disarms the timer. Since an armed time is never before now, run() cannot move the
    // clock backwards.
    void diskAdjust(int timer, DiskTime after, int64_t) override {
        if (after.seconds < 0) after = DiskTime::zero();
        due[timer] = after.isNever() ? DiskTime::never() : now + after;
    }
    // A timer that was never adjusted has no entry in the map and counts as unarmed. Using find()
    // keeps the query from adding one.
    bool diskArmed(int timer) const override {
        auto it = due.find(timer);
        return it != due.end() && !it->second.isNever();
    }
    // Fires due timers up to `until`, index pulses of `drive` included.
    template <class Fire>
    void run(DiskTime until, Fire fire) {
        // The earliest timer is looked up afresh on each pass, because a firing may arm or disarm
        // others. Equal times go to the lowest timer number, as the map iterates in ascending
        // order and the comparison is strict.
        for (;;) {
            int best = -1;
            for (auto& [t, d] : due)
                if (!d.isNever() && d <= until && (best < 0 || d < due[best])) best = t;
            if (best < 0) break;
            now = due[best];
            // Disarmed before the callback runs, so that a timer re-armed from inside it keeps its
            // new time.
            due[best] = DiskTime::never();
            fire(best);
        }
        // The clock ends exactly at the limit even if nothing was due, so successive runs add up.
        now = until;
    }
    DiskTime now{1, 0};
    std::map<int, DiskTime> due;
};

// Gives no flux and no index time of its own and reports not ready, so only step pulses, the track
// 0 line and hand-made index pulses reach the controller.
class StepDrive final : public FluxDrive {
public:
    DiskTime nextTransition(DiskTime) override { return DiskTime::never(); }
    void writeFlux(DiskTime, DiskTime, const std::vector<DiskTime>&, size_t) override {}
    DiskTime timeNextIndex() const override { return DiskTime::never(); }
    bool indexLine() const override { return idx; }
    bool atTrackZero() const override { return cyl == 0; }
    bool writeProtected() const override { return false; }
    bool notReady() const override { return true; }
    // The pulse is counted even when the clamp holds the head at cylinder 0 or 41, so a test can
    // tell a surplus step from none.
    void stepPulse(bool outward) override {
        ++steps;
        cyl = std::clamp(cyl + (outward ? -1 : 1), 0, 41);
    }
    // The line level changes before each callback, so a listener that also reads indexLine() sees
    // the same level it was told.
    void pulse() {
        idx = true;
        if (indexPulse) indexPulse(1);
        idx = false;
        if (indexPulse) indexPulse(0);
    }
    int cyl = 0, steps = 0;
    bool idx = false;
};

// Mirrors the two output lines in plain flags. The callbacks capture this, so a rig must stay
// where it was built. The clock is declared before the controller because the controller is
// constructed from a reference to it.
struct Rig {
    Rig() {
        wd.intrqChanged = [this](bool v) {
            intrq = v;
            if (v) ++interrupts;
        };
        wd.drqChanged = [this](bool v) { drq = v; };
    }
    // Times are relative to the current clock, so run(7) followed by run(2) checks the state at 7
    // us and then at 9 us.
    void run(int64_t us) {
        clock.run(clock.now + microseconds(us), [this](int t) { wd.timerFired(t); });
    }
    TestClock clock;
    WD177x wd{clock};
    StepDrive drive;
    bool intrq = false, drq = false;
    int interrupts = 0;
};

}  // namespace

// The first three cases lengthen a run of 0xA1 bytes one at a time, so a mistake in carrying the
// remainder from byte to byte shows at the shortest input that has it. The last one is the
// customary nine-digit check string for this CRC.
TEST(WD177x, CRCMatchesTheReferenceFixture) {
    // Values from Python's binascii.crc_hqx(data, 0xFFFF), the same CRC-16.
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t crc;
    };
    const Case cases[] = {{{0xA1}, 0x443B},
                          {{0xA1, 0xA1}, 0x968B},
                          {{0xA1, 0xA1, 0xA1}, 0xCDB4},
                          {{0xFE}, 0xEF21},
                          {{0xF8}, 0x8FE7},
                          {{0xF9}, 0x9FC6},
                          {{0xFA}, 0xAFA5},
                          {{0xFB}, 0xBF84},
                          {{0xA1, 0xA1, 0xA1, 0xFE, 0x11, 0x00, 0x01, 0x01}, 0x971F},
                          {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x29B1}};
    for (const auto& c : cases) EXPECT_EQ(WD177x::crc16(c.bytes.data(), c.bytes.size()), c.crc);
}

TEST(WD177x, TypeOneCommandsStepAndEnd) {
    struct Case {
        const char* what;
        uint8_t command;
        bool withDrive;
        int startCyl;
        uint8_t track, data;
        int steps;          // step pulses the drive sees
        uint8_t trackAfter;
        int64_t takesUs;    // command start to INTRQ, at most
    };
    // The time limits follow from the step rate: rate bits 0 give 6000 us a step and rate bits 3
    // give 30000 us. A restore from cylinder 3 takes three steps and one more delay before track 0
    // ends it, so 4 * 6000 us plus 100 us of slack.
    const Case cases[] = {
        {"restore at cylinder 0: one step delay, no step", 0x00, true, 0, 5, 0, 0, 0, 6100},
        {"restore from cylinder 3", 0x00, true, 3, 3, 0, 3, 0, 4 * 6000 + 100},
        {"restore without a drive: 255 steps, track 0, no error", 0x03, false, 0, 9, 0, 0, 0, 255 * 30000 + 100},
        {"seek to the same track: no step", 0x10, true, 2, 2, 2, 0, 2, 100},
        {"seek inward 3 tracks", 0x10, true, 0, 0, 3, 3, 3, 3 * 6000 + 100},
        {"step in with update wraps 255 to 0", 0x50, true, 0, 255, 0, 1, 0, 6100},
        {"step out without update keeps the track", 0x60, true, 4, 7, 0, 1, 7, 6100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.drive.cyl = c.startCyl;
        // Without a drive attached the StepDrive hears nothing, which is why that case expects 0
        // pulses although the controller goes through 255 step delays.
        if (c.withDrive) rig.wd.setFloppy(&rig.drive);
        // Set directly rather than through trackW() and dataW(), whose values would land only
        // after a delay and could miss the start of the command.
        rig.wd.track = c.track;
        rig.wd.data = c.data;
        rig.wd.cmdW(c.command);
        // Busy has to show right after the write, before any timer has fired.
        EXPECT_TRUE(rig.wd.statusR() & WD177x::busyBit);
        rig.run(c.takesUs);
        EXPECT_EQ(rig.drive.steps, c.steps);
        EXPECT_EQ(rig.wd.track, c.trackAfter);
        EXPECT_TRUE(rig.intrq);
        // Read once into a variable, because the read itself drops INTRQ and the check below
        // depends on that.
        const uint8_t status = rig.wd.statusR();
        EXPECT_EQ(status & (WD177x::busyBit | WD177x::seekErrorBit), 0);
        EXPECT_FALSE(rig.intrq);  // reading status clears it
    }
}

TEST(WD177x, VerifyWithoutReadyDriveIsASeekError) {
    Rig rig;
    // With forceReady off the controller sees the drive's own line, and StepDrive reports not
    // ready.
    rig.wd.forceReady = false;
    rig.wd.setFloppy(&rig.drive);
    rig.wd.cmdW(0x04);
    // Covers the 6000 us step delay of a restore at cylinder 0, 15000 us more for the verify, and
    // a little slack.
    rig.run(6000 + 15000 + 200);
    EXPECT_TRUE(rig.intrq);
    EXPECT_EQ(rig.wd.statusR() & (WD177x::seekErrorBit | WD177x::notReadyBit | WD177x::busyBit),
              WD177x::seekErrorBit | WD177x::notReadyBit);
}

TEST(WD177x, RegisterWritesTakeEffectAfterTheirDelay) {
    Rig rig;
    rig.wd.trackW(10);
    rig.wd.trackW(20);  // within 8 us: ignored
    rig.wd.sectorW(3);
    rig.wd.sectorW(4);  // within 8 us: replaces the value, keeps the timer
    // At 7 us neither register may have changed. Two microseconds later both have, and the sector
    // shows the second value although its timer was started by the first write.
    rig.run(7);
    EXPECT_EQ(rig.wd.track, 0);
    EXPECT_EQ(rig.wd.sector, 0);
    rig.run(2);
    EXPECT_EQ(rig.wd.track, 10);
    EXPECT_EQ(rig.wd.sector, 4);
    // Single density doubles the delay.
    rig.wd.dden = true;
    rig.wd.trackW(30);
    // The doubled delay is 16 us, so 15 us is still too early and 17 us is enough.
    rig.run(15);
    EXPECT_EQ(rig.wd.track, 10);
    rig.run(2);
    EXPECT_EQ(rig.wd.track, 30);
}

TEST(WD177x, WaitingCommandIgnoresOthersButNotForceInterrupt) {
    Rig rig;
    rig.wd.setFloppy(&rig.drive);
    rig.drive.cyl = 5;
    rig.wd.cmdW(0x40);  // step in
    rig.wd.cmdW(0x60);  // ignored: a command is waiting
    // No time has passed since the first write, so the command is still in the buffer and has not
    // begun.
    EXPECT_EQ(rig.wd.cmdBuffer, 0x40);
    rig.wd.cmdW(0xD0);  // a force interrupt replaces it
    EXPECT_EQ(rig.wd.cmdBuffer, 0xD0);
    rig.run(100);
    // No pulse at all shows that the replaced step command was dropped and not merely postponed.
    EXPECT_EQ(rig.drive.steps, 0);
    EXPECT_EQ(rig.wd.statusR() & WD177x::busyBit, 0);
}

TEST(WD177x, ForceInterruptConditions) {
    Rig rig;
    rig.wd.setFloppy(&rig.drive);
    // 0xD4: INTRQ at every index pulse while idle, until another command.
    rig.wd.cmdW(0xD4);
    rig.run(20);
    EXPECT_FALSE(rig.intrq);
    for (int i = 0; i < 3; ++i) {
        rig.drive.pulse();
        EXPECT_TRUE(rig.intrq) << i;
        // Clearing INTRQ between pulses makes each pass prove a new interrupt rather than a line
        // left high.
        rig.wd.statusR();
        EXPECT_FALSE(rig.intrq);
    }
    rig.wd.cmdW(0xD0);
    rig.run(20);
    // The 0xD0 must have cancelled the index condition, so this pulse goes unanswered.
    rig.drive.pulse();
    EXPECT_FALSE(rig.intrq);
    // 0xD8: at once, and reading status does not clear it.
    rig.wd.cmdW(0xD8);
    rig.run(20);
    EXPECT_TRUE(rig.intrq);
    rig.wd.statusR();
    EXPECT_TRUE(rig.intrq);
    // A force interrupt stops a running command without stepping further.
    Rig busy;
    busy.wd.setFloppy(&busy.drive);
    busy.drive.cyl = 10;
    busy.wd.cmdW(0x00);
    busy.run(6000 + 30);
    // The count is taken in the middle of a restore from cylinder 10. The 50 ms that follow would
    // hold eight more steps at 6 ms each, so an unchanged count means the command really stopped.
    const int steps = busy.drive.steps;
    busy.wd.cmdW(0xD0);
    busy.run(50000);
    EXPECT_EQ(busy.drive.steps, steps);
    EXPECT_EQ(busy.wd.statusR() & WD177x::busyBit, 0);
}

TEST(WD177x, MasterResetRestoresAtTheSlowestRate) {
    Rig rig;
    rig.wd.setFloppy(&rig.drive);
    rig.drive.cyl = 2;
    rig.wd.sector = 9;
    // False holds the chip in reset and true releases it. The restore starts only on release, as
    // the busy check after masterReset(true) shows.
    rig.wd.masterReset(false);
    EXPECT_EQ(rig.wd.sector, 1);
    EXPECT_EQ(rig.wd.command, 0x03);
    rig.wd.trackW(5);  // ignored while held in reset
    // A buffer of -1 means that no write is waiting.
    EXPECT_EQ(rig.wd.trackBuffer, -1);
    rig.wd.masterReset(true);
    EXPECT_TRUE(rig.wd.statusR() & WD177x::busyBit);
    rig.run(10);
    EXPECT_EQ(rig.drive.cyl, 1);  // the first step at once, then one per 30 ms
    rig.run(30000);
    EXPECT_EQ(rig.drive.cyl, 0);
    EXPECT_FALSE(rig.intrq);
    // The head reached cylinder 0 at about 30 ms, but the command ends only after one further 30
    // ms delay, at about 60 ms.
    rig.run(30000);
    EXPECT_TRUE(rig.intrq);
    EXPECT_EQ(rig.wd.statusR() & WD177x::busyBit, 0);
}

TEST(WD177x, TypeTwoWithoutReadyDriveEndsAtOnce) {
    Rig rig;
    rig.wd.forceReady = false;
    // No drive is attached, so with forceReady off the command has to end within 30 us instead of
    // searching for a sector.
    rig.wd.cmdW(0x80);
    rig.run(30);
    EXPECT_TRUE(rig.intrq);
    EXPECT_EQ(rig.wd.statusR() & WD177x::busyBit, 0);
}

TEST(WD177x, StateRoundTripsAndRefusesOutOfRangeValues) {
    Rig rig;
    rig.wd.setFloppy(&rig.drive);
    rig.drive.cyl = 4;
    rig.wd.cmdW(0x01);
    // The state is saved 7 ms into a restore from cylinder 4, so the record describes a running
    // command and not an idle chip.
    rig.run(7000);
    StateWriter w;
    rig.wd.save(w);
    Rig other;
    {
        StateReader r(w.data);
        other.wd.load(r);
        ASSERT_TRUE(r.ok());
        // Nothing left over means that load() consumes exactly what save() wrote.
        EXPECT_EQ(r.remaining(), 0);
    }
    StateWriter again;
    other.wd.save(again);
    EXPECT_EQ(again.data, w.data);

    // Byte offsets of fields in the record: main state at 5, sub state at 13, counter at
    // 35, PLL write count near the end.
    struct Bad {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // The sum of the field sizes ahead of the PLL part, 235 bytes. A change to the record's layout
    // has to be carried into this sum and into the offsets below.
    const size_t pllStart = 5 + 16 + 6 + 56 + 71 * 2 + 1 + 8 + 1;
    const Bad bads[] = {{"main state 9", 5, 9},
                        {"sub state 40", 13, 40},
                        {"step counter 256", 35 + 1, 1},
                        {"sector size 3", 51, 3},
                        {"live state 50", 21 + 6 + 56 + 16, 50},
                        {"PLL increment 141", pllStart + 2, 141},
                        {"PLL slot 42", pllStart + 7, 42},
                        {"33 buffered transitions", pllStart + 7 + 8 + 4 + 32, 33}};
    // Each case spoils one byte of a fresh copy, so a refusal can be due to that field alone.
    for (const auto& b : bads) {
        SCOPED_TRACE(b.what);
        auto bytes = w.data;
        ASSERT_LT(b.at, bytes.size());
        bytes[b.at] = b.value;
        Rig target;
        // A marker that differs from the saved sector. If load() stored fields before checking all
        // of them, it would be lost.
        target.wd.sector = 77;
        StateReader r(bytes);
        target.wd.load(r);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(target.wd.sector, 77);  // untouched
    }
}

TEST(DiskTime, ArithmeticAndNever) {
    const DiskTime never = DiskTime::never();
    const DiskTime half{0, 500'000'000'000'000'000};
    EXPECT_EQ(half + half, (DiskTime{1, 0}));
    EXPECT_EQ((DiskTime{1, 0}) - (DiskTime{0, 1}), (DiskTime{0, 999'999'999'999'999'999}));
    EXPECT_TRUE((half + never).isNever());
    EXPECT_TRUE((never + half).isNever());
    // 999,999,999.6 s plus 0.5 s passes one thousand million seconds, and the sum saturates to
    // never instead of carrying on.
    EXPECT_TRUE((DiskTime{999'999'999, 600'000'000'000'000'000} + half).isNever());
    EXPECT_TRUE((never - half).isNever());
    EXPECT_EQ((half - DiskTime{1, 0}).seconds, -1);  // a negative span stays exact
    EXPECT_LT(half, never);
    EXPECT_LT((DiskTime{0, 5}), (DiskTime{1, 0}));
    // Cycles of a clock: whole seconds first, then the rest in whole attoseconds per cycle.
    EXPECT_EQ(DiskTime::fromCycles(6, 894'886), (DiskTime{0, 6 * (1'000'000'000'000'000'000 / 894'886)}));
    // Two whole seconds' worth of cycles plus one: the seconds come out exact and only the odd
    // cycle is rounded down to whole attoseconds.
    EXPECT_EQ(DiskTime::fromCycles(894'886 * 2 + 1, 894'886), (DiskTime{2, 1'000'000'000'000'000'000 / 894'886}));
    EXPECT_EQ(DiskTime::fromCycles(12000, 2'000'000), microseconds(6000));
    EXPECT_EQ(DiskTime::fromSeconds(1.25), (DiskTime{1, 250'000'000'000'000'000}));
    // 2e9 s lies beyond the range and turns into never instead of overflowing.
    EXPECT_TRUE(DiskTime::fromSeconds(2e9).isNever());
    EXPECT_EQ(nanoseconds(125).times(42), nanoseconds(5250));
    // The attosecond part may not be negative, even where the seconds could make up for it.
    EXPECT_FALSE((DiskTime{5, -1}).valid());
    EXPECT_FALSE((DiskTime{1'000'000'001, 0}).valid());
    EXPECT_TRUE(never.valid());
}
