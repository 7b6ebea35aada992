// The hosts of the touch pad, the on-screen keyboard and the hardware keyboard: they
// keep the views in step with the game screen each frame and turn SDL touches and
// the mouse (one finger) into the views' touches.

#include "app/session/HardwareKeyboard.hpp"
#include "app/session/KeyboardView.hpp"
#include "app/session/TouchLayout.hpp"
#include "app/session/TouchPadView.hpp"
#include "app/session/ui/AchievementOverlay.hpp"
#include "app/session/ui/GameMenuView.hpp"
#include "app/session/ui/GameScreen.hpp"
#include "app/session/ui/TouchPadDrawing.hpp"

#include <imgui.h>

#include <map>

namespace vantile::session {

// Gives at most one touch per event, in window points. Finger positions come as fractions, so x
// 0.5 in a window 800 wide gives 400, while mouse positions are used as they are. Both touch hosts
// below call this first and let the event pass on when the result is empty. It keeps no state of
// its own.
std::optional<Touch> touchFromEvent(const SDL_Event& event, float width, float height) {
    Touch t;
    // SDL stamps events in milliseconds and touches count seconds, so 1500 becomes 1.5.
    t.timestamp = event.common.timestamp / 1000.0;
    switch (event.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        if (event.tfinger.touchId == SDL_MOUSE_TOUCHID) return std::nullopt;  // made from the mouse
        t.id = int64_t(event.tfinger.fingerId) & 0x7FFFFFFFFFFFFFFF;  // clear of the mouse's negative ids
        t.x = event.tfinger.x * width;
        t.y = event.tfinger.y * height;
        t.phase = event.type == SDL_FINGERDOWN ? Touch::Phase::began
                  : event.type == SDL_FINGERUP ? Touch::Phase::ended
                                               : Touch::Phase::moved;
        return t;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Touches also arrive as synthetic mouse events; only a real mouse counts here.
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return std::nullopt;
        t.id = kMouseTouchId;
        t.x = event.button.x;
        t.y = event.button.y;
        t.phase = event.type == SDL_MOUSEBUTTONDOWN ? Touch::Phase::began : Touch::Phase::ended;
        return t;
    case SDL_MOUSEMOTION:
        // The event carries the held buttons itself, so a drag is told from a hover without
        // remembering the press.
        if (event.motion.which == SDL_TOUCH_MOUSEID || !(event.motion.state & SDL_BUTTON_LMASK)) return std::nullopt;
        t.id = kMouseTouchId;
        t.x = event.motion.x;
        t.y = event.motion.y;
        t.phase = Touch::Phase::moved;
        return t;
    default:
        return std::nullopt;
    }
}

namespace {

TouchInsets touchInsets(const ScreenInsets& i) { return TouchInsets{i.top, i.left, i.bottom, i.right}; }

// Feeds the pad view and paints it. Drawing and event handling both copy the frame's state into
// the view first, through sync. owned_ holds the ids of touches that began on the pad, so a finger
// stays with it until lifted, even after sliding off.
class TouchPadHost : public TouchPadLayer {
public:
    explicit TouchPadHost(GameScreen& screen) : screen_(screen) {
        auto session = screen.sessionPointer();
        keyboardCore_ = session->hasKeyboard();
        pad_.connect(session, keyboardCore_);
        // The callback holds this, so the host must stay at one address while pad_ can call it;
        // standardScreenParts creates it on the heap.
        pad_.onAction = [this](TouchAction action) {
            switch (action) {
            case TouchAction::menu:
                screen_.padAction(GameScreen::PadAction::menu);
                break;
            case TouchAction::keyboard:
                screen_.padAction(GameScreen::PadAction::keyboard);
                break;
            case TouchAction::keypad:
                screen_.padAction(GameScreen::PadAction::keypad);
                break;
            }
        };
        // Starts from the screen's present keypad state; later changes arrive through sync.
        pad_.setKeypadShown(screen.keypadShown());
    }

    // The qualifier is needed: inside the class the member of the same name hides the free
    // function.
    bool usesPad() const override { return session::usesPad(screen_.session().system(), keyboardCore_); }
    float padNeed(float width, float height, const ScreenInsets& safe) const override {
        return float(TouchGeometry::padNeed(pad_.controls(), TouchSize{width, height}, touchInsets(safe)));
    }

    void draw(const ScreenFrame& frame) override {
        sync(frame);
        if (pad_.controlsVisible) drawTouchPad(ImGui::GetBackgroundDrawList(), pad_);
    }

