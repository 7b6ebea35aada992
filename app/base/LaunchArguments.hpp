#pragma once
// The process's launch arguments, kept for the parts that read options of their own
// ("--roms", "--bios") when they are first made.

#include <optional>
#include <string>
#include <vector>

namespace vantile::LaunchArguments {

// Set once by the program's main before anything reads them.
void set(std::vector<std::string> arguments);
std::vector<std::string> get();

// The argument after the first one equal to `flag` (exact), or absent when the flag
// is missing or last.
std::optional<std::string> valueAfter(const std::vector<std::string>& arguments, const std::string& flag);

}  // namespace vantile::LaunchArguments
