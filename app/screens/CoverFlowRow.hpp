#pragma once
// The cover flow's row in motion: it follows the finger while dragged, settles on a
// game when the finger lifts (the selection changes at once and the row glides there
// in 0.3 s with an ease-out), and answers taps on covers. An area without room for a
// picture, or a shelf without games, ignores drags. Time is the caller's clock.

#include "app/screens/CoverFlow.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vantile::screens {

class CoverFlowRow {
public:
    static constexpr double kGlide = 0.3;

    // Each layout pass: the area and the picture choice.
    void layout(double width, double height, bool landscape) { geometry_ = flowGeometry(width, height, landscape); }
    // A row whose cards are sized elsewhere (the home screen's shelf cards): only the
    // spacing matters to its motion. None: no room, drags ignored.
    void layout(const std::optional<FlowSpread>& spread) {
        geometry_ = spread ? std::optional<FlowGeometry>(FlowGeometry{0, 0, *spread}) : std::nullopt;
    }
    const std::optional<FlowGeometry>& geometry() const { return geometry_; }

    void dragChanged(double translation, int count);
    // The index to select when the finger lifts with this predicted end translation;
    // none when the drag did nothing.
    std::optional<int> dragEnded(double predictedTranslation, int index, int count, double now);
    // Selecting another game by tap or command glides the row there. `from` is the
    // fractional index the row shows now, so that a glide cut short by another
    // selection carries on from where the row stands.
    void glideTo(double from, int to, double now);

    // The fractional index at the middle of the row.
    double position(int index, double now) const;
    double drag() const { return drag_; }

private:
    std::optional<FlowGeometry> geometry_;
    double drag_ = 0;
    double glideFrom_ = 0;  // offset from the target when the glide began, in places
    double glideStart_ = -1e300;
};

}  // namespace vantile::screens
