/*
 * Holds the row's motion as a drag distance or a glide that shrinks to nothing, while the caller
 * keeps the selected index. After dragEnded the caller must select the returned index, because the
 * glide is stored as an offset from it.
 */
#include "app/screens/CoverFlowRow.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

void CoverFlowRow::dragChanged(double translation, int count) {
    if (!geometry_ || count <= 0 || !std::isfinite(translation)) return;
    drag_ = translation;
    glideStart_ = -1e300;  // the finger holds the row
}

std::optional<int> CoverFlowRow::dragEnded(double predicted, int index, int count, double now) {
    if (!geometry_ || count <= 0) {
        drag_ = 0;
        return std::nullopt;
    }
    // Read before drag_ is cleared, or the row would jump back to index.
    double from = rowPosition(index, drag_, geometry_->spread);
    int target = flingTarget(index, predicted, geometry_->spread, count);
    drag_ = 0;
    // A row at 2.4 settling on 4 stores -1.6, so position starts at 2.4 again.
    glideFrom_ = from - target;
    glideStart_ = now;
    return target;
}

void CoverFlowRow::glideTo(double from, int to, double now) {
    glideFrom_ = std::isfinite(from) ? from - to : 0;
    glideStart_ = now;
}

double CoverFlowRow::position(int index, double now) const {
    if (!geometry_) return index;
    if (drag_ != 0) return rowPosition(index, drag_, geometry_->spread);
    double t = (now - glideStart_) / kGlide;
    // Past the end, or with a NaN time, the row rests on its index.
    if (!(t < 1)) return index;
    t = std::max(t, 0.0);
    double left = (1 - t) * (1 - t);  // ease-out: quick start, slow finish
    return index + glideFrom_ * left;
}

}  // namespace vantile::screens
