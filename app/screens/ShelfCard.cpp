#include "app/screens/ShelfCard.hpp"

#include "app/shell/Palette.hpp"

namespace vantile::screens {

ShelfCard::Parts ShelfCard::parts(double width) {
    Parts p;
    p.picture = {0, 0, width, width * kPictureRatio};
    p.strip = {0, width * kPictureRatio, width, width * kStripRatio};
    p.height = width * kHeightRatio;
    return p;
}

std::optional<Rect> ShelfCard::badge(double cardWidth, const std::optional<std::string>& text, double textWidth,
                                     double textHeight) {
    if (!text) return std::nullopt;
    double w = textWidth + 2 * kBadgeInsetX, h = textHeight + 2 * kBadgeInsetY;
    return Rect{cardWidth - kBadgeMargin - w, kBadgeMargin, w, h};
}

ShelfCard::Colours ShelfCard::colours() {
    // The palette's own names for the card roles: accent ring, chip strip, panel-role
    // "raised" backdrop, text, and the "base" background behind the badge.
    return {shell::Palette::accent(), shell::Palette::chip(), shell::Palette::highlight(), shell::Palette::text(),
            shell::Palette::background()};
}

ShelfTile::State ShelfTile::state(bool selected, bool calm) {
    if (selected) return {true, 1.0, 1.0};
    return calm ? State{false, 0.94, 0.8} : State{false, 0.86, 0.7};
}

}  // namespace vantile::screens
