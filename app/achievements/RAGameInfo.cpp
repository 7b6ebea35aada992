/*
 * Turns game, achievement and played-game records into JSON and back, checks the URLs and kinds
 * they hold, and ranks played games. Encoding nests: a game encodes its sets and a set its
 * achievements, and a refusal at one level fails the level above it. Decoding mirrors this through
 * small readers that each check one key and its type, so a record comes back complete or as none.
 * The functions keep no state between calls, so they need no particular order.
 */
#include "app/achievements/RAGameInfo.hpp"

#include "app/library/Collation.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "app/achievements/RAConsole.hpp"

namespace achievements {

using nlohmann::json;

std::optional<RAAchievementKind> achievementKind(int64_t rawValue)
{
    // The range test comes before the cast because a cast alone would accept 7 and produce an enum
    // value with no name. 3 passes; 4 and -1 give none.
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<RAAchievementKind>(rawValue);
}

std::optional<std::string> absoluteURL(const char* text)
{
    if (!text)
        return std::nullopt;
    std::string url = text;
    auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0 || colon + 3 >= url.size())
        return std::nullopt;
    // The scheme must start with a letter; digits, plus, minus and dot count only from the second
    // character.
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                  (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return std::nullopt;
    }
    // Refuses spaces and control characters anywhere. The cast keeps bytes of 128 and up from
    // turning negative where char is signed, which would refuse UTF-8 text.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ')
            return std::nullopt;
    return url;
}

std::vector<RAAchievementInfo> RAGameInfo::achievements() const
{
    std::vector<RAAchievementInfo> all;
    for (const auto& set : sets)
        all.insert(all.end(), set.achievements.begin(), set.achievements.end());
    return all;
}

int64_t RAGameInfo::totalPoints() const
{
    // Unofficial achievements count too, since no flag is looked at.
    int64_t sum = 0;
    for (const auto& set : sets)
        for (const auto& a : set.achievements)
            sum += a.points;
    return sum;
}

std::string RAGameInfo::consoleName() const
{
    // The bounds protect the cast below: 4294967297 would wrap to 1 and give the name of the wrong
    // console.
    if (consoleID < 1 || consoleID > 0xffffffffll)
        return "Unknown";
    return RAConsole::name(static_cast<uint32_t>(consoleID));
}

std::set<int64_t> RAUserProgress::earned() const
{
    // An achievement earned in both modes appears once: softcore {1, 2} and hardcore {2, 3} give
    // {1, 2, 3}.
    std::set<int64_t> all = softcore;
    all.insert(hardcore.begin(), hardcore.end());
    return all;
}

std::optional<json> toJSON(const RAAchievementInfo& a)
{
    // JSON has no infinity or NaN; the library would write null, which readNumber refuses on the
    // way back, so the record is refused here instead.
    if (!std::isfinite(a.rarity) || !std::isfinite(a.rarityHardcore))
        return std::nullopt;
    json out = {{"id", a.id},         {"title", a.title},
                {"text", a.text},     {"points", a.points},
                {"rarity", a.rarity}, {"rarityHardcore", a.rarityHardcore},
                {"kind", static_cast<int>(a.kind)}, {"unofficial", a.unofficial}};
    // An absent URL leaves its key out, which readURL reads back as none.
    if (a.badgeURL)
        out["badgeURL"] = *a.badgeURL;
    if (a.lockedBadgeURL)
        out["lockedBadgeURL"] = *a.lockedBadgeURL;
    return out;
}

std::optional<json> toJSON(const RAAchievementSetInfo& set)
{
    json list = json::array();
    for (const auto& a : set.achievements) {
        // One achievement that cannot be encoded fails the whole set, so a stored set is not
        // silently short.
        auto item = toJSON(a);
        if (!item)
            return std::nullopt;
        list.push_back(std::move(*item));
    }
    return json{{"id", set.id}, {"title", set.title}, {"isCore", set.isCore}, {"achievements", std::move(list)}};
}

std::optional<json> toJSON(const RAGameInfo& game)
{
    if (!std::isfinite(game.fetched))
        return std::nullopt;
    json sets = json::array();
    for (const auto& set : game.sets) {
        auto item = toJSON(set);
        if (!item)
            return std::nullopt;
        sets.push_back(std::move(*item));
    }
    json out = {{"gameID", game.gameID}, {"title", game.title},          {"consoleID", game.consoleID},
                {"sets", std::move(sets)}, {"fetched", game.fetched}};
    if (game.imageURL)
        out["imageURL"] = *game.imageURL;
    return out;
}

