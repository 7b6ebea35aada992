#pragma once
// The home screen's cover flow: shelf cards in a perspective row. Placement follows
// the games cover flow; this holds the card size, reflection and the guard for an
// area with no room for a card.

#include <optional>

namespace vantile::screens {

struct SystemsCoverFlow {
    static constexpr double kHeightRatio = 209.0 / 196.0;
    static constexpr double kRowRatio = 209.0 / 140.0;  // row height over card width
    static constexpr double kReflection = 0.3;           // of the card width
    static constexpr double kTextRoom = 62;
    // Seconds of the ease-out glide to a new selection (tap, command, released drag).
    static constexpr double kGlide = 0.3;

    struct Sizes {
        double cover = 0, card = 0, row = 0, reflection = 0;
    };
    // None when the area has no positive card width (0 wide or at most 62 high): the
    // view then draws nothing and ignores drags.
    static std::optional<Sizes> sizes(double width, double height);
    // Whether the row draws and takes drags: room for a card and a shelf to show.
    static bool active(double width, double height, int shelves) { return shelves > 0 && sizes(width, height); }
};

}  // namespace vantile::screens
