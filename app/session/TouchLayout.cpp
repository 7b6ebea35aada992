/*
 * Builds a system's on-screen pad as a list of TouchControl values at scale 1 and turns those
 * values into frames for a real view size. The main path is controls(), which starts from the menu
 * pill, takes the system's list from body(), drops what the system's InputSpec does not name, adds
 * the keypad and keyboard pills and spreads out the bottom row. TouchGeometry then scales the
 * result by the shorter side of the view, with a separate rule for keypad keys. Some numbers are
 * shared between functions, such as -22 for the bottom row and 66 and 46 for the keypad rows, so
 * they have to change together.
 */
#include "app/session/TouchLayout.hpp"

#include "emukit/InputSpec.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace vantile::session {

namespace {
using Shape = TouchControl::Shape;
using B = BuiltInSystem;
namespace C = TouchColors;

// Characters, not bytes: labels such as the CD32's arrows are several bytes each.
size_t characterCount(const std::string& s) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
    // points: two arrows of three bytes each give 2, not 6.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Cuts by the same code point rule as characterCount. The loop stops at the first byte of the
// character after the last one wanted, so a multi-byte character is not split; a shorter string
// comes back whole.
std::string firstCharacters(const std::string& s, size_t count) {
    size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == count) break;
            ++n;
        }
    }
    return s.substr(0, i);
}

// The anchor is the bottom right corner and y grows downwards, so controls inside the view have
// negative dx and dy. Callers that pass 0, 0 position the circle afterwards with placeLikeArcade.
TouchControl circle(std::string label, std::string id, double dx, double dy, double size, TouchColor color) {
    TouchControl c;
    c.shape = Shape::circle;
    c.label = std::move(label);
    c.ids = {std::move(id)};
    c.anchor = TouchAnchor::rightBottom;
    c.dx = dx;
    c.dy = dy;
    c.width = c.height = size;
    c.color = color;
    return c;
}

// The stick carries no ids. That is why the id filter in controls() keeps it, and why the pad view
// reports it as a tilt instead of a set of pressed buttons.
TouchControl stick() {
    TouchControl c;
    c.shape = Shape::stick;
    c.anchor = TouchAnchor::leftBottom;
    c.dx = 104;
    c.dy = -124;
    c.width = c.height = 124;
    c.color = C::white;
    return c;
}

using Pair = std::pair<std::string, std::string>;

