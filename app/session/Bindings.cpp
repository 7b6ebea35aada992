/*
 * Decides which pad controls and key codes work each button of an emulated system, and tells
 * whether a given control is held on a pad. A mapping is built in layers: the four directions,
 * then the system's table, then keypad digits, and last the user's stored overrides, where a later
 * layer replaces a button's whole binding instead of adding to it. The stored overrides are
 * decoded from JSON, using the control names below, when the shared object is first asked for.
 * Lookups through that object take its lock and hand back a complete copy.
 */
#include "app/session/Bindings.hpp"

#include "emukit/InputSpec.hpp"
#include "platform/UserDefaults.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vantile::session {

namespace {
// Indexed by the enumerator's value, so the order here must match PadControl exactly. Too few
// names would still compile and leave empty strings at the end. Stored mappings are matched
// against these spellings, so renaming one makes documents that use the old name fail to decode.
constexpr std::array<std::string_view, kPadControlCount> kControlNames = {
    "dpadUp",       "dpadDown",      "dpadLeft",        "dpadRight",        "south",           "east",
    "west",         "north",         "leftShoulder",    "rightShoulder",    "leftTrigger",     "rightTrigger",
    "leftStickUp",  "leftStickDown", "leftStickLeft",   "leftStickRight",   "menu",            "options",
    "leftStickButton", "rightStickButton", "rightStickUp", "rightStickDown", "rightStickLeft", "rightStickRight",
    "home",
};
}  // namespace

const std::array<PadControl, kPadControlCount>& allPadControls() {
    // Built on the first call and shared afterwards. The cast relies on the enumerators running
    // without gaps from 0 to kPadControlCount - 1.
    static const auto all = [] {
        std::array<PadControl, kPadControlCount> a{};
        for (int i = 0; i < kPadControlCount; ++i) a[i] = static_cast<PadControl>(i);
        return a;
    }();
    return all;
}

// Indexes the table without a range check, so the value must be a real enumerator.
std::string_view rawValue(PadControl control) { return kControlNames[static_cast<int>(control)]; }

// The reverse of rawValue(): an exact, case-sensitive search through the same table, with no value
// for an unknown name. "south" gives PadControl::south, while "South" gives nothing.
std::optional<PadControl> padControl(std::string_view raw) {
    for (int i = 0; i < kPadControlCount; ++i)
        if (kControlNames[i] == raw) return static_cast<PadControl>(i);
    return std::nullopt;
}

bool isPressed(PadControl control, const platform::Gamepad& pad) {
    // Without the extended profile every control reads as released, the menu and home buttons
    // included.
    if (!pad.hasExtendedProfile) return false;
    constexpr float t = platform::kAnalogPressThreshold;
    switch (control) {
        case PadControl::dpadUp: return pad.dpadUp;
        case PadControl::dpadDown: return pad.dpadDown;
        case PadControl::dpadLeft: return pad.dpadLeft;
        case PadControl::dpadRight: return pad.dpadRight;
        case PadControl::south: return pad.buttonA;
        case PadControl::east: return pad.buttonB;
        case PadControl::west: return pad.buttonX;
        case PadControl::north: return pad.buttonY;
        case PadControl::leftShoulder: return pad.leftShoulder;
        case PadControl::rightShoulder: return pad.rightShoulder;
        // An analogue trigger counts as pressed from the threshold itself upwards, so a value
        // exactly equal to it is already a press.
        case PadControl::leftTrigger: return pad.leftTrigger >= t;
        case PadControl::rightTrigger: return pad.rightTrigger >= t;
        // Up is the negative end of the y axis and down the positive one. Each direction is tested
        // on its own axis, so a diagonal push can press two at once, such as leftStickUp and
        // leftStickLeft, while opposite directions exclude each other.
        case PadControl::leftStickUp: return pad.leftY <= -t;
        case PadControl::leftStickDown: return pad.leftY >= t;
        case PadControl::leftStickLeft: return pad.leftX <= -t;
        case PadControl::leftStickRight: return pad.leftX >= t;
        case PadControl::menu: return pad.buttonMenu;
        // Some pads do not report this button at all; a missing value counts as released. The
        // stick buttons and home are treated the same way.
        case PadControl::options: return pad.buttonOptions.value_or(false);
        case PadControl::leftStickButton: return pad.leftThumbstickButton.value_or(false);
        case PadControl::rightStickButton: return pad.rightThumbstickButton.value_or(false);
        case PadControl::rightStickUp: return pad.rightY <= -t;
        case PadControl::rightStickDown: return pad.rightY >= t;
        case PadControl::rightStickLeft: return pad.rightX <= -t;
        case PadControl::rightStickRight: return pad.rightX >= t;
        case PadControl::home: return pad.buttonHome.value_or(false);
    }
    return false;
}

