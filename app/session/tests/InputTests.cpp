/*
 * Checks how button bindings, saved settings and live input combine into the bit masks handed to a
 * core. Mappings start from a table per system, and decoded JSON overrides are laid over them
 * button by button. The reader tests then feed such a mapping with fake controllers, key codes and
 * touches, and compare each port's mask with bits looked up in the system's input spec. Turbo and
 * the menu combo carry state between calls, so the order of calls in those tests matters.
 */
#include "app/session/Bindings.hpp"
#include "app/session/InputReader.hpp"
#include "app/session/PlaySettings.hpp"
#include "platform/UserDefaults.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using namespace vantile;
using namespace vantile::session;
using P = PadControl;

namespace {
// An id missing from the mapping gives an empty binding, so absent and deliberately unbound
// compare as equal here.
ButtonBinding binding(const SystemMapping& m, const std::string& id) {
    auto it = m.buttons.find(id);
    return it == m.buttons.end() ? ButtonBinding{} : it->second;
}

// The process id keeps test runs in parallel from sharing a file, and removing a leftover makes
// the settings start from their defaults. The caller deletes the file afterwards.
std::filesystem::path tempDefaults(const char* name) {
    auto p = std::filesystem::temp_directory_path() / (std::string("vantile-input-") + name + std::to_string(getpid()) + ".json");
    std::filesystem::remove(p);
    return p;
}
}  // namespace

TEST(DefaultMappings, EverySystemHasDirectionsAndSharedTablesMatch) {
    for (BuiltInSystem s : allBuiltInSystems()) {
        SystemMapping m = defaultMapping(s);
        EXPECT_EQ(m, defaultMapping(s)) << s;
        // Only the keys are required, since a direction may lack controls; a missing id fails too,
        // because its keys come back empty.
        for (const char* d : {"up", "down", "left", "right"}) EXPECT_FALSE(binding(m, d).keys.empty()) << s << d;
    }
    struct Same {
        BuiltInSystem a, b;
    };
    using S = BuiltInSystem;
    for (Same p : {Same{S::gameboy, S::nes}, Same{S::gameboycolor, S::nes}, Same{S::supergrafx, S::pcengine},
                   Same{S::pcenginecd, S::pcengine}, Same{S::segacd, S::megadrive}, Same{S::sega32x, S::megadrive},
                   Same{S::cps2, S::cps1}, Same{S::cps3, S::cps1}, Same{S::amiga1200, S::amiga},
                   Same{S::amigacdtv, S::amiga}, Same{S::dragon32, S::coco}, Same{S::pet, S::coco}})
        EXPECT_EQ(defaultMapping(p.a), defaultMapping(p.b)) << p.a;
}

TEST(DefaultMappings, TableCases) {
    using S = BuiltInSystem;
    struct Case {
        S system;
        const char* id;
        ButtonBinding expected;
    };
    // The second list holds Macintosh virtual key codes, for example 126 for the up arrow and 7
    // for X. On wonderswan "up" leaves out the right stick because "y1" claims its upper half.
    const Case cases[] = {
        {S::nes, "up", {{P::dpadUp, P::leftStickUp, P::rightStickUp}, {126}}},
        {S::nes, "a", {{P::east}, {7}}},
        {S::nes, "select", {{P::options}, {60, 48}}},
        {S::wonderswan, "up", {{P::dpadUp, P::leftStickUp}, {126}}},
        {S::wonderswan, "y1", {{P::rightStickUp}, {34}}},
        {S::n64, "up", {{P::dpadUp}, {17}}},
        {S::n64, "stickhalf", {{}, {56}}},
        {S::intellivision, "key0", {{P::rightStickButton}, {29, 82}}},
        {S::atari5200, "key3", {{}, {20, 85}}},
        {S::jaguar, "key4", {{P::rightTrigger}, {21, 85 + 1}}},
        {S::archimedes, "up", {{P::dpadUp, P::rightStickUp}, {126}}},
        {S::atari2600, "color", {{}, {8}}},
        {S::stv, "test", {{}, {120}}},
        {S::megadrive, "a", {{P::west}, {6}}},
    };
    for (const Case& c : cases) EXPECT_EQ(binding(defaultMapping(c.system), c.id), c.expected) << c.system << " " << c.id;
}

