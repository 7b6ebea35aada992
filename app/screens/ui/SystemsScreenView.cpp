#include "app/screens/ui/SystemsScreenView.hpp"

#include "app/screens/About.hpp"
#include "app/screens/CoverFlow.hpp"
#include "app/screens/LineLayout.hpp"
#include "app/screens/ShelfCard.hpp"
#include "app/screens/ShelfLabel.hpp"
#include "app/screens/ShelfTexts.hpp"
#include "app/screens/SystemsCarousel.hpp"
#include "app/screens/SystemsCoverFlow.hpp"
#include "app/screens/SystemsFull.hpp"
#include "app/screens/SystemsGrid.hpp"
#include "app/screens/ui/ToastDrawing.hpp"
#include "app/shell/Palette.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vantile::screens {

namespace {

ImU32 colour(uint32_t rgb, double opacity = 1) {
    int a = static_cast<int>(std::clamp(opacity, 0.0, 1.0) * 255 + 0.5);
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, a);
}

void text(ImDrawList* list, double size, double x, double y, uint32_t rgb, const std::string& s, double opacity = 1,
          double wrap = 0) {
    list->AddText(ImGui::GetFont(), static_cast<float>(size), ImVec2(float(x), float(y)), colour(rgb, opacity),
                  s.c_str(), nullptr, static_cast<float>(wrap));
}

double textWidth(double size, const std::string& s) {
    return ImGui::GetFont()->CalcTextSizeA(float(size), 1e6f, 0, s.c_str()).x;
}

void centredText(ImDrawList* list, double size, double cx, double y, uint32_t rgb, const std::string& s,
                 double opacity = 1) {
    text(list, size, cx - textWidth(size, s) / 2, y, rgb, s, opacity);
}

// The glow: a fan of triangles from the glow colour at the centre to clear at its radius.
void glow(ImDrawList* list, double cx, double cy, uint32_t rgb) {
    const int segments = 64;
    ImU32 centre = colour(rgb, Backdrop::kGlowOpacity), edge = colour(rgb, 0);
    ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    list->PrimReserve(segments * 3, segments * 3);
    for (int i = 0; i < segments; ++i) {
        double a0 = 2 * M_PI * i / segments, a1 = 2 * M_PI * (i + 1) / segments;
        ImVec2 c{float(cx), float(cy)};
        ImVec2 p0(float(cx + std::cos(a0) * Backdrop::kGlowRadius), float(cy + std::sin(a0) * Backdrop::kGlowRadius));
        ImVec2 p1(float(cx + std::cos(a1) * Backdrop::kGlowRadius), float(cy + std::sin(a1) * Backdrop::kGlowRadius));
        list->PrimVtx(c, uv, centre);
        list->PrimVtx(p0, uv, edge);
        list->PrimVtx(p1, uv, edge);
    }
}

}  // namespace

void SystemsScreenView::drawCard(ImDrawList* list, const shell::Shelf& shelf, double x, double y, double w,
                                 double scale, double opacity, bool ring, double squeeze) {
    // Scale about the card's centre: a drawing effect, the slot keeps its size.
    auto parts = ShelfCard::parts(w);
    double cx = x + w / 2, cy = y + parts.height / 2;
    // `squeeze` narrows a card turned away from the viewer (the cover flow's sides).
    double sw = w * scale * squeeze, sh = parts.height * scale;
    double left = cx - sw / 2, top = cy - sh / 2;
    auto c = ShelfCard::colours();
    float r = float(ShelfCard::kCorner * scale);
    double pictureH = parts.picture.height * scale;
    uint32_t picture = shelf.system && !shelf.game ? shell::Palette::system(shelf.system->color) : c.backdrop;
    list->AddRectFilled(ImVec2(float(left), float(top)), ImVec2(float(left + sw), float(top + sh)),
                        colour(c.strip, opacity), r);
    list->AddRectFilled(ImVec2(float(left), float(top)), ImVec2(float(left + sw), float(top + pictureH)),
                        colour(picture, opacity), r, ImDrawFlags_RoundCornersTop);
    double shade = ShelfCard::kShade * scale;
    list->AddRectFilledMultiColor(ImVec2(float(left), float(top + pictureH - shade)),
                                  ImVec2(float(left + sw), float(top + pictureH)), colour(0, 0), colour(0, 0),
                                  colour(0, ShelfCard::kShadeOpacity * opacity),
                                  colour(0, ShelfCard::kShadeOpacity * opacity));
    double size = (shelf.game ? 14 : ShelfCard::kLabelTextSize) * scale;
    std::string name = shelf.name;
    while (name.size() > 3 && textWidth(size, name) > sw - 16 * scale) name = name.substr(0, name.size() - 4) + "...";
    double stripH = parts.strip.height * scale;
    centredText(list, size, cx, top + pictureH + (stripH - size) / 2, ShelfLabel::colour(false), name, opacity);
    if (ring)
        list->AddRect(ImVec2(float(left), float(top)), ImVec2(float(left + sw), float(top + sh)), colour(c.ring), r, 0,
                      ShelfTile::kRingWidth);
}

