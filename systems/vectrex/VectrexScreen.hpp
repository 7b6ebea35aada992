#pragma once
// The Vectrex's tube as an 846 × 1080 picture: each lit segment spreads its energy over
// the pixels with a small Gaussian spot, the energy becomes phosphor light through a
// saturating response, tinted blue-white. Only the pixels the beam lit this frame and
// the last are touched. An overlay (the game's plastic sheet, a PNG stretched over the
// picture) gives the background its artwork and colours or hides the beam per pixel.

#include "systems/vectrex/Beam.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantile::vectrex {

class VectrexScreen {
public:
    static constexpr int width = 846, height = 1080;
    static constexpr int pixels = width * height;
    static constexpr double defaultViewWidth = 20534613.333333332, defaultViewHeight = 26214400;

    VectrexScreen(double viewWidth = defaultViewWidth, double viewHeight = defaultViewHeight);

    // One frame's paths; an empty list only removes the previous light. Several paths
    // in one frame are averaged.
    void draw(const std::vector<std::vector<BeamPoint>>& paths);
    const std::vector<uint32_t>& output() const { return output_; }
    double viewWidth() const { return viewWidth_; }
    double viewHeight() const { return viewHeight_; }
    // Pixel position of a beam position.
    double columnOf(double x) const { return (width / viewWidth_) * (x - (19660800.0 - viewWidth_) / 2); }
    double rowOf(double y) const { return (height / viewHeight_) * ((viewHeight_ + 26214400.0) / 2 - y); }

    // The beam light's colour factor per pixel: 1 lets it through, 0 hides it.
    struct Tint {
        float r = 1, g = 1, b = 1;
        bool operator==(const Tint&) const = default;
    };

    // Takes an overlay picture (PNG of any size, stretched over the whole picture) and
    // shows its background at once. Absent or undecodable data, or a picture over
    // maxOverlayPixels, gives the plain black background with no tint.
    void setOverlay(std::optional<std::span<const uint8_t>> png);
    static constexpr int64_t maxOverlayPixels = int64_t(1) << 24;
    const std::vector<uint32_t>& background() const { return background_; }
    const Tint& filter(int32_t pixel) const { return filter_[static_cast<size_t>(pixel)]; }

    // The picture stretched to width × height, bytes R, G, B, A with the colours
    // premultiplied by alpha; absent when it does not decode.
    static std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> png);

private:
    void deposit(double px, double py, float weight);
    void computeOverlay(const std::vector<uint8_t>& rgba);

    std::vector<uint32_t> output_;
    double viewWidth_, viewHeight_;
    std::vector<float> energy_;
    std::vector<int32_t> lit_, shown_;
    std::vector<uint32_t> background_;
    std::vector<Tint> filter_;
    bool plain_ = true;  // the background black and the filter clear: no overlay
    // The last sheet's own picture (premultiplied, unstretched; none when larger than the
    // screen's) and the background and filter it made: the same picture again is copied
    // back instead of stretched and worked out anew.
    struct Made {
        int width = 0, height = 0;
        std::vector<uint8_t> picture;
        std::vector<uint32_t> background;
        std::vector<Tint> filter;
    };
    Made made_;
};

}  // namespace vantile::vectrex
