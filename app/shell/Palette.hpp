#pragma once
// The colour vocabulary of every screen: ten roles whose values follow the current
// retro look, a colour per emulated system, and the controller-button badges' texts.
// Colours are opaque 0xRRGGBB.
//
// Other names seen for the same colours map by value: "dim text" is secondary, "faint
// text" faint; a "panel" window ground is background, "sunken" is bar, "raised" is
// panel; a "base" is background, "on accent" bar, a raised card highlight, "paper"
// chip and "gold" star.

#include "app/session/PlayLook.hpp"

#include <cstdint>
#include <string>

namespace vantile::shell {

using Look = session::Look;

namespace Palette {

// The look every colour follows; the root view sets it before drawing the screens.
// Normal until first written. Main thread.
Look look();
void setLook(Look look);

uint32_t background();  // full-screen ground of every screen
uint32_t bar();         // top and bottom bars; the letter on a round badge
uint32_t panel();       // dialog cards and panels
uint32_t highlight();   // the selected row
uint32_t faint();       // faint text, empty stars, disabled entries
uint32_t secondary();   // notes, subtitles, details, shelf arrows
uint32_t text();        // primary text, clock, battery, badge fill, outlines
uint32_t accent();      // selection marker, charging battery, text-field outline
uint32_t star();        // filled stars and the favourite star
uint32_t chip();        // ground of the logo chip

enum class Role { background, bar, panel, highlight, faint, secondary, text, accent, star, chip };
uint32_t colour(Role role, Look look);

// A system's colour (0xRRGGBB, higher bits ignored) in the normal look; the look's
// panel colour in every other.
uint32_t system(uint32_t rgb);

}  // namespace Palette

// Fixed colours that do not follow the look.
constexpr uint32_t kLowBattery = 0xFF5A5A;
constexpr uint32_t kLoginError = 0xFF7A7A;
// Whether a status line reports a failed write ("Couldn't save the library: …"): drawn
// in kLoginError and given room for its reason.
inline bool statusIsFailure(const std::string& status) { return status.rfind("Couldn't ", 0) == 0; }
constexpr float kDimOpacity = 0.6f;  // the black layer behind dialogs

enum class Glyph { a, b, x, y, select, start };

// The text of a badge: the letter or word; with `swapped` A and B trade letters (the
// glyph names the action, the letter the physical button that performs it).
std::string glyphText(Glyph glyph, bool swapped);
// Round badges (a pad's A, B, X, Y) versus outlined capsules (SELECT, START, and every
// keyboard key once the keyboard was last used).
bool glyphIsRound(Glyph glyph);

}  // namespace vantile::shell
