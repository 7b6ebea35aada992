#pragma once
// The information panel's text card: how many lines of paragraph fit its room.

namespace vantile::screens {

struct About {
    // The paragraph's line limit for a card given `room` points: at least 1.
    static int lineBudget(double room, bool upright, bool hasDetail);
    // The room the panel gives its card in a W × H frame.
    static double room(double height, bool upright, bool hasPhoto);
};

}  // namespace vantile::screens
