#pragma once
// The short message a browsing screen flashes near its top: each change to another,
// non-empty text shows it at once, and every change hides the capsule 1.5 s after it
// was made (a later change does not postpone an earlier change's hide). Time is the
// caller's clock in seconds. Main thread.

#include <deque>
#include <string>

namespace vantile::screens {

class Toast {
public:
    static constexpr double kShownFor = 1.5;

    // The owner's text at the time the toast is built: shown only once it changes.
    explicit Toast(std::string initial = "") : text_(std::move(initial)) {}

    void set(const std::string& text, double now);
    bool shown(double now);
    const std::string& text() const { return text_; }

private:
    void runHides(double now);

    std::string text_;
    bool shown_ = false;
    std::deque<double> hides_;  // due times, in order
};

}  // namespace vantile::screens
