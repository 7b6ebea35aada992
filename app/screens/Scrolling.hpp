#pragma once
// The scrolling of the long lists: which rows a list or grid builds for its scroll
// offset, the least scroll that brings a row wholly into view, the carousel column's
// resting plate, and the list layout's split between list and panel.

namespace vantile::screens {

struct RowRange {
    int first = 0, last = -1;  // empty when last < first
    bool empty() const { return last < first; }
};
// The rows of height `row` (points, from `top` of the content) that show in a view
// `height` high scrolled to `offset`, and `extra` rows more on each side.
RowRange rowsInView(double offset, double height, double top, double row, int count, int extra = 1);
// The offset after scrolling the least distance that shows [itemTop, itemTop + itemHeight)
// wholly; the same offset when it shows already (or the item is taller than the view
// and its top shows).
double scrollIntoView(double offset, double height, double itemTop, double itemHeight);

// The carousel column's plates are 52 points; margins let the first and the last rest
// in the middle, so the plate resting in the middle at `offset` is offset / 52
// rounded, held to the games.
constexpr double kPlate = 52;
int restingPlate(double offset, int count);
double plateOffset(int index);

// The list layout's panel: 0.44 of the height below the list when upright, else 0.48
// of the width beside it, rounded to whole points.
double listPanelSize(double width, double height, bool upright);

}  // namespace vantile::screens
