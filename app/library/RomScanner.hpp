#pragma once
// Turns the ROMs folder into library records: each top-level subfolder that the
// catalogue knows is a system; every game file below it (three levels of subfolders
// at most) becomes a new Game, except files that a playlist or cue sheet stands for.
// Reads no game bytes, only playlists and cue sheets.

#include "app/library/Game.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantile::library::RomScanner {

struct Result {
    // System id to its games, sorted by sort key; a key for every system that has a
    // folder, even when its list is empty.
    std::map<std::string, std::vector<Game>> games;
    // Folders below the ROMs folder ("NES", "NES/Sub") that exist but could not be
    // listed; what the library knew inside them is still there.
    std::vector<std::string> unreadable;
};

// Never fails; problems only make it find less. `progress` gets each system's name
// just before its folder is read, on the calling thread.
Result scan(const std::filesystem::path& root, const std::function<void(const std::string&)>& progress = {});

// Adds the lower-cased file names that a playlist (m3u) or cue sheet stands for.
void addReferences(const std::string& text, bool cueSheet, std::unordered_set<std::string>& into);

// The longest extension of the set that the lower-cased `name` ends in (after a dot).
std::optional<std::string> matchingExtension(const std::string& name, const std::set<std::string>& extensions);

// Folders for which this answers true are treated as unlistable (tests run as root,
// for whom permissions close nothing). Empty in the program.
extern std::function<bool(const std::filesystem::path&)> refuseListingForTesting;

}  // namespace vantile::library::RomScanner