void SystemsScreenView::drawAbout(ImDrawList* list, const shell::Shelf& shelf, double x, double y, double w, double h,
                                  bool upright) {
    std::string detail = facts_.detail(shelf), about = aboutText(shelf);
    double pad = upright ? 22 : 26;
    double room = About::room(h, upright, false);
    int lines = About::lineBudget(room, upright, !detail.empty());
    double titleSize = upright ? 24 : 28;
    double cardW = std::min(w - 2 * pad, 640.0);
    double textH = about.empty() ? 0 : std::min<double>(lines, 1 + textWidth(15, about) / std::max(1.0, cardW - 28)) * 21;
    double cardH = 20 + titleSize + 6 + (detail.empty() ? 0 : 18) + (about.empty() ? 0 : 8 + textH);
    double top = y + (h - cardH) / 2, left = x + pad;
    list->AddRectFilled(ImVec2(float(left), float(top)), ImVec2(float(left + cardW), float(top + cardH)),
                        colour(shell::Palette::background(), 0.55), 14);
    double ty = top + 10;
    text(list, titleSize, left + 14, ty, shell::Palette::accent(), shelf.name);
    ty += titleSize + 6;
    if (!detail.empty()) {
        text(list, 14, left + 14, ty, shell::Palette::text(), detail, 0.75);
        ty += 18;
    }
    if (!about.empty()) {
        list->PushClipRect(ImVec2(float(left), float(ty)), ImVec2(float(left + cardW), float(ty + 8 + textH)), true);
        text(list, 15, left + 14, ty + 8, shell::Palette::text(), about, 0.95, cardW - 28);
        list->PopClipRect();
    }
}

