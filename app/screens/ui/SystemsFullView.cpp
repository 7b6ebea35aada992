// The full-page theme: one page per shelf with its photo and about text, a strip of
// names under it and round arrows that turn a page.
#include "app/screens/ui/SystemsScreenView.hpp"

#include "app/screens/ShelfTexts.hpp"
#include "app/screens/SystemsFull.hpp"
#include "app/screens/ui/SystemsScreenDrawing.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

using namespace home;

void SystemsScreenView::drawFull(const Scene& scene) {
    ImDrawList* list = scene.list;
    const std::vector<shell::Shelf>& shelves = scene.shelves;
    bool upright = scene.upright;
    int index = scene.index;
    double now = scene.now;
    double mx = scene.mx, my = scene.my, mw = scene.mw, mh = scene.mh;
    // Behind the pages: the panel colour at the left edge fading to clear at the middle.
    const uint32_t panel = shell::Palette::panel();
    list->AddRectFilledMultiColor(ImVec2(float(mx), float(my)), ImVec2(float(mx + mw / 2), float(my + mh)),
                                  colour(panel, 0.82), colour(panel, 0), colour(panel, 0), colour(panel, 0.82));
    // One page: drawn in place, then moved by `shift` points. Only the current page
    // takes the tap; a neighbour shows while a swipe or a turn brings it in.
    auto page = [&](const shell::Shelf& shelf, double shift, bool isCurrent) {
        KeyedPicture* photo = photo_.get();
        if (!isCurrent)
            photo = &keep(boxes_, "photo:" + shelf.id, [this] { return std::make_unique<KeyedPicture>(*pool_, *main_); });
        showPhoto(*photo, &shelf, sources_);
        int pageFirst = list->VtxBuffer.Size;
        // A tap anywhere on the page opens it; the arrows and labels lie on top.
        if (isCurrent) addCardTap({mx, my, mw, mh}, Tap::Kind::open, shelf.id);
        double pad = upright ? 52 : 76;
        double labelH = upright ? 70 : 104;
        double tx = mx + pad, ty = my + 8 + (upright ? 0 : mh * 0.2);
        if (upright) ty = my + 8 + 213.27 + 16;
        drawLabel(list, shelf, {tx, ty, std::min(upright ? mw - 2 * pad : mw / 2 - pad, 360.0), labelH}, 34, true);
        ty += labelH + 6;
        text(list, 16, shell::Weight::medium, tx, ty, shell::Palette::accent(), facts_.detail(shelf));
        ty += 26;
        auto about = aboutText(shelf);
        if (!about.empty()) {
            // 5 or 6 points between lines, at most 6 or 8 lines (the last cut with "…").
            const double size = upright ? 15 : 17;
            shell::TextOptions options;
            options.maxWidth = float(std::max(1.0, upright ? mw - 2 * pad : mw / 2 - pad));
            options.lineSpacing = upright ? 5 : 6;
            options.lineLimit = upright ? 6 : 8;
            auto laid = shell::layoutText(about, shell::TextStyle{float(size)}, options, home::measure());
            for (const auto& line : laid.lines)
                for (const auto& run : line.runs)
                    text(list, size, tx + run.x, ty + line.y, shell::Palette::text(), run.text, 0.94);
        }
        double cardX = upright ? mx + (mw - 200) / 2 : mx + mw * 0.75 - 100;
        double cardY = upright ? my + 8 : my + (mh - 92) / 2 - 106;
        if (drawer_ && photo->picture()) {
            Rect room = upright ? Rect{mx + pad, my + 8, mw - 2 * pad, 213.27}
                                : Rect{mx + mw / 2 + 14, my + 8, mw / 2 - 14 - pad, mh - 100};
            image(list, photo->picture(), room, false);
        } else {
            drawCard(list, shelf, cardX, cardY, 200, {}, false);
        }
        if (shift != 0)
            for (int v = pageFirst; v < list->VtxBuffer.Size; ++v) list->VtxBuffer[v].pos.x += float(shift);
    };
    // The pages follow the pager: each lies a page width from the next.
    double offset = pager_.offset(now);
    slide_ = mw > 0 ? offset / mw : 0;
    for (int p = index - 2; p <= index + 2; ++p) {
        double shift = p * mw - offset;
        if (p < 0 || p >= int(shelves.size()) || (p != index && std::abs(shift) >= mw - 0.5)) continue;
        page(shelves[size_t(p)], shift, p == index);
    }
    auto strip = SystemsFull::strip(index, int(shelves.size()), upright);
    double total = 0;
    for (const auto& slot : strip) total += slot.width + 10;
    double sx = mx + (mw - total + 10) / 2, sy = my + mh - 84;
    for (const auto& slot : strip) {
        if (slot.shelf) {
            drawLabel(list, shelves[size_t(*slot.shelf)], {sx, sy + (50 - slot.height) / 2, slot.width, slot.height},
                      13, true, slot.opacity);
            if (slot.offset != 0)
                addTap({sx, sy + (50 - slot.height) / 2, slot.width, slot.height}, Tap::Kind::select,
                       shelves[size_t(*slot.shelf)].id);
        }
        sx += slot.width + 10;
    }
    centredText(list, 12, mx + mw / 2, sy + 54, shell::Palette::secondary(),
                SystemsFull::counter(index, int(shelves.size())));
    // The round arrows at the sides turn one page.
    auto arrow = [&](double x, int to) {
        double cy = my + mh / 2;
        list->AddCircleFilled(ImVec2(float(x + 22), float(cy)), 22, colour(0, 0.4));
        // The chevron drawn as two strokes (the letter font may lack ‹ and ›).
        float dx = to < index ? 4.f : -4.f, mid = float(x + 22 - dx / 2);
        ImVec2 points[3] = {{mid + dx, float(cy - 9)}, {mid - dx, float(cy)}, {mid + dx, float(cy + 9)}};
        list->AddPolyline(points, 3, colour(shell::Palette::text()), 0, 2.5f);
        addTap({x, cy - 22, 44, 44}, Tap::Kind::select, shelves[size_t(to)].id);
    };
    if (SystemsFull::leftArrow(index)) arrow(mx + 10, index - 1);
    if (SystemsFull::rightArrow(index, int(shelves.size()))) arrow(mx + mw - 54, index + 1);
}

}  // namespace vantile::screens
