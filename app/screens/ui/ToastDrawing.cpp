/*
 * Sizes the toast's capsule from its measured text, then scales and fades it by the appearance at
 * the given moment, painting fill, outline and text in that order so each lies over the last.
 */
#include "app/screens/ui/ToastDrawing.hpp"

#include "app/shell/Palette.hpp"

#include <cfloat>

namespace vantile::screens::ui {

namespace {
// Adding 0.5 rounds instead of truncating: an alpha of 0.5 gives 127.5, stored as 128.
ImU32 colour(uint32_t rgb, float alpha = 1) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, static_cast<int>(alpha * 255 + 0.5f));
}
}  // namespace

void drawToast(ImDrawList* list, ImFont* font, ImVec2 areaMin, ImVec2 areaMax, Toast& toast, double now) {
    auto look = toast.appearance(now);
    if (!look || toast.text().empty() || !font) return;
    const float size = 20;
    ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0, toast.text().c_str());
    float w = text.x + 44, h = text.y + 16;
    // The whole capsule's place; coming and going it is scaled about its centre.
    float cx = (areaMin.x + areaMax.x) / 2, cy = areaMin.y + 76 + h / 2;
    float s = look->scale, a = look->opacity;
    float x = cx - w * s / 2, y = cy - h * s / 2;
    // Half the scaled height, so the ends stay half circles at any scale.
    float r = h * s / 2;
    list->AddRectFilled({x, y}, {x + w * s, y + h * s}, IM_COL32(0, 0, 0, static_cast<int>(199 * a + 0.5f)), r);
    list->AddRect({x, y}, {x + w * s, y + h * s}, colour(shell::Palette::accent(), a), r, 0, 2 * s);
    list->AddText(font, size * s, {x + 22 * s, y + 8 * s}, colour(shell::Palette::text(), a), toast.text().c_str());
}

}  // namespace vantile::screens::ui
