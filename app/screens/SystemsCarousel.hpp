#pragma once
// The home screen's carousel: a wheel of label plates beside the about panel.

namespace vantile::screens {

struct SystemsCarousel {
    static constexpr double kEdgeScale = 0.9;
    static constexpr double kEdgeOpacity = 0.6;

    struct Sizes {
        double wheel = 0;   // wheel width
        double plate = 0;   // plate height
        double margin = 0;  // empty content above the first and below the last plate
    };
    static Sizes sizes(double width, double height, bool upright);

    // How a plate whose top lies at `top` (relative to the visible wheel of `height`)
    // is drawn: full inside, shrinking and fading linearly as it crosses an edge.
    struct Effect {
        double scale, opacity;
    };
    static Effect edgeEffect(double top, double plate, double height);
    // The plate resting in the middle after scrolling to `offset`.
    static int restingIndex(double offset, const Sizes& sizes, int count);
};

}  // namespace vantile::screens
