/*
 * Sizes the wheel and its plates, dims plates at the edges and maps a scroll offset back to a
 * plate. The margin is half the height a plate leaves over, so offset 0 centres plate 0 and each
 * further plate height centres the next, which restingIndex depends on.
 */
#include "app/screens/SystemsCarousel.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

SystemsCarousel::Sizes SystemsCarousel::sizes(double width, double height, bool upright) {
    Sizes s;
    s.wheel = upright ? 0.44 * width : std::clamp(0.34 * width, 230.0, 380.0);
    s.plate = std::clamp(upright ? height / 8 : height / 6, 46.0, 86.0);
    s.margin = std::max((height - s.plate) / 2, 0.0);
    return s;
}

SystemsCarousel::Effect SystemsCarousel::edgeEffect(double top, double plate, double height) {
    if (plate <= 0) return {1, 1};
    // The part of the plate beyond either edge, 0 to 1.
    double outside = std::max(0.0, -top) + std::max(0.0, top + plate - height);
    double t = std::clamp(outside / plate, 0.0, 1.0);
    // A plate 60 high with its top at -30 is half outside: scale 0.95, opacity 0.8.
    return {1 - (1 - kEdgeScale) * t, 1 - (1 - kEdgeOpacity) * t};
}

int SystemsCarousel::restingIndex(double offset, const Sizes& sizes, int count) {
    if (count <= 0 || sizes.plate <= 0) return 0;
    return std::clamp(static_cast<int>(std::lround(offset / sizes.plate)), 0, count - 1);
}

}  // namespace vantile::screens
