#pragma once
// What the root view decides without drawing: the launch arguments carried out at its
// first appearance, the identity of the page it shows, and the upright flag.

#include "app/shell/AppModel.hpp"

#include <string>
#include <vector>

namespace vantile::shell {

// Once per process, when the root view first shows: starts the named game, opens the
// named system's games, the first-run wizard (never set up, no folder, game, system or
// screen argument, empty library), the theme and the named screen, in this order.
// A flag given as the last argument counts as absent.
void applyLaunchArguments(AppModel& app, const std::vector<std::string>& arguments);

// The page's identity: the screen, the look, the games layout and the theme's saved
// name joined by "|". The page is built anew whenever it changes.
std::string pageIdentity(const AppModel& app, Look look);

// True while the area is narrower than it is tall.
inline bool isUpright(float width, float height) { return width < height; }

}  // namespace vantile::shell
