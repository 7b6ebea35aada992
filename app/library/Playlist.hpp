#pragma once
// A user's named list of game identifiers; its JSON form is the record format of
// "playlists.json".

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vantile::library {

struct Playlist {
    std::string id;  // UUID, 36 upper-case characters
    std::string name;
    std::vector<std::string> games;  // Game::id values in the user's order

    bool operator==(const Playlist&) const = default;

    nlohmann::json toJSON() const;
    // Absent when a key is missing, a value has the wrong type or the id is no UUID.
    static std::optional<Playlist> fromJSON(const nlohmann::json& object);
};

// A random (version 4) UUID in upper case.
std::string makeUUID();
// The UUID in upper case, or absent when `text` is not one.
std::optional<std::string> normalizedUUID(const std::string& text);

}  // namespace vantile::library
