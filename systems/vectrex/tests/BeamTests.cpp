/*
 * Drives a Beam directly and checks its position, the points it records and its waiting changes.
 * update moves the beam and records a point; schedule and zero leave changes waiting for apply, so
 * the tests look at their effect after it. The saved states are built by hand, field by field, in
 * the order load reads them.
 */
#include "systems/vectrex/Beam.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantile;
using namespace vantile::vectrex;

namespace {
Beam litBeam(int8_t brightness, bool ramp) {
    Beam b;
    b.blank = true;
    b.brightness = brightness;
    b.ramp = ramp;
    return b;
}
}  // namespace

TEST(Beam, SegmentsMoveAndLightAsTheirValuesSay) {
    struct Case {
        const char* what;
        int8_t brightness;
        bool ramp;
        double cycles;
        int64_t dx;
        uint8_t intensity;
    };
    // Movement is the horizontal value times 550 per cycle while the ramp is on: 10 × 550 × 100 =
    // 550000. Intensity is twice the brightness, so 64 gives 128. A thousandth of a cycle would
    // come to 5.5 units, yet no movement is expected, while its point is still recorded.
    const Case cases[] = {{"lit ramp", 64, true, 100, 10 * 550 * 100, 128},
                          {"dark ramp", 0, true, 100, 10 * 550 * 100, 0},
                          {"dot in place", 127, false, 50, 0, 254},
                          {"half a cycle", 64, true, 0.5, 10 * 275, 128},
                          {"a thousandth", 64, true, 0.001, 0, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Beam b = litBeam(c.brightness, c.ramp);
        b.horizontal = 10;
        b.update(c.cycles);
        EXPECT_EQ(b.x - Beam::centreX, c.dx);
        ASSERT_EQ(b.points.size(), 1u);
        EXPECT_EQ(b.points[0].intensity, c.intensity);
        EXPECT_FLOAT_EQ(b.points[0].cycles, static_cast<float>(c.cycles));
    }
}

TEST(Beam, ChangesApplyInOrderAndLateOnesDoNotMove) {
    Beam b = litBeam(64, false);
    b.update(10);
    // The lit beam standing still left a dot here; dropping it means any point found later came
    // from the late changes.
    b.points.clear();
    b.schedule(5, Beam::Code::ramp, 1);  // before lastUpdate: applied without moving
    b.portA = 20;
    b.schedule(6, Beam::Code::dac);
    b.apply(20);
    EXPECT_EQ(b.x, Beam::centreX);
    EXPECT_TRUE(b.ramp);
    EXPECT_EQ(b.horizontal, 20);
    EXPECT_TRUE(b.points.empty());
    EXPECT_TRUE(b.pending.empty());
}

TEST(Beam, ZeroingUsesTheReferenceAndOnlyTheLatestWaitingOne) {
    struct Case { int8_t reference; int64_t x, y; };
    // A reference of -20 shifts both axes by -20 × 550 = -11000, so x is 9830400 - 11000 =
    // 9819400.
    for (auto c : {Case{0, 9830400, 13107200}, Case{-20, 9819400, 13096200}}) {
        Beam b;
        b.zeroReference = c.reference;
        b.x = b.y = 0;
        b.zero(0);
        b.apply(100);
        EXPECT_EQ(b.x, c.x);
        EXPECT_EQ(b.y, c.y);
    }
    Beam b;
    b.zero(0);
    b.zero(5);
    b.apply(100);
    EXPECT_EQ(b.points.size(), 1u);
}

TEST(Beam, StateRefusesTooManyChangesAndFarTimes) {
    auto stateWith = [](int64_t entries, double lastUpdate) {
        StateWriter w;
        for (int i = 0; i < 6; ++i) w.u8(0);
        w.i64(Beam::centreX);
        w.i64(Beam::centreY);
        w.f64(lastUpdate);
        w.u8(0);
        w.integer(entries);
        for (int64_t i = 0; i < entries; ++i) {
            w.f64(1.0);
            w.u8(4);
            w.u8(0);
            w.u8(0);
        }
        return w.data;
    };
    struct Case { const char* what; int64_t entries; double lastUpdate; bool ok; };
    const Case cases[] = {{"9,999 changes", 9999, 0, true},
                          {"10,000 changes", 10000, 0, false},
                          {"last update far back", 0, -1e12, false},
                          {"last update past the frame", 0, 1e9, false},
                          {"last update not a number", 0, std::nan(""), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto data = stateWith(c.entries, c.lastUpdate);
        Beam b;
        // The built state holds 0 in its first six bytes, so finding 9 afterwards shows the
        // refused load left this field alone.
        b.horizontal = 9;
        StateReader r(data);
        b.load(r);
        EXPECT_EQ(r.ok(), c.ok);
        if (!c.ok) EXPECT_EQ(b.horizontal, 9);
        else EXPECT_EQ(b.pending.size(), static_cast<size_t>(c.entries));
    }
}
