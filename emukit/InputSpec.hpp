#pragma once
// The controls of every system: players' pads, each pad's buttons and the console
// buttons, each button with a stable id, a label and its bit in the 32-bit port word.
// Player ports are 0 ..< players; the console word travels on port consolePort()
// (= players), and only for systems whose console list is not empty.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emukit/BuiltInSystem.hpp"

namespace vantile {

struct PadButton {
    std::string id;
    std::string label;
    int bit = 0;
    // For an auto-fire button, the id of the button (same list) it fires. The play
    // session handles turbo buttons; their bits never reach a core.
    std::optional<std::string> turboOf;
    bool pausesGame = false;

    PadButton(std::string id, std::string label, int bit, std::optional<std::string> turboOf, bool pausesGame)
        : id(std::move(id)), label(std::move(label)), bit(bit), turboOf(std::move(turboOf)), pausesGame(pausesGame) {}

    // 1 << bit for bits 0 to 31, else 0.
    uint32_t mask() const { return bit >= 0 && bit <= 31 ? uint32_t(1) << bit : 0; }

    bool operator==(const PadButton&) const = default;
};

struct InputSpec {
    int players = 1;
    std::vector<PadButton> buttons;  // one pad, the same for every player
    std::vector<PadButton> console;  // empty for systems without console buttons

    int consolePort() const { return players; }
};

// Built once per system; any thread may call it.
const InputSpec& inputSpec(BuiltInSystem system);

}  // namespace vantile

// Feeds id, label, bit, then 1 and turboOf when present or 0 when absent, then pausesGame.
template <>
struct std::hash<vantile::PadButton> {
    size_t operator()(const vantile::PadButton& b) const noexcept {
        size_t h = std::hash<std::string>{}(b.id);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>{}(b.label));
        mix(std::hash<int>{}(b.bit));
        if (b.turboOf) {
            mix(1);
            mix(std::hash<std::string>{}(*b.turboOf));
        } else {
            mix(0);
        }
        mix(b.pausesGame ? 1 : 0);
        return h;
    }
};
