/*
 * Compares the input description of each built-in system with tables written out as text. The
 * table test parses a system's layout and console strings into PadButton lists, adds the four
 * directions where the layout does not define its own, and expects equality with what inputSpec
 * returns. A second test ignores the tables and checks rules that hold across the lists, such as
 * unique ids and bits and valid turbo targets. The last one covers button masks, console ports,
 * and equality and hashing of buttons. A change to a system's buttons therefore has to be made in
 * the tables too, including the pad size.
 */
#include "emukit/InputSpec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace vantile;

namespace {

// One button list and the systems that use it. The first name also serves as the key by which
// SystemRow refers to the list, so reordering the names breaks the rows that point here.
struct LayoutRow {
    std::vector<std::string> systems;
    // The strings below are raw literals with the delimiter t, because a label such as "A (Turbo)"
    // contains a parenthesis followed by a quote, which would end a raw string without a
    // delimiter.
    std::string buttons;
};

// What is expected of one system. The position is the numeric value of its enumerator, so
// inserting a system in the middle of the enumeration shifts all the rows after it.
struct SystemRow {
    int position;
    std::string system;
    int players;
    // First system of the LayoutRow in use, not necessarily this one: gameboy names nes here.
    std::string layout;
    // Counts the directions as well as the listed buttons, so nes has 4 + 6 = 10. It is a count
    // and not the highest bit plus one: gameandwatch skips bits 12 and 13, and has 14 buttons
    // although its last bit is 15.
    int padSize;
    // Same notation as the pad buttons, but with bits numbered separately from the pad's.
    // Numbering need not start at 0: psx begins with bit 1.
    std::string console;
};

// The published tables, in their own notation: `bit "id" "label"`, optionally
// `, turbo of "id"` or `, pauses`; entries separated by ';'; "-" for none.
// Pad layouts: systems sharing a list, then the buttons after the four directions.
const std::vector<LayoutRow> layoutRows = {
    {{"apple2"},
     R"t(4 "button1" "Button 1 (Open Apple)"; 5 "button2" "Button 2 (Closed Apple)"; 6 "turbo1" "Button 1 (Turbo)", turbo of "button1"; 7 "turbo2" "Button 2 (Turbo)", turbo of "button2")t"},
    {{"atari2600", "zxspectrum", "coco", "dragon32"},
     R"t(4 "fire" "Fire")t"},
    {{"nes", "gameboy", "gameboycolor"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "select" "Select"; 7 "start" "Start"; 8 "turboa" "A (Turbo)", turbo of "a"; 9 "turbob" "B (Turbo)", turbo of "b")t"},
    {{"mastersystem", "sg1000", "gx4000"},
     R"t(4 "button1" "Button 1"; 5 "button2" "Button 2"; 6 "turbo1" "Button 1 (Turbo)", turbo of "button1"; 7 "turbo2" "Button 2 (Turbo)", turbo of "button2")t"},
    {{"gamegear"},
     R"t(4 "button1" "Button 1"; 5 "button2" "Button 2"; 6 "start" "Start"; 7 "turbo1" "Button 1 (Turbo)", turbo of "button1"; 8 "turbo2" "Button 2 (Turbo)", turbo of "button2")t"},
    {{"pcengine", "supergrafx", "pcenginecd"},
     R"t(4 "one" "Button I"; 5 "two" "Button II"; 6 "select" "Select"; 7 "run" "Run"; 8 "three" "Button III"; 9 "four" "Button IV"; 10 "five" "Button V"; 11 "six" "Button VI"; 12 "turboone" "Button I (Turbo)", turbo of "one"; 13 "turbotwo" "Button II (Turbo)", turbo of "two")t"},
    {{"gba"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "select" "Select"; 7 "start" "Start"; 8 "l" "L"; 9 "r" "R"; 10 "turboa" "A (Turbo)", turbo of "a"; 11 "turbob" "B (Turbo)", turbo of "b")t"},
    {{"megadrive", "segacd", "sega32x"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "c" "C"; 7 "start" "Start"; 8 "x" "X"; 9 "y" "Y"; 10 "z" "Z"; 11 "mode" "Mode")t"},
    {{"snes"},
     R"t(4 "b" "B"; 5 "y" "Y"; 6 "select" "Select"; 7 "start" "Start"; 8 "a" "A"; 9 "x" "X"; 10 "l" "L"; 11 "r" "R")t"},
    {{"openbor"},
     R"t(4 "attack" "Attack"; 5 "attack2" "Attack 2"; 6 "attack3" "Attack 3"; 7 "attack4" "Attack 4"; 8 "jump" "Jump"; 9 "special" "Special"; 10 "start" "Start")t"},
    {{"gameandwatch"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "x" "X"; 7 "y" "Y"; 8 "l" "L (Game A)"; 9 "r" "R (Game B)"; 10 "l2" "L2 (Time)"; 11 "r2" "R2 (ACL)"; 14 "select" "Select (Menu)"; 15 "start" "Start (Help)")t"},
    {{"n64"},
     R"t(from bit 0, replacing the four directions: 0 "up" "D-Pad Up"; 1 "down" "D-Pad Down"; 2 "left" "D-Pad Left"; 3 "right" "D-Pad Right"; 4 "a" "A"; 5 "b" "B"; 6 "z" "Z"; 7 "start" "Start"; 8 "l" "L"; 9 "r" "R"; 10 "cup" "C Up"; 11 "cdown" "C Down"; 12 "cleft" "C Left"; 13 "cright" "C Right"; 14 "stickup" "Stick Up"; 15 "stickdown" "Stick Down"; 16 "stickleft" "Stick Left"; 17 "stickright" "Stick Right"; 18 "stickhalf" "Stick at Half Tilt")t"},
    {{"cps1", "cps2", "cps3", "stv", "model2", "namco22"},
     R"t(4 "button1" "Button 1"; 5 "button2" "Button 2"; 6 "button3" "Button 3"; 7 "button4" "Button 4"; 8 "button5" "Button 5"; 9 "button6" "Button 6"; 10 "coin" "Coin"; 11 "start" "Start")t"},
    {{"vectrex"},
     R"t(4 "button1" "Button 1"; 5 "button2" "Button 2"; 6 "button3" "Button 3"; 7 "button4" "Button 4")t"},
    {{"msx", "msx2"},
     R"t(4 "a" "Trigger A"; 5 "b" "Trigger B"; 6 "space" "Space"; 7 "f1" "F1"; 8 "f2" "F2"; 9 "f3" "F3"; 10 "f4" "F4"; 11 "f5" "F5"; 12 "return" "Return"; 13 "escape" "Esc"; 14 "stop" "STOP"; 15 "turboa" "Trigger A (Turbo)", turbo of "a"; 16 "turbob" "Trigger B (Turbo)", turbo of "b")t"},
    {{"atari7800"},
     R"t(4 "button1" "Button 1 (Left)"; 5 "button2" "Button 2 (Right)"; 6 "turbo1" "Button 1 (Turbo)", turbo of "button1"; 7 "turbo2" "Button 2 (Turbo)", turbo of "button2")t"},
    {{"amstradcpc"},
     R"t(4 "fire" "Fire"; 5 "fire2" "Second Fire"; 6 "space" "Space"; 7 "return" "Return"; 8 "escape" "Esc"; 9 "one" "1"; 10 "two" "2"; 11 "turbofire" "Fire (Turbo)", turbo of "fire"; 12 "turbofire2" "Second Fire (Turbo)", turbo of "fire2")t"},
    {{"zcode"},
     R"t(4 "return" "Return"; 5 "delete" "Delete"; 6 "space" "Space (Next Page)"; 7 "pageup" "Look Back"; 8 "pagedown" "Look Forward")t"},
    {{"wonderswan", "wonderswancolor"},
     R"t(4 "y1" "Y1"; 5 "y2" "Y2"; 6 "y3" "Y3"; 7 "y4" "Y4"; 8 "a" "A"; 9 "b" "B"; 10 "start" "Start"; 11 "turboa" "A (Turbo)", turbo of "a"; 12 "turbob" "B (Turbo)", turbo of "b")t"},
    {{"intellivision"},
     R"t(4 "top" "Top Action Buttons"; 5 "lowerleft" "Lower Left Action Button"; 6 "lowerright" "Lower Right Action Button"; 7 "key1" "Keypad 1"; 8 "key2" "Keypad 2"; 9 "key3" "Keypad 3"; 10 "key4" "Keypad 4"; 11 "key5" "Keypad 5"; 12 "key6" "Keypad 6"; 13 "key7" "Keypad 7"; 14 "key8" "Keypad 8"; 15 "key9" "Keypad 9"; 16 "key0" "Keypad 0"; 17 "clear" "Keypad Clear"; 18 "enter" "Keypad Enter"; 19 "turbotop" "Top Action Buttons (Turbo)", turbo of "top")t"},
    {{"vic20", "c64", "plus4"},
     R"t(4 "fire" "Fire"; 5 "turbofire" "Fire (Turbo)", turbo of "fire")t"},
    {{"colecovision"},
     R"t(4 "fire1" "Left Fire Button"; 5 "fire2" "Right Fire Button"; 6 "key0" "Keypad 0"; 7 "key1" "Keypad 1"; 8 "key2" "Keypad 2"; 9 "key3" "Keypad 3"; 10 "key4" "Keypad 4"; 11 "key5" "Keypad 5"; 12 "key6" "Keypad 6"; 13 "key7" "Keypad 7"; 14 "key8" "Keypad 8"; 15 "key9" "Keypad 9"; 16 "star" "Keypad *"; 17 "hash" "Keypad #"; 18 "turbo1" "Left Fire Button (Turbo)", turbo of "fire1"; 19 "turbo2" "Right Fire Button (Turbo)", turbo of "fire2")t"},
    {{"pico8"},
     R"t(4 "o" "O"; 5 "x" "X")t"},
    {{"laserdisc"},
     R"t(4 "sword" "Sword"; 5 "coin" "Coin"; 6 "start" "Start"; 7 "start2" "2 Players Start")t"},
    {{"ngpc"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "option" "Option")t"},
    {{"neogeo"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "c" "C"; 7 "d" "D"; 8 "start" "Start"; 9 "select" "Select")t"},
    {{"atari5200"},
     R"t(4 "fire" "Fire (Lower)"; 5 "fire2" "Fire (Upper)"; 6 "start" "Start"; 7 "pause" "Pause"; 8 "reset" "Reset"; 9 "key1" "Keypad 1"; 10 "key2" "Keypad 2"; 11 "key3" "Keypad 3"; 12 "key4" "Keypad 4"; 13 "key5" "Keypad 5"; 14 "key6" "Keypad 6"; 15 "key7" "Keypad 7"; 16 "key8" "Keypad 8"; 17 "key9" "Keypad 9"; 18 "key0" "Keypad 0"; 19 "star" "Keypad *"; 20 "pound" "Keypad #")t"},
    {{"cdi"},
     R"t(4 "button1" "Button 1"; 5 "button2" "Button 2")t"},
    {{"pet"},
     R"t(4 "fire" "Space")t"},
    {{"psx"},
     R"t(4 "cross" "Cross"; 5 "circle" "Circle"; 6 "square" "Square"; 7 "triangle" "Triangle"; 8 "l1" "L1"; 9 "r1" "R1"; 10 "l2" "L2"; 11 "r2" "R2"; 12 "select" "Select"; 13 "start" "Start"; 14 "l3" "L3 (Left Stick Button)"; 15 "r3" "R3 (Right Stick Button)"; 16 "analog" "Analog"; 17 "stickup" "Left Stick Up"; 18 "stickdown" "Left Stick Down"; 19 "stickleft" "Left Stick Left"; 20 "stickright" "Left Stick Right"; 21 "rstickup" "Right Stick Up"; 22 "rstickdown" "Right Stick Down"; 23 "rstickleft" "Right Stick Left"; 24 "rstickright" "Right Stick Right")t"},
    {{"x68000"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "space" "Space"; 7 "return" "Return"; 8 "escape" "Esc"; 9 "f1" "F1"; 10 "one" "1"; 11 "two" "2"; 12 "turboa" "A (Turbo)", turbo of "a"; 13 "turbob" "B (Turbo)", turbo of "b")t"},
    {{"atari800"},
     R"t(4 "fire" "Fire"; 5 "turbofire" "Fire (Turbo)", turbo of "fire"; 6 "start" "Start"; 7 "select" "Select"; 8 "option" "Option"; 9 "reset" "Reset"; 10 "space" "Space"; 11 "return" "Return"; 12 "break" "Break")t"},
    {{"amiga", "amiga1200", "amigacdtv"},
     R"t(4 "fire" "Fire"; 5 "turbofire" "Fire (Turbo)", turbo of "fire"; 6 "fire2" "Second Button"; 7 "space" "Space"; 8 "return" "Return"; 9 "escape" "Esc")t"},
    {{"amigacd32"},
     R"t(4 "red" "Red"; 5 "blue" "Blue"; 6 "green" "Green"; 7 "yellow" "Yellow"; 8 "rewind" "Rewind (Left Trigger)"; 9 "forward" "Fast Forward (Right Trigger)"; 10 "play" "Play/Pause")t"},
    {{"jaguar"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "c" "C"; 7 "option" "Option"; 8 "pause" "Pause"; 9 "key1" "Keypad 1"; 10 "key2" "Keypad 2"; 11 "key3" "Keypad 3"; 12 "key4" "Keypad 4"; 13 "key5" "Keypad 5"; 14 "key6" "Keypad 6"; 15 "key7" "Keypad 7"; 16 "key8" "Keypad 8"; 17 "key9" "Keypad 9"; 18 "key0" "Keypad 0"; 19 "star" "Keypad *"; 20 "pound" "Keypad #")t"},
    {{"bbcmicro"},
     R"t(4 "fire" "Fire / Return"; 5 "space" "Space"; 6 "escape" "Escape"; 7 "shift" "Shift"; 8 "one" "1"; 9 "two" "2"; 10 "turbofire" "Fire (Turbo)", turbo of "fire")t"},
    {{"archimedes"},
     R"t(4 "space" "Space"; 5 "return" "Return"; 6 "escape" "Escape"; 7 "mouseselect" "Select (Left Mouse Button)"; 8 "mousemenu" "Menu (Middle Mouse Button)"; 9 "mouseadjust" "Adjust (Right Mouse Button)")t"},
    {{"odyssey2"},
     R"t(4 "fire" "Button"; 5 "key1" "Key 1"; 6 "key2" "Key 2"; 7 "key3" "Key 3"; 8 "key4" "Key 4"; 9 "yes" "Yes"; 10 "no" "No"; 11 "enter" "Enter"; 12 "clear" "Clear"; 13 "space" "Space"; 14 "key0" "Key 0"; 15 "turbofire" "Button (Turbo)", turbo of "fire")t"},
    {{"virtualBoy"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "l" "L"; 7 "r" "R"; 8 "start" "Start"; 9 "select" "Select"; 10 "rup" "Right D-Pad Up"; 11 "rdown" "Right D-Pad Down"; 12 "rleft" "Right D-Pad Left"; 13 "rright" "Right D-Pad Right"; 14 "turboa" "A (Turbo)", turbo of "a"; 15 "turbob" "B (Turbo)", turbo of "b")t"},
    {{"lynx"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "option1" "Option 1"; 7 "option2" "Option 2"; 8 "pause" "Pause"; 9 "turboa" "A (Turbo)", turbo of "a"; 10 "turbob" "B (Turbo)", turbo of "b")t"},
    {{"saturn"},
     R"t(4 "a" "A"; 5 "b" "B"; 6 "c" "C"; 7 "start" "Start"; 8 "x" "X"; 9 "y" "Y"; 10 "z" "Z"; 11 "l" "L"; 12 "r" "R")t"},
};
// Position, system, players, layout row (first system), pad size, console buttons.
const std::vector<SystemRow> systemRows = {
    {0, "apple2", 1, "apple2", 8, R"t(0 "reset" "Reset"; 1 "nextdisk" "Next Disk"; 2 "previousdisk" "Previous Disk")t"},
    {1, "atari2600", 2, "atari2600", 5, R"t(0 "reset" "Reset"; 1 "select" "Select"; 2 "color" "Color / B&W"; 3 "diff0" "Left Difficulty"; 4 "diff1" "Right Difficulty")t"},
    {2, "nes", 2, "nes", 10, R"t(-)t"},
    {3, "gameboy", 1, "nes", 10, R"t(-)t"},
    {4, "gameboycolor", 1, "nes", 10, R"t(-)t"},
    {5, "mastersystem", 2, "mastersystem", 8, R"t(0 "pause" "Pause"; 1 "reset" "Reset")t"},
    {6, "gamegear", 1, "gamegear", 9, R"t(-)t"},
    {7, "sg1000", 2, "mastersystem", 8, R"t(0 "pause" "Pause")t"},
    {8, "pcengine", 2, "pcengine", 14, R"t(-)t"},
    {9, "supergrafx", 2, "pcengine", 14, R"t(-)t"},
    {10, "pcenginecd", 2, "pcengine", 14, R"t(-)t"},
    {11, "gba", 1, "gba", 12, R"t(-)t"},
    {12, "megadrive", 2, "megadrive", 12, R"t(-)t"},
    {13, "segacd", 2, "megadrive", 12, R"t(-)t"},
    {14, "snes", 2, "snes", 12, R"t(-)t"},
    {15, "openbor", 4, "openbor", 11, R"t(-)t"},
    {16, "zxspectrum", 1, "atari2600", 5, R"t(0 "tape" "Tape Play / Stop"; 1 "rewind" "Rewind Tape"; 2 "joystick" "Next Joystick Type")t"},
    {17, "gameandwatch", 2, "gameandwatch", 14, R"t(-)t"},
    {18, "n64", 4, "n64", 19, R"t(-)t"},
    {19, "cps1", 4, "cps1", 12, R"t(0 "service" "Service")t"},
    {20, "cps2", 4, "cps1", 12, R"t(0 "service" "Service")t"},
    {21, "cps3", 2, "cps1", 12, R"t(0 "service" "Service")t"},
    {22, "vectrex", 2, "vectrex", 8, R"t(-)t"},
    {23, "msx", 2, "msx", 17, R"t(-)t"},
    {24, "atari7800", 2, "atari7800", 8, R"t(0 "pause" "Pause"; 1 "reset" "Reset"; 2 "select" "Select")t"},
    {25, "amstradcpc", 2, "amstradcpc", 13, R"t(1 "nextdisk" "Next Disc"; 2 "previousdisk" "Previous Disc")t"},
    {26, "gx4000", 2, "mastersystem", 8, R"t(-)t"},
    {27, "zcode", 1, "zcode", 9, R"t(-)t"},
    {28, "wonderswan", 1, "wonderswan", 13, R"t(-)t"},
    {29, "wonderswancolor", 1, "wonderswan", 13, R"t(-)t"},
    {30, "intellivision", 2, "intellivision", 20, R"t(0 "pause" "Pause", pauses)t"},
    {31, "vic20", 1, "vic20", 6, R"t(0 "tape" "Tape Play / Stop"; 1 "rewind" "Rewind Tape")t"},
    {32, "colecovision", 2, "colecovision", 20, R"t(0 "reset" "Reset")t"},
    {33, "c64", 2, "vic20", 6, R"t(0 "tape" "Tape Play / Stop"; 1 "rewind" "Rewind Tape"; 2 "nexttape" "Next Tape Side"; 3 "swapports" "Swap Joystick Ports")t"},
    {34, "plus4", 2, "vic20", 6, R"t(0 "tape" "Tape Play / Stop"; 1 "rewind" "Rewind Tape"; 2 "nexttape" "Next Tape Side"; 3 "swapports" "Swap Joystick Ports")t"},
    {35, "pico8", 2, "pico8", 6, R"t(0 "pause" "Pause Menu")t"},
    {36, "laserdisc", 1, "laserdisc", 8, R"t(-)t"},
    {37, "ngpc", 1, "ngpc", 7, R"t(-)t"},
    {38, "neogeo", 2, "neogeo", 10, R"t(-)t"},
    {39, "atari5200", 2, "atari5200", 21, R"t(-)t"},
    {40, "cdi", 1, "cdi", 6, R"t(-)t"},
    {41, "coco", 2, "atari2600", 5, R"t(0 "tape" "Tape Play / Stop"; 1 "rewind" "Rewind Tape")t"},
    {42, "dragon32", 2, "atari2600", 5, R"t(0 "tape" "Tape Play / Stop"; 1 "rewind" "Rewind Tape")t"},
    {43, "pet", 1, "pet", 5, R"t(0 "tape" "Tape Play / Stop"; 1 "rewind" "Rewind Tape")t"},
    {44, "psx", 2, "psx", 25, R"t(1 "nextdisk" "Next Disc"; 2 "previousdisk" "Previous Disc")t"},
    {45, "x68000", 2, "x68000", 14, R"t(0 "pause" "Pause", pauses; 1 "nextdisk" "Next Disk"; 2 "previousdisk" "Previous Disk")t"},
    {46, "atari800", 2, "atari800", 13, R"t(0 "pause" "Pause", pauses; 1 "nextdisk" "Next Disk"; 2 "previousdisk" "Previous Disk")t"},
    {47, "amiga", 2, "amiga", 10, R"t(0 "pause" "Pause", pauses; 1 "nextdisk" "Next Disk"; 2 "previousdisk" "Previous Disk")t"},
    {48, "amiga1200", 2, "amiga", 10, R"t(0 "pause" "Pause", pauses; 1 "nextdisk" "Next Disk"; 2 "previousdisk" "Previous Disk")t"},
    {49, "amigacd32", 2, "amigacd32", 11, R"t(0 "pause" "Pause", pauses)t"},
    {50, "amigacdtv", 2, "amiga", 10, R"t(0 "pause" "Pause", pauses; 1 "nextdisk" "Next Disk"; 2 "previousdisk" "Previous Disk")t"},
    {51, "jaguar", 2, "jaguar", 21, R"t(-)t"},
    {52, "bbcmicro", 1, "bbcmicro", 11, R"t(-)t"},
    {53, "msx2", 2, "msx", 17, R"t(-)t"},
    {54, "archimedes", 1, "archimedes", 10, R"t(-)t"},
    {55, "odyssey2", 2, "odyssey2", 16, R"t(0 "reset" "Reset")t"},
    {56, "virtualBoy", 1, "virtualBoy", 16, R"t(-)t"},
    {57, "lynx", 1, "lynx", 11, R"t(-)t"},
    {58, "sega32x", 2, "megadrive", 12, R"t(-)t"},
    {59, "saturn", 2, "saturn", 13, R"t(-)t"},
    {60, "stv", 2, "cps1", 12, R"t(0 "test" "Test"; 1 "service" "Service")t"},
    {61, "model2", 2, "cps1", 12, R"t(0 "test" "Test"; 1 "service" "Service")t"},
    {62, "namco22", 2, "cps1", 12, R"t(0 "test" "Test"; 1 "service" "Service")t"},
};

// Turns one table string into buttons in the order written, which matters because the lists are
// later compared element by element. Malformed text is reported with EXPECT and not ASSERT, since
// gtest's fatal assertions can be used only in functions returning void. Parsing carries on after
// such a failure and the caller still gets whatever matched.
std::vector<PadButton> parse(std::string text) {
    std::vector<PadButton> out;
    const std::string replacing = "from bit 0, replacing the four directions: ";
    // The prefix is a note for padOf and no button entry, so it is dropped before matching. Left
    // in place, it would be reported as unparsed text.
    if (text.rfind(replacing, 0) == 0) text = text.substr(replacing.size());
    if (text == "-") return out;
    // The groups are bit, id, label, turbo target and the pauses flag. Ids and labels may hold
    // anything except a double quote, so commas, slashes and parentheses inside them do not split
    // an entry. An entry must end with "; " or at the end of the text. Being static, the
    // expression is compiled once and reused for later strings.
    static const std::regex entry(R"re((\d+) "([^"]*)" "([^"]*)"(?:, turbo of "([^"]*)")?(, pauses)?(?:; |$))re");
    // End of the text matched so far. The regex iterator searches, so it would silently jump over
    // text it cannot match; requiring each match to begin exactly here exposes such gaps. For
    // pico8 the first entry covers 0 to 11 and the second starts at 11 and ends at 20, the full
    // length.
    size_t consumed = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        const auto& m = *it;
        EXPECT_EQ(static_cast<size_t>(m.position(0)), consumed) << "unparsed text in: " << text;
        consumed = static_cast<size_t>(m.position(0) + m.length(0));
        // Stays empty unless the turbo group took part in the match, because PadButton tells a
        // missing target from an empty string.
        std::optional<std::string> turboOf;
        if (m[4].matched) turboOf = m[4].str();
        out.emplace_back(m[2].str(), m[3].str(), std::stoi(m[1].str()), turboOf, m[5].matched);
    }
    // Catches what the loop cannot: a malformed tail after the last match, or a string in which
    // nothing matched at all.
    EXPECT_EQ(consumed, text.size()) << text;
    return out;
}

// Builds the full pad list of a layout: up, down, left and right on bits 0 to 3, followed by the
// row's own buttons, which then usually start at bit 4.
std::vector<PadButton> padOf(const LayoutRow& row) {
    std::vector<PadButton> pad;
    // A row that opens with this phrase lists its directions itself, as n64 does with its own
    // labels such as "D-Pad Up". Adding the standard four there would give bits 0 to 3 twice. The
    // phrase must remain the beginning of the longer prefix that parse strips.
    if (row.buttons.rfind("from bit 0", 0) != 0) {
        pad = {PadButton("up", "Up", 0, std::nullopt, false), PadButton("down", "Down", 1, std::nullopt, false),
               PadButton("left", "Left", 2, std::nullopt, false), PadButton("right", "Right", 3, std::nullopt, false)};
    }
    auto own = parse(row.buttons);
    pad.insert(pad.end(), own.begin(), own.end());
    return pad;
}

}  // namespace

// Joins the two tables by system name and compares the result with the real specifications. The
// size checks come first, so a row that was forgotten shows up as a wrong count.
TEST(InputSpec, EverySystemMatchesThePublishedTables) {
    ASSERT_EQ(systemRows.size(), 63u);
    // Maps a system's name to the row holding its buttons. The pointers stay valid because
    // layoutRows is constant and outlives the test.
    std::map<std::string, const LayoutRow*> layoutOf;
    for (const auto& row : layoutRows)
        for (const auto& s : row.systems) EXPECT_TRUE(layoutOf.emplace(s, &row).second) << s << " is in two rows";
    EXPECT_EQ(layoutOf.size(), 63u);

    for (const auto& row : systemRows) {
        SCOPED_TRACE(row.system);
        // The lookup by name yields an optional. The fatal assertion after it is needed because
        // the value is dereferenced on the lines that follow.
        auto system = builtInSystem(row.system);
        ASSERT_TRUE(system);
        EXPECT_EQ(static_cast<int>(*system), row.position);
        ASSERT_TRUE(layoutOf.count(row.system));
        // The named pad list is the list of the row whose first system is given.
        EXPECT_EQ(layoutOf[row.system]->systems.front(), row.layout);

        const InputSpec& spec = inputSpec(*system);
        EXPECT_EQ(spec.players, row.players);
        // The console's port number equals the number of players, so it differs between systems
        // that share a layout: 4 for cps1 and 2 for cps3.
        EXPECT_EQ(spec.consolePort(), row.players);
        auto pad = padOf(*layoutOf[row.system]);
        // Checks the table against itself before the real list is compared. For psx the four
        // directions and the entries on bits 4 to 24 give 4 + 21 = 25, so a lost or doubled entry
        // is noticed here.
        EXPECT_EQ(static_cast<int>(pad.size()), row.padSize);
        // Vector equality covers order as well as content, so the same buttons in another sequence
        // fail.
        EXPECT_EQ(spec.buttons, pad);
        // A "-" parses to an empty list, so systems without console buttons must have an empty
        // console.
        EXPECT_EQ(spec.console, parse(row.console));
    }
}

// Walks the systems from allBuiltInSystems and checks rules that do not depend on the tables, so
// they also apply to a system that has no row there.
TEST(InputSpec, ListsAreWellFormed) {
    // Summed over all systems and compared after the loop, because most systems have no pausing
    // button.
    int pausing = 0;
    for (auto s : allBuiltInSystems()) {
        SCOPED_TRACE(rawValue(s));
        const InputSpec& spec = inputSpec(s);
        EXPECT_TRUE(spec.players == 1 || spec.players == 2 || spec.players == 4);
        std::set<std::string> padIds, consoleIds;
        std::set<int> bits;
        for (const auto& b : spec.buttons) {
            EXPECT_TRUE(padIds.insert(b.id).second) << b.id;
            EXPECT_TRUE(bits.insert(b.bit).second) << b.bit;
            EXPECT_FALSE(b.pausesGame);
            // A zero mask would mean a bit outside 0 to 31, and such a button could not be
            // represented in the 32-bit state.
            EXPECT_NE(b.mask(), 0u);
        }
        // Pad and console bits are separate number spaces, so both may use bit 0, as "up" and
        // "reset" do on atari2600. The pad ids are deliberately kept, because an id must not occur
        // in both lists.
        bits.clear();
        for (const auto& b : spec.console) {
            EXPECT_TRUE(consoleIds.insert(b.id).second) << b.id;
            EXPECT_FALSE(padIds.count(b.id)) << b.id << " is in both lists";
            EXPECT_TRUE(bits.insert(b.bit).second) << b.bit;
            // Depends on the pausesGame flag and not on the id: the "pause" buttons of
            // mastersystem and pico8 do not count.
            if (b.pausesGame) ++pausing;
        }
        // Every turbo button fires a non-turbo button of its own list.
        for (const auto* list : {&spec.buttons, &spec.console})
            for (const auto& b : *list) {
                if (!b.turboOf) continue;
                // The search stays within the button's own list, so a pad turbo cannot refer to a
                // console button.
                auto target = std::find_if(list->begin(), list->end(), [&](const PadButton& o) { return o.id == *b.turboOf; });
                ASSERT_NE(target, list->end()) << b.id;
                // A turbo button may not point at another turbo button, so following turboOf once
                // is enough to reach the real one.
                EXPECT_FALSE(target->turboOf) << b.id;
            }
        // Compares addresses, not contents: repeated calls must return the same object, so
        // references obtained earlier refer to it too.
        EXPECT_EQ(&inputSpec(s), &inputSpec(s));  // built once
    }
    // The seven are intellivision, x68000, atari800, amiga, amiga1200, amigacd32 and amigacdtv.
    // Giving another system a pausing button means raising this number.
    EXPECT_EQ(pausing, 7);
}

TEST(InputSpec, MasksPortsAndEquality) {
    // Bit 31 is the highest that fits the 32-bit mask, and must give the top bit alone.
    PadButton b("x", "X", 31, std::nullopt, false);
    EXPECT_EQ(b.mask(), 0x80000000u);
    // Bits 32 and -1 must give an empty mask. Shifting a 32-bit value by either amount is
    // undefined in C++, so mask has to handle the range itself.
    b.bit = 32;
    EXPECT_EQ(b.mask(), 0u);
    b.bit = -1;
    EXPECT_EQ(b.mask(), 0u);
    // The last psx button sits on bit 24, and 1 shifted left by 24 is 0x1000000.
    EXPECT_EQ(inputSpec(BuiltInSystem::psx).buttons.back().mask(), 0x1000000u);

    EXPECT_EQ(inputSpec(BuiltInSystem::cps1).consolePort(), 4);
    EXPECT_EQ(inputSpec(BuiltInSystem::cps3).consolePort(), 2);
    // These two systems share their pad buttons while differing in players, so sharing a list must
    // not carry the player count along.
    EXPECT_EQ(inputSpec(BuiltInSystem::cps3).buttons, inputSpec(BuiltInSystem::cps1).buttons);
    EXPECT_EQ(inputSpec(BuiltInSystem::cps3).console, inputSpec(BuiltInSystem::cps2).console);
    EXPECT_TRUE(inputSpec(BuiltInSystem::nes).console.empty());
    // Index 4 is the first entry after the four directions. The id is "fire" while the label names
    // the key, so the two must not be confused.
    EXPECT_EQ(inputSpec(BuiltInSystem::pet).buttons[4], PadButton("fire", "Space", 4, std::nullopt, false));

    PadButton plain("a", "A", 4, std::nullopt, false);
    EXPECT_NE(plain, PadButton("a", "A", 4, std::nullopt, true));
    // A turbo target that is present but empty is not the same as none.
    EXPECT_NE(plain, PadButton("a", "A", 4, std::string(), false));
    EXPECT_EQ(plain, PadButton("a", "A", 4, std::nullopt, false));
    // Equal buttons must hash equally, or lookups in unordered containers would miss them.
    EXPECT_EQ(std::hash<PadButton>{}(plain), std::hash<PadButton>{}(PadButton("a", "A", 4, std::nullopt, false)));
    // Unequal values may share a hash in general. This pins down one pair, so that the hash takes
    // account of whether a turbo target is present and not just of its text.
    EXPECT_NE(std::hash<PadButton>{}(plain), std::hash<PadButton>{}(PadButton("a", "A", 4, std::string(), false)));
}
