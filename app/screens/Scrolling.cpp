/*
 * Does the index and offset arithmetic for scrolled lists, with empty or unusable input giving an
 * empty range or index 0.
 */
#include "app/screens/Scrolling.hpp"

#include "app/screens/CoverFlow.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

RowRange rowsInView(double offset, double height, double top, double row, int count, int extra) {
    if (count <= 0 || !(row > 0) || !(height > 0) || !std::isfinite(offset)) return {};
    double first = std::floor((offset - top) / row) - extra;
    // A row starting exactly at the bottom edge is not in view, hence the -1. Offset 120, height
    // 300, top 20 and rows of 50 show rows 2 to 7, so one extra gives 1 to 8.
    double last = std::ceil((offset + height - top) / row) - 1 + extra;
    // Limited while still double, as converting a value outside int's range is undefined.
    first = std::max(first, 0.0);
    last = std::min(last, static_cast<double>(count - 1));
    if (last < first) return {};  // also scrolled past either end
    return {static_cast<int>(first), static_cast<int>(last)};
}

double scrollIntoView(double offset, double height, double itemTop, double itemHeight) {
    if (itemTop < offset) return itemTop;
    // For an item taller than the view the smaller value is its top, so its start is shown.
    if (itemTop + itemHeight > offset + height) return std::min(itemTop, itemTop + itemHeight - height);
    return offset;
}

int restingPlate(double offset, int count) {
    if (count <= 0) return 0;
    long i = roundAway(offset / kPlate);
    return static_cast<int>(std::clamp(i, 0L, static_cast<long>(count) - 1));
}

double plateOffset(int index) { return index * kPlate; }

double listPanelSize(double width, double height, bool upright) {
    return std::round(upright ? 0.44 * height : 0.48 * width);
}

}  // namespace vantile::screens