    bool handleEvent(const SDL_Event& event, const ScreenFrame& frame) override {
        auto touch = touchFromEvent(event, frame.width, frame.height);
        if (!touch) return false;
        // The hit tests below need this frame's bounds, and an event may come before draw has set
        // them.
        sync(frame);
        if (touch->phase == Touch::Phase::began) {
            // Only a new touch is hit-tested. The second condition also makes sure that a stick
            // exists before its frame is dereferenced below.
            if (!pad_.pointInside(touch->x, touch->y) && !pad_.stickFrame()) return false;
            if (!pad_.pointInside(touch->x, touch->y)) {
                // The stick takes touches a little outside its frame.
                auto stick = *pad_.stickFrame();
                double r = stick.width / 2;
                // For a stick 100 wide r is 50, so a press up to 67.5 from its middle is taken.
                if (std::hypot(touch->x - stick.midX(), touch->y - stick.midY()) > 1.35 * r) return false;
            }
            owned_.insert(touch->id);
        } else if (!owned_.count(touch->id)) {
            // Moves and lifts of a finger that landed elsewhere are left to the next layer.
            return false;
        }
        bool ended = touch->phase == Touch::Phase::ended || touch->phase == Touch::Phase::cancelled;
        pad_.update({*touch}, ended);
        // The mouse uses one fixed id for every press, so an id left here would let its next drag
        // through without a hit test.
        if (ended) owned_.erase(touch->id);
        return true;
    }

    const TouchPadView& view() const { return pad_; }

private:
    void sync(const ScreenFrame& frame) {
        pad_.setBounds(TouchSize{frame.width, frame.height}, touchInsets(frame.insets));
        pad_.topInset = frame.padTopInset;
        pad_.controlsVisible = frame.controlsVisible;
        // Compared first so that the setter runs on a change and not on every frame.
        if (pad_.keypadShown() != frame.keypadShown) pad_.setKeypadShown(frame.keypadShown);
    }

    GameScreen& screen_;
    TouchPadView pad_;
    bool keyboardCore_ = false;
    std::set<int64_t> owned_;
};

// Takes touches by the same ownership rule as the pad, but tells its view only about presses and
// lifts. Bounds are set in draw alone, so hit tests use the layout of the last drawn frame.
class KeyboardHost : public ScreenLayer {
public:
    explicit KeyboardHost(GameScreen& screen) {
        keyboard_.connect(screen.sessionPointer());
        // Both callbacks hold the screen by reference, so the screen must outlive this host.
        keyboard_.onClose = [&screen] { screen.hideKeyboard(); };
        keyboard_.onMenu = [&screen] { screen.openMenu(); };
    }
    void draw(const ScreenFrame& frame) override {
        keyboard_.setBounds(TouchSize{frame.width, frame.height}, touchInsets(frame.insets));
        drawKeyboard(ImGui::GetBackgroundDrawList(), keyboard_);
    }
    bool handleEvent(const SDL_Event& event, const ScreenFrame& frame) override {
        auto touch = touchFromEvent(event, frame.width, frame.height);
        if (!touch) return false;
        if (touch->phase == Touch::Phase::began) {
            if (!keyboard_.pointInside(touch->x, touch->y)) return false;
            owned_.insert(touch->id);
            keyboard_.touchesBegan({*touch});
            return true;
        }
        if (!owned_.count(touch->id)) return false;
        if (touch->phase == Touch::Phase::ended || touch->phase == Touch::Phase::cancelled) {
            owned_.erase(touch->id);
            keyboard_.touchesEnded({*touch});
        }
        // Moves of an owned finger end here without reaching the view, which also keeps them from
        // the layers below.
        return true;
    }

private:
    KeyboardView keyboard_;
    std::set<int64_t> owned_;
};

// Events go through the shared hub and not straight to keyboard_, while stop acts on this host's
// own keyboard_.
class HardwareKeyboardHost : public KeyboardBridge {
public:
    explicit HardwareKeyboardHost(GameScreen& screen) : keyboard_(screen.sessionPointer()) {}
    bool handleEvent(const SDL_Event& event) override { return KeyboardHub::shared().handle(event); }
    void stop() override { keyboard_.stop(); }

private:
    HardwareKeyboard keyboard_;
};

}  // namespace

// Hands out factories and not finished objects: each host is built for the screen passed in, and
// the pad and keyboard hosts go on referring to that screen.
GameScreenParts standardScreenParts() {
    GameScreenParts parts;
    parts.touchPad = [](GameScreen& s) { return std::make_unique<TouchPadHost>(s); };
    parts.keyboard = [](GameScreen& s) { return std::make_unique<KeyboardHost>(s); };
    parts.hardwareKeyboard = [](GameScreen& s) { return std::make_unique<HardwareKeyboardHost>(s); };
    parts.overlay = makeAchievementOverlay;
    parts.menu = makeGameMenu;
    return parts;
}

}  // namespace vantile::session
