#include "app/screens/ui/CoverFlowDrawing.hpp"

#include <algorithm>
#include <vector>

namespace vantile::screens::ui {

namespace {
struct Edge {
    float x, k;  // projected x of the strip edge and its y scale
};

void quad(ImDrawList* list, const ImVec2 (&p)[4], const ImVec2 (&uv)[4], const ImU32 (&col)[4]) {
    list->PrimReserve(6, 4);
    auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    list->PrimWriteIdx(base);
    list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
    list->PrimWriteIdx(base);
    list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 3));
    for (int i = 0; i < 4; ++i) list->PrimWriteVtx(p[i], uv[i], col[i]);
}
}  // namespace

void drawCover(ImDrawList* list, const CoverDraw& c, const CoverPlacement& placement) {
    if (!(c.cover > 0) || !(c.tall > 0)) return;
    // The stack is the picture, with the reflection strip below it when near the middle;
    // it turns about its own centre.
    double reflection = !placement.reflection ? 0 : c.reflection > 0 ? std::min(c.reflection, c.tall) : 0.3 * c.tall;
    double height = c.tall + reflection;
    auto strips = perspectiveStrips(c.cover, height, placement.angle, c.strips);
    float top = static_cast<float>(-height / 2);
    float pictureBottom = static_cast<float>(-height / 2 + c.tall);
    float bottom = static_cast<float>(height / 2);
    float scale = static_cast<float>(placement.scale);
    auto at = [&](const Edge& e, float y) {
        return ImVec2(c.rowCentre.x + static_cast<float>(placement.offset) + e.x * scale, c.rowCentre.y + e.k * y * scale);
    };
    const float shown = static_cast<float>(1 - reflection / c.tall);  // v where the reflection ends
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    const ImU32 faint = IM_COL32(255, 255, 255, 77), clear = IM_COL32(255, 255, 255, 0);
    list->PushTextureID(c.texture);
    for (const auto& s : strips) {
        // The corners at the top give each edge's x and its perspective factor.
        Edge left{s.x[0], s.y[0] / top}, right{s.x[1], s.y[1] / top};
        ImVec2 picture[4] = {at(left, top), at(right, top), at(right, pictureBottom), at(left, pictureBottom)};
        ImVec2 uv[4] = {{s.u0, 0}, {s.u1, 0}, {s.u1, 1}, {s.u0, 1}};
        quad(list, picture, uv, {white, white, white, white});
        if (placement.reflection) {
            // Flipped: the picture's bottom edge meets it, as much of it shows as the strip is tall.
            ImVec2 mirror[4] = {at(left, pictureBottom), at(right, pictureBottom), at(right, bottom), at(left, bottom)};
            ImVec2 muv[4] = {{s.u0, 1}, {s.u1, 1}, {s.u1, shown}, {s.u0, shown}};
            quad(list, mirror, muv, {faint, faint, clear, clear});
        }
    }
    list->PopTextureID();
}

}  // namespace vantile::screens::ui
