/*
 * Draws a shelf of games frame by frame as a list, grid, carousel or cover flow, and turns touches
 * into calls on the model. GamesScreenView::draw drops what another layout left behind, runs one
 * of the four draw methods, then ages the cover textures and runs queued actions. The methods
 * share shownSelection_, which tells them when the selection changed, and firstFrame_, which makes
 * a new layout jump to the selection instead of gliding. List and carousel also feed InfoPanel,
 * which looks up the game and scrolls its synopsis. Actions on a touched game are queued until the
 * drawing is done.
 */
#include "app/screens/ui/GamesScreenView.hpp"

#include "app/library/GameSystem.hpp"
#include "app/library/Titles.hpp"
#include "app/screens/Scrolling.hpp"
#include "app/screens/ui/CoverFlowDrawing.hpp"
#include "app/screens/ui/CoverTextures.hpp"
#include "app/screens/ui/GamesDrawingKit.hpp"
#include "app/screens/ui/ToastDrawing.hpp"
#include "app/shell/Palette.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantile::screens::ui {

namespace P = shell::Palette;

// ---------------------------------------------------------------------------------------
// Box art, scrolling text, information panel

void BoxArtSlot::show(PictureServices& services, const Game& game, ArtKind kind) {
    PictureServices* s = &services;
    // The job keeps its own copy of the game, as the reference may be gone when it runs. It holds
    // the services by pointer, so they must outlive it.
    slot_.load(
        boxArtKey(game, kind), [s, game, kind](std::stop_token stop) { return s->boxArt(game, kind, stop); },
        /*keepOld=*/true);
}

// InfoPanel::draw adds the result to the top of the text. A pass is timed from passStart_;
// passDistance_ is -1 until the wait at the top is over and is then kept for the rest of the pass,
// so a change of the box's size cannot make the text jump midway.
double ScrollingText::offset(const std::string& id, const std::string& text, double textHeight, double boxHeight,
                             double now) {
    // A lookup that brings the text later changes the key too, so the new text begins with a full
    // wait at the top.
    std::string key = id + text;
    if (key != key_) {
        key_ = std::move(key);
        passStart_ = now;
        passDistance_ = -1;
    }
    if (text.empty() || !std::isfinite(now)) return 0;
    // More than one pass may have gone by since the last call. If a cycle lasts 12 s and 30 s have
    // passed, two rounds move passStart_ on by 24 s and the third answers for 6 s. The distance is
    // measured anew for each pass.
    for (int passes = 0; passes < 64; ++passes) {
        double t = now - passStart_;
        if (t < 4) return 0;  // waiting at the top
        if (passDistance_ < 0) {
            double d = textHeight - boxHeight;
            if (!(d > 0) || !std::isfinite(d)) return 0;  // it fits: still, measured again next frame
            passDistance_ = d;
        }
        // One pass: 4 s at the top, the glide, 3 s at the bottom; the same offsets as
        // `scrollOffset` gives in its first cycle.
        double cycle = scrollCycle(passDistance_, 0);
        if (t < cycle) return scrollOffset(t, passDistance_, 0);
        passStart_ += cycle;
        passDistance_ = -1;
    }
    passStart_ = now;  // long away (a sleeping machine): start afresh
    return 0;
}

namespace {

// The corner radius of a grid card and its picture.
constexpr float kCardCorner = 6;

// The words of a picture's placeholder in faint text inside [a, b): the title, the note
// that pictures are off a size smaller below it.
void drawPlaceholder(ImDrawList* dl, const GamesDrawing& d, ImVec2 a, ImVec2 b, const PlaceholderWords& words,
                     float size, int maxLines) {
    ImU32 ink = colour(P::faint());
    if (words.note.empty()) {
        centredLines(dl, d, size, a, b, words.title, ink, maxLines);
        return;
    }
    // Size 11 gives a note of 9, which is also the smallest it gets.
    float noteSize = std::max(size - 2, 9.0f);
    if (words.title.empty()) {
        centredLines(dl, d, noteSize, a, b, words.note, ink, maxLines);
        return;
    }
    // The title gets the upper 55 percent and two lines fewer than the limit, but at least one:
    // with maxLines 5 it has 3 lines, and the note has 3 of its own.
    float split = a.y + (b.y - a.y) * 0.55f;
    centredLines(dl, d, size, a, ImVec2(b.x, split), words.title, ink, std::max(1, maxLines - 2));
    centredLines(dl, d, noteSize, ImVec2(a.x, split), b, words.note, ink, 3);
}

// The information panel's box art: its placeholder does not repeat the title written
// beside it.
void boxArtView(ImDrawList* dl, const GamesDrawing& d, const PicturePtr& image, const Game& game, bool picturesOff,
                ImVec2 a, ImVec2 b) {
    // Without a picture callback an image cannot be drawn, so the placeholder serves that case
    // too.
    if (image && d.picture) {
        d.picture(dl, image, a, b, false);
        return;
    }
    dl->AddRectFilled(a, b, colour(P::panel()), 6);
    drawPlaceholder(dl, d, ImVec2(a.x + 6, a.y + 6), ImVec2(b.x - 6, b.y - 6),
                    placeholderWords("", /*namedBeside=*/true, picturesOff), 11, 5);
    // The system's colour along the bottom (the look's own in the retro looks).
    const auto* system = library::GameSystem::named(game.systemID);
    uint32_t bar = system ? P::system(system->color) : P::faint();
    dl->AddRectFilled(ImVec2(a.x, b.y - 3), b, colour(bar));
}

}  // namespace

