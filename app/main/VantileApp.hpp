#pragma once
// The program's command line and its UI loop: open the window, build the session for
// the game named by --launch-system/--launch-path, play it on the game screen until
// the window closes or the player quits, then end the session cleanly.

#include "emukit/BuiltInSystem.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantile::app {

struct AppOptions {
    BuiltInSystem system = BuiltInSystem::nes;
    std::string path;
    std::optional<std::filesystem::path> screenshot;  // written after `frames` passes, then the program ends
    int frames = 0;                                   // 0: run until closed
};

// The options, or the text to show for bad arguments.
std::variant<AppOptions, std::string> parseArguments(const std::vector<std::string>& args);
std::string usage();

// Runs the program; returns its exit code. Messages go to stderr.
int run(const AppOptions& options);

}  // namespace vantile::app
