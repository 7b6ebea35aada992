#pragma once
// One cover of a cover flow drawn in perspective: the picture as vertical strips (an
// ImGui image quad is affine per triangle, so a single quad would bend the picture)
// and, near the middle, its reflection below it, the same picture flipped, fading from
// 30 % to nothing (30 % of its height tall unless the caller sets its height). The picture is a texture: a loaded picture or a placeholder card
// rendered offscreen by the caller.

#include "app/screens/CoverFlow.hpp"

#include <imgui.h>

namespace vantile::screens::ui {

struct CoverDraw {
    ImTextureID texture{};
    ImVec2 rowCentre;    // middle of the row
    double cover = 0;    // picture width
    double tall = 0;     // picture height
    int strips = 16;
    double reflection = 0;  // height of the reflection; 0: 0.3 of the picture's height
};

void drawCover(ImDrawList* list, const CoverDraw& cover, const CoverPlacement& placement);

}  // namespace vantile::screens::ui
