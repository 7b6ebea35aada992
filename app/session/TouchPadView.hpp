#pragma once
// The on-screen game pad's behaviour: follows every finger on the controls of the
// running system and reports the pressed PadButton ids, the stick tilt and the actions
// of the MENU, KEYPAD and KEYBOARD pills. Drawing lives with the screens
// (app/session/ui/TouchPadDrawing); everything here works without a window.

#include "app/session/TouchLayout.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::session {

class GameSession;

// One finger (or the mouse, as one finger) in view points.
struct Touch {
    enum class Phase { began, moved, ended, cancelled };
    int64_t id = 0;
    double x = 0, y = 0;
    Phase phase = Phase::began;
    double timestamp = 0;  // seconds
};

class TouchPadView {
public:
    struct Hit {
        std::set<std::string> ids;
        std::optional<TouchAction> action;
    };

    std::function<void(const std::set<std::string>&)> onChange;
    std::function<void(TouchAction)> onAction;
    std::function<void(double, double)> onStick;
    // Called whenever what is drawn changes (the host may redraw every frame anyway).
    std::function<void()> onRedraw;

    void setControls(std::vector<TouchControl> controls);
    const std::vector<TouchControl>& controls() const { return controls_; }
    void setKeypad(std::vector<TouchControl> keypad) { keypad_ = std::move(keypad); }
    void setKeypadShown(bool shown);
    bool keypadShown() const { return keypadShown_; }
    double topInset = 0;
    bool controlsVisible = true;

    // The view's size and safe-area insets, in points.
    void setBounds(TouchSize size, TouchInsets safe) {
        size_ = size;
        safe_ = safe;
    }
    TouchSize size() const { return size_; }
    TouchInsets safe() const { return safe_; }

    TouchRect rect(const TouchControl& control) const { return TouchGeometry::rect(control, size_, safe_, topInset); }
    std::vector<TouchControl> active() const;
    std::optional<Hit> hit(double x, double y) const;
    // True when the point lands on a control: other touches reach the picture.
    bool pointInside(double x, double y) const { return hit(x, y).has_value(); }
    std::optional<TouchRect> stickFrame() const;
    void update(const std::vector<Touch>& touches, bool ended);

    const std::set<std::string>& pressed() const { return pressed_; }
    std::pair<double, double> stickTilt() const { return stickTilt_; }
    // Lit: no action and one of its ids pressed.
    bool isLit(const TouchControl& control) const;

    // Feeds the session's input reader (pressed ids and stick tilt) through a weak
    // reference, and sets the controls and keypad of its system.
    void connect(const std::shared_ptr<GameSession>& session, bool keyboard);

private:
    void clearHeld();
    void setTilt(std::pair<double, double> tilt);
    void redraw() {
        if (onRedraw) onRedraw();
    }

    std::vector<TouchControl> controls_;
    std::vector<TouchControl> keypad_;
    bool keypadShown_ = false;
    TouchSize size_{390, 844};
    TouchInsets safe_;
    std::optional<int64_t> stickTouch_;
    std::pair<double, double> stickTilt_{0, 0};
    std::map<int64_t, std::set<std::string>> held_;
    std::set<std::string> pressed_;
    std::set<int64_t> actionTouches_;
};

}  // namespace vantile::session
