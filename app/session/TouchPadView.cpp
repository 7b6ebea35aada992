/*
 * Turns finger positions into pressed ids, a stick tilt and one-time actions. update() keeps a set
 * of ids for each finger, merges the sets into pressed_ and calls onChange only when the merged
 * set differs, while stick movement goes out separately through setTilt. hit() and stickFrame()
 * look only at the controls from active(), which depends on whether the keypad is shown. connect()
 * ties the callbacks to a session and loads its layout.
 */
#include "app/session/TouchPadView.hpp"

#include "app/session/GameSession.hpp"

#include <cmath>
#include <limits>

namespace vantile::session {

namespace {
using Shape = TouchControl::Shape;

// The first three values are multiples of the frame width, used as a radius; margin is in points
// and widens pills on each side.
struct Reach {
    double dpad, stick, circle, margin;
};
constexpr Reach exact{0.5, 0.5, 0.5, 0};
constexpr Reach loose{0.62, 0.675, 0.58, 8};

double depth(const TouchControl& c, const TouchRect& f, double px, double py, const Reach& r) {
    double cx = f.midX(), cy = f.midY();
    double d = std::hypot(px - cx, py - cy);
    switch (c.shape) {
    case Shape::dpad: return d / (f.width * r.dpad);
    case Shape::stick: return d / (f.width * r.stick);
    case Shape::circle: return d / (f.width * r.circle);
    case Shape::pill:
        return std::max(std::abs(px - cx) / (r.margin + f.width / 2), std::abs(py - cy) / (r.margin + f.height / 2));
    }
    return std::numeric_limits<double>::infinity();
}
}  // namespace

// onChange is called even when nothing was pressed, so the receiver is reset in each case.
// actionTouches_ is kept, so a finger still resting on a pill does not fire its action again.
void TouchPadView::clearHeld() {
    held_.clear();
    if (!pressed_.empty()) {
        pressed_.clear();
        redraw();
    }
    if (onChange) onChange({});
}

void TouchPadView::setTilt(std::pair<double, double> tilt) {
    if (tilt == stickTilt_) return;
    stickTilt_ = tilt;
    if (onStick) onStick(tilt.first, tilt.second);
    redraw();
}

void TouchPadView::setControls(std::vector<TouchControl> controls) {
    controls_ = std::move(controls);
    // The stick is let go before the list changes, so a finger from the old layout does not go on
    // steering the new one.
    stickTouch_.reset();
    setTilt({0, 0});
    clearHeld();
    redraw();
}

void TouchPadView::setKeypadShown(bool shown) {
    keypadShown_ = shown;
    clearHeld();
    redraw();
}

std::vector<TouchControl> TouchPadView::active() const {
    if (!keypadShown_) return controls_;
    std::vector<TouchControl> out;
    for (const auto& c : controls_)
        if (c.staysUp) out.push_back(c);
    out.insert(out.end(), keypad_.begin(), keypad_.end());
    return out;
}

std::optional<TouchPadView::Hit> TouchPadView::hit(double x, double y) const {
    auto list = active();
    auto pass = [&](const Reach& reach) -> std::optional<size_t> {
        std::optional<size_t> best;
        double bestDepth = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            double d = depth(list[i], rect(list[i]), x, y, reach);
            if (d <= 1 && (!best || d < bestDepth)) {
                best = i;
                bestDepth = d;
            }
        }
        return best;
    };
    // The exact pass goes first, so a finger inside one control is not claimed by the wider reach
    // of its neighbour.
    auto winner = pass(exact);
    if (!winner) winner = pass(loose);
    if (!winner) return std::nullopt;
    const TouchControl& c = list[*winner];
    Hit out;
    switch (c.shape) {
    case Shape::circle:
    case Shape::pill:
        out.ids.insert(c.ids.begin(), c.ids.end());
        out.action = c.action;
        break;
    case Shape::dpad: {
        TouchRect f = rect(c);
        double vx = x - f.midX(), vy = y - f.midY();
        double d = std::hypot(vx, vy);
        // The centre is a dead zone, about 17.8 points for a width of 148, and it also keeps d
        // above zero for the divisions below.
        if (d > 0.12 * f.width) {
            // vx / d and vy / d are the cosine and sine of the angle. At 45 degrees both are 0.71,
            // so two directions are pressed; within about 22 degrees of an axis only one is.
            if (vx / d > 0.38) out.ids.insert("right");
            if (vx / d < -0.38) out.ids.insert("left");
            if (vy / d > 0.38) out.ids.insert("down");
            if (vy / d < -0.38) out.ids.insert("up");
        }
        break;
    }
    case Shape::stick: break;
    }
    return out;
}

