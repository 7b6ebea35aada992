#pragma once
// The home screen's full-page theme: the strip of neighbouring labels, the page
// counter and the arrows.

#include <optional>
#include <string>
#include <vector>

namespace vantile::screens {

struct SystemsFull {
    // Seconds of the ease-out glide of the pager to every new selection: a swipe, an
    // arrow, a neighbour label or a command.
    static constexpr double kGlide = 0.25;

    struct Slot {
        int offset;                 // -k to k
        std::optional<int> shelf;   // the shelf shown, none for an empty space
        double width, height;       // label frame, or the empty space's width
        double opacity;
        bool operator==(const Slot&) const = default;
    };
    // The 3 (upright) or 5 slots around `index` among `count` shelves.
    static std::vector<Slot> strip(int index, int count, bool upright);
    // "3 / 12".
    static std::string counter(int index, int count);
    static bool leftArrow(int index) { return index >= 1; }
    static bool rightArrow(int index, int count) { return index < count - 1; }
};

}  // namespace vantile::screens