namespace {
// Each reader fails the whole record on the first missing or mistyped key.
bool readInt(const json& j, const char* key, int64_t& out)
{
    auto it = j.find(key);
    // Only JSON integers pass; 5.0 is a floating-point value to the parser and fails.
    if (it == j.end() || !it->is_number_integer())
        return false;
    out = it->get<int64_t>();
    return true;
}
bool readText(const json& j, const char* key, std::string& out)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}
bool readBool(const json& j, const char* key, bool& out)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}
bool readNumber(const json& j, const char* key, double& out)
{
    auto it = j.find(key);
    // Accepts whole numbers as well as fractions, so 50 and 50.0 both read as 50.
    if (it == j.end() || !it->is_number())
        return false;
    out = it->get<double>();
    return true;
}
// A missing key or null is none; anything else must be a URL text.
bool readURL(const json& j, const char* key, std::optional<std::string>& out)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_string())
        return false;
    out = absoluteURL(it->get_ref<const std::string&>().c_str());
    return out.has_value();
}
}  // namespace

std::optional<RAAchievementInfo> achievementInfo(const json& j)
{
    RAAchievementInfo a;
    // Read as a wide integer first so that achievementKind can judge the range before the value
    // becomes an enum.
    int64_t kind = 0;
    if (!j.is_object() || !readInt(j, "id", a.id) || !readText(j, "title", a.title) || !readText(j, "text", a.text) ||
        !readInt(j, "points", a.points) || !readURL(j, "badgeURL", a.badgeURL) ||
        !readURL(j, "lockedBadgeURL", a.lockedBadgeURL) || !readNumber(j, "rarity", a.rarity) ||
        !readNumber(j, "rarityHardcore", a.rarityHardcore) || !readInt(j, "kind", kind) ||
        !readBool(j, "unofficial", a.unofficial))
        return std::nullopt;
    auto k = achievementKind(kind);
    if (!k)
        return std::nullopt;
    a.kind = *k;
    return a;
}

std::optional<RAAchievementSetInfo> achievementSetInfo(const json& j)
{
    RAAchievementSetInfo set;
    if (!j.is_object() || !readInt(j, "id", set.id) || !readText(j, "title", set.title) ||
        !readBool(j, "isCore", set.isCore))
        return std::nullopt;
    auto list = j.find("achievements");
    if (list == j.end() || !list->is_array())
        return std::nullopt;
    for (const auto& item : *list) {
        auto a = achievementInfo(item);
        if (!a)
            return std::nullopt;
        set.achievements.push_back(std::move(*a));
    }
    return set;
}

std::optional<RAGameInfo> gameInfo(const json& j)
{
    RAGameInfo game;
    if (!j.is_object() || !readInt(j, "gameID", game.gameID) || !readText(j, "title", game.title) ||
        !readInt(j, "consoleID", game.consoleID) || !readURL(j, "imageURL", game.imageURL) ||
        !readNumber(j, "fetched", game.fetched))
        return std::nullopt;
    auto sets = j.find("sets");
    if (sets == j.end() || !sets->is_array())
        return std::nullopt;
    for (const auto& item : *sets) {
        auto set = achievementSetInfo(item);
        if (!set)
            return std::nullopt;
        game.sets.push_back(std::move(*set));
    }
    return game;
}

bool playedGameOrder(const RAPlayedGame& a, const RAPlayedGame& b)
{
    // Mastered games have nothing left, so without this test the count below would put them first.
    // A game with no achievements is not mastered and has 0 left, so it comes ahead of those with
    // some to earn.
    if (a.isMastered() != b.isMastered())
        return !a.isMastered();
    // With 8 of 10 unlocked a game has 2 left and precedes one with 45 of 50, which has 5 left.
    if (a.remaining() != b.remaining())
        return a.remaining() < b.remaining();
    // The library's collation: case ignored in every script, accents and numbers as the
    // game lists order them (a byte order put "Zelda" before "Émile" and "Game 10" before "Game 2").
    return vantile::library::collation::standardCompare(a.title, b.title) < 0;
}

std::optional<json> toJSON(const RAPlayedGame& game)
{
    // The counts go out as stored, without the clamping that unlocked() applies for display.
    json out = {{"id", game.id},
                {"title", game.title},
                {"consoleID", game.consoleID},
                {"achievements", game.achievements},
                {"unlockedSoftcore", game.unlockedSoftcore},
                {"unlockedHardcore", game.unlockedHardcore}};
    if (game.imageURL)
        out["imageURL"] = *game.imageURL;
    return out;
}

std::optional<RAPlayedGame> playedGame(const json& j)
{
    RAPlayedGame game;
    if (!j.is_object() || !readInt(j, "id", game.id) || !readText(j, "title", game.title) ||
        !readInt(j, "consoleID", game.consoleID) || !readURL(j, "imageURL", game.imageURL) ||
        !readInt(j, "achievements", game.achievements) || !readInt(j, "unlockedSoftcore", game.unlockedSoftcore) ||
        !readInt(j, "unlockedHardcore", game.unlockedHardcore))
        return std::nullopt;
    return game;
}

}  // namespace achievements
