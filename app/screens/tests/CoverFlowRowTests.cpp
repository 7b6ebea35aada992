#include "app/screens/CoverFlowRow.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

TEST(CoverFlowRow, FollowsTheFingerThenGlidesToTheSettledGame) {
    CoverFlowRow row;
    row.layout(1000, 600, false);
    const double step = row.geometry()->spread.step;
    row.dragChanged(-1.5 * step, 20);  // mid-drag: half-way between two covers
    EXPECT_DOUBLE_EQ(row.position(5, 0), 6.5);
    auto target = row.dragEnded(-3 * step, 5, 20, 10);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, 7);
    EXPECT_DOUBLE_EQ(row.position(7, 10), 6.5);  // from where the finger left it
    double mid = row.position(7, 10.15);
    EXPECT_GT(mid, 6.5);
    EXPECT_LT(mid, 7);
    EXPECT_DOUBLE_EQ(row.position(7, 10.3), 7);

    row.glideTo(7, 3, 20);  // a tap on a side cover
    EXPECT_DOUBLE_EQ(row.position(3, 20), 7);
    EXPECT_DOUBLE_EQ(row.position(3, 21), 3);

    // Another tap while that glide runs turns it from where the row stands.
    row.glideTo(3, 6, 30);
    const double between = row.position(6, 30.1);
    ASSERT_GT(between, 3);
    ASSERT_LT(between, 6);
    row.glideTo(row.position(6, 30.1), 4, 30.1);
    EXPECT_DOUBLE_EQ(row.position(4, 30.1), between);
    EXPECT_DOUBLE_EQ(row.position(4, 30.4), 4);
}

// The home screen's row is spaced by its own cards: a drag counts in that spread's steps.
TEST(CoverFlowRow, ARowGivenItsSpreadDragsByItsSteps) {
    auto spread = FlowSpread::make(1000, 360.38);
    ASSERT_TRUE(spread);
    CoverFlowRow row;
    row.layout(spread);
    row.dragChanged(-2 * spread->step, 10);
    EXPECT_DOUBLE_EQ(row.position(1, 0), 3);
    row.layout(std::nullopt);  // no room for a card
    row.dragChanged(-500, 10);
    EXPECT_FALSE(row.dragEnded(-5000, 1, 10, 0));
    EXPECT_DOUBLE_EQ(row.position(1, 0), 1);
}

TEST(CoverFlowRow, NoRoomOrNoGamesIgnoresDrags) {
    struct Row {
        double w, h;
        int count;
    };
    const Row rows[] = {{0, 600, 20}, {1000, 64, 20}, {1000, 600, 0}};
    for (const auto& r : rows) {
        CoverFlowRow row;
        row.layout(r.w, r.h, false);
        row.dragChanged(-500, r.count);
        EXPECT_EQ(row.drag(), 0);
        EXPECT_FALSE(row.dragEnded(-5000, 0, r.count, 0));
        EXPECT_DOUBLE_EQ(row.position(0, 0), 0);
    }
    CoverFlowRow one;
    one.layout(1000, 600, false);
    one.dragChanged(-900, 1);
    EXPECT_EQ(one.dragEnded(-9000, 0, 1, 0), 0);
}

}  // namespace
}  // namespace vantile::screens
