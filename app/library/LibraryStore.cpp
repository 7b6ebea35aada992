/*
 * Holds the library in memory as one list of games per system, along with the missing games and
 * the playlists, and loads them from two JSON files on construction. A change to a game drops the
 * cached sorted list, tells the observers and schedules a delayed save, which hands a snapshot to
 * the writer thread. Playlist changes are sorted, announced and written at once on the calling
 * thread. Tasks posted to the main executor check the shared life object before they touch the
 * store, because they can outlive it.
 */
#include "app/library/LibraryStore.hpp"

#include "app/library/Collation.hpp"
#include "app/library/RomFolder.hpp"
#include "app/base/AppPaths.hpp"
#include "platform/Files.hpp"
#include "platform/Threads.hpp"
#include "platform/UserDefaults.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vantile::library {

// Runs the library's file writes one after another on a thread of its own, so a newer
// snapshot always lands after an older one.
class LibraryStore::Writer {
public:
    Writer() : thread_([this] { run(); }) {}
    // Stopping does not discard work: run() returns only when the queue is empty, so the join
    // waits until every queued job has run.
    ~Writer() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void enqueue(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }
    void waitIdle() {
        std::unique_lock<std::mutex> guard(lock_);
        // An empty queue is not enough, because a job leaves the queue before it runs; busy_
        // covers that time.
        idle_.wait(guard, [this] { return jobs_.empty() && !busy_; });
    }

private:
    void run() {
        platform::setCurrentThreadName("library write");
        std::unique_lock<std::mutex> guard(lock_);
        while (true) {
            wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            // Reached with an empty queue only when stopping_ is set, since the wait above ends
            // for one of those two reasons.
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            // The job runs without the lock, so enqueue() does not wait for a disk write.
            guard.unlock();
            job();
            guard.lock();
            busy_ = false;
            if (jobs_.empty()) idle_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    // Declared last on purpose of order: members are initialised in this order, and run() uses the
    // lock, the queue and the flags as soon as the thread starts.
    std::thread thread_;
};

namespace {
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Keeps the bytes of a file that could not be read back whole, before the next write
// replaces it.
void keepDamaged(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::filesystem::path bad = file;
    // Appended to the full name, so library.json gives library.json.bad. The name is fixed, so a
    // later damaged file takes the place of an earlier copy.
    bad += ".bad";
    platform::writeFileAtomically(bad, bytes);
}
}  // namespace

// Accepts a relative path only if each part between slashes is non-empty and is neither "." nor
// "..". "snes/a.sfc" passes; "/a", "a//b", "a/" and "snes/../a" do not. A name that merely starts
// with dots, such as "..a", passes.
bool isSafeGamePath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
    size_t at = 0;
    while (true) {
        size_t slash = path.find('/', at);
        std::string_view part = std::string_view(path).substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        at = slash + 1;
    }
}

LibraryStore::Environment LibraryStore::standardEnvironment() {
    Environment env;
    env.main = &platform::mainExecutor();
    env.folder = AppPaths::applicationSupport() / "Vantile";
    env.romFolder = &RomFolder::shared();
    env.defaults = &platform::UserDefaults::standard();
    return env;
}

LibraryStore::LibraryStore(Environment environment)
    : env_(std::move(environment)), life_(std::make_shared<Life>()), writer_(std::make_unique<Writer>()) {
    loadLibrary();
    loadPlaylists();
}

LibraryStore::~LibraryStore() {
    {
        // The flag is set under the lock so that the identify thread, waiting for a batch to be
        // applied, either sees it before it sleeps or gets the notification below. Without it the
        // join could wait for a batch that the main thread no longer applies.
        std::lock_guard<std::mutex> guard(life_->lock);
        life_->ended = true;
    }
    life_->applied.notify_all();
    if (scanThread_.joinable()) scanThread_.join();
    if (identifyThread_.joinable()) identifyThread_.join();
    // Scheduled saves do nothing once the life has ended, so a pending one is written here, after
    // both threads are done, and waited for.
    flush();
    writer_->waitIdle();
}

std::filesystem::path LibraryStore::libraryFile() const {
    std::error_code ec;
    std::filesystem::create_directories(env_.folder, ec);
    return env_.folder / "library.json";
}

std::filesystem::path LibraryStore::playlistsFile() const { return env_.folder / "playlists.json"; }

// Decides which games a rescan keeps in missing_ when their files are not found; the others are
// dropped.
bool holdsUserData(const Game& game) { return game.favorite || game.playCount > 0 || game.lastPlayed.has_value(); }

// Returns the listed games by system, in file order and unsorted. Records marked missing go to
// `missing`, or are left out if it is null, which does not count as damage.
std::map<std::string, std::vector<Game>> decodeLibrary(std::span<const uint8_t> bytes, bool& damaged,
                                                       std::map<std::string, Game>* missing) {
    damaged = false;
    std::map<std::string, std::vector<Game>> games;
    // With exceptions turned off, text that does not parse gives a discarded value, which is
    // tested below.
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        damaged = true;
        return games;
    }
    // One bad record costs only itself: refusing the whole file would empty the library and
    // the next write would lose every favourite and play it held (the file is kept as .bad).
    for (const auto& item : json) {
        auto game = Game::fromJSON(item);
        // A stored path is joined to the ROM folder when the game is read or played.
        if (!game || !isSafeGamePath(game->path) || !GameSystem::named(game->systemID)) {
            damaged = true;
            continue;
        }
        auto gone = item.find("missing");
        if (gone != item.end() && gone->is_boolean() && gone->get<bool>()) {
            if (missing) missing->insert_or_assign(game->id, std::move(*game));
            continue;
        }
        games[game->systemID].push_back(std::move(*game));
    }
    return games;
}

