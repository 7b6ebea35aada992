#pragma once
// The PET's keyboard as ten matrix rows, in the graphics layout (2001, 3032, 4032) or the
// business layout (8032). Keys are found by the character the host typed, except the
// special keys; Caps Lock toggles shift lock. Every press stays down at least three
// frames so the machine's scan sees short taps.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::pet {

class PETKeyboard {
public:
    struct Key {
        int row = 0;
        uint8_t mask = 0;
        bool operator==(const Key&) const = default;
    };
    struct Press {
        std::vector<Key> keys;
        std::optional<bool> shift;  // none: follow the host Shift
        int age = 0;
        bool released = false;
        uint64_t order = 0;  // the latest press decides Shift
    };
    static constexpr int minimumAge = 3;

    explicit PETKeyboard(bool business);

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, bool isDown);
    void tick();
    void recompute();

    const bool business;
    std::array<uint8_t, 10> rows{};
    bool shiftLock = false;
    std::map<uint16_t, Press> held;
    bool shiftHeld = false;
    std::map<char, std::pair<Key, bool>> characters;
    Key shiftKey, returnKey, deleteKey, homeKey, stopKey, rvsKey, spaceKey, rightKey, downKey;
    std::array<Key, 5> padKeys{};

private:
    uint64_t presses_ = 0;
};

}  // namespace vantile::pet