void InfoPanel::draw(ImDrawList* dl, const GamesDrawing& d, ImVec2 min, ImVec2 max, const Game* game, bool mixed,
                     bool overPicture, double now) {
    if (overPicture)
        dl->AddRectFilled(min, max, colour(P::background(), 0.55f));
    else
        dl->AddRectFilled(min, max, colour(P::panel()));
    // Both calls come before the return for a missing game: an empty shelf passes none, and the
    // lookup has to hear of that as well. They also come before details and asking are read below.
    lookup_.show(game ? std::optional<Game>(*game) : std::nullopt, now);
    lookup_.tick(now);
    if (!game) return;
    float w = max.x - min.x;
    bool narrow = panelNarrow(w);
    float head = static_cast<float>(panelHeadHeight(w));
    ImVec2 in(min.x + 14, min.y + 14), out(max.x - 14, max.y - 14);
    // Returns before the first clip rectangle is pushed, so pushes and pops stay paired. The
    // margins take 28 points, so a panel no wider or no higher than that shows just its
    // background.
    if (out.x <= in.x || out.y <= in.y) return;
    dl->PushClipRect(in, out, true);
    boxArt_.show(pictures_, *game, ArtKind::box);
    ImVec2 words;
    float wordsWidth;
    bool off = pictures_.picturesOff();
    // In a narrow panel the art spans the width, 120 high, with the words 8 below it. In a wide
    // one it is 124 by 172 and the words start at 138, which leaves a gap of 14.
    if (narrow) {
        boxArtView(dl, d, boxArt_.image(), *game, off, in, ImVec2(out.x, in.y + 120));
        words = ImVec2(in.x, in.y + 128);
        wordsWidth = out.x - in.x;
    } else {
        boxArtView(dl, d, boxArt_.image(), *game, off, in, ImVec2(in.x + 124, in.y + 172));
        words = ImVec2(in.x + 138, in.y);
        wordsWidth = out.x - words.x;
    }
    // The text column.
    const auto& details = lookup_.details();
    float y = words.y;
    // A second clip keeps the title and the facts within the head, however many lines they take,
    // so they cannot run into the synopsis.
    dl->PushClipRect(ImVec2(words.x, in.y), ImVec2(out.x, std::min(out.y, in.y + head)), true);
    y += leftLines(dl, d, 17, true, ImVec2(words.x, y), wordsWidth, panelTitle(*game, details), colour(P::text()), 3,
                   2) + 3;
    std::string subtitle = panelSubtitle(*game, details, mixed);
    if (!subtitle.empty()) {
        line(dl, d, 13, false, ImVec2(words.x, y), wordsWidth, subtitle, colour(P::secondary()));
        y += 16 + 3;
    }
    if (details) {
        float label = static_cast<float>(factLabelWidth(P::look()));
        for (auto [name, value] : {std::pair<const char*, const std::string*>{"Developer", &details->developer},
                                   {"Publisher", &details->publisher},
                                   {"Genre", &details->genre}}) {
            // An empty fact takes no row; the next one moves up into its place.
            if (value->empty()) continue;
            line(dl, d, 12, false, ImVec2(words.x, y), label, name, colour(P::faint()));
            line(dl, d, 12, false, ImVec2(words.x + label, y), wordsWidth - label, *value, colour(P::text()));
            y += 15 + 3;
        }
        if (details->rating) {
            y += 3;
            ratingStars(dl, ImVec2(words.x, y), *details->rating, 15);
        }
    } else if (lookup_.asking()) {
        line(dl, d, 12, false, ImVec2(words.x, y), wordsWidth, "Fetching game info\u2026", colour(P::faint()));
        y += 15 + 3;
    }
    // Without information the head holds the title and the subtitle only: a game the
    // service does not know is told by its name, with no facts.
    dl->PopClipRect();
    // The synopsis below the head.
    float top = in.y + head + 12;
    // In a panel too low for more than the head, the synopsis is neither wrapped nor scrolled.
    if (top < out.y) {
        std::string text = details ? details->description : std::string();
        float width = out.x - in.x;
        auto lines = wrap(d, 13, false, text, width);
        // Twenty lines are 360 points, so in a box of 200 the text has 160 to travel. The 18 must
        // match the step of the loop below, or the scroll would end short of the last line or run
        // past it.
        float textHeight = lines.size() * 18.0f;
        float box = out.y - top;
        double offset = synopsis_.offset(game->id, text, textHeight, box, now);
        dl->PushClipRect(ImVec2(in.x, top), out, true);
        float ly = top + static_cast<float>(offset);
        for (const auto& l : lines) {
            // Skips lines wholly outside the box; the clip rectangle trims those at its edges.
            if (ly + 18 >= top && ly <= out.y)
                line(dl, d, 13, false, ImVec2(in.x, ly), width + 1, l, colour(P::secondary()));
            ly += 18;
        }
        dl->PopClipRect();
    }
    dl->PopClipRect();
}

