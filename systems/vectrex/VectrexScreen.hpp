#pragma once
// The Vectrex's tube as an 846 × 1080 picture: each lit segment spreads its energy over
// the pixels with a small Gaussian spot, the energy becomes phosphor light through a
// saturating response, tinted blue-white. Only the pixels the beam lit this frame and
// the last are touched. Overlays are not drawn yet: the background is black.

#include "systems/vectrex/Beam.hpp"

#include <array>
#include <cstdint>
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

private:
    void deposit(double px, double py, float weight);

    std::vector<uint32_t> output_;
    double viewWidth_, viewHeight_;
    std::vector<float> energy_;
    std::vector<int32_t> lit_, shown_;
    std::vector<uint32_t> background_;
};

}  // namespace vantile::vectrex
