/*
 * Works out the data folder from the environment at each call, and derives the two subfolders from
 * it.
 */
#include "app/shell/AppPaths.hpp"

#include <cstdlib>

namespace vantile::AppPaths {

std::filesystem::path documents() {
    if (const char* v = std::getenv("VANTILE_DOCUMENTS"); v && *v) return v;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "vantile";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "vantile";
    // A relative path, so the data then lands under the current working directory.
    return std::filesystem::path("vantile-data");
}

std::filesystem::path romsFolder() { return documents() / "ROMs"; }
std::filesystem::path biosFolder() { return documents() / "bios"; }

}  // namespace vantile::AppPaths
