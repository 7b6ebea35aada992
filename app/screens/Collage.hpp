#pragma once
// The picture of the shelves that are neither a game nor a system: two rows of three
// covers, repeating in reading order when fewer, or a hint when there are none.

#include "app/screens/ShelfCard.hpp"

#include <string>
#include <vector>

namespace vantile::screens {

struct Collage {
    static constexpr int kRows = 2, kColumns = 3;
    static constexpr double kHintSize = 13;

    struct Cell {
        Rect frame;
        int game;  // index into the cover games
    };
    // The six cells of a W × H collage of `games` covers; none when there are none.
    static std::vector<Cell> cells(double width, double height, int games);
    // The ground of a cell, under its cover or in place of a missing one: the look's
    // panel colour.
    static uint32_t backdrop();
    // The hint of an empty shelf ("" for most).
    static std::string hint(const std::string& shelfID);
};

struct CoverCrop {
    // Where a picture of `pictureWidth` × `pictureHeight` is drawn to cover `cell`,
    // centred, keeping its shape; the parts outside the cell are clipped away.
    static Rect fill(const Rect& cell, double pictureWidth, double pictureHeight);
};

}  // namespace vantile::screens
