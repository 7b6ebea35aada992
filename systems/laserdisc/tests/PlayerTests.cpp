// The LD-V1000 model: command sequences, search and play, timed stops, strobes, audio
// switches and the checks on loaded states.
#include "systems/laserdisc/LDV1000.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantile;
using namespace vantile::laserdisc;
using Mode = LDV1000::Mode;

namespace {

// One field at 59.94 a second, in cycles of a 4 MHz clock: 4,000,000 / 59.94 is about 66733. The
// cycle counts below use the same scale, 4 to the microsecond.
constexpr uint64_t fieldCycles = 66733;

// Drives the player the way the board does, one field at a time.
struct Rig {
    LDV1000 p{54000, 4.0};
    uint64_t now = 1000;
    Rig() { p.reset(now); }
    // Time doesn't move between the bytes, so a whole command sequence carries the same cycle
    // stamp and no event runs in between.
    void send(std::initializer_list<int> bytes) {
        for (int b : bytes) p.write(static_cast<uint8_t>(b), now);
    }
    // The track is fetched before the frame number is read from it, both at fixed points in the
    // field. Time then moves on, and the events that fell due during the field run together at its
    // end.
    void field() {
        p.fetchTrack(now + 4194);
        p.readVBI(now + 4957);
        now += fieldCycles;
        p.runEvents(now);
    }
    // Fields until `done`, at most `limit`.
    template <class F>
    int until(F done, int limit = 200) {
        // The condition is checked before each field, so the result is the number of fields run, 0
        // if it held at once. It isn't checked again after the last field: a condition first met
        // by that field still gives -1.
        for (int i = 0; i < limit; ++i) {
            if (done()) return i;
            field();
        }
        return -1;
    }
};

TEST(LDV1000, SearchForFrame123NeedsReadyBytes) {
    Rig r;
    // Each code is followed by 0xFF, which readies the player for the next one: 1, 2, 3, then
    // search. The final 0xFF also sets bit 7 of the status, making 0x50 into 0xD0.
    r.send({0x0F, 0xFF, 0x8F, 0xFF, 0x4F, 0xFF, 0xF7, 0xFF});
    EXPECT_EQ(r.p.mode, Mode::search);
    EXPECT_EQ(r.p.searchFrame, 123);
    EXPECT_EQ(r.p.status, 0xD0);

    Rig bare;
    // Without 0xFF in between, only the first code is taken. The later digits and the search are
    // ignored, so the player stays parked.
    bare.send({0x0F, 0x8F, 0x4F, 0xF7});
    EXPECT_EQ(bare.p.digits, (std::vector<int64_t>{1}));
    EXPECT_EQ(bare.p.mode, Mode::park);
    EXPECT_EQ(bare.p.searchFrame, -1);
}

TEST(LDV1000, SearchForwardHalvesTheGapThenCreeps) {
    Rig r;
    r.p.mode = Mode::stop;
    r.send({0x0F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0xF7, 0xFF});
    std::vector<int64_t> tracks;
    const int fields = r.until([&] {
        // Recorded before each field, so tracks[n] is the position after n fields. Half of the
        // remaining gap is covered each time: at 500 the gap is 500, giving 750, then 250, giving
        // 875.
        tracks.push_back(r.p.track);
        return r.p.mode == Mode::stop;
    });
    ASSERT_GT(fields, 0);
    EXPECT_EQ(tracks[1], 500);
    EXPECT_EQ(tracks[2], 750);
    EXPECT_NEAR(static_cast<double>(tracks[3]), 875, 1);
    EXPECT_EQ(r.p.status, 0xD0);
    EXPECT_EQ(r.p.currentFrame, 1000);
    EXPECT_FALSE(r.p.videoEnabled);  // off during the search ...
    // The return value is ignored on purpose, because with this limit the third field could switch
    // the video on and still give -1.
    r.until([&] { return r.p.videoEnabled; }, 3);
    EXPECT_TRUE(r.p.videoEnabled);   // ... back on the next field 1
    EXPECT_EQ(r.p.field, 1);
}

TEST(LDV1000, SearchBackOneFrameJumpsTwoThenCreeps) {
    Rig r;
    r.p.mode = Mode::stop;
    r.p.track = r.p.currentFrame = 500;
    r.send({0x2F, 0xFF, 0x5F, 0xFF, 0x5F, 0xFF, 0xF7, 0xFF});  // 499
    r.field();
    // A target one frame back is overshot to 498, so the last step to 499 is made forwards.
    EXPECT_EQ(r.p.track, 498);
    ASSERT_GE(r.until([&] { return r.p.mode == Mode::stop; }), 0);
    EXPECT_EQ(r.p.currentFrame, 499);
}

TEST(LDV1000, TimedStopResumesWithThePreviousStatus) {
    Rig r;
    r.send({0xFD, 0xFF});
    ASSERT_EQ(r.p.status, 0xE4);
    // A digit before the stop code makes the stop timed: 5 tenths of a second are 2,000,000
    // cycles, and the player must not resume one cycle earlier.
    r.send({0xAF, 0xFF, 0xFB, 0xFF});  // 5 tenths
    EXPECT_EQ(r.p.mode, Mode::stop);
    r.p.runEvents(r.now + 1999999);
    EXPECT_EQ(r.p.mode, Mode::stop);
    r.p.runEvents(r.now + 2000000);
    EXPECT_EQ(r.p.mode, Mode::play);
    EXPECT_EQ(r.p.status, 0x64);  // as before the stop, ready flag of that moment

    Rig again;
    // The second stop has no digits and cancels the pending resume, so the player is still stopped
    // at 3,000,000 cycles, well past the 2,000,000 of the first.
    again.send({0xFD, 0xFF, 0xAF, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF});
    again.p.runEvents(again.now + 3000000);
    EXPECT_EQ(again.p.mode, Mode::stop);
}

TEST(LDV1000, AutostopAheadPlaysBehindSearches) {
    Rig r;
    r.send({0xFD, 0xFF});
    r.until([&] { return r.p.currentFrame >= 10; });
    r.send({0x4F, 0xFF, 0x3F, 0xFF, 0xF3});  // 30
    EXPECT_EQ(r.p.status, 0x54);
    ASSERT_GE(r.until([&] { return r.p.mode == Mode::stop; }), 0);
    EXPECT_EQ(r.p.currentFrame, 30);
    EXPECT_EQ(r.p.status, 0x65);  // bit 7 clear: no 0xFF after 0xF3

    // The leading 0xFF completes the 0xF3 sent above; without it the digit 1 would be ignored.
    // Frame 10 is behind the current 30, so the same command now searches instead of playing on.
    r.send({0xFF, 0x0F, 0xFF, 0x3F, 0xFF, 0xF3});  // 10, behind
    EXPECT_EQ(r.p.mode, Mode::search);
    EXPECT_EQ(r.p.searchFrame, 10);
    EXPECT_EQ(r.p.status, 0x50);
}

TEST(LDV1000, SkipThirtyFramesEndsInAStill) {
    Rig r;
    r.p.mode = Mode::stop;
    r.p.track = r.p.currentFrame = 100;
    r.send({0xB3, 0xFF});
    ASSERT_GE(r.until([&] { return r.p.mode == Mode::stop; }), 0);
    EXPECT_EQ(r.p.currentFrame, 130);
    // Fields alternate, so two of them are sure to include a field 1, where the picture comes
    // back. The track must not move meanwhile.
    r.field();
    r.field();
    EXPECT_TRUE(r.p.videoEnabled);
    EXPECT_EQ(r.p.track, 130);
}

TEST(LDV1000, ReportedFrameNumbersAndDigits) {
    struct Case {
        int64_t track, reported;
    };
    // With a last frame of 1000, a track past it is reported as 54000 and a negative one as 0,
    // while 1000 itself is still reported as it is.
    for (Case c : {Case{1001, 54000}, Case{1200, 54000}, Case{1000, 1000}, Case{1, 1}, Case{0, 0}, Case{-5, 0}}) {
        LDV1000 p(1000, 4.0);
        p.reset(0);
        p.mode = Mode::stop;
        p.track = c.track;
        p.readVBI(10);
        EXPECT_EQ(p.currentFrame, c.reported) << c.track;
    }
    Rig r;
    // Six digits are sent but only five are kept, so the last one doesn't change the number.
    r.send({0x0F, 0xFF, 0x8F, 0xFF, 0x4F, 0xFF, 0x2F, 0xFF, 0xAF, 0xFF, 0x6F, 0xFF});
    EXPECT_EQ(r.p.number(), 12345);
}

TEST(LDV1000, StrobesEveryFieldAndEvery21msParked) {
    Rig r;
    r.send({0xFD, 0xFF});
    // Strobes are active low and timed from the track fetch: status falls after 2000 cycles (500
    // microseconds) and stays low for 104, then command falls 112 later and stays low for 100.
    const uint64_t start = r.now;
    r.p.fetchTrack(start + 4194);
    r.p.runEvents(start + 4194 + 1999);
    EXPECT_TRUE(r.p.statusStrobe);
    r.p.runEvents(start + 4194 + 2000);
    EXPECT_FALSE(r.p.statusStrobe);
    r.p.runEvents(start + 4194 + 2104);
    EXPECT_TRUE(r.p.statusStrobe);
    EXPECT_TRUE(r.p.commandStrobe);
    r.p.runEvents(start + 4194 + 2216);
    EXPECT_FALSE(r.p.commandStrobe);
    r.p.runEvents(start + 4194 + 2316);
    EXPECT_TRUE(r.p.commandStrobe);

    r.send({0xF9, 0xFF});  // park: the next pulse 21 ms after
    const uint64_t parked = r.now;
    EXPECT_EQ(r.p.status, 0xFC);
    r.p.runEvents(parked + 83999);
    EXPECT_TRUE(r.p.statusStrobe);
    r.p.runEvents(parked + 84000);
    EXPECT_FALSE(r.p.statusStrobe);
    // One call runs the whole first pulse and the start of the second. Pulses repeat every 84,000
    // cycles from falling edge to falling edge, so the next event is the status rising 104 cycles
    // later.
    r.p.runEvents(parked + 84000 + 84000);
    EXPECT_FALSE(r.p.statusStrobe);
    EXPECT_EQ(r.p.nextEventCycles(), parked + 84000 + 84000 + 104);
}

TEST(LDV1000, AudioOnlyAtNormalSpeedOnField1) {
    struct Case {
        int command;
        bool on;
    };
    for (Case c : {Case{0xFD, true}, Case{0xA3, true}, Case{0xA2, false}, Case{0xA4, false}}) {
        Rig r;
        r.send({c.command, 0xFF});
        // Two fields, so that a field 1, the only one where the switches take effect, is among
        // them.
        r.field();
        r.field();
        EXPECT_EQ(r.p.audioOn[0], c.on) << std::hex << c.command;
        EXPECT_EQ(r.p.audioOn[1], c.on);
    }
    Rig r;
    r.send({0xFD, 0xFF, 0xF4, 0xFF, 0x8F, 0xFF, 0xFC, 0xFF});  // left toggled off, right to even = off
    r.field();
    r.field();
    EXPECT_EQ(r.p.audioOn, (std::array<bool, 2>{false, false}));
    r.send({0xF4, 0xFF});
    r.field();
    EXPECT_TRUE(r.p.audioOn[0]);
    r.send({0xF4, 0xFF});
    r.field();  // a field 0: the switches are not read
    EXPECT_TRUE(r.p.audioOn[0]);
    r.field();
    EXPECT_FALSE(r.p.audioOn[0]);
}

TEST(LDV1000, StateRoundTripAndRefusals) {
    Rig r;
    // Leaves exactly one digit pending. The offsets below count on it: 8 bytes for the number of
    // digits and 8 for the digit itself, so another sequence here would shift every later field.
    r.send({0xFD, 0xFF, 0x0F, 0xFF});
    r.field();
    StateWriter w;
    r.p.save(w);
    {
        LDV1000 q(54000, 4.0);
        StateReader rd(w.data);
        q.load(rd, r.now);
        ASSERT_TRUE(rd.ok());
        // Nothing may be left over, and saving again must give the same bytes, so load and save
        // agree on every field they write.
        EXPECT_EQ(rd.remaining(), 0);
        StateWriter again;
        q.save(again);
        EXPECT_EQ(again.data, w.data);
    }
    // Offsets of the fields the checks guard.
    const size_t digits = 3 + 24, afterDigits = digits + 8 + 8, track = afterDigits + 8 + 16 + 8 + 2;
    const size_t playSpeed = afterDigits + 8 + 16;
    // Overwrites eight bytes, lowest first, in a copy of the good state and loads it into a fresh
    // player, so each case differs from a valid state in one value only.
    auto refused = [&](size_t at, int64_t value, uint64_t now) {
        std::vector<uint8_t> s = w.data;
        for (int i = 0; i < 8; ++i) s[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
        LDV1000 q(54000, 4.0);
        StateReader rd(s);
        q.load(rd, now);
        return rd.failed();
    };
    // The track may run 200 past the last frame of 54000, and one more is refused.
    EXPECT_FALSE(refused(track, 54200, r.now));
    EXPECT_TRUE(refused(track, 54201, r.now));
    EXPECT_TRUE(refused(track, -201, r.now));
    // Speeds and the slider's fraction of a track: finite is not enough, each must lie
    // where a running player keeps it (a fraction of 1.2e142 overflowed the conversion
    // to a track on the next field).
    const size_t sliderSpeed = track + 16, sliderAccumulator = track + 24;
    const struct {
        size_t at;
        double value;
        bool refused;
    } floats[] = {
        {playSpeed, std::numeric_limits<double>::quiet_NaN(), true},
        {playSpeed, 5.0, false},
        {playSpeed, 5.5, true},
        {playSpeed, -1.0, true},
        {sliderSpeed, 0.25, false},
        {sliderSpeed, 1e7, true},
        {sliderSpeed, -0.5, true},
        {sliderAccumulator, 0.75, false},
        {sliderAccumulator, 1.2e142, true},
        {sliderAccumulator, 1.0, true},
        {sliderAccumulator, -0.25, true},
        {sliderAccumulator, std::numeric_limits<double>::infinity(), true},
    };
    // The doubles are passed as their bit patterns, so the same byte patching serves whole numbers
    // and fractions.
    for (const auto& f : floats)
        EXPECT_EQ(refused(f.at, std::bit_cast<int64_t>(f.value), r.now), f.refused) << f.at << " = " << f.value;
    // A count of 6 is refused because a number holds at most five digits.
    EXPECT_TRUE(refused(digits, 6, r.now));
    // lastNow more than a second from the CPU's time.
    LDV1000 q(54000, 4.0);
    StateReader bad(w.data);
    q.load(bad, r.now + 10'000'000);
    EXPECT_TRUE(bad.failed());
}

TEST(LDV1000, StateEventTimesStayNearTheCPU) {
    // A pending strobe and a timed resume, at the state's end: count, then cycle and kind each.
    auto stateWith = [](uint64_t strobeAt, uint64_t resumeAt) {
        LDV1000 p(54000, 4.0);
        p.reset(1000);
        // Replaces whatever reset queued, so the state holds just these two events.
        p.events = {{strobeAt, LDV1000::Event::statusLow}, {resumeAt, LDV1000::Event::resumeFromStop}};
        // Matches the time given to load, so that only the event times can cause a refusal.
        p.lastNow = 1000;
        StateWriter w;
        p.save(w);
        LDV1000 q(54000, 4.0);
        StateReader r(w.data);
        q.load(r, 1000);
        return r.ok();
    };
    // A resume may lie far ahead, here 100 seconds of cycles, while a strobe has just one second:
    // 4,000,001 cycles is one too many.
    EXPECT_TRUE(stateWith(1000 + 2000, 1000 + 400'000'000));  // a 99-second timed stop
    EXPECT_FALSE(stateWith(1000 + 4'000'001, 1000 + 2000));   // a strobe more than a second ahead
    EXPECT_FALSE(stateWith(1000 + 2000, uint64_t(1) << 62));  // a resume no stop reaches
    // Built by hand because the helper's clock stands at 1000, too early for an event to lie a
    // second behind. Here the event at cycle 0 is 5,000,000 cycles old, or 1.25 seconds.
    LDV1000 p(54000, 4.0);
    p.reset(5'000'000);
    p.events.push_back({0, LDV1000::Event::statusHigh});  // more than a second behind
    p.lastNow = 5'000'000;
    StateWriter w;
    p.save(w);
    LDV1000 q(54000, 4.0);
    StateReader r(w.data);
    q.load(r, 5'000'000);
    EXPECT_TRUE(r.failed());
}

}  // namespace
