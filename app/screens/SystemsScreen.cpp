/*
 * Keeps the selected shelf as an id and turns menu commands and hint taps into calls on the host.
 * Moves and openings fetch the host's shelf list again and look the id up in it, so an index never
 * outlives the list it came from. show and refresh share the remembered ids: the first fills them,
 * the second compares against them to notice a changed library. Moves and lost selections both go
 * through setPosition, which tells the host of the new choice.
 */
#include "app/screens/SystemsScreen.hpp"

#include "app/screens/LineLayout.hpp"
#include "app/screens/ShelfCard.hpp"
#include "app/screens/SystemsCoverFlow.hpp"
#include "app/screens/SystemsFull.hpp"

#include <algorithm>

namespace vantile::screens {

using shell::Shelf;
using shell::SystemLayout;

namespace {
std::vector<std::string> idsOf(const std::vector<Shelf>& shelves) {
    std::vector<std::string> ids;
    ids.reserve(shelves.size());
    for (const auto& shelf : shelves) ids.push_back(shelf.id);
    return ids;
}
}  // namespace

double layoutDim(SystemLayout layout) {
    switch (layout) {
    case SystemLayout::line: return 0.45;
    case SystemLayout::grid: return 0.62;
    case SystemLayout::carouselLeft:
    case SystemLayout::carouselRight: return 0.5;
    case SystemLayout::full: return 0.3;
    case SystemLayout::coverFlow: return 0;
    }
    return 0;
}

HomeBackground background(SystemLayout layout) {
    return layout == SystemLayout::coverFlow ? HomeBackground::coverFlowGradient : HomeBackground::backdrop;
}

double selectionGlide(SystemLayout layout, bool tapped) {
    switch (layout) {
    case SystemLayout::full: return SystemsFull::kGlide;
    case SystemLayout::coverFlow: return SystemsCoverFlow::kGlide;
    case SystemLayout::line: return tapped ? LineLayout::kSelectAnimation : ShelfTile::kAnimation;
    case SystemLayout::grid:
    case SystemLayout::carouselLeft:
    case SystemLayout::carouselRight: return ShelfTile::kAnimation;
    }
    return ShelfTile::kAnimation;
}

int shelfIndex(const std::vector<Shelf>& shelves, const std::optional<std::string>& position) {
    if (!position) return 0;
    for (size_t i = 0; i < shelves.size(); ++i)
        if (shelves[i].id == *position) return static_cast<int>(i);
    return 0;
}

const Shelf* currentShelf(const std::vector<Shelf>& shelves, const std::optional<std::string>& position) {
    if (shelves.empty()) return nullptr;
    return &shelves[shelfIndex(shelves, position)];
}

void SystemsScreen::show() {
    auto shelves = host_.shelves();
    ids_ = idsOf(shelves);
    if (position_) return;
    position_ = host_.selectedShelfID();
    // This fallback is set directly and not through setPosition, so the host is told nothing until
    // a real change of selection.
    if (!position_ && !shelves.empty()) position_ = shelves.front().id;
}

void SystemsScreen::refresh() {
    auto ids = idsOf(host_.shelves());
    // This runs at every redraw, so an unchanged list must leave early. Only ids and their order
    // count; a shelf that changes its name but not its id is no change here.
    if (ids == ids_) return;
    ids_ = std::move(ids);
    // Without a position there is nothing to lose: shelfIndex already treats none as the first
    // shelf.
    if (!position_ || std::find(ids_.begin(), ids_.end(), *position_) != ids_.end()) return;
    setPosition(ids_.empty() ? std::nullopt : std::optional<std::string>(ids_.front()));
}

void SystemsScreen::setPosition(std::optional<std::string> id, double animation) {
    // Set before the early return, so choosing the same shelf again still replaces the glide time
    // of the previous change.
    animation_ = animation;
    if (id == position_) return;
    position_ = std::move(id);
    host_.setSelectedShelfID(position_);
}

void SystemsScreen::open(const Shelf& shelf) {
    if (shelf.game) {
        host_.launch(*shelf.game);
    } else if (shelf.id == "playlists") {
        host_.push(shell::Screen::playlists());
    } else {
        host_.push(shell::Screen::games(shelf));
    }
}

void SystemsScreen::changeTheme() {
    auto next = shell::nextTheme(host_.theme());
    host_.setTheme(next);
    toast_ = shell::label(next);
    ++toastCount_;
}

void SystemsScreen::move(int by) {
    auto shelves = host_.shelves();
    int last = static_cast<int>(shelves.size()) - 1;
    // Needs at least one shelf, which hear checks first; with none, target would be -1. With 6
    // shelves in 3 columns, down from index 4 asks for 7 and stops at 5, and up from 1 asks for -2
    // and stops at 0.
    int target = std::min(last, std::max(0, shelfIndex(shelves, position_) + by));
    setPosition(shelves[target].id, selectionGlide(shell::layout(host_.theme()), false));
}

void SystemsScreen::hear(session::MenuCommand command) {
    using session::MenuCommand;
    if (command == MenuCommand::settings) {
        host_.push(shell::Screen::settings());
        return;
    }
    // Like its hint, the theme command works on an empty library too.
    if (command == MenuCommand::theme) {
        changeTheme();
        return;
    }
    auto shelves = host_.shelves();
    if (shelves.empty()) return;
    bool grid = shell::layout(host_.theme()) == SystemLayout::grid;
    // A column count of 0 would make up and down stand still, hence the minimum of 1. Outside the
    // grid a row is one shelf, so up and down act like left and right.
    int row = grid ? std::max(1, host_.gridColumns()) : 1;
    switch (command) {
    case MenuCommand::up: move(-row); break;
    case MenuCommand::down: move(row); break;
    case MenuCommand::left:
    case MenuCommand::previous: move(-1); break;
    case MenuCommand::right:
    case MenuCommand::next: move(1); break;
    case MenuCommand::confirm: open(shelves[shelfIndex(shelves, position_)]); break;
    default: break;
    }
}

void SystemsScreen::tapHint(int index) {
    switch (index) {
    case 0:
        // currentShelf returns a pointer into this list, so the list is held in the if statement
        // and lives until open is done.
        if (auto shelves = host_.shelves(); const Shelf* shelf = currentShelf(shelves, position_)) open(*shelf);
        break;
    case 1: changeTheme(); break;
    case 2: host_.push(shell::Screen::settings()); break;
    default: break;
    }
}

}  // namespace vantile::screens