// ---------------------------------------------------------------------------------------
// The screen

double GamesScreenView::Scroll::at(double now) const {
    // A negative start marks a position at rest.
    if (start < 0) return to;
    double t = std::clamp((now - start) / 0.15, 0.0, 1.0);
    // Starts fast and slows down: from 0 to 100, half of the 0.15 s gives t = 0.5 and a position
    // of 75. The clamp holds both ends, so a finished glide needs no further step.
    return from + (to - from) * (1 - (1 - t) * (1 - t));
}

void GamesScreenView::Scroll::glide(double target, double now) {
    // This must come first, because at reads to and start, which the next lines overwrite. A glide
    // begun during another one thus sets out from where the content stands.
    from = at(now);
    to = target;
    start = now;
}

GamesScreenView::GamesScreenView(GamesScreenModel& model, PictureServices& pictures, InfoSource info,
                                 GamesDrawing drawing, std::function<CoverArt()> art)
    : model_(model), pictures_(pictures), drawing_(std::move(drawing)), art_(std::move(art)),
      panel_(pictures, std::move(info)), covers_(std::make_unique<CoverTextures>()) {}

// Defined where CoverTextures is a complete type, as the unique_ptr that owns it needs for the
// deletion.
GamesScreenView::~GamesScreenView() = default;

const std::string& GamesScreenView::title(const Game& game) {
    // Display titles are kept per library revision: only the games in view are asked.
    uint64_t revision = model_.revision();
    // Names may differ in a new revision, so the whole cache is dropped. References handed out
    // earlier die with it; copy a title that must last longer.
    if (revision != titlesRevision_) {
        titles_.clear();
        titlesRevision_ = revision;
    }
    auto it = titles_.find(game.id);
    if (it == titles_.end()) it = titles_.emplace(game.id, displayTitle(game)).first;
    return it->second;
}

int GamesScreenView::currentIndex() {
    // Looked up again only when the selection or the library changed, not every frame.
    uint64_t revision = model_.revision();
    const auto& games = model_.games();
    // The size test keeps a stale index from reaching past the end. The draw methods index games
    // with the result unchecked, which works because draw calls them just for a shelf that has
    // games.
    if (revision != indexRevision_ || model_.selected() != indexSelection_ || cachedIndex_ >= int(games.size())) {
        cachedIndex_ = indexOf(games, model_.selected());
        indexRevision_ = revision;
        indexSelection_ = model_.selected();
    }
    return cachedIndex_;
}

// Gives true once for a selection new to the view, since the call itself records it. Callers put
// it ahead of firstFrame_ in their conditions so that it runs in the first frame too; the other
// way round, the second frame would report the same selection as a change. A selection that is
// cleared is recorded but gives false.
bool GamesScreenView::followSelection(int) {
    bool changed = model_.selected() != shownSelection_ && model_.selected().has_value();
    shownSelection_ = model_.selected();
    return changed;
}

double GamesScreenView::wheelScroll(Scroll& scroll, ImVec2 min, ImVec2 max, double step, double most, double now) {
    const ImGuiIO& io = ImGui::GetIO();
    bool over = io.MousePos.x >= min.x && io.MousePos.y >= min.y && io.MousePos.x < max.x && io.MousePos.y < max.y;
    if (over && io.MouseWheel != 0 && ImGui::IsWindowHovered()) {
        // Turning the wheel up is positive and lowers the offset: with the list's step of 108, one
        // notch leads from 300 to 192. The position is set at rest, as a glide still running would
        // pull the content away again.
        double to = std::clamp(scroll.at(now) - io.MouseWheel * step, 0.0, most);
        scroll = {to, to, to, -1};
    }
    // A finger that went down in the area and moved past 8 points carries the content
    // (its lines and cards then take no tap).
    const ImVec2 down = io.MouseClickedPos[0];
    // The place of the press decides, not the present one, so a drag may leave the area and still
    // carry the content.
    bool from = down.x >= min.x && down.y >= min.y && down.x < max.x && down.y < max.y;
    // The pressed line or card is an active item, and without this flag IsWindowHovered would be
    // false while it is held.
    if (from && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 8) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        double to = std::clamp(scroll.at(now) - io.MouseDelta.y, 0.0, most);
        scroll = {to, to, to, -1};
    }
    double at = scroll.at(now);
    // The stored position may lie beyond the end once the content has shrunk or the area has
    // grown, so the result is clamped again.
    return std::clamp(at, 0.0, most);
}

