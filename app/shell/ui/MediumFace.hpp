// A medium weight for a family that ships only regular and bold files: the regular
// file's outlines thickened by FreeType before they are drawn into the font atlas.
#pragma once

#include <imgui.h>

#include <string>

namespace vantile::shell::ui {

// Adds to `atlas` a face of the font file at `size` pixels for the codepoints in
// `ranges`, each stroke thickened by `emFraction` of the em. None when the file
// does not open. Bake the atlas with `emboldeningBuilder()` so the letters are drawn.
ImFont* addEmboldenedFace(ImFontAtlas* atlas, const std::string& file, float size, const ImWchar* ranges,
                          float emFraction);
// Forgets the emboldened letters kept for `atlas` (before its faces are added again).
void forgetEmboldenedFaces(ImFontAtlas* atlas);
// FreeType's atlas builder, then the emboldened letters painted into their places.
const ImFontBuilderIO* emboldeningBuilder();

}  // namespace vantile::shell::ui
