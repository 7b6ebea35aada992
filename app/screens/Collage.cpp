/*
 * Lays out the cover grid, picks the hint for an empty shelf and places a cover within its cell.
 * cells yields frames with game indices, and fill then enlarges a picture to cover one such frame.
 */
#include "app/screens/Collage.hpp"

#include "app/session/MenuInput.hpp"
#include "app/shell/Palette.hpp"

#include <algorithm>

namespace vantile::screens {

std::vector<Collage::Cell> Collage::cells(double width, double height, int games) {
    std::vector<Cell> out;
    if (games <= 0) return out;
    double w = width / kColumns, h = height / kRows;
    // Two games give 0 1 0 above 1 0 1.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) out.push_back({{c * w, r * h, w, h}, (kColumns * r + c) % games});
    return out;
}

uint32_t Collage::backdrop() { return shell::Palette::panel(); }

std::string Collage::hint(const std::string& shelfID) {
    if (shelfID == "favorites") {
        // A game shows no star until it is a favourite: the games screen's Favorite makes
        // it one, as its hint bar says.
        if (session::touchScreenPresent()) return "Tap Favorite\non a game";
        return "Press " + shell::glyphText(shell::Glyph::x, false) + " (Favorite)\non a game";
    }
    if (shelfID == "playlists") return "A game's Options\nadds it to one";
    return {};
}

Rect CoverCrop::fill(const Rect& cell, double pictureWidth, double pictureHeight) {
    // Without a usable size there is no shape to keep, and the division below would fail.
    if (pictureWidth <= 0 || pictureHeight <= 0) return cell;
    // The larger scale leaves no gap: a 50 × 100 picture in a 100 × 100 cell at the origin becomes
    // 100 × 200, starting at y = -50.
    double scale = std::max(cell.width / pictureWidth, cell.height / pictureHeight);
    double w = pictureWidth * scale, h = pictureHeight * scale;
    return {cell.x + (cell.width - w) / 2, cell.y + (cell.height - h) / 2, w, h};
}

}  // namespace vantile::screens
