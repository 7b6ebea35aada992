/*
 * Pins the cover flow's arithmetic with worked numbers: the geometry of an area, the place of each
 * cover, the landing of a fling, the range of indices drawn and the strips of a turned picture.
 * The functions are called directly and keep no state between calls here, so each table row stands
 * alone. Tables name the failing row through a trace or a message.
 */
#include "app/screens/CoverFlow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantile::screens {
namespace {

TEST(CoverFlow, WorkedExampleOfAThousandBySixHundred) {
    auto g = flowGeometry(1000, 600, false);
    ASSERT_TRUE(g);
    // The expected sizes hang together: 382.857 is (600 - 64) / 1.4, the cover is 0.78 of that,
    // and near, far and step are 0.72, 0.42 and 0.4 of the cover.
    EXPECT_NEAR(g->tall, 382.857, 0.01);
    EXPECT_NEAR(g->spread.cover, 298.63, 0.01);
    EXPECT_NEAR(g->spread.near, 215.01, 0.01);
    EXPECT_NEAR(g->spread.far, 125.42, 0.01);
    EXPECT_NEAR(g->spread.step, 119.45, 0.01);
    EXPECT_EQ(g->spread.reach, 4);

    struct Row {
        int place;
        double offset, scale, order, angle;
        bool reflection;
    };
    // The first neighbour sits one near away and each further one adds a far: 215.01 + 125.42
    // gives 340.44 after rounding. The drawing order drops by one per place from 10, and left and
    // right mirror each other in offset and angle.
    const Row rows[] = {
        {0, 0, 1, 10, 0, true},
        {1, 215.01, 0.84, 9, -58, true},
        {-1, -215.01, 0.84, 9, 58, true},
        {2, 340.44, 0.84, 8, -58, true},
        {-2, -340.44, 0.84, 8, 58, true},
        {3, 465.86, 0.84, 7, -58, false},
        {4, 591.28, 0.84, 6, -58, false},
        {-4, -591.28, 0.84, 6, 58, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.place);
        auto p = placeCover(10 + r.place, 10.0, g->spread);
        EXPECT_NEAR(p.offset, r.offset, 0.01);
        EXPECT_NEAR(p.scale, r.scale, 1e-9);
        EXPECT_NEAR(p.order, r.order, 1e-9);
        EXPECT_NEAR(p.angle, r.angle, 1e-9);
        EXPECT_EQ(p.reflection, r.reflection);
    }
    // Half-way through a drag the angle is part-turned and the reflection boundary is 2.5.
    auto mid = placeCover(12, 9.5, g->spread);
    // Cover 12 is 12 - 9.5 = 2.5 places away, exactly on the boundary, and that already counts as
    // too far for a reflection.
    EXPECT_FALSE(mid.reflection);
    // Half a place from the middle gives half the full turn: 0.5 * -58 = -29.
    EXPECT_NEAR(placeCover(10, 9.5, g->spread).angle, -29, 1e-9);
}

TEST(CoverFlow, ScreenshotsAreLandscapeAndReachStaysWithinTwoToTwelve) {
    auto snap = flowGeometry(1000, 600, true);
    ASSERT_TRUE(snap);
    EXPECT_NEAR(snap->spread.cover / snap->tall, 1.33, 1e-9);
    auto wideLow = flowGeometry(20000, 70, false);
    ASSERT_TRUE(wideLow);
    // An area this low makes tiny covers, so far more than twelve would fit on each side; the
    // limit keeps the number drawn small.
    EXPECT_EQ(wideLow->spread.reach, 12);
    // A picture wider than the area still reaches two places each side.
    EXPECT_EQ(FlowSpread::make(100, 1000)->reach, 2);
    EXPECT_EQ(flowGeometry(10, 600, false)->spread.reach, 3);
}

TEST(CoverFlow, AreasWithoutRoomHaveNoGeometry) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A height of exactly 64 leaves no room while 64.5 below does, so the limit itself is
    // excluded. Values that are not finite are refused on either axis.
    const double areas[][2] = {{0, 600}, {1000, 64}, {1000, 10}, {-5, 600}, {nan, 600}, {1000, inf}, {inf, 600}};
    for (const auto& a : areas) EXPECT_FALSE(flowGeometry(a[0], a[1], false)) << a[0] << " x " << a[1];
    EXPECT_TRUE(flowGeometry(1, 64.5, false));
    EXPECT_FALSE(FlowSpread::make(1000, 0));
    EXPECT_FALSE(FlowSpread::make(1000, nan));
}

