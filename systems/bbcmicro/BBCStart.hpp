#pragma once
// How a BBC Micro disc is started: the auto-boot SHIFT for a !BOOT with a boot option,
// else CHAIN of a BASIC program or *RUN of a machine-code file, picked by the game's
// title words; and the keyboard strokes that type a command.

#include "systems/bbcmicro/BBCDisc.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantile::bbc::BBCStart {

struct File {
    std::string name;
    char dir = '$';
    int exec = 0;
    int length = 0;
};

struct Plan {
    bool boots = false;
    std::optional<std::string> command;
};

struct Stroke {
    int column = 0, row = 0;
    bool shift = false;
    bool operator==(const Stroke&) const = default;
};

// The entries of the DFS catalogue in the first two sectors of side 0.
std::vector<File> catalogue(const BBCDisc& disc, int* bootOption = nullptr);
Plan plan(const BBCDisc& disc, const std::string& title);
// Nothing when some character cannot be typed.
std::optional<std::vector<Stroke>> keys(const std::string& text);

}  // namespace vantile::bbc::BBCStart
