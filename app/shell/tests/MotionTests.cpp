// Tweens, scrolling an item into view and the gesture recogniser, on a clock the test
// moves itself.
#include "app/shell/Motion.hpp"

#include <gtest/gtest.h>

using namespace vantile::shell;
using Kind = Gesture::Kind;

TEST(Motion, TweenEasesOutAndScrollMovesTheLeast) {
    Tween t;
    t.set(0, 100, 10, 0.15);
    EXPECT_FLOAT_EQ(t.value(9), 0);
    EXPECT_GT(t.value(10.075), 50) << "ease-out: past half way at half the time";
    EXPECT_FLOAT_EQ(t.value(10.15), 100);
    EXPECT_FALSE(t.running(10.2));

    struct Case {
        float start, top, height, want;
    } cases[] = {
        {0, 100, 50, 0},      // already in view
        {0, 380, 50, 30},     // below: its bottom comes to the view's bottom
        {200, 100, 50, 100},  // above: its top comes to the view's top
        {0, 950, 100, 600},   // never past the end of the content
    };
    for (const auto& c : cases) {
        ScrollModel s;
        s.setOffset(c.start, 0);
        s.scrollIntoView(c.top, c.height, 400, 1000, 1.0);
        EXPECT_TRUE(s.animating(1.05) || c.want == c.start);
        EXPECT_FLOAT_EQ(s.offset(2.0), c.want) << c.top;
    }
}

TEST(Motion, GesturesTellTapsLongPressesAndDrags) {
    struct Step {
        char what;  // d down, m move, u up, p poll
        float x, y;
        double t;
        Kind expect;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"tap", {{'d', 0, 0, 0, Kind::none}, {'u', 2, 1, 0.1, Kind::tap}}},
        {"long press by poll", {{'d', 0, 0, 0, Kind::none}, {'p', 0, 0, 0.44, Kind::none}, {'p', 0, 0, 0.45, Kind::longPress},
                                {'u', 0, 0, 1.0, Kind::none}}},
        {"long press within 10 points", {{'d', 0, 0, 0, Kind::none}, {'m', 6, 0, 0.2, Kind::none}, {'u', 6, 0, 0.5, Kind::longPress}}},
        {"a drag is no long press", {{'d', 0, 0, 0, Kind::none}, {'m', 0, 9, 0.1, Kind::drag}, {'p', 0, 0, 0.5, Kind::none}}},
        {"drag from 8 points", {{'d', 0, 0, 0, Kind::none}, {'m', 7, 0, 0.1, Kind::none}, {'m', 8, 0, 0.2, Kind::drag},
                                {'m', 30, 0, 0.3, Kind::drag}, {'u', 40, 0, 0.4, Kind::dragEnded}}},
    };
    for (const auto& c : cases) {
        Gesture g;
        Gesture::Event last;
        for (const auto& s : c.steps) {
            Gesture::Event e;
            if (s.what == 'd') g.down(s.x, s.y, s.t);
            if (s.what == 'm') e = g.move(s.x, s.y, s.t);
            if (s.what == 'u') e = g.up(s.x, s.y, s.t);
            if (s.what == 'p') e = g.poll(s.t);
            EXPECT_EQ(e.kind, s.expect) << c.name << " at " << s.t;
            last = e;
        }
        if (last.kind == Kind::dragEnded) {
            EXPECT_FLOAT_EQ(last.dx, 40);
            // Released at 100 points a second: the end lies 0.2 s further on.
            EXPECT_NEAR(last.predictedDx, 60, 1e-3);
        }
    }
}
