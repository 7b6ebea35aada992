#pragma once
// The program `vantile`: its command line and the shell's window. Games start through
// the app model (from the library, or named with --launch-system and --launch-path);
// without arguments the root view opens on the home screen, or the first-run wizard.

#include "app/shell/ui/ShellApp.hpp"

#include <string>
#include <vector>

namespace vantile::app {

// The whole command line, the program's own name first; returns the exit code.
int run(const std::vector<std::string>& commandLine);

}  // namespace vantile::app
