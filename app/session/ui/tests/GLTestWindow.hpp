#pragma once
// One window for the tests that draw: skips without a display. The test command sets
// SDL's dummy video driver for the windowless tests; under a real (virtual) X server
// the window tests need the X11 driver instead.

#include "platform/gui/Window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vantile::session::gltest {

inline std::unique_ptr<platform::Window> openTestWindow(int width, int height, std::string& why) {
    if (!std::getenv("DISPLAY")) {
        why = "no DISPLAY: run under Xvfb to test drawing";
        return nullptr;
    }
    if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver && std::strcmp(driver, "dummy") == 0)
        unsetenv("SDL_VIDEODRIVER");
    platform::Window::Options options;
    options.width = width;
    options.height = height;
    options.vsync = false;
    return platform::Window::open(options, why);
}

}  // namespace vantile::session::gltest
