/*
 * Finds the information shown for a game, and words and measures the panel around it.
 * InfoLookup::show takes stored details at once; failing those it sets a start time, and tick,
 * called with the same clock, begins the fetch on the work pool when that time comes. The panel
 * texts accept missing details, so they can be drawn before an answer arrives or without one.
 */
#include "app/screens/InfoPanelModel.hpp"

#include "app/library/GameSystem.hpp"
#include "app/library/InfoStore.hpp"
#include "app/library/Titles.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace vantile::screens {

// Whether fetching is on is asked once, as the source is made; one made while it is off has no
// fetch from then on.
InfoSource appInfoSource() {
    InfoSource source{[](const library::Game& game) { return library::InfoStore::shared().info(game); }, nullptr};
    // While game information is off (no usable screenscraper.json) nothing is fetched,
    // and the panel does not say it is fetching.
    if (library::ScreenScraper::shared().enabled())
        source.fetch = [](const library::Game& game, std::stop_token stop) {
            return library::InfoFetcher::shared().fetch(game, stop);
        };
    return source;
}

InfoLookup::InfoLookup(InfoSource source, shell::WorkPool& pool, platform::Executor& main)
    : source_(std::move(source)), slot_(pool, main) {}

void InfoLookup::show(const std::optional<library::Game>& game, double now) {
    std::optional<std::string> id = game ? std::optional<std::string>(game->id) : std::nullopt;
    std::optional<std::string> shown = game_ ? std::optional<std::string>(game_->id) : std::nullopt;
    // Only ids are compared, so showing the same game repeatedly does not restart the wait. Other
    // fields changed in that game are not picked up either.
    if (id == shown) return;
    // A lookup under way for the previous game is stopped; its answer is dropped.
    slot_.cancel();
    game_ = game;
    details_.reset();
    asking_ = false;
    askAt_.reset();
    if (!game) return;
    if (source_.stored) details_ = source_.stored(*game);
    if (details_ || !source_.fetch) return;
    asking_ = true;
    // Each change of game sets a new start time, so games passed over within kRest are never
    // fetched. asking_ is already true during this wait.
    askAt_ = now + kRest;
}

void InfoLookup::tick(double now) {
    if (!askAt_ || now < *askAt_ || !game_) return;
    // Cleared before the run, so later ticks do not start the fetch again.
    askAt_.reset();
    // The work gets its own copies, because show may replace game_ while it runs on the pool.
    library::Game game = *game_;
    auto fetch = source_.fetch;
    slot_.run<InfoResult>(
        game.id,
        [fetch, game](std::stop_token stop) {
            return fetch ? fetch(game, stop) : InfoResult{};
        },
        [this](InfoResult result) {
            // Only reached while this game is still the one shown.
            if (result.kind == InfoResult::Kind::found) details_ = std::move(result.info);
            // Reset whatever the answer. With askAt_ empty as well, a fetch that found nothing is
            // not repeated until the panel has left this game and come back.
            asking_ = false;
        });
}

std::string panelTitle(const library::Game& game, const std::optional<GameInfo>& details) {
    if (details && !details->title.empty()) return details->title;
    return library::Titles::display(game.canonical.value_or(game.title));
}

std::string panelSubtitle(const library::Game& game, const std::optional<GameInfo>& details, bool mixed) {
    std::vector<std::string> parts;
    if (mixed)
        if (const auto* system = library::GameSystem::named(game.systemID)) parts.push_back(system->shortName);
    // Keeps the first four characters, so 1995-03-11 gives 1995; a shorter text is kept whole.
    if (details && !details->released.empty()) parts.push_back(details->released.substr(0, 4));
    if (details && !details->players.empty())
        parts.push_back(details->players == "1" ? "1 player" : details->players + " players");
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "  \u00B7  ") + p;
    return out;
}

std::vector<std::pair<std::string, std::string>> panelFileFacts(const library::Game& game) {
    std::vector<std::pair<std::string, std::string>> facts;
    if (const auto* system = library::GameSystem::named(game.systemID)) facts.emplace_back("System", system->name);
    size_t slash = game.path.find_last_of('/');
    facts.emplace_back("File", slash == std::string::npos ? game.path : game.path.substr(slash + 1));
    if (game.size && *game.size >= 0) {
        double bytes = static_cast<double>(*game.size);
        char text[32];
        // The unit is chosen before rounding, so 1048575 bytes reads 1024 KB, not 1.0 MB.
        if (bytes >= 1024 * 1024)
            std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024 * 1024));
        else if (bytes >= 1024)
            std::snprintf(text, sizeof text, "%.0f KB", bytes / 1024);
        else
            std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(*game.size));
        facts.emplace_back("Size", text);
    }
    std::string played = "Never";
    // The constant shifts the stored time to the 1970 epoch of time_t, so a stored 0 is the start
    // of 2001 in UTC, shown in local time.
    if (game.lastPlayed) {
        // Seconds since 2001-01-01 00:00:00 UTC.
        std::time_t t = static_cast<std::time_t>(*game.lastPlayed + 978307200.0);
        std::tm local{};
        char text[32];
        // %e pads a one-digit day with a space, which is skipped below. If either call fails, the
        // fact stays at Never.
        if (localtime_r(&t, &local) && std::strftime(text, sizeof text, "%e %b %Y", &local) > 0)
            played = text[0] == ' ' ? text + 1 : text;
    }
    facts.emplace_back("Last played", played);
    return facts;
}

bool panelNarrow(double width) { return width < 320; }
double panelHeadHeight(double width) { return panelNarrow(width) ? 262 : 172; }
double factLabelWidth(shell::Look look) { return look == shell::Look::normal ? 70 : 84; }

double scrollCycle(double textHeight, double boxHeight) {
    double d = textHeight - boxHeight;
    if (!(d > 0) || !std::isfinite(d)) return 0;
    // A pause of 4 at the top, a glide of 0.045 per point and a pause of 3 at the bottom: text of
    // 300 in a box of 200 takes 4 + 4.5 + 3 = 11.5.
    return 4 + d * 0.045 + 3;
}

double scrollOffset(double elapsed, double textHeight, double boxHeight) {
    double cycle = scrollCycle(textHeight, boxHeight);
    if (cycle <= 0 || !(elapsed > 0) || !std::isfinite(elapsed)) return 0;
    double d = textHeight - boxHeight;
    double t = std::fmod(elapsed, cycle);
    if (t < 4) return 0;
    double glide = d * 0.045;
    // A positive cycle means d is above 0, so glide is never a zero divisor. With d = 100 and t =
    // 6.25 the offset is -100 * 2.25 / 4.5 = -50.
    if (t < 4 + glide) return -d * (t - 4) / glide;
    return -d;
}

}  // namespace vantile::screens