// The draw methods hold references into the model's games while they handle touches, so an action
// that may change the list has to wait. For the same reason the queued lambdas carry a copy of the
// game.
void GamesScreenView::later(std::function<void()> action) {
    if (drawing_.later)
        drawing_.later(std::move(action));
    else
        pending_.push_back(std::move(action));
}

void GamesScreenView::runPending() {
    // Moved out first, so an action that queues another does not disturb the loop; the new one
    // waits for the next call.
    auto actions = std::move(pending_);
    pending_.clear();
    for (auto& a : actions) a();
}

// Slots go by position in the list, not by game. When the list shifts, the key passed to load
// tells the slot that another game stands there.
PictureSlot& GamesScreenView::slotAt(int index) {
    auto& slot = slots_[index];
    if (!slot) slot = std::make_unique<PictureSlot>();
    return *slot;
}

// An inverted range such as 0 to -1 empties the map, which is how callers drop the lot when
// nothing is in view.
void GamesScreenView::keepSlots(int first, int last) {
    // Cards and covers that left the view drop their slots, and with them their loads.
    for (auto it = slots_.begin(); it != slots_.end();)
        it = it->first < first || it->first > last ? slots_.erase(it) : std::next(it);
}

// Unlike slotAt this creates no slot, so asking about a game out of view leaves the map as it is.
PicturePtr GamesScreenView::pictureAt(int index) const {
    auto it = slots_.find(index);
    return it == slots_.end() ? nullptr : it->second->image();
}

void GamesScreenView::drawToast(ImDrawList* dl, ImVec2 min, ImVec2 max, double now) {
    ui::drawToast(dl, face(drawing_, 20, true), min, max, model_.toast(), now);
}

void GamesScreenView::drawEmpty(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    std::string text = model_.emptyText();
    // Leaves 24 points of margin on either side. Lines are 19 apart, so a block of two starts 19
    // above the middle.
    float width = max.x - min.x - 48;
    auto lines = wrap(drawing_, 16, false, text, width);
    float y = (min.y + max.y) / 2 - lines.size() * 19.0f / 2;
    for (const auto& l : lines) {
        float lw = textWidth(drawing_, 16, false, l);
        line(dl, drawing_, 16, false, ImVec2((min.x + max.x - lw) / 2, y), lw + 1, l, colour(P::secondary()));
        y += 19;
    }
}

void GamesScreenView::draw(ImDrawList* dl, ImVec2 min, ImVec2 max, bool upright, double now) {
    // Counts the lines, cards, plates or covers built in this frame.
    built_ = 0;
    int layout = model_.layout();
    CoverArt art = art_ ? art_() : CoverArt::box3d;
    if (layout != layout_ || art != slotsArt_) {
        // Another view kind or picture choice: the pictures of the old one are not wanted.
        slots_.clear();
        layout_ = layout;
        slotsArt_ = art;
        firstFrame_ = true;
    }
    // firstFrame_ stays set on this path, so the first frame that has an area still places the
    // content without a glide.
    if (!(max.x > min.x) || !(max.y > min.y)) return;
    dl->PushClipRect(min, max, true);
    if (model_.games().empty()) {
        slots_.clear();
        drawEmpty(dl, min, max);
        if (layout == kList || layout == kCarouselLeft || layout == kCarouselRight)
            panel_.draw(dl, drawing_, min, min, nullptr, model_.mixed(), false, now);  // no lookup runs
    } else {
        switch (layout) {
        case kGrid: drawGrid(dl, min, max, now); break;
        case kCarouselLeft: drawCarousel(dl, min, max, upright, true, now); break;
        case kCarouselRight: drawCarousel(dl, min, max, upright, false, now); break;
        case kCoverFlow: drawCoverFlow(dl, min, max, now); break;
        default: drawList(dl, min, max, upright, now); break;
        }
    }
    dl->PopClipRect();
    firstFrame_ = false;
    // Comes after the views, which mark the covers in use by asking for their textures. The
    // actions follow last, when no draw method holds a game by reference.
    covers_->endFrame();
    runPending();
}

