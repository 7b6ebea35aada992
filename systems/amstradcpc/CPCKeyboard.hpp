#pragma once
// The CPC's key matrix as the PPI reads it: ten lines of eight keys, active low,
// with joystick 0 on line 9 and joystick 1 sharing line 6. Keys come from presses
// by matrix position and from the two pads.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <set>

namespace vantile::cpc {

struct CPCKey {
    int line = 0;
    int bit = 0;
    auto operator<=>(const CPCKey&) const = default;
};

class CPCKeyboard {
public:
    CPCKeyboard() { recompute(); }

    void reset();
    // Rebuilds `lines` from the held keys and pads; call after every change.
    void recompute();
    void press(CPCKey key) {
        keys.insert(key);
        recompute();
    }
    void release(CPCKey key) {
        keys.erase(key);
        recompute();
    }

    void save(StateWriter& w) const;
    void load(StateReader& r);

    std::array<uint8_t, 2> pads{};
    std::set<CPCKey> keys;
    std::array<uint8_t, 16> lines{};
};

}  // namespace vantile::cpc
