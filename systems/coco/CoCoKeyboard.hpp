#pragma once
// The 52-key matrix of the Color Computer and the Dragon 32 (same keys and columns,
// different row order), fed from host keys and from queued text. Every press lasts at
// least three frames; queued text is typed at six frames a character. The arrows and
// the space bar also drive joystick 0.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantile::coco {

enum class CoCoKey : uint8_t {
    at, a, b, c, d, e, f, g,
    h, i, j, k, l, m, n, o,
    p, q, r, s, t, u, v, w,
    x, y, z, up, down, left, right, space,
    k0, k1, k2, k3, k4, k5, k6, k7,
    k8, k9, colon, semicolon, comma, minus, period, slash,
    enter, clear, breakKey, shift,
};
constexpr int cocoKeyCount = 52;

class CoCoKeyboard {
public:
    struct Press {
        std::vector<CoCoKey> keys;
        std::optional<bool> shift;
        uint8_t joystick = 0;
        int64_t age = 0;
        bool released = false;
    };
    struct Mapping {
        std::vector<CoCoKey> keys;
        std::optional<bool> shift;
        uint8_t joystick = 0;
    };
    struct Typed {
        std::vector<CoCoKey> keys;
        bool shift = false;
    };

    explicit CoCoKeyboard(bool isDragon) : dragon(isDragon) {}

    // Row and column of a key on this machine.
    std::pair<int, int> place(CoCoKey key) const;

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, bool isDown);
    void type(const std::string& text);
    void tick();
    void recompute();
    void releaseAll() {
        held.clear();
        shiftHeld = false;
        recompute();
    }

    std::optional<Mapping> mapping(uint16_t keyCode, const std::optional<std::string>& characters) const;
    static std::optional<std::pair<CoCoKey, bool>> character(char c);

    void save(StateWriter& w) const;
    void load(StateReader& r);

    const bool dragon;
    std::array<uint8_t, 7> rows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t joystick = 0;
    std::map<uint16_t, Press> held;
    bool shiftHeld = false;
    std::deque<Typed> typing;
    int64_t typingPhase = 0;
};

}  // namespace vantile::coco
