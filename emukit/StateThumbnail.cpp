#include "emukit/StateThumbnail.hpp"

#include "emukit/EmulatorCore.hpp"

#include <cmath>

namespace vantile {

int StateThumbnail::heightFor(int visibleWidth, int visibleHeight, double pixelAspectRatio) {
    // Cores always report a positive ratio; anything else is drawn with square pixels.
    if (!(pixelAspectRatio > 0) || !std::isfinite(pixelAspectRatio)) pixelAspectRatio = 1.0;
    double h = std::round(static_cast<double>(visibleHeight) * width / (pixelAspectRatio * visibleWidth));
    // A very tall picture is cut to what a PNG may hold rather than refused.
    if (!(h >= 1)) return 1;
    return h > PNG::maxDimension ? PNG::maxDimension : static_cast<int>(h);
}

std::optional<StateThumbnail> StateThumbnail::capture(const EmulatorCore& core) {
    OverscanInsets overscan = core.overscan();
    int videoWidth = core.videoWidth();
    int videoHeight = core.videoHeight();
    double aspect = core.pixelAspectRatio();
    return capture(core.framebuffer(), videoWidth, videoHeight, aspect, overscan);
}

std::optional<StateThumbnail> StateThumbnail::capture(const uint32_t* framebuffer, int videoWidth, int videoHeight,
                                                      double pixelAspectRatio, OverscanInsets overscan) {
    if (!framebuffer || overscan.top < 0 || overscan.bottom < 0 || overscan.left < 0 || overscan.right < 0)
        return std::nullopt;
    const int64_t w = int64_t{videoWidth} - overscan.left - overscan.right;
    const int64_t h = int64_t{videoHeight} - overscan.top - overscan.bottom;
    if (w < 1 || h < 1) return std::nullopt;
    const int height = heightFor(static_cast<int>(w), static_cast<int>(h), pixelAspectRatio);

    // Nearest-neighbour sampling with truncating division; colours are copied as they
    // are. The PNG is written as opaque RGB, so a core that leaves the alpha byte 0
    // still gives a visible picture.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int64_t y = 0; y < height; ++y) {
        const uint32_t* row = framebuffer + (overscan.top + (y * h) / height) * int64_t{videoWidth} + overscan.left;
        uint32_t* out = &pixels[static_cast<size_t>(y * width)];
        for (int64_t x = 0; x < width; ++x) out[x] = row[(x * w) / width];
    }
    std::vector<uint8_t> png = PNG::encode(pixels.data(), width, height);
    if (png.empty()) return std::nullopt;
    return StateThumbnail(std::move(png));
}

std::optional<PNG::Image> StateThumbnail::image() const { return PNG::decode(png_); }

}  // namespace vantile
