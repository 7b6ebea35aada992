// The key matrix from host keys, scripts and the pad.
#include "systems/zxspectrum/SpectrumKeyboard.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::zx;

namespace {

// A key number is row * 8 + bit, so 57 is row 7, bit 1. A set bit means pressed.
bool down(const SpectrumKeyboard& k, int key) { return (k.rows[static_cast<size_t>(key >> 3)] >> (key & 7)) & 1; }

// Keys come out in ascending order however they were pressed, so expected lists must be sorted: a
// step queued as {57, 44} reads back as {44, 57}.
std::vector<int> pressed(const SpectrumKeyboard& k) {
    std::vector<int> out;
    for (int key = 0; key < 64; ++key)
        if (down(k, key)) out.push_back(key);
    return out;
}

}  // namespace

TEST(SpectrumKeyboard, TypedLettersFollowTheHostsShift) {
    SpectrumKeyboard k;
    k.shiftHeld = true;
    k.keyEvent(0, std::string("A"), true);
    EXPECT_EQ(pressed(k), (std::vector<int>{0, 8}));  // CAPS SHIFT + A
    k.keyEvent(0, std::string("A"), false);
    // A released tap stays in the matrix until its second tick, so both ticks must run before the
    // next press or CAPS SHIFT would still be down.
    k.tick();
    k.tick();
    k.shiftHeld = false;
    k.keyEvent(0, std::string("a"), true);
    EXPECT_EQ(pressed(k), (std::vector<int>{8}));
}

TEST(SpectrumKeyboard, SymbolsTakeSymbolShiftAndNotCapsShift) {
    SpectrumKeyboard k;
    k.shiftHeld = true;
    // The host's shift is down, yet key 0 must stay up: CAPS SHIFT with SYMBOL SHIFT is the chord
    // for extended mode.
    k.keyEvent(18, std::string("!"), true);
    EXPECT_EQ(pressed(k), (std::vector<int>{24, 57}));  // 1 + SYMBOL SHIFT
    k.keyEvent(18, std::string("!"), false);
    for (int i = 0; i < 3; ++i) k.tick();
    k.shiftHeld = false;
    // Two bytes of UTF-8 but one character, so it is looked up as a symbol; the two-byte "ab"
    // further down falls back to the key's position.
    k.keyEvent(50, std::string("\u00A3"), true);  // a two-byte character
    EXPECT_EQ(pressed(k), (std::vector<int>{2, 57}));
}

// No single chord types "[": the first step presses both shifts for extended mode, the second
// SYMBOL SHIFT with Y (44 is row 5, bit 4).
TEST(SpectrumKeyboard, ExtendedCharactersQueueTwoStepsOnce) {
    SpectrumKeyboard k;
    k.keyEvent(33, std::string("["), true);
    ASSERT_EQ(k.script.size(), 2u);
    EXPECT_EQ(k.script[0].keys, (std::vector<int>{0, 57}));
    EXPECT_EQ(k.script[1].keys, (std::vector<int>{57, 44}));
    EXPECT_EQ(k.script[0].hold, 3);
    EXPECT_EQ(k.script[0].gap, 2);
    k.keyEvent(33, std::string("["), true);  // auto-repeat
    EXPECT_EQ(k.script.size(), 2u);
    // Gap 2, hold 3, gap 2, hold 3.
    std::vector<std::vector<int>> frames;
    // frames[f] is the matrix after tick f + 1, so the first chord appears on the third tick, once
    // the leading gap of 2 has passed.
    for (int f = 0; f < 12; ++f) {
        k.tick();
        frames.push_back(pressed(k));
    }
    std::vector<int> none;
    EXPECT_EQ(frames[0], none);
    EXPECT_EQ(frames[1], none);
    EXPECT_EQ(frames[2], (std::vector<int>{0, 57}));
    EXPECT_EQ(frames[4], (std::vector<int>{0, 57}));
    EXPECT_EQ(frames[5], none);
    EXPECT_EQ(frames[8], (std::vector<int>{44, 57}));
    EXPECT_EQ(frames[10], (std::vector<int>{44, 57}));
    EXPECT_EQ(frames[11], none);
}