// The two arguments must be different vectors, because insert may not take a range from the vector
// it grows.
void append(std::vector<TouchControl>& to, const std::vector<TouchControl>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Two round face buttons.
std::vector<TouchControl> P(TouchColor color, Pair first, Pair second) {
    // The first pair is the lower left button and the second sits 72 to the right and 44 higher.
    // Systems whose main button is on the right therefore pass it second, as in B then A.
    return {circle(first.first, first.second, -140, -102, 62, color),
            circle(second.first, second.second, -68, -146, 62, color)};
}

// One large fire button.
std::vector<TouchControl> F(Pair button) { return {circle(button.first, button.second, -104, -124, 80, C::red)}; }

// Shoulder pills at the top corners.
std::vector<TouchControl> S(Pair left, Pair right) {
    // Both pills use the same drop from the top and differ only in anchor and sign of dx, so they
    // mirror each other.
    auto pill = [](Pair p, TouchAnchor anchor, double dx) {
        TouchControl c;
        c.shape = Shape::pill;
        c.label = p.first;
        c.ids = {p.second};
        c.anchor = anchor;
        c.dx = dx;
        c.dy = 46;
        c.width = 96;
        c.height = 36;
        c.color = C::grey;
        return c;
    };
    return {pill(std::move(left), TouchAnchor::leftTop, 70), pill(std::move(right), TouchAnchor::rightTop, -70)};
}

// An initializer list exposes its elements as const, so the parts are copied rather than moved.
// Their order becomes the order of the controls, which decides ties when two controls are equally
// close to a finger.
std::vector<TouchControl> list(std::initializer_list<std::vector<TouchControl>> parts) {
    std::vector<TouchControl> out;
    for (const auto& p : parts) append(out, p);
    return out;
}

// These short forms wrap single controls in vectors so that list() can join them with the
// multi-button groups.
std::vector<TouchControl> D() { return {TouchLayout::standardDpad()}; }
std::vector<TouchControl> K() { return {stick()}; }
std::vector<TouchControl> R(std::vector<Pair> pairs) { return TouchLayout::row(pairs); }

// Separates system buttons from face buttons for generic(): ids in this set become pills in the
// bottom row, while others, directions aside, become circles. The match is on the whole id, so
// "option1" does not count as "option".
bool isSystemId(const std::string& id) {
    static const std::set<std::string> ids = {"start", "select", "pause", "reset", "option",
                                              "coin",  "run",    "mode",  "service", "test"};
    return ids.count(id) > 0;
}

// The six arcade-style positions: two rows of three, the lower row shifted right.
void placeLikeArcade(TouchControl& c, int i) {
    // Integer division gives the row. The 168 taken off in the second row cancels the three steps
    // of 56 before it: i = 4 gives dx = -160 + 224 - 168 = -104 and dy = -152 + 58 = -94.
    c.anchor = TouchAnchor::rightBottom;
    c.dx = -160 + 56 * i - 168 * (i / 3);
    c.dy = -152 + 58 * (i / 3);
}

// Lays out rows from top to bottom and expects four of them: row 0 gets dy = -66 - 138 = -204 and
// row 3 gets -66. TouchGeometry::rect works the row number back out of dy, so a change to 66 or 46
// has to be made there too.
std::vector<TouchControl> keypadRows(const std::vector<std::vector<Pair>>& rows) {
    std::vector<TouchControl> out;
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        double n = static_cast<double>(row.size());
        for (size_t j = 0; j < row.size(); ++j) {
            TouchControl c;
            c.shape = Shape::pill;
            c.label = row[j].first;
            c.ids = {row[j].second};
            c.anchor = TouchAnchor::centerBottom;
            // Centres the row on the anchor. Three keys get -64, 0 and 64, which leaves 6 between
            // keys 58 wide; a lone key gets 0 and the larger width.
            c.dx = 64 * (static_cast<double>(j) - (n - 1) / 2);
            c.dy = -66 - 46 * (3 - static_cast<double>(r));
            c.width = row.size() == 1 ? 192 : 58;
            c.height = 40;
            c.color = C::grey;
            c.keypadKey = true;
            out.push_back(std::move(c));
        }
    }
    return out;
}
}  // namespace

