#pragma once
// Game information for the information panel: a game's id by hash, its achievements with
// the user's unlocks, and the games the user has played, cached on disk. Blocking calls:
// run them off the UI thread (never from a transport completion).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "achievements/api/Api.hpp"
#include "app/achievements/RAGameInfo.hpp"

namespace achievements {

// A queued lookup; once cancelled its work stops at the next check and its callback never runs.
class RALookupTask {
public:
    void cancel()
    {
        std::lock_guard lock(lock_);
        cancelled_ = true;
    }
    bool cancelled() const
    {
        std::lock_guard lock(lock_);
        return cancelled_;
    }

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

class RAInfoService {
public:
    static RAInfoService& shared();
    explicit RAInfoService(std::filesystem::path folder);
    ~RAInfoService();  // waits for running lookups

    // A game with the signed-in user's unlocks.
    struct GameDetails {
        RAGameInfo game;
        RAUserProgress progress;
    };
    // A game file's hash made for one console.
    struct Candidate {
        std::string hash;
        uint32_t console = 0;
        bool operator==(const Candidate&) const = default;
    };
    // The outcome of identifying a library file.
    struct Lookup {
        enum class Kind { unknownGame, found, failed, unsupportedSystem, signedOut, cannotIdentify };
        Kind kind = Kind::cannotIdentify;
        std::string hash;     // unknownGame: the first candidate's hash
        std::string message;  // failed
        std::optional<RAGameInfo> game;          // found
        std::optional<RAUserProgress> progress;  // found
    };

    // None with `error` set when the service could not answer; 0 for a hash it does not know.
    // An answer is kept 90 days for a game and one day for "no game".
    std::optional<int64_t> gameID(const std::string& hash, std::string* error = nullptr);
    // The file's hashes for each console its library system may stand for, in that order,
    // hashed once per path, size and modification time. Blocks; makes no request.
    std::vector<Candidate> hashes(const std::string& path, const std::string& librarySystem);
    // Identifies a library file and fetches its game with the user's unlocks, on the
    // lookup queue (two at once); `completion` runs on the UI executor unless cancelled.
    std::shared_ptr<RALookupTask> lookup(const std::string& path, const std::string& librarySystem,
                                         std::function<void(const Lookup&)> completion);
    Lookup perform(const std::string& path, const std::string& librarySystem, const RALookupTask& task);
    // A game's achievements with the user's unlocks on the lookup queue; `force` asks for
    // the unlocks again. `completion` gets the game or, without one, the failure's message.
    std::shared_ptr<RALookupTask> details(
        int64_t gameID, bool force,
        std::function<void(const std::optional<GameDetails>& game, const std::string& error)> completion);
    // Seconds since 1970 for cache ages.
    void setClockForTesting(std::function<double()> clock);
    // Runs `block` after `seconds` (delayed cache saves); by default on a thread of its own.
    using Scheduler = std::function<void(double seconds, std::function<void()> block)>;
    void setSchedulerForTesting(Scheduler scheduler);
    // Blocking: a game record (kept 12 hours, in memory and on disk) and the user's
    // unlocks of a game (kept a minute, in memory). None with `error` set on failure.
    std::optional<RAGameInfo> gameInfo(int64_t gameID, std::string* error = nullptr);
    std::optional<RAUserProgress> earned(int64_t gameID, std::string* error = nullptr);
    std::optional<GameDetails> details(int64_t gameID, std::string* error = nullptr);

    // The games the user has played on some consoles, sorted for display. Each console's
    // progress is kept 5 minutes per user unless `force`; titles are kept for good.
    // `progress` gets (consoles done, consoles) before each console, on the UI executor.
    std::shared_ptr<RALookupTask> playedGames(
        std::vector<int64_t> consoles, bool force, std::function<void(int done, int total)> progress,
        std::function<void(const std::optional<RAPlayedGames>& games, const std::string& error)> completion);
    std::optional<RAPlayedGames> performPlayedGames(const std::vector<int64_t>& consoles, bool force,
                                                    const RALookupTask& task,
                                                    const std::function<void(int, int)>& progress,
                                                    std::string* error);
    // Drops the cached unlocks of a game (or of every game for 0) and tells observers.
    void forgetProgress(int64_t gameID);
    int observeProgressChanges(std::function<void(int64_t gameID)> observer);

private:
    struct Credentials {
        std::string username, token;
    };
    struct ProgressEntry {
        int64_t gameID = 0, achievements = 0, unlocked = 0, unlockedHardcore = 0;
    };
    struct RAGameTitle {
        std::string title;
        std::optional<std::string> imageURL;
    };
    struct Reply {
        int status = -2;
        std::string body;
    };
    // Sends a built request (and releases it); none with `error` set when no usable answer came.
    std::optional<Reply> send(vantile::ach::ach_api_request_t& request, int built, std::string* error);
    void saveJSON(const std::string& name, const std::string& text);
    std::vector<Candidate> hashCandidates(const std::string& path, const std::vector<uint32_t>& consoles,
                                          const RALookupTask& task);
    enum SaveKind { identification, titles, saveKinds };
    void scheduleSave(SaveKind kind);
    void saveNow(SaveKind kind);
    void saveGame(const RAGameInfo& game);
    std::optional<std::vector<ProgressEntry>> fetchProgress(int64_t console, const Credentials& creds,
                                                            std::string* error);
    std::optional<std::map<int64_t, RAGameTitle>> fetchTitles(const std::vector<int64_t>& ids, std::string* error);
    void runLookups();
    // Runs `work` on the lookup queue, then `deliver` with its result on the UI executor
    // unless the task was cancelled meanwhile.
    void enqueue(const std::shared_ptr<RALookupTask>& task, std::function<std::function<void()>()> work);

    struct GameIDRecord {
        int64_t id = 0;
        double date = 0;
    };

    std::filesystem::path folder_;
    std::mutex lock_;
    std::function<double()> clock_;
    Scheduler scheduler_;
    bool saveScheduled_[saveKinds] = {};
    int timers_ = 0;  // default-scheduler threads still waiting
    bool closing_ = false;
    std::condition_variable timersChanged_;
    std::map<int64_t, RAGameInfo> games_;
    std::map<std::string, std::vector<Candidate>> candidates_;
    std::map<std::string, GameIDRecord> gameIDs_;
    std::deque<std::function<void()>> lookups_;
    int lookupWorkers_ = 0;
    std::condition_variable lookupsIdle_;
    std::map<int64_t, RAGameTitle> titles_;
    struct ConsoleProgress {
        double date = 0;
        std::string user;
        std::vector<ProgressEntry> entries;
    };
    std::map<int64_t, ConsoleProgress> consoleProgress_;
    struct Unlocks {
        RAUserProgress value;
        double date = 0;
    };
    std::map<int64_t, Unlocks> unlocks_;
    std::vector<std::function<void(int64_t)>> observers_;
};

}  // namespace achievements
