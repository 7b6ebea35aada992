#pragma once
// The key handling of a keyboard computer whose machine owns one keyboard that takes every
// host key itself: the modifiers go to it before each key, then the key; a change of
// modifiers alone and releasing every key go to it too, and Command keys stay with the app.
// `Derived` (the core) gives `machine().keyboard`. A keyboard with setModifiers(HostModifiers),
// keyEvent(code, characters, isDown) and releaseAll() needs nothing more; another one gives
// forwardModifiers, forwardKey and releaseKeys overloads of its own beside it (found by
// argument-dependent lookup).

#include "emukit/EmulatorCore.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vantile {

template <class Keyboard>
void forwardModifiers(Keyboard& keyboard, HostModifiers modifiers) {
    keyboard.setModifiers(modifiers);
}
template <class Keyboard>
void forwardKey(Keyboard& keyboard, uint16_t keyCode, const std::optional<std::string>& characters, bool isDown) {
    keyboard.keyEvent(keyCode, characters, isDown);
}
template <class Keyboard>
void releaseKeys(Keyboard& keyboard) {
    keyboard.releaseAll();
}

// `keepsEscape`: whether Escape is one of the computer's keys or left to the app.
template <class Derived, bool keepsEscape = true>
class ForwardingKeyboardCore : public KeyboardCore {
public:
    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override {
        auto& keyboard = keyboardOf();
        forwardModifiers(keyboard, modifiers);
        forwardKey(keyboard, keyCode, characters, isDown);
    }
    void modifiersChanged(HostModifiers modifiers) override { forwardModifiers(keyboardOf(), modifiers); }
    bool keepsEscapeKey() const override { return keepsEscape; }
    bool wantsCommandKeys() const override { return false; }
    void releaseAllKeys() override { releaseKeys(keyboardOf()); }

private:
    auto& keyboardOf() { return static_cast<Derived&>(*this).machine().keyboard; }
};

}  // namespace vantile
