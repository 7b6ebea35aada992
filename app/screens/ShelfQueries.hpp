#pragma once
// Which shelves the home screen lists, which games a shelf holds and the number it
// shows. The answers are read from a snapshot of the library taken once per library
// change, so that views may ask every frame without copying or sorting the library.

#include "app/library/Game.hpp"
#include "app/library/GameSystem.hpp"
#include "app/library/Playlist.hpp"
#include "app/shell/Screen.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantile::library {
class LibraryStore;
}

namespace vantile::screens {

using library::Game;
using library::GameSystem;
using library::Playlist;
using shell::Shelf;

struct LibrarySnapshot {
    std::vector<Game> all;         // by sort key
    std::vector<Game> favorites;   // in the order of `all`
    std::vector<Game> lastPlayed;  // latest first, at most `recentCount`
    int recentCount = 8;
    std::vector<GameSystem> systems;                     // catalogue order, with games
    std::map<std::string, std::vector<Game>> bySystem;   // by sort key
    std::vector<Playlist> playlists;
    std::unordered_map<std::string, size_t> indexByID;   // into `all`

    // From games in any order; `recentCount` as the library reads it.
    static LibrarySnapshot build(std::vector<Game> games, std::vector<Playlist> playlists, int recentCount);
    static LibrarySnapshot of(const library::LibraryStore& store);

    int gameCount() const { return static_cast<int>(all.size()); }
    const Playlist* playlist(const std::string& id) const;
    std::vector<Game> games(const Playlist& playlist) const;
    const Game* game(const std::string& id) const;
};

std::vector<Shelf> shelves(const LibrarySnapshot& library);
std::vector<Game> gamesOn(const LibrarySnapshot& library, const Shelf& shelf);
int countOf(const LibrarySnapshot& library, const Shelf& shelf);

// The snapshot of one store, taken again after each change of the store (or of the
// "Last Played Count"), with each shelf's games kept until then. Main thread.
class ShelfCache {
public:
    explicit ShelfCache(library::LibraryStore& store);

    const LibrarySnapshot& library();
    const std::vector<Shelf>& shelves();
    const std::vector<Game>& games(const Shelf& shelf);
    int count(const Shelf& shelf);
    // Bumped with every snapshot taken: views key their derived data on it.
    uint64_t revision();

private:
    void refresh();

    library::LibraryStore& store_;
    std::shared_ptr<uint64_t> changes_ = std::make_shared<uint64_t>(1);
    uint64_t seen_ = 0;
    int recent_ = -1;
    uint64_t revision_ = 0;
    LibrarySnapshot snapshot_;
    std::optional<std::vector<Shelf>> shelves_;
    std::unordered_map<std::string, std::vector<Game>> games_;
};

// The words of a game count: "1 game", otherwise "N games".
std::string gameCountText(size_t count);
// The title every browsing screen shows for a game.
std::string displayTitle(const Game& game);

}  // namespace vantile::screens
