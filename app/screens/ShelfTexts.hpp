#pragma once
// The texts written beside a home-screen shelf: the one-line detail, the about
// paragraph, a game's last-played phrase and the table of system histories.

#include "app/shell/Screen.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantile::screens {

// The calendar the played phrase is written in. Empty fields take the process's
// default locale and time zone.
struct TextCalendar {
    std::string locale;  // ICU locale id, "en_GB"
    std::string zone;    // time zone id, "Europe/Paris"
};

// "last played today, 21:04", "... yesterday, ...", a weekday, or day and month (and
// year when it differs from now's). Times are seconds since 2001-01-01 00:00:00 UTC,
// as Game::lastPlayed stores them.
std::string playedText(double played, double now, const TextCalendar& calendar = {});

// Seconds since 2001-01-01 UTC of the wall clock now.
double referenceNow();

namespace SystemHistory {
// The table held in `bytes`: "key<TAB>text" lines; any bytes are accepted.
std::map<std::string, std::string> parse(std::string_view bytes);
// The table of the file at `path`; empty when missing or not UTF-8.
std::map<std::string, std::string> load(const std::filesystem::path& path);
// Where the app's table lives: beside the program, in ../share/vantile/systems, else
// in the source tree.
std::filesystem::path defaultFile();
// The app's table, read once on first use.
const std::map<std::string, std::string>& texts();
// Replaces the app's table (tests, and a build that ships another file).
void setTexts(std::map<std::string, std::string> table);
}  // namespace SystemHistory

// The about paragraph of a shelf; empty for a playlist and for a system without history.
// A single-game shelf's sentence says "Tap" only where a touch screen is present and
// "Click" elsewhere: on a desktop with a mouse, "tap" would name the wrong action.
std::string aboutText(const shell::Shelf& shelf);
// The detail line: "Nintendo · 12 games", "3 playlists", "NES · last played today, 9:41".
std::string detailLine(const shell::Shelf& shelf, int count, double now = referenceNow(),
                       const TextCalendar& calendar = {});

}  // namespace vantile::screens
