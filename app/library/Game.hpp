#pragma once
// One entry of the game library: a playable file (or archive, or playlist) in a
// system's ROM folder, what identification learned about it, and what the user did
// with it. Its JSON form is the record format of "library.json".

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::library {

struct Game {
    std::string id;        // systemID + "/" + path
    std::string systemID;  // GameSystem::id
    std::string path;      // relative to the ROM folder, "/"-separated
    std::string title;     // file name less its game extension(s)
    std::optional<std::string> canonical;
    std::optional<bool> identified;
    std::optional<uint32_t> crc;
    std::optional<std::string> entry;
    std::optional<int64_t> size;
    bool favorite = false;
    std::optional<double> lastPlayed;  // seconds since 2001-01-01 00:00:00 UTC
    int64_t playCount = 0;

    bool operator==(const Game&) const = default;

    // The last path component less its last extension (".p8.png" counts as one).
    std::string fileTitle() const;
    // The library's order key: display title of canonical (else title), lower case,
    // without a leading "the ", "a " or "an ".
    std::string sortKey() const;

    nlohmann::json toJSON() const;
    // Absent when a required key is missing or a value has the wrong type or range.
    static std::optional<Game> fromJSON(const nlohmann::json& object);
};

// Seconds since 2001-01-01 00:00:00 UTC now (the date form of the library's files).
double referenceDateNow();

// Stable sort by sortKey in the localized standard order.
void sortBySortKey(std::vector<Game>& games);
// Drops the remembered collation keys (after a change of collation locale).
void forgetSortKeys();

}  // namespace vantile::library
