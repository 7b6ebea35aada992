#pragma once
// What the games and playlists screens ask of the app model: the library and its
// shelves, navigation, the dialog, the remembered layout and shelf, starting a game
// and its manual. The app's host forwards to AppModel; tests use a recording fake.
// (A seam until the root view and the app model's implementation land; see
// AppModelHost.hpp.)

#include "app/library/Game.hpp"
#include "app/library/LibraryStore.hpp"
#include "app/screens/ShelfQueries.hpp"
#include "app/shell/AppDialog.hpp"
#include "app/shell/Screen.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace vantile::screens {

class ScreenHost {
public:
    virtual ~ScreenHost() = default;

    virtual library::LibraryStore& library() = 0;
    virtual ShelfCache& shelves() = 0;

    virtual int gamesLayout() const = 0;
    virtual void setGamesLayout(int layout) = 0;
    virtual int gamesGridColumns() const = 0;
    virtual void setGamesGridColumns(int) {}
    virtual void setSelectedShelfID(const std::string& id) = 0;

    virtual void push(shell::Screen screen) = 0;
    virtual void pop() = 0;
    virtual void replaceTop(shell::Screen screen) = 0;

    virtual const std::optional<shell::AppDialog>& dialog() const = 0;
    virtual void setDialog(std::optional<shell::AppDialog> dialog) = 0;

    virtual void launch(const library::Game& game) = 0;
    virtual void openManual(const library::Game& game) = 0;

    // Seconds on the app's monotonic clock (notes and toasts).
    virtual double now() const = 0;

    // A toast text handed from a screen to the screen that replaces it (the layout
    // name after a change of layout): taken, and so cleared, by the next screen.
    std::string takeCarriedToast() { return std::exchange(carriedToast_, {}); }
    void carryToast(std::string text) { carriedToast_ = std::move(text); }
    // The selected game's id, handed on the same way: a new layout keeps the selection.
    // Only the drawing changes with the layout, so the user keeps their place in a long
    // shelf rather than being sent back to its first game.
    std::optional<std::string> takeCarriedSelection() { return std::exchange(carriedSelection_, std::nullopt); }
    void carrySelection(std::optional<std::string> id) { carriedSelection_ = std::move(id); }

private:
    std::string carriedToast_;
    std::optional<std::string> carriedSelection_;
};

}  // namespace vantile::screens
