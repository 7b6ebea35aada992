#pragma once
// A small PNG picture of the game screen taken when a state was saved: 192 pixels
// wide, as tall as the visible picture's display proportions ask. The rewind buffer
// keeps one per snapshot and every checkpoint file carries one.

#include "emukit/CoreTypes.hpp"
#include "emukit/PNG.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantile {

class EmulatorCore;

class StateThumbnail {
public:
    static constexpr int width = 192;

    // Wraps PNG bytes as they are; they are not examined.
    explicit StateThumbnail(std::vector<uint8_t> png) : png_(std::move(png)) {}

    const std::vector<uint8_t>& png() const { return png_; }

    // The core's current picture inside its overscan insets, or absent when nothing is
    // visible or encoding fails. Reads only overscan, size, aspect and framebuffer, and
    // must run on the thread that owns the core.
    static std::optional<StateThumbnail> capture(const EmulatorCore& core);
    // The same from a framebuffer of 0xAARRGGBB words, videoWidth per row.
    static std::optional<StateThumbnail> capture(const uint32_t* framebuffer, int videoWidth, int videoHeight,
                                                 double pixelAspectRatio, OverscanInsets overscan);

    // The thumbnail's height for a visible picture of w x h pixels of the given aspect.
    static int heightFor(int visibleWidth, int visibleHeight, double pixelAspectRatio);

    // The decoded picture, or absent when the bytes are not a readable PNG.
    std::optional<PNG::Image> image() const;

    bool operator==(const StateThumbnail&) const = default;

private:
    std::vector<uint8_t> png_;
};

}  // namespace vantile
