/*
 * Draws the home screen frame by frame and turns pointer input into a new selection or an opened
 * shelf. draw() lets gestures() move the selection, reads it again, paints the backdrop, hands one
 * theme's layout a Scene and lays the bars and the toast on top. Drawing also refills taps_, the
 * areas whose entries tap() acts on. Pictures sit in keyed maps stamped with the frame number, and
 * those a frame did not stamp are erased after the layout is drawn. Drawing dereferences the pool,
 * the executor and photo_, which setPictures() fills.
 */
#include "app/screens/ui/SystemsScreenView.hpp"

#include "app/library/GameSystem.hpp"
#include "app/screens/About.hpp"
#include "app/screens/CoverFlow.hpp"
#include "app/screens/GameArt.hpp"
#include "app/screens/LineLayout.hpp"
#include "app/screens/ShelfCard.hpp"
#include "app/screens/ShelfLabel.hpp"
#include "app/screens/ShelfQueries.hpp"
#include "app/screens/ShelfTexts.hpp"
#include "app/screens/SystemsCarousel.hpp"
#include "app/screens/SystemsCoverFlow.hpp"
#include "app/screens/SystemsFull.hpp"
#include "app/screens/SystemsGrid.hpp"
#include "app/screens/ui/CoverFlowDrawing.hpp"
#include "app/screens/ui/CoverTextures.hpp"
#include "app/screens/ui/SystemsScreenDrawing.hpp"
#include "app/screens/ui/ToastDrawing.hpp"
#include "app/screens/Collage.hpp"
#include "app/screens/CoverFlow.hpp"
#include "app/shell/Logos.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/TextLayout.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace vantile::screens {

namespace {

// The one slot behind setFaces() and face(), built on first use. It is shared by every view and
// has no lock, so setting the faces and drawing with them belong on one thread.
std::function<ImFont*(float, shell::Weight)>& faces() {
    static std::function<ImFont*(float, shell::Weight)> current;
    return current;
}

// The letter font may lack the ellipsis: three full stops stand in for it. It may lack
// the narrow and thin spaces too (ICU puts a narrow no-break space before "PM"): a plain
// space stands in, not the font's "?".
const std::string& printable(const std::string& s, std::string& scratch, ImFont* font = nullptr) {
    if (!font) font = ImGui::GetFont();
    struct Stand {
        const char* text;
        ImWchar code;
        const char* by;
    };
    static const Stand stands[] = {{"\u2026", 0x2026, "..."}, {"\u202F", 0x202F, " "}, {"\u2009", 0x2009, " "},
                                   {"\u00A0", 0x00A0, " "}};
    // Stays on the caller's string until a replacement is needed, so ordinary text costs no copy.
    // The result may refer to either `s` or `scratch`, and both must outlive its use.
    const std::string* out = &s;
    for (const Stand& stand : stands) {
        if (out->find(stand.text) == std::string::npos || font->FindGlyphNoFallback(stand.code)) continue;
        if (out != &scratch) scratch = s;
        out = &scratch;
        const size_t length = std::strlen(stand.text);
        for (size_t at; (at = scratch.find(stand.text)) != std::string::npos;) scratch.replace(at, length, stand.by);
    }
    return *out;
}

// The bytes of the longest start of `s` (whole UTF-8 characters) that fits `room` with
// `tail` after it.
size_t fittingStart(const std::string& s, double room, const std::string& tail,
                    const std::function<double(const std::string&)>& width) {
    // Grows the start one character at a time and stops at the first that no longer fits, so the
    // result is 0 when not even one does. Bytes of the form 10xxxxxx continue a character: in
    // "Zoé" the é begins at byte 2 and `next` moves from 3 to 4, which keeps its two bytes
    // together.
    size_t best = 0;
    for (size_t at = 0; at < s.size();) {
        size_t next = at + 1;
        while (next < s.size() && (uint8_t(s[next]) & 0xC0) == 0x80) ++next;
        if (width(s.substr(0, next) + tail) > room) break;
        best = at = next;
    }
    return best;
}

}  // namespace

namespace home {

// `rgb` is 0xRRGGBB; higher bits are ignored. Opacity is clamped before it becomes a byte, so a
// value out of range can't spill into the other channels, and the added half rounds it: 0.5 gives
// 127.5 + 0.5, an alpha of 128.
ImU32 colour(uint32_t rgb, double opacity) {
    int a = static_cast<int>(std::clamp(opacity, 0.0, 1.0) * 255 + 0.5);
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, a);
}

// Replaces the function for all later text; nullptr empties the slot and brings back ImGui's own
// font.
void setFaces(std::function<ImFont*(float size, shell::Weight weight)> given) { faces() = std::move(given); }

// Falls back twice: when no function is set, and when the function has no font for this size and
// weight. Callers can therefore use the result without a null test as long as ImGui has a current
// font.
ImFont* face(double size, shell::Weight weight) {
    ImFont* f = faces() ? faces()(float(size), weight) : nullptr;
    return f ? f : ImGui::GetFont();
}

void text(ImDrawList* list, double size, double x, double y, uint32_t rgb, const std::string& raw, double opacity,
          double wrap) {
    text(list, size, shell::Weight::regular, x, y, rgb, raw, opacity, wrap);
}

void text(ImDrawList* list, double size, shell::Weight weight, double x, double y, uint32_t rgb,
          const std::string& raw, double opacity, double wrap) {
    ImFont* font = face(size, weight);
    std::string scratch;
    const std::string& s = printable(raw, scratch, font);
    list->AddText(font, static_cast<float>(size), ImVec2(float(x), float(y)), colour(rgb, opacity), s.c_str(), nullptr,
                  static_cast<float>(wrap));
}

// The huge width limit and the wrap width of 0 keep the text from wrapping, so this is its natural
// width. With line breaks in `s` it is the width of the widest line.
double textWidth(double size, const std::string& s, shell::Weight weight) {
    return face(size, weight)->CalcTextSizeA(float(size), 1e6f, 0, s.c_str()).x;
}

const shell::TextMeasure& measure() {
    // Holds no state: each width goes through face(), so the one static object follows whatever
    // setFaces() gave last. The view is copied into a string because the font measures up to a
    // terminating zero, which a string_view need not have.
    struct Faces final : shell::TextMeasure {
        float width(std::string_view t, const shell::TextStyle& st) const override {
            return float(textWidth(st.size, std::string(t), st.weight));
        }
        float lineHeight(const shell::TextStyle& st) const override { return st.size; }
    };
    static const Faces faces;
    return faces;
}

// Text that fits comes back unchanged. Otherwise the end is shortened step by step and measured
// with the mark attached, so the mark's own width counts too. The last try is the mark alone; a
// negative room fails even that and gives an empty string.
std::string cutToWidth(double size, const std::string& s, double room) {
    if (textWidth(size, s) <= room) return s;
    const std::string ellipsis = "\u2026";
    std::string cut = s;
    while (!cut.empty()) {
        // Whole UTF-8 characters only: drop the continuation bytes with their lead byte.
        do cut.pop_back();
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
        if (textWidth(size, cut + ellipsis) <= room) return cut + ellipsis;
    }
    return "";
}

