#pragma once
// The records of the game information panel: a game with its achievement sets, and the
// user's unlocks. Plain values; the game record has a JSON form for the disk cache.

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace achievements {

enum class RAAchievementKind : int { standard = 0, missable = 1, progression = 2, win = 3 };
std::optional<RAAchievementKind> achievementKind(int64_t rawValue);

// An absolute URL ("scheme://rest"), or none for an empty or unusable text.
std::optional<std::string> absoluteURL(const char* text);

struct RAAchievementInfo {
    int64_t id = 0;
    std::string title, text;
    int64_t points = 0;
    std::optional<std::string> badgeURL, lockedBadgeURL;
    double rarity = 0, rarityHardcore = 0;
    RAAchievementKind kind = RAAchievementKind::standard;
    bool unofficial = false;
    bool operator==(const RAAchievementInfo&) const = default;
};

struct RAAchievementSetInfo {
    int64_t id = 0;
    std::string title;
    bool isCore = false;
    std::vector<RAAchievementInfo> achievements;
    bool operator==(const RAAchievementSetInfo&) const = default;
};

struct RAGameInfo {
    int64_t gameID = 0;
    std::string title;
    int64_t consoleID = 0;
    std::optional<std::string> imageURL;
    std::vector<RAAchievementSetInfo> sets;
    double fetched = 0;  // seconds since 1970 when the reply became this record
    bool operator==(const RAGameInfo&) const = default;

    // Every set's achievements, sets in order, unofficial ones included.
    std::vector<RAAchievementInfo> achievements() const;
    int64_t totalPoints() const;
    std::string consoleName() const;
};

struct RAUserProgress {
    std::set<int64_t> softcore, hardcore;
    bool operator==(const RAUserProgress&) const = default;
    bool isEarned(int64_t id) const { return softcore.count(id) || hardcore.count(id); }
    std::set<int64_t> earned() const;
};

// A game the user has played, with its counts for display.
struct RAPlayedGame {
    int64_t id = 0;
    std::string title;  // "Game <id>" when no title is known
    int64_t consoleID = 0;
    std::optional<std::string> imageURL;
    int64_t achievements = 0, unlockedSoftcore = 0, unlockedHardcore = 0;
    bool operator==(const RAPlayedGame&) const = default;

    int64_t best() const { return std::max(unlockedSoftcore, unlockedHardcore); }
    int64_t unlocked() const { return std::min(achievements, best()); }
    int64_t remaining() const { return std::max<int64_t>(0, achievements - unlocked()); }
    double fraction() const { return achievements < 1 ? 0.0 : double(unlocked()) / double(achievements); }
    bool isMastered() const { return achievements >= 1 && best() >= achievements; }
    bool isHardcoreMastered() const { return achievements >= 1 && unlockedHardcore >= achievements; }
    bool isAlmostThere() const
    {
        return !isMastered() && unlocked() >= 1 &&
               (achievements - unlocked() < 4 || double(unlocked()) / double(achievements) >= 0.8);
    }
};

struct RAPlayedGames {
    std::vector<RAPlayedGame> games;
    double fetched = 0;
    std::vector<int64_t> failedConsoles;
};

// Sort order of played games: unfinished before mastered, fewer left first, then by title.
bool playedGameOrder(const RAPlayedGame& a, const RAPlayedGame& b);
std::optional<nlohmann::json> toJSON(const RAPlayedGame& game);
std::optional<RAPlayedGame> playedGame(const nlohmann::json& json);

// JSON forms. Encoding fails (none) on a rarity that is not finite; decoding fails as a
// whole on a missing or mistyped key, a kind outside 0 to 3 or a URL that does not parse.
std::optional<nlohmann::json> toJSON(const RAAchievementInfo& achievement);
std::optional<nlohmann::json> toJSON(const RAAchievementSetInfo& set);
std::optional<nlohmann::json> toJSON(const RAGameInfo& game);
std::optional<RAAchievementInfo> achievementInfo(const nlohmann::json& json);
std::optional<RAAchievementSetInfo> achievementSetInfo(const nlohmann::json& json);
std::optional<RAGameInfo> gameInfo(const nlohmann::json& json);

}  // namespace achievements
