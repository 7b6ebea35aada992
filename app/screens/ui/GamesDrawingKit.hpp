#pragma once
// Small drawing and touch helpers of the games screen's views: text on one line cut at
// its end, wrapped lines, the favourite star and the rating stars, invisible tap and
// drag areas. Main thread, inside an ImGui frame.

#include "app/screens/ui/GamesScreenView.hpp"

#include <imgui.h>

#include <string>
#include <vector>

namespace vantile::screens::ui {

ImU32 colour(uint32_t rgb, float alpha = 1);
ImFont* face(const GamesDrawing& d, float size, bool semibold);
float textWidth(const GamesDrawing& d, float size, bool semibold, const std::string& s);
// `s` cut with an ellipsis to fit `width`.
std::string cut(const GamesDrawing& d, float size, bool semibold, const std::string& s, float width);
// One line at `at` (top left) cut to `width`; returns the width drawn.
float line(ImDrawList* dl, const GamesDrawing& d, float size, bool semibold, ImVec2 at, float width,
           const std::string& s, ImU32 ink);
// The lines `s` wraps to in `width` (none for an empty text).
std::vector<std::string> wrap(const GamesDrawing& d, float size, bool semibold, const std::string& s, float width);
// At most `maxLines` lines, each centred, the block centred in [a, b).
void centredLines(ImDrawList* dl, const GamesDrawing& d, float size, ImVec2 a, ImVec2 b, const std::string& s,
                  ImU32 ink, int maxLines);
// At most `maxLines` lines from `at`, `spacing` apart; returns the height taken.
float leftLines(ImDrawList* dl, const GamesDrawing& d, float size, bool semibold, ImVec2 at, float width,
                const std::string& s, ImU32 ink, int maxLines, float spacing);
// A five-pointed star of `size` centred at `centre` in the palette's star colour.
void favouriteStar(ImDrawList* dl, ImVec2 centre, float size, ImU32 ink = 0);
// Five stars 2 points apart from `at`, filled to `rating` (0…1).
void ratingStars(ImDrawList* dl, ImVec2 at, double rating, float size);

// An invisible area taking the mouse: a tap (released without a drag), or a long press
// (held 0.45 s without moving more than 10 points; its release is no tap).
enum class Touch { none, tap, longPress };
Touch touched(const char* id, int index, ImVec2 a, ImVec2 b);
inline bool tapped(const char* id, int index, ImVec2 a, ImVec2 b) { return touched(id, index, a, b) == Touch::tap; }
struct DragState {
    bool moving = false;    // the finger moves, past the first 8 points
    bool released = false;  // the finger lifted this frame
    bool moved = false;     // … after a drag (else it was a tap)
    ImVec2 delta, total, velocity, at;
};
DragState dragArea(const char* id, ImVec2 a, ImVec2 b);
// A thin scroll indicator along the right edge of [a, b).
void scrollIndicator(ImDrawList* dl, ImVec2 a, ImVec2 b, double offset, double content);

}  // namespace vantile::screens::ui