// The list beside (or above) the information panel.
void GamesScreenView::drawList(ImDrawList* dl, ImVec2 min, ImVec2 max, bool upright, double now) {
    const auto& games = model_.games();
    const int count = static_cast<int>(games.size());
    float w = max.x - min.x, h = max.y - min.y;
    float panel = static_cast<float>(listPanelSize(w, h, upright));
    // Upright, the panel takes the full width at the bottom; otherwise it takes the full height at
    // the right.
    ImVec2 listMax = upright ? ImVec2(max.x, max.y - panel) : ImVec2(max.x - panel, max.y);
    ImVec2 panelMin = upright ? ImVec2(min.x, max.y - panel) : ImVec2(max.x - panel, min.y);
    // The current game: the selected one, or the first while none of the shelf's games
    // is selected (the screen appeared before the scan brought them, say).
    int index = currentIndex();
    const Game* selected = &games[size_t(index)];
    panel_.draw(dl, drawing_, panelMin, max, selected, model_.mixed(), false, now);

    const float row = 36;
    float lh = listMax.y - min.y;
    // A hundred games make 3600 points, so with 600 in view the offset ends at 3000. A list
    // shorter than its area stays at 0.
    double most = std::max(0.0, count * double(row) - lh);
    if (followSelection(index) || firstFrame_) {
        double target = std::clamp(scrollIntoView(list_.at(now), lh, index * double(row), row), 0.0, most);
        // The first frame sets the position outright. Later changes glide, and a line already in
        // view leaves the target where it is and starts nothing.
        if (firstFrame_) list_ = {target, target, target, -1};
        else if (target != list_.at(now)) list_.glide(target, now);
    }
    // Called after the glide is set up, so a wheel or finger in the same frame has the last word.
    double offset = wheelScroll(list_, min, listMax, row * 3, most, now);
    auto range = rowsInView(offset, lh, 0, row, count, 1);
    dl->PushClipRect(min, listMax, true);
    for (int i = range.first; i <= range.last && !range.empty(); ++i) {
        const Game& g = games[size_t(i)];
        float y = min.y + i * row - static_cast<float>(offset);
        bool sel = selected && selected->id == g.id;
        ImVec2 a(min.x, y), b(listMax.x, y + row);
        ++built_;
        if (sel) {
            dl->AddRectFilled(a, b, colour(P::highlight()));
            dl->AddRectFilled(a, ImVec2(a.x + 4, b.y), colour(P::accent()));
        }
        std::string side;
        // On a mixed shelf the right edge tells the game's system, otherwise its region. If that
        // is not known, side stays empty and takes no width.
        if (model_.mixed()) {
            if (const auto* system = library::GameSystem::named(g.systemID)) side = system->shortName;
        } else if (auto region = library::Titles::region(g.canonical)) {
            side = *region;
        }
        float sideW = side.empty() ? 0 : textWidth(drawing_, 12, false, side);
        float titleX = a.x + 16, titleRoom = b.x - 14 - sideW - 10 - titleX;
        // The star's 13 points and a gap of 7 come off the title's room, so a long title is cut in
        // time. The star then follows the width that line really drew, not the room it had.
        float star = g.favorite ? 13 + 7 : 0;
        float tw = line(dl, drawing_, 16, sel, ImVec2(titleX, y + 9), titleRoom - star, title(g),
                        colour(P::text(), sel ? 1 : 0.82f));
        if (g.favorite) favouriteStar(dl, ImVec2(titleX + tw + 7 + 6.5f, y + row / 2), 13);
        if (!side.empty()) line(dl, drawing_, 12, false, ImVec2(b.x - 14 - sideW, y + 11), sideW + 1, side, colour(P::faint()));
        switch (touched("line", i, a, b)) {
        case Touch::tap: later([this, copy = g] { model_.tap(copy); }); break;
        case Touch::longPress: later([this, copy = g] { model_.options(copy); }); break;
        case Touch::none: break;
        }
    }
    scrollIndicator(dl, min, listMax, offset, count * row);
    dl->PopClipRect();
}

