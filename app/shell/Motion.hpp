#pragma once
// Timed motion on an injected clock: an ease-out tween, a scroll position that brings
// an item into view with the least movement, and a gesture recogniser (tap, long press
// of 0.45 s within 10 points, drag from 8 points with a predicted end).

#include <optional>

namespace vantile::shell {

float easeOut(float t);  // 0 … 1 → 0 … 1, fast start

struct Tween {
    float from = 0, to = 0;
    double start = 0, duration = 0;

    void set(float fromValue, float toValue, double now, double seconds) {
        from = fromValue;
        to = toValue;
        start = now;
        duration = seconds;
    }
    float value(double now) const;
    bool running(double now) const { return now < start + duration; }
};

class ScrollModel {
public:
    float offset(double now) const { return tween_.value(now); }
    // The user scrolled (wheel, drag, scroll bar): the position is theirs at once.
    void setOffset(float value, double now) { tween_.set(value, value, now, 0); }
    bool animating(double now) const { return tween_.running(now); }
    // A page with no selection to move: the arrow keys, Page Up/Down and Home/End
    // scroll it.
    bool byKeys = false;
    // Scrolls, animated, by the least amount that shows [top, top + height] in a view of
    // `viewHeight`; nothing when it is already fully shown.
    void scrollIntoView(float top, float height, float viewHeight, float contentHeight, double now,
                        double seconds = 0.15);

private:
    Tween tween_;
};

class Gesture {
public:
    static constexpr double kLongPress = 0.45;
    static constexpr float kSlop = 10;
    static constexpr float kDragStart = 8;
    static constexpr double kPrediction = 0.2;  // seconds of the release speed added to the end

    enum class Kind { none, tap, longPress, drag, dragEnded };
    struct Event {
        Kind kind = Kind::none;
        float dx = 0, dy = 0;            // from the touch-down (drag)
        float predictedDx = 0, predictedDy = 0;  // dragEnded
    };

    void down(float x, float y, double now);
    Event move(float x, float y, double now);
    Event up(float x, float y, double now);
    // Reports a long press once the finger has rested long enough.
    Event poll(double now);
    bool active() const { return down_; }

private:
    bool down_ = false, dragging_ = false, longFired_ = false, movedTooFar_ = false;
    float x0_ = 0, y0_ = 0, lastX_ = 0, lastY_ = 0, vx_ = 0, vy_ = 0;
    double t0_ = 0, lastT_ = 0;
};

}  // namespace vantile::shell
