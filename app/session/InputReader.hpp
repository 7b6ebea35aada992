#pragma once
// Turns what the player holds (controllers through the bindings, host keys, on-screen
// touch controls) into the button word of each port, with auto-fire buttons and the
// controller combination that opens the in-game menu.

#include "app/session/Bindings.hpp"
#include "app/session/PlaySettings.hpp"
#include "emukit/InputSpec.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vantile::session {

class InputReader {
public:
    using ControllerList = std::function<std::vector<platform::Gamepad>()>;

    explicit InputReader(BuiltInSystem system);
    // For tests: a fixed mapping and a controller source of the caller's.
    InputReader(BuiltInSystem system, SystemMapping mapping, ControllerList controllers);

    uint32_t state(int port) const;
    bool quitComboHeld(QuitCombo combo);
    bool anyControlHeld(const std::vector<PadControl>& controls) const;

    void setTouchedButtons(std::set<std::string> ids);
    void setTouchStick(double x, double y);
    std::pair<double, double> touchStick() const;
    void setKey(uint16_t code, bool down);
    void advanceTurboFrame() { ++turboFrame_; }

    BuiltInSystem system() const { return system_; }
    const SystemMapping& mapping() const { return mapping_; }
    std::vector<platform::Gamepad> controllers() const { return controllers_(); }

private:
    struct Swallowed {
        uint64_t controller;
        std::vector<PadControl> controls;
    };

    BuiltInSystem system_;
    const InputSpec& spec_;
    SystemMapping mapping_;
    ControllerList controllers_;

    mutable std::mutex lock_;
    std::set<uint16_t> keysDown_;
    std::set<std::string> touchDown_;
    std::pair<double, double> touchStick_{0, 0};
    std::optional<Swallowed> swallowed_;
    int64_t turboFrame_ = 0;
};

}  // namespace vantile::session