TEST(CoverFlow, FlingsRoundHalvesAwayFromZeroAndStayOnTheShelf) {
    auto s = *FlowSpread::make(1000, 100);
    struct Row {
        int index;
        double steps;  // predicted translation in steps
        int count, target;
    };
    const Row rows[] = {
        {5, -3, 20, 7},     // -0.6 * -3 = 1.8 → 2 to the right
        {5, -0.8, 20, 5},   // 0.48 → 0: glides back
        {5, 2.5, 20, 3},    // -1.5 → -2
        {5, -2.5, 20, 7},   // 1.5 → 2
        {1, 10, 20, 0},     // limited at the start
        {18, -10, 20, 19},  // and at the end
        {0, -10, 1, 0},     // one game
        {0, 5, 0, 0},       // none
    };
    for (const auto& r : rows)
        EXPECT_EQ(flingTarget(r.index, r.steps * s.step, s, r.count), r.target) << r.index << " " << r.steps;
    // A drag to the right leads toward the start, so an endless one lands on 0. A translation that
    // is not a number has no direction and leaves the index at 3.
    EXPECT_EQ(flingTarget(3, std::numeric_limits<double>::infinity(), s, 10), 0);
    EXPECT_EQ(flingTarget(3, std::numeric_limits<double>::quiet_NaN(), s, 10), 3);
}

TEST(CoverFlow, DrawnRangeFollowsTheRowAndTheShelf) {
    struct Row {
        double position;
        int reach, count, first, last;
    };
    // Half positions round away from zero before the reach is applied: 49.5 counts as 50 and gives
    // 46 to 54, while -0.5 counts as -1 and ends at 3. A row pulled far past either end draws
    // nothing.
    const Row rows[] = {
        {0, 4, 100, 0, 4}, {50, 4, 100, 46, 54}, {49.5, 4, 100, 46, 54}, {-0.5, 4, 100, 0, 3},
        {99, 4, 100, 95, 99}, {0, 4, 1, 0, 0}, {-7, 4, 100, 0, -1}, {120, 4, 100, 0, -1},
    };
    for (const auto& r : rows) {
        auto range = drawnRange(r.position, r.reach, r.count);
        // A last below first in the table stands for an empty range; the two numbers themselves
        // are then not compared.
        if (r.last < r.first) {
            EXPECT_TRUE(range.empty()) << r.position;
        } else {
            EXPECT_EQ(range.first, r.first) << r.position;
            EXPECT_EQ(range.last, r.last) << r.position;
        }
    }
    EXPECT_TRUE(drawnRange(0, 4, 0).empty());
}

TEST(CoverFlow, TurnedPictureNearEdgeGrowsAndStripsMeet) {
    // Right of the middle the picture turns its right (outer) edge toward the viewer.
    auto strips = perspectiveStrips(200, 300, -58, 16);
    ASSERT_EQ(strips.size(), 16u);
    // Corners run clockwise from the top left, so 3 minus 0 is a strip's left height and 2 minus 1
    // its right height.
    float leftHeight = strips.front().y[3] - strips.front().y[0];
    float rightHeight = strips.back().y[2] - strips.back().y[1];
    EXPECT_GT(rightHeight, 300.f);
    EXPECT_LT(leftHeight, 300.f);
    // Neighbouring strips must share both the edge and the texture coordinate, or a seam would
    // show in the picture.
    for (size_t i = 1; i < strips.size(); ++i) {
        EXPECT_FLOAT_EQ(strips[i].x[0], strips[i - 1].x[1]);
        EXPECT_FLOAT_EQ(strips[i].u0, strips[i - 1].u1);
    }
    auto flat = perspectiveStrips(200, 300, 0, 4);
    // Coordinates are measured from the picture's centre, so an unturned width of 200 runs from
    // -100 to 100.
    EXPECT_FLOAT_EQ(flat.front().x[0], -100.f);
    EXPECT_FLOAT_EQ(flat.back().x[2], 100.f);
    EXPECT_FLOAT_EQ(flat.back().y[2], 150.f);
    EXPECT_TRUE(perspectiveStrips(0, 300, 0, 4).empty());
}

TEST(CoverFlow, ArtNamesRoundTrip) {
    for (auto art : {CoverArt::box3d, CoverArt::box, CoverArt::snap}) EXPECT_EQ(coverArt(label(art)), art);
    // An unknown name falls back to the 3D box.
    EXPECT_EQ(coverArt("Paintings"), CoverArt::box3d);
}

}  // namespace
}  // namespace vantile::screens
