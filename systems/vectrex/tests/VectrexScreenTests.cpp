#include "systems/vectrex/VectrexScreen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vantile;
using namespace vantile::vectrex;

namespace {
// A beam position at pixel (column, row) of the default view.
BeamPoint at(const VectrexScreen& s, double column, double row, uint8_t intensity, float cycles) {
    const double x = column / (846 / s.viewWidth()) + (19660800.0 - s.viewWidth()) / 2;
    const double y = (s.viewHeight() + 26214400.0) / 2 - row / (1080 / s.viewHeight());
    return {static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)), intensity, cycles};
}
size_t litPixels(const VectrexScreen& s) {
    return static_cast<size_t>(std::count_if(s.output().begin(), s.output().end(), [](uint32_t p) { return p != 0xFF000000u; }));
}
}  // namespace

TEST(VectrexScreen, ScreenUnitsMapOntoThePicture) {
    VectrexScreen s;
    EXPECT_NEAR(s.columnOf(0), 18, 0.01);
    EXPECT_NEAR(s.columnOf(300 * 65536.0), 828, 0.01);
    EXPECT_NEAR(s.rowOf(400 * 65536.0), 0, 1e-9);
    EXPECT_NEAR(s.rowOf(0), 1080, 1e-9);
}

TEST(VectrexScreen, LightLastsOneFrameAndSeveralPathsAreAveraged) {
    VectrexScreen s;
    std::vector<BeamPoint> path = {at(s, 100, 100, 0, 0), at(s, 300, 100, 254, 100)};
    s.draw({path});
    const auto one = s.output();
    EXPECT_GT(litPixels(s), 200u);
    s.draw({path, path});
    EXPECT_EQ(s.output(), one);
    s.draw({});
    EXPECT_EQ(litPixels(s), 0u);
}

TEST(VectrexScreen, ShortSegmentsAreOneSpotAndDarkOnesOnlyMove) {
    struct Case { const char* what; double length; uint8_t intensity; float cycles; size_t minLit, maxLit; };
    const Case cases[] = {{"0.69 pixel: one spot", 0.69, 254, 10, 1, 25},
                          {"no light", 5, 0, 10, 0, 0},
                          {"no time", 5, 254, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VectrexScreen s;
        s.draw({{at(s, 400.5, 500.5, 0, 0), at(s, 400.5 + c.length, 500.5, c.intensity, c.cycles)}});
        EXPECT_GE(litPixels(s), c.minLit);
        EXPECT_LE(litPixels(s), c.maxLit);
    }
    // A spot in the corner only touches the pixels inside the picture.
    VectrexScreen s;
    s.draw({{at(s, 0.2, 1079.2, 0, 0), at(s, 0.2, 1079.2, 254, 10)}});
    EXPECT_EQ(litPixels(s), 9u);
}
