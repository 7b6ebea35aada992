#pragma once
// The home screen's grid: column count and tile width from the width offered.

namespace vantile::screens {

struct SystemsGrid {
    static constexpr double kSpacing = 10;
    static constexpr double kPadY = 8;

    struct Sizes {
        double margin = 0;
        int columns = 0;
        double tile = 0;
        double footer = 0;
    };
    static Sizes sizes(double width, bool upright);
    // The top of the row holding tile `index`, in the scrolled content (for scrolling
    // the selection into view).
    static double rowTop(int index, const Sizes& sizes);
};

}  // namespace vantile::screens
