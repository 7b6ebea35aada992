#pragma once
// Where the app keeps the user's files. The documents folder holds "ROMs" (one
// subfolder per system), "bios", and "Vantile" (battery saves, checkpoints, media);
// the application-support folder holds the library's own files, the caches folder
// what can be fetched again.

#include <filesystem>
#include <string>

namespace vantile::AppPaths {

// $VANTILE_DOCUMENTS when set, else $XDG_DATA_HOME/vantile, else ~/.local/share/vantile.
std::filesystem::path documents();
std::filesystem::path romsFolder();  // documents/ROMs
std::filesystem::path biosFolder();  // documents/bios

// The entry of the documents folder whose name equals `name` ignoring case, in the
// case found on disk; else documents/name, created with its parents (a failure to
// create is ignored and the location returned all the same).
std::filesystem::path documentsFolder(const std::string& name);

// $XDG_DATA_HOME/vantile, else ~/.local/share/vantile; VANTILE_DOCUMENTS does not move it.
std::filesystem::path applicationSupport();
// $XDG_CACHE_HOME/vantile, else ~/.cache/vantile.
std::filesystem::path caches();

}  // namespace vantile::AppPaths
