#include "app/screens/ui/ToastDrawing.hpp"

#include "app/shell/Palette.hpp"

#include <cfloat>

namespace vantile::screens::ui {

namespace {
ImU32 colour(uint32_t rgb, float alpha = 1) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, static_cast<int>(alpha * 255 + 0.5f));
}
}  // namespace

void drawToast(ImDrawList* list, ImFont* font, ImVec2 areaMin, ImVec2 areaMax, Toast& toast, double now) {
    if (!toast.shown(now) || toast.text().empty() || !font) return;
    const float size = 20;
    ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0, toast.text().c_str());
    float w = text.x + 44, h = text.y + 16;
    float x = (areaMin.x + areaMax.x - w) / 2, y = areaMin.y + 76;
    float r = h / 2;
    list->AddRectFilled({x, y}, {x + w, y + h}, IM_COL32(0, 0, 0, 199), r);
    list->AddRect({x, y}, {x + w, y + h}, colour(shell::Palette::accent()), r, 0, 2);
    list->AddText(font, size, {x + 22, y + 8}, colour(shell::Palette::text()), toast.text().c_str());
}

}  // namespace vantile::screens::ui
