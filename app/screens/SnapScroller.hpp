#pragma once
// A row or column of equal items that comes to rest with one item centred: the line
// row, the carousel wheel and the full-page pager. Offsets are in points from item 0
// in the middle; time comes from the caller's clock.
// Local helper: folds into the shell's scroll and gesture helpers once they land.

#include <optional>

namespace vantile::screens {

class SnapScroller {
public:
    static constexpr int kFlingLimit = 3;  // items one fling may pass

    explicit SnapScroller(double step = 1) : step_(step) {}
    void setStep(double step) { step_ = step > 0 ? step : 1; }

    // The selection changed elsewhere: glide to `index` over `duration` seconds (ease-out).
    void follow(int index, double duration, double now);
    // A finger moved by `dx` points (positive moves the content forward, toward later items).
    void drag(double dx, double now);
    // The finger lifted with `velocity` points per second: snaps to the item that the
    // fling reaches (at most kFlingLimit items away), clamped to the items, and returns it.
    std::optional<int> release(double velocity, double now, int count, double duration = 0.3);
    double offset(double now) const;
    bool dragging() const { return dragging_; }

private:
    double step_;
    double from_ = 0, to_ = 0;
    double start_ = 0, duration_ = 0;
    bool dragging_ = false;
};

}  // namespace vantile::screens
