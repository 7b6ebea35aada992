#include "app/shell/PassClock.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::shell {

void PassClock::setPeriod(double seconds) {
    // Refreshes from 24 to 500 a second; anything else is a display that reports none.
    period_ = (seconds >= 1.0 / 500 && seconds <= 1.0 / 24) ? seconds : 1.0 / 60;
}

double PassClock::startPass(double now) {
    if (due_ <= 0) due_ = now;  // the first pass starts the slots
    double tick = now - due_ < kOnTime ? due_ : now;
    // Late by more than a quarter period: the slots follow the pass (a swap that waited
    // for the display), else they keep their rhythm.
    due_ = std::max(due_, now - period_ / 4) + period_;
    return tick;
}

void PassClock::skipSlot(double now) {
    if (due_ <= 0) return;
    if (now < due_ - kEarly) return;
    double behind = std::max(1.0, std::floor((now - due_) / period_) + 1);
    due_ += behind * period_;
}

}  // namespace vantile::shell
