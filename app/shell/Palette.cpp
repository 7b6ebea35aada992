#include "app/shell/Palette.hpp"

#include "app/session/MenuInput.hpp"

#include <array>

namespace vantile::shell {

namespace {
// One row per role, one column per look in the order normal, eightBit, green, amber, monochrome.
constexpr std::array<std::array<uint32_t, 5>, 10> table{{
    {0x1C1E23, 0x080838, 0x010803, 0x080500, 0x040404},  // background
    {0x16181C, 0x05052A, 0x020D05, 0x0C0700, 0x080808},  // bar
    {0x262930, 0x1A1A8C, 0x06180B, 0x1C1100, 0x161616},  // panel
    {0x31353D, 0x2A2AB0, 0x0C2A14, 0x2E1D00, 0x2A2A2A},  // highlight
    {0x6E7684, 0x7078D8, 0x1F7A3A, 0x7A5200, 0x6A6A6A},  // faint
    {0xA3ABB8, 0xA9AFFF, 0x2FAE56, 0xB27800, 0x9A9A9A},  // secondary
    {0xF2F4F8, 0xFFFFFF, 0x9BFFB3, 0xFFD27A, 0xE8E8E8},  // text
    {0x3DDC84, 0xFFD84A, 0x3CFF6E, 0xFFB000, 0xFFFFFF},  // accent
    {0xFFC94D, 0xFFD84A, 0x3CFF6E, 0xFFB000, 0xFFFFFF},  // star
    {0xF7F7F5, 0x1A1A8C, 0x06180B, 0x1C1100, 0x161616},  // chip
}};

uint32_t current(Palette::Role role) { return Palette::colour(role, Palette::look()); }
}  // namespace

namespace Palette {

Look look() { return session::currentLook(); }
void setLook(Look value) { session::setCurrentLook(value); }

uint32_t colour(Role role, Look look) {
    size_t l = static_cast<size_t>(look);
    if (l >= 5) l = 0;
    return table[static_cast<size_t>(role)][l];
}

uint32_t background() { return current(Role::background); }
uint32_t bar() { return current(Role::bar); }
uint32_t panel() { return current(Role::panel); }
uint32_t highlight() { return current(Role::highlight); }
uint32_t faint() { return current(Role::faint); }
uint32_t secondary() { return current(Role::secondary); }
uint32_t text() { return current(Role::text); }
uint32_t accent() { return current(Role::accent); }
uint32_t star() { return current(Role::star); }
uint32_t chip() { return current(Role::chip); }

uint32_t system(uint32_t rgb) { return look() == Look::normal ? (rgb & 0xFFFFFF) : panel(); }

}  // namespace Palette

namespace {
session::MenuCommand commandOf(Glyph glyph) {
    using C = session::MenuCommand;
    switch (glyph) {
        case Glyph::a: return C::confirm;
        case Glyph::b: return C::back;
        case Glyph::x: return C::favorite;
        case Glyph::y: return C::theme;
        case Glyph::select: return C::settings;
        case Glyph::start: return C::options;
    }
    return C::confirm;
}
}  // namespace

std::string glyphText(Glyph glyph, bool swapped) {
    // After the keyboard, the key that does what the button does (never swapped).
    if (session::lastInputDevice() == session::InputDevice::keyboard)
        return session::keyboardKeyName(commandOf(glyph));
    switch (glyph) {
        case Glyph::a: return swapped ? "B" : "A";
        case Glyph::b: return swapped ? "A" : "B";
        case Glyph::x: return "X";
        case Glyph::y: return "Y";
        case Glyph::select: return "SELECT";
        case Glyph::start: return "START";
    }
    return "";
}

bool glyphIsRound(Glyph glyph) {
    // A keyboard's key is drawn as a key cap, never as a pad's round button: the
    // favourite key A must not read as the pad's A, which plays.
    if (session::lastInputDevice() == session::InputDevice::keyboard) return false;
    return glyph != Glyph::select && glyph != Glyph::start;
}

}  // namespace vantile::shell
