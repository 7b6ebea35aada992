/*
 * Works out the capsule's state from the time passed in, with a queue holding one due time for
 * each non-empty change. Queries and changes first run the hides that have come due, so the flags
 * are current before they are read.
 */
#include "app/screens/Toast.hpp"

namespace vantile::screens {

void Toast::runHides(double now) {
    while (!hides_.empty() && hides_.front() <= now) {
        if (shown_) hiddenAt_ = hides_.front();  // it goes from its due time, however late seen
        hides_.pop_front();
        shown_ = false;
    }
}

void Toast::set(const std::string& text, double now) {
    runHides(now);
    if (text == text_) return;
    text_ = text;
    if (text.empty()) return;
    // A capsule already up does not come in again: texts set at 0 and 1.0 keep shownAt_ at 0, and
    // the first hide still falls at 1.5.
    if (!shown_) shownAt_ = now;
    shown_ = true;
    hides_.push_back(now + kShownFor);
}

bool Toast::shown(double now) {
    runHides(now);
    return shown_;
}

namespace {
float easedOut(double t) {
    float x = t <= 0 ? 0.0f : t >= 1 ? 1.0f : float(t);
    return 1 - (1 - x) * (1 - x);
}
}  // namespace

std::optional<Toast::Appearance> Toast::appearance(double now) {
    runHides(now);
    float present;  // 0 small and clear .. 1 whole
    if (shown_)
        present = easedOut((now - shownAt_) / kEnterSeconds);
    else if (now < hiddenAt_ + kLeaveSeconds)
        present = 1 - easedOut((now - hiddenAt_) / kLeaveSeconds);
    else
        return std::nullopt;
    return Appearance{present, kSmallScale + (1 - kSmallScale) * present};
}

bool Toast::animating(double now) {
    runHides(now);
    return shown_ ? now < shownAt_ + kEnterSeconds : now < hiddenAt_ + kLeaveSeconds;
}

}  // namespace vantile::screens