// The grid of cards.
void GamesScreenView::drawGrid(ImDrawList* dl, ImVec2 min, ImVec2 max, double now) {
    const auto& games = model_.games();
    const int count = static_cast<int>(games.size());
    CoverArt art = slotsArt_;
    float w = max.x - min.x, h = max.y - min.y;
    int columns = gridColumns(w, art);
    model_.setGridColumns(columns);
    // Ten points stay free at either side: a width of 820 with 4 columns gives cells of 200 and
    // cards 190 wide.
    float cell = (w - 20) / columns;
    float pw = std::max(1.0f, cell - 10), ph = pw / static_cast<float>(cardRatio(art));
    float card = ph + 5 + 3 + 13 + 2 + 5;
    // Rounds up, so a last row that is partly filled counts: 10 games in 4 columns are 13 / 4 = 3
    // rows.
    int rows = (count + columns - 1) / columns;
    double most = std::max(0.0, 16 + rows * double(card) - h);
    int index = currentIndex();
    if (followSelection(index) || firstFrame_) {
        double top = 8 + (index / columns) * double(card);
        double target = std::clamp(scrollIntoView(grid_.at(now), h, top, card), 0.0, most);
        if (firstFrame_) grid_ = {target, target, target, -1};
        else if (target != grid_.at(now)) grid_.glide(target, now);
    }
    double offset = wheelScroll(grid_, min, max, card, most, now);
    auto range = rowsInView(offset, h, 8, card, rows, 0);
    int first = range.empty() ? 0 : range.first * columns;
    // With 10 games in 4 columns, rows 1 to 2 hold the games 4 to 9: the last row would run to 11
    // and is held to the count. An empty range gives 0 to -1, which drops the slots and skips the
    // loop.
    int last = range.empty() ? -1 : std::min(count - 1, (range.last + 1) * columns - 1);
    keepSlots(first, last);
    PictureServices* services = &pictures_;
    bool off = pictures_.picturesOff();
    for (int i = first; i <= last; ++i) {
        const Game& g = games[size_t(i)];
        int r = i / columns, c = i % columns;
        ImVec2 cellMin(min.x + 10 + c * cell, min.y + 8 + r * card - static_cast<float>(offset));
        ImVec2 a(cellMin.x + 5, cellMin.y + 5), b(a.x + pw, a.y + ph);
        bool sel = i == index;
        ++built_;
        PictureSlot& slot = slotAt(i);
        // The job takes copies of the game and the picture choice, so it does not depend on the
        // list staying as it is.
        slot.load(artKey(g, art), [services, g, art](std::stop_token stop) { return loadArt(*services, g, art, stop); });
        const PicturePtr& image = slot.image();
        // A 3D box with a picture stands without a card behind it; other pictures and the
        // placeholder get one.
        if (!(art == CoverArt::box3d && image)) dl->AddRectFilled(a, b, colour(P::panel()), kCardCorner);
        if (image && drawing_.picture) {
            // With CoverArt::snap the picture fills the card. Others are inset by 4, and their
            // corner radius shrinks to 6 - 4 = 2, so it runs parallel to the card's corner.
            float inset = art == CoverArt::snap ? 0 : 4;
            ImVec2 pa(a.x + inset, a.y + inset), pb(b.x - inset, b.y - inset);
            // The card is a rounded rectangle of radius 6: the picture keeps inside it.
            if (drawing_.roundedPicture)
                drawing_.roundedPicture(dl, image, pa, pb, art == CoverArt::snap, kCardCorner - inset,
                                        ImDrawFlags_RoundCornersAll);
            else
                drawing_.picture(dl, image, pa, pb, art == CoverArt::snap);
        } else {
            drawPlaceholder(dl, drawing_, ImVec2(a.x + 6, a.y + 6), ImVec2(b.x - 6, b.y - 6),
                            placeholderWords(title(g), false, off), 11, 5);
        }
        // Comes after the picture, which could otherwise cover the inner part of the outline.
        if (sel) dl->AddRect(a, b, colour(P::accent()), kCardCorner, 0, 3);
        if (g.favorite) favouriteStar(dl, ImVec2(b.x - 5 - 7.5f, a.y + 5 + 7.5f), 15);
        line(dl, drawing_, 10, false, ImVec2(a.x + 2, b.y + 3), pw - 4, title(g),
             colour(sel ? P::text() : P::secondary()));
        // The whole cell takes the touch, title and gaps included, so neighbouring areas meet
        // without dead space between them.
        switch (touched("card", i, cellMin, ImVec2(cellMin.x + cell, cellMin.y + card))) {
        case Touch::tap: later([this, copy = g] { model_.tap(copy); }); break;
        case Touch::longPress: later([this, copy = g] { model_.options(copy); }); break;
        case Touch::none: break;
        }
    }
    scrollIndicator(dl, min, max, offset, 16 + rows * card);
}

