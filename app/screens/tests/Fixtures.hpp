/*
 * Builds Game values without a store or files, and sets a fixed collation locale for tests that
 * need one.
 */
#pragma once
// Games and playlists made in memory for the screens' rule tests.

#include "app/library/Collation.hpp"
#include "app/library/Game.hpp"
#include "app/library/Playlist.hpp"

#include <optional>
#include <string>

namespace vantile::screens::testing {

inline library::Game game(const std::string& system, const std::string& title, bool favorite = false,
                          std::optional<double> played = std::nullopt) {
    library::Game g;
    g.systemID = system;
    g.path = title + ".rom";
    // The id follows from system and title: "nes" and "Zelda" give "nes/Zelda.rom", so the same
    // pair twice makes the same id.
    g.id = system + "/" + g.path;
    g.title = title;
    g.favorite = favorite;
    g.lastPlayed = played;
    return g;
}

inline void rootCollation() { library::collation::setLocale("root"); }

}  // namespace vantile::screens::testing
