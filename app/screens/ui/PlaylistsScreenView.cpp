/*
 * Draws the playlists list in immediate mode: each frame `draw` works out which rows meet the
 * visible band, paints them and hands their taps to `later`. Row numbers are shared with the
 * model's selection, with row 0 for the new-playlist row and row r for playlist r - 1. Two caches
 * live between frames: `facts_`, emptied when the model's revision changes, and `tiles_`, swept at
 * the end of `draw` of whatever that frame did not use.
 */
#include "app/screens/ui/PlaylistsScreenView.hpp"

#include "app/shell/Palette.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::screens::ui {

using shell::Palette::accent;
using shell::Weight;

// Runs for each visible tile in each frame. The load captures the services pointer and a copy of
// the game, not `this`, so the task never reads the thumb, which may be destroyed when its row
// scrolls away.
void CoverThumb::show(const library::Game& game) {
    PictureServices* services = &services_;
    slot_.load(thumbKey(game), [services, game](std::stop_token stop) {
        return services->boxArt(game, ArtKind::box, stop);
    });
}

namespace {
// The tile's ground before its picture comes: a shade raised above the selected row's
// highlight, towards the faint text colour, in every look.
uint32_t raised() {
    // Mixes the low three bytes one by one, 65 parts highlight to 35 parts faint: bytes 100 and
    // 200 give (6500 + 7000) / 100 = 135. Working per byte keeps one channel from carrying into
    // the next.
    uint32_t a = shell::Palette::highlight(), b = shell::Palette::faint(), out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * 65 + cb * 35) / 100) << shift;
    }
    return out;
}

// The text cut to `room` points with "…" at the end (whole UTF-8 characters).
std::string fitted(Canvas& canvas, const std::string& s, float size, Weight weight, float room) {
    // Text that fits is returned whole, so the ellipsis appears only after a real cut.
    if (canvas.textWidth(s, size, weight) <= room) return s;
    std::string cut = s;
    while (!cut.empty()) {
        uint8_t last;
        do {  // one whole character: its continuation bytes, then its lead
            last = uint8_t(cut.back());
            cut.pop_back();
        } while (!cut.empty() && (last & 0xC0) == 0x80);
        // The ellipsis is measured together with the cut text, since it takes up room too.
        if (canvas.textWidth(cut + "\u2026", size, weight) <= room) return cut + "\u2026";
    }
    // Reached when not even one character and the ellipsis fit, which includes a negative `room`
    // on a very narrow row.
    return "";
}

}  // namespace

// The ground is painted first, so the tile keeps its shape while there is no picture and the
// picture covers it later.
void CoverThumb::draw(Canvas& canvas, float x, float y) const {
    Box box{x, y, kWidth, kHeight};
    canvas.fill(box, raised(), kCorner);
    if (slot_.image()) canvas.picture(slot_.image(), box, kCorner);
}

// Half-open range: with 64-point rows, offset 100 and height 200 give floor(1.56) = 1 and
// ceil(4.69) = 5, so rows 1 to 4 are drawn, partly visible ones included.
std::pair<int, int> PlaylistsScreenView::rowsInView(float offset, float viewHeight, int rows) {
    // Written as `!(viewHeight > 0)` so that NaN is turned away as well as zero and negative
    // heights.
    if (rows <= 0 || !(viewHeight > 0) || !std::isfinite(offset) || !std::isfinite(viewHeight)) return {0, 0};
    double first = std::floor(std::max(0.0f, offset) / kRowHeight);
    double end = std::ceil((std::max(0.0f, offset) + viewHeight) / kRowHeight);
    // Clamped while still a double, because casting a value too large for int is undefined. An
    // offset past the end gives {rows, rows}, an empty range.
    int a = static_cast<int>(std::min<double>(first, rows));
    int b = static_cast<int>(std::min<double>(end, rows));
    return {a, std::max(a, b)};
}

const CoverThumb* PlaylistsScreenView::tile(const std::string& playlistID, int index) const {
    auto it = tiles_.find(playlistID + "#" + std::to_string(index));
    return it == tiles_.end() ? nullptr : it->second.thumb.get();
}

void PlaylistsScreenView::rowChrome(Canvas& canvas, float x, float y, float width, bool selected) {
    if (!selected) return;
    canvas.fill({x, y, width, kRowHeight}, shell::Palette::highlight());
    canvas.fill({x, y, 4, kRowHeight}, accent());
}

