// The carousel themes: a wheel of name plates at one side of the about panel.
#include "app/screens/ui/SystemsScreenView.hpp"

#include "app/screens/SystemsCarousel.hpp"
#include "app/screens/ui/SystemsScreenDrawing.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens {

using namespace home;

// Lays out the wheel on one side and gives the about panel the remaining width. Every shelf is
// visited, but only plates meeting the content area are drawn and made tappable. `scene.current`
// must not be null, since it is dereferenced for the panel.
void SystemsScreenView::drawCarousel(const Scene& scene) {
    ImDrawList* list = scene.list;
    const std::vector<shell::Shelf>& shelves = scene.shelves;
    const shell::Shelf* current = scene.current;
    shell::SystemLayout layout = scene.layout;
    bool upright = scene.upright;
    int index = scene.index;
    double now = scene.now;
    double mx = scene.mx, my = scene.my, mw = scene.mw, mh = scene.mh;
    auto s = SystemsCarousel::sizes(mw, mh, upright);
    bool left = layout == shell::SystemLayout::carouselLeft;
    double wx = left ? mx : mx + mw - s.wheel;
    drawAbout(list, *current, left ? mx + s.wheel : mx, my, mw - s.wheel, mh, upright);
    double centreTop = my + s.margin;
    for (size_t i = 0; i < shelves.size(); ++i) {
        // Top of the plate's slot. With slots 60 high and the wheel at offset 120, shelf 2 sits
        // exactly at `centreTop`.
        double y = centreTop + int(i) * s.plate - wheel_.offset(now);
        if (y > my + mh || y + s.plate < my) continue;
        auto e = SystemsCarousel::edgeEffect(y - my, s.plate, mh);
        bool selected = int(i) == index;
        // The plate shrinks about the centre of its slot: a wheel 300 wide with slots 80 high at
        // scale 0.5 gives a 140 by 35 plate, 80 points in and 22.5 down.
        double pw = (s.wheel - 20) * e.scale, ph = (s.plate - 10) * e.scale;
        double px = wx + s.wheel / 2 - pw / 2, py = y + s.plate / 2 - ph / 2;
        // Drawn before the label, so the highlight lies beneath it.
        if (selected) {
            list->AddRectFilled(ImVec2(float(px), float(py)), ImVec2(float(px + pw), float(py + ph)),
                                colour(shell::Palette::highlight(), 0.82), 18);
            list->AddRect(ImVec2(float(px), float(py)), ImVec2(float(px + pw), float(py + ph)),
                          colour(shell::Palette::accent()), 18, 0, 2);
        }
        // The label sits 18 points in from the plate's sides and 8 from its top and bottom.
        drawLabel(list, shelves[i], {px + 18 * e.scale, py + 8 * e.scale, pw - 36 * e.scale, ph - 16 * e.scale},
                  15 * e.scale, true, e.opacity);
        // The tap area is cut to the content area, so a plate sliding past an edge takes no taps
        // outside it. With `my` 100, a plate from 80 to 140 keeps only 100 to 140.
        double top = std::max(py, my), bottom = std::min(py + ph, my + mh);
        if (bottom > top) addCardTap({px, top, pw, bottom - top}, Tap::Kind::choose, shelves[i].id);
    }
}

}  // namespace vantile::screens
