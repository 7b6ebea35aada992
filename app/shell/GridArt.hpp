#pragma once
// Which picture the game grids show for each game, stored by its label under
// "Grid Pictures".

#include <optional>
#include <string>
#include <vector>

namespace vantile::platform {
class UserDefaults;
}

namespace vantile::shell {

enum class GridArt { box3d, box, snap };

const std::vector<GridArt>& allGridArts();
std::string rawValue(GridArt art);  // "3D boxes", "Box art", "Screenshots"
std::optional<GridArt> gridArt(const std::string& raw);

struct GridArtLayout {
    float columnMinimum;  // points
    float aspect;         // card picture width / height
};
GridArtLayout gridArtLayout(GridArt art);

namespace GridArts {
// "Box art" gives box, "Screenshots" snap, anything else (nothing stored too) box3d.
GridArt current(const platform::UserDefaults& defaults);
void setCurrent(platform::UserDefaults& defaults, GridArt art);
}  // namespace GridArts

}  // namespace vantile::shell
