/*
 * Checks how host key events and typed scripts become pressed keys in the CPC's keyboard matrix.
 * Events go in through keyEvent and scripts through the script field; tick moves both on by one
 * frame, and the outcome is read back from lines. The state test saves a keyboard partway through
 * a script and runs the loaded copy in step with the original.
 */
#include "systems/amstradcpc/CPCKeyboard.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantile;
using namespace vantile::cpc;

bool isDown(const CPCKeyboard& k, CPCKey key) { return !(k.lines[static_cast<size_t>(key.line)] & (1 << key.bit)); }

TEST(CPCKeyboard, CharactersPositionsAndShift) {
    struct Case {
        const char* what;
        uint16_t code;
        const char* text;
        bool hostShift, control;
        CPCKey key;
        // Shift as the CPC must see it, which can differ from hostShift: @ drops a held Shift,
        // while + adds one to the key that gives ; without it.
        bool shiftDown;
    } cases[] = {
        {"@ with host Shift", 19, "@", true, false, {3, 2}, false},
        {"; unshifted", 41, ";", false, false, {3, 4}, false},
        {"+ shifted", 24, "+", false, false, {3, 4}, true},
        {"capital letter keeps host Shift", 0, "A", true, false, {8, 5}, true},
        {"digit", 18, "1", false, false, {8, 0}, false},
        {"Control+C by position", 8, "\x03", false, true, {7, 6}, false},
        {"unknown character by position", 14, "\xC3\xA9", false, false, {7, 2}, false},
        {"Return", 36, "\r", false, false, {2, 2}, false},
    };
    for (const auto& c : cases) {
        CPCKeyboard k;
        // keyEvent takes no modifiers, so the held flags have to be set before the call.
        k.shiftHeld = c.hostShift;
        k.controlHeld = c.control;
        k.keyEvent(c.code, std::string(c.text), true);
        EXPECT_TRUE(isDown(k, c.key)) << c.what;
        EXPECT_EQ(isDown(k, CPCKeyboard::shift), c.shiftDown) << c.what;
        EXPECT_EQ(isDown(k, CPCKeyboard::control), c.control) << c.what;
    }
}

TEST(CPCKeyboard, ShortTapsLastTwoFramesAndRepeatsAreIgnored) {
    CPCKeyboard k;
    k.keyEvent(15, std::string("r"), true);
    k.keyEvent(15, std::string("r"), false);
    EXPECT_TRUE(isDown(k, {6, 2}));
    k.tick();
    // The release came before any tick, so it is held back: still down after the first tick, up
    // after the second.
    EXPECT_TRUE(isDown(k, {6, 2}));
    k.tick();
    EXPECT_FALSE(isDown(k, {6, 2}));
    // Auto-repeat: the key just stays down; one release lets it go.
    k.keyEvent(15, std::string("r"), true);
    k.tick();
    k.tick();
    k.keyEvent(15, std::string("r"), true);
    // Two ticks have passed since the press, so this release acts at once, without another tick.
    k.keyEvent(15, std::string("r"), false);
    EXPECT_FALSE(isDown(k, {6, 2}));
    // Arrows and space also move joystick 0.
    k.keyEvent(126, std::nullopt, true);
    k.keyEvent(49, std::string(" "), true);
    EXPECT_TRUE(isDown(k, {0, 0}));
    EXPECT_TRUE(isDown(k, {9, 0}));
    EXPECT_TRUE(isDown(k, {9, 4}));
    EXPECT_TRUE(isDown(k, {5, 7}));
}

TEST(CPCKeyboard, ScriptsType) {
    auto steps = CPCKeyboard::steps("run\"\n\xC3\xA9\t", 3, 3);
    ASSERT_EQ(steps.size(), 5u);  // é and tab have no key
    EXPECT_EQ(steps[3].keys, (std::vector<CPCKey>{CPCKeyboard::shift, {8, 1}}));
    EXPECT_EQ(steps[4].keys, (std::vector<CPCKey>{{2, 2}}));
    CPCKeyboard k;
    k.script = CPCKeyboard::steps("run\n", 3, 3);
    int frames = 0, downFrames = 0;
    while (k.scriptIndex < 4 && frames < 100) {
        k.tick();
        ++frames;
        if (isDown(k, {6, 2}) || isDown(k, {5, 2}) || isDown(k, {5, 6}) || isDown(k, {2, 2})) ++downFrames;
    }
    // Four steps of 3 frames down and 3 up give 4 * 6 = 24 frames, 4 * 3 = 12 of them with a key
    // down.
    EXPECT_EQ(frames, 24);
    EXPECT_EQ(downFrames, 12);
}

TEST(CPCKeyboard, StateKeepsTheScriptAndRefusesBadCounts) {
    CPCKeyboard k;
    k.script = CPCKeyboard::steps("run\n", 3, 3);
    // The first step takes 6 ticks, so the save falls 4 ticks into the second; 14 more finish the
    // 24.
    for (int i = 0; i < 10; ++i) k.tick();
    StateWriter w(0);
    k.save(w);
    CPCKeyboard back;
    StateReader r(w.data);
    back.load(r);
    ASSERT_TRUE(r.ok());
    // The typed step is left out; the rest goes on the same way.
    EXPECT_EQ(back.script.size(), 3u);
    for (int i = 0; i < 14; ++i) {
        k.tick();
        back.tick();
        EXPECT_EQ(k.lines, back.lines) << i;
    }
    // Over 1,000 steps, or 9 keys in a step, is refused.
    StateWriter big(0);
    big.integer(1001);
    StateReader rb(big.data);
    back.load(rb);
    EXPECT_TRUE(rb.failed());
    StateWriter wide(0);
    wide.integer(1);
    wide.integer(9);
    StateReader rw(wide.data);
    back.load(rw);
    EXPECT_TRUE(rw.failed());
    // A long typing session still saves within the limit once typed.
    CPCKeyboard longer;
    longer.script = CPCKeyboard::steps(std::string(1500, 'a'), 0, 0);
    while (longer.scriptIndex < 800) longer.tick();
    // At most 1500 - 800 = 700 steps are left to save, below the limit of 1,000 that load accepts.
    StateWriter lw(0);
    longer.save(lw);
    StateReader lr(lw.data);
    CPCKeyboard again;
    again.load(lr);
    EXPECT_TRUE(lr.ok());
}

}  // namespace
