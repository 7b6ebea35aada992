/*
 * Builds one table with an entry per built-in system: how many players it has, the buttons of a
 * player's pad and the buttons of the console itself. Three switches supply these parts, and
 * inputSpec fills the table from them on its first call, then only hands out references into it.
 * Every button carries its own bit number, so its place in a list means nothing for the mask. Pad
 * bits and console bits are numbered separately, both from 0, because the console buttons go to a
 * port of their own after the players' ports.
 */
#include "emukit/InputSpec.hpp"

#include <array>

namespace vantile {

namespace {

using S = BuiltInSystem;
using List = std::vector<PadButton>;

// The plain button, with neither a turbo source nor the pausing flag. The bit is written out at
// each use, so an entry can be moved within its list without changing the input mask, while
// changing the number does change it.
PadButton b(int bit, const char* id, const char* label) { return PadButton(id, label, bit, std::nullopt, false); }
// `of` is the id, not the label or the bit, of a plain button in the same pad: the NES entry
// "turboa" has bit 8 and names "a", which has bit 4. Renaming a button's id therefore means
// renaming it in its turbo entry too. The turbo button keeps a bit of its own and never shares
// that of the plain one.
PadButton turbo(int bit, const char* id, const char* label, const char* of) {
    return PadButton(id, label, bit, std::string(of), false);
}
// Differs from b only in the last flag. The flag is set by choosing this helper, not by the id:
// the Master System's "pause" is made with b and does not have it, while the Intellivision's is
// made here and does.
PadButton pausing(int bit, const char* id, const char* label) { return PadButton(id, label, bit, std::nullopt, true); }

// The four directions that start every pad but the N64's.
List pad(List own) {
    // The directions take bits 0 to 3, so the buttons in `own` must start at bit 4. Nothing here
    // checks for a clash.
    List out{b(0, "up", "Up"), b(1, "down", "Down"), b(2, "left", "Left"), b(3, "right", "Right")};
    out.insert(out.end(), own.begin(), own.end());
    return out;
}

// Within one pad each bit and each id is used once, and a new button has to keep to that. Bits
// must stay below 32, the width of a port's mask. The same id can have different bits on different
// systems, so a bit number means something only together with its system.
List padFor(BuiltInSystem s) {
    switch (s) {
    case S::apple2:
        return pad({b(4, "button1", "Button 1 (Open Apple)"), b(5, "button2", "Button 2 (Closed Apple)"),
                    turbo(6, "turbo1", "Button 1 (Turbo)", "button1"), turbo(7, "turbo2", "Button 2 (Turbo)", "button2")});
    case S::atari2600: case S::zxspectrum: case S::coco: case S::dragon32:
        return pad({b(4, "fire", "Fire")});
    case S::nes: case S::gameboy: case S::gameboycolor:
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "select", "Select"), b(7, "start", "Start"),
                    turbo(8, "turboa", "A (Turbo)", "a"), turbo(9, "turbob", "B (Turbo)", "b")});
    case S::mastersystem: case S::sg1000: case S::gx4000:
        return pad({b(4, "button1", "Button 1"), b(5, "button2", "Button 2"),
                    turbo(6, "turbo1", "Button 1 (Turbo)", "button1"), turbo(7, "turbo2", "Button 2 (Turbo)", "button2")});
    // Start takes bit 6 here, which moves the turbo pair up to 7 and 8; that is why this system
    // cannot share the two-button pad above.
    case S::gamegear:
        return pad({b(4, "button1", "Button 1"), b(5, "button2", "Button 2"), b(6, "start", "Start"),
                    turbo(7, "turbo1", "Button 1 (Turbo)", "button1"), turbo(8, "turbo2", "Button 2 (Turbo)", "button2")});
    case S::pcengine: case S::supergrafx: case S::pcenginecd:
        return pad({b(4, "one", "Button I"), b(5, "two", "Button II"), b(6, "select", "Select"), b(7, "run", "Run"),
                    b(8, "three", "Button III"), b(9, "four", "Button IV"), b(10, "five", "Button V"),
                    b(11, "six", "Button VI"), turbo(12, "turboone", "Button I (Turbo)", "one"),
                    turbo(13, "turbotwo", "Button II (Turbo)", "two")});
    // The shoulder buttons take bits 8 and 9, where the NES and Game Boy pad has its turbo pair,
    // so turbo A is bit 10 here and not 8.
    case S::gba:
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "select", "Select"), b(7, "start", "Start"), b(8, "l", "L"),
                    b(9, "r", "R"), turbo(10, "turboa", "A (Turbo)", "a"), turbo(11, "turbob", "B (Turbo)", "b")});
    case S::megadrive: case S::segacd: case S::sega32x:
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "c", "C"), b(7, "start", "Start"), b(8, "x", "X"),
                    b(9, "y", "Y"), b(10, "z", "Z"), b(11, "mode", "Mode")});
    // B comes first, at bit 4, and A is at bit 8, whereas the NES pad has A at 4 and B at 5. Code
    // that wants a button by its name has to look up the id.
    case S::snes:
        return pad({b(4, "b", "B"), b(5, "y", "Y"), b(6, "select", "Select"), b(7, "start", "Start"), b(8, "a", "A"),
                    b(9, "x", "X"), b(10, "l", "L"), b(11, "r", "R")});
    case S::openbor:
        return pad({b(4, "attack", "Attack"), b(5, "attack2", "Attack 2"), b(6, "attack3", "Attack 3"),
                    b(7, "attack4", "Attack 4"), b(8, "jump", "Jump"), b(9, "special", "Special"),
                    b(10, "start", "Start")});
    // The gap shows why a bit is not a list index: Select is the thirteenth entry, index 12 after
    // the four directions, yet its bit is 14.
    case S::gameandwatch:
        // Bits 12 and 13 carry no button.
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "x", "X"), b(7, "y", "Y"), b(8, "l", "L (Game A)"),
                    b(9, "r", "R (Game B)"), b(10, "l2", "L2 (Time)"), b(11, "r2", "R2 (ACL)"),
                    b(14, "select", "Select (Menu)"), b(15, "start", "Start (Help)")});
    // Built without pad() because the direction labels must tell the D-pad from the stick. The ids
    // and bits 0 to 3 are still those of the other pads. The stick's four directions are ordinary
    // buttons at bits 14 to 17, and half tilt is a separate button rather than four more
    // directions.
    case S::n64:
        return {b(0, "up", "D-Pad Up"), b(1, "down", "D-Pad Down"), b(2, "left", "D-Pad Left"),
                b(3, "right", "D-Pad Right"), b(4, "a", "A"), b(5, "b", "B"), b(6, "z", "Z"), b(7, "start", "Start"),
                b(8, "l", "L"), b(9, "r", "R"), b(10, "cup", "C Up"), b(11, "cdown", "C Down"),
                b(12, "cleft", "C Left"), b(13, "cright", "C Right"), b(14, "stickup", "Stick Up"),
                b(15, "stickdown", "Stick Down"), b(16, "stickleft", "Stick Left"), b(17, "stickright", "Stick Right"),
                b(18, "stickhalf", "Stick at Half Tilt")};
    // Coin and Start belong to each player's pad, so every player port has its own pair. The
    // operator's buttons, Service and on some of these systems Test, are in consoleFor instead.
    case S::cps1: case S::cps2: case S::cps3: case S::stv: case S::model2: case S::namco22:
        return pad({b(4, "button1", "Button 1"), b(5, "button2", "Button 2"), b(6, "button3", "Button 3"),
                    b(7, "button4", "Button 4"), b(8, "button5", "Button 5"), b(9, "button6", "Button 6"),
                    b(10, "coin", "Coin"), b(11, "start", "Start")});
    case S::vectrex:
        return pad({b(4, "button1", "Button 1"), b(5, "button2", "Button 2"), b(6, "button3", "Button 3"),
                    b(7, "button4", "Button 4")});
    // Keyboard keys sit on the pad beside the two triggers, and the turbo pair comes after them at
    // bits 15 and 16.
    case S::msx: case S::msx2:
        return pad({b(4, "a", "Trigger A"), b(5, "b", "Trigger B"), b(6, "space", "Space"), b(7, "f1", "F1"),
                    b(8, "f2", "F2"), b(9, "f3", "F3"), b(10, "f4", "F4"), b(11, "f5", "F5"),
                    b(12, "return", "Return"), b(13, "escape", "Esc"), b(14, "stop", "STOP"),
                    turbo(15, "turboa", "Trigger A (Turbo)", "a"), turbo(16, "turbob", "Trigger B (Turbo)", "b")});
    // The ids and bits equal those of the Master System pad; only the labels of the two plain
    // buttons differ.
    case S::atari7800:
        return pad({b(4, "button1", "Button 1 (Left)"), b(5, "button2", "Button 2 (Right)"),
                    turbo(6, "turbo1", "Button 1 (Turbo)", "button1"), turbo(7, "turbo2", "Button 2 (Turbo)", "button2")});
    case S::amstradcpc:
        return pad({b(4, "fire", "Fire"), b(5, "fire2", "Second Fire"), b(6, "space", "Space"),
                    b(7, "return", "Return"), b(8, "escape", "Esc"), b(9, "one", "1"), b(10, "two", "2"),
                    turbo(11, "turbofire", "Fire (Turbo)", "fire"),
                    turbo(12, "turbofire2", "Second Fire (Turbo)", "fire2")});
    case S::zcode:
        return pad({b(4, "return", "Return"), b(5, "delete", "Delete"), b(6, "space", "Space (Next Page)"),
                    b(7, "pageup", "Look Back"), b(8, "pagedown", "Look Forward")});
    case S::wonderswan: case S::wonderswancolor:
        return pad({b(4, "y1", "Y1"), b(5, "y2", "Y2"), b(6, "y3", "Y3"), b(7, "y4", "Y4"), b(8, "a", "A"),
                    b(9, "b", "B"), b(10, "start", "Start"), turbo(11, "turboa", "A (Turbo)", "a"),
                    turbo(12, "turbob", "B (Turbo)", "b")});
    // Keypad digits 1 to 9 are at the digit plus 6, so 5 is bit 11. Zero breaks the rule: it
    // follows 9, at bit 16.
    case S::intellivision:
        return pad({b(4, "top", "Top Action Buttons"), b(5, "lowerleft", "Lower Left Action Button"),
                    b(6, "lowerright", "Lower Right Action Button"), b(7, "key1", "Keypad 1"), b(8, "key2", "Keypad 2"),
                    b(9, "key3", "Keypad 3"), b(10, "key4", "Keypad 4"), b(11, "key5", "Keypad 5"),
                    b(12, "key6", "Keypad 6"), b(13, "key7", "Keypad 7"), b(14, "key8", "Keypad 8"),
                    b(15, "key9", "Keypad 9"), b(16, "key0", "Keypad 0"), b(17, "clear", "Keypad Clear"),
                    b(18, "enter", "Keypad Enter"), turbo(19, "turbotop", "Top Action Buttons (Turbo)", "top")});
    // One pad for all three, although playersFor gives the VIC-20 one player and the other two
    // systems two.
    case S::vic20: case S::c64: case S::plus4:
        return pad({b(4, "fire", "Fire"), turbo(5, "turbofire", "Fire (Turbo)", "fire")});
    // Zero comes first here, so every digit is at the digit plus 6: 0 is bit 6 and 9 is bit 15.
    // The Intellivision agrees for 1 to 9 but not for 0.
    case S::colecovision:
        return pad({b(4, "fire1", "Left Fire Button"), b(5, "fire2", "Right Fire Button"), b(6, "key0", "Keypad 0"),
                    b(7, "key1", "Keypad 1"), b(8, "key2", "Keypad 2"), b(9, "key3", "Keypad 3"),
                    b(10, "key4", "Keypad 4"), b(11, "key5", "Keypad 5"), b(12, "key6", "Keypad 6"),
                    b(13, "key7", "Keypad 7"), b(14, "key8", "Keypad 8"), b(15, "key9", "Keypad 9"),
                    b(16, "star", "Keypad *"), b(17, "hash", "Keypad #"),
                    turbo(18, "turbo1", "Left Fire Button (Turbo)", "fire1"),
                    turbo(19, "turbo2", "Right Fire Button (Turbo)", "fire2")});
    case S::pico8:
        return pad({b(4, "o", "O"), b(5, "x", "X")});
    // The start button for two players is on the same pad as the other, since playersFor gives
    // this system a single player port.
    case S::laserdisc:
        return pad({b(4, "sword", "Sword"), b(5, "coin", "Coin"), b(6, "start", "Start"),
                    b(7, "start2", "2 Players Start")});
    case S::ngpc:
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "option", "Option")});
    case S::neogeo:
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "c", "C"), b(7, "d", "D"), b(8, "start", "Start"),
                    b(9, "select", "Select")});
    // Digits 1 to 9 are at the digit plus 8, and 0 follows 9 at bit 18. The id of the # key is
    // "pound" here and on the Jaguar, but "hash" on the ColecoVision.
    case S::atari5200:
        return pad({b(4, "fire", "Fire (Lower)"), b(5, "fire2", "Fire (Upper)"), b(6, "start", "Start"),
                    b(7, "pause", "Pause"), b(8, "reset", "Reset"), b(9, "key1", "Keypad 1"), b(10, "key2", "Keypad 2"),
                    b(11, "key3", "Keypad 3"), b(12, "key4", "Keypad 4"), b(13, "key5", "Keypad 5"),
                    b(14, "key6", "Keypad 6"), b(15, "key7", "Keypad 7"), b(16, "key8", "Keypad 8"),
                    b(17, "key9", "Keypad 9"), b(18, "key0", "Keypad 0"), b(19, "star", "Keypad *"),
                    b(20, "pound", "Keypad #")});
    case S::cdi:
        return pad({b(4, "button1", "Button 1"), b(5, "button2", "Button 2")});
    // The id stays "fire" although the label names the space bar, so a lookup for "space" finds
    // nothing on this system.
    case S::pet:
        return pad({b(4, "fire", "Space")});
    // Both sticks appear as buttons too, one for each direction, after the real buttons. The right
    // stick ends at bit 24, the highest used by any pad, which leaves bits 25 to 31 of the mask
    // free.
    case S::psx:
        return pad({b(4, "cross", "Cross"), b(5, "circle", "Circle"), b(6, "square", "Square"),
                    b(7, "triangle", "Triangle"), b(8, "l1", "L1"), b(9, "r1", "R1"), b(10, "l2", "L2"),
                    b(11, "r2", "R2"), b(12, "select", "Select"), b(13, "start", "Start"),
                    b(14, "l3", "L3 (Left Stick Button)"), b(15, "r3", "R3 (Right Stick Button)"),
                    b(16, "analog", "Analog"), b(17, "stickup", "Left Stick Up"), b(18, "stickdown", "Left Stick Down"),
                    b(19, "stickleft", "Left Stick Left"), b(20, "stickright", "Left Stick Right"),
                    b(21, "rstickup", "Right Stick Up"), b(22, "rstickdown", "Right Stick Down"),
                    b(23, "rstickleft", "Right Stick Left"), b(24, "rstickright", "Right Stick Right")});
    case S::x68000:
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "space", "Space"), b(7, "return", "Return"),
                    b(8, "escape", "Esc"), b(9, "f1", "F1"), b(10, "one", "1"), b(11, "two", "2"),
                    turbo(12, "turboa", "A (Turbo)", "a"), turbo(13, "turbob", "B (Turbo)", "b")});
    // The turbo button follows Fire directly at bit 5, as on the Commodore and Amiga pads, so
    // turbo entries are not always the last ones.
    case S::atari800:
        return pad({b(4, "fire", "Fire"), turbo(5, "turbofire", "Fire (Turbo)", "fire"), b(6, "start", "Start"),
                    b(7, "select", "Select"), b(8, "option", "Option"), b(9, "reset", "Reset"),
                    b(10, "space", "Space"), b(11, "return", "Return"), b(12, "break", "Break")});
    case S::amiga: case S::amiga1200: case S::amigacdtv:
        return pad({b(4, "fire", "Fire"), turbo(5, "turbofire", "Fire (Turbo)", "fire"),
                    b(6, "fire2", "Second Button"), b(7, "space", "Space"), b(8, "return", "Return"),
                    b(9, "escape", "Esc")});
    case S::amigacd32:
        return pad({b(4, "red", "Red"), b(5, "blue", "Blue"), b(6, "green", "Green"), b(7, "yellow", "Yellow"),
                    b(8, "rewind", "Rewind (Left Trigger)"), b(9, "forward", "Fast Forward (Right Trigger)"),
                    b(10, "play", "Play/Pause")});
    // From bit 9 up this keypad has the same ids and bits as the Atari 5200's; only the buttons
    // below it differ.
    case S::jaguar:
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "c", "C"), b(7, "option", "Option"), b(8, "pause", "Pause"),
                    b(9, "key1", "Keypad 1"), b(10, "key2", "Keypad 2"), b(11, "key3", "Keypad 3"),
                    b(12, "key4", "Keypad 4"), b(13, "key5", "Keypad 5"), b(14, "key6", "Keypad 6"),
                    b(15, "key7", "Keypad 7"), b(16, "key8", "Keypad 8"), b(17, "key9", "Keypad 9"),
                    b(18, "key0", "Keypad 0"), b(19, "star", "Keypad *"), b(20, "pound", "Keypad #")});
    case S::bbcmicro:
        return pad({b(4, "fire", "Fire / Return"), b(5, "space", "Space"), b(6, "escape", "Escape"),
                    b(7, "shift", "Shift"), b(8, "one", "1"), b(9, "two", "2"),
                    turbo(10, "turbofire", "Fire (Turbo)", "fire")});
    case S::archimedes:
        return pad({b(4, "space", "Space"), b(5, "return", "Return"), b(6, "escape", "Escape"),
                    b(7, "mouseselect", "Select (Left Mouse Button)"), b(8, "mousemenu", "Menu (Middle Mouse Button)"),
                    b(9, "mouseadjust", "Adjust (Right Mouse Button)")});
    // Of the digits only 0 to 4 are offered. Keys 1 to 4 are at the digit plus 4, while key 0 is
    // apart from them at bit 14.
    case S::odyssey2:
        return pad({b(4, "fire", "Button"), b(5, "key1", "Key 1"), b(6, "key2", "Key 2"), b(7, "key3", "Key 3"),
                    b(8, "key4", "Key 4"), b(9, "yes", "Yes"), b(10, "no", "No"), b(11, "enter", "Enter"),
                    b(12, "clear", "Clear"), b(13, "space", "Space"), b(14, "key0", "Key 0"),
                    turbo(15, "turbofire", "Button (Turbo)", "fire")});
    // The right D-pad keeps the order up, down, left, right of bits 0 to 3, so each of its
    // directions is the left one's bit plus 10.
    case S::virtualBoy:
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "l", "L"), b(7, "r", "R"), b(8, "start", "Start"),
                    b(9, "select", "Select"), b(10, "rup", "Right D-Pad Up"), b(11, "rdown", "Right D-Pad Down"),
                    b(12, "rleft", "Right D-Pad Left"), b(13, "rright", "Right D-Pad Right"),
                    turbo(14, "turboa", "A (Turbo)", "a"), turbo(15, "turbob", "B (Turbo)", "b")});
    case S::lynx:
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "option1", "Option 1"), b(7, "option2", "Option 2"),
                    b(8, "pause", "Pause"), turbo(9, "turboa", "A (Turbo)", "a"), turbo(10, "turbob", "B (Turbo)", "b")});
    // Bits 4 to 10 match the Mega Drive pad button for button; they part at bit 11, which is L
    // here and Mode there.
    case S::saturn:
        return pad({b(4, "a", "A"), b(5, "b", "B"), b(6, "c", "C"), b(7, "start", "Start"), b(8, "x", "X"),
                    b(9, "y", "Y"), b(10, "z", "Z"), b(11, "l", "L"), b(12, "r", "R")});
    }
    // The switch has no default label, so a system without a case arrives here and gets the four
    // directions alone.
    return pad({});
}

