#include "app/screens/ShelfFacts.hpp"

#include "app/screens/ShelfTexts.hpp"
#include "app/shell/SystemTheme.hpp"

namespace vantile::screens {

void ShelfFacts::revise(uint64_t revision) {
    if (revision_ == revision) return;
    revision_ = revision;
    entries_.clear();
}

int ShelfFacts::count(const shell::Shelf& shelf) {
    auto& e = entry(shelf);
    if (!e.count) e.count = sources_.count ? sources_.count(shelf) : 0;
    return *e.count;
}

const std::vector<library::Game>& ShelfFacts::covers(const shell::Shelf& shelf) {
    auto& e = entry(shelf);
    if (!e.covers) e.covers = sources_.covers ? sources_.covers(shelf.id) : std::vector<library::Game>();
    return *e.covers;
}

const std::optional<std::string>& ShelfFacts::badge(const shell::Shelf& shelf) {
    int n = count(shelf);
    auto& e = entry(shelf);
    if (!e.badge) e.badge = shell::countText(shelf, n);
    return *e.badge;
}

const std::string& ShelfFacts::detail(const shell::Shelf& shelf) {
    int n = count(shelf);
    auto& e = entry(shelf);
    // A game's detail names "today" or "yesterday": the day it was built on, so a
    // game shelf's detail is rebuilt each time.
    if (!e.detail || shelf.game) e.detail = detailLine(shelf, n);
    return *e.detail;
}

}  // namespace vantile::screens