std::vector<Playlist> decodePlaylists(std::span<const uint8_t> bytes, bool& damaged) {
    damaged = false;
    std::vector<Playlist> lists;
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        damaged = true;
        return lists;
    }
    for (const auto& item : json) {
        if (auto p = Playlist::fromJSON(item)) lists.push_back(std::move(*p));
        else damaged = true;
    }
    return lists;
}

void LibraryStore::loadLibrary() {
    auto file = libraryFile();
    auto bytes = platform::readFile(file);
    // No file to read leaves the library empty and is not treated as damage.
    if (!bytes) return;
    bool damaged = false;
    std::map<std::string, Game> missing;
    auto games = decodeLibrary(*bytes, damaged, &missing);
    if (damaged) keepDamaged(file, *bytes);
    // A game both listed and marked missing (a file written by hand) is the listed one.
    for (const auto& [system, list] : games)
        for (const auto& g : list) missing.erase(g.id);
    missing_ = std::move(missing);
    setGames(std::move(games));
}

void LibraryStore::loadPlaylists() {
    auto file = playlistsFile();
    auto bytes = platform::readFile(file);
    if (!bytes) return;
    bool damaged = false;
    auto lists = decodePlaylists(*bytes, damaged);
    if (damaged) keepDamaged(file, *bytes);
    // The same order savePlaylists() keeps, so the list does not depend on the order in the file.
    std::stable_sort(lists.begin(), lists.end(), [](const Playlist& a, const Playlist& b) {
        return collation::caseInsensitiveCompare(a.name, b.name) < 0;
    });
    playlists_ = std::move(lists);
}

// Does not save, so loading does not write the file straight back; the rescan calls saveSoon()
// itself.
void LibraryStore::setGames(std::map<std::string, std::vector<Game>> games) {
    games_ = std::move(games);
    // Must come before changed(), or an observer that asks for allGames() would get the old list.
    allGamesCache_.reset();
    changed();
}

void LibraryStore::changed() {
    for (auto& observer : observers_) observer();
}

// Ordered by system id and, within a system, as that system's list stands.
std::vector<Game> LibraryStore::concatenated() const {
    std::vector<Game> out;
    for (const auto& [id, list] : games_) out.insert(out.end(), list.begin(), list.end());
    return out;
}

std::vector<Game> LibraryStore::games(const GameSystem& system) const {
    auto it = games_.find(system.id);
    return it == games_.end() ? std::vector<Game>{} : it->second;
}

// Follows the order of GameSystem::all(), not that of the map, and leaves out systems whose list
// is empty.
std::vector<GameSystem> LibraryStore::systems() const {
    std::vector<GameSystem> out;
    for (const auto& s : GameSystem::all()) {
        auto it = games_.find(s.id);
        if (it != games_.end() && !it->second.empty()) out.push_back(s);
    }
    return out;
}

// Built on first request after a change. The returned reference holds only until the cache is next
// reset, so a caller that changes the library while using it needs a copy.
const std::vector<Game>& LibraryStore::allGames() const {
    if (!allGamesCache_) {
        auto all = concatenated();
        sortBySortKey(all);
        allGamesCache_ = std::move(all);
    }
    return *allGamesCache_;
}

std::vector<Game> LibraryStore::favorites() const {
    std::vector<Game> out;
    for (const auto& g : allGames())
        if (g.favorite) out.push_back(g);
    return out;
}

std::vector<Game> LibraryStore::lastPlayed() const {
    std::vector<Game> played;
    for (const auto& g : concatenated())
        if (g.lastPlayed) played.push_back(g);
    // Newest first; games with equal times keep the order of concatenated().
    std::stable_sort(played.begin(), played.end(),
                     [](const Game& a, const Game& b) { return *a.lastPlayed > *b.lastPlayed; });
    if (played.size() > static_cast<size_t>(recentCount())) played.resize(static_cast<size_t>(recentCount()));
    return played;
}