// The room is the width less 16 points at the right end, 16 before the title, the title itself and
// a gap of 24. With a title 80 wide on a screen of 400 that leaves 264. The name, its size and
// weight and the margins repeat what draw() uses for the bar and must change together with it.
std::string topBarStatus(const std::string& status, double width) {
    return cutToWidth(13, status, width - 16 - (16 + textWidth(18, "Vantile", shell::Weight::semibold) + 24));
}

void centredText(ImDrawList* list, double size, double cx, double y, uint32_t rgb, const std::string& s,
                 double opacity, shell::Weight weight) {
    text(list, size, weight, cx - textWidth(size, s, weight) / 2, y, rgb, s, opacity);
}

// The glow: a fan of triangles from the glow colour at the centre to clear at its radius.
void glow(ImDrawList* list, double cx, double cy, uint32_t rgb) {
    // The reserved counts must match what the loop writes: each PrimVtx adds one vertex and one
    // index, so 64 triangles take 192 of both. The white pixel of the font texture lets the fan
    // share the texture used for text, leaving the vertex colours alone to shape the gradient.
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

// Multiplies the alpha of the vertices from `first` on.
void fade(ImDrawList* list, int first, double opacity) {
    // `first` is the vertex count taken before the drawing that is to fade, so anything drawn
    // earlier keeps its alpha. Alpha is multiplied, not replaced: at an opacity of 0.5 a vertex of
    // alpha 200 gets 100 and a clear one stays clear.
    if (opacity >= 1) return;
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
        ImDrawVert& v = list->VtxBuffer[i];
        ImU32 a = ImU32(((v.col >> IM_COL32_A_SHIFT) & 0xFF) * std::clamp(opacity, 0.0, 1.0) + 0.5);
        v.col = (v.col & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
    }
}

}  // namespace home

using namespace home;

// Gives one or two lines, and a single empty line for an empty name, so callers may compute
// `size() - 1` gaps without going below zero. With every character one unit wide and a room of 10,
// "Alpha Beta Gamma Delta" becomes "Alpha Beta" and "Gamma D...".
std::vector<std::string> labelLines(const std::string& name, double room,
                                    const std::function<double(const std::string&)>& width) {
    if (name.empty() || width(name) <= room) return {name};
    // The first line: as many whole words as fit.
    size_t cut = 0;
    // Each space is tried as the end of the line and the last one that fits wins. A space at
    // position 0 is passed over, since cutting there would leave the first line empty.
    for (size_t space = name.find(' '); space != std::string::npos; space = name.find(' ', space + 1))
        if (space > 0 && width(name.substr(0, space)) <= room) cut = space;
    // No space gives a start that fits, so the first word itself is broken where the room ends.
    if (cut == 0) cut = std::max<size_t>(1, fittingStart(name, room, "", width));
    std::string first = name.substr(0, cut);
    while (!first.empty() && first.back() == ' ') first.pop_back();
    // The spaces at the break belong to neither line. If nothing but spaces is left, there is no
    // second line.
    size_t from = name.find_first_not_of(' ', cut);
    if (from == std::string::npos) return {first};
    std::string rest = name.substr(from);
    if (width(rest) <= room) return {first, rest};
    // The room for the three full stops is set aside while searching, so the line still fits once
    // they are added. Spaces before them are dropped, so they follow the last letter directly.
    std::string second = rest.substr(0, fittingStart(rest, room, "...", width));
    while (!second.empty() && second.back() == ' ') second.pop_back();
    return {first, second + "..."};
}

// The pool and the executor are kept as plain pointers and not owned, so they must outlive this
// view's use of them. May be called again: everything cached from the earlier sources is dropped,
// including logos found and logos noted as missing.
void SystemsScreenView::setPictures(PictureSources sources, ImageDrawer drawer, LogoSource logos,
                                    shell::WorkPool& pool, platform::Executor& main) {
    pool_ = &pool;
    main_ = &main;
    sources_ = std::move(sources);
    drawer_ = std::move(drawer);
    // An empty logo source is replaced by the built-in lookup, so logo() has something to ask
    // either way.
    logos_ = logos ? std::move(logos) : LogoSource([](const std::string& key) { return shell::Logos::image(key); });
    cards_.clear();
    boxes_.clear();
    cells_.clear();
    logoCache_.clear();
    photo_ = std::make_unique<KeyedPicture>(pool, main);
}

// Tells which top corners of the card `frame` touches, within half a point to absorb rounding. In
// a card from x 100 to 300, a picture over its whole width gets both corners, while a collage cell
// from 100 to 200 at the top gets the left one. The radius is above 0 only while drawCard() draws
// the picture area, so pictures elsewhere stay square.
int SystemsScreenView::cardCorners(const Rect& frame) const {
    if (cardRadius_ <= 0) return 0;
    auto near = [](double a, double b) { return std::abs(a - b) < 0.5; };
    bool top = near(frame.y, cardArea_.y);
    int corners = 0;
    if (top && near(frame.x, cardArea_.x)) corners |= ImDrawFlags_RoundCornersTopLeft;
    if (top && near(frame.x + frame.width, cardArea_.x + cardArea_.width)) corners |= ImDrawFlags_RoundCornersTopRight;
    return corners;
}

void SystemsScreenView::image(ImDrawList* list, const library::PicturePtr& picture, const Rect& frame, bool fill) {
    // Noted before the early return, so a picture that has not loaded is recorded as null.
    // drawFlowCard() relies on this: its key changes when the null turns into a real address.
    if (seenPictures_) seenPictures_->push_back(picture.get());
    if (!drawer_ || !picture || frame.width <= 0 || frame.height <= 0) return;
    Rect shown = frame;
    if (!fill && picture->width > 0 && picture->height > 0) {
        // Fit: the whole picture, centred, keeping its shape.
        double scale = std::min(frame.width / picture->width, frame.height / picture->height);
        double w = picture->width * scale, h = picture->height * scale;
        shown = {frame.x + (frame.width - w) / 2, frame.y + (frame.height - h) / 2, w, h};
    }
    // A picture against the card's top corners follows their rounding.
    if (int corners = cardCorners(shown); corners && rounded_)
        rounded_(list, picture, shown, fill, cardRadius_, corners);
    else
        drawer_(list, picture, shown, fill);
}

library::PicturePtr SystemsScreenView::logo(const shell::Shelf& shelf) {
    auto key = shelf.logoID();
    if (!key || !logos_) return nullptr;
    // A missing logo is a file lookup: ask again only now and then, not every frame.
    auto it = logoCache_.find(*key);
    // The entry pairs the picture with the frame of its lookup. A found logo stays until
    // setPictures() clears the cache; a miss noted in frame 10 is asked for again in frame 311 at
    // the earliest.
    if (it == logoCache_.end() || (!it->second.first && frame_ - it->second.second > 300))
        it = logoCache_.insert_or_assign(*key, std::pair{logos_(*key), frame_}).first;
    return it->second.first;
}

std::string SystemsScreenView::Tap::name() const {
    // Stable while the row glides (a press and its release must meet the same button).
    return std::to_string(int(kind)) + ":" + shelfID + ":" + std::to_string(hint) + ":" + std::to_string(int(action)) +
           ":" + std::to_string(ordinal);
}