// Tells whether the menu control is unclaimed in this mapping, looking at both the pad buttons and
// the console buttons the system declares. Bindings stored under ids the system does not declare
// are ignored, since the search starts from its specification. The default apple2 mapping gives
// true, because neither its directions nor its table uses menu.
bool SystemMapping::leavesStartFree(BuiltInSystem system) const {
    const InputSpec& spec = inputSpec(system);
    auto bindsMenu = [&](const PadButton& b) {
        auto it = buttons.find(b.id);
        // A declared button with no binding claims nothing, so it cannot make the answer false.
        if (it == buttons.end()) return false;
        const auto& c = it->second.controls;
        return std::find(c.begin(), c.end(), PadControl::menu) != c.end();
    };
    return std::none_of(spec.buttons.begin(), spec.buttons.end(), bindsMenu) &&
           std::none_of(spec.console.begin(), spec.console.end(), bindsMenu);
}

namespace {
using P = PadControl;
using S = BuiltInSystem;

// One button's default binding. Either list may be empty: "nextdisk" on apple2 has a control but
// no key, while "diff0" on atari2600 has a key but no control. Several controls in a list are
// alternatives for the same button, as with the four face buttons for "fire" on atari2600.
struct Entry {
    std::string id;
    std::vector<PadControl> controls;
    std::vector<uint16_t> keys;
};
// Systems listed together share every entry, so a change made for one of them reaches the others.
// To make one differ, move it into a block of its own.
struct Block {
    std::vector<BuiltInSystem> systems;
    std::vector<Entry> entries;
};

// The per-system layer of the defaults. Directions are normally left out because defaultMapping()
// has already set them; a table that does name "up" or "left" replaces that binding completely,
// keys included. Each system stands in one block. If it were listed in two, both would be applied
// and the later entry would win for a repeated id.
const std::vector<Block>& systemTables() {
    static const std::vector<Block> blocks = {
        {{S::apple2},
         {{"button1", {P::south}, {}}, {"button2", {P::east}, {}}, {"nextdisk", {P::rightShoulder}, {}},
          {"previousdisk", {P::leftShoulder}, {}}, {"reset", {P::options}, {}}, {"turbo1", {P::west}, {}},
          {"turbo2", {P::north}, {}}}},
        {{S::atari2600},
         {{"color", {}, {8}}, {"diff0", {}, {33}}, {"diff1", {}, {30}},
          {"fire", {P::south, P::west, P::east, P::north}, {6, 7}}, {"reset", {P::menu}, {36}},
          {"select", {P::options}, {60, 48}}}},
        {{S::nes, S::gameboy, S::gameboycolor},
         {{"a", {P::east}, {7}}, {"b", {P::south}, {6}}, {"select", {P::options}, {60, 48}},
          {"start", {P::menu}, {36}}, {"turboa", {P::north}, {1}}, {"turbob", {P::west}, {0}}}},
        {{S::mastersystem},
         {{"button1", {P::south}, {6}}, {"button2", {P::east}, {7}}, {"pause", {P::menu}, {36}},
          {"reset", {P::options}, {51}}, {"turbo1", {P::west}, {0}}, {"turbo2", {P::north}, {1}}}},
        {{S::gamegear},
         {{"button1", {P::south}, {6}}, {"button2", {P::east}, {7}}, {"start", {P::menu}, {36}},
          {"turbo1", {P::west}, {0}}, {"turbo2", {P::north}, {1}}}},
        {{S::sg1000},
         {{"button1", {P::south}, {6}}, {"button2", {P::east}, {7}}, {"pause", {P::menu}, {36}},
          {"turbo1", {P::west}, {0}}, {"turbo2", {P::north}, {1}}}},
        {{S::pcengine, S::supergrafx, S::pcenginecd},
         {{"five", {P::leftTrigger}, {2}}, {"four", {P::rightShoulder}, {1}}, {"one", {P::east}, {7}},
          {"run", {P::menu}, {36}}, {"select", {P::options}, {60, 48}}, {"six", {P::rightTrigger}, {3}},
          {"three", {P::leftShoulder}, {0}}, {"turboone", {P::north}, {13}}, {"turbotwo", {P::west}, {12}},
          {"two", {P::south}, {6}}}},
        {{S::gba},
         {{"a", {P::east}, {7}}, {"b", {P::south}, {6}}, {"l", {P::leftShoulder, P::leftTrigger}, {0}},
          {"r", {P::rightShoulder, P::rightTrigger}, {1}}, {"select", {P::options}, {60, 48}},
          {"start", {P::menu}, {36}}, {"turboa", {P::north}, {13}}, {"turbob", {P::west}, {12}}}},
        {{S::megadrive, S::segacd, S::sega32x},
         {{"a", {P::west}, {6}}, {"b", {P::south}, {7}}, {"c", {P::east}, {8}}, {"mode", {P::options}, {60, 48}},
          {"start", {P::menu}, {36}}, {"x", {P::leftShoulder}, {0}}, {"y", {P::north}, {1}},
          {"z", {P::rightShoulder}, {2}}}},
        {{S::snes},
         {{"a", {P::east}, {7}}, {"b", {P::south}, {6}}, {"l", {P::leftShoulder, P::leftTrigger}, {12}},
          {"r", {P::rightShoulder, P::rightTrigger}, {13}}, {"select", {P::options}, {60, 48}},
          {"start", {P::menu}, {36}}, {"x", {P::north}, {1}}, {"y", {P::west}, {0}}}},
        {{S::openbor},
         {{"attack", {P::west}, {0}}, {"attack2", {P::north}, {1}}, {"attack3", {P::leftShoulder, P::leftTrigger}, {6}},
          {"attack4", {P::rightShoulder, P::rightTrigger}, {7}}, {"jump", {P::south}, {2}},
          {"special", {P::east}, {3}}, {"start", {P::menu}, {36}}}},
        {{S::zxspectrum},
         {{"fire", {P::south, P::west, P::east, P::north}, {}}, {"joystick", {P::rightShoulder}, {}},
          {"rewind", {P::leftShoulder}, {}}, {"tape", {P::options}, {}}}},
        {{S::gameandwatch},
         {{"a", {P::east}, {7}}, {"b", {P::south}, {6}}, {"l", {P::leftShoulder}, {18, 12}},
          {"l2", {P::leftTrigger}, {20}}, {"r", {P::rightShoulder}, {19, 13}}, {"r2", {P::rightTrigger}, {21}},
          {"select", {P::options}, {60, 48}}, {"start", {P::menu}, {36}}, {"x", {P::north}, {1}},
          {"y", {P::west}, {0}}}},
        {{S::n64},
         {{"a", {P::south}, {7}}, {"b", {P::west}, {8}}, {"cdown", {P::rightStickDown}, {40}},
          {"cleft", {P::rightStickLeft}, {38}}, {"cright", {P::rightStickRight}, {37}},
          {"cup", {P::rightStickUp}, {34}}, {"down", {P::dpadDown}, {5}}, {"l", {P::leftShoulder}, {0}},
          {"left", {P::dpadLeft}, {3}}, {"r", {P::rightShoulder, P::rightTrigger}, {1}},
          {"right", {P::dpadRight}, {4}}, {"start", {P::menu}, {36}}, {"stickdown", {P::leftStickDown}, {125}},
          {"stickhalf", {}, {56}}, {"stickleft", {P::leftStickLeft}, {123}},
          {"stickright", {P::leftStickRight}, {124}}, {"stickup", {P::leftStickUp}, {126}},
          {"up", {P::dpadUp}, {17}}, {"z", {P::leftTrigger}, {6}}}},
        {{S::cps1, S::cps2, S::cps3},
         {{"button1", {P::west}, {6}}, {"button2", {P::north}, {7}}, {"button3", {P::rightShoulder}, {8}},
          {"button4", {P::south}, {0}}, {"button5", {P::east}, {1}}, {"button6", {P::rightTrigger}, {2}},
          {"coin", {P::options}, {23, 60, 48}}, {"service", {}, {50}}, {"start", {P::menu}, {18, 36}}}},
        {{S::vectrex},
         {{"button1", {P::west}, {6, 18}}, {"button2", {P::north}, {7, 19}}, {"button3", {P::east}, {8, 20}},
          {"button4", {P::south}, {9, 21}}}},
        {{S::msx, S::msx2},
         {{"a", {P::south}, {}}, {"b", {P::east}, {}}, {"f1", {P::options}, {}},
          {"space", {P::west, P::north, P::menu}, {}}, {"turboa", {P::leftTrigger}, {}},
          {"turbob", {P::rightTrigger}, {}}}},
        {{S::atari7800},
         {{"button1", {P::south}, {6}}, {"button2", {P::east}, {7}}, {"pause", {P::leftShoulder}, {35}},
          {"reset", {P::menu}, {36}}, {"select", {P::options}, {60, 48}}, {"turbo1", {P::west}, {0}},
          {"turbo2", {P::north}, {1}}}},
        {{S::amstradcpc},
         {{"fire", {P::south}, {}}, {"fire2", {P::east}, {}}, {"nextdisk", {P::rightShoulder}, {}},
          {"previousdisk", {P::leftShoulder}, {}}, {"return", {P::options}, {}},
          {"space", {P::west, P::north, P::menu}, {}}, {"turbofire", {P::leftTrigger}, {}},
          {"turbofire2", {P::rightTrigger}, {}}}},
        {{S::gx4000},
         {{"button1", {P::south}, {6}}, {"button2", {P::east}, {7}}, {"turbo1", {P::west}, {0}},
          {"turbo2", {P::north}, {1}}}},
        {{S::zcode},
         {{"delete", {P::east}, {}}, {"pagedown", {P::rightShoulder}, {}}, {"pageup", {P::leftShoulder}, {}},
          {"return", {P::south}, {}}, {"space", {P::west, P::north}, {}}}},
        {{S::wonderswan, S::wonderswancolor},
         {{"a", {P::east}, {7}}, {"b", {P::south}, {6}}, {"start", {P::menu}, {36}}, {"turboa", {P::north}, {1}},
          {"turbob", {P::west}, {0}}, {"y1", {P::rightStickUp}, {34}}, {"y2", {P::rightStickRight}, {37}},
          {"y3", {P::rightStickDown}, {40}}, {"y4", {P::rightStickLeft}, {38}}}},
        {{S::intellivision},
         {{"clear", {P::leftStickButton}, {27, 51, 71}}, {"enter", {P::options}, {36, 76}},
          {"lowerleft", {P::west}, {7}}, {"lowerright", {P::east}, {8}}, {"pause", {P::menu}, {35}},
          {"top", {P::south}, {6}}, {"turbotop", {P::north}, {0}}}},
        {{S::vic20},
         {{"fire", {P::south, P::west, P::east, P::north}, {}}, {"rewind", {P::leftShoulder}, {}},
          {"tape", {P::options}, {}}, {"turbofire", {P::leftTrigger, P::rightTrigger}, {}}}},
        {{S::colecovision},
         {{"fire1", {P::south}, {6}}, {"fire2", {P::east}, {7}}, {"hash", {P::rightStickButton}, {24}},
          {"reset", {P::options}, {}}, {"star", {P::leftStickButton}, {27}}, {"turbo1", {P::west}, {0}},
          {"turbo2", {P::north}, {1}}}},
        {{S::c64, S::plus4},
         {{"fire", {P::south, P::west, P::east, P::north}, {}}, {"nexttape", {P::rightShoulder}, {}},
          {"rewind", {P::leftShoulder}, {}}, {"swapports", {P::leftStickButton, P::rightStickButton}, {}},
          {"tape", {P::options}, {}}, {"turbofire", {P::leftTrigger, P::rightTrigger}, {}}}},
        {{S::pico8},
         {{"o", {P::south, P::west}, {6, 8, 45}}, {"pause", {P::menu}, {36, 35}},
          {"x", {P::east, P::north}, {7, 9, 46}}}},
        {{S::laserdisc},
         {{"coin", {P::options}, {23, 60, 48}}, {"start", {P::menu}, {18, 36}}, {"start2", {}, {19}},
          {"sword", {P::south, P::west, P::east, P::north}, {6, 49}}}},
        {{S::ngpc}, {{"a", {P::south, P::west}, {6}}, {"b", {P::east, P::north}, {7}}, {"option", {P::menu}, {36}}}},
        {{S::neogeo},
         {{"a", {P::south}, {6}}, {"b", {P::east}, {7}}, {"c", {P::west}, {8}}, {"d", {P::north}, {9}},
          {"select", {P::options}, {48, 60}}, {"start", {P::menu}, {36, 18}}}},
        {{S::atari5200},
         {{"fire", {P::south}, {6}}, {"fire2", {P::east}, {7}}, {"pause", {P::options}, {35}},
          {"pound", {P::rightStickButton}, {24}}, {"reset", {P::leftTrigger}, {15}},
          {"star", {P::leftStickButton}, {27}}, {"start", {P::menu}, {36}}}},
        {{S::cdi}, {{"button1", {P::south, P::west}, {6}}, {"button2", {P::east, P::north}, {7}}}},
        {{S::coco, S::dragon32, S::pet},
         {{"fire", {P::south, P::west, P::east, P::north}, {}}, {"rewind", {P::leftShoulder}, {}},
          {"tape", {P::options}, {}}}},
        {{S::psx},
         {{"analog", {P::home}, {46}}, {"circle", {P::east}, {7}}, {"cross", {P::south}, {6}},
          {"down", {P::dpadDown}, {125}}, {"l1", {P::leftShoulder}, {12}}, {"l2", {P::leftTrigger}, {18}},
          {"l3", {P::leftStickButton}, {20}}, {"left", {P::dpadLeft}, {123}}, {"r1", {P::rightShoulder}, {13}},
          {"r2", {P::rightTrigger}, {19}}, {"r3", {P::rightStickButton}, {21}}, {"right", {P::dpadRight}, {124}},
          {"rstickdown", {}, {5}}, {"rstickleft", {}, {3}}, {"rstickright", {}, {4}}, {"rstickup", {}, {17}},
          {"select", {P::options}, {60, 48}}, {"square", {P::west}, {0}}, {"start", {P::menu}, {36}},
          {"stickdown", {}, {40}}, {"stickleft", {}, {38}}, {"stickright", {}, {37}}, {"stickup", {}, {34}},
          {"triangle", {P::north}, {1}}, {"up", {P::dpadUp}, {126}}}},
        {{S::x68000},
         {{"a", {P::south}, {}}, {"b", {P::east}, {}}, {"nextdisk", {P::rightShoulder}, {}},
          {"pause", {P::menu}, {}}, {"previousdisk", {P::leftShoulder}, {}}, {"return", {P::options}, {}},
          {"space", {P::west, P::north}, {}}, {"turboa", {P::leftTrigger}, {}}, {"turbob", {P::rightTrigger}, {}}}},
        {{S::atari800},
         {{"break", {P::rightStickButton}, {}}, {"fire", {P::south, P::east}, {}},
          {"nextdisk", {P::rightShoulder}, {}}, {"option", {P::north}, {}}, {"pause", {P::menu}, {}},
          {"previousdisk", {P::leftShoulder}, {}}, {"reset", {P::leftStickButton}, {}},
          {"select", {P::options}, {}}, {"start", {P::west}, {}},
          {"turbofire", {P::leftTrigger, P::rightTrigger}, {}}}},
        {{S::amiga, S::amiga1200, S::amigacdtv},
         {{"escape", {P::options}, {}}, {"fire", {P::south}, {}}, {"fire2", {P::east}, {}},
          {"nextdisk", {P::rightShoulder}, {}}, {"pause", {P::menu}, {}}, {"previousdisk", {P::leftShoulder}, {}},
          {"return", {P::west}, {}}, {"space", {P::north}, {}}, {"turbofire", {P::leftTrigger, P::rightTrigger}, {}}}},
        {{S::amigacd32},
         {{"blue", {P::east}, {7}}, {"forward", {P::rightShoulder}, {13}}, {"green", {P::west}, {0}},
          {"pause", {P::options}, {60, 48}}, {"play", {P::menu}, {36}}, {"red", {P::south}, {6}},
          {"rewind", {P::leftShoulder}, {12}}, {"yellow", {P::north}, {1}}}},
        {{S::jaguar},
         {{"a", {P::south}, {6}}, {"b", {P::east}, {7}}, {"c", {P::west}, {8}}, {"option", {P::menu}, {36}},
          {"pause", {P::options}, {35}}, {"pound", {P::rightStickButton}, {24}},
          {"star", {P::leftStickButton}, {27}}}},
        {{S::bbcmicro},
         {{"fire", {P::south}, {}}, {"one", {P::leftShoulder}, {}}, {"space", {P::east, P::west, P::north}, {}},
          {"turbofire", {P::leftTrigger, P::rightTrigger}, {}}, {"two", {P::rightShoulder}, {}}}},
        {{S::archimedes},
         {{"down", {P::dpadDown, P::rightStickDown}, {125}}, {"escape", {P::options}, {}},
          {"left", {P::dpadLeft, P::rightStickLeft}, {123}},
          {"mouseadjust", {P::rightShoulder, P::rightTrigger}, {}},
          {"mousemenu", {P::east, P::leftShoulder, P::leftTrigger}, {}}, {"mouseselect", {P::south}, {}},
          {"return", {P::north}, {}}, {"right", {P::dpadRight, P::rightStickRight}, {124}},
          {"space", {P::west}, {}}, {"up", {P::dpadUp, P::rightStickUp}, {126}}}},
        {{S::odyssey2},
         {{"fire", {P::south}, {60}}, {"key1", {P::east}, {}}, {"key2", {P::west}, {}}, {"key3", {P::north}, {}},
          {"no", {P::rightShoulder}, {}}, {"turbofire", {P::leftTrigger, P::rightTrigger}, {}},
          {"yes", {P::leftShoulder}, {}}}},
        {{S::virtualBoy},
         {{"a", {P::east}, {7}}, {"b", {P::south}, {6}}, {"l", {P::leftShoulder, P::leftTrigger}, {12}},
          {"r", {P::rightShoulder, P::rightTrigger}, {13}}, {"rdown", {P::rightStickDown}, {40}},
          {"rleft", {P::rightStickLeft}, {38}}, {"rright", {P::rightStickRight}, {37}},
          {"rup", {P::rightStickUp}, {34}}, {"select", {P::options}, {60, 48}}, {"start", {P::menu}, {36}},
          {"turboa", {P::north}, {1}}, {"turbob", {P::west}, {0}}}},
        {{S::lynx},
         {{"a", {P::east}, {7}}, {"b", {P::south}, {6}}, {"option1", {P::leftShoulder, P::leftTrigger}, {18}},
          {"option2", {P::rightShoulder, P::rightTrigger}, {19}}, {"pause", {P::menu}, {36}},
          {"turboa", {P::north}, {1}}, {"turbob", {P::west}, {0}}}},
        {{S::saturn},
         {{"a", {P::west}, {6}}, {"b", {P::south}, {7}}, {"c", {P::east}, {8}}, {"l", {P::leftTrigger}, {12}},
          {"r", {P::rightTrigger}, {13}}, {"start", {P::menu}, {36}}, {"x", {P::leftShoulder}, {0}},
          {"y", {P::north}, {1}}, {"z", {P::rightShoulder}, {2}}}},
        {{S::stv},
         {{"button1", {P::west}, {6}}, {"button2", {P::north}, {7}}, {"button3", {P::rightShoulder}, {8}},
          {"button4", {P::south}, {0}}, {"button5", {P::east}, {1}}, {"button6", {P::rightTrigger}, {2}},
          {"coin", {P::options}, {23, 60, 48}}, {"service", {}, {50}}, {"start", {P::menu}, {18, 36}},
          {"test", {}, {120}}}},
        {{S::model2, S::namco22},
         {{"button1", {P::west}, {6}}, {"button2", {P::north}, {7}}, {"button3", {P::rightShoulder}, {8}},
          {"button4", {P::south}, {0}}, {"button5", {P::east}, {1}}, {"button6", {P::leftShoulder}, {2}},
          {"coin", {P::options}, {23, 60, 48}}, {"service", {}, {50}}, {"start", {P::menu}, {18, 36}},
          {"test", {}, {120}}}},
    };
    return blocks;
}

// Names the systems where the right stick should not double as a direction pad. On n64, wonderswan
// and virtualBoy the tables give that stick to buttons of its own, such as "cup", "y1" and "rup",
// so keeping it on the directions as well would press two buttons with one push. For n64 and psx
// the tables also rewrite all four directions, which leaves the right stick out anyway.
bool omitsRightStickDirections(BuiltInSystem s) {
    switch (s) {
        case S::n64: case S::vectrex: case S::apple2: case S::wonderswan:
        case S::wonderswancolor: case S::psx: case S::virtualBoy:
            return true;
        default:
            return false;
    }
}

// The controls that press keypad digit 0-9 on systems with a numeric keypad.
std::optional<std::array<std::optional<PadControl>, 10>> keypadControls(BuiltInSystem s) {
    // Starts with no control for any digit. The cases below fall through from the system with the
    // most digits to the one with the fewest: intellivision gets 0 to 4, colecovision and jaguar 1
    // to 4, and atari5200 1 and 2. Digits left empty are still reachable from the keyboard.
    std::array<std::optional<PadControl>, 10> d{};
    switch (s) {
        case S::intellivision:
            // Intellivision alone can spare this button for 0, as the other three systems bind it
            // to "hash" or "pound" in their tables.
            d[0] = P::rightStickButton;
            [[fallthrough]];
        case S::colecovision:
        case S::jaguar:
            d[3] = P::leftTrigger;
            d[4] = P::rightTrigger;
            [[fallthrough]];
        // Stops at 2 because the left trigger, which the cases above use for 3, is already "reset"
        // in the atari5200 table.
        case S::atari5200:
            d[1] = P::leftShoulder;
            d[2] = P::rightShoulder;
            return d;
        default:
            // No value means the system has no keypad, which is different from an array of empty
            // digits: in that case the ten key buttons would still be created.
            return std::nullopt;
    }
}
}  // namespace

