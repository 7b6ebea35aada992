// The PET keyboard: both layouts' tables, Shift rules, shift lock and held presses.
#include <gtest/gtest.h>

#include "systems/commodore/pet/PETKeyboard.hpp"

using namespace vantile::pet;

namespace {

// Rows with the given (row, mask) keys down.
std::array<uint8_t, 10> down(std::initializer_list<std::pair<int, uint8_t>> keys) {
    std::array<uint8_t, 10> rows;
    rows.fill(0xFF);
    for (auto [r, m] : keys) rows[static_cast<size_t>(r)] &= static_cast<uint8_t>(~m);
    return rows;
}

}  // namespace

TEST(PETKeyboard, CharactersAndShiftTable) {
    struct Case {
        bool business;
        uint16_t code;
        const char* typed;
        bool hostShift;
        std::array<uint8_t, 10> rows;
    };
    const Case cases[] = {
        {false, 0, "A", true, down({{4, 0x01}, {8, 0x01}})},   // a letter follows the host Shift
        {false, 0, "a", false, down({{4, 0x01}})},
        {false, 28, "*", true, down({{5, 0x80}})},              // forced off under the host Shift
        {false, 25, "\"", true, down({{1, 0x01}})},
        {true, 40, "K", false, down({{2, 0x20}, {6, 0x01}})},   // business: the table's Shift
        {true, 40, "k", true, down({{2, 0x20}})},
        {true, 19, "\"", false, down({{0, 0x01}, {6, 0x01}})},
        {false, 123, nullptr, false, down({{0, 0x80}, {8, 0x01}})},  // left: right + Shift
        {false, 119, nullptr, false, down({{0, 0x40}, {8, 0x01}})},  // End: Home + Shift
        {false, 124, nullptr, true, down({{0, 0x80}})},             // right: Shift forced off
        {true, 126, nullptr, false, down({{5, 0x10}, {6, 0x01}})},  // up: down + Shift
        {false, 36, nullptr, true, down({{6, 0x20}, {8, 0x01}})},   // Return follows the host
        {false, 53, nullptr, false, down({{9, 0x10}})},             // Escape is STOP
        {false, 33, "{", false, down({})},                          // not on the keyboard
    };
    for (const auto& c : cases) {
        PETKeyboard k(c.business);
        k.shiftHeld = c.hostShift;
        k.keyEvent(c.code, c.typed ? std::optional<std::string>(c.typed) : std::nullopt, true);
        k.recompute();
        if (c.typed && std::string(c.typed) == "{") EXPECT_TRUE(k.held.empty());
        auto expected = c.rows;
        if (c.hostShift && k.held.empty()) expected[8] &= 0xFE;
        EXPECT_EQ(k.rows, expected) << (c.typed ? c.typed : "") << " " << c.code;
        k.keyEvent(c.code, std::nullopt, false);
    }
}

TEST(PETKeyboard, ShortTapsLastThreeFramesAndShiftLockToggles) {
    PETKeyboard k(false);
    k.keyEvent(0, std::string("a"), true);
    k.keyEvent(0, std::nullopt, false);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(k.rows[4], 0xFE) << t;
        k.tick();
    }
    EXPECT_EQ(k.rows[4], 0xFE);
    k.tick();
    EXPECT_EQ(k.rows[4], 0xFF);
    // Auto-repeat of a held key is ignored; a key held past three frames goes at once.
    k.keyEvent(1, std::string("s"), true);
    for (int t = 0; t < 4; ++t) k.tick();
    k.keyEvent(1, std::string("s"), true);
    EXPECT_EQ(k.held.at(1).age, 4);
    k.keyEvent(1, std::nullopt, false);
    EXPECT_EQ(k.rows[5], 0xFF);
    // Caps Lock toggles, stores no press; its key-up does nothing.
    k.keyEvent(57, std::nullopt, true);
    EXPECT_TRUE(k.shiftLock);
    k.keyEvent(57, std::nullopt, false);
    EXPECT_TRUE(k.shiftLock);
    k.keyEvent(57, std::nullopt, true);
    EXPECT_FALSE(k.shiftLock);
    EXPECT_TRUE(k.held.empty());
}
