#pragma once
// Pictures drawn in the current look: each picture becomes a GL texture while it lives
// (freed with it); the eight-bit look draws its pixelated copy with hard edges, the
// phosphor looks draw through a shader that greys, raises the contrast and tints (no
// pixels are copied). The logo chip draws a shelf's logo through it.

#include "app/library/Pictures.hpp"
#include "app/shell/ui/UIKit.hpp"

namespace vantile::shell::ui {

// `fill` covers the frame keeping the picture's proportions (the overflow is cut);
// without it the picture is stretched to the frame.
void lookImage(ImDrawList* dl, const library::PicturePtr& picture, const Rect& frame, bool fill);
// The same picture clipped to a rounded rectangle of `radius` at the chosen `corners`
// (ImDrawFlags_RoundCorners…).
void lookImage(ImDrawList* dl, const library::PicturePtr& picture, const Rect& frame, bool fill, float radius,
               ImDrawFlags corners);
// The logo chip at (x, midY); returns its width.
float logoChip(ImDrawList* dl, const library::PicturePtr& picture, float x, float midY);
// Frees the textures of pictures that are gone; the root view calls it every frame.
void collectTextures();

}  // namespace vantile::shell::ui