// The ROM scans the keyboard from the frame interrupt, so a press and release within one frame
// would go unseen without this minimum hold.
TEST(SpectrumKeyboard, ATapHoldsItsKeyForTwoFrames) {
    SpectrumKeyboard k;
    k.keyEvent(38, std::string("j"), true);
    k.keyEvent(38, std::string("j"), false);
    EXPECT_TRUE(down(k, 51));
    k.tick();
    EXPECT_TRUE(down(k, 51));
    k.tick();
    EXPECT_FALSE(down(k, 51));
    EXPECT_TRUE(k.held.empty());
    // Held longer, it goes up with the key.
    k.keyEvent(38, std::string("j"), true);
    k.tick();
    k.tick();
    k.tick();
    EXPECT_TRUE(down(k, 51));
    // Three ticks have used up the minimum hold, so the release clears the key at once, with no
    // tick needed.
    k.keyEvent(38, std::string("j"), false);
    EXPECT_FALSE(down(k, 51));
}

TEST(SpectrumKeyboard, KeyCodesFunctionKeysAndPositions) {
    SpectrumKeyboard k;
    // Each case gets its own keyboard, so keys from one case cannot show up in the next.
    auto only = [&](uint16_t code, std::optional<std::string> chars) {
        SpectrumKeyboard fresh;
        fresh.keyEvent(code, chars, true);
        return pressed(fresh);
    };
    EXPECT_EQ(only(36, std::nullopt), (std::vector<int>{48}));          // Return: ENTER
    EXPECT_EQ(only(48, std::nullopt), (std::vector<int>{0, 24}));       // Tab: EDIT
    EXPECT_EQ(only(51, std::nullopt), (std::vector<int>{0, 32}));       // Delete
    EXPECT_EQ(only(53, std::nullopt), (std::vector<int>{0, 56}));       // Escape: BREAK
    EXPECT_EQ(only(101, std::nullopt), (std::vector<int>{0, 33}));      // F9: CAPS + 9
    EXPECT_EQ(only(38, std::nullopt), (std::vector<int>{51}));          // J by position
    EXPECT_EQ(only(38, std::string("ab")), (std::vector<int>{51}));     // longer text: position
    EXPECT_EQ(only(33, std::nullopt), (std::vector<int>{}));            // no position, no character
    EXPECT_EQ(only(22, std::string("6")), (std::vector<int>{36}));
}

TEST(SpectrumKeyboard, ArrowsAndSpaceAreCursorKeysAndKempston) {
    SpectrumKeyboard k;
    k.keyEvent(123, std::nullopt, true);  // left
    k.keyEvent(126, std::nullopt, true);  // up
    // 28 and 35 are the keys 5 and 7, pressed without CAPS SHIFT.
    EXPECT_EQ(pressed(k), (std::vector<int>{28, 35}));
    EXPECT_EQ(k.kempston, 0x0A);  // left 2, up 8
    k.keyEvent(49, std::string(" "), true);
    EXPECT_TRUE(down(k, 56));
    EXPECT_EQ(k.kempston, 0x1A);
    k.keyEvent(124, std::nullopt, true);  // right
    k.keyEvent(125, std::nullopt, true);  // down
    // 0x1A | 0x01 | 0x04: opposite directions are both kept and do not cancel.
    EXPECT_EQ(k.kempston, 0x1F);
    EXPECT_TRUE(down(k, 34));
    EXPECT_TRUE(down(k, 36));
}

TEST(SpectrumKeyboard, PadByJoystickMode) {
    SpectrumKeyboard k;
    k.padBits = 0x10 | 0x08;  // fire, right
    // padBits and joystickMode are set directly here, so the matrix and the Kempston value follow
    // only after recompute.
    k.recompute();
    EXPECT_EQ(k.kempston, 0x11);
    EXPECT_TRUE(pressed(k).empty());
    // Entry 0 is a filler so that the mode can be the index; mode 0 presses no keys and was
    // checked above.
    const std::vector<int> expected[4] = {{}, {32, 34}, {32, 35}, {25, 28}};
    for (int mode = 1; mode < 4; ++mode) {
        k.joystickMode = mode;
        k.recompute();
        EXPECT_EQ(k.kempston, 0);
        EXPECT_EQ(pressed(k), expected[mode]) << mode;
    }
    k.padBits = 0x0F;
    k.recompute();
    EXPECT_EQ(pressed(k), (std::vector<int>{24, 25, 26, 27}));  // mode 3: 1 to 4
    EXPECT_EQ(SpectrumKeyboard::kempstonBits(0x1F), 0x1F);
    // Pad and Kempston bits are ordered differently: pad bit 0 is up, which Kempston reports as
    // 0x08. All five bits together map to themselves.
    EXPECT_EQ(SpectrumKeyboard::kempstonBits(0x01), 0x08);
    // A reset drops the pad's input but keeps the chosen joystick mode.
    k.reset();
    EXPECT_EQ(k.joystickMode, 3);
    EXPECT_EQ(k.padBits, 0);
}