std::optional<TouchRect> TouchPadView::stickFrame() const {
    for (const auto& c : active())
        if (c.shape == Shape::stick) return rect(c);
    return std::nullopt;
}

void TouchPadView::update(const std::vector<Touch>& touches, bool ended) {
    std::vector<TouchAction> fired;
    for (const Touch& t : touches) {
        if (ended || t.phase == Touch::Phase::ended || t.phase == Touch::Phase::cancelled) {
            held_.erase(t.id);
            actionTouches_.erase(t.id);
            if (stickTouch_ == t.id) {
                stickTouch_.reset();
                setTilt({0, 0});
            }
            continue;
        }
        if (auto stick = stickFrame()) {
            double cx = stick->midX(), cy = stick->midY(), r = stick->width / 2;
            // The finger that owns the stick keeps it however far it moves. Another can take it
            // only while it is free, within 1.35 radii, which equals the loose reach of 0.675
            // widths.
            bool steers = stickTouch_ == t.id || (!stickTouch_ && std::hypot(t.x - cx, t.y - cy) <= 1.35 * r);
            if (steers && r > 0) {
                stickTouch_ = t.id;
                double tx = (t.x - cx) / r, ty = (t.y - cy) / r;
                double len = std::hypot(tx, ty);
                // Limits the tilt to the unit circle without changing its direction: (1.2, 1.6)
                // has length 2 and becomes (0.6, 0.8).
                if (len > 1) {
                    tx /= len;
                    ty /= len;
                }
                setTilt({tx, ty});
                // Releases buttons that this finger held before it reached the stick.
                held_[t.id] = {};
                continue;
            }
        }
        auto h = hit(t.x, t.y);
        held_[t.id] = h ? h->ids : std::set<std::string>{};
        // Each touch fires at most one action until it is lifted, even if it slides off the pill
        // and back.
        if (h && h->action && !actionTouches_.count(t.id)) {
            actionTouches_.insert(t.id);
            fired.push_back(*h->action);
        }
    }
    std::set<std::string> now;
    // With the union, a button held by two fingers stays pressed until both have left it.
    for (const auto& [id, ids] : held_) now.insert(ids.begin(), ids.end());
    if (now != pressed_) {
        pressed_ = std::move(now);
        redraw();
        if (onChange) onChange(pressed_);
    }
    // Actions go last and touch nothing of this view afterwards: the keyboard action
    // replaces the pad, view and all.
    if (fired.empty() || !onAction) return;
    // The copy and the local fired list stay valid if an action destroys this view together with
    // its onAction member.
    auto act = onAction;
    for (TouchAction a : fired) act(a);
}

bool TouchPadView::isLit(const TouchControl& c) const {
    if (c.action) return false;
    for (const auto& id : c.ids)
        if (pressed_.count(id)) return true;
    return false;
}

// The session must not be null. The callbacks hold it weakly, so the pad does not keep it alive
// and they do nothing once it is gone. They are set before setControls so that its reset reaches
// the new session.
void TouchPadView::connect(const std::shared_ptr<GameSession>& session, bool keyboard) {
    std::weak_ptr<GameSession> weak = session;
    onChange = [weak](const std::set<std::string>& ids) {
        if (auto s = weak.lock()) s->input().setTouchedButtons(ids);
    };
    onStick = [weak](double x, double y) {
        if (auto s = weak.lock()) s->input().setTouchStick(x, y);
    };
    setControls(TouchLayout::controls(session->system(), keyboard));
    setKeypad(TouchLayout::keypad(session->system()));
}

}  // namespace vantile::session
