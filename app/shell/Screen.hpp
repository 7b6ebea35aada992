#pragma once
// Where the user is: the page on top of the navigation stack (`Screen`) and one entry
// of the home screen (`Shelf`). Plain values, copied, compared and hashed.

#include "app/library/Game.hpp"
#include "app/library/GameSystem.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace vantile::shell {

struct Shelf {
    std::string id;
    std::string name;
    std::optional<library::GameSystem> system;
    std::optional<library::Game> game;  // only on a single-game shelf

    bool operator==(const Shelf&) const = default;

    static const Shelf& all();
    static const Shelf& favorites();
    static const Shelf& playlists();
    static const Shelf& lastPlayed();

    // The shelf of one system: its id and name, the system, no game.
    static Shelf forSystem(const library::GameSystem& system);
    // The single-game shelf: "game:" + id, the game's display title, its system if known.
    static Shelf forGame(const library::Game& game);
    // The shelf of a playlist: "playlist:" + the UUID in upper case, the playlist's name.
    static Shelf forPlaylist(const std::string& playlistID, const std::string& name);

    // The playlist UUID this shelf refers to, upper-cased: the id is "playlist:" and a
    // UUID in the 8-4-4-4-12 form, either case. None for any other id.
    std::optional<std::string> playlistID() const;
    // The key of the shelf's logo picture: none for a game or playlist shelf, else the id.
    std::optional<std::string> logoID() const;
};

// True for a UUID in the standard hyphenated hexadecimal form, either case.
bool isUUID(const std::string& text);

struct Screen {
    // Declaration order is the position fed to the hash.
    enum class Kind { systems, games, playlists, settings, biosFiles, credits, wizard };

    Kind kind = Kind::systems;
    Shelf shelf;  // meaningful only for `games`

    static Screen systems() { return {Kind::systems, {}}; }
    static Screen games(Shelf shelf) { return {Kind::games, std::move(shelf)}; }
    static Screen playlists() { return {Kind::playlists, {}}; }
    static Screen settings() { return {Kind::settings, {}}; }
    static Screen biosFiles() { return {Kind::biosFiles, {}}; }
    static Screen credits() { return {Kind::credits, {}}; }
    static Screen wizard() { return {Kind::wizard, {}}; }

    bool operator==(const Screen& other) const {
        return kind == other.kind && (kind != Kind::games || shelf == other.shelf);
    }

    // A text that equal screens share and different screens do not (the root view's
    // identity of the page).
    std::string identity() const;
};

}  // namespace vantile::shell

template <>
struct std::hash<vantile::shell::Shelf> {
    size_t operator()(const vantile::shell::Shelf& shelf) const noexcept;
};
template <>
struct std::hash<vantile::shell::Screen> {
    size_t operator()(const vantile::shell::Screen& screen) const noexcept;
};