// The number also places the console buttons, whose port index equals it: port 1 for the Game Boy,
// 2 for the NES and 4 for the N64. Changing a count therefore moves those buttons to another port.
int playersFor(BuiltInSystem s) {
    switch (s) {
    case S::openbor: case S::n64: case S::cps1: case S::cps2:
        return 4;
    case S::apple2: case S::gameboy: case S::gameboycolor: case S::gamegear: case S::gba: case S::zxspectrum:
    case S::zcode: case S::wonderswan: case S::wonderswancolor: case S::vic20: case S::laserdisc: case S::ngpc:
    case S::cdi: case S::pet: case S::bbcmicro: case S::archimedes: case S::virtualBoy: case S::lynx:
        return 1;
    // Two is the answer for every system not named above, a newly added one included. CPS-3 lands
    // here as well, unlike CPS-1 and CPS-2 with their four.
    default:
        return 2;
    }
}

// These bits may repeat those of the pads, because they are sent to a port of their own. The lists
// shared by several systems are made anew on each call, which costs little as the table asks once
// per system.
List consoleFor(BuiltInSystem s) {
    const List tape = {b(0, "tape", "Tape Play / Stop"), b(1, "rewind", "Rewind Tape")};
    const List commodore = {b(0, "tape", "Tape Play / Stop"), b(1, "rewind", "Rewind Tape"),
                            b(2, "nexttape", "Next Tape Side"), b(3, "swapports", "Swap Joystick Ports")};
    // The disk buttons are at bits 1 and 2, as on the Apple II, whose bit 0 is Reset where this
    // list has Pause.
    const List pausingDisks = {pausing(0, "pause", "Pause"), b(1, "nextdisk", "Next Disk"),
                               b(2, "previousdisk", "Previous Disk")};
    const List cabinet = {b(0, "test", "Test"), b(1, "service", "Service")};
    switch (s) {
    case S::apple2:
        return {b(0, "reset", "Reset"), b(1, "nextdisk", "Next Disk"), b(2, "previousdisk", "Previous Disk")};
    case S::atari2600:
        return {b(0, "reset", "Reset"), b(1, "select", "Select"), b(2, "color", "Color / B&W"),
                b(3, "diff0", "Left Difficulty"), b(4, "diff1", "Right Difficulty")};
    case S::mastersystem:
        return {b(0, "pause", "Pause"), b(1, "reset", "Reset")};
    case S::sg1000:
        return {b(0, "pause", "Pause")};
    case S::zxspectrum:
        return {b(0, "tape", "Tape Play / Stop"), b(1, "rewind", "Rewind Tape"),
                b(2, "joystick", "Next Joystick Type")};
    case S::cps1: case S::cps2: case S::cps3:
        return {b(0, "service", "Service")};
    case S::atari7800:
        return {b(0, "pause", "Pause"), b(1, "reset", "Reset"), b(2, "select", "Select")};
    case S::amstradcpc: case S::psx:
        // Bit 0 carries no button: the disk buttons share the bits of the other disk systems.
        return {b(1, "nextdisk", "Next Disc"), b(2, "previousdisk", "Previous Disc")};
    // The pausing kind, unlike the plain Pause of the SG-1000 or the Atari 7800.
    case S::intellivision:
        return {pausing(0, "pause", "Pause")};
    case S::vic20: case S::coco: case S::dragon32: case S::pet:
        return tape;
    case S::colecovision: case S::odyssey2:
        return {b(0, "reset", "Reset")};
    case S::c64: case S::plus4:
        return commodore;
    case S::pico8:
        return {b(0, "pause", "Pause Menu")};
    case S::x68000: case S::atari800: case S::amiga: case S::amiga1200: case S::amigacdtv:
        return pausingDisks;
    case S::amigacd32:
        return {pausing(0, "pause", "Pause")};
    case S::stv: case S::model2: case S::namco22:
        return cabinet;
    // No console buttons at all, as for the NES or the SNES; the list is empty, never absent.
    default:
        return {};
    }
}

}  // namespace

// The reference stays good until the program ends, and the table is not changed after it is built.
// Initialising a local static is thread-safe in C++, so several threads may make the first call at
// once.
const InputSpec& inputSpec(BuiltInSystem system) {
    static const std::array<InputSpec, builtInSystemCount> specs = [] {
        std::array<InputSpec, builtInSystemCount> out;
        for (auto s : allBuiltInSystems()) {
            // Entries are placed by the enumerator's value, so the order in which the systems are
            // listed does not matter, but every value must be below builtInSystemCount.
            auto& spec = out[static_cast<size_t>(s)];
            spec.players = playersFor(s);
            spec.buttons = padFor(s);
            spec.console = consoleFor(s);
        }
        return out;
    }();
    auto index = static_cast<size_t>(system);
    // A value outside the enumeration gets entry 0 rather than a read past the array. The unsigned
    // index makes one comparison enough, since a negative value would turn into a very large one.
    return specs[index < specs.size() ? index : 0];
}

}  // namespace vantile
