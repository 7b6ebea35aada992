#pragma once
// The browsing screens' pages (home, games, playlists) over the app model, registered
// on a root view. One host and one shelf cache serve every page for the view's life.

#include "app/shell/ui/RootView.hpp"

namespace vantile::shell::ui {

void addBrowsingPages(RootView& root, AppModel& app);

}  // namespace vantile::shell::ui
