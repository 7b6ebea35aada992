#pragma once
// The MSX keyboard matrix (11 rows of 8 keys, a pressed key reads 0) fed by host keys,
// host modifiers and pad buttons that the cores map to MSX keys.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace vantile::msx {

struct MSXKey {
    int row = 0;
    int bit = 0;
    bool operator==(const MSXKey&) const = default;
    auto operator<=>(const MSXKey&) const = default;
};

class MSXKeyboard {
public:
    // Host virtual-key code (A = 0x00, Return = 0x24) to matrix position.
    static const std::unordered_map<uint16_t, MSXKey>& map();
    // Pad button bit (6-14 of the MSX pad word) to the key it holds down.
    static const std::array<std::pair<int, MSXKey>, 9> padTable;
    // The keys that the pad bits 6-14 of `state` hold down.
    static std::set<MSXKey> padKeysFor(uint32_t state);

    void keyEvent(uint16_t keyCode, bool isDown);
    void modifiersChanged(bool shift, bool control, bool option);
    void releaseAllKeys();
    void recompute();

    std::map<uint16_t, MSXKey> held;
    std::set<MSXKey> modifierKeys;
    std::set<MSXKey> padKeys;
    std::array<uint8_t, 11> rows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

}  // namespace vantile::msx
