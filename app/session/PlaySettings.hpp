#pragma once
// Play options from the user defaults, the controller combination that opens the
// in-game menu, and the detector that times how long it is held.

#include "app/session/Bindings.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace vantile::platform {
class UserDefaults;
}

namespace vantile::session {

enum class GameBoyLook { colour, borders, bordersForColour };

// Every read goes to the user defaults, so a change applies at the next read.
class PlaySettings {
public:
    static PlaySettings& shared();
    explicit PlaySettings(platform::UserDefaults& defaults) : defaults_(defaults) {}

    int enhancedScale() const;       // "Enhanced Scale", 1
    bool superGameBoy() const;       // "Super Game Boy", true
    bool vectrexOverlays() const;    // "Vectrex Overlays", true
    int smoothing() const;           // "Video Smoothing", 1 (raw VideoSmoothing)
    int menuHoldSeconds() const;     // "Menu Hold Seconds", 2
    void setGameBoyLook(GameBoyLook look);
    GameBoyLook gameBoyLook() const;

    platform::UserDefaults& defaults() const { return defaults_; }

private:
    platform::UserDefaults& defaults_;
};

enum class QuitCombo { startSelect, startSelectBumpers, bumpersStart, stickClicks, triggersStart, off };

namespace QuitCombos {
const std::vector<QuitCombo>& allCases();
std::string_view rawValue(QuitCombo combo);
std::optional<QuitCombo> fromRawValue(std::string_view raw);
std::string_view label(QuitCombo combo);
// The controls held together on one controller; empty for `off`.
const std::vector<PadControl>& controls(QuitCombo combo);
// The combination under "Quit Combo"; a missing or unknown value gives startSelect.
QuitCombo current(const platform::UserDefaults& defaults);
QuitCombo current();
}  // namespace QuitCombos

struct HoldDetector {
    std::optional<double> started;
    double progress = 0;

    // True exactly once per completed hold; the detector is then at rest again.
    bool update(bool isHeld, double now, double requiredSeconds);
};

}  // namespace vantile::session
