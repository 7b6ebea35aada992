#include "app/screens/Toast.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

TEST(Toast, EachChangeHidesOneAndAHalfSecondsAfterIt) {
    Toast t;
    EXPECT_FALSE(t.shown(0));
    t.set("Grid", 10);
    EXPECT_TRUE(t.shown(10));
    EXPECT_TRUE(t.shown(11.49));
    t.set("Carousel left", 11);  // replaces the text at once
    EXPECT_EQ(t.text(), "Carousel left");
    EXPECT_TRUE(t.shown(11.4));
    EXPECT_FALSE(t.shown(11.5));  // 0.5 s after the second change
    EXPECT_FALSE(t.shown(12.4));  // the second hide finds it hidden already
    EXPECT_FALSE(t.shown(13));
    t.set("Cover Flow", 20);
    EXPECT_TRUE(t.shown(21));
    EXPECT_FALSE(t.shown(21.5));
}

TEST(Toast, SameOrEmptyTextIsNoShowing) {
    Toast initial("List");
    EXPECT_FALSE(initial.shown(0));
    initial.set("List", 1);  // not a change
    EXPECT_FALSE(initial.shown(1));

    Toast t;
    t.set("Grid", 0);
    t.set("", 0.5);  // neither shows nor hides
    EXPECT_TRUE(t.shown(1));
    EXPECT_FALSE(t.shown(1.5));
    t.set("Grid", 3);  // after the empty text, a change again
    EXPECT_TRUE(t.shown(3));
}

}  // namespace
}  // namespace vantile::screens
