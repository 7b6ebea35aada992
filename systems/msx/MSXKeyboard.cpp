/*
 * Turns host keys, modifiers and controller buttons into the MSX key matrix, eleven rows of eight
 * bits in which a pressed key is a 0. The three sources are stored apart and recompute rebuilds
 * the rows from all of them, so letting go in one source does not lift a key that another still
 * holds. A change to a source shows in the rows only after recompute.
 */
#include "systems/msx/MSXKeyboard.hpp"

#include <cstddef>

namespace vantile::msx {

const std::unordered_map<uint16_t, MSXKey>& MSXKeyboard::map() {
    // Two codes may share a key: 0x24 and 0x4C both press {7, 7}. As held is indexed by the host
    // code, releasing one leaves the key down while the other is held.
    static const std::unordered_map<uint16_t, MSXKey> table = {
        // Row 0: digits 0-7.
        {0x1D, {0, 0}}, {0x12, {0, 1}}, {0x13, {0, 2}}, {0x14, {0, 3}},
        {0x15, {0, 4}}, {0x17, {0, 5}}, {0x16, {0, 6}}, {0x1A, {0, 7}},
        // Row 1: 8 9 - = \ [ ] ;
        {0x1C, {1, 0}}, {0x19, {1, 1}}, {0x1B, {1, 2}}, {0x18, {1, 3}},
        {0x2A, {1, 4}}, {0x21, {1, 5}}, {0x1E, {1, 6}}, {0x29, {1, 7}},
        // Row 2: ' ` , . / (dead key) A B
        {0x27, {2, 0}}, {0x32, {2, 1}}, {0x2B, {2, 2}}, {0x2F, {2, 3}},
        {0x2C, {2, 4}}, {0x00, {2, 6}}, {0x0B, {2, 7}},
        // Row 3: C-J
        {0x08, {3, 0}}, {0x02, {3, 1}}, {0x0E, {3, 2}}, {0x03, {3, 3}},
        {0x05, {3, 4}}, {0x04, {3, 5}}, {0x22, {3, 6}}, {0x26, {3, 7}},
        // Row 4: K-R
        {0x28, {4, 0}}, {0x25, {4, 1}}, {0x2E, {4, 2}}, {0x2D, {4, 3}},
        {0x1F, {4, 4}}, {0x23, {4, 5}}, {0x0C, {4, 6}}, {0x0F, {4, 7}},
        // Row 5: S-Z
        {0x01, {5, 0}}, {0x11, {5, 1}}, {0x20, {5, 2}}, {0x09, {5, 3}},
        {0x0D, {5, 4}}, {0x07, {5, 5}}, {0x10, {5, 6}}, {0x06, {5, 7}},
        // Row 6: F1-F3 (the modifiers come from the host's modifier state)
        {0x7A, {6, 5}}, {0x78, {6, 6}}, {0x63, {6, 7}},
        // Row 7: F4 F5 (ESC) TAB STOP BS SELECT RETURN
        {0x76, {7, 0}}, {0x60, {7, 1}}, {0x30, {7, 3}}, {0x61, {7, 4}},
        {0x33, {7, 5}}, {0x62, {7, 6}}, {0x24, {7, 7}}, {0x4C, {7, 7}},
        // Row 8: SPACE HOME INS DEL LEFT UP DOWN RIGHT
        {0x31, {8, 0}}, {0x73, {8, 1}}, {0x72, {8, 2}}, {0x75, {8, 3}},
        {0x7B, {8, 4}}, {0x7E, {8, 5}}, {0x7D, {8, 6}}, {0x7C, {8, 7}},
    };
    return table;
}

const std::array<std::pair<int, MSXKey>, 9> MSXKeyboard::padTable = {{
    {6, {8, 0}}, {7, {6, 5}}, {8, {6, 6}}, {9, {6, 7}}, {10, {7, 0}},
    {11, {7, 1}}, {12, {7, 7}}, {13, {7, 2}}, {14, {7, 4}},
}};

// Only works out the keys; storing them in padKeys and calling recompute is left to the caller.
// State 0x40 has bit 6 set and gives {8, 0}, the space bar. Bits 0 to 5 have no entry and give
// nothing.
std::set<MSXKey> MSXKeyboard::padKeysFor(uint32_t state) {
    std::set<MSXKey> keys;
    for (const auto& [bit, key] : padTable)
        if (state & (1u << bit)) keys.insert(key);
    return keys;
}

void MSXKeyboard::keyEvent(uint16_t keyCode, bool isDown) {
    if (isDown) {
        auto hit = map().find(keyCode);
        // A code without an MSX key changes nothing; its later release finds nothing to erase.
        if (hit == map().end()) return;
        held[keyCode] = hit->second;
    } else {
        held.erase(keyCode);
    }
    recompute();
}

void MSXKeyboard::modifiersChanged(bool shift, bool control, bool option) {
    std::set<MSXKey> keys;
    if (shift) keys.insert({6, 0});
    if (control) keys.insert({6, 1});
    if (option) keys.insert({6, 2});
    if (keys == modifierKeys) return;
    modifierKeys = std::move(keys);
    recompute();
}

// Keys pressed through the controller stay down, since padKeys is not cleared.
void MSXKeyboard::releaseAllKeys() {
    held.clear();
    modifierKeys.clear();
    recompute();
}

void MSXKeyboard::recompute() {
    std::array<uint8_t, 11> next;
    next.fill(0xFF);
    auto press = [&](const MSXKey& k) {
        // A key outside the matrix is skipped, as it would index past next or shift by a wrong
        // amount. Space, {8, 0}, turns row 8 from 0xFF to 0xFE; adding {8, 5} makes it 0xDE.
        if (k.row >= 0 && k.row < 11 && k.bit >= 0 && k.bit < 8)
            next[static_cast<size_t>(k.row)] &= static_cast<uint8_t>(~(1 << k.bit));
    };
    for (const auto& [code, key] : held) press(key);
    for (const auto& key : modifierKeys) press(key);
    for (const auto& key : padKeys) press(key);
    rows = next;
}

}  // namespace vantile::msx
