#pragma once
// The browsing screens' pages (home, games, playlists) over the app model, registered
// on a root view. One host and one shelf cache serve every page for the view's life.

#include "app/screens/ShelfPicture.hpp"
#include "app/shell/ui/RootView.hpp"

#include <optional>

namespace vantile::shell::ui {

// `pictures` replaces the app's picture stores on the home screen (tests).
void addBrowsingPages(RootView& root, AppModel& app, std::optional<screens::PictureSources> pictures = std::nullopt);

}  // namespace vantile::shell::ui
