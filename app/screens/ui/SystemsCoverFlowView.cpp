// The cover flow theme: the shelves' cards turned and stacked as the games screen's
// cover flow, each over its reflection.
#include "app/screens/ui/SystemsScreenView.hpp"

#include "app/screens/CoverFlow.hpp"
#include "app/screens/SystemsCoverFlow.hpp"
#include "app/screens/ui/CoverTextures.hpp"
#include "app/screens/ui/SystemsScreenDrawing.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

using namespace home;

void SystemsScreenView::drawCoverFlow(const Scene& scene) {
    ImDrawList* list = scene.list;
    const std::vector<shell::Shelf>& shelves = scene.shelves;
    const shell::Shelf* current = scene.current;
    int index = scene.index;
    double mx = scene.mx, my = scene.my, mw = scene.mw, mh = scene.mh;
    photo_->clear();
    auto s = SystemsCoverFlow::sizes(mw, mh);
    auto spread = s ? FlowSpread::make(mw, s->cover) : std::nullopt;
    if (s && spread) {
        double rowTop = my + (mh - s->row - 62) / 2;
        double cx = mx + mw / 2;
        double cardTop = rowTop + (s->row - s->card) / 2;
        // The games cover flow's placement: spacing, reach, turn and stacking order.
        double position = flow_.position(index, scene.now);
        slide_ = position;
        auto range = drawnRange(position, spread->reach, int(shelves.size()));
        std::vector<std::pair<int, CoverPlacement>> drawn;
        for (int i = range.first; i <= range.last; ++i) drawn.emplace_back(i, placeCover(i, position, *spread));
        std::stable_sort(drawn.begin(), drawn.end(),
                         [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
        // With a GL renderer each card is rendered offscreen and drawn in perspective;
        // without one (drawing with no window) it is squeezed by the cosine of its turn.
        bool offscreen = ui::CoverTextures::available();
        if (offscreen && !flowCards_) flowCards_ = std::make_shared<ui::CoverTextures>();
        for (const auto& [i, place] : drawn) {
            double w = s->cover;
            double turn = std::cos(place.angle * M_PI / 180);
            double x = cx + place.offset - w / 2;
            Effect effect{place.scale * turn, place.scale, 1};
            double sw = w * effect.scaleX;
            auto tapKind = i == index ? Tap::Kind::open : Tap::Kind::select;
            if (offscreen) {
                drawFlowCard(list, shelves[size_t(i)], cx, cardTop + s->card / 2, w, s->card, s->reflection, place);
                addCardTap({x + w / 2 - sw / 2, cardTop + s->card / 2 - s->card * place.scale / 2, sw, s->card * place.scale},
                       tapKind, shelves[size_t(i)].id);
                continue;
            }
            drawCard(list, shelves[size_t(i)], x, cardTop, w, effect, false);
            // The reflection: the card mirrored under itself, cut to 0.3 of its width
            // and fading into the black floor.
            double bottom = cardTop + s->card / 2 + s->card * place.scale / 2;
            double reach = s->reflection * place.scale;
            list->PushClipRect(ImVec2(float(x - w), float(bottom)), ImVec2(float(x + 2 * w), float(bottom + reach)), true);
            int first = list->VtxBuffer.Size;
            drawCard(list, shelves[size_t(i)], x, cardTop, w, effect, false);
            for (int v = first; v < list->VtxBuffer.Size; ++v) {
                ImDrawVert& vx = list->VtxBuffer[v];
                vx.pos.y = float(2 * bottom - vx.pos.y);
                ImU32 a = ImU32(((vx.col >> IM_COL32_A_SHIFT) & 0xFF) * 0.3 + 0.5);
                vx.col = (vx.col & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
            }
            list->AddRectFilledMultiColor(ImVec2(float(x - w), float(bottom)), ImVec2(float(x + 2 * w), float(bottom + reach)),
                                          colour(0, 0), colour(0, 0), colour(0, 1), colour(0, 1));
            list->PopClipRect();
            // A side card is brought to the middle; the middle one opens.
            addCardTap({x + w / 2 - sw / 2, cardTop + s->card / 2 - s->card * place.scale / 2, sw, s->card * place.scale},
                   tapKind, shelves[size_t(i)].id);
        }
        centredText(list, 22, cx, rowTop + s->row + 8, shell::Palette::text(), current->name, 1, shell::Weight::semibold);
        centredText(list, 14, cx, rowTop + s->row + 36, shell::Palette::secondary(), facts_.detail(*current));
    }
}

}  // namespace vantile::screens
