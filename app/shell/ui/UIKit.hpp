#pragma once
// The drawing vocabulary of the shell's screens over Dear ImGui: the fonts (DejaVu
// faces baked at a few sizes, each text drawn at its own point size), the text layout
// measured with them, colours from the palette, and the shapes the screens share. A
// screen draws into one full-window ImGui window per layer; the layer drawn later lies
// above and takes the mouse from everything below it.

#include "app/shell/Motion.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/Shapes.hpp"
#include "app/shell/TextLayout.hpp"

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>

namespace vantile::shell::ui {

// The faces: sans and mono, each regular, medium and bold; semibold draws in bold.
class Fonts {
public:
    // Adds the faces to the current ImGui atlas (before it is built) through the
    // FreeType builder. Missing font files fall back to ImGui's own font.
    static void install();
    static bool installed();
    static ImFont* face(const TextStyle& style, float pointSize);
};

// Whether text uses the monospaced faces (every look but normal).
bool monoText();
TextStyle style(float size, Weight weight = Weight::regular);

class ImGuiMeasure final : public TextMeasure {
public:
    float width(std::string_view text, const TextStyle& style) const override;
    float lineHeight(const TextStyle& style) const override;
};
const ImGuiMeasure& measure();
// The line height of a style, as the views measure it.
inline float lh(const TextStyle& st) { return measure().lineHeight(st); }

inline ImU32 colour(uint32_t rgb, float alpha = 1.0f) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, static_cast<int>(alpha * 255 + 0.5f));
}

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    ImVec2 min() const { return {x, y}; }
    ImVec2 max() const { return {x + w, y + h}; }
    bool contains(ImVec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
};

// Text on one line at (x, y), top left; returns its width.
float text(ImDrawList* dl, float x, float y, std::string_view s, const TextStyle& st, uint32_t rgb, float alpha = 1);
float textWidth(std::string_view s, const TextStyle& st);
// A laid-out block at (x, y); returns its height.
float textBlock(ImDrawList* dl, float x, float y, std::string_view s, const TextStyle& st, uint32_t rgb,
                const TextOptions& options);
float blockHeight(std::string_view s, const TextStyle& st, const TextOptions& options);

// A filled star (the concave outline as a fan from its centre).
void star(ImDrawList* dl, float x, float y, float size, ImU32 fill, float clipWidth = -1);
// The rating row of five stars 2 points apart.
void stars(ImDrawList* dl, float x, float y, double rating, float size);

// A full-window layer: begins an ImGui window above the layers begun before it.
// `takesInput` false lets the mouse through.
void beginLayer(const char* id, float width, float height, bool takesInput = true);
void endLayer();

// Runs `action` once the frame's drawing is done (a tap may close the screen that
// draws it); the root view runs them.
void later(std::function<void()> action);
void runLater();
void dropLater();  // the view that queued them is gone

// An invisible tap target; true when tapped (mouse released over it).
bool tapTarget(const char* id, const Rect& r);
bool tapTarget(const std::string& id, const Rect& r);

// A vertical scroll area with a scroll bar; `content` draws at the given top (screen
// y of the content's top). `scrollTo` (content y, height) is brought into view,
// animated, with the least movement. With `fingerDrag` a finger pressed anywhere in the
// area (on a row too) and moved past the drag start scrolls it along.
void scrollArea(const char* id, const Rect& r, float contentHeight, ScrollModel& model,
                const std::function<void(float top)>& content,
                std::optional<std::pair<float, float>> scrollTo = std::nullopt, bool fingerDrag = false);

}  // namespace vantile::shell::ui
