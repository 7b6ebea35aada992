/*
 * Computes a scroll position as an ease-out glide between two offsets that a drag can interrupt.
 * follow, drag and release each read the current offset before changing state, so motion goes on
 * from where the content stands instead of jumping. Every `now` must come from the same clock.
 */
#include "app/screens/SnapScroller.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

double SnapScroller::offset(double now) const {
    if (dragging_ || duration_ <= 0) return to_;
    double t = std::clamp((now - start_) / duration_, 0.0, 1.0);
    // Halfway through the time this gives 1 - 0.5 * 0.5 = 0.75, three quarters of the distance.
    double eased = 1 - (1 - t) * (1 - t);
    return from_ + (to_ - from_) * eased;
}

void SnapScroller::follow(int index, double duration, double now) {
    from_ = offset(now);
    to_ = index * step_;
    start_ = now;
    duration_ = duration;
    dragging_ = false;
}

void SnapScroller::drag(double dx, double now) {
    if (!dragging_) {
        to_ = offset(now);
        dragging_ = true;
    }
    to_ += dx;
}

std::optional<int> SnapScroller::release(double velocity, double now, int count, double duration) {
    double here = offset(now);
    dragging_ = false;
    if (count <= 0) {
        from_ = to_ = here;
        duration_ = 0;
        return std::nullopt;
    }
    int base = static_cast<int>(std::lround(here / step_));
    // A fling travels about a fifth of a second's worth, within the fling limit.
    double travel = std::clamp(velocity * 0.2 / step_, -double(kFlingLimit), double(kFlingLimit));
    // With step 100, offset 120 and velocity 1000, travel is 2 and 1.2 + 2 rounds to item 3,
    // within three of base 1.
    int index = std::clamp(static_cast<int>(std::lround(here / step_ + travel)), base - kFlingLimit,
                           base + kFlingLimit);
    index = std::clamp(index, 0, count - 1);
    from_ = here;
    to_ = index * step_;
    start_ = now;
    duration_ = duration;
    return index;
}

}  // namespace vantile::screens
