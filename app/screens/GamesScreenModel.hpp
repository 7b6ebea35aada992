#pragma once
// The games screen without its drawing: the shelf's games, the selection, the bar
// note and the toast, the controller commands, the shelf step, the layout change, the
// favourite toggle, and the options and playlist menus as app dialogs. The view draws
// what this holds and hands taps and commands back. Main thread.

#include "app/screens/GamesRules.hpp"
#include "app/screens/ScreenHost.hpp"
#include "app/screens/Toast.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::screens {

class GamesScreenModel {
public:
    GamesScreenModel(ScreenHost& host, Shelf shelf);

    const Shelf& shelf() const { return shelf_; }
    const std::vector<Game>& games();
    int layout() const { return viewKind(host_.gamesLayout()); }
    // The shelf mixes systems: the list and carousel name each game's system.
    bool mixed() const { return !shelf_.system; }
    // Bumped with each change of the library: views key what they derive on it.
    uint64_t revision() { return host_.shelves().revision(); }
    // The columns the grid laid out last (the size of a vertical move there).
    void setGridColumns(int columns) { host_.setGamesGridColumns(columns); }

    const std::optional<std::string>& selected() const { return local_->selected; }
    void select(std::optional<std::string> id) { local_->selected = std::move(id); }
    // The selected game, else the first; none on an empty shelf.
    const Game* current();

    // When first shown: selects the first game if nothing is selected.
    void appear();
    void tap(const Game& game);
    // Starts the game at once, selected or not (the cover flow's middle picture).
    void play(const Game& game) { host_.launch(game); }
    void hear(MenuCommand command);
    void step(int delta);
    void changeLayout();
    void toggleFavorite(const Game& game);

    void options(const Game& game);
    void addToPlaylist(const Game& game);
    void newPlaylist(const Game& game);

    std::string note();
    // The bar's text: the note, else in the grid the current game's name.
    std::string barNote();
    std::vector<Hint> hints();
    Toast& toast() { return toast_; }
    std::string countText() { return gameCountText(games().size()); }
    std::string emptyText() const;

private:
    struct Local {
        std::optional<std::string> selected;
        BarNote note;
    };
    static void toggle(ScreenHost& host, const std::weak_ptr<Local>& local, const Game& game);
    static void openAddToPlaylist(ScreenHost& host, const std::weak_ptr<Local>& local, const Game& game);
    static void openNewPlaylist(ScreenHost& host, const std::weak_ptr<Local>& local, const Game& game);
    static void setNote(ScreenHost& host, const std::weak_ptr<Local>& local, const std::string& text);

    ScreenHost& host_;
    Shelf shelf_;
    std::shared_ptr<Local> local_ = std::make_shared<Local>();
    Toast toast_;
};

}  // namespace vantile::screens
