#pragma once
// Connected game controllers, read through SDL's GameController layer (the extended
// gamepad profile: face buttons by position, shoulders, analogue triggers and sticks,
// d-pad, menu/options/home and stick clicks). The UI thread polls SDL and copies each
// controller's state here; the emulation thread reads the copies.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vantile::platform {

// Triggers and stick halves count as pressed buttons from this deflection on.
inline constexpr float kAnalogPressThreshold = 0.5f;

struct Gamepad {
    uint64_t id = 0;                // unique per connection
    bool hasExtendedProfile = true; // false for controllers SDL cannot map
    bool dpadUp = false, dpadDown = false, dpadLeft = false, dpadRight = false;
    bool buttonA = false, buttonB = false, buttonX = false, buttonY = false;  // south, east, west, north
    bool leftShoulder = false, rightShoulder = false;
    float leftTrigger = 0, rightTrigger = 0;  // 0 released .. 1 fully pressed
    float leftX = 0, leftY = 0;               // -1..1, y grows downward
    float rightX = 0, rightY = 0;
    bool buttonMenu = false;
    // Elements a controller may lack.
    std::optional<bool> buttonOptions, leftThumbstickButton, rightThumbstickButton, buttonHome;
};

class GameControllers {
public:
    static GameControllers& shared();

    // The connected controllers in connection order.
    std::vector<Gamepad> connected() const;

    // UI thread, after SDL has pumped its events: opens new controllers, forgets
    // removed ones and copies every controller's state.
    void poll();

    // Replaces the list (tests and scripted input); poll() then leaves it alone.
    void setForTesting(std::vector<Gamepad> pads);

private:
    mutable std::mutex lock_;
    std::vector<Gamepad> pads_;
    std::vector<void*> handles_;
    std::vector<int> instanceIds_;
    bool testing_ = false;
};

}  // namespace vantile::platform
