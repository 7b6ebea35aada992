#pragma once
// The user's game library: the games of every system, the playlists and the state of
// the background scan, loaded from "library.json" and "playlists.json" and written back
// after changes. Belongs to the main (UI) thread: every call is made there, and the
// background passes hand their results back through the main executor.

#include "app/base/WriteFailures.hpp"
#include "app/library/Game.hpp"
#include "app/library/GameSystem.hpp"
#include "app/library/Identification.hpp"
#include "app/library/Playlist.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vantile::platform {
class Executor;
class UserDefaults;
}  // namespace vantile::platform

namespace vantile::library {

class FolderLocation;

class LibraryStore {
public:
    struct Environment {
        platform::Executor* main = nullptr;         // drained by the UI thread
        std::filesystem::path folder;               // holds library.json and playlists.json
        FolderLocation* romFolder = nullptr;        // where Game::path values are relative to
        platform::UserDefaults* defaults = nullptr; // "Last Played Count"
        double saveDelay = 0.8;                     // seconds from the last change to the write
    };
    // The app's store: mainExecutor(), application support/Vantile, RomFolder::shared().
    static Environment standardEnvironment();

    explicit LibraryStore(Environment environment);
    // Writes a pending change at once (a quit right after a change keeps it) and waits
    // for the background work to stop.
    ~LibraryStore();
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;

    // Published state; observers are told after each change of any of it.
    const std::map<std::string, std::vector<Game>>& games() const { return games_; }
    // What the user did with games the last scan did not find (a folder away, another
    // folder chosen), by id: kept out of sight and given back when the file returns.
    const std::map<std::string, Game>& missing() const { return missing_; }
    const std::vector<Playlist>& playlists() const { return playlists_; }
    bool scanning() const { return scanning_; }
    const std::string& scanStatus() const { return scanStatus_; }
    const std::string& folderProblem() const { return folderProblem_; }
    // The latest failed write of the library or the playlists standing ("Couldn't save
    // the library: FOLDER: REASON"); each file's goes once a write of it succeeds, and
    // the other's, if still failing, shows again.
    const std::string& saveProblem() const { return saveProblem_; }
    // Whether a change is held only in memory: its write is pending or failed.
    bool unsaved() const { return savePending_ || libraryWriteFailed_; }
    void addObserver(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

    // Queries.
    std::vector<Game> games(const GameSystem& system) const;
    std::vector<GameSystem> systems() const;
    const std::vector<Game>& allGames() const;
    std::vector<Game> favorites() const;
    std::vector<Game> lastPlayed() const;
    int gameCount() const;
    static const std::vector<int>& recentCounts();
    int recentCount() const;

    // Changes.
    void toggleFavorite(const Game& game);
    void noteLaunched(const Game& game);

    // Rescan and identification: both return at once and run in the background.
    void rescan();
    void identify();
    bool identifying() const { return identifying_; }

    // Playlists: each change is written at once.
    std::optional<Playlist> playlist(const std::string& id) const;
    std::vector<Game> games(const Playlist& playlist) const;
    std::string freePlaylistName(const std::string& base) const;
    std::optional<Playlist> createPlaylist(const std::string& name, const std::optional<Game>& game);
    bool addToPlaylist(const std::string& id, const Game& game);
    void removeFromPlaylist(const std::string& id, const Game& game);
    bool renamePlaylist(const std::string& id, const std::string& name);
    void duplicatePlaylist(const std::string& id);
    void deletePlaylist(const std::string& id);

    // Writes a pending library change now instead of at the end of its delay.
    void flush();
    // Blocks until the background writes queued so far are on disk (tests, shutdown).
    void waitForWrites();

    // How many library writes have been started (each replaces the whole file).
    uint64_t libraryWrites() const { return libraryWrites_; }

    std::filesystem::path libraryFile() const;
    std::filesystem::path playlistsFile() const;

private:
    // Shared with the background passes: whether the store still exists, and how many
    // identification batches the main thread has applied (the pass waits for each).
    struct Life {
        std::atomic<bool> ended{false};
        std::mutex lock;
        std::condition_variable applied;
        uint64_t batchesApplied = 0;
    };
    class Writer;

    void setGames(std::map<std::string, std::vector<Game>> games);
    void changed();
    void update(const Game& game, const std::function<void(Game&)>& change);
    void saveSoon();
    void writeLibraryNow();
    std::vector<Game> concatenated() const;
    void apply(const std::vector<Identified>& results);
    void savePlaylists();
    void noteWrite(bool ok, const std::string& what, const std::string& why);
    bool nameTaken(const std::string& name, const std::optional<std::string>& except) const;
    void loadLibrary();
    void loadPlaylists();
    void post(std::function<void()> task);

    Environment env_;
    std::map<std::string, std::vector<Game>> games_;
    std::map<std::string, Game> missing_;
    mutable std::optional<std::vector<Game>> allGamesCache_;
    bool scanning_ = false;
    std::string scanStatus_;
    std::string folderProblem_;
    std::string saveProblem_;
    WriteFailures saveFailures_;
    bool libraryWriteFailed_ = false;
    std::vector<Playlist> playlists_;
    bool identifying_ = false;
    uint64_t saveGeneration_ = 0;  // the pending save; older scheduled saves do nothing
    bool savePending_ = false;
    uint64_t libraryWrites_ = 0;
    std::vector<std::function<void()>> observers_;

    std::shared_ptr<Life> life_;
    std::unique_ptr<Writer> writer_;
    std::thread scanThread_;
    std::thread identifyThread_;
};

// The records of "library.json" by system, in file order. Records that cannot be read,
// whose path could leave the ROM folder or whose system is unknown are left out and
// `damaged` is set; a file that is no JSON array gives nothing and sets it too. Records
// marked "missing" (games the last scan did not find) go to `missing` when it is given
// and are left out otherwise.
std::map<std::string, std::vector<Game>> decodeLibrary(std::span<const uint8_t> bytes, bool& damaged,
                                                       std::map<std::string, Game>* missing = nullptr);
// Whether a game's record holds something the user did (a favourite, a play), which a
// scan that does not find the game keeps.
bool holdsUserData(const Game& game);
// The records of "playlists.json" in file order, with the same rules.
std::vector<Playlist> decodePlaylists(std::span<const uint8_t> bytes, bool& damaged);

// Whether a stored game path stays inside the ROM folder: relative, "/"-separated,
// no empty, "." or ".." component.
bool isSafeGamePath(const std::string& path);

}  // namespace vantile::library
