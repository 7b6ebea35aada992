#pragma once
// The game information panel without its drawing: its words (title, subtitle), its
// head size, and the lookup that shows stored information at once and asks the
// information service only for a game that stayed selected 0.35 s. A lookup whose
// game is no longer shown changes nothing when it answers. Main thread; time is the
// caller's clock in seconds.

#include "app/library/Game.hpp"
#include "app/library/InfoFetcher.hpp"
#include "app/library/ScreenScraper.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/TaskSlot.hpp"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vantile::screens {

using library::GameInfo;
using library::InfoResult;

// Where the panel's information comes from: stored information (at once, main thread)
// and a fetch (blocking, run on the work pool).
struct InfoSource {
    std::function<std::optional<GameInfo>(const library::Game&)> stored;
    std::function<InfoResult(const library::Game&, std::stop_token)> fetch;
};

// Stored information from the app's store, fetches through the app's one fetcher.
InfoSource appInfoSource();

class InfoLookup {
public:
    static constexpr double kRest = 0.35;

    InfoLookup(InfoSource source, shell::WorkPool& pool = shell::WorkPool::shared(),
               platform::Executor& main = platform::mainExecutor());

    // The game shown now (none: an empty panel). Another game clears the details and
    // starts over; the same game changes nothing.
    void show(const std::optional<library::Game>& game, double now);
    // Starts the fetch once the game has rested long enough; call every frame.
    void tick(double now);

    const std::optional<GameInfo>& details() const { return details_; }
    bool asking() const { return asking_; }

private:
    InfoSource source_;
    shell::TaskSlot slot_;
    std::optional<library::Game> game_;
    std::optional<GameInfo> details_;
    bool asking_ = false;
    std::optional<double> askAt_;
};

// The title: the information's own when it has one, else the cleaned-up name.
std::string panelTitle(const library::Game& game, const std::optional<GameInfo>& details);
// System short name (mixed shelves), year, players, joined by "  ·  "; empty when none.
std::string panelSubtitle(const library::Game& game, const std::optional<GameInfo>& details, bool mixed);
// What the library itself knows of the game's file: system, file name, size and last
// played, each as (label, value); a size the library has not read is left out. (The
// panel shows no facts without information: a game the service does not know is told
// by its name.)
std::vector<std::pair<std::string, std::string>> panelFileFacts(const library::Game& game);
bool panelNarrow(double width);
double panelHeadHeight(double width);
double factLabelWidth(shell::Look look);

// The scrolling synopsis: where the text stands `elapsed` seconds after its key was
// shown: 4 s still at the top, a glide of d × 0.045 s up to d = text − box height,
// 3 s at the bottom, a jump back, and again. Returns 0 or a negative offset.
double scrollOffset(double elapsed, double textHeight, double boxHeight);
// The length of one cycle, 0 when the text fits.
double scrollCycle(double textHeight, double boxHeight);

}  // namespace vantile::screens
