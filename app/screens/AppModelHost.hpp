#pragma once
// The app's screen host: forwards to the one AppModel and keeps the shelf cache of its
// library. Header only, so that it is compiled where the root view builds the games
// and playlists screens (one host for the app's life, next to the model).

#include "app/screens/ScreenHost.hpp"
#include "app/shell/AppModel.hpp"

#include <chrono>

namespace vantile::screens {

class AppModelHost final : public ScreenHost {
public:
    explicit AppModelHost(shell::AppModel& app) : app_(app), cache_(app.library()) {}

    library::LibraryStore& library() override { return app_.library(); }
    ShelfCache& shelves() override { return cache_; }
    int gamesLayout() const override { return app_.gamesLayout(); }
    void setGamesLayout(int layout) override { app_.gamesLayout = layout; }
    int gamesGridColumns() const override { return app_.gamesGridColumns; }
    void setGamesGridColumns(int columns) override { app_.gamesGridColumns = columns; }
    void setSelectedShelfID(const std::string& id) override { app_.selectedShelfID = std::optional<std::string>(id); }
    void push(shell::Screen screen) override { app_.push(std::move(screen)); }
    void pop() override { app_.pop(); }
    void replaceTop(shell::Screen screen) override { app_.replaceTop(std::move(screen)); }
    const std::optional<shell::AppDialog>& dialog() const override { return app_.dialog(); }
    void setDialog(std::optional<shell::AppDialog> dialog) override { app_.dialog = std::move(dialog); }
    void launch(const library::Game& game) override { app_.launch(game); }
    void openManual(const library::Game& game) override { app_.openManual(game); }
    double now() const override {
        if (app_.environment().clock) return app_.environment().clock();
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    shell::AppModel& app() { return app_; }

private:
    shell::AppModel& app_;
    ShelfCache cache_;
};

}  // namespace vantile::screens
