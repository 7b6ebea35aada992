#pragma once
// The logo pictures of the shelves: "label_<name>.png" in the shared files' "labels"
// folder, decoded once and kept for the run. A name without a picture (or with one
// that cannot be decoded) gives none and is looked for again next time.

#include "app/library/Pictures.hpp"

#include <filesystem>
#include <string>

namespace vantile::shell::Logos {

library::PicturePtr image(const std::string& name);
// Where the pictures are looked for (tests); the shared files' "labels" by default.
void setFolder(const std::filesystem::path& folder);
size_t cachedCount();

}  // namespace vantile::shell::Logos