namespace TouchLayout {

// Has an action and no ids, so it presses nothing on the system. Its dy of 24 and height of 30
// appear again as numbers in keypadShrink, which measures the room below this pill.
TouchControl menuPill() {
    TouchControl c;
    c.shape = Shape::pill;
    c.label = "MENU";
    c.anchor = TouchAnchor::centerTop;
    c.dx = 0;
    c.dy = 24;
    c.width = 72;
    c.height = 30;
    c.color = C::grey;
    c.action = TouchAction::menu;
    c.staysUp = true;
    return c;
}

// The dy of -22 makes arrangedBottomRow treat this pill as part of the bottom row, so its dx and
// width here are only starting values. staysUp keeps it within reach while the keypad replaces the
// ordinary controls.
TouchControl keypadPill() {
    TouchControl c;
    c.shape = Shape::pill;
    c.label = "KEYPAD";
    c.anchor = TouchAnchor::centerBottom;
    c.dy = -22;
    c.width = 64;
    c.height = 28;
    c.color = C::grey;
    c.action = TouchAction::keypad;
    c.staysUp = true;
    return c;
}

// Starts from the keypad pill to inherit the anchor, the bottom row height and staysUp.
TouchControl keyboardPill() {
    TouchControl c = keypadPill();
    c.label = "KEYBOARD";
    c.width = 80;
    c.action = TouchAction::keyboard;
    return c;
}

// All four ids must exist in the system's InputSpec or controls() drops the whole d-pad. The pad
// view uses the ids to light it, but works out the pressed directions from the finger's angle.
TouchControl standardDpad() {
    TouchControl c;
    c.shape = Shape::dpad;
    c.ids = {"up", "down", "left", "right"};
    c.anchor = TouchAnchor::leftBottom;
    c.dx = 104;
    c.dy = -124;
    c.width = c.height = 148;
    c.color = C::white;
    return c;
}

// Spaces the pills 82 apart around the centre: two pills get dx -41 and 41, three get -82, 0 and
// 82. controls() replaces these positions and widths later, so they last only for callers that use
// the row directly.
std::vector<TouchControl> row(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<TouchControl> out;
    double n = static_cast<double>(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        TouchControl c;
        c.shape = Shape::pill;
        c.label = pairs[i].first;
        c.ids = {pairs[i].second};
        c.anchor = TouchAnchor::centerBottom;
        c.dx = 82 * static_cast<double>(i) - 41 * (n - 1);
        c.dy = -22;
        c.width = 72;
        c.height = 28;
        c.color = C::grey;
        out.push_back(std::move(c));
    }
    return out;
}

// Offers six buttons, the upper three blue and the lower three red. A game system with fewer needs
// no layout of its own, because controls() removes circles whose id its InputSpec lacks.
std::vector<TouchControl> arcade() {
    std::vector<TouchControl> out = D();
    for (int i = 0; i < 6; ++i) {
        TouchControl c = circle(std::to_string(i + 1), "button" + std::to_string(i + 1), 0, 0, 50, i < 3 ? C::blue : C::red);
        placeLikeArcade(c, i);
        out.push_back(std::move(c));
    }
    append(out, R({{"COIN", "coin"}, {"START", "start"}}));
    return out;
}

// Derives a layout from the InputSpec alone, for systems without a hand-placed one. Turbo variants
// are left out first so that they do not use up the six face positions.
std::vector<TouchControl> generic(BuiltInSystem system) {
    const InputSpec& spec = inputSpec(system);
    std::vector<const PadButton*> plain;
    for (const auto& b : spec.buttons)
        if (!b.turboOf) plain.push_back(&b);
    std::vector<TouchControl> out;
    if (std::any_of(plain.begin(), plain.end(), [](const PadButton* b) { return b->id == "up"; })) out.push_back(standardDpad());
    int face = 0;
    for (const PadButton* b : plain) {
        if (face == 6) break;
        const std::string& id = b->id;
        // Skipped buttons do not advance face, so the circles fill the positions without holes.
        if (id == "up" || id == "down" || id == "left" || id == "right" || isSystemId(id)) continue;
        TouchControl c = circle(firstCharacters(b->label, 3), id, 0, 0, 50, C::white);
        placeLikeArcade(c, face++);
        out.push_back(std::move(c));
    }
    std::vector<Pair> system_buttons;
    // The limit of four is shared by both calls below, because they fill the same vector. Pad
    // buttons are taken first, and console switches get only the places that remain.
    auto take = [&](const std::vector<PadButton>& buttons) {
        for (const auto& b : buttons) {
            if (system_buttons.size() == 4) return;
            if (!isSystemId(b.id)) continue;
            std::string label = b.label;
            // toupper is undefined for negative values other than EOF, and char may be signed, so
            // the byte goes through unsigned char first.
            for (char& ch : label) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            system_buttons.emplace_back(label, b.id);
        }
    };
    take(spec.buttons);
    take(spec.console);
    append(out, R(system_buttons));
    return out;
}

// Gives the controls before filtering, so a list may name ids that the InputSpec lacks; controls()
// drops those. An empty list is valid and leaves only the pills that controls() adds. There is no
// default case, so a compiler can warn when a new system is not handled.
std::vector<TouchControl> body(BuiltInSystem system) {
    switch (system) {
    case B::apple2: return list({D(), P(C::white, {"2", "button2"}, {"1", "button1"}), R({{"RESET", "reset"}})});
    case B::atari2600: return list({D(), F({"FIRE", "fire"}), R({{"SELECT", "select"}, {"RESET", "reset"}})});
    case B::nes: return list({D(), P(C::red, {"B", "b"}, {"A", "a"}), R({{"SELECT", "select"}, {"START", "start"}})});
    case B::gameboy:
    case B::gameboycolor:
        return list({D(), P(C::purple, {"B", "b"}, {"A", "a"}), R({{"SELECT", "select"}, {"START", "start"}})});
    case B::mastersystem:
    case B::sg1000: return list({D(), P(C::white, {"1", "button1"}, {"2", "button2"}), R({{"PAUSE", "pause"}})});
    case B::gamegear: return list({D(), P(C::white, {"1", "button1"}, {"2", "button2"}), R({{"START", "start"}})});
    case B::pcengine:
    case B::supergrafx:
    case B::pcenginecd:
        return list({D(), P(C::white, {"II", "two"}, {"I", "one"}), R({{"SELECT", "select"}, {"RUN", "run"}})});
    case B::gba:
        return list({D(), P(C::purple, {"B", "b"}, {"A", "a"}), S({"L", "l"}, {"R", "r"}),
                     R({{"SELECT", "select"}, {"START", "start"}})});
    case B::megadrive:
    case B::segacd:
    case B::sega32x:
        return list({D(),
                     {circle("A", "a", -168, -88, 56, C::white), circle("B", "b", -104, -108, 56, C::white),
                      circle("C", "c", -40, -128, 56, C::white), circle("X", "x", -168, -154, 42, C::grey),
                      circle("Y", "y", -104, -174, 42, C::grey), circle("Z", "z", -40, -194, 42, C::grey)},
                     R({{"MODE", "mode"}, {"START", "start"}})});
    case B::snes:
        // The four circles form a diamond around (-104, -124), each 50 from the centre. That
        // mirrors the d-pad, whose centre is at 104, -124 from the opposite corner.
        return list({D(),
                     {circle("Y", "y", -154, -124, 54, C::green), circle("X", "x", -104, -174, 54, C::blue),
                      circle("B", "b", -104, -74, 54, C::yellow), circle("A", "a", -54, -124, 54, C::red)},
                     S({"L", "l"}, {"R", "r"}), R({{"SELECT", "select"}, {"START", "start"}})});
    case B::zxspectrum: return list({D(), F({"FIRE", "fire"}), R({{"TAPE", "tape"}})});
    case B::gameandwatch: return {};
    case B::cps1:
    case B::cps2:
    case B::cps3:
    case B::stv:
    case B::model2:
    case B::namco22: return arcade();
    case B::vectrex:
        return list({K(),
                     {circle("1", "button1", -192, -114, 46, C::white), circle("2", "button2", -140, -114, 46, C::white),
                      circle("3", "button3", -88, -114, 46, C::white), circle("4", "button4", -36, -114, 46, C::white)}});
    case B::msx:
    case B::msx2:
        return list({D(), P(C::white, {"B", "b"}, {"A", "a"}),
                     R({{"SPACE", "space"}, {"RETURN", "return"}, {"ESC", "escape"}})});
    case B::atari7800:
        return list({D(), P(C::red, {"1", "button1"}, {"2", "button2"}),
                     R({{"SELECT", "select"}, {"PAUSE", "pause"}, {"RESET", "reset"}})});
    case B::amstradcpc:
        return list({D(), P(C::red, {"FIRE", "fire"}, {"2", "fire2"}),
                     R({{"SPACE", "space"}, {"RETURN", "return"}, {"ESC", "escape"}})});
    case B::gx4000: return list({D(), P(C::red, {"1", "button1"}, {"2", "button2"})});
    case B::zcode: return R({{"RETURN", "return"}, {"DELETE", "delete"}, {"SPACE", "space"}});
    case B::wonderswan:
    case B::wonderswancolor: return list({D(), P(C::white, {"B", "b"}, {"A", "a"}), R({{"START", "start"}})});
    case B::intellivision:
        return list({D(),
                     {circle("TOP", "top", -104, -168, 54, C::gold), circle("LEFT", "lowerleft", -148, -98, 54, C::gold),
                      circle("RIGHT", "lowerright", -60, -98, 54, C::gold)},
                     R({{"PAUSE", "pause"}})});
    case B::vic20:
    case B::c64:
    case B::plus4:
    case B::coco:
    case B::dragon32:
    case B::pet: return list({D(), F({"FIRE", "fire"}), R({{"TAPE", "tape"}})});
    case B::colecovision: return list({D(), P(C::yellow, {"L", "fire1"}, {"R", "fire2"}), R({{"RESET", "reset"}})});
    case B::pico8: return list({D(), P(C::pink, {"O", "o"}, {"X", "x"}), R({{"PAUSE", "pause"}})});
    case B::laserdisc: return list({D(), F({"SWORD", "sword"}), R({{"COIN", "coin"}, {"START", "start"}})});
    case B::ngpc: return list({D(), P(C::white, {"A", "a"}, {"B", "b"}), R({{"OPTION", "option"}})});
    case B::neogeo:
        // The pill labelled COIN presses the id "select", so label and id must not be assumed to
        // match.
        return list({D(),
                     {circle("A", "a", -176, -96, 42, C::red), circle("B", "b", -128, -118, 42, C::yellow),
                      circle("C", "c", -80, -134, 42, C::green), circle("D", "d", -32, -144, 42, C::blue)},
                     R({{"COIN", "select"}, {"START", "start"}})});
    case B::atari5200:
        return list({K(), P(C::red, {"1", "fire"}, {"2", "fire2"}),
                     R({{"PAUSE", "pause"}, {"START", "start"}, {"RESET", "reset"}})});
    case B::cdi: return list({D(), P(C::white, {"2", "button2"}, {"1", "button1"})});
    case B::x68000:
        return list({D(), P(C::white, {"B", "b"}, {"A", "a"}),
                     R({{"RETURN", "return"}, {"SPACE", "space"}, {"ESC", "escape"}})});
    case B::atari800:
        return list({D(), F({"FIRE", "fire"}), R({{"START", "start"}, {"SELECT", "select"}, {"OPTION", "option"}})});
    case B::amiga:
    case B::amiga1200:
    case B::amigacdtv:
        return list({D(), P(C::red, {"FIRE", "fire"}, {"2", "fire2"}),
                     R({{"SPACE", "space"}, {"RETURN", "return"}, {"ESC", "escape"}})});
    case B::amigacd32:
        // The empty labels leave the colours to tell these buttons apart; labelSize returns its
        // starting size for them without measuring.
        return list({D(),
                     {circle("", "yellow", -154, -124, 54, C::yellow), circle("", "green", -104, -174, 54, C::green),
                      circle("", "red", -104, -74, 54, C::red), circle("", "blue", -54, -124, 54, C::blue)},
                     S({"\u25C0\u25C0", "rewind"}, {"\u25B6\u25B6", "forward"}), R({{"PLAY", "play"}})});
    case B::jaguar:
        return list({D(),
                     {circle("C", "c", -154, -124, 54, C::red), circle("A", "a", -104, -74, 54, C::red),
                      circle("B", "b", -54, -124, 54, C::red)},
                     R({{"PAUSE", "pause"}, {"OPTION", "option"}})});
    case B::bbcmicro: return list({D(), F({"FIRE", "fire"}), R({{"SPACE", "space"}, {"ESC", "escape"}})});
    case B::archimedes: return R({{"SPACE", "space"}, {"RETURN", "return"}, {"ESC", "escape"}});
    case B::odyssey2: return list({D(), F({"FIRE", "fire"}), R({{"RESET", "reset"}})});
    case B::virtualBoy:
        return list({D(), P(C::red, {"B", "b"}, {"A", "a"}), S({"L", "l"}, {"R", "r"}),
                     R({{"SELECT", "select"}, {"START", "start"}})});
    case B::lynx:
        return list({D(), P(C::white, {"B", "b"}, {"A", "a"}),
                     R({{"OPT 1", "option1"}, {"PAUSE", "pause"}, {"OPT 2", "option2"}})});
    case B::saturn:
        return list({D(),
                     {circle("A", "a", -164, -84, 48, C::white), circle("B", "b", -104, -100, 48, C::white),
                      circle("C", "c", -44, -116, 48, C::white), circle("X", "x", -164, -142, 40, C::grey),
                      circle("Y", "y", -104, -158, 40, C::grey), circle("Z", "z", -44, -174, 40, C::grey)},
                     S({"L", "l"}, {"R", "r"}), R({{"START", "start"}})});
    case B::openbor:
    case B::n64:
    case B::psx: return generic(system);
    }
    return generic(system);
}

// An empty result means that the system has no keypad, and controls() relies on this to decide on
// the KEYPAD pill. The ids are not checked against the InputSpec there. They also differ between
// systems for one label: "#" is "hash" in one case and "pound" in another.
std::vector<TouchControl> keypad(BuiltInSystem system) {
    const std::vector<Pair> r0 = {{"1", "key1"}, {"2", "key2"}, {"3", "key3"}};
    const std::vector<Pair> r1 = {{"4", "key4"}, {"5", "key5"}, {"6", "key6"}};
    const std::vector<Pair> r2 = {{"7", "key7"}, {"8", "key8"}, {"9", "key9"}};
    switch (system) {
    case B::intellivision: return keypadRows({r0, r1, r2, {{"CLEAR", "clear"}, {"0", "key0"}, {"ENTER", "enter"}}});
    case B::colecovision: return keypadRows({r0, r1, r2, {{"*", "star"}, {"0", "key0"}, {"#", "hash"}}});
    case B::atari5200:
    case B::jaguar: return keypadRows({r0, r1, r2, {{"*", "star"}, {"0", "key0"}, {"#", "pound"}}});
    case B::odyssey2:
        return keypadRows({r0,
                           {{"4", "key4"}, {"0", "key0"}, {"YES", "yes"}},
                           {{"NO", "no"}, {"CLEAR", "clear"}, {"ENTER", "enter"}},
                           {{"SPACE", "space"}}});
    default: return {};
    }
}

// Resizes the bottom row to fit its labels and centres it, leaving other controls and the list
// order alone. Members are recognised by shape, anchor and a dy of exactly -22; the comparison is
// exact because the builders store that same literal. Keypad keys sit at -66 or higher up and stay
// out.
std::vector<TouchControl> arrangedBottomRow(std::vector<TouchControl> list) {
    std::vector<size_t> row;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& c = list[i];
        if (c.shape == Shape::pill && c.anchor == TouchAnchor::centerBottom && c.dy == -22) row.push_back(i);
    }
    if (row.empty()) return list;
    std::vector<double> widths;
    double sum = 0;
    for (size_t i : row) {
        // Allows 8 per character plus 16 of padding, but at least 56: "SELECT" gets 64, while
        // "START" would get exactly 56 and "ESC" is raised to 56.
        double w = std::max(8.0 * static_cast<double>(characterCount(list[i].label)) + 16, 56.0);
        widths.push_back(w);
        sum += w;
    }
    // The early return for an empty row keeps size() - 1 from wrapping around.
    double gaps = 8.0 * static_cast<double>(row.size() - 1);
    if (gaps + sum > 366) {
        // Only the widths shrink, while the gaps stay at 8. Five pills of 80 have gaps of 32, so
        // the factor is 334 / 400 = 0.835 and each becomes 66.8 wide.
        double factor = (366 - gaps) / sum;
        sum = 0;
        for (double& w : widths) {
            w *= factor;
            sum += w;
        }
    }
    // x is the left edge of the next pill, whereas dx is a centre. For SELECT and START the total
    // is 128, so x starts at -64 and the centres land at -32 and 36.
    double x = -(sum + gaps) / 2;
    for (size_t k = 0; k < row.size(); ++k) {
        list[row[k]].dx = x + widths[k] / 2;
        list[row[k]].width = widths[k];
        x += widths[k] + 8;
    }
    return list;
}

