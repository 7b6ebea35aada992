#pragma once
// The order a file browser shows names in, for systems that list a game's disks.

#include <string>

namespace vantile {

// Letter case ignored, runs of digits compared by value ("disk2" before "Disk10").
bool fileNameLess(const std::string& a, const std::string& b);

}  // namespace vantile
