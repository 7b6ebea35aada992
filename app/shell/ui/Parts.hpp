#pragma once
// The parts every screen shares: the top bar (title content, status, battery, clock),
// the bottom bar of button hints, the button badges, the shelf arrow and the logo chip.

#include "app/shell/Hint.hpp"
#include "app/shell/ui/UIKit.hpp"

#include <functional>
#include <string>
#include <vector>

namespace vantile::platform {
class UserDefaults;
}

namespace vantile::shell::ui {

constexpr float kTopBarHeight = 44;
constexpr float kBottomBarHeight = 36;

// Where the hints read "Menu Buttons Swapped" (the app's defaults unless set).
void setDefaults(platform::UserDefaults* defaults);
bool buttonsSwapped();

using shell::Hint;

// A badge; returns its width. `midY` is the vertical centre.
float buttonGlyph(ImDrawList* dl, float x, float midY, Glyph glyph, float size, bool swapped);
float buttonGlyphWidth(Glyph glyph, float size);

// The left content draws itself at (x, midY) and returns its width; `leftWidth` is
// what it needs.
using LeftContent = std::function<void(ImDrawList*, float x, float midY)>;
void topBar(const std::string& status, float width, float leftWidth, const LeftContent& left);
// The status line as the top bar shows it: on one line in the room the bar leaves
// beside its left content and clock (the battery gives way first), on two or three
// smaller lines when one is too short, cut with "…" only when even three are. Empty: no
// room at all.
struct StatusLines {
    std::vector<std::string> lines;
    TextStyle style;
};
StatusLines topBarStatusLines(const std::string& status, float width, float leftWidth, bool* batteryShown = nullptr);
// The title text most screens put at the left of their top bar.
void topBarTitle(const std::string& title, float width, const std::string& status = "");

void bottomBar(const std::vector<Hint>& hints, const std::string& note, float y, float width, bool upright);

// A shelf arrow button ("‹" or "›"), 36 × 40; true when tapped.
bool shelfArrow(const char* id, float x, float y, const std::string& arrow);

// The battery of the machine, read every 30 s; none without one.
std::optional<BatteryReading> battery();

}  // namespace vantile::shell::ui