// Acts on one area recorded by the last draw(). A drag sets suppressTap_ so that its release
// chooses nothing; the hints and the empty library's buttons are exempt, and the next press lifts
// it.
void SystemsScreenView::tap(const Tap& t, bool secondClick) {
    if (suppressTap_ && t.kind != Tap::Kind::hint && t.kind != Tap::Kind::empty) return;
    // Taken and cleared in one step, so the shelf picked by a first click is remembered for the
    // very next tap only.
    std::optional<std::string> selected = std::exchange(clickSelected_, std::nullopt);
    // A double click opens the shelf its first click selected, not the one now under the pointer:
    // that first click may have set the row gliding and brought another card there. If the
    // remembered shelf has since gone, the tap is handled as a plain one.
    if (t.card && secondClick && selected) {
        auto shelves = host_.shelves();
        auto it = std::find_if(shelves.begin(), shelves.end(), [&](const shell::Shelf& s) { return s.id == *selected; });
        if (it != shelves.end()) {
            screen_.open(*it);
            return;
        }
    }
    if (t.kind == Tap::Kind::hint) {
        screen_.tapHint(t.hint);
        return;
    }
    if (t.kind == Tap::Kind::empty) {
        if (t.action == EmptyLibrary::Action::lookAgain) host_.rescan();
        if (t.action == EmptyLibrary::Action::settings) host_.push(shell::Screen::settings());
        if (t.action == EmptyLibrary::Action::help && onHelp) onHelp();
        return;
    }
    // Looked up afresh because the shelves may have changed since the area was recorded; a tap on
    // one that no longer exists does nothing.
    auto shelves = host_.shelves();
    auto it = std::find_if(shelves.begin(), shelves.end(), [&](const shell::Shelf& s) { return s.id == t.shelfID; });
    if (it == shelves.end()) return;
    // `choose` has two stages: the first tap selects the card, and a tap on the card already
    // selected opens it. `open` skips the first stage.
    bool open = t.kind == Tap::Kind::open || (t.kind == Tap::Kind::choose && screen_.position() == t.shelfID);
    if (open) {
        screen_.open(*it);
        return;
    }
    screen_.setPosition(t.shelfID, selectionGlide(shell::layout(host_.theme()), true));
    // Only cards are remembered for a double click. After a tap on an arrow or a label, a second
    // click is an ordinary tap, so quick clicks on an arrow go on turning pages.
    if (t.card) clickSelected_ = t.shelfID;
}

// The box art's stand-in while there is none: a raised card with the game's title in
// faint letters (five lines at most) and the system's colour along its bottom edge.
void SystemsScreenView::drawBoxArtPlaceholder(ImDrawList* list, const library::Game& game, const Rect& card) {
    // The text is inset by 6 points on each side, so a card of 12 or less has no room for it and
    // the wrapping width would fall to zero or below.
    if (card.width <= 12 || card.height <= 12) return;
    list->AddRectFilled(ImVec2(float(card.x), float(card.y)), ImVec2(float(card.x + card.width), float(card.y + card.height)),
                        colour(shell::Palette::panel()), 6);
    shell::TextOptions options;
    options.maxWidth = float(card.width - 12);
    options.lineLimit = 5;
    options.align = shell::Align::center;
    auto laid = shell::layoutText(displayTitle(game), shell::TextStyle{11}, options, home::measure());
    // Centred, but starting no higher than the inset: in a card 100 high, text of 60 starts 20
    // down and text of 96 starts at 6 instead of 2. What runs past the bottom is cut by the clip
    // below.
    double top = card.y + std::max(6.0, (card.height - laid.height) / 2);
    list->PushClipRect(ImVec2(float(card.x + 6), float(card.y + 6)),
                       ImVec2(float(card.x + card.width - 6), float(card.y + card.height - 6)), true);
    for (const auto& line : laid.lines)
        for (const auto& run : line.runs) text(list, 11, card.x + 6 + run.x, top + line.y, shell::Palette::faint(), run.text);
    list->PopClipRect();
    const library::GameSystem* system = library::GameSystem::named(game.systemID);
    uint32_t bar = system ? shell::Palette::system(system->color) : shell::Palette::faint();
    // Drawn after the clip is popped, because the bottom three points of the card lie outside the
    // text's inset. A system that isn't known gives the bar the same faint colour as the title.
    list->AddRectFilled(ImVec2(float(card.x), float(card.y + card.height - 3)),
                        ImVec2(float(card.x + card.width), float(card.y + card.height)), colour(bar));
}

// Fills the picture area by the shelf's kind: a collage of covers, one game, or a picture with a
// photo over it. Pictures load on their own, so each branch must cope with one that isn't there
// yet. Without a drawer nothing is drawn at all, not even the hints.
void SystemsScreenView::drawPicture(ImDrawList* list, const shell::Shelf& shelf, const Rect& area) {
    if (!drawer_) return;
    auto kind = ShelfPicture::kind(shelf);
    if (kind == ShelfPicture::Case::collage) {
        const auto& covers = facts_.covers(shelf);
        auto cells = Collage::cells(area.width, area.height, int(covers.size()));
        if (cells.empty()) {
            std::string hint = Collage::hint(shelf.id);
            // Starts half a text size above the middle for one line and a full size above it for a
            // hint with a line break, which keeps the block roughly centred.
            double y = area.y + area.height / 2 - (hint.find('\n') == std::string::npos ? 0.5 : 1) * Collage::kHintSize;
            size_t from = 0;
            // Splits the hint at its line breaks. The last line has no break after it and is drawn
            // before the loop leaves; an empty hint draws nothing.
            while (!hint.empty() && from <= hint.size()) {
                size_t to = hint.find('\n', from);
                std::string line = hint.substr(from, to == std::string::npos ? std::string::npos : to - from);
                centredText(list, Collage::kHintSize, area.x + area.width / 2, y, shell::Palette::secondary(), line);
                y += Collage::kHintSize + 2;
                if (to == std::string::npos) break;
                from = to + 1;
            }
            return;
        }
        for (size_t i = 0; i < cells.size(); ++i) {
            Rect cell = cells[i].frame;
            // Cells come relative to the area. They must be moved to screen coordinates before
            // cardCorners(), which compares them with the card's place on the screen.
            cell.x += area.x, cell.y += area.y;
            int corners = cardCorners(cell);
            // The ground is laid under every cell and shows until the cover has loaded. It takes
            // the same rounding as the cover, so its colour doesn't stick out at the card's
            // corners.
            list->AddRectFilled(ImVec2(float(cell.x), float(cell.y)),
                                ImVec2(float(cell.x + cell.width), float(cell.y + cell.height)),
                                colour(Collage::backdrop()), corners ? float(cardRadius_) : 0,
                                corners ? corners : ImDrawFlags_RoundCornersNone);
            auto& cover = keep(cells_, shelf.id + "#" + std::to_string(i), [this] { return std::make_unique<KeyedPicture>(*pool_, *main_); });
            // The cell's number in the key names the place, not the game, so the cover is told
            // each frame which game it shows. `game` is an index into `covers` and may differ from
            // the cell's own index.
            showCover(cover, covers[size_t(cells[i].game)], sources_);
            image(list, cover.picture(), cell, true);
        }
        return;
    }
    auto& picture = keep(cards_, shelf.id, [this] { return std::make_unique<ShelfPicture>(sources_, *pool_, *main_); });
    picture.show(shelf);
    const auto& p = picture.pictures();
    if (kind == ShelfPicture::Case::game) {
        if (p.showcase) {
            image(list, p.showcase, area, true);
            return;
        }
        // No snapshot: the box art, fitted inside a margin and standing at its top left.
        auto& box = keep(boxes_, shelf.id, [this] { return std::make_unique<KeyedPicture>(*pool_, *main_); });
        // boxes_ is shared with the full page, whose photos carry a "photo:" prefix; the plain
        // shelf ID here keeps the two from meeting. This branch needs shelf.game to be set.
        showCover(box, *shelf.game, sources_);
        if (const auto& art = box.picture()) {
            image(list, art, ShelfPicture::boxArtFrame(area, art->width, art->height), false);
            return;
        }
        if (sources_.picturesOff && sources_.picturesOff()) {
            // Nothing will come: say why instead of leaving the card blank.
            const double size = Collage::kHintSize;
            auto lines = labelLines(kPicturesOffNote, area.width - 16, [size](const std::string& s) { return textWidth(size, s); });
            double y = area.y + (area.height - lines.size() * (size + 2)) / 2;
            for (const auto& line : lines) {
                centredText(list, size, area.x + area.width / 2, y, shell::Palette::secondary(), line);
                y += size + 2;
            }
            return;
        }
        drawBoxArtPlaceholder(list, *shelf.game, {area.x + 6, area.y + 6, area.width - 12, area.height - 12});
        return;
    }
    // The background fills the area, with the showcase standing in when there is none. The photo
    // goes over it afterwards, fitted whole inside a margin of 8 points; either may be missing on
    // its own.
    if (const auto& base = p.background ? p.background : p.showcase) image(list, base, area, true);
    if (p.photo) image(list, p.photo, {area.x + 8, area.y + 8, area.width - 16, area.height - 16}, false);
}

