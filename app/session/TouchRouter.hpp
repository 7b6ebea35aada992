#pragma once
// Hands each touch to the layer it began on: the on-screen keyboard's panel, then the
// pad's controls, else the game picture. A touch stays with that layer until it ends,
// wherever the finger goes.

#include "app/session/KeyboardView.hpp"
#include "app/session/PictureTouchTarget.hpp"
#include "app/session/TouchPadView.hpp"

#include <map>

namespace vantile::session {

class TouchRouter {
public:
    enum class Owner { keyboard, pad, picture };

    // Any of them may be null (the keyboard while it is hidden, the pad when the system has none).
    KeyboardView* keyboard = nullptr;
    TouchPadView* pad = nullptr;
    PictureTouches* picture = nullptr;

    // touchCount: the fingers down in the event in all.
    void handle(const Touch& touch, int touchCount = 1);
    std::optional<Owner> owner(int64_t touch) const;
    // Ends every live touch (the screen goes away or the layers change).
    void cancelAll();

private:
    std::map<int64_t, std::pair<Owner, Touch>> owners_;
};

}  // namespace vantile::session
