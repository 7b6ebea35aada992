#include "app/screens/SnapScroller.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

TEST(SnapScroller, FollowsGlidesAndSnaps) {
    SnapScroller row(209);  // one tile and its spacing
    row.follow(2, 0.25, 10);
    EXPECT_DOUBLE_EQ(row.offset(10), 0);
    EXPECT_DOUBLE_EQ(row.offset(10.125), 418 * 0.75);  // ease-out: three quarters at half time
    EXPECT_DOUBLE_EQ(row.offset(11), 418);

    struct Case {
        double drag, velocity;
        int rests;
    } cases[] = {
        {-80, 0, 2},     // less than half an item: back to the same one
        {120, 0, 3},     // more than half: the next one
        {0, 30000, 5},   // a fast fling passes at most three items
        {0, -50000, 0},  // and never leaves the row
        {5000, 0, 9},
    };
    for (const auto& c : cases) {
        row.follow(2, 0, 20);
        row.drag(c.drag / 2, 20);
        row.drag(c.drag / 2, 20.1);
        EXPECT_TRUE(row.dragging());
        EXPECT_DOUBLE_EQ(row.offset(20.1), 418 + c.drag);
        EXPECT_EQ(row.release(c.velocity, 20.2, 10), c.rests) << c.drag << " " << c.velocity;
        EXPECT_DOUBLE_EQ(row.offset(30), c.rests * 209.0);
    }
    EXPECT_EQ(row.release(100, 31, 0), std::nullopt);
}

}  // namespace
}  // namespace vantile::screens