void SystemsScreenView::drawLabel(ImDrawList* list, const shell::Shelf& shelf, const Rect& area, double textSize,
                                  bool onDark, double opacity) {
    // A shelf made from a single game is not given a logo. The lookup is done once here, so the
    // question passed to choose() ignores its argument and just reports whether a picture was
    // found.
    auto picture = shelf.game ? nullptr : logo(shelf);
    auto choice = ShelfLabel::choose(shelf, textSize, [&](const std::string&) { return picture != nullptr; });
    if (choice.content == ShelfLabel::Content::logo && drawer_) {
        // The picture drawer takes no opacity, so the logo is drawn in full and the vertices added
        // since this point are faded afterwards. The text below takes the opacity in its colour
        // instead.
        int first = list->VtxBuffer.Size;
        image(list, picture,
              {area.x + area.width * 0.1, area.y + area.height * 0.1, area.width * 0.8, area.height * 0.8}, false);
        fade(list, first, opacity);
        return;
    }
    // The name in bold on at most two centred lines, 8 points in from each side.
    double size = choice.textSize;
    // One font serves measuring, breaking and drawing, so a line judged to fit still does when
    // drawn.
    ImFont* bold = home::face(size, shell::Weight::semibold);
    auto widthOf = [bold, size](const std::string& s) {
        return double(bold->CalcTextSizeA(float(size), 1e6f, 0, s.c_str()).x);
    };
    auto lines = labelLines(shelf.name, area.width - 16, widthOf);
    // The height of all lines with spacing between them but not after the last: two lines of 13
    // with a spacing of 2 make 28.
    double spacing = choice.lineSpacing, block = lines.size() * size + (lines.size() - 1) * spacing;
    double y = area.y + (area.height - block) / 2;
    std::string scratch;
    for (const auto& line : lines) {
        const std::string& shown = printable(line, scratch, bold);
        list->AddText(bold, float(size), ImVec2(float(area.x + area.width / 2 - widthOf(shown) / 2), float(y)),
                      home::colour(ShelfLabel::colour(onDark), opacity), shown.c_str());
        y += size + spacing;
    }
}

int SystemsScreenView::flowCardRenders() const { return flowCards_ ? flowCards_->renders() : 0; }

void SystemsScreenView::drawFlowCard(ImDrawList* list, const shell::Shelf& shelf, double cx, double cardCentre,
                                     double w, double card, double reflection, const CoverPlacement& place) {
    // The card is drawn into a scratch list first: the pictures it shows (loaded or not
    // yet) and its size in vertices tell when its texture must be painted again.
    std::vector<const void*> seen;
    // A list made by hand has no state of its own. It needs the reset, a texture and a clip
    // rectangle before anything is drawn into it; its vertices are counted and then thrown away
    // with it.
    ImDrawList probe(ImGui::GetDrawListSharedData());
    probe._ResetForNewFrame();
    probe.PushTextureID(ImGui::GetIO().Fonts->TexID);
    probe.PushClipRect(ImVec2(0, 0), ImVec2(float(w), float(card)));
    // Points at a local vector, so it must be reset before this function returns. It is set round
    // the trial drawing only, which keeps the later painting of the texture from adding to the
    // list.
    seenPictures_ = &seen;
    drawCard(&probe, shelf, 0, 0, w, {}, 0);
    seenPictures_ = nullptr;
    // The key joins the shelf, the vertex count and the address of each picture seen. A changed
    // label usually shows in the count, and a picture that finishes loading turns a 0 into an
    // address; either way a different texture is asked for.
    std::string key = "shelf:";
    key.append(shelf.id).append(":").append(std::to_string(probe.VtxBuffer.Size));
    for (const void* p : seen) key.append(":").append(std::to_string(reinterpret_cast<uintptr_t>(p)));
    // Rounded to whole pixels and kept at 1 or more, because a texture can't have an empty side.
    int texW = std::max(1, int(std::lround(w))), texH = std::max(1, int(std::lround(card)));
    ImTextureID texture = flowCards_->texture(key, nullptr, texW, texH, [&](ImDrawList* l, ImVec2 size) {
        drawCard(l, shelf, 0, 0, size.x, {}, 0);
    });
    // The stack (card and reflection) turns about its centre: lowered by half the
    // reflection, the card stays where the taps and the name under the row expect it.
    double shift = place.reflection ? reflection * place.scale / 2 : 0;
    // With a reflection of 60 and a scale of 0.8, the centre handed over lies 24 points below the
    // card's own centre.
    ui::CoverDraw draw{texture, ImVec2(float(cx), float(cardCentre + shift)), w, card, 32, reflection};
    ui::drawCover(list, draw, place);
}

SystemsScreenView::TileLook SystemsScreenView::tileLook(int i, int index, bool calm, double now) const {
    auto off = ShelfTile::state(false, calm), on = ShelfTile::state(true, calm);
    // Runs from 0 to 1 after a move. gestures() sets movedAt_ far in the past when nothing should
    // animate, which makes this 1 at once.
    double t = std::clamp((now - movedAt_) / ShelfTile::kAnimation, 0.0, 1.0);
    double eased = 1 - (1 - t) * (1 - t);
    // The share of the selected look, also used as the ring's opacity. Halfway through, t of 0.5
    // eases to 0.75: the new tile has three quarters of the look and the one just left has one
    // quarter. Every other tile gets 0.
    double k = i == index ? eased : i == previous_ ? 1 - eased : 0;
    double scale = off.scale + (on.scale - off.scale) * k;
    return {{scale, scale, off.opacity + (on.opacity - off.opacity) * k}, k};
}