void SystemsScreenView::draw(double width, double height) {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    auto shelves = host_.shelves();
    const shell::Shelf* current = currentShelf(shelves, screen_.position());
    auto layout = shell::layout(host_.theme());
    bool upright = height > width;
    int index = shelfIndex(shelves, screen_.position());

    // Background.
    if (background(layout) == HomeBackground::coverFlowGradient) {
        list->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(float(width), float(height / 2)),
                                      colour(kCoverFlowGradient[0]), colour(kCoverFlowGradient[0]), colour(0),
                                      colour(0));
        list->AddRectFilled(ImVec2(0, float(height / 2)), ImVec2(float(width), float(height)), colour(0));
    } else {
        backdrop_.show(current);
        auto frame = backdrop_.frame();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(float(width), float(height)), colour(frame.base));
        glow(list, width / 2, height / 2, frame.glow);
    }

    // Bars.
    const double topBar = 44, bottomBar = 44;
    list->AddRectFilled(ImVec2(0, 0), ImVec2(float(width), float(topBar)), colour(shell::Palette::bar(), 0.85));
    text(list, 18, 16, (topBar - 18) / 2, shell::Palette::text(), "Vantile");
    list->AddRectFilled(ImVec2(0, float(height - bottomBar)), ImVec2(float(width), float(height)),
                        colour(shell::Palette::bar(), 0.85));
    double hx = width - 16;
    for (int i = 2; i >= 0; --i) {
        std::string label = kHomeHints[i].label, glyph = shell::glyphText(kHomeHints[i].glyph, false);
        double lw = textWidth(14, label), gw = std::max(22.0, textWidth(12, glyph) + 12);
        hx -= lw;
        text(list, 14, hx, height - bottomBar / 2 - 7, shell::Palette::text(), label);
        hx -= gw + 6;
        list->AddRectFilled(ImVec2(float(hx), float(height - bottomBar / 2 - 11)),
                            ImVec2(float(hx + gw), float(height - bottomBar / 2 + 11)), colour(shell::Palette::text()),
                            11);
        centredText(list, 12, hx + gw / 2, height - bottomBar / 2 - 6, shell::Palette::bar(), glyph);
        hx -= 18;
    }

    double mx = 0, my = topBar, mw = width, mh = height - topBar - bottomBar;
    if (shelves.empty()) {
        auto rows = EmptyLibrary::rows(false, "", "Documents/Vantile");
        double y = my + 40;
        for (const auto& row : rows) {
            if (row.kind == EmptyLibrary::Kind::buttons) {
                y += 34;
                continue;
            }
            text(list, row.size, mx + 26, y, shell::Palette::colour(row.colour, shell::Palette::look()), row.text, 1,
                 std::min(mw, EmptyLibrary::kMaxWidth) - 52);
            y += row.size + 16;
        }
    } else if (layout == shell::SystemLayout::line) {
        auto s = LineLayout::sizes(mw, mh, upright);
        drawAbout(list, *current, mx, my, mw, s.panel, upright);
        double rowTop = my + s.panel + (s.row - s.tileHeight) / 2;
        double first = mx + s.margin - index * (s.tile + LineLayout::kSpacing);
        for (size_t i = 0; i < shelves.size(); ++i) {
            double x = first + i * (s.tile + LineLayout::kSpacing);
            if (x > width || x + s.tile < 0) continue;
            auto st = ShelfTile::state(int(i) == index, false);
            drawCard(list, shelves[i], x, rowTop, s.tile, st.scale, st.opacity, st.ring);
        }
    } else if (layout == shell::SystemLayout::grid) {
        auto s = SystemsGrid::sizes(mw, upright);
        host_.gridColumns();
        double rowH = s.tile * ShelfCard::kHeightRatio + SystemsGrid::kSpacing;
        double scroll = std::max(0.0, SystemsGrid::rowTop(index, s) + rowH - (mh - s.footer));
        for (size_t i = 0; i < shelves.size(); ++i) {
            int r = int(i) / s.columns, c = int(i) % s.columns;
            double y = my + SystemsGrid::kPadY + r * rowH - scroll;
            if (y > my + mh || y + rowH < my) continue;
            auto st = ShelfTile::state(int(i) == index, true);
            drawCard(list, shelves[i], mx + s.margin + c * (s.tile + SystemsGrid::kSpacing), y, s.tile, st.scale,
                     st.opacity, st.ring);
        }
        double fy = my + mh - s.footer;
        list->AddRectFilledMultiColor(ImVec2(0, float(fy)), ImVec2(float(width), float(fy + s.footer)),
                                      colour(shell::Palette::panel(), 0), colour(shell::Palette::panel(), 0),
                                      colour(shell::Palette::panel(), 0.94), colour(shell::Palette::panel(), 0.94));
        text(list, 20, s.margin, fy + (s.footer - 20) / 2, shell::Palette::accent(), current->name);
        auto detail = facts_.detail(*current);
        text(list, 14, width - s.margin - textWidth(14, detail), fy + (s.footer - 14) / 2, shell::Palette::secondary(),
             detail);
    } else if (layout == shell::SystemLayout::carouselLeft || layout == shell::SystemLayout::carouselRight) {
        auto s = SystemsCarousel::sizes(mw, mh, upright);
        bool left = layout == shell::SystemLayout::carouselLeft;
        double wx = left ? mx : mx + mw - s.wheel;
        drawAbout(list, *current, left ? mx + s.wheel : mx, my, mw - s.wheel, mh, upright);
        double centreTop = my + s.margin;
        for (size_t i = 0; i < shelves.size(); ++i) {
            double y = centreTop + (int(i) - index) * s.plate;
            if (y > my + mh || y + s.plate < my) continue;
            auto e = SystemsCarousel::edgeEffect(y - my, s.plate, mh);
            bool selected = int(i) == index;
            double pw = (s.wheel - 20) * e.scale, ph = (s.plate - 10) * e.scale;
            double px = wx + s.wheel / 2 - pw / 2, py = y + s.plate / 2 - ph / 2;
            if (selected) {
                list->AddRectFilled(ImVec2(float(px), float(py)), ImVec2(float(px + pw), float(py + ph)),
                                    colour(shell::Palette::highlight(), 0.82), 18);
                list->AddRect(ImVec2(float(px), float(py)), ImVec2(float(px + pw), float(py + ph)),
                              colour(shell::Palette::accent()), 18, 0, 2);
            }
            centredText(list, 15 * e.scale, px + pw / 2, py + ph / 2 - 8 * e.scale, shell::Palette::text(),
                        shelves[i].name, e.opacity);
        }
    } else if (layout == shell::SystemLayout::full) {
        const auto& shelf = *current;
        double pad = upright ? 52 : 76;
        double labelH = upright ? 70 : 104;
        double tx = mx + pad, ty = my + 8 + (upright ? 0 : mh * 0.2);
        if (upright) ty = my + 8 + 213.27 + 16;
        text(list, 34, tx, ty + (labelH - 34) / 2, shell::Palette::text(), shelf.name);
        ty += labelH + 6;
        text(list, 16, tx, ty, shell::Palette::accent(), facts_.detail(shelf));
        ty += 26;
        auto about = aboutText(shelf);
        if (!about.empty()) text(list, upright ? 15 : 17, tx, ty, shell::Palette::text(), about, 0.94, upright ? mw - 2 * pad : mw / 2 - pad);
        double cardX = upright ? mx + (mw - 200) / 2 : mx + mw * 0.75 - 100;
        double cardY = upright ? my + 8 : my + (mh - 92) / 2 - 106;
        drawCard(list, shelf, cardX, cardY, 200, 1, 1, false);
        auto strip = SystemsFull::strip(index, int(shelves.size()), upright);
        double total = 0;
        for (const auto& slot : strip) total += slot.width + 10;
        double sx = mx + (mw - total + 10) / 2, sy = my + mh - 84;
        for (const auto& slot : strip) {
            if (slot.shelf)
                centredText(list, 13, sx + slot.width / 2, sy + (50 - 13) / 2, shell::Palette::text(),
                            shelves[*slot.shelf].name, slot.opacity);
            sx += slot.width + 10;
        }
        centredText(list, 12, mx + mw / 2, sy + 54, shell::Palette::secondary(),
                    SystemsFull::counter(index, int(shelves.size())));
    } else {
        auto s = SystemsCoverFlow::sizes(mw, mh);
        auto spread = s ? FlowSpread::make(mw, s->cover) : std::nullopt;
        if (s && spread) {
            double rowTop = my + (mh - s->row - 62) / 2;
            double cx = mx + mw / 2;
            // The games cover flow's placement: spacing, reach, turn and stacking order.
            double position = rowPosition(index, 0, *spread);
            auto range = drawnRange(position, spread->reach, int(shelves.size()));
            std::vector<std::pair<int, CoverPlacement>> drawn;
            for (int i = range.first; i <= range.last; ++i) drawn.emplace_back(i, placeCover(i, position, *spread));
            std::stable_sort(drawn.begin(), drawn.end(),
                             [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
            for (const auto& [i, place] : drawn) {
                double w = s->cover;
                double turn = std::cos(place.angle * M_PI / 180);
                drawCard(list, shelves[size_t(i)], cx + place.offset - w / 2, rowTop, w, place.scale, 1, false, turn);
            }
            centredText(list, 22, cx, rowTop + s->row + 8, shell::Palette::text(), current->name);
            centredText(list, 14, cx, rowTop + s->row + 36, shell::Palette::secondary(), facts_.detail(*current));
        }
    }

    // The toast names a newly chosen theme; choosing the same name again flashes it again.
    double now = clock_ ? clock_() : 0;
    if (screen_.toastCount() != toastsSeen_) {
        toastsSeen_ = screen_.toastCount();
        toast_.set("", now);
        toast_.set(screen_.toast(), now);
    }
    ui::drawToast(list, ImGui::GetFont(), ImVec2(0, float(topBar)), ImVec2(float(width), float(height - bottomBar)),
                  toast_, now);
}

}  // namespace vantile::screens
