/*
 * Derives columns and tile width from the width offered, and a row's position from the tile size.
 */
#include "app/screens/SystemsGrid.hpp"
#include "app/screens/ShelfCard.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

SystemsGrid::Sizes SystemsGrid::sizes(double width, bool upright) {
    Sizes s;
    s.margin = upright ? 10 : 16;
    // Upright at width 400: 390 / 122 truncates to 3 columns, and each tile is (380 - 20) / 3 =
    // 120 wide.
    double fit = std::trunc((width - 2 * s.margin + kSpacing) / 122);
    s.columns = static_cast<int>(std::clamp(std::isfinite(fit) ? fit : 2.0, 2.0, 8.0));
    s.tile = (width - 2 * s.margin - kSpacing * (s.columns - 1)) / s.columns;
    s.footer = upright ? 52 : 44;
    return s;
}

double SystemsGrid::rowTop(int index, const Sizes& sizes) {
    // Default sizes have 0 columns; the max avoids dividing by zero.
    int row = index / std::max(1, sizes.columns);
    return kPadY + row * (sizes.tile * ShelfCard::kHeightRatio + kSpacing);
}

}  // namespace vantile::screens