void SystemsScreenView::drawCard(ImDrawList* list, const shell::Shelf& shelf, double x, double y, double w,
                                 Effect effect, double ring, const std::optional<std::string>& badge) {
    // The card is drawn at full size, then its vertices are scaled about its centre and
    // their alpha multiplied: a drawing effect, the slot keeps its size.
    int first = list->VtxBuffer.Size;
    auto parts = ShelfCard::parts(w);
    auto c = ShelfCard::colours();
    float r = float(ShelfCard::kCorner);
    double pictureH = parts.picture.height;
    // A system's shelf stands on the system's colour; a game's shelf, even one that has a system,
    // and all others use the plain backdrop.
    uint32_t ground = shelf.system && !shelf.game ? shell::Palette::system(shelf.system->color) : c.backdrop;
    // The whole card is painted in the strip's colour first and the picture's ground laid over its
    // top, so the bottom corners stay rounded and the two parts meet without a gap.
    list->AddRectFilled(ImVec2(float(x), float(y)), ImVec2(float(x + w), float(y + parts.height)), colour(c.strip), r);
    list->AddRectFilled(ImVec2(float(x), float(y)), ImVec2(float(x + w), float(y + pictureH)), colour(ground), r,
                        ImDrawFlags_RoundCornersTop);
    // The card is cut to a rounded rectangle: the pictures at its top follow its corners.
    cardArea_ = {x, y, w, pictureH};
    // Set for the length of drawPicture() alone: this is what makes cardCorners() round the
    // pictures. Put back to 0 before the label, so a logo in the strip is not taken for part of
    // the card's top.
    cardRadius_ = r;
    drawPicture(list, shelf, cardArea_);
    cardRadius_ = 0;
    // The colours go clockwise from the top left, so the shade is clear at its upper edge and
    // darkest where the picture meets the strip. It must follow the pictures to lie over them.
    list->AddRectFilledMultiColor(ImVec2(float(x), float(y + pictureH - ShelfCard::kShade)),
                                  ImVec2(float(x + w), float(y + pictureH)), colour(0, 0), colour(0, 0),
                                  colour(0, ShelfCard::kShadeOpacity), colour(0, ShelfCard::kShadeOpacity));
    drawLabel(list, shelf, {x, y + pictureH, w, parts.strip.height}, ShelfCard::kLabelTextSize, false);
    if (badge) {
        double tw = textWidth(ShelfCard::kBadgeTextSize, *badge, shell::Weight::semibold);
        if (auto capsule = ShelfCard::badge(w, badge, tw, ShelfCard::kBadgeTextSize + 2)) {
            double bx = x + capsule->x, by = y + capsule->y;
            list->AddRectFilled(ImVec2(float(bx), float(by)), ImVec2(float(bx + capsule->width), float(by + capsule->height)),
                                colour(c.badgeCapsule, ShelfCard::kBadgeOpacity), float(capsule->height / 2));
            text(list, ShelfCard::kBadgeTextSize, shell::Weight::semibold, bx + ShelfCard::kBadgeInsetX,
                 by + ShelfCard::kBadgeInsetY, c.badgeText, *badge);
        }
    }
    if (ring > 0)
        list->AddRect(ImVec2(float(x), float(y)), ImVec2(float(x + w), float(y + parts.height)), colour(c.ring, ring), r,
                      0, ShelfTile::kRingWidth);
    double cx = x + w / 2, cy = y + parts.height / 2;
    if (effect.scaleX == 1 && effect.scaleY == 1 && effect.opacity >= 1) return;
    // Reaches all that was drawn since `first`: ground, pictures, label, badge and ring move as
    // one. A point 100 to the right of the centre ends 90 from it at a scale of 0.9. Tap areas are
    // not touched and keep the full slot.
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
        ImDrawVert& v = list->VtxBuffer[i];
        v.pos.x = float(cx + (v.pos.x - cx) * effect.scaleX);
        v.pos.y = float(cy + (v.pos.y - cy) * effect.scaleY);
        ImU32 a = (v.col >> IM_COL32_A_SHIFT) & 0xFF;
        a = ImU32(std::clamp(a * effect.opacity, 0.0, 255.0) + 0.5);
        v.col = (v.col & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
    }
}

void SystemsScreenView::drawAbout(ImDrawList* list, const shell::Shelf& shelf, double x, double y, double w, double h,
                                  bool upright) {
    showPhoto(*photo_, &shelf, sources_);
    const auto& photo = drawer_ ? photo_->picture() : library::PicturePtr();
    std::string detail = facts_.detail(shelf), about = aboutText(shelf);
    double pad = upright ? 22 : 26;
    // The words budget their paragraph from the whole panel's height (half of it under
    // a photo upright), whatever room the photo then leaves them.
    double room = About::room(h, upright, bool(photo));
    // The console photo: above the words upright, beside them otherwise.
    if (photo) {
        if (upright) {
            image(list, photo, {x + pad, y + 8, w - 2 * pad, h / 2 - 18}, false);
            // The order matters: `y` moves down by half of the old height before the height is
            // halved. From y 44 and h 200 the words get y 144 and h 100.
            y += h / 2, h -= h / 2;
        } else {
            // The words take 55% of the width up to a limit. A panel 1000 wide gives them 550; the
            // photo then starts 574 in and is 398 wide, leaving 28 at the right. At 1280 the limit
            // of 666 applies.
            double words = std::min(w * 0.55, 640.0 + pad);
            image(list, photo, {x + words + 24, y + 8, w - words - 24 - 28, h - 10}, false);
            w = words;
        }
    }
    int lines = About::lineBudget(room, upright, !detail.empty());
    double titleSize = upright ? 24 : 28;
    double cardW = std::min(w - 2 * pad, 640.0);
    // The title takes two lines at most (a playlist's name may be long), cut after the second.
    auto title = labelLines(shelf.name, cardW - 28, [titleSize](const std::string& s) {
        return textWidth(titleSize, s, shell::Weight::semibold);
    });
    double titleH = title.size() * titleSize + (title.size() - 1) * 2;
    // The paragraph: wrapped to the card, 21 points a line (the letters' own height and
    // the spacing between lines), cut with "…" at the budget.
    shell::TextOptions options;
    options.maxWidth = float(std::max(1.0, cardW - 28));
    options.lineSpacing = 21 - 15;
    options.lineLimit = lines;
    auto paragraph = shell::layoutText(about, shell::TextStyle{15}, options, home::measure());
    double textH = about.empty() ? 0 : paragraph.height;
    // This sum must match the steps taken by `ty` below: 10 above and below, 6 after the title, 18
    // for the detail, 8 before the paragraph. One title line of 28, a detail and 42 points of text
    // give 122. A change on one side alone puts the words off centre in the card.
    double cardH = 20 + titleH + 6 + (detail.empty() ? 0 : 18) + (about.empty() ? 0 : 8 + textH);
    double top = y + (h - cardH) / 2, left = x + pad;
    list->AddRectFilled(ImVec2(float(left), float(top)), ImVec2(float(left + cardW), float(top + cardH)),
                        colour(shell::Palette::background(), 0.55), 14);
    double ty = top + 10;
    for (const auto& line : title) {
        text(list, titleSize, shell::Weight::semibold, left + 14, ty, shell::Palette::accent(), line);
        ty += titleSize + 2;
    }
    ty += 4;
    if (!detail.empty()) {
        text(list, 14, left + 14, ty, shell::Palette::text(), detail, 0.75);
        ty += 18;
    }
    if (!about.empty())
        for (const auto& line : paragraph.lines)
            for (const auto& run : line.runs)
                text(list, 15, left + 14 + run.x, ty + 8 + line.y, shell::Palette::text(), run.text, 0.95);
}

