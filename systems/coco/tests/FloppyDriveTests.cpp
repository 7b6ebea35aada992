// The drive: rotation and the index pulse, the head's step limits, noise from
// unformatted stretches, flux written back into the track buffers, and its state.
#include "systems/coco/FloppyDrive.hpp"
#include "systems/coco/tests/DiskRig.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::coco;
using chips::microseconds;

namespace {

// No track holds flux. finishLoading comes last, so that a later store counts as a write to the
// disk.
FloppyImage blankImage() {
    FloppyImage image(42, 2);
    image.finishLoading();
    return image;
}

// Drives the drive's own index timer up to `until`.
void runIndex(test::RigClock& clock, FloppyDrive& drive, DiskTime until) {
    for (;;) {
        const DiskTime d = clock.due[index0];
        if (d.isNever() || d > until) break;
        clock.now = d;
        // Cleared before the call, because indexResync arms the same timer for the next edge;
        // clearing it afterwards would stop the rotation.
        clock.due[index0] = DiskTime::never();
        drive.indexResync();
    }
    clock.now = until;
}

}  // namespace

TEST(FloppyDrive, FreshDriveIsOffAndNotReady) {
    test::RigClock clock;
    FloppyDrive drive(0, clock, index0);
    EXPECT_EQ(drive.idx, 0);
    // `ready` is active low: true means the drive is not ready, just as `mon` at 1 means the motor
    // is off.
    EXPECT_TRUE(drive.ready);
    EXPECT_EQ(drive.mon, 1);
    EXPECT_TRUE(drive.nextTransition(clock.now).isNever());
    // In attoseconds: 0.2 s and about 2.98 ns more. The excess shows up again in the positions of
    // writes that cross the index.
    EXPECT_EQ(drive.revTime, (DiskTime{0, 200'000'002'980'232'224}));
}

TEST(FloppyDrive, IndexPulseAndReadyAfterOneRevolution) {
    test::RigClock clock;
    FloppyDrive drive(0, clock, index0);
    drive.setImage(blankImage());
    std::vector<std::pair<DiskTime, int>> pulses;
    std::vector<DiskTime> readyAt;
    drive.indexPulse = [&](int v) { pulses.emplace_back(clock.now, v); };
    drive.readyChanged = [&](bool v) {
        // Only the change to false is kept, which is the drive becoming ready.
        if (!v) readyAt.push_back(clock.now);
    };
    const DiskTime t = clock.now;
    drive.setMotor(0);
    EXPECT_EQ(drive.idx, 1);
    // Long enough for two revolutions of 0.2 s: the pulse rises at the start, falls 2 ms later and
    // rises again after one revolution, which is also when the drive becomes ready.
    runIndex(clock, drive, t + DiskTime::fromSeconds(0.45));
    ASSERT_GE(pulses.size(), 4u);
    EXPECT_EQ(pulses[0], std::make_pair(t, 1));
    EXPECT_EQ(pulses[1].second, 0);
    EXPECT_NEAR((pulses[1].first - t).toSeconds(), 0.002, 1e-9);
    EXPECT_EQ(pulses[2].second, 1);
    EXPECT_EQ(pulses[2].first, t + drive.revTime);
    ASSERT_EQ(readyAt.size(), 1u);
    EXPECT_EQ(readyAt[0], t + drive.revTime);
    // The motor stopping drops the pulse and raises not-ready.
    drive.setMotor(1);
    runIndex(clock, drive, clock.now + microseconds(10));
    EXPECT_EQ(drive.idx, 0);
    EXPECT_TRUE(drive.ready);
    EXPECT_TRUE(clock.due[index0].isNever());
}

// A step is taken when the level falls to 0, so {0, 0, 0} moves the head once and {0, 1, 0, 1}
// twice. Direction 0 counts up and 1 counts down; at cylinders 0 and 41, the ends of the 42
// tracks, a step outwards leaves the head where it is.
TEST(FloppyDrive, StepLimits) {
    struct Case {
        int dir, startCyl;
        std::vector<int> levels;
        int cylAfter;
    };
    const Case cases[] = {{1, 0, {0, 1}, 0}, {0, 41, {0, 1}, 41}, {0, 5, {0, 0, 0}, 6}, {0, 5, {0, 1, 0, 1}, 7},
                          {1, 5, {0, 1}, 4}};
    for (const auto& c : cases) {
        test::RigClock clock;
        FloppyDrive drive(0, clock, index0);
        drive.cyl = c.startCyl;
        drive.dir = c.dir;
        for (int l : c.levels) drive.step(l);
        EXPECT_EQ(drive.cyl, c.cylAfter) << c.dir << " " << c.startCyl;
    }
}

TEST(FloppyDrive, NoiseOnlyInWeakWindows) {
    test::RigClock clock;
    FloppyDrive drive(0, clock, index0);
    FloppyImage image(42, 2);
    // Track 0: changes at 10 us, 20 us (a short cell) and 60 us (a 40 us cell).
    image.setBuffer(0, 0, {10'000, 20'000, 60'000});
    image.finishLoading();
    drive.setImage(std::move(image));
    drive.setMotor(0);
    const DiskTime start = drive.revolutionStartTime;
    auto at = [&](int64_t ns) { return start + chips::nanoseconds(ns); };
    EXPECT_EQ(drive.nextTransition(at(10'500)), at(20'000));  // a cell under 16 us: no noise
    std::set<int64_t> seen;
    for (int rev = 0; rev < 40; ++rev) {
        // The noise is sampled under 40 revolution numbers, since a single pass hits only some of
        // the windows.
        drive.revolutionCount = static_cast<uint32_t>(rev);
        DiskTime t = at(20'000);
        for (;;) {
            t = drive.nextTransition(t);
            if (t >= at(60'000)) break;
            // Attoseconds to whole microseconds after the change at 20 us.
            seen.insert((t - at(20'000)).attoseconds / 1'000'000'000'000);
        }
    }
    // Noise starts 16 us after the last change, in windows of 4 us with the transition in the
    // middle: 16 + 2 = 18, then every 4 us up to 38. The real change at 40 us ends the gap.
    EXPECT_EQ(seen, (std::set<int64_t>{18, 22, 26, 30, 34, 38}));

    // An unformatted track: transitions only at odd multiples of 2 us, in about half of
    // the 4 us windows, the same ones on a replay.
    drive.step(0);
    drive.step(1);
    ASSERT_EQ(drive.cyl, 1);
    auto sample = [&] {
        std::vector<DiskTime> out;
        DiskTime t = at(0);
        for (int i = 0; i < 500; ++i) out.push_back(t = drive.nextTransition(t));
        return out;
    };
    const auto first = sample();
    for (const auto& t : first) {
        // The time in steps of 2 us, counted from time zero: 1.000006 s gives 500,000 + 3 =
        // 500,003. An odd count is the middle of a 4 us window.
        const int64_t us2 = t.seconds * 500'000 + t.attoseconds / 2'000'000'000'000;
        EXPECT_EQ(t.attoseconds % 2'000'000'000'000, 0);
        EXPECT_EQ(us2 % 2, 1);
    }
    // 500 transitions in about half of the windows span some 1,000 windows; the tolerance admits
    // roughly 833 to 1,250.
    const double windows = (first.back() - first.front()).toSeconds() / 4e-6;
    EXPECT_NEAR(500 / windows, 0.5, 0.1);
    EXPECT_EQ(sample(), first);
}

TEST(FloppyDrive, WritesAcrossTheIndexAndIntoBlankTracks) {
    test::RigClock clock;
    FloppyDrive drive(0, clock, index0);
    drive.setImage(blankImage());
    drive.setMotor(0);
    const DiskTime start = drive.revolutionStartTime;
    auto at = [&](int64_t ns) { return start + chips::nanoseconds(ns); };
    // Blank track: the neutral zone is cut around the written stretch.
    drive.writeFlux(at(1'000'000), at(1'010'000), {at(1'002'000), at(1'006'000)}, 2);
    // The low 28 bits of an entry are its position and the top four its kind: 0 is a flux change,
    // 1 opens an unformatted zone and 3 closes a zone. The zone now ends one unit before the write
    // at 999,999 and opens again at 1,010,000; the last entry closes it at 199,999,999, the last
    // unit of the revolution.
    EXPECT_EQ(drive.image->buffer(0, 0),
              (std::vector<uint32_t>{0x10000000, 0x30000000 | 999'999, 1'002'000, 1'006'000, 0x10000000 | 1'010'000,
                                     0x3BEBC1FF}));
    EXPECT_EQ(drive.image->writtenTracks, (std::set<int>{0}));
    // From 199,990,000 to 10,000: both ends of the track rewritten.
    drive.writeFlux(at(199'990'000), at(200'010'000), {at(199'995'000), at(200'005'000)}, 2);
    const auto& buf = drive.image->buffer(0, 0);
    EXPECT_NE(std::find(buf.begin(), buf.end(), 199'995'000u), buf.end());
    // The revolution is 3 ns longer than 200,000,000 units: the second lands at 4,997.
    EXPECT_NE(std::find(buf.begin(), buf.end(), 4'997u), buf.end());
    // The write ends at 10,000 after the nominal 200,000,000, less the same 3 ns, and the
    // unformatted zone opens again there.
    EXPECT_NE(std::find(buf.begin(), buf.end(), 0x10000000u | 9'997u), buf.end());
    // Compared by position alone: with the kind bits left in, a zone marker would sort behind
    // every flux change.
    EXPECT_TRUE(std::is_sorted(buf.begin(), buf.end(), [](uint32_t a, uint32_t b) {
        return (a & 0x0FFFFFFF) < (b & 0x0FFFFFFF);
    }));
    // A write-protected disk keeps its flux.
    drive.wpt = 1;
    const auto before = drive.image->buffer(0, 0);
    drive.writeFlux(at(50'000'000), at(60'000'000), {}, 0);
    EXPECT_EQ(drive.image->buffer(0, 0), before);
}

TEST(FloppyDrive, StateRoundTripsAndRefusesHostileCounts) {
    test::RigClock clock;
    FloppyDrive drive(0, clock, index0);
    drive.setImage(blankImage());
    drive.setMotor(0);
    // A write and a read first, so that the saved state holds a written track and not just the
    // values of a fresh drive.
    drive.writeFlux(clock.now + microseconds(100), clock.now + microseconds(200), {clock.now + microseconds(150)}, 1);
    drive.nextTransition(clock.now + microseconds(300));
    StateWriter w;
    drive.save(w);
    FloppyDrive other(0, clock, index0);
    other.setImage(blankImage());
    StateReader r(w.data);
    other.load(r);
    ASSERT_TRUE(r.ok());
    StateWriter again;
    other.save(again);
    // Saving the loaded drive again compares every saved field at once, including those the test
    // cannot name.
    EXPECT_EQ(again.data, w.data);

    struct Bad {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // Byte offset of the written-track list, summed from the sizes of the fields saved before it:
    // 163. It and the offsets below follow the order of save, so a field added or moved there must
    // be carried over here.
    const size_t listAt = 7 * 8 + 1 + 8 + 16 + 4 + 16 + 48 + 8 + 4 + 2;
    // Each case overwrites a few bytes in place and keeps the length, so the value itself must be
    // refused. Counts are little-endian: 00 CA 9A 3B is 0x3B9ACA00, or 1,000,000,000.
    const Bad bads[] = {
        {"cylinder 42", 7 * 8 + 1 + 8 + 16 + 4, {42}},
        {"revolution start a year ago", 7 * 8 + 1 + 8, {0, 0, 0, 0, 0, 0, 0, 0}},  // 0 s: far from now
        {"a billion written tracks", listAt, {0, 0xCA, 0x9A, 0x3B}},
        {"a huge entry count", listAt + 16, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& b : bads) {
        SCOPED_TRACE(b.what);
        auto bytes = w.data;
        std::copy(b.bytes.begin(), b.bytes.end(), bytes.begin() + static_cast<long>(b.at));
        FloppyDrive target(0, clock, index0);
        target.setImage(blankImage());
        StateReader rr(bytes);
        target.load(rr);
        EXPECT_FALSE(rr.ok());
        // After a refused load the drive must show the values of one that was never started, not
        // part of the bad state.
        EXPECT_EQ(target.cyl, 0);
        EXPECT_TRUE(target.revolutionStartTime.isNever());
    }
}

TEST(FloppyDrive, DamagedZonesKeepTheirNoiseThroughWrites) {
    test::RigClock clock;
    FloppyDrive drive(0, clock, index0);
    FloppyImage image(42, 2);
    // Kind 2 opens a damaged zone at 50,000,000 and kind 3 closes it at 60,000,000.
    image.setBuffer(0, 0, {1000, 0x20000000 | 50'000'000, 0x30000000 | 60'000'000, 150'000'000});
    image.finishLoading();
    drive.setImage(std::move(image));
    drive.setMotor(0);
    const DiskTime start = drive.revolutionStartTime;
    auto at = [&](int64_t ns) { return start + chips::nanoseconds(ns); };
    // Inside the damaged zone the drive reads noise on the 4 us grid from its start.
    const DiskTime t = drive.nextTransition(at(50'000'000));
    EXPECT_GT(t, at(50'000'000));
    EXPECT_LT(t, at(60'000'000));
    EXPECT_EQ((t - at(50'000'000)).attoseconds % 2'000'000'000'000, 0);
    // A write across it leaves the zone as it was and writes on both sides.
    drive.writeFlux(at(40'000'000), at(70'000'000), {at(45'000'000), at(55'000'000), at(65'000'000)}, 3);
    // Of the three changes written, the one at 55,000,000 falls inside the zone and is dropped;
    // those at 45,000,000 and 65,000,000 are stored on either side of the markers.
    EXPECT_EQ(drive.image->buffer(0, 0),
              (std::vector<uint32_t>{1000, 45'000'000, 0x20000000 | 50'000'000, 0x30000000 | 60'000'000, 65'000'000,
                                     150'000'000}));
}
