#include "app/screens/Toast.hpp"

namespace vantile::screens {

void Toast::runHides(double now) {
    while (!hides_.empty() && hides_.front() <= now) {
        hides_.pop_front();
        shown_ = false;
    }
}

void Toast::set(const std::string& text, double now) {
    runHides(now);
    if (text == text_) return;
    text_ = text;
    if (text.empty()) return;
    shown_ = true;
    hides_.push_back(now + kShownFor);
}

bool Toast::shown(double now) {
    runHides(now);
    return shown_;
}

}  // namespace vantile::screens