// Brings the layout's scroller in line with the selection, then applies this frame's pointer
// input. draw() must call it before the layout is drawn, since the layouts read the offsets and
// times set here.
void SystemsScreenView::gestures(const std::vector<shell::Shelf>& shelves, shell::SystemLayout layout, int index,
                                 double top, double bottom, double width, double height, double now) {
    int count = int(shelves.size());
    bool upright = height > width;
    double mh = bottom - top;
    // Each layout's snapping step, and the glide to a selection made elsewhere.
    SnapScroller* scroller = nullptr;
    double step = 0;
    bool horizontal = true;
    if (layout == shell::SystemLayout::line) {
        auto s = LineLayout::sizes(width, mh, upright);
        scroller = &line_, step = s.tile + LineLayout::kSpacing;
    } else if (layout == shell::SystemLayout::carouselLeft || layout == shell::SystemLayout::carouselRight) {
        scroller = &wheel_, step = SystemsCarousel::sizes(width, mh, upright).plate, horizontal = false;
    } else if (layout == shell::SystemLayout::full) {
        scroller = &pager_, step = width;
    }
    if (scroller) {
        scroller->setStep(step);
        // True when the layout has just come up or its step has changed, as after a resize. The
        // old offset then means nothing in the new measure, so the row is placed at once without a
        // glide.
        bool jump = followedLayout_ != layout || followedStep_ != step;
        if (jump || (index != followed_ && !scroller->dragging())) {
            // The pager turns to every new page alike, whatever moved the selection.
            double glide = layout == shell::SystemLayout::full ? SystemsFull::kGlide
                           : screen_.positionAnimation() > 0   ? screen_.positionAnimation()
                                                               : ShelfTile::kAnimation;
            scroller->follow(index, jump ? 0 : glide, now);
        }
    }
    // The cover flow's row glides to a new selection from wherever it stands; it comes
    // in at rest when the layout is first shown or its area changes.
    if (layout == shell::SystemLayout::coverFlow) {
        auto sizes = SystemsCoverFlow::sizes(width, mh);
        auto spread = sizes ? FlowSpread::make(width, sizes->cover) : std::nullopt;
        // A missing spread gives a step of 0, so the row is set at rest again as soon as the area
        // allows one.
        step = spread ? spread->step : 0;
        flow_.layout(spread);
        bool jump = followedLayout_ != layout || followedStep_ != step;
        if (jump)
            flow_.glideTo(index, index, now);
        else if (index != followed_ && flow_.drag() == 0)
            flow_.glideTo(flow_.position(followed_, now), index, now);
    }
    // Starts the effects of a new selection. The grid is asked to scroll it into view, which
    // drawGrid() does once and then clears, and the tile being left is kept for tileLook(). On the
    // first frame or after a change of layout both appear finished.
    if (index != followed_) {
        gridFollow_ = true;
        gridGlide_ = followed_ >= 0 && followedLayout_ == layout;
        previous_ = followed_;
        movedAt_ = followedLayout_ == layout ? now : -1e9;
    }
    // Stored after all the comparisons above, which need the previous frame's values, and before
    // the early returns, so a frame without shelves or pointer input doesn't leave them stale.
    followed_ = index, followedLayout_ = layout, followedStep_ = step;
    if (count == 0) return;
    if (!pointerInput) {
        // A drag cut off by a layer coming over the screen lets the row glide back.
        if (flow_.drag() != 0) flow_.dragEnded(0, index, count, now);
        flowDrag_ = 0;
        gesture_.active = false;
        return;
    }

    const ImGuiIO& io = ImGui::GetIO();
    double mx = io.MousePos.x, my = io.MousePos.y;
    // Clamps instead of wrapping round, so stepping past either end stays there, and a target that
    // is already selected sets nothing. `count` is above 0 by this point.
    auto selectAt = [&](int to) {
        to = std::clamp(to, 0, count - 1);
        if (to != index) screen_.setPosition(shelves[size_t(to)].id, selectionGlide(layout, false));
    };
    if (io.MouseClicked[0]) {
        // Each press starts afresh and counts as a gesture only between the bars. suppressTap_ is
        // cleared here and not on release, because the tap that comes with a drag's release must
        // still find it set.
        gesture_ = {};
        gesture_.active = my >= top && my < bottom;
        gesture_.startX = gesture_.lastX = mx, gesture_.startY = gesture_.lastY = my, gesture_.lastTime = now;
        suppressTap_ = false;
    }
    if (gesture_.active && io.MouseDown[0]) {
        double dx = mx - gesture_.lastX, dy = my - gesture_.lastY, dt = now - gesture_.lastTime;
        // A press becomes a drag after 8 points; it then opens nothing on release.
        if (!gesture_.moved && std::hypot(mx - gesture_.startX, my - gesture_.startY) > 8) {
            gesture_.moved = true;
            suppressTap_ = true;
        }
        if (gesture_.moved) {
            double along = horizontal ? dx : dy;
            // Points per second, from the latest movement alone. Two frames with the same time
            // keep the former speed instead of dividing by zero.
            if (dt > 0) gesture_.velocity = along / dt;
            // The offset runs against the finger: moving it 20 points left adds 20 and brings the
            // next tile in. The cover flow is given the whole distance since the press instead,
            // hence the running sum in flowDrag_.
            if (scroller) scroller->drag(-along, now);
            if (layout == shell::SystemLayout::coverFlow) {
                flowDrag_ += dx;
                flow_.dragChanged(flowDrag_, count);
            }
            // Moving the start of the glide far into the past ends it, so the rows follow the
            // finger directly. drawGrid() clamps the scroll to the rows it has.
            if (layout == shell::SystemLayout::grid) gridScroll_ -= dy, gridStart_ = -1e9;
        }
        gesture_.lastX = mx, gesture_.lastY = my, gesture_.lastTime = now;
    }
    if (gesture_.active && io.MouseReleased[0]) {
        if (gesture_.moved) {
            if (layout == shell::SystemLayout::full) {
                // A swipe turns one page at most; the pager's glide from the finger is
                // the page turn itself, not followed by another.
                if (auto to = pager_.release(-gesture_.velocity, now, count, SystemsFull::kGlide)) {
                    // From page 3, a fast swipe whose release points at 6 is held to page 4, and
                    // the pager is sent there instead.
                    int page = std::clamp(*to, index - 1, index + 1);
                    if (page != *to) pager_.follow(page, SystemsFull::kGlide, now);
                    selectAt(page);
                    // Marks the page as already followed. Otherwise the next frame would see a new
                    // selection and start the turn a second time.
                    followed_ = page;
                }
            } else if (scroller) {
                // Here followed_ is left as it is, so the next frame notices the new selection,
                // makes the scroller follow it and starts the change of size and ring between the
                // two tiles.
                if (auto to = scroller->release(-gesture_.velocity, now, count)) selectAt(*to);
            } else if (layout == shell::SystemLayout::coverFlow) {
                // The row glides from where the finger left it to the shelf it settles on.
                if (auto to = flow_.dragEnded(flowDrag_ + gesture_.velocity * 0.2, index, count, now)) {
                    selectAt(*to);
                    followed_ = *to;
                }
                flowDrag_ = 0;
            }
        }
        gesture_.active = false;
    }
    // The mouse wheel steps the selection; in the grid it scrolls the rows.
    if (io.MouseWheel != 0 && my >= top && my < bottom && !gesture_.active) {
        if (layout == shell::SystemLayout::grid)
            gridScroll_ -= io.MouseWheel * 60, gridStart_ = -1e9;
        else
            selectAt(index + (io.MouseWheel > 0 ? -1 : 1));
    }
}

