#pragma once
// The Spectrum's 40-key matrix as the machine reads it, fed by host key
// events (by typed character where possible, else by key position), by the player's
// pad acting as one of four joysticks, and by scripts of timed presses that type
// commands and extended-mode characters. Also makes the Kempston joystick byte.
//
// A key position is row × 8 + bit: the row is the half-row selected by address line
// A(8 + row) low, the bit the data bit it pulls low.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantile::zx {

// Typed characters to key positions, built once.
namespace SKey {
// Key positions used by name.
inline constexpr int capsShift = 0, symbolShift = 57, enter = 48, space = 56;
const std::map<char32_t, int>& letters();   // 'a'..'z'
const std::map<char32_t, int>& digits();    // '0'..'9'
const std::map<char32_t, int>& symbols();   // typed with SYMBOL SHIFT
const std::map<char32_t, int>& extended();  // typed in extended mode with SYMBOL SHIFT
}  // namespace SKey

class SpectrumKeyboard {
public:
    // Keys pressed together; waits `gap` frames, then holds them `hold` frames.
    struct Step {
        std::vector<int> keys;
        int64_t hold = 0;
        int64_t gap = 0;
    };
    // One held host key.
    struct Press {
        std::vector<int> keys;
        bool forceCapsShift = false;
        bool forceSymbolShift = false;
        bool suppressShift = false;
        uint8_t joystick = 0;  // bit 0 up, 1 down, 2 left, 3 right, 4 fire
        int64_t age = 0;
        bool released = false;
    };
    struct Mapped {
        Press press;
        std::vector<Step> extendedSteps;
    };

    // Most steps a state may carry, and most keys in one step.
    static constexpr size_t maxScriptSteps = 1000;
    static constexpr size_t maxStepKeys = 8;

    SpectrumKeyboard() { recompute(); }

    void reset();
    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, bool isDown);
    // Once per machine frame, before the machine runs.
    void tick();
    // Rebuilds `rows` and `kempston` from every source.
    void recompute();
    // Appends steps to the script, first dropping the steps already played; steps that
    // would leave more than maxScriptSteps to play are dropped. Does not recompute.
    void queue(const std::vector<Step>& steps);

    std::optional<Mapped> mapping(uint16_t keyCode, const std::optional<std::string>& characters) const;
    static void function(std::optional<Mapped>& into, int n);
    void agePresses();
    // Joystick bits (1 up, 2 down, 4 left, 8 right, 16 fire) to Kempston bits (right 1,
    // left 2, down 4, up 8, fire 16).
    static uint8_t kempstonBits(uint8_t joystick);

    // Steps already played are left out: the state holds what is still to come.
    void save(StateWriter& w) const;
    void load(StateReader& r);

    std::array<uint8_t, 8> rows{};
    uint8_t kempston = 0;
    std::map<uint16_t, Press> held;
    bool shiftHeld = false;
    bool symbolHeld = false;
    uint8_t padBits = 0;
    int64_t joystickMode = 0;
    std::vector<Step> script;
    int64_t scriptIndex = 0;
    int64_t scriptFrame = 0;
    bool scriptPressing = false;
    std::vector<int> scriptKeys;

private:
    void press(int key) {
        if (key >= 0 && key < 64) rows[static_cast<size_t>(key >> 3)] |= static_cast<uint8_t>(1u << (key & 7));
    }
};

}  // namespace vantile::zx