TEST(SpectrumKeyboard, StatesRoundTripAndRefuseWhatCannotBe) {
    SpectrumKeyboard k;
    k.queue({{{51}, 4, 4}, {{57, 40}, 4, 4}, {{48}, 4, 4}});
    k.joystickMode = 2;
    for (int f = 0; f < 15; ++f) k.tick();  // into the second step's hold
    ASSERT_EQ(k.scriptIndex, 1);
    ASSERT_TRUE(k.scriptPressing);
    StateWriter w;
    k.save(w);
    SpectrumKeyboard other;
    StateReader r(w.data);
    other.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    // Three steps were queued and one has played, so two are saved and the index restarts at 0.
    EXPECT_EQ(other.script.size(), 2u);  // the played step is left out
    EXPECT_EQ(other.scriptIndex, 0);
    EXPECT_EQ(other.rows, k.rows);
    EXPECT_EQ(other.joystickMode, 2);
    StateWriter again;
    other.save(again);
    EXPECT_EQ(again.data, w.data);
    // Running both in step shows that the position within the current hold was restored too, not
    // just the keys down at the save.
    for (int f = 0; f < 20; ++f) {
        k.tick();
        other.tick();
        EXPECT_EQ(other.rows, k.rows) << f;
    }

    // Mirrors the field order of save, so a change to the format must be made here too. The matrix
    // is not among the fields; load has to rebuild it.
    auto stateWith = [](uint32_t steps, uint32_t keys, int64_t key, int64_t mode) {
        StateWriter s;
        s.u32(steps);
        for (uint32_t i = 0; i < steps; ++i) {
            s.u32(keys);
            for (uint32_t j = 0; j < keys; ++j) s.integer(key);
            s.integer(1);
            s.integer(1);
        }
        s.integer(0);
        s.integer(0);
        s.boolean(false);
        s.integer(mode);
        return s.data;
    };
    auto loads = [](const std::vector<uint8_t>& bytes) {
        SpectrumKeyboard target;
        StateReader reader(bytes);
        target.load(reader);
        return reader.ok();
    };
    // Every value here is the largest that load accepts; the cases below each put one value just
    // out of range.
    EXPECT_TRUE(loads(stateWith(1000, 8, 63, 3)));
    EXPECT_FALSE(loads(stateWith(1001, 1, 1, 0)));
    EXPECT_FALSE(loads(stateWith(1, 9, 1, 0)));
    EXPECT_FALSE(loads(stateWith(1, 1, 64, 0)));
    EXPECT_FALSE(loads(stateWith(1, 1, -1, 0)));
    EXPECT_FALSE(loads(stateWith(1, 1, 1, 4)));
}

// 800 presses queue up to 1600 steps, while 1600 ticks at 5 or more a step play at most 320.
// Without a cap, over 1000 would be left, more than load accepts.
TEST(SpectrumKeyboard, QueuedTypingStaysWithinWhatAStateHolds) {
    SpectrumKeyboard k;
    for (int i = 0; i < 800; ++i) {
        k.keyEvent(33, std::string("["), true);
        k.keyEvent(33, std::string("["), false);
        k.tick();
        k.tick();
    }
    EXPECT_LE(k.script.size() - static_cast<size_t>(k.scriptIndex), SpectrumKeyboard::maxScriptSteps);
    StateWriter w;
    k.save(w);
    SpectrumKeyboard other;
    StateReader r(w.data);
    other.load(r);
    EXPECT_TRUE(r.ok());
}
