#pragma once
// The line layout's geometry and its tap rule: the about panel over one row of tiles
// that comes to rest with the selected tile in the middle.

#include "app/shell/Screen.hpp"

#include <optional>
#include <string>

namespace vantile::screens {

struct LineLayout {
    static constexpr double kSpacing = 14;      // between tiles
    static constexpr double kRowExtra = 24;     // row height over the tile height
    static constexpr double kBottomGap = 6;
    static constexpr double kSelectAnimation = 0.25;

    struct Sizes {
        double tile = 0;        // tile width T
        double tileHeight = 0;  // T × 209/196
        double margin = 0;      // side margin of the scrolled content
        double row = 0;         // row height
        double panel = 0;       // what is left for the about panel
    };
    static Sizes sizes(double width, double height, bool upright);

    // The scroll offset that puts tile `index` in the middle of the row.
    static double offsetFor(int index, const Sizes& sizes) { return index * (sizes.tile + kSpacing); }
    // The tile that comes to rest in the middle after scrolling to `offset`.
    static int restingIndex(double offset, const Sizes& sizes, int count);

    enum class Tap { open, select };
    // A tap on the tile of `shelfID`: the tile already selected by id opens, any other
    // (including the first tile drawn selected while nothing is) is selected.
    static Tap tap(const std::optional<std::string>& position, const std::string& shelfID) {
        return position && *position == shelfID ? Tap::open : Tap::select;
    }
};

}  // namespace vantile::screens