TEST(ControllerMappings, OverridesLayOverDefaultsAndBadDocumentsAreIgnored) {
    // An unknown system name must not spoil the document, whereas a malformed button entry further
    // down rejects all of it.
    auto doc = nlohmann::json::parse(R"({
        "nes": {"buttons": {"a": {"controls": ["west", "north"], "keys": [7]},
                            "select": {"controls": [], "keys": []},
                            "extra": {"controls": ["home"], "keys": [1]}}},
        "notASystem": {"buttons": {}}
    })");
    auto decoded = decodeMappings(doc);
    ASSERT_TRUE(decoded);
    ControllerMappings store(*decoded);
    SystemMapping nes = store.mapping(BuiltInSystem::nes);
    EXPECT_EQ(binding(nes, "a"), (ButtonBinding{{P::west, P::north}, {7}}));
    // An override with two empty lists unbinds the button; it does not fall back to the default of
    // options with keys 60 and 48.
    EXPECT_EQ(binding(nes, "select"), ButtonBinding{});
    EXPECT_EQ(binding(nes, "extra"), (ButtonBinding{{P::home}, {1}}));
    EXPECT_EQ(binding(nes, "b"), binding(defaultMapping(BuiltInSystem::nes), "b"));
    EXPECT_EQ(store.mapping(BuiltInSystem::snes), defaultMapping(BuiltInSystem::snes));

    // In order: an unknown control name, a key code above the 16-bit limit of 65535, a missing key
    // list, a missing button table, and an array where an object is needed.
    for (const char* bad : {R"({"nes": {"buttons": {"a": {"controls": ["bogus"], "keys": []}}}})",
                            R"({"nes": {"buttons": {"a": {"controls": [], "keys": [70000]}}}})",
                            R"({"nes": {"buttons": {"a": {"controls": []}}}})", R"({"nes": {}})", R"([1,2])"})
        EXPECT_FALSE(decodeMappings(nlohmann::json::parse(bad))) << bad;
}

TEST(ControllerMappings, LeavesStartFreeOnlyWhenNoButtonUsesMenu) {
    SystemMapping nes = defaultMapping(BuiltInSystem::nes);
    EXPECT_FALSE(nes.leavesStartFree(BuiltInSystem::nes));
    // Replacing the binding with Return alone removes the menu control that the default gave to
    // start.
    nes.buttons["start"] = {{}, {36}};
    EXPECT_TRUE(nes.leavesStartFree(BuiltInSystem::nes));
    // An id that is no button of the system does not count, even though it is bound to menu.
    nes.buttons["notAButton"] = {{P::menu}, {}};
    EXPECT_TRUE(nes.leavesStartFree(BuiltInSystem::nes));
}

TEST(PlaySettings, DefaultsWrongTypesAndQuitCombo) {
    auto file = tempDefaults("settings");
    platform::UserDefaults d(file);
    PlaySettings s(d);
    EXPECT_EQ(s.menuHoldSeconds(), 2);
    EXPECT_TRUE(s.superGameBoy());
    // The settings object was built before this write, so a correct read shows that it looks the
    // value up on each call.
    d.set("Video Smoothing", 7);
    EXPECT_EQ(s.smoothing(), 7);  // the view reads any other value as sharp
    // A numeric string is not converted: the wrong type gives the default of 2, not 3.
    d.set("Menu Hold Seconds", "3");
    EXPECT_EQ(s.menuHoldSeconds(), 2);
    s.setGameBoyLook(GameBoyLook::bordersForColour);
    s.setGameBoyLook(GameBoyLook::colour);
    // Passing true as the fallback makes this fail if the key is merely absent, so choosing plain
    // colour has to store false in both switches.
    EXPECT_FALSE(d.boolean("Super Game Boy", true));
    EXPECT_FALSE(d.boolean("Super Game Boy For Colour", true));
    EXPECT_EQ(s.gameBoyLook(), GameBoyLook::colour);

    EXPECT_EQ(QuitCombos::current(d), QuitCombo::startSelect);
    d.set("Quit Combo", "bumpersStart");
    EXPECT_EQ(QuitCombos::current(d), QuitCombo::bumpersStart);
    // The stored name is matched by case, and an unknown spelling falls back to start and select.
    d.set("Quit Combo", "BumpersStart");
    EXPECT_EQ(QuitCombos::current(d), QuitCombo::startSelect);
    std::filesystem::remove(file);
}

