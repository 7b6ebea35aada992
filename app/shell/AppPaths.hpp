#pragma once
// Where the app keeps the user's files. The documents folder holds "ROMs" (one
// subfolder per system), "bios", and "Vantile" (battery saves, checkpoints, media).

#include <filesystem>

namespace vantile::AppPaths {

// $VANTILE_DOCUMENTS when set, else $XDG_DATA_HOME/vantile, else ~/.local/share/vantile.
std::filesystem::path documents();
std::filesystem::path romsFolder();  // documents/ROMs
std::filesystem::path biosFolder();  // documents/bios

}  // namespace vantile::AppPaths
