/*
 * Checks the key matrix by feeding in host key events or typed text and reading back the row
 * bytes. Rows are active low: 0xFF means no key is down, and a pressed key clears the bit of its
 * column. Time moves only through tick(), so tap length and typing speed are counted in ticks.
 */
#include "systems/coco/CoCoKeyboard.hpp"

#include <gtest/gtest.h>

using vantile::coco::CoCoKey;
using vantile::coco::CoCoKeyboard;

TEST(CoCoKeyboard, LayoutsOfBothMachines) {
    struct Case {
        CoCoKey key;
        int cocoRow, dragonRow, column;
    };
    const Case cases[] = {{CoCoKey::a, 0, 2, 1}, {CoCoKey::k0, 4, 0, 0}, {CoCoKey::slash, 5, 1, 7},
                          {CoCoKey::space, 3, 5, 7}, {CoCoKey::enter, 6, 6, 0}, {CoCoKey::shift, 6, 6, 7}};
    CoCoKeyboard coco(false), dragon(true);
    for (const auto& c : cases) {
        EXPECT_EQ(coco.place(c.key), std::make_pair(c.cocoRow, c.column));
        EXPECT_EQ(dragon.place(c.key), std::make_pair(c.dragonRow, c.column));
    }
    // The Dragon has this key at row 2, column 1, so bit 1 clears: 0xFF becomes 0xFD.
    dragon.keyEvent(0, std::string("a"), true);
    EXPECT_EQ(dragon.rows[2], 0xFD);
    EXPECT_EQ(dragon.rows[0], 0xFF);
}

TEST(CoCoKeyboard, ATapLastsThreeFramesAndRepeatsDoNotRestart) {
    CoCoKeyboard kb(false);
    kb.keyEvent(0, std::string("a"), true);
    kb.keyEvent(0, std::string("a"), false);
    // Press and release both precede the first tick, so the tap must outlive its release to be
    // seen.
    int framesDown = 0;
    for (int i = 0; i < 6; ++i) {
        if (kb.rows[0] == 0xFD) ++framesDown;
        kb.tick();
    }
    EXPECT_EQ(framesDown, 3);
    kb.keyEvent(1, std::string("s"), true);
    for (int i = 0; i < 5; ++i) kb.tick();
    kb.keyEvent(1, std::string("s"), true);  // host repeat
    EXPECT_EQ(kb.held.at(1).age, 5);
}

TEST(CoCoKeyboard, ShiftMappings) {
    CoCoKeyboard kb(false);
    kb.shiftHeld = true;
    kb.keyEvent(18, std::string("!"), true);  // shifted 1 on the host
    EXPECT_EQ(kb.rows[4], 0xFD);
    EXPECT_EQ(kb.rows[6] & 0x80, 0);
    kb.releaseAll();
    kb.shiftHeld = true;
    kb.keyEvent(83, std::string("1"), true);  // keypad 1: SHIFT forced up
    EXPECT_EQ(kb.rows[4], 0xFD);
    EXPECT_EQ(kb.rows[6] & 0x80, 0x80);
    kb.releaseAll();
    kb.keyEvent(49, std::string(" "), true);
    // With no character given, the key code alone decides. Together with space it clears bits 5
    // and 7 of row 3, leaving 0x5F.
    kb.keyEvent(123, std::nullopt, true);
    EXPECT_EQ(kb.joystick, 16 | 4);
    EXPECT_EQ(kb.rows[3], static_cast<uint8_t>(~(0x80 | 0x20)));
}

TEST(CoCoKeyboard, TypingTakesSixFramesACharacter) {
    CoCoKeyboard kb(false);
    kb.shiftHeld = true;
    kb.type("run\r");
    int frames = 0;
    bool shiftSeen = false;
    // Four characters of six frames give 24; the limit of 100 ends the loop if typing stalls.
    while (!kb.typing.empty() && frames < 100) {
        if (kb.typingPhase <= 2 && !(kb.rows[6] & 0x80)) shiftSeen = true;
        kb.tick();
        ++frames;
    }
    EXPECT_EQ(frames, 24);
    EXPECT_FALSE(shiftSeen);
}

TEST(CoCoKeyboard, StateRefusesABadRowCount) {
    CoCoKeyboard kb(false);
    kb.type("AB");
    vantile::StateWriter w;
    kb.save(w);
    CoCoKeyboard copy(false);
    vantile::StateReader r(w.data);
    copy.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(copy.typing.size(), 2u);
    auto bad = w.data;
    // SHIFT is in row 6, so a matrix needs at least seven rows.
    bad[0] = 6;
    vantile::StateReader rb(bad);
    CoCoKeyboard refused(false);
    refused.load(rb);
    EXPECT_FALSE(rb.ok());
}
