#pragma once
// Touches on the game picture for cores that take their input from the picture: a
// pointer, a mouse (the screen works as a trackpad) or a light gun. The game view maps
// each touch to picture coordinates and hands it to its target, the GameSession, which
// only stores the request; the loop passes it on at the next frame.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "app/session/TouchPadView.hpp"

namespace vantile::session {

class PictureTouchTarget {
public:
    virtual ~PictureTouchTarget() = default;
    // What the core takes; fixed for the target's life except the gun, which a game
    // may switch on and off.
    virtual bool takesPointer() const = 0;
    virtual bool takesMouse() const = 0;
    virtual bool usesLightGun() const = 0;

    // Coordinates of the visible picture; the target adds the overscan.
    virtual void pointerTouch(double x, double y, bool down) = 0;
    virtual void mouseMotion(double dx, double dy) = 0;
    virtual void mouseButton(bool right, bool down) = 0;
    virtual void gunAimTouch(std::optional<double> x, std::optional<double> y) = 0;
    virtual void gunButtonsTouch(bool trigger, bool reload) = 0;
};

// The game view's side: maps touches to the picture last drawn and routes them by
// what the target's core takes.
class PictureTouches {
public:
    // The picture last drawn (pixels and pixel aspect) and the view's size in points.
    struct Drawn {
        double width = 0, height = 0, aspect = 1;
    };

    std::weak_ptr<PictureTouchTarget> touchTarget;
    // Runs a task later on the main thread (the mouse button's release after a tap).
    std::function<void(double, std::function<void()>)> postAfter;

    void setDrawn(Drawn drawn) { drawn_ = drawn; }
    void setBounds(double width, double height) {
        boundsW_ = width;
        boundsH_ = height;
    }

    // Where the view's top-left corner lies in the coordinates touches arrive in.
    void setOrigin(double x, double y) {
        originX_ = x;
        originY_ = y;
    }

    // A point in view coordinates (origin at the view's corner).
    std::optional<std::pair<double, double>> picturePoint(double x, double y) const;
    // touchCount: the fingers of the event in all (two make a right click on a mouse core).
    void handle(const Touch& touch, int touchCount = 1);

private:
    struct Track {
        double startX, startY, lastX, lastY, time;
        bool moved;
    };
    Drawn drawn_;
    double boundsW_ = 0, boundsH_ = 0;
    double originX_ = 0, originY_ = 0;
    std::map<int64_t, Track> mouseTracks_;
};

}  // namespace vantile::session
