#pragma once
// The program's window keeps its size and place from one run to the next: it is noted in
// the settings when the program ends and opened there next time, shrunk and moved onto
// the display's usable area when that has changed (another screen, a smaller one).

#include "platform/UserDefaults.hpp"
#include "platform/gui/Window.hpp"

#include <optional>

namespace vantile::shell::ui {

// The place noted at the last end; absent when none was, or the note is not one.
std::optional<platform::WindowRect> keptWindowPlace(const platform::UserDefaults& defaults);
// Notes the window's place now (nothing while it fills the screen).
void keepWindowPlace(const platform::Window& window, platform::UserDefaults& defaults);

}  // namespace vantile::shell::ui
