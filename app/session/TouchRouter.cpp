/*
 * Picks a layer for a touch when it begins and sends the touch's later events to that same layer.
 * owners_ holds the choice with the latest copy of the touch, so handle() can route a move without
 * testing positions again and cancelAll() can replay the touch as cancelled. The entry goes when
 * the touch ends.
 */
#include "app/session/TouchRouter.hpp"

namespace vantile::session {

void TouchRouter::handle(const Touch& t, int touchCount) {
    bool ending = t.phase == Touch::Phase::ended || t.phase == Touch::Phase::cancelled;
    auto it = owners_.find(t.id);
    if (t.phase == Touch::Phase::began || it == owners_.end()) {
        if (t.phase != Touch::Phase::began) return;  // its layer went away or it never began
        Owner o = keyboard && keyboard->pointInside(t.x, t.y) ? Owner::keyboard
                  : pad && pad->pointInside(t.x, t.y)         ? Owner::pad
                                                               : Owner::picture;
        it = owners_.insert_or_assign(t.id, std::make_pair(o, t)).first;
    }
    Owner o = it->second.first;
    it->second.second = t;
    // Erased before the layer is called; o was copied out above because the iterator is dead from
    // here on.
    if (ending) owners_.erase(it);
    switch (o) {
    case Owner::keyboard:
        // The pointer is tested again: the layer may have been taken away since the touch began.
        if (!keyboard) break;
        if (t.phase == Touch::Phase::began)
            keyboard->touchesBegan({t});
        else if (ending)
            keyboard->touchesEnded({t});
        break;
    case Owner::pad:
        if (pad) pad->update({t}, ending);
        break;
    case Owner::picture:
        if (picture) picture->handle(t, touchCount);
        break;
    }
}

std::optional<TouchRouter::Owner> TouchRouter::owner(int64_t touch) const {
    auto it = owners_.find(touch);
    if (it == owners_.end()) return std::nullopt;
    return it->second.first;
}

void TouchRouter::cancelAll() {
    // Works on a copy, since handle() erases each entry from owners_ during the loop.
    auto live = owners_;
    for (auto& [id, entry] : live) {
        Touch t = entry.second;
        t.phase = Touch::Phase::cancelled;
        handle(t);
    }
}

}  // namespace vantile::session