TEST(HoldDetector, FiresOncePerCompletedHold) {
    HoldDetector h;
    EXPECT_FALSE(h.update(true, 10.0, 2));
    EXPECT_FALSE(h.update(true, 10.5, 2));
    // Half a second of a two-second hold is 0.5 / 2 = 0.25.
    EXPECT_DOUBLE_EQ(h.progress, 0.25);
    EXPECT_TRUE(h.update(true, 12.0, 2));
    EXPECT_EQ(h.progress, 0);
    EXPECT_FALSE(h.update(true, 12.5, 2));  // a new hold starts here
    EXPECT_FALSE(h.update(false, 13.0, 2));
    EXPECT_FALSE(h.update(true, 14.0, 2));
    // The release at 13.0 restarted the count, so only 1.9 s have passed since 14.0. Counted from
    // 12.5 it would be 3.4 s and would fire.
    EXPECT_FALSE(h.update(true, 15.9, 2));
    // Zero seconds fires on the first pressed update and is not raised to the 0.1 s minimum.
    EXPECT_TRUE(HoldDetector{}.update(true, 0, 0));
    HoldDetector quick;
    EXPECT_FALSE(quick.update(true, 1.0, 0.05));
    EXPECT_FALSE(quick.update(true, 1.05, 0.05));  // under 0.1 s still counts as 0.1 s
    EXPECT_TRUE(quick.update(true, 1.1, 0.05));
}

namespace {
// The callback captures this object's address and copies the list on each call, so edits to the
// list show up at the next read. The object must stay in place and outlive the reader.
struct Pads {
    std::vector<platform::Gamepad> list;
    InputReader::ControllerList source() {
        return [this] { return list; };
    }
};
platform::Gamepad pad(uint64_t id) {
    platform::Gamepad g;
    g.id = id;
    g.buttonOptions = false;
    return g;
}
// Searches the player buttons, then the console switches. An unknown id gives 0, which matches no
// bit.
uint32_t maskOf(BuiltInSystem s, const std::string& id) {
    const auto& spec = inputSpec(s);
    for (const auto* list : {&spec.buttons, &spec.console})
        for (const auto& b : *list)
            if (b.id == id) return b.mask();
    return 0;
}
}  // namespace

TEST(InputReader, PortsCombineControllersKeysAndTouches) {
    // Two players, one controller: port 1 sees nothing; port 0 sees all three sources.
    Pads pads;
    pads.list = {pad(1)};
    InputReader reader(BuiltInSystem::nes, defaultMapping(BuiltInSystem::nes), pads.source());
    // Port 1 must be a real player port, or its zero below would not show that a missing
    // controller is the cause.
    ASSERT_EQ(inputSpec(BuiltInSystem::nes).players, 2);
    pads.list[0].buttonB = true;  // east: a
    reader.setKey(6, true);        // z: b
    reader.setTouchedButtons({"up"});
    uint32_t expected = maskOf(BuiltInSystem::nes, "a") | maskOf(BuiltInSystem::nes, "b") | maskOf(BuiltInSystem::nes, "up");
    EXPECT_EQ(reader.state(0), expected);
    EXPECT_EQ(reader.state(1), 0u);
    // Each call replaces the whole touched set, so an empty one lifts everything. The pad's own
    // bit must survive both releases.
    reader.setTouchedButtons({});
    reader.setKey(6, false);
    EXPECT_EQ(reader.state(0), maskOf(BuiltInSystem::nes, "a"));
    // A stick half counts from the press threshold on.
    pads.list[0].buttonB = false;
    // Negative Y means up. At 0.4 the stick is still at rest and at 0.6 it is pressed, so the
    // threshold lies between them.
    pads.list[0].leftY = -0.4f;
    EXPECT_EQ(reader.state(0), 0u);
    pads.list[0].leftY = -0.6f;
    EXPECT_EQ(reader.state(0), maskOf(BuiltInSystem::nes, "up"));
}

