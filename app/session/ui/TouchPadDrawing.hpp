#pragma once
// Draws the on-screen game pad and the on-screen computer keyboard with ImGui over
// the game picture. The views' behaviour (hit tests, touches, callbacks) lives in
// app/session; these functions only paint their current state.

#include "app/session/KeyboardView.hpp"
#include "app/session/TouchPadView.hpp"

#include <imgui.h>

namespace vantile::session {

// Width and cap height of a caption, for TouchGeometry::labelSize.
std::pair<double, double> measureCaption(const std::string& text, double size);

// `origin` is the pad view's top-left corner in the draw list's coordinates.
void drawTouchPad(ImDrawList* list, const TouchPadView& pad, ImVec2 origin = {0, 0});
void drawKeyboard(ImDrawList* list, const KeyboardView& keyboard, ImVec2 origin = {0, 0});

}  // namespace vantile::session