void PlaylistsScreenView::drawNewRow(Canvas& canvas, float x, float y, float width, bool selected) {
    rowChrome(canvas, x, y, width, selected);
    float left = x + 4 + 18, mid = y + kRowHeight / 2;
    canvas.text(left, mid - 17, "+", 26, Weight::bold, accent());
    canvas.text(left + 30, mid - 11, "New Playlist", 17, Weight::semibold, accent());
    const char* tip = "A game's Options adds it to one";
    float tw = canvas.textWidth(tip, 12, Weight::regular);
    float right = x + width - 18;
    // The tip gives way to the title on a narrow screen.
    if (right - tw > left + 30 + canvas.textWidth("New Playlist", 17, Weight::semibold) + 12)
        canvas.text(right - tw, mid - 8, tip, 12, Weight::regular, shell::Palette::faint());
}

void PlaylistsScreenView::drawPlaylistRow(Canvas& canvas, float x, float y, float width, const Playlist& playlist,
                                          bool selected) {
    rowChrome(canvas, x, y, width, selected);
    // The reference stays good through the row: `facts_` is emptied only at the start of `draw`,
    // and an unordered_map keeps its elements in place when it grows.
    const RowFacts& f = facts(playlist);
    const auto& games = f.first;
    size_t shown = games.size();
    // Five tiles take 5 * 36 + 4 * 4 = 196 points. The zero case is split off because `shown - 1`
    // is unsigned and would wrap.
    float tilesWidth = shown == 0 ? 0 : shown * CoverThumb::kWidth + (shown - 1) * kTileGap;
    float left = x + 4 + 18, right = x + width - 18, mid = y + kRowHeight / 2;
    // In a row 400 wide at x 0, five tiles start at 382 - 196 = 186, which leaves the name 186 -
    // 12 - 22 = 152 points.
    float tx = right - tilesWidth, room = tx - (shown ? 12 : 0) - left;
    canvas.text(left, mid - 20, fitted(canvas, playlist.name, 17, Weight::medium, room), 17, Weight::medium,
                shell::Palette::text());
    canvas.text(left, mid + 3, gameCountText(f.count), 13, Weight::regular, shell::Palette::secondary());
    for (size_t k = 0; k < shown; ++k) {
        auto& t = tiles_[playlist.id + "#" + std::to_string(k)];
        if (!t.thumb) t.thumb = std::make_unique<CoverThumb>(services_, pool_, main_);
        // Spares the tile from the sweep at the end of `draw`.
        t.seen = true;
        t.thumb->show(games[k]);
        t.thumb->draw(canvas, tx + k * (CoverThumb::kWidth + kTileGap), mid - CoverThumb::kHeight / 2);
    }
}

const PlaylistsScreenView::RowFacts& PlaylistsScreenView::facts(const Playlist& playlist) {
    auto it = facts_.find(playlist.id);
    if (it != facts_.end()) return it->second;
    RowFacts f;
    auto games = model_.games(playlist);
    // Counted before the cut below, so the row shows the full number of games while only the first
    // five are kept.
    f.count = games.size();
    games.resize(std::min<size_t>(games.size(), kTilesPerRow));
    f.first = std::move(games);
    return facts_.emplace(playlist.id, std::move(f)).first->second;
}

void PlaylistsScreenView::draw(Canvas& canvas, float x, float width, float top, float viewTop, float viewHeight,
                               const std::function<void(std::function<void()>)>& later) {
    for (auto& [key, t] : tiles_) t.seen = false;
    // Must come before any row is drawn, as the rows read their counts and games from this cache.
    if (uint64_t revision = model_.revision(); revision != factsRevision_) {
        facts_.clear();
        factsRevision_ = revision;
    }
    // Taps act after the frame, so the list stays as it is while it is drawn.
    const auto& lists = model_.playlists();
    int rows = 1 + static_cast<int>(lists.size());
    int selected = model_.selection();
    auto [first, end] = rowsInView(viewTop - top, viewHeight, rows);
    PlaylistsScreenModel* model = &model_;
    for (int r = first; r < end; ++r) {
        float y = top + r * kRowHeight;
        Box box{x, y, width, kRowHeight};
        if (r == 0) {
            drawNewRow(canvas, x, y, width, selected == 0);
            // A tap only: the row has no long-press action (it has no options to offer).
            if (canvas.touch("new-playlist", box) == Touch::tap) later([model] { model->newPlaylist(); });
            continue;
        }
        const Playlist& p = lists[static_cast<size_t>(r - 1)];
        drawPlaylistRow(canvas, x, y, width, p, selected == r);
        Touch touch = canvas.touch("playlist:" + p.id, box);
        if (touch == Touch::none) continue;
        // Captures the playlist by value: the action runs later, when the model's list may have
        // changed. Selection moves first, then a tap opens the playlist and any other touch shows
        // its options.
        later([model, r, p, touch] {
            model->setSelection(r);
            if (touch == Touch::tap)
                model->open(p);
            else
                model->options(p);
        });
    }
    // Tiles of rows gone from view stop loading.
    std::erase_if(tiles_, [](const auto& entry) { return !entry.second.seen; });
}

}  // namespace vantile::screens::ui
