#pragma once
// The program's window and loop: one window showing the root view over the one app
// model, until the window closes. With a screenshot asked for, the picture after the
// given number of frames (counted once no game is starting) is saved and the program
// ends.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantile::shell::ui {

struct ShellOptions {
    std::vector<std::string> arguments;  // the whole command line, program first
    std::optional<std::filesystem::path> screenshot;
    int frames = 0;  // 0: until closed
    int width = 1280, height = 800;
    bool sizeGiven = false;  // --size: this size, for this run only
    bool passReport = false;  // prints the passes drawn so far once a second (bench/play-cpu.sh)
};

// The options, or the text to show for arguments that cannot be used. Launch flags
// take the next argument as their value; a flag given last counts as absent.
std::variant<ShellOptions, std::string> parseShellArguments(const std::vector<std::string>& arguments);
std::string shellUsage();

// Runs the program; returns its exit code (3: no display).
int runShell(const ShellOptions& options);

}  // namespace vantile::shell::ui
