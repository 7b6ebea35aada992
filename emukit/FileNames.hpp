#pragma once
// Game file names: the order a file browser shows them in (for systems that list a game's
// disks), and the title a name gives.

#include <string>

namespace vantile {

// Letter case ignored, runs of digits compared by value ("disk2" before "Disk10").
bool fileNameLess(const std::string& a, const std::string& b);

// `name` without its extension, for a game's title: from the last dot on, unless that
// dot opens the name or lies in a folder's name (before the last of `separators`).
std::string withoutExtension(const std::string& name, const char* separators = "/");

}  // namespace vantile
