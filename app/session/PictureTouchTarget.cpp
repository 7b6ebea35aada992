/*
 * Converts touches to picture coordinates and routes them to the target as pointer, mouse or light
 * gun input. The first kind the target accepts, in that order, takes the touch. Only the mouse
 * keeps state between touches, one track per finger, to tell a drag from a tap.
 */
#include "app/session/PictureTouchTarget.hpp"

#include "platform/Threads.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::session {

// Inverts a centred fit that keeps the aspect. A 320x240 picture of aspect 1 in a 400x400 view is
// scaled by 1.25 with 50 points above it, so (200, 200) maps to (160, 120). Results are not
// clamped: (200, 25) gives y = -20.
std::optional<std::pair<double, double>> PictureTouches::picturePoint(double x, double y) const {
    double w = drawn_.width, h = drawn_.height, a = drawn_.aspect;
    if (!(w >= 1 && h >= 1 && boundsW_ > 0 && boundsH_ > 0 && a > 0)) return std::nullopt;
    double P = a * w;
    double s = std::min(boundsW_ / P, boundsH_ / h);
    double ox = (boundsW_ - P * s) / 2, oy = (boundsH_ - h * s) / 2;
    return std::make_pair((x - ox) / (P * s) * w, (y - oy) / (h * s) * h);
}

void PictureTouches::handle(const Touch& arriving, int touchCount) {
    Touch t = arriving;
    t.x -= originX_;
    t.y -= originY_;
    auto target = touchTarget.lock();
    if (!target) return;
    bool ending = t.phase == Touch::Phase::ended || t.phase == Touch::Phase::cancelled;
    if (target->takesPointer()) {
        auto p = picturePoint(t.x, t.y);
        if (p) target->pointerTouch(p->first, p->second, !ending);
        return;
    }
    if (target->takesMouse()) {
        switch (t.phase) {
        case Touch::Phase::began: mouseTracks_[t.id] = {t.x, t.y, t.x, t.y, t.timestamp, false}; break;
        case Touch::Phase::moved: {
            auto it = mouseTracks_.find(t.id);
            if (it == mouseTracks_.end()) break;
            Track& track = it->second;
            // Travel within 6 points is not sent, but the last position still advances. Going 4
            // and then 8 points to the right sends only the second step, 4 * 1.6 = 6.4.
            if (track.moved || std::hypot(t.x - track.startX, t.y - track.startY) > 6) {
                track.moved = true;
                target->mouseMotion((t.x - track.lastX) * 1.6, (t.y - track.lastY) * 1.6);
            }
            track.lastX = t.x;
            track.lastY = t.y;
            break;
        }
        case Touch::Phase::ended:
        case Touch::Phase::cancelled: {
            auto it = mouseTracks_.find(t.id);
            if (it == mouseTracks_.end()) break;
            Track track = it->second;
            mouseTracks_.erase(it);
            // A click needs a touch that never became a drag and lasted under 0.35 s.
            if (track.moved || t.timestamp - track.time >= 0.35) break;
            bool right = touchCount >= 2;
            target->mouseButton(right, true);
            // The release runs 0.09 s later, when the target may be gone, so it holds only a weak
            // reference.
            std::weak_ptr<PictureTouchTarget> weak = target;
            auto release = [weak, right] {
                if (auto t = weak.lock()) t->mouseButton(right, false);
            };
            if (postAfter)
                postAfter(0.09, release);
            else
                platform::mainExecutor().postAfter(0.09, release);
            break;
        }
        }
        return;
    }
    if (target->usesLightGun()) {
        if (ending) {
            target->gunButtonsTouch(false, false);
            return;
        }
        auto p = picturePoint(t.x, t.y);
        if (!p) return;
        bool on = p->first >= 0 && p->second >= 0;
        // Aim goes out before the buttons, so a shot uses the new position. A touch left of or
        // above the picture clears the aim and presses reload instead of the trigger.
        if (on)
            target->gunAimTouch(p->first, p->second);
        else
            target->gunAimTouch(std::nullopt, std::nullopt);
        if (t.phase == Touch::Phase::began) target->gunButtonsTouch(on, !on);
    }
}

}  // namespace vantile::session
