/*
 * A single constant table describes the themes, and the lookups here are thin reads of it. Going
 * from a theme to its texts, layout or look uses the enum value as an index, while going from a
 * saved name to a theme scans the rows. The shelf count text stands apart and uses only its
 * arguments.
 */
#include "app/shell/SystemTheme.hpp"

#include <array>

namespace vantile::shell {

namespace {
struct Row {
    SystemTheme theme;
    const char* name;
    const char* label;
    SystemLayout layout;
    Look look;
};
// Rows must stay in the enum's order, because row() and nextTheme() index by enum value. The
// second column is the saved name, so altering one makes systemTheme() reject choices stored
// earlier.
constexpr std::array<Row, 10> rows{{
    {SystemTheme::line, "line", "Line", SystemLayout::line, Look::normal},
    {SystemTheme::grid, "grid", "Grid", SystemLayout::grid, Look::normal},
    {SystemTheme::carouselLeft, "carousel_left", "Carousel left", SystemLayout::carouselLeft, Look::normal},
    {SystemTheme::carouselRight, "carousel_right", "Carousel right", SystemLayout::carouselRight, Look::normal},
    {SystemTheme::full, "full", "Full screen", SystemLayout::full, Look::normal},
    {SystemTheme::coverFlow, "coverflow", "Cover Flow", SystemLayout::coverFlow, Look::normal},
    {SystemTheme::eightBit, "8bit", "8-bit", SystemLayout::grid, Look::eightBit},
    {SystemTheme::green, "green", "Green phosphor", SystemLayout::carouselLeft, Look::green},
    {SystemTheme::amber, "amber", "Amber", SystemLayout::line, Look::amber},
    {SystemTheme::mono, "mono", "Monochrome", SystemLayout::full, Look::monochrome},
}};
const Row& row(SystemTheme theme) { return rows[static_cast<size_t>(theme)]; }
}  // namespace

const std::vector<SystemTheme>& allSystemThemes() {
    // Filled once from the table, so the list has its order and the returned reference stays
    // valid.
    static const std::vector<SystemTheme> all = [] {
        std::vector<SystemTheme> v;
        for (const Row& r : rows) v.push_back(r.theme);
        return v;
    }();
    return all;
}

std::string rawValue(SystemTheme theme) { return row(theme).name; }
std::string label(SystemTheme theme) { return row(theme).label; }
SystemLayout layout(SystemTheme theme) { return row(theme).layout; }
Look look(SystemTheme theme) { return row(theme).look; }

std::optional<SystemTheme> systemTheme(const std::string& name) {
    for (const Row& r : rows)
        if (name == r.name) return r.theme;
    return std::nullopt;
}

// The remainder wraps the end: mono is 9, and (9 + 1) % 10 is 0, which is line.
SystemTheme nextTheme(SystemTheme theme) { return rows[(static_cast<size_t>(theme) + 1) % rows.size()].theme; }

std::optional<std::string> countText(const Shelf& shelf, int count) {
    if (shelf.game) return std::nullopt;
    bool playlists = shelf.id == "playlists";
    // Only 1 is singular; a count of 0 reads "0 games".
    if (count == 1) return playlists ? "1 playlist" : "1 game";
    return std::to_string(count) + (playlists ? " playlists" : " games");
}

}  // namespace vantile::shell
