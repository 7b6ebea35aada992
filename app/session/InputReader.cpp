/*
 * Builds each port's button word from the connected controllers, the held host keys and the
 * touched on-screen buttons. The setters store keys and touches under lock_; state() copies them,
 * asks for the controllers afresh and resolves each button through the bindings. quitComboHeld()
 * records a held menu combination, which state() then hides until it is let go, so it must run
 * before state() for the same press to be hidden.
 */
#include "app/session/InputReader.hpp"

#include <algorithm>

namespace vantile::session {

// The mapping is taken once, here, while the controller list is fetched on each read, so pads may
// come and go during play.
InputReader::InputReader(BuiltInSystem system)
    : InputReader(system, ControllerMappings::shared().mapping(system),
                  [] { return platform::GameControllers::shared().connected(); }) {}

InputReader::InputReader(BuiltInSystem system, SystemMapping mapping, ControllerList controllers)
    : system_(system), spec_(inputSpec(system)), mapping_(std::move(mapping)), controllers_(std::move(controllers)) {}

uint32_t InputReader::state(int port) const {
    const int players = spec_.players;
    // Ports from players upwards mean the console's own buttons: with two players, ports 0 and 1
    // read spec_.buttons and port 2 reads spec_.console.
    const auto& list = port < players ? spec_.buttons : spec_.console;
    auto pads = controllers_();
    const platform::Gamepad* own =
        (port < players && port >= 0 && port < static_cast<int>(pads.size())) ? &pads[static_cast<size_t>(port)] : nullptr;

    std::set<uint16_t> keys;
    std::set<std::string> touched;
    std::optional<Swallowed> swallowed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        keys = keysDown_;
        touched = touchDown_;
        swallowed = swallowed_;
    }
    if (list.empty()) return 0;
    // Keys and touches belong to no pad, so they count for the first player and the console
    // buttons only.
    const bool keyboardApplies = port == 0 || port >= players;

    auto pressedOn = [&](const ButtonBinding& b, const platform::Gamepad& pad) {
        for (PadControl c : b.controls) {
            // Only this control is passed over; another one bound to the same button can still
            // press it.
            if (swallowed && swallowed->controller == pad.id &&
                std::find(swallowed->controls.begin(), swallowed->controls.end(), c) != swallowed->controls.end())
                continue;
            if (isPressed(c, pad)) return true;
        }
        return false;
    };

    static const ButtonBinding unbound;
    uint32_t word = 0;
    for (const PadButton& button : list) {
        auto it = mapping_.buttons.find(button.id);
        const ButtonBinding& binding = it == mapping_.buttons.end() ? unbound : it->second;
        bool down = false;
        if (keyboardApplies) {
            // Touches match by button id, so they work even for a button without a binding.
            down = touched.count(button.id) > 0 ||
                   std::any_of(binding.keys.begin(), binding.keys.end(), [&](uint16_t k) { return keys.count(k) > 0; });
        }
        if (!down && own) down = pressedOn(binding, *own);
        // No pad belongs to a console port, so the first one listed works its buttons.
        if (!down && port >= players && !pads.empty()) down = pressedOn(binding, pads[0]);
        if (down) word |= button.mask();
    }

    // Auto-fire: a held turbo button presses its target two frames in every four.
    for (const PadButton& button : list) {
        if (!button.turboOf || !(word & button.mask())) continue;
        word &= ~button.mask();
        // The target is pressed with turboFrame_ at 0 and 1, not at 2 and 3, and again at 4. A
        // target held by its own button stays set throughout. The counter is read outside lock_,
        // so state() and advanceTurboFrame() belong on one thread.
        if ((turboFrame_ / 2) % 2 == 0) {
            auto target = std::find_if(list.begin(), list.end(), [&](const PadButton& b) { return b.id == *button.turboOf; });
            if (target != list.end()) word |= target->mask();
        }
    }
    return word;
}

bool InputReader::quitComboHeld(QuitCombo combo) {
    const auto& needed = QuitCombos::controls(combo);
    // all_of is true for an empty list, so without this check any connected pad would seem to hold
    // the combination.
    if (needed.empty()) return false;
    auto pads = controllers_();
    for (const auto& pad : pads) {
        if (std::all_of(needed.begin(), needed.end(), [&](PadControl c) { return isPressed(c, pad); })) {
            std::lock_guard<std::mutex> guard(lock_);
            swallowed_ = Swallowed{pad.id, needed};
            return true;
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (swallowed_) {
        auto pad = std::find_if(pads.begin(), pads.end(), [&](const auto& p) { return p.id == swallowed_->controller; });
        bool stillHeld = pad != pads.end() && std::any_of(swallowed_->controls.begin(), swallowed_->controls.end(),
                                                          [&](PadControl c) { return isPressed(c, *pad); });
        // When the controls are let go one by one, they stay hidden until the last is up. A pad
        // that has gone counts as released.
        if (!stillHeld) swallowed_.reset();
    }
    return false;
}

bool InputReader::anyControlHeld(const std::vector<PadControl>& controls) const {
    // Reads the pads directly, so controls hidden by swallowed_ still count.
    for (const auto& pad : controllers_())
        for (PadControl c : controls)
            if (isPressed(c, pad)) return true;
    return false;
}

void InputReader::setTouchedButtons(std::set<std::string> ids) {
    std::lock_guard<std::mutex> guard(lock_);
    // Replaces the whole set: an id left out is released.
    touchDown_ = std::move(ids);
}

void InputReader::setTouchStick(double x, double y) {
    std::lock_guard<std::mutex> guard(lock_);
    touchStick_ = {x, y};
}

std::pair<double, double> InputReader::touchStick() const {
    std::lock_guard<std::mutex> guard(lock_);
    return touchStick_;
}

void InputReader::setKey(uint16_t code, bool down) {
    std::lock_guard<std::mutex> guard(lock_);
    // A set keeps no count, so a code pressed twice needs only one release.
    if (down)
        keysDown_.insert(code);
    else
        keysDown_.erase(code);
}

}  // namespace vantile::session
