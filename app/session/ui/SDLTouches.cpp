/*
 * Turns one SDL event at a time into at most one touch with a finger count, or nothing when the
 * event is no touch. Finger positions are scaled from fractions to the window size, mouse
 * positions pass through as they are. The only state kept between calls is whether the left button
 * is down, and it decides if mouse motion counts, so events must be fed in the order they arrive.
 */
#include "app/session/ui/SDLTouches.hpp"

namespace vantile::session {

std::optional<SDLTouch> SDLTouches::translate(const SDL_Event& e, double width, double height) {
    double time = e.common.timestamp / 1000.0;
    switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return std::nullopt;
        Touch::Phase phase = e.type == SDL_FINGERDOWN ? Touch::Phase::began
                             : e.type == SDL_FINGERUP ? Touch::Phase::ended
                                                      : Touch::Phase::moved;
        // Finger ids are small counters; keep them clear of the mouse's negative ids.
        int64_t id = static_cast<int64_t>(e.tfinger.fingerId) & 0x7FFFFFFFFFFFFFFF;
        // SDL's touch list exists only once its video side is up.
        int count = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumTouchFingers(e.tfinger.touchId) : 0;
        if (e.type == SDL_FINGERUP) ++count;  // the lifting finger still belongs to this event
        // Before video is up the count is 0, so a press is still reported as one finger.
        return SDLTouch{{id, e.tfinger.x * width, e.tfinger.y * height, phase, time}, count < 1 ? 1 : count};
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) return std::nullopt;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (e.button.button == SDL_BUTTON_LEFT) {
            // A second press while down, or a release with no press before it, is dropped, so
            // began and ended strictly alternate for the mouse finger.
            if (down == mouseDown_) return std::nullopt;
            mouseDown_ = down;
            return SDLTouch{{kMouseFinger, double(e.button.x), double(e.button.y),
                             down ? Touch::Phase::began : Touch::Phase::ended, time},
                            1};
        }
        // The right button leaves mouseDown_ alone, so moving with only this button held gives no
        // touches between its press and release.
        if (e.button.button == SDL_BUTTON_RIGHT)
            return SDLTouch{{kRightButtonFinger, double(e.button.x), double(e.button.y),
                             down ? Touch::Phase::began : Touch::Phase::ended, time},
                            2};
        return std::nullopt;
    }
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) return std::nullopt;
        return SDLTouch{{kMouseFinger, double(e.motion.x), double(e.motion.y), Touch::Phase::moved, time}, 1};
    default: return std::nullopt;
    }
}

}  // namespace vantile::session
