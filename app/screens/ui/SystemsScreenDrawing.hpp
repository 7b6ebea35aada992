#pragma once
// The home screen's drawing helpers, shared by the view and each theme's layout: colour
// with opacity, text, and the kept pictures of the shelves drawn this frame.

#include "app/screens/ui/SystemsScreenView.hpp"
#include "app/shell/TextLayout.hpp"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vantile::screens {

namespace home {

ImU32 colour(uint32_t rgb, double opacity = 1);
// Every text of the home screen is drawn and measured in the face these give for a size
// and weight (the look's: proportional in the normal look, monospaced in the retro
// ones); the view sets them for its frame. ImGui's own font without them.
void setFaces(std::function<ImFont*(float size, shell::Weight weight)> faces);
ImFont* face(double size, shell::Weight weight = shell::Weight::regular);
// `wrap`: the width the text wraps at (0: one line).
void text(ImDrawList* list, double size, double x, double y, uint32_t rgb, const std::string& raw, double opacity = 1,
          double wrap = 0);
void text(ImDrawList* list, double size, shell::Weight weight, double x, double y, uint32_t rgb,
          const std::string& raw, double opacity = 1, double wrap = 0);
double textWidth(double size, const std::string& s, shell::Weight weight = shell::Weight::regular);
// `s` as it fits `room` at `size` points (regular): cut with "…" where it is too long,
// empty where not even that fits.
std::string cutToWidth(double size, const std::string& s, double room);
void centredText(ImDrawList* list, double size, double cx, double y, uint32_t rgb, const std::string& s,
                 double opacity = 1, shell::Weight weight = shell::Weight::regular);
// Text layout in those faces; a line is as high as the text's size (spacing comes on top).
const shell::TextMeasure& measure();
// The top bar's status as it fits between the title and the bar's right end on a screen
// `width` wide: cut with "…" where it is too long, empty where not even that fits.
std::string topBarStatus(const std::string& status, double width);
void glow(ImDrawList* list, double cx, double cy, uint32_t rgb);
void fade(ImDrawList* list, int first, double opacity);

}  // namespace home

template <typename T, typename Make>
T& SystemsScreenView::keep(std::unordered_map<std::string, Kept<T>>& map, const std::string& key, Make make) {
    auto& kept = map[key];
    if (!kept.value) kept.value = make();
    kept.frame = frame_;
    return *kept.value;
}

}  // namespace vantile::screens
