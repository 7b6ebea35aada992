#pragma once
// The CPC's key matrix as the PPI reads it: ten lines of eight keys, active low,
// with joystick 0 on line 9 and joystick 1 sharing line 6. Host keys are translated
// by the character they type where the CPC has it and by position otherwise; every
// press stays down for at least two frames; scripts type text by themselves.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::cpc {

struct CPCKey {
    int line = 0;
    int bit = 0;
    auto operator<=>(const CPCKey&) const = default;
};

class CPCKeyboard {
public:
    struct Step {
        std::vector<CPCKey> keys;
        int hold = 3, gap = 3;
    };
    static constexpr CPCKey shift{2, 5}, control{2, 7}, copy{1, 1};
    static constexpr int maxSteps = 1000;

    CPCKeyboard() { recompute(); }

    void reset();
    // Rebuilds `lines`; call after every change of the inputs below.
    void recompute();
    // A host key (Macintosh virtual key code) went down or up.
    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, bool isDown);
    // Once a frame: ages presses, advances the script.
    void tick();
    // The script that types `text`; characters without a key are skipped.
    static std::vector<Step> steps(const std::string& text, int hold, int gap);
    // Drops the steps already typed, so a saved script stays short.
    void dropTypedSteps();

    // Only the script is saved; host presses and pads follow the host.
    void save(StateWriter& w) const;
    void load(StateReader& r);

    bool shiftHeld = false, controlHeld = false, copyHeld = false;
    std::array<uint8_t, 2> pads{};
    std::set<CPCKey> padKeys;
    std::array<uint8_t, 16> lines{};
    std::vector<Step> script;
    int scriptIndex = 0, scriptFrame = 0;
    bool scriptPressing = false;
    std::vector<CPCKey> scriptKeys;

private:
    struct Press {
        std::vector<CPCKey> keys;
        bool forceShift = false, suppressShift = false;
        uint8_t joystick = 0;
        int age = 0;
        bool released = false;
    };
    std::optional<Press> mapping(uint16_t keyCode, const std::optional<std::string>& characters) const;
    std::map<uint16_t, Press> held_;
};

}  // namespace vantile::cpc
