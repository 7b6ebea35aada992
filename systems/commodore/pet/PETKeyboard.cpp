/*
 * Turns host key presses into ten active-low matrix rows for either PET keyboard layout. The
 * constructor inverts the chosen layout table into a map from character to key, and keyEvent uses
 * that map or a fixed host key code to record a press in held. The rows are never edited key by
 * key: recompute rebuilds them from held, so keys that share a row bit can't release one another.
 * tick ages the presses and must run regularly, since it alone removes those released too early.
 */
#include "systems/commodore/pet/PETKeyboard.hpp"

#include <cctype>

namespace vantile::pet {

namespace {

// One row of a layout: (mask, unshifted, shifted) with 0 for no character.
struct Cell {
    // One bit of the row's byte; the row number is the cell list's index in the table.
    uint8_t mask;
    char plain, shifted;
};

// No cell has a shifted character, because on this layout digits and punctuation have keys of
// their own.
const std::vector<std::vector<Cell>>& graphicsTable() {
    static const std::vector<std::vector<Cell>> t = {
        {{0x01, '!', 0}, {0x02, '#', 0}, {0x04, '%', 0}, {0x08, '&', 0}, {0x10, '(', 0}, {0x20, '_', 0}},
        {{0x01, '"', 0}, {0x02, '$', 0}, {0x04, '\'', 0}, {0x08, '\\', 0}, {0x10, ')', 0}},
        {{0x01, 'q', 0}, {0x02, 'e', 0}, {0x04, 't', 0}, {0x08, 'u', 0}, {0x10, 'o', 0}, {0x20, '^', 0},
         {0x40, '7', 0}, {0x80, '9', 0}},
        {{0x01, 'w', 0}, {0x02, 'r', 0}, {0x04, 'y', 0}, {0x08, 'i', 0}, {0x10, 'p', 0}, {0x40, '8', 0},
         {0x80, '/', 0}},
        {{0x01, 'a', 0}, {0x02, 'd', 0}, {0x04, 'g', 0}, {0x08, 'j', 0}, {0x10, 'l', 0}, {0x40, '4', 0},
         {0x80, '6', 0}},
        {{0x01, 's', 0}, {0x02, 'f', 0}, {0x04, 'h', 0}, {0x08, 'k', 0}, {0x10, ':', 0}, {0x40, '5', 0},
         {0x80, '*', 0}},
        {{0x01, 'z', 0}, {0x02, 'c', 0}, {0x04, 'b', 0}, {0x08, 'm', 0}, {0x10, ';', 0}, {0x40, '1', 0},
         {0x80, '3', 0}},
        {{0x01, 'x', 0}, {0x02, 'v', 0}, {0x04, 'n', 0}, {0x08, ',', 0}, {0x10, '?', 0}, {0x40, '2', 0},
         {0x80, '+', 0}},
        {{0x02, '@', 0}, {0x04, ']', 0}, {0x10, '>', 0}, {0x40, '0', 0}, {0x80, '-', 0}},
        {{0x02, '[', 0}, {0x08, '<', 0}, {0x40, '.', 0}, {0x80, '=', 0}},
    };
    return t;
}

const std::vector<std::vector<Cell>>& businessTable() {
    static const std::vector<std::vector<Cell>> t = {
        {{0x01, '2', '"'}, {0x02, '5', '%'}, {0x04, '8', '('}, {0x08, '-', '='}},
        {{0x01, '1', '!'}, {0x02, '4', '$'}, {0x04, '7', '\''}, {0x20, '^', 0}},
        {{0x02, 's', 'S'}, {0x04, 'f', 'F'}, {0x08, 'h', 'H'}, {0x10, ']', 0}, {0x20, 'k', 'K'}, {0x40, ';', '+'}},
        {{0x01, 'a', 'A'}, {0x02, 'd', 'D'}, {0x04, 'g', 'G'}, {0x08, 'j', 'J'}, {0x20, 'l', 'L'}, {0x40, '@', 0}},
        {{0x02, 'w', 'W'}, {0x04, 'r', 'R'}, {0x08, 'y', 'Y'}, {0x10, '\\', 0}, {0x20, 'i', 'I'}, {0x40, 'p', 'P'}},
        {{0x01, 'q', 'Q'}, {0x02, 'e', 'E'}, {0x04, 't', 'T'}, {0x08, 'u', 'U'}, {0x20, 'o', 'O'}, {0x40, '[', 0}},
        {{0x02, 'c', 'C'}, {0x04, 'b', 'B'}, {0x08, '.', '>'}},
        {{0x01, 'z', 'Z'}, {0x02, 'v', 'V'}, {0x04, 'n', 'N'}, {0x08, ',', '<'}, {0x10, '0', 0}},
        {{0x02, 'x', 'X'}, {0x08, 'm', 'M'}, {0x40, '/', '?'}},
        {{0x01, '_', 0}, {0x02, '3', '#'}, {0x04, '6', '&'}, {0x08, '9', ')'}, {0x20, ':', '*'}},
    };
    return t;
}

}  // namespace

PETKeyboard::PETKeyboard(bool isBusiness) : business(isBusiness) {
    rows.fill(0xFF);
    const auto& table = business ? businessTable() : graphicsTable();
    for (size_t r = 0; r < table.size(); ++r) {
        for (const auto& cell : table[r]) {
            Key key{static_cast<int>(r), cell.mask};
            characters[cell.plain] = {key, false};
            // The flag says whether the character needs Shift: on the business layout '"' gives
            // row 0, mask 0x01 with true, and '2' the same key with false.
            if (business) {
                if (cell.shifted) characters[cell.shifted] = {key, true};
            } else {
                // Both cases of a letter lead to one key here, and the host's Shift then decides
                // which is typed. The cast matters because toupper is undefined for negative
                // values.
                char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(cell.plain)));
                if (upper != cell.plain) characters[upper] = {key, false};
            }
        }
    }
    if (business) {
        shiftKey = {6, 0x01}, returnKey = {3, 0x10}, deleteKey = {4, 0x80}, homeKey = {8, 0x10};
        stopKey = {9, 0x10}, rvsKey = {4, 0x01}, spaceKey = {8, 0x04}, rightKey = {0, 0x20}, downKey = {5, 0x10};
        padKeys = {Key{0, 0x10}, Key{7, 0x80}, Key{5, 0x80}, Key{3, 0x80}, Key{8, 0x04}};
    } else {
        shiftKey = {8, 0x01}, returnKey = {6, 0x20}, deleteKey = {1, 0x80}, homeKey = {0, 0x40};
        stopKey = {9, 0x10}, rvsKey = {9, 0x01}, spaceKey = {9, 0x04}, rightKey = {0, 0x80}, downKey = {1, 0x40};
        // The first four are the keys of 8, 2, 4 and 6 in graphicsTable, the last is Space.
        padKeys = {Key{3, 0x40}, Key{7, 0x40}, Key{4, 0x40}, Key{4, 0x80}, Key{9, 0x04}};
    }
}