void SystemsScreenView::addTap(Rect area, Tap::Kind kind, const std::string& id, int hint, bool card) {
    Tap tap{area, kind, id, hint};
    tap.card = card;
    // Counts earlier areas with the same kind, shelf and hint, so that each gets a name of its
    // own. On the full page an arrow and a label of the strip can both select the same shelf: the
    // label, added first, gets 0 and the arrow 1.
    for (const auto& t : taps_)
        if (t.kind == kind && t.shelfID == id && t.hint == hint) ++tap.ordinal;
    taps_.push_back(std::move(tap));
}

// The empty library: a column at most 560 points wide (its padding included), centred,
// that scrolls when it is taller than the room. Titles, pills and the link are centred
// in it, the instructions start at its left; their leading runs are drawn bold.
void SystemsScreenView::drawEmptyLibrary(ImDrawList* list, double mx, double my, double mw, double mh) {
    auto font = [](double size, bool semibold) {
        return home::face(size, semibold ? shell::Weight::semibold : shell::Weight::regular);
    };
    auto width = [&](double size, bool semibold, const std::string& s) {
        return double(font(size, semibold)->CalcTextSizeA(float(size), 1e6f, 0, s.c_str()).x);
    };
    const ImGuiIO& io = ImGui::GetIO();
    if (io.MouseWheel != 0 && io.MousePos.y >= my && io.MousePos.y < my + mh) emptyScroll_ -= io.MouseWheel * 40;
    // The height was measured by the previous frame's drawing, since this frame's rows are not
    // laid out yet. Content that fits the room holds the scroll at 0.
    emptyScroll_ = std::clamp(emptyScroll_, 0.0, std::max(0.0, emptyHeight_ - mh));
    // With 26 points of padding on each side, a room 800 wide and a column of 560 put the text at
    // 146 and wrap it at 508.
    const double column = std::min(mw, EmptyLibrary::kMaxWidth), left = mx + (mw - column) / 2 + 26;
    const double wrap = column - 52, centre = mx + mw / 2;
    list->PushClipRect(ImVec2(float(mx), float(my)), ImVec2(float(mx + mw), float(my + mh)), true);
    auto rows = EmptyLibrary::rows(host_.scanning(), host_.status(), host_.documentsFolder());
    double y = my + EmptyLibrary::kPadding - emptyScroll_;
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const double gap = r + 1 < rows.size() ? EmptyLibrary::gap(row.kind, rows[r + 1].kind) : 0;
        if (row.kind == EmptyLibrary::Kind::buttons) {
            // The height comes from fixed letters, so it is the same for every pill whatever its
            // title. The total starts at -12 to cancel the gap counted after the last one: three
            // pills of 100 make 324.
            double bh = font(15, true)->CalcTextSizeA(15, 1e6f, 0, "Ag").y + 2 * EmptyLibrary::kPillPaddingY,
                   total = -12;
            for (const auto& pill : EmptyLibrary::kPills)
                total += width(15, true, pill.title) + 2 * EmptyLibrary::kPillPadding + 12;
            double bx = centre - total / 2;
            int index = 0;
            for (const auto& pill : EmptyLibrary::kPills) {
                double bw = width(15, true, pill.title) + 2 * EmptyLibrary::kPillPadding;
                ImVec2 a{float(bx), float(y)}, b{float(bx + bw), float(y + bh)};
                // The ring stands 4 points outside the pill and its radius is larger by the same
                // 4, so the two outlines run parallel. A focus that matches no pill draws no ring.
                if (index++ == emptyFocus)
                    list->AddRect(ImVec2(a.x - 4, a.y - 4), ImVec2(b.x + 4, b.y + 4), colour(shell::Palette::text()),
                                  float(bh / 2 + 4), 0, 2);
                list->AddRectFilled(a, b, colour(pill.filled ? shell::Palette::accent() : shell::Palette::colour(
                                                                                              shell::Palette::Role::highlight,
                                                                                              shell::Palette::look())),
                                    float(bh / 2));
                uint32_t ink = pill.filled ? shell::Palette::bar() : shell::Palette::text();
                list->AddText(font(15, true), 15,
                              ImVec2(float(bx + EmptyLibrary::kPillPadding), float(y + EmptyLibrary::kPillPaddingY)),
                              colour(ink), pill.title);
                // Added directly because addTap() carries no action. The action also sets the
                // pills' names apart, as they share an empty shelf ID and a hint of -1.
                taps_.push_back({{bx, y, bw, bh}, Tap::Kind::empty, "", -1, pill.action});
                bx += bw + 12;
            }
            y += bh + gap;
            continue;
        }
        const bool centred = row.kind == EmptyLibrary::Kind::title || row.kind == EmptyLibrary::Kind::status ||
                             row.kind == EmptyLibrary::Kind::settingsLink;
        ImFont* face = font(row.size, row.semibold);
        uint32_t ink = shell::Palette::colour(row.colour, shell::Palette::look());
        double rowH = face->CalcTextSizeA(float(row.size), 1e6f, float(wrap), row.text.c_str()).y;
        // A text that wraps is wider than the column on one line, so its width is limited to the
        // column and it starts at the left edge.
        double x = centred ? centre - std::min(wrap, width(row.size, row.semibold, row.text)) / 2 : left;
        // Bold only where the text really begins with that run; any other row is drawn whole in
        // its own font.
        if (!row.bold.empty() && row.text.compare(0, row.bold.size(), row.bold) == 0) {
            // The bold run, then the rest of the first line after it and the lines below.
            double runW = width(row.size, true, row.bold);
            list->AddText(font(row.size, true), float(row.size), ImVec2(float(x), float(y)), colour(ink),
                          row.bold.c_str());
            std::string rest = row.text.substr(row.bold.size());
            const char* start = rest.c_str();
            // Finds how much of the rest fits beside the bold run, which has taken `runW` of the
            // first line. The wrapping takes a scale, not a size, hence the division by the font's
            // own size.
            const char* end =
                face->CalcWordWrapPositionA(float(row.size) / face->FontSize, start, start + rest.size(), float(wrap - runW));
            std::string first(start, end);
            list->AddText(face, float(row.size), ImVec2(float(x + runW), float(y)), colour(ink), first.c_str());
            while (*end == ' ') ++end;
            double lineH = face->CalcTextSizeA(float(row.size), 1e6f, 0, "Ag").y;
            std::string others(end);
            if (!others.empty()) {
                // The text after the first line goes back to the left edge and the full width. A
                // single call could not do this, since ImGui wraps all lines of a text to the same
                // width.
                list->AddText(face, float(row.size), ImVec2(float(x), float(y + lineH)), colour(ink), others.c_str(),
                              nullptr, float(wrap));
                // Measured again because the bold run moves the break: the height found earlier
                // for the text in one font may be a line off.
                rowH = lineH + face->CalcTextSizeA(float(row.size), 1e6f, float(wrap), others.c_str()).y;
            } else {
                rowH = lineH;
            }
        } else {
            list->AddText(face, float(row.size), ImVec2(float(x), float(y)), colour(ink), row.text.c_str(), nullptr,
                          float(wrap));
        }
        if (row.kind == EmptyLibrary::Kind::settingsLink)
            taps_.push_back({{x, y, std::min(wrap, width(row.size, row.semibold, row.text)), rowH}, Tap::Kind::empty, "",
                             -1, EmptyLibrary::Action::settings});
        y += rowH + gap;
    }
    // Adding the scroll back gives the same height wherever the column stands. The next frame
    // limits the scroll with it.
    emptyHeight_ = y + emptyScroll_ - my + EmptyLibrary::kPadding;
    list->PopClipRect();
}

