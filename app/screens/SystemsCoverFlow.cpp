/*
 * Fits a card to the tighter of width and height, then derives the other measures from its width.
 */
#include "app/screens/SystemsCoverFlow.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

std::optional<SystemsCoverFlow::Sizes> SystemsCoverFlow::sizes(double width, double height) {
    double cover = std::min(0.44 * width, (height - kTextRoom) / kRowRatio);
    // A NaN cover is refused too, because `cover > 0` is false for it.
    if (!(cover > 0) || !std::isfinite(cover)) return std::nullopt;
    Sizes s;
    s.cover = cover;
    s.card = cover * kHeightRatio;
    s.row = s.card * 1.4;
    s.reflection = cover * kReflection;
    return s;
}

}  // namespace vantile::screens