// Builds the mapping in three passes whose order matters, since each assigns whole bindings over
// what came before. A system without a block or a keypad simply ends up with the four directions.
SystemMapping defaultMapping(BuiltInSystem system) {
    SystemMapping m;
    struct Direction {
        const char* id;
        P dpad, left, right;
        uint16_t key;
    };
    const Direction directions[] = {{"up", P::dpadUp, P::leftStickUp, P::rightStickUp, 126},
                                    {"down", P::dpadDown, P::leftStickDown, P::rightStickDown, 125},
                                    {"left", P::dpadLeft, P::leftStickLeft, P::rightStickLeft, 123},
                                    {"right", P::dpadRight, P::leftStickRight, P::rightStickRight, 124}};
    for (const auto& d : directions) {
        ButtonBinding b{{d.dpad, d.left}, {d.key}};
        // On nes, "up" gets dpadUp, leftStickUp, rightStickUp and key 126; on apple2 it gets the
        // same without rightStickUp.
        if (!omitsRightStickDirections(system)) b.controls.push_back(d.right);
        m.buttons[d.id] = b;
    }
    for (const Block& block : systemTables()) {
        if (std::find(block.systems.begin(), block.systems.end(), system) == block.systems.end()) continue;
        // Replaces the binding and does not merge it. On n64 "up" loses leftStickUp and key 126
        // and keeps just dpadUp and key 17, which frees the left stick for "stickup". Merging
        // would make one push of the stick press both buttons.
        for (const Entry& e : block.entries) m.buttons[e.id] = {e.controls, e.keys};
    }
    // Runs last, so for these systems "key0" to "key9" override any table entry with the same id.
    // Odyssey2 defines "key1" to "key3" in its own table and has no entry in keypadControls(), so
    // those bindings survive.
    if (auto digits = keypadControls(system)) {
        // Both arrays are indexed by the digit, and the codes do not simply count upwards: 5 is 23
        // but 6 is 22, and the second array goes from 89 to 91 between 7 and 8. Keep the order
        // when editing.
        static constexpr uint16_t mainRow[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        static constexpr uint16_t keypad[10] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
        for (int n = 0; n < 10; ++n) {
            ButtonBinding b{{}, {mainRow[n], keypad[n]}};
            // The outer value was checked above; this tests the single digit. On jaguar "key3"
            // gets leftTrigger with keys 20 and 85, while "key7" has no control and gets just keys
            // 26 and 89.
            if ((*digits)[n]) b.controls.push_back(*(*digits)[n]);
            m.buttons["key" + std::to_string(n)] = b;
        }
    }
    return m;
}

// Reads an object of system names, each holding "buttons", which maps button ids to "controls"
// (names) and "keys" (codes). It is all or nothing: one malformed part gives no value, so a
// half-read set of overrides cannot be returned. System names and button ids are accepted as they
// come, and extra fields are ignored. An empty object is valid and gives an empty map.
std::optional<std::map<std::string, SystemMapping>> decodeMappings(const nlohmann::json& document) {
    // This also catches text that failed to parse, because the discarded value the parser returns
    // is not an object.
    if (!document.is_object()) return std::nullopt;
    std::map<std::string, SystemMapping> result;
    for (const auto& [systemName, mappingJSON] : document.items()) {
        // The contains() test has to come first: on a const JSON object, operator[] with a missing
        // key is undefined behaviour and does not report an error. The same holds for "controls"
        // and "keys" below.
        if (!mappingJSON.is_object() || !mappingJSON.contains("buttons") || !mappingJSON["buttons"].is_object())
            return std::nullopt;
        SystemMapping mapping;
        for (const auto& [id, bindingJSON] : mappingJSON["buttons"].items()) {
            if (!bindingJSON.is_object() || !bindingJSON.contains("controls") || !bindingJSON.contains("keys"))
                return std::nullopt;
            const auto& controls = bindingJSON["controls"];
            const auto& keys = bindingJSON["keys"];
            if (!controls.is_array() || !keys.is_array()) return std::nullopt;
            ButtonBinding binding;
            for (const auto& c : controls) {
                if (!c.is_string()) return std::nullopt;
                auto control = padControl(c.get<std::string>());
                // A single unknown control name rejects the whole document, the other systems'
                // mappings included.
                if (!control) return std::nullopt;
                binding.controls.push_back(*control);
            }
            for (const auto& k : keys) {
                // Fractions are refused even when whole, so 7 passes and 7.0 does not.
                if (!k.is_number_integer()) return std::nullopt;
                auto code = k.get<int64_t>();
                // Checked while the value is still 64 bits wide. 65535 is kept; 65536 is refused
                // here, where the cast below would otherwise turn it into 0.
                if (code < 0 || code > 65535) return std::nullopt;
                binding.keys.push_back(static_cast<uint16_t>(code));
            }
            mapping.buttons[id] = std::move(binding);
        }
        result[systemName] = std::move(mapping);
    }
    return result;
}

// Created on the first call, and C++ makes that safe when several threads arrive together. The
// stored value is read at that moment, so a later change to the stored setting does not reach this
// object by itself.
ControllerMappings& ControllerMappings::shared() {
    static ControllerMappings mappings = [] {
        auto stored = platform::UserDefaults::standard().value("Controller Mappings");
        std::map<std::string, SystemMapping> overrides;
        if (stored) {
            // Kept either as the JSON document itself or as its text.
            nlohmann::json doc = *stored;
            // The last argument turns parse exceptions off, so broken text yields a discarded
            // value. decodeMappings() then returns nothing, the overrides stay empty and each
            // system keeps its defaults.
            if (doc.is_string()) doc = nlohmann::json::parse(doc.get<std::string>(), nullptr, false);
            if (auto decoded = decodeMappings(doc)) overrides = std::move(*decoded);
        }
        // Returned as a temporary so that it is constructed directly in the static. Returning a
        // named local would need a copy or a move, which a std::mutex does not allow.
        return ControllerMappings(std::move(overrides));
    }();
    return mappings;
}

ControllerMappings::ControllerMappings(std::map<std::string, SystemMapping> overrides)
    : overrides_(std::move(overrides)) {}

// Works out the mapping afresh on each call and returns it by value, so the caller can go on using
// it after the lock is released.
SystemMapping ControllerMappings::mapping(BuiltInSystem system) const {
    // Held until the return, so overrides_ cannot change under the lookup or the loop as long as
    // writers take the same lock.
    std::lock_guard<std::mutex> guard(lock_);
    SystemMapping result = defaultMapping(system);
    auto it = overrides_.find(rawValue(system));
    // Overrides apply button by button, and a stored binding replaces the default one whole. If
    // nes has a stored "a" with two empty lists, "a" ends up unbound while "b" keeps south and key
    // 6. No check is made for a control that two buttons then share.
    if (it != overrides_.end())
        for (const auto& [id, binding] : it->second.buttons) result.buttons[id] = binding;
    return result;
}

}  // namespace vantile::session
