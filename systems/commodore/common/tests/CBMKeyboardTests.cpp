/*
 * Checks how host key events become pressed keys, joystick bits and the RESTORE flag in two
 * layouts, how many ticks a press lasts, and how the key state is saved and loaded. The tests
 * drive a CBMKeyboard through its modifiers, key events and ticks, then read its public fields.
 * Pressed keys are compared as a whole set, so an unexpected extra key fails a test just as a
 * missing one does.
 */
#include <gtest/gtest.h>

#include <set>

#include "systems/commodore/common/CBMKeyboard.hpp"

using namespace vantile;
using namespace vantile::cbm;

namespace {

std::set<CBMKey> down(const CBMKeyboard& kb) {
    std::set<CBMKey> out;
    // The casts rely on the CBMKey values numbering the entries of pressed from 0 up to
    // cbmKeyCount - 1.
    for (int i = 0; i < cbmKeyCount; ++i)
        if (kb.pressed[static_cast<size_t>(i)]) out.insert(static_cast<CBMKey>(i));
    return out;
}

}  // namespace

TEST(CBMKeyboard, MappingTable) {
    struct Case {
        CBMKeyboard::Layout layout;
        uint16_t code;
        const char* chars;
        bool hostShift;
        std::set<CBMKey> keys;
        uint8_t joystick;
        bool restore;
    };
    using L = CBMKeyboard::Layout;
    using K = CBMKey;
    // One event can set keys and joystick together: code 126 presses a cursor key and also sets
    // bit 0x01. On vic20c64 that key is cursorDown with Shift, on plus4 a cursorUp of its own. The
    // typed character matters too: "^" at code 22 gives upArrow on vic20c64 but a shifted 0 on
    // plus4.
    const Case cases[] = {
        {L::vic20c64, 28, "*", true, {K::asterisk}, 0, false},            // Shift-8 types "*": no Shift
        {L::vic20c64, 0, "A", true, {K::a, K::leftShift}, 0, false},      // host Shift passes through
        {L::vic20c64, 126, nullptr, false, {K::cursorDown, K::leftShift}, 0x01, false},
        {L::vic20c64, 124, nullptr, true, {K::cursorRight}, 0x08, false},  // forced off beats host Shift
        {L::vic20c64, 49, " ", false, {K::space}, 0x10, false},
        {L::vic20c64, 116, nullptr, false, {}, 0, true},                  // Page Up: RESTORE
        {L::plus4, 116, nullptr, false, {}, 0, false},                    // Plus/4: nothing
        {L::plus4, 98, nullptr, false, {K::help, K::leftShift}, 0, false},
        {L::plus4, 100, nullptr, false, {K::help}, 0, false},
        {L::plus4, 126, nullptr, false, {K::cursorUp}, 0x01, false},
        {L::plus4, 22, "^", false, {K::k0, K::leftShift}, 0, false},
        {L::vic20c64, 22, "^", false, {K::upArrow}, 0, false},
        {L::vic20c64, 48, nullptr, false, {K::ctrl}, 0, false},             // Tab
        {L::vic20c64, 20, "#", true, {K::k3, K::leftShift}, 0, false},
        {L::vic20c64, 83, nullptr, true, {K::k1}, 0, false},                // keypad digit, Shift off
        {L::vic20c64, 42, "\xC2\xA3", false, {K::pound}, 0, false},          // pound sign
        {L::vic20c64, 120, nullptr, false, {K::f1, K::leftShift}, 0, false},  // F2
    };
    for (const Case& k : cases) {
        // A new keyboard for each row, since keys held from the row before would show up in the
        // set.
        CBMKeyboard kb(k.layout);
        // Host Shift has to be known before the key arrives, as some rows expect the key to cancel
        // it.
        kb.setModifiers(k.hostShift ? HostModifiers::shift : HostModifiers{});
        std::optional<std::string> chars;
        // A null chars becomes an absent string, which means the event typed nothing.
        if (k.chars) chars = std::string(k.chars);
        kb.keyEvent(k.code, chars, true);
        EXPECT_EQ(down(kb), k.keys) << k.code;
        EXPECT_EQ(kb.joystick, k.joystick) << k.code;
        EXPECT_EQ(kb.restore, k.restore) << k.code;
    }
    // A key that maps to nothing is ignored.
    CBMKeyboard kb;
    // A held entry that pressed nothing would show here.
    kb.keyEvent(56, std::nullopt, true);
    EXPECT_TRUE(kb.held.empty());
}

