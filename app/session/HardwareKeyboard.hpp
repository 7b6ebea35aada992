#pragma once
// The physical keyboard during play. SDL scancodes become the Macintosh virtual key
// numbering the cores and bindings use (A 0, S 1, Return 36, Space 49, Escape 53,
// arrows 123-126). On a core that takes key events every key becomes an event with
// the characters it types and the modifiers held; on every other core a held key
// becomes a held key code in the input reader, where the bindings turn it into
// buttons.

#include "emukit/CoreTypes.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

union SDL_Event;

namespace vantile::session {

class GameSession;

namespace HostKeys {
struct Mapped {
    uint16_t code = 0;
    std::optional<std::string> character;  // typed without shift
    std::optional<std::string> shifted;    // typed with shift
};
// Keyed by SDL_Scancode; 73 entries (letters, digits, punctuation, space, return,
// editing keys, arrows, F1-F12). Modifier keys are not in it.
const std::map<int, Mapped>& table();
// The modifier of a modifier key (shift, control, option = Alt, command = GUI).
std::optional<HostModifiers> modifier(int scancode);
}  // namespace HostKeys

// True where the arrows, besides reaching a keyboard core, hold the pad's directions of
// port 0 through the bindings (the README lists what each computer's keys steer).
bool arrowsAlsoMoveThePad(BuiltInSystem system);

// The keyboard holds one key handler: the screens' navigation (MenuInput) or, during
// play, the game's HardwareKeyboard. The app's event pump feeds every key change here.
class KeyboardHub {
public:
    using Handler = std::function<void(int scancode, bool pressed)>;
    static KeyboardHub& shared();

    void setHandler(Handler handler, const void* owner = nullptr) {
        handler_ = std::move(handler);
        owner_ = owner;
    }
    // Removes the handler only while it is still the owner's: a later owner keeps its own.
    void clearHandler(const void* owner) {
        if (owner_ == owner) setHandler(nullptr);
    }
    bool hasHandler() const { return static_cast<bool>(handler_); }
    void key(int scancode, bool pressed);
    // Feeds an SDL key event (repeats are dropped: key changes only); true when it was one.
    bool handle(const SDL_Event& event);

private:
    Handler handler_;
    const void* owner_ = nullptr;
};

class HardwareKeyboard {
public:
    // Takes the keyboard's handler for the session.
    explicit HardwareKeyboard(const std::shared_ptr<GameSession>& session, KeyboardHub& hub = KeyboardHub::shared());
    ~HardwareKeyboard();
    HardwareKeyboard(const HardwareKeyboard&) = delete;
    HardwareKeyboard& operator=(const HardwareKeyboard&) = delete;

    // Lets the keyboard go and releases every key in the core.
    void stop();
    // One key change (an SDL scancode).
    void key(int scancode, bool pressed);
    HostModifiers modifiers() const { return modifiers_; }

private:
    std::weak_ptr<GameSession> session_;
    KeyboardHub& hub_;
    HostModifiers modifiers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantile::session
