/*
 * Builds the made-up libraries in the constructors, by two routes. The games host writes a
 * catalogue as JSON into a temporary folder and puts a real store and shelf cache on top of it,
 * while the home library fills its structures directly in memory. Screen pushes and game launches
 * do nothing in either host; layout, columns, dialog, theme and the home selection are kept in
 * members so that a screen reads back what it set.
 */
#pragma once
// The libraries the screen benchmarks draw from: a games screen's host over a library of
// N NES games, and the home screen's 40 systems of 250 games with 50 playlists. Hosts
// record nothing and answer at once.

#include "app/library/Collation.hpp"
#include "app/library/GameSystem.hpp"
#include "app/library/LibraryStore.hpp"
#include "app/library/RomFolder.hpp"
#include "app/library/SystemArt.hpp"
#include "app/screens/ScreenHost.hpp"
#include "app/screens/ShelfQueries.hpp"
#include "app/screens/SystemsScreen.hpp"
#include "platform/Threads.hpp"
#include "platform/UserDefaults.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantile::bench {

// The games screen over a library of `games` NES games, a host that records nothing.
class GamesBenchHost : public screens::ScreenHost {
public:
    // The process ID keeps parallel runs apart, but two hosts alive in one process would share the
    // folder, and the first one destroyed would delete it for both.
    explicit GamesBenchHost(int games, int gridColumns = 3)
        : columns(gridColumns),
          folder_(std::filesystem::temp_directory_path() / ("vantile-bench-games-" + std::to_string(getpid()))),
          defaults_(folder_ / "settings.json") {
        library::collation::setLocale("root");
        // Must come before the catalogue is written, since an ofstream does not create missing
        // parent folders.
        std::filesystem::create_directories(folder_ / "support" / "ROMs");
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < games; ++i) {
            library::Game g;
            g.systemID = "nes";
            g.path = "Game " + std::to_string(i) + " (USA).nes";
            g.id = "nes/" + g.path;
            g.title = "Game " + std::to_string(i) + " (USA)";
            // Every seventh game from 0 is a favorite: a library of 15 games has three, numbers 0,
            // 7 and 14.
            g.favorite = i % 7 == 0;
            list.push_back(g.toJSON());
        }
        // The temporary stream closes at the end of this statement, so the catalogue is complete
        // on disk before the store is built on its folder.
        std::ofstream(folder_ / "support" / "library.json") << list.dump();
        // The arguments are laid out like a command line, program name first. The callback
        // captures this host, which therefore has to stay at its address.
        roms_ = std::make_unique<library::RomFolder>(
            std::vector<std::string>{"vantile", "--roms", (folder_ / "support" / "ROMs").string()}, defaults_,
            [this](const std::string& n) { return folder_ / n; });
        library::LibraryStore::Environment env;
        env.main = &main_;
        env.folder = folder_ / "support";
        env.romFolder = roms_.get();
        env.defaults = &defaults_;
        store_ = std::make_unique<library::LibraryStore>(env);
        cache_ = std::make_unique<screens::ShelfCache>(*store_);
    }
    ~GamesBenchHost() override {
        // The cache was built on a reference to the store, so it goes first; both are gone before
        // their folder is deleted.
        cache_.reset();
        store_.reset();
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::filesystem::remove_all(folder_, ec);
    }
    library::LibraryStore& library() override { return *store_; }
    screens::ShelfCache& shelves() override { return *cache_; }
    int gamesLayout() const override { return layout; }
    void setGamesLayout(int l) override { layout = l; }
    int gamesGridColumns() const override { return columns; }
    void setGamesGridColumns(int n) override { columns = n; }
    void setSelectedShelfID(const std::string&) override {}
    void push(shell::Screen) override {}
    void pop() override {}
    void replaceTop(shell::Screen) override {}
    const std::optional<shell::AppDialog>& dialog() const override { return dialog_; }
    void setDialog(std::optional<shell::AppDialog> d) override { dialog_ = std::move(d); }
    void launch(const library::Game&) override {}
    void openManual(const library::Game&) override {}
    double now() const override { return clock; }

    int layout = 0;
    int columns;
    // Stands still until the caller changes it, so time passes for the screen only as the
    // benchmark decides.
    double clock = 0;

private:
    // Declared ahead of the settings, whose path is built from it during initialization.
    std::filesystem::path folder_;
    // The store receives pointers to this and to the settings, so both are declared before it and
    // outlive it.
    platform::Executor main_;
    platform::UserDefaults defaults_;
    std::unique_ptr<library::RomFolder> roms_;
    std::unique_ptr<library::LibraryStore> store_;
    std::unique_ptr<screens::ShelfCache> cache_;
    std::optional<shell::AppDialog> dialog_;
};

// The home screen's library: 40 systems of 250 games, 50 one-game playlists, two
// recently played games.
struct HomeBenchLibrary : screens::HomeHost {
    library::CoverSource source;
    std::vector<shell::Shelf> list;
    std::map<std::string, int> counts;
    shell::SystemTheme currentTheme = shell::SystemTheme::line;
    std::optional<std::string> saved;

    HomeBenchLibrary() {
        const auto& systems = library::GameSystem::all();
        // Needs at least 40 entries in the system list; the index is not checked.
        for (int s = 0; s < 40; ++s) {
            source.systems.push_back(systems[s]);
            auto& games = source.games[systems[s].id];
            for (int g = 0; g < 250; ++g) {
                library::Game game;
                game.systemID = systems[s].id;
                game.title = "Game " + std::to_string(g);
                game.path = game.title + ".bin";
                game.id = game.systemID + "/" + game.path;
                // Games 0, 50, 100, 150 and 200 of each system, so 200 favorites in all.
                game.favorite = g % 50 == 0;
                if (game.favorite) source.favorites.push_back(game);
                games.push_back(game);
            }
        }
        // Playlist p holds game p of system p % 40: playlist 41 gets game 41 of the second system,
        // so no two playlists share a game.
        for (int p = 0; p < 50; ++p) source.playlists.push_back({source.games[systems[p % 40].id][p]});
        source.lastPlayed = {source.games[systems[0].id][1], source.games[systems[1].id][2]};
        // Shelf order is the two recent games, the three collections, then the systems: 45
        // shelves.
        for (const auto& game : source.lastPlayed) list.push_back(shell::Shelf::forGame(game));
        for (const auto* shelf : {&shell::Shelf::all(), &shell::Shelf::favorites(), &shell::Shelf::playlists()})
            list.push_back(*shelf);
        for (const auto& system : source.systems) list.push_back(shell::Shelf::forSystem(system));
        // The total is 40 times 250 written out, as are the playlist and per-system counts, so
        // they must change along with the loops above.
        counts = {{"all", 10000}, {"favorites", static_cast<int>(source.favorites.size())}, {"playlists", 50}};
        for (const auto& system : source.systems) counts[system.id] = 250;
    }
    std::vector<shell::Shelf> shelves() const override { return list; }
    shell::SystemTheme theme() const override { return currentTheme; }
    void setTheme(shell::SystemTheme theme) override { currentTheme = theme; }
    std::optional<std::string> selectedShelfID() const override { return saved; }
    void setSelectedShelfID(std::optional<std::string> id) override { saved = std::move(id); }
    int gridColumns() const override { return 8; }
    void push(shell::Screen) override {}
    void launch(const library::Game&) override {}
};

}  // namespace vantile::bench
