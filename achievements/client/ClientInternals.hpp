#pragma once
// The achievement client's inside, shared by its files: the game, its sets and the
// requests in flight, the client itself, and the helpers one part calls in another.

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "achievements/client/Client.hpp"
#include "achievements/hash/Hash.hpp"

namespace vantile::ach {

struct ach_client_t;

namespace detail {

struct Subset;
struct Tracker;

struct Achievement {
    ach_client_achievement_t pub{};
    std::string title, description, badgeURL, lockedURL;
    ach_trigger_t* trigger = nullptr;
    void* triggerBuffer = nullptr;  // owns the parsed trigger; the runtime's table only points at it
    uint8_t md5[16] = {};
    time_t hardcoreTime = 0, softcoreTime = 0;
    uint8_t pending = 0;
    Subset* subset = nullptr;
    Achievement() = default;
    Achievement(const Achievement&) = delete;
    Achievement& operator=(const Achievement&) = delete;
    ~Achievement() { std::free(triggerBuffer); }
};

struct Tracker {
    ach_client_leaderboard_tracker_t pub{};
    int32_t raw = 0;
    uint32_t djb2 = 0;
    int format = 0;
    uint8_t pending = 0;
    uint8_t refs = 0;
};

struct Leaderboard {
    ach_client_leaderboard_t pub{};
    std::string title, description;
    ach_lboard_t* lboard = nullptr;
    void* lboardBuffer = nullptr;  // owns the parsed definition, as for achievements
    uint8_t md5[16] = {};
    int32_t value = 0;
    int format = 0;
    uint32_t djb2 = 0;
    uint8_t pending = 0;
    Tracker* tracker = nullptr;
    Subset* subset = nullptr;
    Leaderboard() = default;
    Leaderboard(const Leaderboard&) = delete;
    Leaderboard& operator=(const Leaderboard&) = delete;
    ~Leaderboard() { std::free(lboardBuffer); }
};

struct Subset {
    ach_client_subset_t pub{};
    std::string title, badgeURL;
    std::vector<std::unique_ptr<Achievement>> achievements;
    std::vector<std::unique_ptr<Leaderboard>> leaderboards;
    uint8_t mastery = 0;
    uint8_t pending = 0;
    std::string labels[4];  // "<title> - <bucket>" for the per-set buckets, made once
};

struct Scheduled {
    enum Kind { other, unlockRetry, entryRetry, ping, progressHide, activation };
    uint64_t when = 0;
    uint32_t related = 0;
    Kind kind = other;
    std::function<void(ach_client_t*, uint64_t)> fn;
};

// A hash the client has looked at: 0 = no game has it, 4294967295 = not asked yet.
struct HashEntry {
    std::string hash;
    bool byHost = false;
    uint32_t gameID = 0xFFFFFFFFu;
};

struct Game {
    ach_client_game_t pub{};
    std::string title, hash, badgeName, badgeURL;
    std::vector<std::unique_ptr<Subset>> subsets;
    std::vector<std::unique_ptr<Tracker>> trackers;
    ach_runtime_t runtime{};
    uint32_t maxAddress = 0xFFFFFFFFu;
    bool waitingForReset = false;
    uint8_t pending = 0;
    Achievement* progressAchievement = nullptr;
    float progress = 0;
    uint8_t progressAction = 0;
    std::shared_ptr<Scheduled> hideTimer;
    // Every medium seen for this game, newest first: its hash and the djb2 of its path.
    std::vector<std::pair<HashEntry*, uint32_t>> media;
    uint64_t serial = nextSerial();  // tells a game from a later one at the same address
    static uint64_t nextSerial()
    {
        static std::atomic<uint64_t> counter{0};
        return ++counter;
    }
    Game() { ach_runtime_init(&runtime); }
    ~Game() { ach_runtime_destroy(&runtime); }
    void refreshPub()
    {
        pub.title = title.c_str();
        pub.hash = hash.c_str();
        pub.badge_name = badgeName.c_str();
        pub.badge_url = badgeURL.c_str();
    }
};

// One request in flight. `aborted` 1 means the client abandoned it, 2 that the client is gone.
struct Call {
    ach_client_t* client = nullptr;
    ach_client_async_handle_t handle{};
    std::function<void(const ach_api_server_response_t*)> onReply;
    std::function<void(const ach_api_server_response_t*)> onAbort;  // the caller gave it up
};

std::mutex& callsLock();

struct MediaRequest {
    std::string path;
    std::vector<uint8_t> data;
    bool hasPath = false, hasData = false;
    ach_client_callback_t callback = nullptr;
    void* userdata = nullptr;
};

struct Load {
    ach_client_t* client = nullptr;
    ach_client_callback_t callback = nullptr;
    void* userdata = nullptr;
    std::unique_ptr<Game> game;
    int state = 0;  // 0 none, 1 waiting for sign-in, 2 fetching, 4 starting, 5 done, 6 aborted
    int outstanding = 0;
    uint32_t hashConsole = 0;
    std::vector<uint32_t> hardcoreUnlocks, softcoreUnlocks;
    std::vector<time_t> hardcoreTimes, softcoreTimes;
    bool haveSession = false;
    std::shared_ptr<int> abandoned = std::make_shared<int>(0);
    std::unique_ptr<ach_hash_iterator> iterator;  // the candidates still to try
    HashEntry* entry = nullptr;                    // the hash being tried
    std::vector<HashEntry*> tried;                 // at most four distinct hashes
    std::unique_ptr<MediaRequest> pendingMedia;
    ach_client_async_handle_t handle{};  // what the host may abort
    explicit Load(ach_client_t* owner);
    ~Load();
};

uint64_t monotonicMillis(const ach_client_t*);


}  // namespace detail

struct ach_client_t {
    std::recursive_mutex mutex;
    ach_client_read_memory_func_t readMemory = nullptr;
    ach_client_server_call_t serverCall = nullptr;
    ach_client_event_handler_t eventHandler = nullptr;
    ach_client_message_callback_t logCallback = nullptr;
    ach_client_get_time_millisecs_t clock = detail::monotonicMillis;
    ach_client_submission_t settled = nullptr;
    void* userdata = nullptr;
    int logLevel = 0;
    std::string host;