TEST(CBMKeyboard, ShortTapsHeldThreeTicksLongPressesReleaseAtOnce) {
    CBMKeyboard kb;
    kb.keyEvent(126, std::nullopt, true);
    // Released before any tick has run, so the key must outlive its release: it is still down
    // after ticks 1 and 2 and goes up at tick 3, together with its Shift and joystick bit.
    kb.keyEvent(126, std::nullopt, false);
    for (int t = 0; t < 2; ++t) {
        kb.tick();
        EXPECT_TRUE(kb.isPressed(CBMKey::cursorDown)) << t;
        EXPECT_EQ(kb.joystick, 0x01);
    }
    kb.tick();
    EXPECT_FALSE(kb.isPressed(CBMKey::cursorDown));
    EXPECT_FALSE(kb.isPressed(CBMKey::leftShift));
    EXPECT_EQ(kb.joystick, 0);

    kb.keyEvent(0, std::nullopt, true);
    // Five ticks are past the three-tick minimum, so the release below takes effect without
    // another tick.
    for (int t = 0; t < 5; ++t) kb.tick();
    kb.keyEvent(0, std::nullopt, true);  // auto-repeat changes nothing
    EXPECT_EQ(kb.held.at(0).age, 5);
    kb.keyEvent(0, std::nullopt, false);
    EXPECT_FALSE(kb.isPressed(CBMKey::a));

    // Pressing again while held out starts a new press.
    kb.keyEvent(1, std::nullopt, true);
    // After one tick the press is still too short to end, so the release only marks it. The second
    // press must set age back to 0 and clear that mark, or the old release would cut it short.
    kb.tick();
    kb.keyEvent(1, std::nullopt, false);
    kb.keyEvent(1, std::nullopt, true);
    EXPECT_EQ(kb.held.at(1).age, 0);
    EXPECT_FALSE(kb.held.at(1).released);
}

TEST(CBMKeyboard, ShiftForcingModifiersAndTap) {
    CBMKeyboard kb;
    // Here "<" needs Shift while "*" must go without it, so holding both asks for opposite things.
    kb.keyEvent(43, std::string("<"), true);
    kb.keyEvent(28, std::string("*"), true);
    EXPECT_TRUE(kb.isPressed(CBMKey::leftShift));  // forced on wins over forced off

    CBMKeyboard mods;
    mods.setModifiers(HostModifiers::option);
    EXPECT_EQ(down(mods), (std::set<CBMKey>{CBMKey::commodore}));
    // The new modifiers replace the old ones: the Commodore key that option held down has to go
    // up.
    mods.setModifiers(HostModifiers::control);
    EXPECT_EQ(down(mods), (std::set<CBMKey>{CBMKey::ctrl}));
    mods.releaseAll();
    EXPECT_TRUE(down(mods).empty());

    CBMKeyboard t;
    t.keyEvent(53, std::nullopt, true);  // a host press stays untouched
    // The tap counts in ticks: the key is down before ticks 1, 2 and 3 and up after the third.
    t.tap(CBMKey::commodore, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(t.isPressed(CBMKey::commodore)) << i;
        t.tick();
    }
    EXPECT_FALSE(t.isPressed(CBMKey::commodore));
    EXPECT_TRUE(t.isPressed(CBMKey::runStop));
}

TEST(CBMKeyboard, MatrixTables) {
    EXPECT_EQ(vic20Table()[static_cast<size_t>(CBMKey::k1)], (MatrixPosition{0, 0}));
    EXPECT_EQ(vic20Table()[static_cast<size_t>(CBMKey::f7)], (MatrixPosition{7, 7}));
    EXPECT_EQ(plus4Table()[static_cast<size_t>(CBMKey::rightShift)], (MatrixPosition{1, 7}));
    // A key the machine lacks has an empty entry, so callers must test it before use.
    EXPECT_FALSE(plus4Table()[static_cast<size_t>(CBMKey::f7)].has_value());
    EXPECT_EQ(plus4Table()[static_cast<size_t>(CBMKey::help)], (MatrixPosition{0, 3}));
    // Raw values end at 68, so 69 is the first one refused.
    EXPECT_FALSE(cbmKeyFromRaw(69).has_value());
    EXPECT_EQ(cbmKeyFromRaw(68), CBMKey::f2);
}

TEST(CBMKeyboard, StateKeyCountsTable) {
    struct Case {
        uint32_t count;
        bool ok;
    };
    // A state starts with its number of keys. The full 69 and a shorter 64 load; 70, more than
    // there are keys, and 0 are refused.
    for (Case k : {Case{69, true}, Case{64, true}, Case{70, false}, Case{0, false}}) {
        StateWriter w;
        w.u32(k.count);
        for (uint32_t i = 0; i < k.count; ++i) w.u8(i == 1 ? 1 : 0);
        w.u8(1);
        w.u8(0x10);
        CBMKeyboard kb;
        // The key held beforehand tells the outcomes apart: an accepted state replaces it and
        // empties held, a refused one leaves it down.
        kb.keyEvent(0, std::nullopt, true);
        StateReader r(w.data);
        kb.load(r);
        EXPECT_EQ(r.ok(), k.ok) << k.count;
        if (k.ok) {
            EXPECT_EQ(down(kb), (std::set<CBMKey>{CBMKey::ret}));
            EXPECT_TRUE(kb.restore);
            EXPECT_EQ(kb.joystick, 0x10);
            EXPECT_TRUE(kb.held.empty());
        } else {
            EXPECT_EQ(down(kb), (std::set<CBMKey>{CBMKey::a}));
        }
    }
    CBMKeyboard a;
    a.keyEvent(0, std::nullopt, true);
    StateWriter w;
    a.save(w);
    // Four bytes of count, one for each of the 69 keys, then RESTORE and the joystick: 75 in all.
    EXPECT_EQ(w.data.size(), 4u + 69u + 2u);
}
