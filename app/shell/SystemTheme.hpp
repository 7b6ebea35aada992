#pragma once
// The ten home-screen themes: which view draws the shelves and, for the four colour
// themes, the retro look the home screen wears. Saved by name under "System Theme".

#include "app/shell/Palette.hpp"
#include "app/shell/Screen.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vantile::shell {

enum class SystemTheme { line, grid, carouselLeft, carouselRight, full, coverFlow, eightBit, green, amber, mono };

enum class SystemLayout { line, grid, carouselLeft, carouselRight, full, coverFlow };

const std::vector<SystemTheme>& allSystemThemes();
// The saved name ("line", "carousel_left", "8bit", ...).
std::string rawValue(SystemTheme theme);
// The theme whose saved name equals `name` exactly; none for any other text.
std::optional<SystemTheme> systemTheme(const std::string& name);
// The display name shown in the toast ("Line", "Carousel left", "8-bit", ...).
std::string label(SystemTheme theme);
SystemLayout layout(SystemTheme theme);
// The look the home screen wears in this theme (normal for the six layout themes).
Look look(SystemTheme theme);
// The theme after `theme` in the list; after `mono` comes `line`.
SystemTheme nextTheme(SystemTheme theme);

// The count a shelf tile shows: none for a single-game shelf, "N playlist(s)" for the
// playlists shelf, "N game(s)" for every other; no grouping separators.
std::optional<std::string> countText(const Shelf& shelf, int count);

}  // namespace vantile::shell
