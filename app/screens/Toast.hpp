#pragma once
// The short message a browsing screen flashes near its top: each change to another,
// non-empty text shows it at once, and every change hides the capsule 1.5 s after it
// was made (a later change does not postpone an earlier change's hide). The capsule
// comes in over 0.15 s and goes over 0.3 s, easing out from and to 90 % of its size
// with a fade. Time is the caller's clock in seconds. Main thread.

#include <deque>
#include <optional>
#include <string>

namespace vantile::screens {

class Toast {
public:
    static constexpr double kShownFor = 1.5;
    static constexpr double kEnterSeconds = 0.15, kLeaveSeconds = 0.3;
    static constexpr float kSmallScale = 0.9f;

    // How the capsule is drawn at a moment: its opacity and its scale about its centre.
    struct Appearance {
        float opacity = 1;
        float scale = 1;
    };

    // The owner's text at the time the toast is built: shown only once it changes.
    explicit Toast(std::string initial = "") : text_(std::move(initial)) {}

    void set(const std::string& text, double now);
    bool shown(double now);
    // The capsule at `now`, while it is up or still leaving; absent once it has gone.
    std::optional<Appearance> appearance(double now);
    // Coming in or going: the screen keeps drawing.
    bool animating(double now);
    const std::string& text() const { return text_; }

private:
    void runHides(double now);

    std::string text_;
    bool shown_ = false;
    double shownAt_ = -1e9, hiddenAt_ = -1e9;  // when the capsule last came and went
    std::deque<double> hides_;  // due times, in order
};

}  // namespace vantile::screens
