#pragma once
// The library's reader of games kept in 7z archives, installed as the ROM loader's
// archive hook so every reader of game bytes takes 7z games without knowing of them.

#include "emukit/ROMLoader.hpp"

#include <string>

namespace vantile::SevenZipGames {

// Sets ROMLoader's 7z hook to load(). Called once at start, before any game is loaded.
void install();

// The game inside the 7z archive at `path`: the first member in archive order whose
// extension is not a known non-game one, preferring names marked "[!]" and avoiding
// other bracketed tags. Throws EmulatorError (corrupt) with a full sentence.
ROMLoader::Loaded load(const std::string& path);

}  // namespace vantile::SevenZipGames