TEST(InputReader, TurboPressesItsTargetTwoFramesInFour) {
    Pads pads;
    pads.list = {pad(1)};
    InputReader reader(BuiltInSystem::nes, defaultMapping(BuiltInSystem::nes), pads.source());
    reader.setKey(1, true);  // s: turboa
    uint32_t a = maskOf(BuiltInSystem::nes, "a");
    std::string pattern;
    for (int frame = 1; frame <= 9; ++frame) {
        // The frame counter moves on before the state is read, so the first reading belongs to
        // frame 1. The turbo button's own bit must stay out of the mask, since only its target is
        // pressed.
        reader.advanceTurboFrame();
        uint32_t w = reader.state(0);
        EXPECT_EQ(w & maskOf(BuiltInSystem::nes, "turboa"), 0u);
        pattern += (w & a) ? 'X' : '.';
    }
    // The target is down when the frame number leaves 0 or 1 after division by 4: frames 1, 4, 5,
    // 8 and 9.
    EXPECT_EQ(pattern, "X..XX..XX");
}

TEST(InputReader, MenuComboSwallowsItsControlsUntilReleased) {
    Pads pads;
    pads.list = {pad(1), pad(2)};
    InputReader reader(BuiltInSystem::nes, defaultMapping(BuiltInSystem::nes), pads.source());
    uint32_t start = maskOf(BuiltInSystem::nes, "start");
    pads.list[0].buttonMenu = true;
    pads.list[0].buttonOptions = true;
    pads.list[1].buttonMenu = true;
    // This query also changes the reader: once the combo is seen, its controls are withheld from
    // that controller's port, so the states must be read after it.
    EXPECT_TRUE(reader.quitComboHeld(QuitCombo::startSelect));
    EXPECT_EQ(reader.state(0) & start, 0u);      // swallowed on the controller that held it
    EXPECT_EQ(reader.state(1) & start, start);   // the second controller still works
    pads.list[0].buttonOptions = false;
    EXPECT_FALSE(reader.quitComboHeld(QuitCombo::startSelect));
    EXPECT_EQ(reader.state(0) & start, 0u);      // menu still down: still swallowed
    pads.list[0].buttonMenu = false;
    // Polled while menu is up, so that the next press counts as a new one.
    EXPECT_FALSE(reader.quitComboHeld(QuitCombo::startSelect));
    pads.list[0].buttonMenu = true;
    EXPECT_EQ(reader.state(0) & start, start);   // released once: free again
    EXPECT_FALSE(reader.quitComboHeld(QuitCombo::off));
    EXPECT_TRUE(reader.anyControlHeld({P::menu}));
}

TEST(InputReader, ConsolePortUsesKeysTouchesAndTheFirstController) {
    using S = BuiltInSystem;
    S system = S::mastersystem;
    const auto& spec = inputSpec(system);
    ASSERT_FALSE(spec.console.empty());
    Pads pads;
    pads.list = {pad(1)};
    InputReader reader(system, defaultMapping(system), pads.source());
    pads.list[0].buttonMenu = true;  // pause
    // The console switches have a port of their own, numbered just after the last player's.
    EXPECT_EQ(reader.state(spec.players), maskOf(system, "pause"));
    pads.list[0].buttonMenu = false;
    reader.setKey(51, true);  // reset on backspace
    EXPECT_EQ(reader.state(spec.players), maskOf(system, "reset"));
    InputReader nes(S::nes, defaultMapping(S::nes), pads.source());
    // The zero is expected only while the spec lists no console switches for this system.
    if (inputSpec(S::nes).console.empty()) {
        EXPECT_EQ(nes.state(inputSpec(S::nes).players), 0u);
    }
}
