#pragma once
// One pass of the program's loop over a game screen in a test window: the window's
// events to the screen, the controllers and the main thread's posted work, one frame
// drawn and presented.

#include "app/session/ui/GameScreen.hpp"
#include "platform/GameControllers.hpp"
#include "platform/Threads.hpp"
#include "platform/gui/Window.hpp"

namespace vantile::session::gltest {

inline void passScreen(platform::Window& window, GameScreen& screen) {
    window.pumpEvents([&](const SDL_Event& e) { screen.handleEvent(e); });
    platform::GameControllers::shared().poll();
    platform::mainExecutor().drain();
    window.beginFrame();
    screen.draw(window);
    window.endFrame();
    screen.noteSwap(window.lastPresentTime());
}

}  // namespace vantile::session::gltest