void PETKeyboard::keyEvent(uint16_t keyCode, const std::optional<std::string>& typed, bool isDown) {
    if (!isDown) {
        // Looked up by key code, not character, so a key still comes up if the host's Shift
        // changed while it was down.
        auto it = held.find(keyCode);
        if (it == held.end()) return;
        it->second.released = true;
        if (it->second.age >= minimumAge) held.erase(it);
        recompute();
        return;
    }
    // Never enters held, so its release finds nothing above and only presses toggle the lock.
    if (keyCode == 57) {  // Caps Lock
        shiftLock = !shiftLock;
        return;
    }
    // A key pressed again while its released press waits out the minimum age gets past this and
    // starts a fresh press at age 0.
    if (auto it = held.find(keyCode); it != held.end() && !it->second.released) return;  // auto-repeat
    Press press;
    // The cases are macOS virtual key codes. Left and Up are the Right and Down keys with Shift
    // forced on.
    switch (keyCode) {
        case 36: case 76: press.keys = {returnKey}; break;
        case 51: case 117: press.keys = {deleteKey}; break;
        case 48: press.keys = {rvsKey}; break;
        case 49: press.keys = {spaceKey}; break;
        case 53: press.keys = {stopKey}; break;
        case 115: press.keys = {homeKey}; break;
        case 119: press.keys = {homeKey}, press.shift = true; break;
        case 124: press.keys = {rightKey}, press.shift = false; break;
        case 123: press.keys = {rightKey}, press.shift = true; break;
        case 125: press.keys = {downKey}, press.shift = false; break;
        case 126: press.keys = {downKey}, press.shift = true; break;
        default: {
            if (!typed || typed->empty()) return;
            char c = (*typed)[0];
            auto found = characters.find(c);
            if (found == characters.end()) return;
            press.keys = {found->second.first};
            if (business) press.shift = found->second.second;
            else if (!std::isalpha(static_cast<unsigned char>(c))) press.shift = false;
        }
    }
    press.order = ++presses_;
    held[keyCode] = std::move(press);
    recompute();
}

// A tap released before the first tick reaches ages 1 and 2 still down and goes at the third tick.
void PETKeyboard::tick() {
    bool removed = false;
    for (auto it = held.begin(); it != held.end();) {
        ++it->second.age;
        if (it->second.released && it->second.age >= minimumAge) {
            it = held.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) recompute();
}

// Must also run after shiftHeld changes, or the rows keep the old Shift.
void PETKeyboard::recompute() {
    rows.fill(0xFF);
    std::optional<bool> shift;
    uint64_t latest = 0;
    for (const auto& [code, press] : held) {
        // A pressed key clears its bit: mask 0x04 turns 0xFF into 0xFB.
        for (const auto& key : press.keys) rows[static_cast<size_t>(key.row)] &= static_cast<uint8_t>(~key.mask);
        if (press.shift && press.order >= latest) {
            shift = press.shift;
            latest = press.order;
        }
    }
    // A press's forced false beats a held host Shift; shiftHeld counts only when no held press has
    // a say.
    if (shift.value_or(shiftHeld)) rows[static_cast<size_t>(shiftKey.row)] &= static_cast<uint8_t>(~shiftKey.mask);
}

}  // namespace vantile::pet
