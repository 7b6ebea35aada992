/*
 * Turns the store's games and playlists into one sorted, indexed snapshot and reads from it which
 * shelves exist, what they hold and what number they show. The free functions work only on the
 * snapshot passed in; ShelfCache owns one and applies them to it. A store notification merely
 * bumps a counter, and the next cache query compares that counter and the recent count with the
 * values it saw last, so several changes in between cost one rebuild. Shelf lists and per-shelf
 * games are filled on first request and dropped at the next rebuild.
 */
#include "app/screens/ShelfQueries.hpp"

#include "app/library/LibraryStore.hpp"
#include "app/library/Titles.hpp"

#include <algorithm>

namespace vantile::screens {

LibrarySnapshot LibrarySnapshot::build(std::vector<Game> games, std::vector<Playlist> playlists, int recentCount) {
    LibrarySnapshot s;
    s.recentCount = recentCount;
    s.playlists = std::move(playlists);

    std::vector<Game> played;
    for (const auto& g : games)
        if (g.lastPlayed) played.push_back(g);
    // The filter above makes both dereferences valid. Being stable, the sort leaves games with
    // equal times in the order they came in.
    std::stable_sort(played.begin(), played.end(),
                     [](const Game& a, const Game& b) { return *a.lastPlayed > *b.lastPlayed; });
    // A negative count is taken as 0. With five played games, -1 empties the list, 3 keeps the
    // three latest and 8 keeps all five.
    if (played.size() > static_cast<size_t>(std::max(recentCount, 0))) played.resize(static_cast<size_t>(std::max(recentCount, 0)));
    s.lastPlayed = std::move(played);

    // The order has to be settled before the loop below: indexByID stores positions in `all`, and
    // favorites and bySystem take their order from it.
    library::sortBySortKey(games);
    s.all = std::move(games);
    s.indexByID.reserve(s.all.size());
    for (size_t i = 0; i < s.all.size(); ++i) {
        const auto& g = s.all[i];
        // emplace keeps the first entry, so if two games share an id, lookups find the one that
        // sorts earlier, while both stay in `all`.
        s.indexByID.emplace(g.id, i);
        if (g.favorite) s.favorites.push_back(g);
        s.bySystem[g.systemID].push_back(g);
    }
    // Walking the catalogue gives the shelves its order. A game whose system is not in the
    // catalogue still appears in `all` and bySystem, but gets no system shelf.
    for (const auto& system : GameSystem::all())
        if (s.bySystem.count(system.id)) s.systems.push_back(system);
    return s;
}

LibrarySnapshot LibrarySnapshot::of(const library::LibraryStore& store) {
    std::vector<Game> games;
    for (const auto& [system, list] : store.games()) games.insert(games.end(), list.begin(), list.end());
    return build(std::move(games), store.playlists(), store.recentCount());
}

const Playlist* LibrarySnapshot::playlist(const std::string& id) const {
    for (const auto& p : playlists)
        if (p.id == id) return &p;
    return nullptr;
}

const Game* LibrarySnapshot::game(const std::string& id) const {
    auto it = indexByID.find(id);
    // The pointer leads into `all`, so it is good only until this snapshot is replaced or changed.
    return it == indexByID.end() ? nullptr : &all[it->second];
}

std::vector<Game> LibrarySnapshot::games(const Playlist& playlist) const {
    std::vector<Game> out;
    // Keeps the playlist's own order and any repeated ids; an id with no game in the library is
    // skipped.
    for (const auto& id : playlist.games)
        if (const Game* g = game(id)) out.push_back(*g);
    return out;
}

std::vector<Shelf> shelves(const LibrarySnapshot& library) {
    std::vector<Shelf> out;
    if (library.gameCount() < 1) return out;
    // With a recent count below 2 there is at most one recent game, and it gets a shelf of its
    // own; from 2 on, one shelf gathers them.
    if (library.recentCount < 2) {
        for (const auto& g : library.lastPlayed) out.push_back(Shelf::forGame(g));
    } else if (!library.lastPlayed.empty()) {
        out.push_back(Shelf::lastPlayed());
    }
    out.push_back(Shelf::all());
    out.push_back(Shelf::favorites());
    out.push_back(Shelf::playlists());
    for (const auto& system : library.systems) out.push_back(Shelf::forSystem(system));
    return out;
}

namespace {
const Playlist* playlistOf(const LibrarySnapshot& library, const Shelf& shelf) {
    auto id = shelf.playlistID();
    return id ? library.playlist(*id) : nullptr;
}
}  // namespace

std::vector<Game> gamesOn(const LibrarySnapshot& library, const Shelf& shelf) {
    if (shelf.id == "all") return library.all;
    if (shelf.id == "favorites") return library.favorites;
    if (shelf.id == "lastplayed") return library.lastPlayed;
    if (const Playlist* p = playlistOf(library, shelf)) return library.games(*p);
    // A single-game shelf can carry a system as well; without the second test it would return that
    // system's whole list.
    if (shelf.system && !shelf.game) {
        auto it = library.bySystem.find(shelf.system->id);
        return it == library.bySystem.end() ? std::vector<Game>{} : it->second;
    }
    return {};
}

// Follows the branches of gamesOn without copying any games, so a change to one usually belongs in
// both. The "playlists" shelf counts lists, not games.
int countOf(const LibrarySnapshot& library, const Shelf& shelf) {
    if (shelf.id == "all") return library.gameCount();
    if (shelf.id == "favorites") return static_cast<int>(library.favorites.size());
    if (shelf.id == "playlists") return static_cast<int>(library.playlists.size());
    if (shelf.id == "lastplayed") return static_cast<int>(library.lastPlayed.size());
    if (const Playlist* p = playlistOf(library, shelf)) {
        int n = 0;
        // Counts only ids that still resolve, which keeps the number equal to the size of
        // games(playlist).
        for (const auto& id : p->games) n += library.game(id) ? 1 : 0;
        return n;
    }
    if (shelf.system && !shelf.game) {
        auto it = library.bySystem.find(shelf.system->id);
        return it == library.bySystem.end() ? 0 : static_cast<int>(it->second.size());
    }
    return 0;
}

ShelfCache::ShelfCache(library::LibraryStore& store) : store_(store) {
    // The observer holds a weak pointer and no `this`: once the cache is destroyed, lock() fails
    // and a late notification does nothing.
    std::weak_ptr<uint64_t> weak = changes_;
    store_.addObserver([weak] {
        if (auto changes = weak.lock()) ++*changes;
    });
}

void ShelfCache::refresh() {
    int recent = store_.recentCount();
    // changes_ starts at 1 and seen_ at 0, so the first query always builds a snapshot.
    if (seen_ == *changes_ && recent == recent_) return;
    seen_ = *changes_;
    recent_ = recent;
    ++revision_;
    // From here on, references and pointers into the old snapshot's lists, shelves_ and games_ are
    // no longer valid; callers should ask again rather than keep them across queries.
    snapshot_ = LibrarySnapshot::of(store_);
    shelves_.reset();
    games_.clear();
}

const LibrarySnapshot& ShelfCache::library() {
    refresh();
    return snapshot_;
}

const std::vector<Shelf>& ShelfCache::shelves() {
    refresh();
    // The qualifier is needed because the member function of the same name hides the free one.
    if (!shelves_) shelves_ = screens::shelves(snapshot_);
    return *shelves_;
}

const std::vector<Game>& ShelfCache::games(const Shelf& shelf) {
    refresh();
    // A system shelf and a single-game shelf may share nothing but their id's prefix;
    // the key tells every kind apart.
    std::string key = shelf.id + '\x1f' + (shelf.system ? shelf.system->id : "") + (shelf.game ? "\x1fg" : "");
    auto it = games_.find(key);
    // An unordered_map does not move its elements when it grows, so a list returned for one shelf
    // survives requests for others until the next rebuild.
    if (it == games_.end()) it = games_.emplace(key, gamesOn(snapshot_, shelf)).first;
    return it->second;
}

int ShelfCache::count(const Shelf& shelf) {
    refresh();
    return countOf(snapshot_, shelf);
}

uint64_t ShelfCache::revision() {
    refresh();
    return revision_;
}

std::string gameCountText(size_t count) { return count == 1 ? "1 game" : std::to_string(count) + " games"; }

std::string displayTitle(const Game& game) { return library::Titles::display(game.canonical.value_or(game.title)); }

}  // namespace vantile::screens