// Console ids count as known as well, since pills such as RESET may stand for a switch on the
// console instead of a pad button.
std::vector<TouchControl> controls(BuiltInSystem system, bool keyboard) {
    const InputSpec& spec = inputSpec(system);
    std::set<std::string> known;
    for (const auto& b : spec.buttons) known.insert(b.id);
    for (const auto& b : spec.console) known.insert(b.id);

    std::vector<TouchControl> out{menuPill()};
    for (auto& c : body(system)) {
        // A control with several ids stays only when all of them are known, so none is shown that
        // works in part.
        bool keep = c.action || c.ids.empty() ||
                    std::all_of(c.ids.begin(), c.ids.end(), [&](const std::string& id) { return known.count(id) > 0; });
        if (keep) out.push_back(std::move(c));
    }
    if (!keypad(system).empty()) out.push_back(keypadPill());
    if (keyboard) out.push_back(keyboardPill());
    // This has to come last: the filter may have removed pills from the bottom row and the two
    // lines above may have added some.
    return arrangedBottomRow(std::move(out));
}

}  // namespace TouchLayout

namespace TouchGeometry {

// A shorter side of 390 is scale 1. A view 320 wide gets about 0.82, and one 768 wide would get
// 1.97 but is held at 1.5.
double layoutScale(TouchSize size) { return std::clamp(std::min(size.width, size.height) / 390.0, 0.8, 1.5); }

// Adds the deepest reach from the top, the highest reach from the bottom and a margin of 12. At
// scale 1 with no bottom inset, a d-pad needs 74 + 124 = 198 and the menu pill 24 + 15 = 39, which
// makes 249.
double padNeed(const std::vector<TouchControl>& controls, TouchSize size, TouchInsets safe) {
    if (controls.empty()) return 12;
    double s = layoutScale(size);
    double top = 0, bottom = 0;
    for (const auto& c : controls) {
        double h = s * c.height / 2;
        if (isBottomAnchor(c.anchor))
            bottom = std::max(bottom, safe.bottom + h - s * c.dy);
        else
            top = std::max(top, s * c.dy + h);
    }
    return top + bottom + 12;
}

double keypadShrink(TouchSize size, TouchInsets safe, double topInset) {
    double s = layoutScale(size);
    // The bracket is the lower edge of the menu pill plus 10 points. The clamp below gives 0.3
    // even when the room is zero or negative, which keeps the key sizes in rect() positive.
    double room = size.height - safe.bottom - (topInset + s * (24 + 30.0 / 2) + 10);
    return std::clamp(room / (s * 230), 0.3, 1.0);
}

TouchRect rect(const TouchControl& c, TouchSize size, TouchInsets safe, double topInset) {
    double W = size.width, H = size.height;
    double s = layoutScale(size);
    if (c.keypadKey) {
        double k = keypadShrink(size, safe, topInset);
        // Shrinks the key together with its gap of 6 and then takes the full gap off again, so the
        // gaps do not shrink with k. At k = 0.5 a key of 58 by 40 becomes 26 by 17, and the column
        // step of 32 still leaves 6.
        double hk = k * (c.height + 6) - 6;
        double wk = k * (c.width + 6) - 6;
        // Recovers the row counted from the bottom, 0 for the lowest: dy = -204 gives 138 / 46 =
        // 3.
        double q = std::round((-66 - c.dy) / 46);
        double cx = W / 2 + s * k * c.dx;
        // The 46 is not multiplied by k, so the lowest row keeps its bottom edge 46 layout points
        // above the safe area, clear of the bottom pills, which reach up to 36.
        double cy = H - safe.bottom - s * (hk / 2 + 46 + 46 * k * q);
        return {cx - s * wk / 2, cy - s * hk / 2, s * wk, s * hk};
    }
    double ax = 0, ay = 0;
    switch (c.anchor) {
    case TouchAnchor::leftBottom: ax = safe.left, ay = H - safe.bottom; break;
    case TouchAnchor::rightBottom: ax = W - safe.right, ay = H - safe.bottom; break;
    case TouchAnchor::centerBottom: ax = W / 2, ay = H - safe.bottom; break;
    case TouchAnchor::leftTop: ax = safe.left, ay = topInset; break;
    case TouchAnchor::rightTop: ax = W - safe.right, ay = topInset; break;
    case TouchAnchor::centerTop: ax = W / 2, ay = topInset; break;
    }
    // Offsets scale but insets do not. In a 390 by 844 view with a bottom inset of 34, the d-pad's
    // centre is at (104, 686) and its frame starts at (30, 612).
    double cx = ax + s * c.dx, cy = ay + s * c.dy;
    double w = s * c.width, h = s * c.height;
    return {cx - w / 2, cy - h / 2, w, h};
}

// Starts from a size based on the frame and only ever reduces it. Without a label or a measuring
// function, and for d-pads and sticks, the starting size is returned as it is.
double labelSize(const TouchControl& c, const TouchRect& frame, const TextMeasure& measure) {
    bool isCircle = c.shape == TouchControl::Shape::circle;
    double start = isCircle ? std::min(frame.width * 0.42, 22.0) : std::max(frame.height * 0.38, 10.0);
    if (!(isCircle || c.shape == TouchControl::Shape::pill) || c.label.empty() || !measure) return start;
    auto [tw, ch] = measure(c.label, start);
    // Assumes that text width and cap height grow in proportion to the font size, so one
    // measurement serves for each factor tried.
    auto fits = [&, tw = tw, ch = ch](double f) {
        double w = tw * f, h = ch * f;
        // The corners of the text box must stay 3 points inside the circle, so half its diagonal
        // is compared with the reduced radius.
        if (isCircle) return std::hypot(w / 2, h / 2) <= frame.width / 2 - 3;
        // Only the part of the text beyond the straight middle has to fit the round end. In a 72
        // by 28 pill the middle reaches 22 from the centre, so text 60 wide and 8 high gives
        // hypot(8, 4) = 8.9 against a limit of 11.
        return std::hypot(std::max(w / 2 - (frame.width - frame.height) / 2, 0.0), h / 2) <= frame.height / 2 - 3;
    };
    if (fits(1)) return start;
    double lo = 0, hi = 1;
    // Fourteen halvings narrow the factor to 1/16384. Returning lo, the last factor that passed,
    // keeps the text within the limit; if none passed, the size is 0.
    for (int i = 0; i < 14; ++i) {
        double mid = (lo + hi) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    return start * lo;
}

}  // namespace TouchGeometry

// Menu, keypad and keyboard pills do not count, so a system whose body() is empty gives false even
// when a keyboard pill is shown.
bool usesPad(BuiltInSystem system, bool keyboard) {
    auto list = TouchLayout::controls(system, keyboard);
    return std::any_of(list.begin(), list.end(), [](const TouchControl& c) { return !c.action; });
}

}  // namespace vantile::session
