/*
 * Checks the table of period looks and the rule that picks one for a running game. The looks are
 * plain values, so the tests need no window. The last test replaces the stored settings with a map
 * that chosenLook reads through a callback.
 */
#include "app/session/ui/DisplayLook.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace vantile;
using namespace vantile::session;

TEST(DisplayLook, TableValuesAndSharedRows) {
    DisplayLook nes = DisplayLook::period(BuiltInSystem::nes);
    EXPECT_FLOAT_EQ(nes.scanlines, 0.6f);
    EXPECT_FLOAT_EQ(nes.subcarrier, 4.18879f);
    // Effects a system does not have are compared exactly, since they must be zero and not merely
    // small.
    EXPECT_EQ(nes.lcdGrid, 0.0f);
    EXPECT_EQ(nes.tint, DisplayLook::Tint::none);

    DisplayLook gb = DisplayLook::period(BuiltInSystem::gameboy);
    EXPECT_FLOAT_EQ(gb.lcdGrid, 0.35f);
    EXPECT_FLOAT_EQ(gb.persistence, 0.55f);
    EXPECT_EQ(gb.tint, DisplayLook::Tint::gameBoyGreen);
    EXPECT_EQ(gb.scanlines, 0.0f);

    EXPECT_FLOAT_EQ(DisplayLook::period(BuiltInSystem::pet).persistence, 0.15f);
    EXPECT_FLOAT_EQ(DisplayLook::period(BuiltInSystem::virtualBoy).glow, 0.15f);

    // These three systems share one look, while msx2 must keep a look of its own.
    EXPECT_EQ(DisplayLook::period(BuiltInSystem::sg1000), DisplayLook::period(BuiltInSystem::msx));
    EXPECT_EQ(DisplayLook::period(BuiltInSystem::msx), DisplayLook::period(BuiltInSystem::colecovision));
    EXPECT_NE(DisplayLook::period(BuiltInSystem::msx), DisplayLook::period(BuiltInSystem::msx2));
}

TEST(DisplayLook, OnlyZcodeAndPico8ArePlain) {
    // Walks the whole list of systems, so one added without a look fails here.
    for (BuiltInSystem s : allBuiltInSystems()) {
        bool plain = s == BuiltInSystem::zcode || s == BuiltInSystem::pico8;
        EXPECT_EQ(DisplayLook::period(s).isPlain(), plain) << s;
    }
}

TEST(DisplayLook, TintRawValuesAndEquality) {
    EXPECT_EQ(DisplayLook::tintFromRaw(0), DisplayLook::Tint::none);
    EXPECT_EQ(DisplayLook::tintFromRaw(2), DisplayLook::Tint::colourLCD);
    // Raw values past the last tint give an empty result and are not forced into the range.
    EXPECT_FALSE(DisplayLook::tintFromRaw(3).has_value());
    EXPECT_FALSE(DisplayLook::tintFromRaw(0xFFFFFFFF).has_value());

    DisplayLook a = DisplayLook::period(BuiltInSystem::gba);
    DisplayLook b = a;
    b.tint = DisplayLook::Tint::none;
    // Equality has to take in the tint. This works because gba's own tint is not none; otherwise a
    // and b would be the same.
    EXPECT_NE(a, b);
}

TEST(DisplayLook, ChosenLookFollowsTheSwitchAndSuperGameBoy) {
    std::map<std::string, bool> defaults;
    // Indexing the map adds a missing key as false, so a switch that was not set reads as off.
    auto read = [&](const std::string& key) { return defaults[key]; };
    EXPECT_EQ(periodLookKey(BuiltInSystem::virtualBoy), "Period Look virtualBoy");

    EXPECT_FALSE(chosenLook(BuiltInSystem::nes, false, read).has_value());
    defaults["Period Look nes"] = true;
    EXPECT_EQ(chosenLook(BuiltInSystem::nes, false, read), DisplayLook::period(BuiltInSystem::nes));

    // A Game Boy running as a Super Game Boy takes the snes switch and look.
    defaults["Period Look gameboy"] = true;
    // The gameboy switch is on but does not count here: the snes key is read, and it is still
    // unset.
    EXPECT_FALSE(chosenLook(BuiltInSystem::gameboy, true, read).has_value());
    EXPECT_EQ(chosenLook(BuiltInSystem::gameboy, false, read), DisplayLook::period(BuiltInSystem::gameboy));
    defaults["Period Look snes"] = true;
    EXPECT_EQ(chosenLook(BuiltInSystem::gameboy, true, read), DisplayLook::period(BuiltInSystem::snes));
}
