#pragma once
// The toast's capsule: centred 76 points below the top of the area, the text at 20
// points with 22 points each side and 8 above and below, on black at 78 % opacity,
// outlined 2 points in the look's accent; coming and going, scaled about its centre
// and faded (Toast::appearance). Nothing when gone or empty.

#include "app/screens/Toast.hpp"

#include <imgui.h>

namespace vantile::screens::ui {

void drawToast(ImDrawList* list, ImFont* font, ImVec2 areaMin, ImVec2 areaMax, Toast& toast, double now);

}  // namespace vantile::screens::ui
