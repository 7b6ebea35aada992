#pragma once
// What the game screen stacks over the picture (touch pad, on-screen keyboard,
// achievement overlay, in-game menu) and how it hands them its state each frame.
// Layers draw with ImGui inside the screen's frame and see the SDL events first, from
// the top of the stack down.

#include <SDL2/SDL.h>

namespace vantile::session {

// Safe-area insets in points (none on a desktop window, but the layout keeps them).
struct ScreenInsets {
    float top = 0, left = 0, bottom = 0, right = 0;
};

// The screen's state for one frame, in window points (ImGui's units).
struct ScreenFrame {
    float width = 0, height = 0;  // W x H
    ScreenInsets insets;
    float pixelsPerPoint = 1;
    bool portrait = false;
    // The touch pad: drawn at all, the top inset its top-anchored controls start
    // below, and whether the system's number keypad is shown.
    bool controlsVisible = true;
    float padTopInset = 0;
    bool keypadShown = false;
    bool menuOpen = false;
    // The picture's frame and where the picture itself was last drawn (points).
    float pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
    float shownX = 0, shownY = 0, shownWidth = 0, shownHeight = 0;
};

class ScreenLayer {
public:
    virtual ~ScreenLayer() = default;
    // Called inside the ImGui frame, bottom layer first.
    virtual void draw(const ScreenFrame& frame) = 0;
    // Touch, mouse, key and controller events, top layer first; true when used up.
    virtual bool handleEvent(const SDL_Event& event, const ScreenFrame& frame) { return false; }
    // Whether the layer moves on its own (a fade): the window then draws its passes even
    // when the game has no new picture.
    virtual bool animating() const { return false; }
};

// The on-screen game pad, which also decides how much room the picture gets in portrait.
class TouchPadLayer : public ScreenLayer {
public:
    // Whether the system's controls hold one that feeds the game (not only actions).
    virtual bool usesPad() const = 0;
    // Height the pad needs below the picture in portrait.
    virtual float padNeed(float width, float height, const ScreenInsets& safe) const = 0;
};

// Host keys to the game (held keys in the input reader, key events for keyboard cores).
class KeyboardBridge {
public:
    virtual ~KeyboardBridge() = default;
    virtual bool handleEvent(const SDL_Event& event) = 0;
    virtual void stop() = 0;
};

}  // namespace vantile::session