    int userState = 0;
    std::string userName, displayName, token, avatarURL;
    ach_client_user_t user{};

    bool hardcore = true;
    bool encore = false;
    bool backgroundReads = true;
    uint8_t disconnect = 0;
    uint16_t pauseDecay = 0;
    uint16_t requiredUnpaused = 20;
    uint32_t framesProcessed = 0;
    uint32_t framesAtLastPing = 0;

    std::unique_ptr<detail::Game> game;
    detail::Load* load = nullptr;
    std::vector<std::unique_ptr<detail::HashEntry>> hashCache;  // newest first; lives as long as the client
    ach_client_identify_hash_func_t identifyHook = nullptr;
    ach_client_game_data_func_t gameDataHook = nullptr;
    std::unique_ptr<ach_hash_callbacks> hashCallbacks;
    uint8_t spectator = 0;  // 0 off, 1 on, 2 on and locked for the loaded game
    std::set<detail::Load*> loads;  // every load not yet freed, abandoned ones included
    std::function<void()> resumeLoadAfterLogin;
    std::vector<std::shared_ptr<detail::Scheduled>> scheduled;
    std::set<detail::Call*> calls;
    // The reference being read by a frame: a short read of it switches it off.
    ach_memref_t* processingMemref = nullptr;
};

namespace detail {

void logf(ach_client_t* c, int level, const char* fmt, ...);
void raise(ach_client_t* c, ach_client_event_t& event);
void raiseSimple(ach_client_t* c, uint32_t type);
void schedule(ach_client_t* c, std::shared_ptr<Scheduled> s);
ach_client_async_handle_t* send(ach_client_t* c, ach_api_request_t* request,
                                std::function<void(const ach_api_server_response_t*)> onReply,
                                std::function<void(const ach_api_server_response_t*)> onAbort = nullptr);
int messageFor(int result, const ach_api_response_t& response, const char** message);
ach_api_host_t hostOf(const ach_client_t* c);
time_t wallNow();
void updateBucket(ach_client_t* c, Achievement& a, time_t recent);
void releaseTracker(Game& g, Leaderboard& l);
void allocateTracker(Game& g, Leaderboard& l);
void unlock(ach_client_t* c, Game& g, Achievement& a);
void submitEntry(ach_client_t* c, Game& g, Leaderboard& l);
void raisePending(ach_client_t* c, Game& g);
void toggleMode(ach_client_t* c, Game& g, uint8_t bit);
void resetAll(Game& g);
// The runtime's tables hold what frames still evaluate and progress saves: achievements
// in state 1, leaderboards in states 1 and 2. Called under the lock after states change.
void refillTriggers(Game& g);
void refillLeaderboards(Game& g);
void disableMemref(ach_client_t* c, Game& g, ach_memref_t* m);
void unloadGameLocked(ach_client_t* c, std::unique_ptr<Game>& out);
void loadHash(ach_client_t* c, Load* load, const std::string& hash, const char* path);
ach_client_async_handle_t* mediaChange(ach_client_t* c, std::unique_ptr<MediaRequest> request);

}  // namespace detail

}  // namespace vantile::ach
