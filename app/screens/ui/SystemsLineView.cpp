// The line theme: the about panel over one row of tiles, the middle one selected.
#include "app/screens/ui/SystemsScreenView.hpp"

#include "app/screens/LineLayout.hpp"
#include "app/screens/ui/SystemsScreenDrawing.hpp"

namespace vantile::screens {

using namespace home;

void SystemsScreenView::drawLine(const Scene& scene) {
    ImDrawList* list = scene.list;
    const std::vector<shell::Shelf>& shelves = scene.shelves;
    const shell::Shelf* current = scene.current;
    bool upright = scene.upright;
    int index = scene.index;
    double now = scene.now;
    double width = scene.width;
    double mx = scene.mx, my = scene.my, mw = scene.mw, mh = scene.mh;
    auto s = LineLayout::sizes(mw, mh, upright);
    drawAbout(list, *current, mx, my, mw, s.panel, upright);
    double rowTop = my + s.panel + (s.row - s.tileHeight) / 2;
    double first = mx + s.margin - line_.offset(now);
    for (size_t i = 0; i < shelves.size(); ++i) {
        double x = first + i * (s.tile + LineLayout::kSpacing);
        if (x > width || x + s.tile < 0) continue;
        auto look = tileLook(int(i), index, false, now);
        drawCard(list, shelves[i], x, rowTop, s.tile, look.effect, look.ring);
        // The selected tile opens; any other is brought to the middle. While the selection
        // names no shelf the first tile is drawn selected, and a tap selects it first.
        bool opens = LineLayout::tap(screen_.position(), shelves[i].id) == LineLayout::Tap::open;
        addCardTap({x, rowTop, s.tile, s.tileHeight}, opens ? Tap::Kind::open : Tap::Kind::select, shelves[i].id);
    }
}

}  // namespace vantile::screens
