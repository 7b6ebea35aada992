/*
 * Sizes the text card: room gives its height in points, and lineBudget turns such a height into
 * whole lines.
 */
#include "app/screens/About.hpp"

#include <cmath>

namespace vantile::screens {

int About::lineBudget(double room, bool upright, bool hasDetail) {
    // 200 points, upright with a detail, leave 120, so 5 lines.
    double lines = (room - 20 - (upright ? 34 : 40) - (hasDetail ? 18 : 0) - 8) / 21;
    if (!(lines >= 1)) return 1;  // also NaN
    return lines > 1000 ? 1000 : static_cast<int>(std::trunc(lines));
}

double About::room(double height, bool upright, bool hasPhoto) {
    if (upright) return hasPhoto ? height * 0.5 : height - 16;
    return height - 10;
}

}  // namespace vantile::screens
