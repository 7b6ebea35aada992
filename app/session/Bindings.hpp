#pragma once
// Which controller controls and host keys press each emulated button: the built-in
// bindings of every system and the user's stored overrides laid over them.

#include "emukit/BuiltInSystem.hpp"
#include "platform/GameControllers.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantile::session {

// The 25 controls of a game controller that a binding can name, by position on the pad.
enum class PadControl {
    dpadUp, dpadDown, dpadLeft, dpadRight,
    south, east, west, north,
    leftShoulder, rightShoulder, leftTrigger, rightTrigger,
    leftStickUp, leftStickDown, leftStickLeft, leftStickRight,
    menu, options, leftStickButton, rightStickButton,
    rightStickUp, rightStickDown, rightStickLeft, rightStickRight,
    home,
};
inline constexpr int kPadControlCount = 25;

const std::array<PadControl, kPadControlCount>& allPadControls();
std::string_view rawValue(PadControl control);
std::optional<PadControl> padControl(std::string_view raw);
// Whether the control is pressed on the controller now. Triggers and stick halves use
// the platform's press threshold; elements a controller lacks are not pressed.
bool isPressed(PadControl control, const platform::Gamepad& pad);

struct ButtonBinding {
    std::vector<PadControl> controls;
    std::vector<uint16_t> keys;  // host virtual key codes
    bool operator==(const ButtonBinding&) const = default;
};

struct SystemMapping {
    std::map<std::string, ButtonBinding> buttons;  // by PadButton id
    bool operator==(const SystemMapping&) const = default;

    // True when no player or console button of the system is bound to `menu`, so the
    // controller's menu button is free to open the in-game menu.
    bool leavesStartFree(BuiltInSystem system) const;
};

// The built-in bindings of a system.
SystemMapping defaultMapping(BuiltInSystem system);

// Decodes the stored overrides document; absent when any part of it is malformed.
std::optional<std::map<std::string, SystemMapping>> decodeMappings(const nlohmann::json& document);

// The process-wide store of per-system overrides from the "Controller Mappings" user
// default, read once on first use.
class ControllerMappings {
public:
    static ControllerMappings& shared();
    explicit ControllerMappings(std::map<std::string, SystemMapping> overrides = {});

    SystemMapping mapping(BuiltInSystem system) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, SystemMapping> overrides_;
};

}  // namespace vantile::session
