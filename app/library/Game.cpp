/*
 * Converts game records to and from JSON, derives their titles and order keys, and sorts lists of
 * them. Sorting goes from the canonical name or title through sortKey to a collation key, kept in
 * one process-wide cache under a mutex. The cache is tied to the collation generation, so a change
 * of locale empties it at the next sort.
 */
#include "app/library/Game.hpp"

#include "app/library/Collation.hpp"
#include "app/library/Titles.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace vantile::library {

namespace {
std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Folds only the ASCII letters of `s`, so `suffix` must already be lower case.
bool endsWithIgnoringCase(const std::string& s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}
}  // namespace

std::string Game::fileTitle() const {
    std::string name = lastComponent(path);
    if (endsWithIgnoringCase(name, ".p8.png")) return name.substr(0, name.size() - 7);
    size_t dot = name.rfind('.');
    // A leading dot alone is no extension (".hidden" keeps its name).
    if (dot == std::string::npos || dot == 0) return name;
    // Only the last extension goes: "disks/Game.v1.zip" gives "Game.v1".
    return name.substr(0, dot);
}

std::string Game::sortKey() const {
    std::string key = collation::lowercased(Titles::display(canonical.value_or(title)));
    // The space after each article keeps "theme park" whole. The first match returns, so one
    // article at most is removed: "the a team" becomes "a team".
    for (std::string_view article : {"the ", "a ", "an "}) {
        if (key.compare(0, article.size(), article) == 0) return key.substr(article.size());
    }
    return key;
}

nlohmann::json Game::toJSON() const {
    nlohmann::json o = nlohmann::json::object();
    o["id"] = id;
    o["systemID"] = systemID;
    o["path"] = path;
    o["title"] = title;
    // Values that are not set are left out instead of written as null; fromJSON reads both forms
    // alike.
    if (canonical) o["canonical"] = *canonical;
    if (identified) o["identified"] = *identified;
    if (crc) o["crc"] = *crc;
    if (entry) o["entry"] = *entry;
    if (size) o["size"] = *size;
    o["favorite"] = favorite;
    if (lastPlayed) o["lastPlayed"] = *lastPlayed;
    o["playCount"] = playCount;
    return o;
}

std::optional<Game> Game::fromJSON(const nlohmann::json& o) {
    if (!o.is_object()) return std::nullopt;
    auto text = [&](const char* key, std::string& out) {
        auto it = o.find(key);
        if (it == o.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    // Optional keys: absent or null give no value; anything else must have the right type.
    auto optional = [&](const char* key) -> const nlohmann::json* {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) return nullptr;
        return &*it;
    };
    Game g;
    if (!text("id", g.id) || !text("systemID", g.systemID) || !text("path", g.path) || !text("title", g.title))
        return std::nullopt;
    auto fav = o.find("favorite");
    if (fav == o.end() || !fav->is_boolean()) return std::nullopt;
    g.favorite = fav->get<bool>();
    auto plays = o.find("playCount");
    if (plays == o.end() || !plays->is_number_integer()) return std::nullopt;
    // is_number_integer also accepts unsigned numbers, and one above INT64_MAX would change its
    // value in get<int64_t>(), so it is rejected first.
    if (plays->is_number_unsigned() && plays->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    g.playCount = plays->get<int64_t>();
    if (auto* v = optional("canonical")) {
        if (!v->is_string()) return std::nullopt;
        g.canonical = v->get<std::string>();
    }
    if (auto* v = optional("identified")) {
        if (!v->is_boolean()) return std::nullopt;
        g.identified = v->get<bool>();
    }
    if (auto* v = optional("crc")) {
        if (!v->is_number_integer()) return std::nullopt;
        // The JSON library keeps signed and unsigned integers apart, so each is checked in its own
        // type: 4,294,967,295 passes, while -1 and 4,294,967,296 do not.
        if (v->is_number_unsigned() ? v->get<uint64_t>() > 0xFFFFFFFFull
                                    : (v->get<int64_t>() < 0 || v->get<int64_t>() > 0xFFFFFFFFll))
            return std::nullopt;
        g.crc = static_cast<uint32_t>(v->get<uint64_t>());
    }
    if (auto* v = optional("entry")) {
        if (!v->is_string()) return std::nullopt;
        g.entry = v->get<std::string>();
    }
    if (auto* v = optional("size")) {
        if (!v->is_number_integer()) return std::nullopt;
        if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
        g.size = v->get<int64_t>();
    }
    if (auto* v = optional("lastPlayed")) {
        if (!v->is_number()) return std::nullopt;
        g.lastPlayed = v->get<double>();
    }
    return g;
}

double referenceDateNow() {
    using namespace std::chrono;
    // 978,307,200 seconds lie between the Unix epoch and 2001-01-01 00:00:00 UTC.
    double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    return unix - 978307200.0;
}

namespace {
// Collation keys by the name they come from: identification re-sorts a system's list
// after every batch, and most names are the same as the last time.
struct SortKeyCache {
    std::mutex lock;
    // Differs from the first collation generation, 0, so the first sort records the current one.
    int generation = -1;
    std::unordered_map<std::string, std::string> keys;
};

SortKeyCache& sortKeys() {
    static SortKeyCache cache;
    return cache;
}
}  // namespace

// Waits for a running sort to end, since that sort holds pointers to the cached keys.
void forgetSortKeys() {
    std::lock_guard<std::mutex> guard(sortKeys().lock);
    sortKeys().keys.clear();
}

void sortBySortKey(std::vector<Game>& games) {
    auto& cache = sortKeys();
    // Held for the whole sort: the keys are used in place and nothing may drop them.
    std::lock_guard<std::mutex> guard(cache.lock);
    // Tested before any key is looked up, as clearing later would leave the pointers collected
    // below dangling. One sort may therefore take the cache past 200,000 names; the next one
    // starts afresh.
    if (cache.generation != collation::generation() || cache.keys.size() > 200000) {
        cache.keys.clear();
        cache.generation = collation::generation();
    }
    std::vector<std::pair<const std::string*, size_t>> keys;
    keys.reserve(games.size());
    for (size_t i = 0; i < games.size(); ++i) {
        const Game& g = games[i];
        const std::string& source = g.canonical ? *g.canonical : g.title;
        auto it = cache.keys.find(source);
        if (it == cache.keys.end()) it = cache.keys.emplace(source, collation::standardSortKey(g.sortKey())).first;
        // An unordered_map leaves its elements in place when it grows, so the address of a key
        // stays valid while later names are added.
        keys.emplace_back(&it->second, i);
    }
    // Only pairs of pointer and index move here, and games with equal keys keep their order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::vector<Game> sorted;
    sorted.reserve(games.size());
    // Each index occurs once, so no game is moved from twice.
    for (auto& [key, i] : keys) sorted.push_back(std::move(games[i]));
    games = std::move(sorted);
}

}  // namespace vantile::library
