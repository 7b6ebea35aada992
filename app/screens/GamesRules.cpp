/*
 * Answers the games screen's questions about layouts, moves and shelf steps from the arguments
 * alone; only BarNote keeps state. A saved layout number becomes a view kind, from which moveSize
 * gives a distance that moved applies to an index. BarNote is handed the time, so its callers must
 * keep to one clock.
 */
#include "app/screens/GamesRules.hpp"

#include <algorithm>

namespace vantile::screens {

int viewKind(int gamesLayout) {
    static constexpr int kinds[kGamesLayouts] = {kList, kGrid, kCarouselLeft, kCarouselRight, kCoverFlow,
                                                 kGrid, kList, kCarouselRight, kCarouselLeft};
    if (gamesLayout < 0) return kList;
    // A number past the table gets the view of its last entry, while a negative one gets the list.
    if (gamesLayout >= kGamesLayouts) return kCarouselLeft;
    return kinds[gamesLayout];
}

std::optional<std::string> layoutName(int gamesLayout) {
    static const char* const names[kGamesLayouts] = {"List", "Grid", "Carousel left", "Carousel right", "Cover Flow",
                                                     "8-bit", "Green phosphor", "Amber", "Monochrome"};
    if (gamesLayout < 0 || gamesLayout >= kGamesLayouts) return std::nullopt;
    return names[gamesLayout];
}

int nextLayout(int gamesLayout) {
    // Computed in a wider type: a stored INT_MAX must not overflow.
    long long n = gamesLayout >= 0 ? static_cast<long long>(gamesLayout) + 1 : 1;
    // Numbers past the table are folded back in: 12 gives 13 % 9 = 4.
    return static_cast<int>(n % kGamesLayouts);
}

int moveSize(int viewKind, bool vertical, int gridColumns) {
    switch (viewKind) {
    // With a column count of 0, up and down would go nowhere, hence the floor of 1.
    case kGrid: return vertical ? std::max(gridColumns, 1) : 1;
    case kCarouselLeft:
    case kCarouselRight: return vertical ? 1 : 10;
    case kCoverFlow: return vertical ? 10 : 1;
    default: return vertical ? 1 : 8;
    }
}

constexpr int kPageLines = 10;  // Page Up and Page Down: ten lines (rows of the grid) at a time

int moved(MenuCommand command, int index, int count, int viewKind, int gridColumns) {
    int sign = 0;
    bool vertical = false;
    switch (command) {
    case MenuCommand::up: sign = -1, vertical = true; break;
    case MenuCommand::down: sign = 1, vertical = true; break;
    case MenuCommand::left: sign = -1; break;
    case MenuCommand::right: sign = 1; break;
    case MenuCommand::pageUp: sign = -kPageLines, vertical = true; break;
    case MenuCommand::pageDown: sign = kPageLines, vertical = true; break;
    case MenuCommand::first: return 0;
    case MenuCommand::last: return std::max(count - 1, 0);
    default: return index;
    }
    // Must come before the clamp, whose upper bound would otherwise fall below its lower one.
    if (count <= 0) return 0;
    // The sign carries the page factor too: page down from index 3 in a grid of 5 columns aims at
    // 3 + 10 * 5 = 53, then is held to the last game.
    long long target = static_cast<long long>(index) + sign * static_cast<long long>(moveSize(viewKind, vertical, gridColumns));
    return static_cast<int>(std::clamp<long long>(target, 0, count - 1));
}

std::optional<Shelf> stepShelf(const std::vector<Shelf>& shelves, const std::string& key, int delta) {
    std::vector<const Shelf*> list;
    for (const auto& s : shelves)
        if (!s.game) list.push_back(&s);
    if (list.empty()) return std::nullopt;
    int n = static_cast<int>(list.size());
    int i = 0;
    for (int k = 0; k < n; ++k)
        if (list[static_cast<size_t>(k)]->id == key) {
            i = k;
            break;
        }
    // Adding n lifts a negative remainder: with 4 shelves, -1 from the first gives -1 % 4 = -1,
    // then 3.
    int j = ((i + delta) % n + n) % n;
    return *list[static_cast<size_t>(j)];
}

std::string stepKey(const Shelf& shelf) { return shelf.playlistID() ? "playlists" : shelf.id; }

void BarNote::set(const std::string& text, double now, bool again) {
    // Asks text(now) rather than text_, so a note that has run out counts as empty and the same
    // words start a new wait.
    if (text == this->text(now) && !again) return;
    text_ = text;
    since_ = now;
}

const std::string& BarNote::text(double now) {
    if (!text_.empty() && now - since_ >= kShownFor) text_.clear();
    return text_;
}

// An id no longer in the list gives 0, as an empty list does, so callers check for emptiness
// before indexing.
int indexOf(const std::vector<Game>& games, const std::optional<std::string>& selected) {
    if (!selected) return 0;
    for (size_t i = 0; i < games.size(); ++i)
        if (games[i].id == *selected) return static_cast<int>(i);
    return 0;
}

}  // namespace vantile::screens
