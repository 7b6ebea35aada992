#pragma once
// SDL's finger and mouse events as touches in window points. The mouse is one finger
// while its left button is down; its right button is a two-finger tap (a right click
// on mouse cores). Events SDL synthesises from the other kind are dropped, so a touch
// screen does not also move the mouse finger.

#include "app/session/TouchPadView.hpp"

#include <SDL2/SDL.h>

#include <optional>

namespace vantile::session {

struct SDLTouch {
    Touch touch;
    int touchCount = 1;  // fingers down in the event in all
};

class SDLTouches {
public:
    static constexpr int64_t kMouseFinger = -1;
    static constexpr int64_t kRightButtonFinger = -2;

    // windowWidth/Height: the window's size in points (finger positions come normalised).
    std::optional<SDLTouch> translate(const SDL_Event& event, double windowWidth, double windowHeight);

private:
    bool mouseDown_ = false;
};

}  // namespace vantile::session
