#pragma once
// The program `vantile`: its command line and the shell's window. Games start through
// the app model (from the library, or named with --launch-system and --launch-path);
// without arguments the root view opens on the home screen, or the first-run wizard.

#include "app/shell/ui/ShellApp.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::app {

// The whole command line, the program's own name first; returns the exit code.
int run(const std::vector<std::string>& commandLine);

// The key that signs PICO-8 save states, kept in the keychain (made there on first use).
// None when the keychain cannot keep one: the core then uses its private key file.
std::optional<std::vector<uint8_t>> pico8StateKey();

}  // namespace vantile::app
