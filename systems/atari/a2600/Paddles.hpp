#pragma once
// Paddle timing: a game dumps the capacitors, releases them and counts how long the
// input takes to go high; the charge time grows linearly with the paddle's position.

#include <array>
#include <cstdint>
#include <unordered_set>

#include "emukit/StateSerializer.hpp"

namespace vantile::atari2600 {

class Paddles {
public:
    bool charged(int index, uint64_t now) const {
        if (!connected || dumped || index < 0 || index > 3) return false;
        double threshold = (position[index] * 1000000.0 + 1800.0) * clocksForFullScale / 1001800.0;
        // A power-on restarts the TIA's clock but keeps the last release: until the game
        // next dumps the capacitors the difference wraps, and the paddle reads charged.
        return static_cast<double>(now - released) >= threshold;
    }
    void saveState(StateWriter& w) const;
    void loadState(StateReader& r);

    bool connected = false;
    std::array<double, 4> position{0.5, 0.5, 0.5, 0.5};
    double clocksForFullScale = 86640;
    uint64_t released = 0;
    bool dumped = false;
};

struct ControllerDetect {
    static const std::unordered_set<uint32_t>& paddleGames();
};

}  // namespace vantile::atari2600
