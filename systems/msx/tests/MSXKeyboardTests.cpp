// The MSX key matrix from host keys, modifiers and pad buttons.
#include "systems/msx/MSXKeyboard.hpp"

#include <gtest/gtest.h>

namespace vantile::msx {
namespace {

TEST(MSXKeyboard, MapCoversTheTable) {
    EXPECT_EQ(MSXKeyboard::map().size(), 66u);
    EXPECT_FALSE(MSXKeyboard::map().count(0x35));  // the host's Escape stays with the host
}

TEST(MSXKeyboard, HostKeysAndModifiers) {
    MSXKeyboard k;
    k.keyEvent(0x00, true);  // A
    EXPECT_EQ(k.rows[2], 0xBF);
    k.keyEvent(0x0B, true);  // B
    EXPECT_EQ(k.rows[2], 0x3F);
    k.keyEvent(0x00, false);
    EXPECT_EQ(k.rows[2], 0x7F);
    k.keyEvent(0x55, false);  // never pressed
    EXPECT_EQ(k.rows[2], 0x7F);
    k.keyEvent(0x99, true);  // unmapped
    EXPECT_TRUE(k.held.count(0x0B) && !k.held.count(0x99));

    k.keyEvent(0x24, true);  // Return
    k.keyEvent(0x4C, true);  // keypad Enter
    k.keyEvent(0x24, false);
    EXPECT_EQ(k.rows[7] & 0x80, 0);
    k.keyEvent(0x4C, false);
    EXPECT_EQ(k.rows[7] & 0x80, 0x80);

    k.modifiersChanged(true, false, false);
    k.keyEvent(0x13, true);  // 2
    EXPECT_EQ(k.rows[6] & 1, 0);
    EXPECT_EQ(k.rows[0] & 4, 0);
    k.modifiersChanged(false, true, true);
    EXPECT_EQ(k.rows[6] & 7, 1);
}

TEST(MSXKeyboard, PadKeysOverlapAndSurviveReleaseAll) {
    MSXKeyboard k;
    k.padKeys = MSXKeyboard::padKeysFor((1u << 6) | (1u << 14));
    k.recompute();
    EXPECT_EQ(k.rows[8] & 1, 0);
    EXPECT_EQ(k.rows[7] & 0x10, 0);  // STOP
    k.keyEvent(0x31, true);          // host Space on the same spot
    k.keyEvent(0x31, false);
    EXPECT_EQ(k.rows[8] & 1, 0);
    k.keyEvent(0x00, true);
    k.modifiersChanged(true, false, false);
    k.releaseAllKeys();
    EXPECT_EQ(k.rows[2], 0xFF);
    EXPECT_EQ(k.rows[6], 0xFF);
    EXPECT_EQ(k.rows[7] & 0x10, 0);
}

}  // namespace
}  // namespace vantile::msx
