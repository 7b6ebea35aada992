#pragma once
// What a browsing view draws with: filled shapes, text in the shell's faces, pictures
// in the current look and touch targets. The window's canvas forwards to the shell's
// drawing kit; tests record what was drawn where, without a window.

#include "app/library/Pictures.hpp"
#include "app/shell/TextLayout.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantile::screens::ui {

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
};

enum class Touch { none, tap, longPress };

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void fill(const Box& box, uint32_t rgb, float radius = 0) = 0;
    // One line of text with its top left at (x, y); returns its width.
    virtual float text(float x, float y, std::string_view s, float size, shell::Weight weight, uint32_t rgb) = 0;
    virtual float textWidth(std::string_view s, float size, shell::Weight weight) = 0;
    // The picture covering `frame` with its proportions kept (the overflow cut off
    // equally on both sides), clipped to a rounded rectangle.
    virtual void picture(const library::PicturePtr& picture, const Box& frame, float radius) = 0;
    // A tap or a long press (0.45 s, moving at most 10 points) on `box` this frame.
    virtual Touch touch(const std::string& id, const Box& box) = 0;
};

}  // namespace vantile::screens::ui
