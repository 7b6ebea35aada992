/*
 * Converts the grid picture choice to its stored label and back, and gives the card layout for a
 * choice. Reading compares the text with the labels that writing uses, so the two cannot drift
 * apart.
 */
#include "app/shell/GridArt.hpp"

#include "platform/UserDefaults.hpp"

namespace vantile::shell {

const std::vector<GridArt>& allGridArts() {
    static const std::vector<GridArt> all{GridArt::box3d, GridArt::box, GridArt::snap};
    return all;
}

std::string rawValue(GridArt art) {
    switch (art) {
        case GridArt::box3d: return "3D boxes";
        case GridArt::box: return "Box art";
        case GridArt::snap: return "Screenshots";
    }
    return "3D boxes";
}

std::optional<GridArt> gridArt(const std::string& raw) {
    // The match is exact, capitals included. A value added to the enum but left out of allGridArts
    // could be stored, yet would read back as box3d.
    for (GridArt a : allGridArts())
        if (rawValue(a) == raw) return a;
    return std::nullopt;
}

GridArtLayout gridArtLayout(GridArt art) {
    switch (art) {
        case GridArt::box3d: return {108, 0.8f};
        case GridArt::box: return {104, 0.75f};
        case GridArt::snap: return {150, 4.0f / 3.0f};
    }
    return {108, 0.8f};
}

namespace GridArts {
GridArt current(const platform::UserDefaults& defaults) {
    auto stored = defaults.string("Grid Pictures");
    return stored ? gridArt(*stored).value_or(GridArt::box3d) : GridArt::box3d;
}
void setCurrent(platform::UserDefaults& defaults, GridArt art) { defaults.set("Grid Pictures", rawValue(art)); }
}  // namespace GridArts

}  // namespace vantile::shell
