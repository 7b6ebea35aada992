#pragma once
// The library's reader of games kept in 7z archives, installed as the ROM loader's
// archive hook so every reader of game bytes takes 7z games without knowing of them.

#include "emukit/ROMLoader.hpp"
#include "emukit/sevenzip/SevenZipArchive.hpp"

#include <string>

namespace vantile::library::SevenZipGames {

// Sets ROMLoader's 7z hook to load(). Called once at start, before any game is loaded.
void install();

// The game inside the 7z archive at `path`: the first member in archive order whose
// extension is not a known non-game one, preferring names marked "[!]" and avoiding
// other bracketed tags. Throws EmulatorError (corrupt) with a full sentence, or
// (unsupportedROM) when the member's declared size is over `limit`, before unpacking it.
ROMLoader::Loaded load(const std::string& path, int64_t limit = ROMLoader::noLimit,
                       BuiltInSystem system = BuiltInSystem::apple2);

// The member load() takes from these entries, or null when none is a game.
const SevenZipArchive::Entry* choose(const std::vector<SevenZipArchive::Entry>& entries);

}  // namespace vantile::library::SevenZipGames
