#pragma once
// The cover flow's geometry, shared by the games screen and the home screen: the
// spacing rule (`FlowSpread`), the picture size for an area, which pictures are drawn,
// where each stands and how it turns, the settling of a fling, and the perspective
// strips a turned picture is drawn with. Pure arithmetic, no drawing.

#include "app/shell/GridArt.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::screens {

// Which picture a card or cover shows: the shell's grid-picture choice.
using CoverArt = shell::GridArt;
// "3D boxes", "Box art", "Screenshots": the saved name and the picture-task key suffix.
const char* label(CoverArt art);
// The art a saved name names; 3-D boxes for any other text.
CoverArt coverArt(const std::string& name);

struct FlowSpread {
    double cover = 0;  // picture width
    double near = 0;   // middle to the picture one place away
    double far = 0;    // added for each further place
    int reach = 0;     // places drawn on each side of the middle
    double step = 0;   // drag distance that moves the row one place

    // None for a picture width that is not a positive finite number, or a width that
    // is not finite: there is nothing to space.
    static std::optional<FlowSpread> make(double width, double cover);
};

struct FlowGeometry {
    double ratio = 0;  // picture width over height
    double tall = 0;   // picture height
    FlowSpread spread;
};
// The picture size and spread for an area of w × h points. None when the area is 0
// wide or at most 64 high (no room for a picture): such an area draws nothing and
// ignores drags.
std::optional<FlowGeometry> flowGeometry(double w, double h, bool landscape);

// Rounds halves away from zero; values beyond the int range (infinities too) are
// limited to it, NaN gives 0.
long roundAway(double value);

// The fractional index at the middle of the row.
double rowPosition(int index, double drag, const FlowSpread& spread);

struct DrawnRange {
    int first = 0, last = -1;  // empty when last < first
    bool empty() const { return last < first; }
};
DrawnRange drawnRange(double position, int reach, int count);

struct CoverPlacement {
    double angle = 0;   // degrees about the vertical axis; positive moves the right edge away
    double scale = 1;
    double offset = 0;  // horizontal, points
    double order = 0;   // stacking: larger in front
    bool reflection = false;
};
CoverPlacement placeCover(int i, double position, const FlowSpread& spread);

// The index a released drag settles on: the predicted end translation scaled by -0.6
// and counted in steps, limited to the games.
int flingTarget(int index, double predictedTranslation, const FlowSpread& spread, int count);

// A 3-D turned picture drawn as vertical strips, each an affine quad with its own
// corners so the picture is not bent. Perspective strength 0.5 of the standard one,
// whose focal length is the larger side of the turned view: the focal length here is
// twice that.
constexpr double kPerspective = 0.5;
struct Strip {
    std::array<float, 4> x{}, y{};  // top-left, top-right, bottom-right, bottom-left
    float u0 = 0, u1 = 1;           // horizontal texture range
};
// Corners relative to the picture's centre, before scale and offset.
std::vector<Strip> perspectiveStrips(double width, double height, double angleDegrees, int strips);


}  // namespace vantile::screens
