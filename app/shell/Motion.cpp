/*
 * Computes eased positions and recognises gestures purely from the times passed in, so one call
 * sequence gives one result. A gesture begins with down, takes move and poll while the finger
 * rests or travels, and ends with up.
 */
#include "app/shell/Motion.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::shell {

float easeOut(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // Cubic: halfway through the time, 0.5 gives 0.875 of the way.
    return 1 - (1 - t) * (1 - t) * (1 - t);
}

float Tween::value(double now) const {
    // A zero duration ends here, before the division below; setOffset relies on that to jump at
    // once.
    if (duration <= 0 || now >= start + duration) return to;
    if (now <= start) return from;
    return from + (to - from) * easeOut(static_cast<float>((now - start) / duration));
}

void ScrollModel::scrollIntoView(float top, float height, float viewHeight, float contentHeight, double now,
                                 double seconds) {
    float current = offset(now);
    float target = current;
    if (top < current)
        target = top;
    else if (top + height > current + viewHeight)
        target = top + height - viewHeight;
    target = std::clamp(target, 0.0f, std::max(contentHeight - viewHeight, 0.0f));
    // Asking again for the target already being approached leaves the tween running; restarting it
    // on each call would keep delaying its end.
    if (target != tween_.to) tween_.set(current, target, now, seconds);
}

void Gesture::down(float x, float y, double now) {
    down_ = true;
    dragging_ = longFired_ = movedTooFar_ = false;
    x0_ = lastX_ = x;
    y0_ = lastY_ = y;
    t0_ = lastT_ = now;
    vx_ = vy_ = 0;
}

Gesture::Event Gesture::move(float x, float y, double now) {
    if (!down_) return {};
    double dt = now - lastT_;
    // Two events with the same time keep the earlier speed instead of dividing by zero.
    if (dt > 0) {
        vx_ = static_cast<float>((x - lastX_) / dt);
        vy_ = static_cast<float>((y - lastY_) / dt);
    }
    lastX_ = x;
    lastY_ = y;
    lastT_ = now;
    float dx = x - x0_, dy = y - y0_;
    float distance = std::hypot(dx, dy);
    if (distance > kSlop) movedTooFar_ = true;
    if (!dragging_ && !longFired_ && distance >= kDragStart) dragging_ = true;
    if (dragging_) return {Kind::drag, dx, dy, 0, 0};
    return {};
}

Gesture::Event Gesture::up(float x, float y, double now) {
    if (!down_) return {};
    // The release point counts as a last move, so it can still start a drag and it updates the
    // speed used for the predicted end.
    Event moved = move(x, y, now);
    down_ = false;
    float dx = x - x0_, dy = y - y0_;
    if (dragging_)
        return {Kind::dragEnded, dx, dy, dx + vx_ * static_cast<float>(kPrediction), dy + vy_ * static_cast<float>(kPrediction)};
    (void)moved;
    if (longFired_) return {};
    // Covers a hold that no poll reported in time; one already reported returned nothing above.
    if (now - t0_ >= kLongPress && !movedTooFar_) return {Kind::longPress, dx, dy, 0, 0};
    return {Kind::tap, dx, dy, 0, 0};
}

Gesture::Event Gesture::poll(double now) {
    if (!down_ || dragging_ || longFired_ || movedTooFar_) return {};
    if (now - t0_ >= kLongPress) {
        longFired_ = true;
        return {Kind::longPress, lastX_ - x0_, lastY_ - y0_, 0, 0};
    }
    return {};
}

}  // namespace vantile::shell
