#pragma once
// Files the program carries with it (firmware and the like), found by bundle, folder,
// name and extension under the program's resource folder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::Resources {

// The resource folder: $VANTILE_RESOURCES when set, else the first "resources" folder
// beside the running program or up to three folders above it, else the build's own.
std::string folder();

// The bytes of <folder>/<bundle>/<subfolder>/<name>.<extension>, or none when the file
// is missing or unreadable.
std::optional<std::vector<uint8_t>> load(const std::string& bundle, const std::string& subfolder,
                                         const std::string& name, const std::string& extension);

}  // namespace vantile::Resources
