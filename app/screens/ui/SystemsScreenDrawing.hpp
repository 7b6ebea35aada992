#pragma once
// The home screen's drawing helpers, shared by the view and each theme's layout: colour
// with opacity, text, and the kept pictures of the shelves drawn this frame.

#include "app/screens/ui/SystemsScreenView.hpp"

#include <imgui.h>

#include <cstdint>
#include <string>

namespace vantile::screens {

namespace home {

ImU32 colour(uint32_t rgb, double opacity = 1);
// `wrap`: the width the text wraps at (0: one line).
void text(ImDrawList* list, double size, double x, double y, uint32_t rgb, const std::string& raw, double opacity = 1,
          double wrap = 0);
double textWidth(double size, const std::string& s);
// `s` as it fits `room` at `size` points: cut with "…" where it is too long, empty where
// not even that fits.
std::string cutToWidth(double size, const std::string& s, double room);
void centredText(ImDrawList* list, double size, double cx, double y, uint32_t rgb, const std::string& s,
                 double opacity = 1);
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
