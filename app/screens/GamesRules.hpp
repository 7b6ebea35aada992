#pragma once
// The games screen's tables: which view each games layout shows and its name, how far
// a controller move goes in each view, the shelf step of the games and playlists
// screens, and the bar note that clears itself. Pure rules, no drawing.

#include "app/screens/ShelfQueries.hpp"
#include "app/session/MenuInput.hpp"
#include "app/shell/Hint.hpp"
#include "app/shell/Palette.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantile::screens {

using session::MenuCommand;

// The view kinds: 0 list, 1 grid, 2 carousel on the left, 3 carousel on the right,
// 4 cover flow.
enum ViewKind { kList = 0, kGrid = 1, kCarouselLeft = 2, kCarouselRight = 3, kCoverFlow = 4 };

constexpr int kGamesLayouts = 9;
// The view a saved games layout shows (any integer; -1 is "never chosen").
int viewKind(int gamesLayout);
// "List" … "Monochrome" for 0 to 8; none for any other value.
std::optional<std::string> layoutName(int gamesLayout);
// The layout after `gamesLayout`; after 8 comes 0, and a layout never chosen gives 1.
int nextLayout(int gamesLayout);

// The size of a move in a view: vertical for up and down, horizontal for left and right.
int moveSize(int viewKind, bool vertical, int gridColumns);
// The position after a move command from `index` among `count` games (no wrap); the
// same index for any command that is not a move.
int moved(MenuCommand command, int index, int count, int viewKind, int gridColumns);

// The shelf a previous (-1) or next (+1) step lands on, counting from the shelf whose
// id is `key` (the first when none has it) among the shelves without single-game ones,
// wrapping at both ends; none when there are no such shelves.
std::optional<Shelf> stepShelf(const std::vector<Shelf>& shelves, const std::string& key, int delta);
// The key a games screen counts from: "playlists" on a playlist's screen.
std::string stepKey(const Shelf& shelf);

// A short result in the bottom bar, cleared 2 s after it was set. Setting the text it
// holds already starts no new wait unless `again` says the same words report a new
// result (two copies in a row).
class BarNote {
public:
    static constexpr double kShownFor = 2;
    void set(const std::string& text, double now, bool again = false);
    const std::string& text(double now);

private:
    std::string text_;
    double since_ = 0;
};

using shell::Hint;

// The index of the game with id `selected`, 0 when there is none.
int indexOf(const std::vector<Game>& games, const std::optional<std::string>& selected);

}  // namespace vantile::screens
