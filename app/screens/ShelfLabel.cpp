/*
 * Picks a shelf's label, a game's title before a logo before the plain name, and the colour for
 * its text.
 */
#include "app/screens/ShelfLabel.hpp"

#include "app/shell/Palette.hpp"

namespace vantile::screens {

ShelfLabel::Choice ShelfLabel::choose(const shell::Shelf& shelf, double textSize,
                                      const std::function<bool(const std::string&)>& hasLogo) {
    if (shelf.game) return {Content::gameName, 14, 3};
    // A missing key, an empty hasLogo or a logo that does not exist all fall through to the name.
    if (auto key = shelf.logoID(); key && hasLogo && hasLogo(*key)) return {Content::logo, 0, 0};
    return {Content::name, textSize, 0};
}

uint32_t ShelfLabel::colour(bool onDark) {
    return onDark || shell::Palette::look() != shell::Look::normal ? shell::Palette::text() : kInk;
}

}  // namespace vantile::screens
