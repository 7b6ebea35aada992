// Apart from the other tests: Xlib's names (Screen, None, Status) would meet theirs.
#include "XWindowSize.hpp"

#include <SDL2/SDL_syswm.h>
#ifdef VANTILE_TEST_X11
#include <X11/Xlib.h>
#endif

namespace vantile::shell::testing {

bool xWindowSize(SDL_Window* window, int& width, int& height) {
#ifdef VANTILE_TEST_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
#else
    (void)window, (void)width, (void)height;
    return false;
#endif
}

}  // namespace vantile::shell::testing
