/*
 * Checks scrolling arithmetic against tables of numbers: which rows a view needs, how far to
 * scroll to show an item, and where a carousel comes to rest. The functions take plain numbers and
 * the tests share no state, so each table row stands alone.
 */
#include "app/screens/Scrolling.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vantile::screens {
namespace {

TEST(Scrolling, OnlyTheRowsInViewAreBuilt) {
    struct Row {
        double offset, height, top, row;
        int count, extra, first, last;
    };
    // Both ends of the range are inclusive. At offset 4000 with rows of 40, a view of 400 shows
    // rows 100 to 109, and one extra row on each side makes that 99 to 110. The extras are cut off
    // at the first and last row.
    const Row rows[] = {
        {0, 400, 0, 40, 10000, 0, 0, 9},
        {0, 400, 0, 40, 10000, 1, 0, 10},
        {4000, 400, 0, 40, 10000, 1, 99, 110},
        {4010, 400, 8, 40, 10000, 0, 100, 110},
        {399600, 400, 0, 40, 10000, 1, 9989, 9999},
        {0, 400, 0, 40, 3, 1, 0, 2},
    };
    for (const auto& r : rows) {
        auto range = rowsInView(r.offset, r.height, r.top, r.row, r.count, r.extra);
        EXPECT_EQ(range.first, r.first) << r.offset;
        EXPECT_EQ(range.last, r.last) << r.offset;
    }
    EXPECT_TRUE(rowsInView(0, 400, 0, 40, 0).empty());
    EXPECT_TRUE(rowsInView(0, 0, 0, 40, 10).empty());
    EXPECT_TRUE(rowsInView(std::numeric_limits<double>::quiet_NaN(), 400, 0, 40, 10).empty());
    // Ten rows of 40 end at 400, so this offset lies past all of them.
    EXPECT_TRUE(rowsInView(90000, 400, 0, 40, 10).empty());
}

TEST(Scrolling, TheLeastScrollShowsTheSelection) {
    struct Row {
        double offset, itemTop, itemHeight, after;
    };
    // The view is 400 tall. An item from 380 to 420 needs an offset of 420 - 400 = 20.
    const Row rows[] = {
        {0, 120, 40, 0},        // wholly visible: no move
        {0, 380, 40, 20},       // half below: just into view at the bottom edge
        {0, 2000, 40, 1640},    // far below: at the bottom edge
        {1000, 400, 40, 400},   // above: at the top edge
        {0, 500, 600, 500},     // taller than the view: its top
    };
    for (const auto& r : rows) EXPECT_EQ(scrollIntoView(r.offset, 400, r.itemTop, r.itemHeight), r.after) << r.itemTop;
}

TEST(Scrolling, CarouselRestsOnAPlateAndListSplits) {
    // Plates lie 52 apart and the nearest one wins: 25.9 stays on 0, while 26, exactly half way,
    // goes to 1. Results are held within 0 to 9.
    const double rows[][3] = {{0, 10, 0}, {25.9, 10, 0}, {26, 10, 1}, {52 * 7 + 10, 10, 7}, {52 * 40, 10, 9}, {-80, 10, 0}};
    for (const auto& r : rows) EXPECT_EQ(restingPlate(r[0], static_cast<int>(r[1])), r[2]) << r[0];
    EXPECT_EQ(restingPlate(100, 0), 0);
    EXPECT_EQ(plateOffset(restingPlate(plateOffset(5) + 20, 10)), plateOffset(5));
    EXPECT_EQ(listPanelSize(390, 700, true), 308);
    EXPECT_EQ(listPanelSize(1000, 700, false), 480);
}

}  // namespace
}  // namespace vantile::screens
