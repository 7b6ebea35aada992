/*
 * Derives every measure from a tile width held between fixed limits, then maps a scroll offset
 * back to a tile index.
 */
#include "app/screens/LineLayout.hpp"
#include "app/screens/ShelfCard.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

LineLayout::Sizes LineLayout::sizes(double width, double height, bool upright) {
    Sizes s;
    s.tile = upright ? std::min(260.0, std::max(150.0, 0.5 * width))
                     : std::min(196.0, std::max(120.0, 0.46 * height / ShelfCard::kHeightRatio));
    s.tileHeight = s.tile * ShelfCard::kHeightRatio;
    s.margin = (width - s.tile) / 2;
    s.row = s.tileHeight + kRowExtra;
    // Held at 0, since in a landscape view less than about 158 high even the smallest tile's row
    // and gap take everything.
    s.panel = std::max(0.0, height - s.row - kBottomGap);
    return s;
}

int LineLayout::restingIndex(double offset, const Sizes& sizes, int count) {
    if (count <= 0) return 0;
    double step = sizes.tile + kSpacing;
    // With 196-wide tiles the step is 210, so offset 320 gives 1.52 and rests on tile 2.
    int index = static_cast<int>(std::lround(offset / step));
    return std::clamp(index, 0, count - 1);
}

}  // namespace vantile::screens