void SystemsScreenView::draw(double width, double height) {
    // Raised before anything is drawn: keep() stamps pictures with this number, and the purge
    // below compares against it.
    ++frame_;
    // The faces hold for this frame's drawing only (a view's faces may go with it).
    home::setFaces(fonts_);
    // Clears the faces however the function is left, so no later text can call into a view that is
    // gone.
    struct Unset {
        ~Unset() { home::setFaces(nullptr); }
    } unset;
    taps_.clear();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    auto shelves = host_.shelves();
    const shell::Shelf* current = currentShelf(shelves, screen_.position());
    auto layout = shell::layout(host_.theme());
    bool upright = height > width;
    int index = shelfIndex(shelves, screen_.position());
    double now = clock_ ? clock_() : ImGui::GetTime();
    // Run before drawing, and the selection is read again right after, so a swipe or a wheel step
    // shows in this same frame. The two 44s are the heights of the bars set further down.
    gestures(shelves, layout, index, 44, height - 44, width, height, now);
    index = shelfIndex(shelves, screen_.position());
    current = currentShelf(shelves, screen_.position());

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
        // The system's picture under the layout's veil, cross-fading as the selection moves.
        Rect all{0, 0, width, height};
        // The picture and its veil fade together, as everything since `first` is scaled. The one
        // leaving is drawn first and the arriving one covers it while its opacity rises.
        auto veiled = [&](const library::PicturePtr& picture, double opacity) {
            if (!picture || opacity <= 0 || !drawer_) return;
            int first = list->VtxBuffer.Size;
            image(list, picture, all, true);
            list->AddRectFilled(ImVec2(0, 0), ImVec2(float(width), float(height)), colour(0, layoutDim(layout)));
            fade(list, first, opacity);
        };
        veiled(frame.leaving, frame.leavingOpacity);
        veiled(frame.picture, frame.pictureOpacity);
    }

    const double topBar = 44, bottomBar = 44;
    double mx = 0, my = topBar, mw = width, mh = height - topBar - bottomBar;
    Scene scene{list, shelves, current, layout, index, now, width, height, upright, mx, my, mw, mh};
    // Tested before any theme, because the layouts use the current shelf without a null test. The
    // last branch takes every layout not named above it.
    if (shelves.empty()) {
        drawEmptyLibrary(list, mx, my, mw, mh);
        photo_->clear();
    } else if (layout == shell::SystemLayout::line) {
        drawLine(scene);
    } else if (layout == shell::SystemLayout::grid) {
        drawGrid(scene);
    } else if (layout == shell::SystemLayout::carouselLeft || layout == shell::SystemLayout::carouselRight) {
        drawCarousel(scene);
    } else if (layout == shell::SystemLayout::full) {
        drawFull(scene);
    } else {
        drawCoverFlow(scene);
    }
    // Pictures of shelves no longer drawn stop loading.
    auto purge = [this](auto& map) {
        // Runs after the layout, when each picture in use bears this frame's number. erase()
        // returns the following entry, so the walk goes on safely past a removed one.
        for (auto it = map.begin(); it != map.end();)
            it = it->second.frame == frame_ ? std::next(it) : map.erase(it);
    };
    purge(cards_);
    purge(boxes_);
    purge(cells_);
    // Cards no longer drawn free their textures after a few frames.
    if (flowCards_) flowCards_->endFrame();

    // The bars, over anything the layout let reach under them.
    list->AddRectFilled(ImVec2(0, 0), ImVec2(float(width), float(topBar)), colour(shell::Palette::bar(), 0.85));
    text(list, 18, shell::Weight::semibold, 16, (topBar - 18) / 2, shell::Palette::text(), "Vantile");  // the app's name
    // The status line (scanning, notices, fetching) at the bar's other end.
    const std::string status = host_.status();
    if (std::string shown = topBarStatus(status, width); !shown.empty())
        text(list, 13, width - 16 - textWidth(13, shown), (topBar - 13) / 2,
             shell::statusIsFailure(status) ? shell::kLoginError : shell::Palette::secondary(), shown);
    list->AddRectFilled(ImVec2(0, float(height - bottomBar)), ImVec2(float(width), float(height)),
                        colour(shell::Palette::bar(), 0.85));
    double hx = width - 16;
    // Laid from the right end towards the left, last hint first, so they read in their own order.
    // Each takes its label, 6 points, the capsule with the glyph and then 18 points to its
    // neighbour.
    for (int i = 2; i >= 0; --i) {
        std::string label = kHomeHints[i].label, glyph = shell::glyphText(kHomeHints[i].glyph, false);
        // The capsule is 22 high and no narrower, so a single letter sits in a full circle and
        // longer glyph texts stretch it.
        double lw = textWidth(14, label), gw = std::max(22.0, textWidth(12, glyph) + 12);
        double right = hx;
        hx -= lw;
        text(list, 14, hx, height - bottomBar / 2 - 7, shell::Palette::text(), label);
        hx -= gw + 6;
        list->AddRectFilled(ImVec2(float(hx), float(height - bottomBar / 2 - 11)),
                            ImVec2(float(hx + gw), float(height - bottomBar / 2 + 11)), colour(shell::Palette::text()),
                            11);
        centredText(list, 12, hx + gw / 2, height - bottomBar / 2 - 6, shell::Palette::bar(), glyph);
        // The area is as high as the bar and reaches 4 points past the hint on both sides, which
        // makes it easier to hit without touching the neighbour 18 points away.
        addTap({hx - 4, height - bottomBar, right - hx + 8, bottomBar}, Tap::Kind::hint, "", i);
        hx -= 18;
    }


    // The toast names a newly chosen theme; choosing the same name again flashes it again.
    double toastNow = clock_ ? now : 0;
    // Compares a counter, not the name, because choosing the same theme twice leaves the name as
    // it was. The empty text set first makes the repeated name count as a change.
    if (screen_.toastCount() != toastsSeen_) {
        toastsSeen_ = screen_.toastCount();
        toast_.set("", toastNow);
        toast_.set(screen_.toast(), toastNow);
    }
    // Without a clock the capsule is drawn as it stands once in.
    ui::drawToast(list, ImGui::GetFont(), ImVec2(0, float(topBar)), ImVec2(float(width), float(height - bottomBar)),
                  toast_, clock_ ? toastNow : toastNow + Toast::kEnterSeconds);
}

}  // namespace vantile::screens
