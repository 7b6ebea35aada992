#pragma once
// The key handling of a keyboard computer whose machine owns one keyboard that takes every
// host key itself: the modifiers go to it before each key, the whole set of key events is
// forwarded to it, Escape stays with the computer and Command keys stay with the app.
// `Derived` (the core) gives `machine().keyboard`, which has setModifiers(HostModifiers),
// keyEvent(code, characters, isDown) and releaseAll().

#include "emukit/EmulatorCore.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vantile {

template <class Derived>
class ForwardingKeyboardCore : public KeyboardCore {
public:
    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override {
        auto& keyboard = static_cast<Derived&>(*this).machine().keyboard;
        keyboard.setModifiers(modifiers);
        keyboard.keyEvent(keyCode, characters, isDown);
    }
    void modifiersChanged(HostModifiers modifiers) override {
        static_cast<Derived&>(*this).machine().keyboard.setModifiers(modifiers);
    }
    bool keepsEscapeKey() const override { return true; }
    bool wantsCommandKeys() const override { return false; }
    void releaseAllKeys() override { static_cast<Derived&>(*this).machine().keyboard.releaseAll(); }
};

}  // namespace vantile
