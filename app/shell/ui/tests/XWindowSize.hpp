#pragma once
// The size the X server gives a window, whatever SDL believes (a full-screen request
// no window manager carried out leaves SDL reporting the screen's size).

#include <SDL2/SDL.h>

namespace vantile::shell::testing {

// False where there is no X server to ask.
bool xWindowSize(SDL_Window* window, int& width, int& height);

}  // namespace vantile::shell::testing
