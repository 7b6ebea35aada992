#pragma once
// The shelf card (picture area over name strip) and the tile that wraps it with a
// selection ring, shrinking and dimming. Every size is a multiple of the card width.

#include <cstdint>
#include <optional>
#include <string>

namespace vantile::screens {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct ShelfCard {
    static constexpr double kPictureRatio = 147.0 / 196.0;  // 0.75
    static constexpr double kStripRatio = 62.0 / 196.0;
    static constexpr double kHeightRatio = 209.0 / 196.0;
    static constexpr double kCorner = 14;
    static constexpr double kShade = 24;           // bottom shade of the picture area
    static constexpr double kShadeOpacity = 0.25;
    static constexpr double kLabelTextSize = 15;
    static constexpr double kBadgeTextSize = 11;
    static constexpr double kBadgeMargin = 5;      // capsule to the card's edges
    static constexpr double kBadgeInsetX = 7, kBadgeInsetY = 2;
    static constexpr double kBadgeOpacity = 0.8;

    struct Parts {
        Rect picture, strip;
        double height = 0;
    };
    static Parts parts(double width);
    // The capsule of a badge whose text measures `textWidth` × `textHeight`, in the
    // card's top-right corner; none without a badge.
    static std::optional<Rect> badge(double cardWidth, const std::optional<std::string>& text, double textWidth,
                                     double textHeight);

    struct Colours {
        uint32_t ring, strip, backdrop, badgeText, badgeCapsule;
    };
    // The card's colours in the current look.
    static Colours colours();
};

struct ShelfTile {
    static constexpr double kRingWidth = 3;
    static constexpr double kAnimation = 0.2;

    struct State {
        bool ring;
        double scale;
        double opacity;
        bool operator==(const State&) const = default;
    };
    static State state(bool selected, bool calm);
};

}  // namespace vantile::screens