// A column of title plates that rests with one plate in the middle, beside the panel.
void GamesScreenView::drawCarousel(ImDrawList* dl, ImVec2 min, ImVec2 max, bool upright, bool left, double now) {
    const auto& games = model_.games();
    const int count = static_cast<int>(games.size());
    float w = max.x - min.x, h = max.y - min.y;
    float column = static_cast<float>(carouselColumnWidth(w, upright));
    ImVec2 colMin = left ? min : ImVec2(max.x - column, min.y);
    ImVec2 colMax(colMin.x + column, max.y);
    int index = currentIndex();
    panel_.draw(dl, drawing_, left ? ImVec2(colMax.x, min.y) : min, left ? max : ImVec2(colMin.x, max.y),
                &games[size_t(index)], model_.mixed(), true, now);

    if (followSelection(index) || firstFrame_) wheel_.follow(index, firstFrame_ ? 0 : 0.2, now);
    // The column follows the finger; when it lifts, the plate it comes to rest on is
    // the selection.
    auto drag = dragArea("column", colMin, colMax);
    // A finger moving down brings earlier plates into view, so the offset falls: hence the minus
    // here and at the release.
    if (drag.moving) wheel_.drag(-drag.delta.y, now);
    if (drag.released && drag.moved) {
        if (auto rest = wheel_.release(-drag.velocity.y, now, count, 0.2)) {
            model_.select(games[size_t(*rest)].id);
            // Recorded at once, so followSelection does not take this choice for a change in the
            // next frame and move the column a second time.
            shownSelection_ = model_.selected();
        }
    }
    double offset = wheel_.offset(now);
    float mid = (colMin.y + colMax.y) / 2;
    if (drag.released && !drag.moved) {
        // Inverts the placing below, where plate i is centred at mid + i * kPlate - offset. With
        // the offset at 3 * kPlate, a tap one plate under the middle gives 4. The bounds test is
        // needed because the column is empty before the first plate and after the last.
        long i = roundAway((drag.at.y - mid + offset) / kPlate);
        if (i >= 0 && i < count) {
            Game copy = games[size_t(i)];
            later([this, copy] { model_.tap(copy); });
        }
    }
    // Takes one plate more at each end than the height needs, held to the list.
    int first = std::max(0, static_cast<int>(std::floor((offset - h / 2) / kPlate)) - 1);
    int last = std::min(count - 1, static_cast<int>(std::ceil((offset + h / 2) / kPlate)) + 1);
    for (int i = first; i <= last; ++i) {
        const Game& g = games[size_t(i)];
        float cy = mid + static_cast<float>(i * kPlate - offset);
        bool sel = i == index;
        ++built_;
        ImVec2 a(colMin.x + 8, cy - 26), b(colMax.x - 8, cy + 26);
        if (sel) {
            dl->AddRectFilled(a, b, colour(P::panel(), 0.82f), 14);
            dl->AddRect(a, b, colour(P::accent()), 14, 0, 2);
        }
        float size = sel ? 17 : 15;
        float room = b.x - a.x - 28 - (g.favorite ? 13 + 6 : 0);
        auto lines = wrap(drawing_, size, sel, title(g), room);
        // A plate has room for two lines: the second takes on the third and is cut, so the
        // ellipsis shows that the title goes on.
        if (lines.size() > 2) {
            std::string joined = lines[1] + " " + lines[2];
            lines.resize(2);
            lines[1] = cut(drawing_, size, sel, joined, room);
        }
        float lineH = size + 3;
        float ty = cy - lines.size() * lineH / 2;
        float widest = 0;
        for (const auto& l : lines) widest = std::max(widest, textWidth(drawing_, size, sel, l));
        ImU32 ink = colour(P::text(), sel ? 1 : 0.7f);
        // On the right the star stands at the plate's edge and the lines end 19 points before it.
        // On the left the lines start at the edge and the star follows the widest of them.
        float starRoom = g.favorite ? 13 + 6 : 0;
        for (const auto& l : lines) {
            float lw = textWidth(drawing_, size, sel, l);
            float x = left ? a.x + 14 : b.x - 14 - starRoom - lw;
            line(dl, drawing_, size, sel, ImVec2(x, ty), lw + 1, l, ink);
            ty += lineH;
        }
        if (g.favorite) {
            float x = left ? a.x + 14 + widest + 6 : b.x - 14 - 13;
            favouriteStar(dl, ImVec2(x + 6.5f, cy), 13);
        }
    }
}

// Expects the whole distance since the press, not the step of one frame.
void GamesScreenView::coverDrag(double dx, int count) { row_.dragChanged(dx, count); }

void GamesScreenView::coverRelease(double predicted, double now) {
    const auto& games = model_.games();
    int index = currentIndex();
    if (auto target = row_.dragEnded(predicted, index, static_cast<int>(games.size()), now)) {
        model_.select(games[size_t(*target)].id);
        // Recorded at once, so the next frame's followSelection sees no change and no glideTo is
        // laid over the end of the drag.
        shownSelection_ = model_.selected();
    }
}