int LibraryStore::gameCount() const {
    int count = 0;
    for (const auto& [id, list] : games_) count += static_cast<int>(list.size());
    return count;
}

const std::vector<int>& LibraryStore::recentCounts() {
    static const std::vector<int> counts{1, 2, 4, 8, 16, 32, 64};
    return counts;
}

int LibraryStore::recentCount() const {
    // Only a number from recentCounts() is accepted. An unset value reads as 0, which is not in
    // the list, so it gives 8, as would a stored 5.
    int64_t stored = env_.defaults ? env_.defaults->integer("Last Played Count", 0) : 0;
    for (int c : recentCounts())
        if (c == stored) return c;
    return 8;
}

// `game` only says which entry is meant: the change is made to the stored game, so an outdated
// copy does no harm to its other fields. A game that is no longer listed is ignored without a
// save. The list is not sorted again, so `change` should leave alone what the sort key depends on.
void LibraryStore::update(const Game& game, const std::function<void(Game&)>& change) {
    auto it = games_.find(game.systemID);
    if (it == games_.end()) return;
    auto& list = it->second;
    auto g = std::find_if(list.begin(), list.end(), [&](const Game& x) { return x.id == game.id; });
    if (g == list.end()) return;
    change(*g);
    allGamesCache_.reset();
    changed();
    saveSoon();
}

void LibraryStore::toggleFavorite(const Game& game) {
    update(game, [](Game& g) { g.favorite = !g.favorite; });
}

void LibraryStore::noteLaunched(const Game& game) {
    double now = referenceDateNow();
    update(game, [now](Game& g) {
        g.lastPlayed = now;
        g.playCount += 1;
    });
}

void LibraryStore::saveSoon() {
    savePending_ = true;
    // Joins quick changes into one write. Three calls within the delay take generations 1, 2 and
    // 3; the first two tasks find the counter at 3 and return, and only the third writes.
    uint64_t generation = ++saveGeneration_;
    std::weak_ptr<Life> life = life_;
    env_.main->postAfter(env_.saveDelay, [this, life, generation] {
        auto alive = life.lock();
        // The life is tested first, since saveGeneration_ belongs to a store that may be gone by
        // then.
        if (!alive || alive->ended || generation != saveGeneration_) return;
        writeLibraryNow();
    });
}

void LibraryStore::writeLibraryNow() {
    savePending_ = false;
    ++libraryWrites_;
    // Copied on the calling thread, so the job on the writer thread works from its own data while
    // the store goes on changing.
    auto snapshot = std::make_shared<std::vector<Game>>(concatenated());
    auto gone = std::make_shared<std::vector<Game>>();
    for (const auto& [id, g] : missing_) gone->push_back(g);
    auto file = libraryFile();
    std::weak_ptr<Life> life = life_;
    platform::Executor* main = env_.main;
    writer_->enqueue([this, snapshot, gone, file, life, main] {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& g : *snapshot) array.push_back(g.toJSON());
        // Older versions read these as games and drop them at their first scan.
        for (const auto& g : *gone) {
            auto record = g.toJSON();
            record["missing"] = true;
            array.push_back(std::move(record));
        }
        std::string why;
        // The replace handler substitutes invalid UTF-8, which can occur in file names; by default
        // dump() would throw on it.
        bool ok = platform::writeFileAtomically(
            file, bytesOf(array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)), why);
        // The outcome returns to the main executor because noteWrite() changes the store and calls
        // the observers.
        main->post([this, life, ok, why] {
            auto alive = life.lock();
            if (!alive || alive->ended) return;
            libraryWriteFailed_ = !ok;
            noteWrite(ok, "library", why);
        });
    });
}

void LibraryStore::noteWrite(bool ok, const std::string& what, const std::string& why) {
    // A success clears only its own file's failure.
    saveFailures_.note(what, ok ? std::string() : "Couldn't save the " + what + ": " + why);
    // May still hold the other file's failure after this one succeeded. Observers are told only
    // when the text differs from the one shown.
    std::string problem = saveFailures_.latest();
    if (problem == saveProblem_) return;
    saveProblem_ = problem;
    changed();
}

void LibraryStore::flush() {
    if (!savePending_) return;
    // Makes the task already scheduled by saveSoon() return without writing a second time. The
    // write itself is only queued here, not awaited.
    ++saveGeneration_;  // the scheduled write has nothing left to do
    writeLibraryNow();
}

// Covers queued writes only; a save still in its delay has to be flushed first.
void LibraryStore::waitForWrites() { writer_->waitIdle(); }

// Playlists.

std::optional<Playlist> LibraryStore::playlist(const std::string& id) const {
    for (const auto& p : playlists_)
        if (p.id == id) return p;
    return std::nullopt;
}

