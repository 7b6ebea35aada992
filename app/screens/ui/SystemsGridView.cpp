// The grid theme: every shelf as a card in rows that scroll to follow the selection,
// with the selected one's name and facts in a footer.
#include "app/screens/ui/SystemsScreenView.hpp"

#include "app/screens/Scrolling.hpp"
#include "app/screens/SystemsGrid.hpp"
#include "app/screens/ui/SystemsScreenDrawing.hpp"
#include "app/shell/Motion.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

using namespace home;

void SystemsScreenView::drawGrid(const Scene& scene) {
    ImDrawList* list = scene.list;
    const std::vector<shell::Shelf>& shelves = scene.shelves;
    const shell::Shelf* current = scene.current;
    bool upright = scene.upright;
    int index = scene.index;
    double now = scene.now;
    double width = scene.width;
    double mx = scene.mx, my = scene.my, mw = scene.mw, mh = scene.mh;
    photo_->clear();
    auto s = SystemsGrid::sizes(mw, upright);
    host_.setGridColumns(s.columns);
    double rowH = s.tile * ShelfCard::kHeightRatio + SystemsGrid::kSpacing;
    int rows = (int(shelves.size()) + s.columns - 1) / s.columns;
    const double view = mh - s.footer;
    double most = std::max(0.0, SystemsGrid::kPadY + rows * rowH - view);
    auto glided = [&] {
        double t = (now - gridStart_) / 0.2;
        if (t >= 1 || t < 0) return gridScroll_;
        return gridFrom_ + (gridScroll_ - gridFrom_) * shell::easeOut(float(t));
    };
    if (gridFollow_) {
        // The smallest scroll that shows the selected row: none while it is in view.
        double shown = glided();
        double top = SystemsGrid::rowTop(index, s);
        double target = scrollIntoView(shown, view, top, s.tile * ShelfCard::kHeightRatio);
        if (target < shown && top <= SystemsGrid::kPadY) target = 0;  // the first row with its padding
        target = std::clamp(target, 0.0, most);
        gridFrom_ = shown;
        gridStart_ = gridGlide_ && target != shown ? now : -1e9;
        gridScroll_ = target;
        gridFollow_ = false;
    }
    gridScroll_ = std::clamp(gridScroll_, 0.0, most);
    double scroll = glided();
    // The grid and the footer stand one above the other: cards scrolled past the grid's
    // bottom edge are cut there, never drawn under the footer's caption.
    const double gridBottom = my + mh - s.footer;
    list->PushClipRect(ImVec2(0, float(my)), ImVec2(float(width), float(gridBottom)), true);
    for (size_t i = 0; i < shelves.size(); ++i) {
        int r = int(i) / s.columns, c = int(i) % s.columns;
        double y = my + SystemsGrid::kPadY + r * rowH - scroll;
        if (y > gridBottom || y + rowH < my) continue;
        auto look = tileLook(int(i), index, true, now);
        double x = mx + s.margin + c * (s.tile + SystemsGrid::kSpacing);
        drawCard(list, shelves[i], x, y, s.tile, look.effect, look.ring, facts_.badge(shelves[i]));
        double visibleTop = std::max(y, my), visibleBottom = std::min(y + s.tile * ShelfCard::kHeightRatio, gridBottom);
        if (visibleBottom > visibleTop)
            addCardTap({x, visibleTop, s.tile, visibleBottom - visibleTop}, Tap::Kind::choose, shelves[i].id);
    }
    list->PopClipRect();
    double fy = gridBottom;
    list->AddRectFilledMultiColor(ImVec2(0, float(fy)), ImVec2(float(width), float(fy + s.footer)),
                                  colour(shell::Palette::panel(), 0), colour(shell::Palette::panel(), 0),
                                  colour(shell::Palette::panel(), 0.94), colour(shell::Palette::panel(), 0.94));
    // The name and the detail share the line, 14 points apart: a long name takes the room
    // the detail leaves (never less than half the line) and is cut with "…" there, rather
    // than running under the detail.
    auto detail = facts_.detail(*current);
    const double room = width - 2 * s.margin, spacing = 14;
    double nameRoom = std::max(room / 2, room - textWidth(14, detail) - spacing);
    std::string name = cutToWidth(20, current->name, nameRoom);
    detail = cutToWidth(14, detail, room - textWidth(20, name) - spacing);
    text(list, 20, s.margin, fy + (s.footer - 20) / 2, shell::Palette::accent(), name);
    text(list, 14, width - s.margin - textWidth(14, detail), fy + (s.footer - 14) / 2, shell::Palette::secondary(),
         detail);
}

}  // namespace vantile::screens