// The row of covers in perspective with the selected game's title under it.
void GamesScreenView::drawCoverFlow(ImDrawList* dl, ImVec2 min, ImVec2 max, double now) {
    const auto& games = model_.games();
    const int count = static_cast<int>(games.size());
    CoverArt art = slotsArt_;
    float w = max.x - min.x, h = max.y - min.y;
    row_.layout(w, h, art == CoverArt::snap);
    const auto& geometry = row_.geometry();
    if (!geometry) {  // no room for a picture: nothing drawn, drags ignored
        keepSlots(0, -1);
        return;
    }
    int index = currentIndex();
    // Must be read before followSelection, which overwrites shownSelection_; the glide needs the
    // place it starts from.
    int before = shownSelection_ ? indexOf(games, shownSelection_) : index;
    if (followSelection(index) && !firstFrame_ && before != index) row_.glideTo(before, index, now);

    const auto& spread = geometry->spread;
    float tall = static_cast<float>(geometry->tall), cover = static_cast<float>(spread.cover);
    std::string name = title(games[size_t(index)]);
    auto nameLines = wrap(drawing_, 20, true, name, w - 48);
    if (nameLines.size() > 2) nameLines.resize(2);
    float titleH = 8 + nameLines.size() * 24.0f;
    float rowH = 1.4f * tall;
    // Centres the row and the title as one block. With tall at 200, one title line and a height of
    // 500, the row takes 280 and the title 32, so the row starts 94 down.
    float rowTop = min.y + (h - rowH - titleH) / 2;
    ImVec2 centre((min.x + max.x) / 2, rowTop + rowH / 2);

    // The whole row takes the drag, also where no picture is drawn.
    auto drag = dragArea("row", ImVec2(min.x, rowTop), ImVec2(max.x, rowTop + rowH));
    // The drag is applied before the position is read, so the covers follow the finger in the same
    // frame.
    if (drag.moving) coverDrag(drag.total.x, count);
    // A flick is carried on for a quarter of a second: 120 points to the left at 400 points a
    // second count as 220.
    if (drag.released && drag.moved) coverRelease(drag.total.x + drag.velocity.x * 0.25, now);

    double position = row_.position(index, now);
    auto range = drawnRange(position, spread.reach, count);
    keepSlots(range.first, range.last);
    std::vector<std::pair<int, CoverPlacement>> drawn;
    for (int i = range.first; i <= range.last && !range.empty(); ++i) drawn.emplace_back(i, placeCover(i, position, spread));
    // Covers of a higher order are painted later and so lie on top. The stable sort leaves equal
    // ones in list order, which keeps their overlap the same from frame to frame.
    std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    PictureServices* services = &pictures_;
    int texW = static_cast<int>(std::lround(cover)), texH = static_cast<int>(std::lround(tall));
    bool off = pictures_.picturesOff();
    for (const auto& [i, place] : drawn) {
        const Game& g = games[size_t(i)];
        ++built_;
        PictureSlot& slot = slotAt(i);
        std::string key = artKey(g, art);
        slot.load(key, [services, g, art](std::stop_token stop) { return loadArt(*services, g, art, stop); });
        PicturePtr image = slot.image();
        PlaceholderWords words = placeholderWords(title(g), false, off);
        // The painting lambda below holds words by reference, so it has to run within the texture
        // call. It paints from (0, 0), as the texture has its own coordinates and drawCover puts
        // it in place.
        GamesDrawing* d = &drawing_;
        // The placeholder's texture is painted again when the server setting changes.
        ImTextureID texture = covers_->texture(off ? key + "|off" : key, image, texW, texH,
                                               [d, image, &words](ImDrawList* l, ImVec2 size) {
            if (image && d->picture) {
                d->picture(l, image, ImVec2(0, 0), size, false);
            } else {
                l->AddRectFilled(ImVec2(0, 0), size, colour(P::panel()), 6);
                drawPlaceholder(l, *d, ImVec2(8, 8), ImVec2(size.x - 8, size.y - 8), words, 12, 12);
            }
        });
        drawCover(dl, {texture, centre, cover, tall, 16}, place);
    }
    if (drag.released && !drag.moved) {
        // A tap: the cover in front under the finger; the middle one starts its game, also
        // while nothing is selected yet and the first game stands there as the current one.
        for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
            // Goes through the covers against the painting order, so where they overlap, the one
            // on top takes the tap.
            const auto& place = it->second;
            // A turned cover looks narrower: one 200 wide at 60 degrees has a half width of 50.
            // The floor of 0.3 leaves it 30 at 80 degrees, where the cosine alone would give 17.
            double halfW = cover * place.scale * std::max(0.3, std::cos(place.angle * M_PI / 180)) / 2;
            double halfH = tall * place.scale * 0.65;
            double cx = centre.x + place.offset;
            if (std::abs(drag.at.x - cx) <= halfW && std::abs(drag.at.y - centre.y) <= halfH) {
                int i = it->first;
                if (i == index) {
                    Game copy = games[size_t(i)];
                    later([this, copy] { model_.play(copy); });
                } else {
                    // shownSelection_ is left alone here, unlike after a drag: the next frame then
                    // sees the change and glides to the tapped cover.
                    model_.select(games[size_t(i)].id);
                }
                break;
            }
        }
    }
    float ty = rowTop + rowH + 8;
    for (const auto& l : nameLines) {
        float lw = textWidth(drawing_, 20, true, l);
        line(dl, drawing_, 20, true, ImVec2(centre.x - lw / 2, ty), lw + 1, l, colour(P::text()));
        ty += 24;
    }
}

}  // namespace vantile::screens::ui