// Keeps the playlist's order. Ids with no listed game are skipped but remain in the playlist, so
// they show again once the game is back.
std::vector<Game> LibraryStore::games(const Playlist& playlist) const {
    std::map<std::string, const Game*> byID;
    for (const auto& [system, list] : games_)
        for (const auto& g : list) byID.emplace(g.id, &g);
    std::vector<Game> out;
    for (const auto& id : playlist.games)
        if (auto it = byID.find(id); it != byID.end()) out.push_back(*it->second);
    return out;
}

bool LibraryStore::nameTaken(const std::string& name, const std::optional<std::string>& except) const {
    // `except` leaves out the playlist being renamed; otherwise changing "rpg" to "RPG" would
    // clash with itself, as names are compared without regard to case.
    for (const auto& p : playlists_)
        if ((!except || p.id != *except) && collation::caseFoldedEqual(p.name, name)) return true;
    return false;
}

// Counts up from 1 until a name is free: with "Mix 1" taken, the base "Mix" gives "Mix 2".
std::string LibraryStore::freePlaylistName(const std::string& base) const {
    for (int n = 1;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!nameTaken(candidate, std::nullopt)) return candidate;
    }
}

// Returns nothing if the trimmed name is empty or taken. The result is a copy, because saving
// sorts the list and moves the new entry.
std::optional<Playlist> LibraryStore::createPlaylist(const std::string& name, const std::optional<Game>& game) {
    std::string trimmed = collation::trimmedWhitespace(name);
    if (trimmed.empty() || nameTaken(trimmed, std::nullopt)) return std::nullopt;
    Playlist p{makeUUID(), trimmed, {}};
    if (game) p.games.push_back(game->id);
    playlists_.push_back(p);
    savePlaylists();
    return p;
}

bool LibraryStore::addToPlaylist(const std::string& id, const Game& game) {
    for (auto& p : playlists_) {
        if (p.id != id) continue;
        // False means nothing was added: the game is already in the list or, at the end, no
        // playlist has this id.
        if (std::find(p.games.begin(), p.games.end(), game.id) != p.games.end()) return false;
        p.games.push_back(game.id);
        // Saving may reorder playlists_, after which `p` can refer to another playlist, so the
        // function returns without using it again.
        savePlaylists();
        return true;
    }
    return false;
}

void LibraryStore::removeFromPlaylist(const std::string& id, const Game& game) {
    for (auto& p : playlists_) {
        if (p.id != id) continue;
        p.games.erase(std::remove(p.games.begin(), p.games.end(), game.id), p.games.end());
        savePlaylists();
        return;
    }
}

bool LibraryStore::renamePlaylist(const std::string& id, const std::string& name) {
    std::string trimmed = collation::trimmedWhitespace(name);
    if (trimmed.empty() || nameTaken(trimmed, id)) return false;
    for (auto& p : playlists_) {
        if (p.id != id) continue;
        p.name = trimmed;
        savePlaylists();
        return true;
    }
    return false;
}

void LibraryStore::duplicatePlaylist(const std::string& id) {
    auto original = playlist(id);
    if (!original) return;
    std::string name = original->name + " copy";
    // Copies of "RPG" are named "RPG copy", then "RPG copy 2", "RPG copy 3" and so on.
    for (int n = 2; nameTaken(name, std::nullopt); ++n) name = original->name + " copy " + std::to_string(n);
    // `original` is a copy, not a reference into the list, so growing the vector here cannot
    // invalidate it.
    playlists_.push_back(Playlist{makeUUID(), name, original->games});
    savePlaylists();
}

void LibraryStore::deletePlaylist(const std::string& id) {
    playlists_.erase(std::remove_if(playlists_.begin(), playlists_.end(), [&](const Playlist& p) { return p.id == id; }),
                     playlists_.end());
    savePlaylists();
}

void LibraryStore::savePlaylists() {
    // One order for every list of playlists, by name: the playlists screen shows a new
    // or copied playlist in its place by name, not at the end. The screen is a view of
    // this list; keeping it in the order it was made would give the screen and the
    // pickers (Add to a Playlist) two orders for one list.
    std::stable_sort(playlists_.begin(), playlists_.end(), [](const Playlist& a, const Playlist& b) {
        return collation::caseInsensitiveCompare(a.name, b.name) < 0;
    });
    // Observers see the new order before the write. If the write fails, the change stays in memory
    // and noteWrite() reports the problem.
    changed();
    nlohmann::json array = nlohmann::json::array();
    for (const auto& p : playlists_) array.push_back(p.toJSON());
    std::error_code ec;
    // playlistsFile() only builds the path, unlike libraryFile(), so the folder is created here.
    std::filesystem::create_directories(env_.folder, ec);
    std::string why;
    bool ok = platform::writeFileAtomically(
        playlistsFile(), bytesOf(array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)), why);
    noteWrite(ok, "playlists", why);
}

}  // namespace vantile::library
