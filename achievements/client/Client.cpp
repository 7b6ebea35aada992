// The achievement client: sign-in, game loading, frame processing, events, submission
// with retries and the ping.
#include "achievements/client/Client.hpp"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "achievements/hash/Hash.hpp"

namespace vantile::ach {

namespace {

struct Subset;
struct Tracker;

struct Achievement {
    ach_client_achievement_t pub{};
    std::string title, description, badgeURL, lockedURL;
    ach_trigger_t* trigger = nullptr;
    time_t hardcoreTime = 0, softcoreTime = 0;
    uint8_t pending = 0;
    Subset* subset = nullptr;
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
    int32_t value = 0;
    int format = 0;
    uint32_t djb2 = 0;
    uint8_t pending = 0;
    Tracker* tracker = nullptr;
    Subset* subset = nullptr;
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

std::mutex& callsLock()
{
    static std::mutex m;
    return m;
}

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

uint64_t monotonicMillis(const ach_client_t*)
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

struct ach_client_t {
    std::recursive_mutex mutex;
    ach_client_read_memory_func_t readMemory = nullptr;
    ach_client_server_call_t serverCall = nullptr;
    ach_client_event_handler_t eventHandler = nullptr;
    ach_client_message_callback_t logCallback = nullptr;
    ach_client_get_time_millisecs_t clock = monotonicMillis;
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

    std::unique_ptr<Game> game;
    Load* load = nullptr;
    std::vector<std::unique_ptr<HashEntry>> hashCache;  // newest first; lives as long as the client
    ach_client_identify_hash_func_t identifyHook = nullptr;
    ach_client_game_data_func_t gameDataHook = nullptr;
    std::unique_ptr<ach_hash_callbacks> hashCallbacks;
    uint8_t spectator = 0;  // 0 off, 1 on, 2 on and locked for the loaded game
    std::set<Load*> loads;  // every load not yet freed, abandoned ones included
    std::function<void()> resumeLoadAfterLogin;
    std::vector<std::shared_ptr<Scheduled>> scheduled;
    std::set<Call*> calls;
};

namespace {

Load::Load(ach_client_t* owner) : client(owner)
{
    std::lock_guard lock(client->mutex);
    client->loads.insert(this);
}

Load::~Load()
{
    if (iterator)
        ach_hash_destroy_iterator(iterator.get());
    std::lock_guard lock(client->mutex);
    client->loads.erase(this);
}

void logf(ach_client_t* c, int level, const char* fmt, ...)
{
    if (!c->logCallback || c->logLevel < level)
        return;
    char buffer[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    c->logCallback(buffer, c);
}

void raise(ach_client_t* c, ach_client_event_t& event)
{
    if (c->eventHandler)
        c->eventHandler(&event, c);
}

void raiseSimple(ach_client_t* c, uint32_t type)
{
    ach_client_event_t e{};
    e.type = type;
    raise(c, e);
}

void schedule(ach_client_t* c, std::shared_ptr<Scheduled> s)
{
    std::lock_guard lock(c->mutex);
    auto& list = c->scheduled;
    auto it = std::find(list.begin(), list.end(), s);
    if (it != list.end())
        list.erase(it);
    auto pos = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e->when > s->when; });
    list.insert(pos, std::move(s));
}

[[maybe_unused]] void unschedule(ach_client_t* c, const std::shared_ptr<Scheduled>& s)
{
    std::lock_guard lock(c->mutex);
    auto it = std::find(c->scheduled.begin(), c->scheduled.end(), s);
    if (it != c->scheduled.end())
        c->scheduled.erase(it);
}

void onServerReply(const ach_api_server_response_t* response, void* data)
{
    Call* call = static_cast<Call*>(data);
    bool abandoned;
    {
        std::lock_guard lock(callsLock());
        if (call->handle.aborted == 2) {
            delete call;
            return;
        }
        call->client->calls.erase(call);
        abandoned = call->handle.aborted == 1;
    }
    if (abandoned) {
        if (call->onAbort)
            call->onAbort(response);
    } else if (call->onReply) {
        call->onReply(response);
    }
    delete call;
}

// Hands a built request to the host; returns the call's handle while it is still in
// flight (null once answered). A handle is only ever compared, never read, after that.
ach_client_async_handle_t* send(ach_client_t* c, ach_api_request_t* request,
                                std::function<void(const ach_api_server_response_t*)> onReply,
                                std::function<void(const ach_api_server_response_t*)> onAbort = nullptr)
{
    Call* call = new Call;
    call->client = c;
    call->onReply = std::move(onReply);
    call->onAbort = std::move(onAbort);
    {
        std::lock_guard lock(callsLock());
        c->calls.insert(call);
    }
    c->serverCall(request, onServerReply, call, c);
    ach_api_destroy_request(request);
    std::lock_guard lock(callsLock());
    return c->calls.count(call) ? &call->handle : nullptr;
}

// The message rule every completion shares.
int messageFor(int result, const ach_api_response_t& response, const char** message)
{
    *message = nullptr;
    if (!response.succeeded) {
        if (result == ACH_OK) {
            *message = response.error_message ? response.error_message : "Unexpected API failure with no error message";
            return ACH_API_FAILURE;
        }
        *message = response.error_message ? response.error_message : ach_error_str(result);
        return result;
    }
    if (result != ACH_OK)
        *message = ach_error_str(result);
    return result;
}

ach_api_host_t hostOf(const ach_client_t* c)
{
    ach_api_host_t h{};
    h.host = c->host.empty() ? nullptr : c->host.c_str();
    return h;
}

time_t wallNow() { return std::time(nullptr); }

// ---------------------------------------------------------------- achievements and lists

void updateMeasured(Achievement& a)
{
    a.pub.measured_progress[0] = '\0';
    a.pub.measured_percent = 0;
    if (!a.trigger || a.pub.state != ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE)
        return;
    uint32_t value = a.trigger->measured_value, target = a.trigger->measured_target;
    if (target == 0 || value == 0xFFFFFFFFu)
        return;
    if (value > target)
        value = target;
    a.pub.measured_percent = static_cast<float>(value) * 100.0f / static_cast<float>(target);
    if (a.trigger->measured_as_percent)
        std::snprintf(a.pub.measured_progress, sizeof(a.pub.measured_progress), "%u%%",
                      static_cast<unsigned>(a.pub.measured_percent));
    else
        std::snprintf(a.pub.measured_progress, sizeof(a.pub.measured_progress), "%u/%u", value, target);
}

// Under the client lock.
void updateBucket(ach_client_t* c, Achievement& a, time_t recent)
{
    if (a.pub.bucket == ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED ||
        a.pub.state == ACH_CLIENT_ACHIEVEMENT_STATE_DISABLED) {
        a.pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED;
        return;
    }
    updateMeasured(a);
    if (a.pub.state != ACH_CLIENT_ACHIEVEMENT_STATE_UNLOCKED) {
        uint8_t base = a.pub.category == ACH_CLIENT_ACHIEVEMENT_CATEGORY_UNOFFICIAL
                           ? ACH_CLIENT_ACHIEVEMENT_BUCKET_UNOFFICIAL
                           : ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED;
        if (a.trigger && a.trigger->state == ACH_TRIGGER_STATE_PRIMED)
            a.pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE;
        else if (a.trigger && a.pub.measured_percent >= 80.0f)
            a.pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE;
        else
            a.pub.bucket = base;
        return;
    }
    if (a.pub.unlock_time >= recent) {
        a.pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED;
        return;
    }
    bool unsynced = c->disconnect && std::any_of(c->scheduled.begin(), c->scheduled.end(), [&](const auto& s) {
        return s->kind == Scheduled::unlockRetry && s->related == a.pub.id;
    });
    a.pub.bucket = unsynced ? ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED : ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED;
}

// ---------------------------------------------------------------- trackers

void releaseTracker(Game& g, Leaderboard& l)
{
    Tracker* t = l.tracker;
    if (!t)
        return;
    l.tracker = nullptr;
    // tracker_value keeps pointing at the last text: the submitted event shows it.
    if (t->refs > 0 && --t->refs == 0) {
        t->pending |= 8;
        g.pending |= 2;
    }
}

void allocateTracker(Game& g, Leaderboard& l)
{
    Tracker* reuse = nullptr;
    for (auto& t : g.trackers) {
        if (t->refs == 0) {
            if (!reuse && t->pending == 0)
                reuse = t.get();
            continue;
        }
        if (t->djb2 == l.djb2 && t->format == l.format) {
            if (t->raw != l.value) {
                t->raw = l.value;
                t->pending |= 2;
                g.pending |= 2;
            }
            t->refs++;
            t->pending &= ~8;
            l.tracker = t.get();
            l.pub.tracker_value = t->pub.display;
            return;
        }
    }
    if (!reuse) {
        g.trackers.push_back(std::make_unique<Tracker>());
        reuse = g.trackers.back().get();
        reuse->pub.id = static_cast<uint32_t>(g.trackers.size());
    }
    reuse->pending = 4;
    reuse->refs = 1;
    reuse->format = l.format;
    reuse->raw = l.value;
    reuse->djb2 = l.djb2;
    g.pending |= 2;
    l.tracker = reuse;
    l.pub.tracker_value = reuse->pub.display;
}

// ---------------------------------------------------------------- submission

void updateDisconnect(ach_client_t* c)
{
    std::lock_guard lock(c->mutex);
    bool any = std::any_of(c->scheduled.begin(), c->scheduled.end(), [](const auto& s) {
        return s->kind == Scheduled::unlockRetry || s->kind == Scheduled::entryRetry;
    });
    if (any)
        c->disconnect = (c->disconnect & 1) ? 1 : 2;
    else
        c->disconnect = (c->disconnect & 1) ? 5 : 0;
}

bool worthRetrying(const ach_api_response_t& r, const ach_api_server_response_t* s)
{
    if (!r.error_message)
        return true;
    switch (s->http_status_code) {
    case 502: case 503: case 504: case 521: case 522: case 523: case 524: case 525: case 429:
    case ACH_CLIENT_NO_ANSWER:
        return true;
    case -1:
        return false;
    default:
        return !s->body || s->body_length == 0;
    }
}

uint32_t retryDelaySeconds(uint32_t count)
{
    return count >= 9 ? 120u : (1u << (count - 2));
}

void serverError(ach_client_t* c, const char* message, const char* api, int result, uint32_t id)
{
    ach_client_server_error_t err{message, api, result, id};
    ach_client_event_t e{};
    e.type = ACH_CLIENT_EVENT_SERVER_ERROR;
    e.server_error = &err;
    raise(c, e);
}

struct UnlockRecord {
    uint32_t id = 0;
    uint32_t retries = 0;
    bool hardcore = false;
    std::string hash;
    uint64_t unlockClock = 0;
    std::shared_ptr<Scheduled> timer;
};

void sendUnlock(ach_client_t* c, std::shared_ptr<UnlockRecord> rec);

void retryUnlock(ach_client_t* c, std::shared_ptr<UnlockRecord> rec, const char* message)
{
    rec->retries++;
    if (rec->retries == 1) {
        logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error awarding achievement %u: %s, retrying immediately", rec->id, message);
        sendUnlock(c, rec);
        return;
    }
    uint32_t delay = retryDelaySeconds(rec->retries);
    logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error awarding achievement %u: %s, retrying in %u seconds", rec->id, message,
         delay);
    if (!rec->timer) {
        rec->timer = std::make_shared<Scheduled>();
        rec->timer->kind = Scheduled::unlockRetry;
        rec->timer->related = rec->id;
    }
    rec->timer->fn = [rec](ach_client_t* client, uint64_t) { sendUnlock(client, rec); };
    rec->timer->when = c->clock(c) + static_cast<uint64_t>(delay) * 1000;
    schedule(c, rec->timer);
    updateDisconnect(c);
}

void sendUnlock(ach_client_t* c, std::shared_ptr<UnlockRecord> rec)
{
    ach_api_award_achievement_request_t params{};
    std::string user, token;
    {
        std::lock_guard lock(c->mutex);
        user = c->userName;
        token = c->token;
    }
    params.username = user.c_str();
    params.api_token = token.c_str();
    params.achievement_id = rec->id;
    params.hardcore = rec->hardcore ? 1 : 0;
    params.game_hash = rec->hash.c_str();
    if (rec->retries > 0)
        params.seconds_since_unlock = static_cast<uint32_t>((c->clock(c) - rec->unlockClock) / 1000);
    ach_api_request_t request;
    ach_api_host_t host = hostOf(c);
    int result = ach_api_init_award_achievement_request_hosted(&request, &params, &host);
    if (result != ACH_OK) {
        logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error constructing unlock request for achievement %u: %s", rec->id,
             ach_error_str(result));
        ach_api_destroy_request(&request);
        return;
    }
    send(c, &request, [c, rec](const ach_api_server_response_t* s) {
        ach_api_award_achievement_response_t r{};
        int result = ach_api_process_award_achievement_server_response(&r, s);
        const char* message;
        result = messageFor(result, r.response, &message);
        if (message) {
            if (r.response.error_message && !worthRetrying(r.response, s)) {
                logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error awarding achievement %u: %s", rec->id, message);
                serverError(c, r.response.error_message, "award_achievement", result, rec->id);
                if (c->settled)
                    c->settled(ACH_SUBMISSION_REFUSED, 0, rec->id, 0, rec->hardcore, rec->hash.c_str(), c);
                if (rec->retries > 0)
                    updateDisconnect(c);
            } else {
                std::string copy = message;
                ach_api_destroy_response(&r.response);
                retryUnlock(c, rec, copy.c_str());
                return;
            }
            ach_api_destroy_response(&r.response);
            return;
        }
        {
            std::lock_guard lock(c->mutex);
            c->user.score = r.new_player_score;
            c->user.score_softcore = r.new_player_score_softcore;
        }
        if (r.awarded_achievement_id != rec->id) {
            logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Awarded achievement %u instead of %u", r.awarded_achievement_id,
                 rec->id);
        } else {
            if (r.response.error_message)
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Achievement %u: %s", rec->id, r.response.error_message);
            else if (rec->retries)
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Achievement %u awarded after %u attempts, new score: %u", rec->id,
                     rec->retries + 1, rec->hardcore ? r.new_player_score : r.new_player_score_softcore);
            else
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Achievement %u awarded, new score: %u", rec->id,
                     rec->hardcore ? r.new_player_score : r.new_player_score_softcore);
            if (r.achievements_remaining == 0) {
                std::lock_guard lock(c->mutex);
                if (c->game) {
                    for (auto& set : c->game->subsets) {
                        if (set->mastery)
                            continue;
                        for (auto& a : set->achievements) {
                            if (a->pub.id != rec->id)
                                continue;
                            if (set->pub.id == c->game->pub.id)
                                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Game %u %s", c->game->pub.id,
                                     c->hardcore ? "mastered" : "completed");
                            else
                                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Subset %u %s", set->pub.id,
                                     c->hardcore ? "mastered" : "completed");
                            set->mastery = 1;
                        }
                    }
                }
            }
        }
        if (c->settled)
            c->settled(ACH_SUBMISSION_ACCEPTED, 0, rec->id, 0, rec->hardcore, rec->hash.c_str(), c);
        if (rec->retries > 0)
            updateDisconnect(c);
        ach_api_destroy_response(&r.response);
    });
}

struct EntryRecord {
    uint32_t id = 0;
    int32_t score = 0;
    uint32_t retries = 0;
    std::string hash;
    uint64_t clock = 0;
    std::shared_ptr<Scheduled> timer;
};

void sendEntry(ach_client_t* c, std::shared_ptr<EntryRecord> rec);

void retryEntry(ach_client_t* c, std::shared_ptr<EntryRecord> rec, const char* message)
{
    rec->retries++;
    if (rec->retries == 1) {
        logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error submitting leaderboard entry %u: %s, retrying immediately", rec->id,
             message);
        sendEntry(c, rec);
        return;
    }
    uint32_t delay = retryDelaySeconds(rec->retries);
    logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error submitting leaderboard entry %u: %s, retrying in %u seconds", rec->id,
         message, delay);
    if (!rec->timer) {
        rec->timer = std::make_shared<Scheduled>();
        rec->timer->kind = Scheduled::entryRetry;
        rec->timer->related = rec->id;
    }
    rec->timer->fn = [rec](ach_client_t* client, uint64_t) { sendEntry(client, rec); };
    rec->timer->when = c->clock(c) + static_cast<uint64_t>(delay) * 1000;
    schedule(c, rec->timer);
    updateDisconnect(c);
}

void sendEntry(ach_client_t* c, std::shared_ptr<EntryRecord> rec)
{
    ach_api_submit_lboard_entry_request_t params{};
    std::string user, token;
    {
        std::lock_guard lock(c->mutex);
        user = c->userName;
        token = c->token;
    }
    params.username = user.c_str();
    params.api_token = token.c_str();
    params.leaderboard_id = rec->id;
    params.score = rec->score;
    params.game_hash = rec->hash.c_str();
    if (rec->retries > 0)
        params.seconds_since_completion = static_cast<uint32_t>((c->clock(c) - rec->clock) / 1000);
    ach_api_request_t request;
    ach_api_host_t host = hostOf(c);
    int result = ach_api_init_submit_lboard_entry_request_hosted(&request, &params, &host);
    if (result != ACH_OK) {
        logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error constructing submit leaderboard entry for leaderboard %u: %s",
             rec->id, ach_error_str(result));
        ach_api_destroy_request(&request);
        return;
    }
    send(c, &request, [c, rec](const ach_api_server_response_t* s) {
        ach_api_submit_lboard_entry_response_t r{};
        int result = ach_api_process_submit_lboard_entry_server_response(&r, s);
        const char* message;
        result = messageFor(result, r.response, &message);
        if (message) {
            if (r.response.error_message && !worthRetrying(r.response, s)) {
                logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Error submitting leaderboard entry %u: %s", rec->id, message);
                serverError(c, r.response.error_message, "submit_lboard_entry", result, rec->id);
                if (c->settled)
                    c->settled(ACH_SUBMISSION_REFUSED, 1, rec->id, rec->score, 1, rec->hash.c_str(), c);
                if (rec->retries > 0)
                    updateDisconnect(c);
                ach_api_destroy_response(&r.response);
            } else {
                std::string copy = message;
                ach_api_destroy_response(&r.response);
                retryEntry(c, rec, copy.c_str());
            }
            return;
        }
        if (rec->retries > 1) {
            logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Leaderboard %u submission %d completed after %u attempts", rec->id,
                 rec->score, rec->retries);
        } else {
            Leaderboard* found = nullptr;
            std::unique_lock lock(c->mutex);
            if (c->game)
                for (auto& set : c->game->subsets)
                    for (auto& l : set->leaderboards)
                        if (l->pub.id == rec->id)
                            found = l.get();
            if (!found) {
                lock.unlock();
                logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Trying to raise scoreboard for unknown leaderboard %u", rec->id);
            } else {
                int format = found->format;
                lock.unlock();
                ach_client_leaderboard_scoreboard_t board{};
                board.leaderboard_id = rec->id;
                ach_format_value(board.submitted_score, sizeof(board.submitted_score), r.submitted_score, format);
                ach_format_value(board.best_score, sizeof(board.best_score), r.best_score, format);
                board.new_rank = r.new_rank;
                board.num_entries = r.num_entries;
                std::vector<ach_client_leaderboard_scoreboard_entry_t> top(r.num_top_entries);
                for (uint32_t i = 0; i < r.num_top_entries; ++i) {
                    top[i].username = r.top_entries[i].username;
                    top[i].rank = r.top_entries[i].rank;
                    ach_format_value(top[i].score, sizeof(top[i].score), r.top_entries[i].score, format);
                }
                board.top_entries = top.data();
                board.num_top_entries = r.num_top_entries;
                ach_client_event_t e{};
                e.type = ACH_CLIENT_EVENT_LEADERBOARD_SCOREBOARD;
                e.leaderboard = &found->pub;
                e.leaderboard_scoreboard = &board;
                raise(c, e);
            }
            if (rec->retries == 1)
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Leaderboard %u submission %d completed after %u attempts", rec->id,
                     rec->score, rec->retries);
        }
        if (c->settled)
            c->settled(ACH_SUBMISSION_ACCEPTED, 1, rec->id, rec->score, 1, rec->hash.c_str(), c);
        if (rec->retries > 0)
            updateDisconnect(c);
        ach_api_destroy_response(&r.response);
    });
}

void unlock(ach_client_t* c, Game& g, Achievement& a)
{
    std::unique_lock lock(c->mutex);
    time_t now = wallNow();
    if (c->hardcore) {
        a.hardcoreTime = now;
        a.pub.unlock_time = now;
        if (!a.softcoreTime)
            a.softcoreTime = now;
        c->user.score += a.pub.points;
        a.pub.unlocked |= ACH_CLIENT_ACHIEVEMENT_UNLOCKED_BOTH;
    } else {
        a.softcoreTime = now;
        a.pub.unlock_time = now;
        c->user.score_softcore += a.pub.points;
        a.pub.unlocked |= ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE;
    }
    a.pub.state = ACH_CLIENT_ACHIEVEMENT_STATE_UNLOCKED;
    g.pending |= 4;
    bool hardcore = c->hardcore;
    std::string hash = g.hash;
    lock.unlock();
    if (a.pub.id > 101000000u) {
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Unlocked warning achievement %u: %s", a.pub.id, a.pub.title);
        return;
    }
    if (a.pub.category != ACH_CLIENT_ACHIEVEMENT_CATEGORY_CORE) {
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Unlocked unofficial achievement %u: %s", a.pub.id, a.pub.title);
        return;
    }
    if (c->spectator) {
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Spectated achievement %u: %s", a.pub.id, a.pub.title);
        return;
    }
    auto rec = std::make_shared<UnlockRecord>();
    rec->id = a.pub.id;
    rec->hardcore = hardcore;
    rec->hash = hash;
    rec->unlockClock = c->clock(c);
    logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Awarding achievement %u: %s", a.pub.id, a.pub.title);
    if (c->settled)
        c->settled(ACH_SUBMISSION_SENT, 0, rec->id, 0, rec->hardcore, rec->hash.c_str(), c);
    sendUnlock(c, rec);
}

void submitEntry(ach_client_t* c, Game& g, Leaderboard& l)
{
    if (!c->hardcore) {
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Leaderboard %u entry submission not allowed in softcore", l.pub.id);
        return;
    }
    char text[24];
    ach_format_value(text, sizeof(text), l.value, l.format);
    if (c->spectator) {
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Spectated %s (%d) for leaderboard %u: %s", text, l.value, l.pub.id,
             l.pub.title);
        return;
    }
    auto rec = std::make_shared<EntryRecord>();
    rec->id = l.pub.id;
    rec->score = l.value;
    rec->hash = g.hash;
    rec->clock = c->clock(c);
    logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Submitting %s (%d) for leaderboard %u: %s", text, l.value, l.pub.id,
         l.pub.title);
    if (c->settled)
        c->settled(ACH_SUBMISSION_SENT, 1, rec->id, rec->score, 1, rec->hash.c_str(), c);
    sendEntry(c, rec);
}

// ---------------------------------------------------------------- events

void countActive(Game& g)
{
    // Unlocked and disabled achievements are simply not evaluated; nothing to rebuild.
    (void)g;
}

void raisePending(ach_client_t* c, Game& g)
{
    if (g.pending & 2) {
        for (auto& t : g.trackers) {
            if (t->pending & (4 | 2))
                ach_format_value(t->pub.display, sizeof(t->pub.display), t->raw, t->format);
            ach_client_event_t e{};
            e.leaderboard_tracker = &t->pub;
            if ((t->pending & 8) && !(t->pending & 4))
                e.type = ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_HIDE;
            else if (!(t->pending & 8) && (t->pending & 4))
                e.type = ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_SHOW;
            else if (!(t->pending & 12) && (t->pending & 2))
                e.type = ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_UPDATE;
            t->pending = 0;
            if (e.type)
                raise(c, e);
        }
    }
    time_t recent = wallNow() - 600;
    for (auto& set : g.subsets) {
        if (set->pending & 2) {
            for (auto& a : set->achievements) {
                uint8_t p = a->pending;
                if (!p)
                    continue;
                a->pending = 0;
                if (p & 2)
                    unlock(c, g, *a);
                updateBucket(c, *a, recent);
                ach_client_event_t e{};
                e.achievement = &a->pub;
                if (p & 8) {
                    e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE;
                    raise(c, e);
                } else if (p & 4) {
                    e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW;
                    raise(c, e);
                }
                if (p & 2) {
                    e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED;
                    raise(c, e);
                }
            }
        }
        if (set->pending & 4) {
            for (auto& l : set->leaderboards) {
                uint8_t p = l->pending;
                if (!p)
                    continue;
                l->pending = 0;
                ach_client_event_t e{};
                e.leaderboard = &l->pub;
                if (p & 4) {
                    logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Leaderboard %u canceled: %s", l->pub.id, l->pub.title);
                    e.type = ACH_CLIENT_EVENT_LEADERBOARD_FAILED;
                } else if (p & 8) {
                    submitEntry(c, g, *l);
                    e.type = ACH_CLIENT_EVENT_LEADERBOARD_SUBMITTED;
                } else if (p & 2) {
                    logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Leaderboard %u started: %s", l->pub.id, l->pub.title);
                    e.type = ACH_CLIENT_EVENT_LEADERBOARD_STARTED;
                }
                if (e.type)
                    raise(c, e);
            }
        }
        set->pending = 0;
        if (set->mastery == 1) {
            set->mastery = 2;
            ach_client_event_t e{};
            e.type = set.get() == g.subsets.front().get() ? ACH_CLIENT_EVENT_GAME_COMPLETED
                                                          : ACH_CLIENT_EVENT_SUBSET_COMPLETED;
            e.subset = &set->pub;
            raise(c, e);
        }
    }
    if (g.pending & 8) {
        ach_client_event_t e{};
        e.achievement = g.progressAchievement ? &g.progressAchievement->pub : nullptr;
        e.type = g.progressAction == 1   ? ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW
                 : g.progressAction == 3 ? ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE
                                         : ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE;
        g.progressAction = 0;
        raise(c, e);
    }
    if (g.pending & 4)
        countActive(g);
    g.pending = 0;
}

// Sets every achievement active or unlocked for the mode (0 encore, 1 softcore, 2 hardcore).
void toggleMode(ach_client_t* c, Game& g, uint8_t bit)
{
    for (auto& set : g.subsets) {
        for (auto& a : set->achievements) {
            uint8_t state = a->pub.state;
            if (bit && (a->pub.unlocked & bit)) {
                a->pub.unlock_time = bit == ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE ? a->hardcoreTime : a->softcoreTime;
                if (state <= ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE) {
                    a->pub.state = ACH_CLIENT_ACHIEVEMENT_STATE_UNLOCKED;
                    if (a->trigger && a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
                        ach_client_event_t e{};
                        e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE;
                        e.achievement = &a->pub;
                        raise(c, e);
                    }
                    if (a->trigger)
                        a->trigger->state = ACH_TRIGGER_STATE_TRIGGERED;
                }
            } else if (state == ACH_CLIENT_ACHIEVEMENT_STATE_INACTIVE || state == ACH_CLIENT_ACHIEVEMENT_STATE_UNLOCKED) {
                if (a->trigger)
                    ach_reset_trigger(a->trigger);
                a->pub.state = ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE;
            }
        }
    }
}

void resetAll(Game& g)
{
    for (auto& set : g.subsets) {
        for (auto& a : set->achievements) {
            if (a->pub.state != ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE || !a->trigger)
                continue;
            if (a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
                a->pending |= 8;
                set->pending |= 2;
            }
            ach_reset_trigger(a->trigger);
        }
        for (auto& l : set->leaderboards) {
            if (!l->lboard || (l->pub.state != 1 && l->pub.state != 2))
                continue;
            if (l->pub.state == 2)
                releaseTracker(g, *l);
            l->pub.state = ACH_CLIENT_LEADERBOARD_STATE_ACTIVE;
            ach_reset_lboard(l->lboard);
        }
    }
    if (g.runtime.richpresence && g.runtime.richpresence->richpresence)
        ach_reset_richpresence(g.runtime.richpresence->richpresence);
}

void unloadGameLocked(ach_client_t* c, std::unique_ptr<Game>& out)
{
    out = std::move(c->game);
    if (c->spectator == 2)
        c->spectator = 1;
    if (c->load) {
        *c->load->abandoned = 1;
        c->load = nullptr;
    }
    c->resumeLoadAfterLogin = nullptr;
    if (!out)
        return;
    Game& g = *out;
    for (auto& set : g.subsets) {
        for (auto& a : set->achievements)
            if (a->pub.state == 1 && a->trigger && a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
                a->pending |= 8;
                set->pending |= 2;
            }
        for (auto& l : set->leaderboards)
            if (l->pub.state == 2)
                releaseTracker(g, *l);
    }
    if (g.hideTimer && g.hideTimer->when && g.progressAction == 0) {
        auto it = std::find(c->scheduled.begin(), c->scheduled.end(), g.hideTimer);
        if (it != c->scheduled.end()) {
            c->scheduled.erase(it);
            g.progressAction = 3;
            g.pending |= 8;
        }
    }
    c->scheduled.erase(std::remove_if(c->scheduled.begin(), c->scheduled.end(),
                                      [&](const auto& s) {
                                          return (s->kind == Scheduled::ping && s->related == g.pub.id) ||
                                                 s->kind == Scheduled::progressHide ||
                                                 s->kind == Scheduled::activation;
                                      }),
                       c->scheduled.end());
}

// ---------------------------------------------------------------- loading

void loadError(ach_client_t* c, Load* load, int result, const char* message)
{
    {
        std::lock_guard lock(c->mutex);
        load->state = 6;
        if (c->load == load)
            c->load = nullptr;
    }
    logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Load failed (%d): %s", result, message ? message : "");
    if (load->callback) {
        auto cb = load->callback;
        load->callback = nullptr;
        cb(result, message, c, load->userdata);
    }
}

void ping(ach_client_t* c, std::shared_ptr<Scheduled> self, uint64_t now);
ach_client_async_handle_t* mediaChange(ach_client_t* c, std::unique_ptr<MediaRequest> request);

void activate(ach_client_t* c, Load* load)
{
    std::unique_lock lock(c->mutex);
    if (c->load != load || *load->abandoned) {
        lock.unlock();
        if (load->callback)
            load->callback(ACH_ABORTED, "The requested game is no longer active", c, load->userdata);
        delete load;
        return;
    }
    if (!c->spectator && !load->haveSession) {
        lock.unlock();
        loadError(c, load, ACH_INVALID_STATE, "Unlock arrays were not allocated");
        delete load;
        return;
    }
    load->state = 5;
    Game& g = *load->game;
    auto find = [&](uint32_t id) -> Achievement* {
        for (auto& set : g.subsets)
            for (auto& a : set->achievements)
                if (a->pub.id == id)
                    return a.get();
        return nullptr;
    };
    for (size_t i = 0; i < load->hardcoreUnlocks.size(); ++i)
        if (Achievement* a = find(load->hardcoreUnlocks[i])) {
            a->pub.unlocked |= ACH_CLIENT_ACHIEVEMENT_UNLOCKED_BOTH;
            a->hardcoreTime = a->softcoreTime = load->hardcoreTimes[i];
        }
    for (size_t i = 0; i < load->softcoreUnlocks.size(); ++i)
        if (Achievement* a = find(load->softcoreUnlocks[i])) {
            a->pub.unlocked |= ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE;
            a->softcoreTime = load->softcoreTimes[i];
        }
    c->game = std::move(load->game);
    c->framesProcessed = c->framesAtLastPing = 0;
    Game& game = *c->game;
    game.refreshPub();

    // Address validation: a reference the core cannot read disables what uses it.
    if (const ach_memory_regions_t* regions = ach_console_memory_regions(game.pub.console_id);
        regions && regions->num_regions)
        game.maxAddress = regions->region[regions->num_regions - 1].end_address;
    uint32_t total = 0, valid = 0;
    if (game.runtime.memrefs) {
        for (ach_memref_list_t* list = &game.runtime.memrefs->memrefs; list; list = list->next) {
            for (uint16_t i = 0; i < list->count; ++i) {
                ach_memref_t* m = &list->items[i];
                ++total;
                uint8_t byte;
                bool ok = m->address <= game.maxAddress && c->readMemory(m->address, &byte, 1, c) == 1;
                if (ok) {
                    ++valid;
                    continue;
                }
                m->type = ACH_VALUE_TYPE_NONE;
                for (auto& set : game.subsets) {
                    for (auto& a : set->achievements)
                        if (a->pub.state != 3 && a->trigger && ach_trigger_contains_memref(a->trigger, m)) {
                            a->pub.state = 3;
                            a->pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED;
                            a->trigger->state = ACH_TRIGGER_STATE_DISABLED;
                            logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Disabled achievement %u. Invalid address %06X",
                                 a->pub.id, m->address);
                        }
                    for (auto& l : set->leaderboards)
                        if (l->pub.state != 3 && l->lboard &&
                            (ach_trigger_contains_memref(&l->lboard->start, m) ||
                             ach_trigger_contains_memref(&l->lboard->cancel, m) ||
                             ach_trigger_contains_memref(&l->lboard->submit, m) ||
                             ach_value_contains_memref(&l->lboard->value, m))) {
                            l->pub.state = 3;
                            l->lboard->state = ACH_LBOARD_STATE_DISABLED;
                            logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Disabled leaderboard %u. Invalid address %06X",
                                 l->pub.id, m->address);
                        }
                }
            }
        }
    }
    logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "%u/%u memory addresses valid", valid, total);

    toggleMode(c, game, c->encore ? 0 : c->hardcore ? ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE
                                                    : ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE);
    for (auto& set : game.subsets)
        for (auto& l : set->leaderboards) {
            if (l->pub.state == 3)
                continue;
            if (c->hardcore) {
                if (l->pub.state == 0) {
                    if (l->lboard)
                        ach_reset_lboard(l->lboard);
                    l->pub.state = 1;
                }
            } else {
                l->pub.state = 0;
            }
        }
    time_t recent = wallNow() - 600;
    for (auto& set : game.subsets)
        for (auto& a : set->achievements)
            updateBucket(c, *a, recent);
    c->load = nullptr;
    std::unique_ptr<MediaRequest> media = std::move(load->pendingMedia);
    bool spectating = c->spectator == 2;
    auto pingTimer = std::make_shared<Scheduled>();
    pingTimer->kind = Scheduled::ping;
    pingTimer->related = game.pub.id;
    pingTimer->when = c->clock(c) + 30000;
    pingTimer->fn = [weak = std::weak_ptr<Scheduled>(pingTimer)](ach_client_t* client, uint64_t now) {
        if (auto s = weak.lock())
            ping(client, s, now);
    };
    if (!spectating)
        schedule(c, pingTimer);
    uint32_t id = game.pub.id;
    logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Game %u loaded, hardcore %s%s", id, c->hardcore ? "enabled" : "disabled",
         c->spectator ? ", spectating" : "");
    for (auto& set : game.subsets) {
        uint32_t n = 0, active = 0, unsupported = 0, lbUnsupported = 0;
        for (auto& a : set->achievements) {
            if (a->pub.category != ACH_CLIENT_ACHIEVEMENT_CATEGORY_CORE)
                continue;
            ++n;
            active += a->pub.state == 1;
            unsupported += a->pub.state == 3;
        }
        for (auto& l : set->leaderboards)
            lbUnsupported += l->pub.state == 3;
        uint32_t lb = static_cast<uint32_t>(set->leaderboards.size());
        if (!unsupported && !lbUnsupported)
            logf(c, 3, "Set %u: %u/%u achievements active, %u leaderboards", set->pub.id, active, n, lb);
        else if (!lbUnsupported)
            logf(c, 3, "Set %u: %u/%u achievements active (%u unsupported), %u leaderboards", set->pub.id, active, n,
                 unsupported, lb);
        else if (!unsupported)
            logf(c, 3, "Set %u: %u/%u achievements active, %u leaderboards (%u unsupported)", set->pub.id, active, n,
                 lb, lbUnsupported);
        else
            logf(c, 3, "Set %u: %u/%u achievements active (%u unsupported), %u leaderboards (%u unsupported)",
                 set->pub.id, active, n, unsupported, lb, lbUnsupported);
    }
    lock.unlock();
    if (media)
        mediaChange(c, std::move(media));
    if (load->callback)
        load->callback(ACH_OK, nullptr, c, load->userdata);
    delete load;
}

void activateOrQueue(ach_client_t* c, Load* load)
{
    if (c->backgroundReads) {
        activate(c, load);
        return;
    }
    auto s = std::make_shared<Scheduled>();
    s->kind = Scheduled::activation;
    s->when = 0;
    s->fn = [load](ach_client_t* client, uint64_t) { activate(client, load); };
    schedule(c, s);
}

// One step of a load finished; activates when none remain.
void stepDone(ach_client_t* c, Load* load)
{
    std::unique_lock lock(c->mutex);
    if (--load->outstanding > 0)
        return;
    if (c->load != load) {
        lock.unlock();
        if (load->state != 6 && load->callback)
            load->callback(ACH_ABORTED, "The requested game is no longer active", c, load->userdata);
        delete load;
        return;
    }
    if (load->state == 6) {
        lock.unlock();
        delete load;
        return;
    }
    lock.unlock();
    activateOrQueue(c, load);
}

void buildSets(ach_client_t* c, Game& g, const ach_api_fetch_game_sets_response_t& r)
{
    for (uint32_t s = 0; s < r.num_sets; ++s) {
        const ach_api_achievement_set_definition_t& def = r.sets[s];
        auto set = std::make_unique<Subset>();
        set->pub.id = def.id;
        set->title = def.title ? def.title : "";
        std::snprintf(set->pub.badge_name, sizeof(set->pub.badge_name), "%s", def.image_name ? def.image_name : "");
        set->badgeURL = def.image_url ? def.image_url : "";
        for (uint32_t i = 0; i < def.num_achievements; ++i) {
            const ach_api_achievement_definition_t& ad = def.achievements[i];
            if (ad.category != 3)
                continue;
            auto a = std::make_unique<Achievement>();
            a->subset = set.get();
            a->title = ad.title ? ad.title : "";
            a->description = ad.description ? ad.description : "";
            std::snprintf(a->pub.badge_name, sizeof(a->pub.badge_name), "%s", ad.badge_name ? ad.badge_name : "");
            a->badgeURL = ad.badge_url ? ad.badge_url : "";
            a->lockedURL = ad.badge_locked_url ? ad.badge_locked_url : "";
            a->pub.id = ad.id;
            a->pub.points = ad.points;
            a->pub.category = ACH_CLIENT_ACHIEVEMENT_CATEGORY_CORE;
            a->pub.rarity = ad.rarity;
            a->pub.rarity_hardcore = ad.rarity_hardcore;
            a->pub.type = static_cast<uint8_t>(ad.type);
            int result = ach_runtime_activate_achievement(&g.runtime, ad.id, ad.definition ? ad.definition : "");
            if (result != ACH_OK) {
                logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Parse error %d processing achievement %u", result, ad.id);
                a->pub.state = ACH_CLIENT_ACHIEVEMENT_STATE_DISABLED;
                a->pub.bucket = ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED;
            } else {
                a->trigger = g.runtime.triggers[g.runtime.trigger_count - 1].trigger;
            }
            set->achievements.push_back(std::move(a));
        }
        for (uint32_t i = 0; i < def.num_leaderboards; ++i) {
            const ach_api_leaderboard_definition_t& ld = def.leaderboards[i];
            auto l = std::make_unique<Leaderboard>();
            l->subset = set.get();
            l->title = ld.title ? ld.title : "";
            l->description = ld.description ? ld.description : "";
            l->pub.id = ld.id;
            l->format = ld.format;
            l->pub.format = (ld.format == ACH_FORMAT_SCORE) ? 1
                            : (ld.format <= ACH_FORMAT_CENTISECS || ld.format == ACH_FORMAT_MINUTES ||
                               ld.format == ACH_FORMAT_SECONDS_AS_MINUTES)
                                ? 0
                                : 2;
            l->pub.lower_is_better = ld.lower_is_better;
            const char* text = ld.definition ? ld.definition : "";
            if (const char* v = std::strstr(text, "VAL:")) {
                uint32_t h = 5381;
                for (const char* p = v + 4; *p && !(p[0] == ':' && p[1] == ':'); ++p)
                    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
                l->djb2 = h;
            }
            int result = ach_runtime_activate_lboard(&g.runtime, ld.id, text);
            if (result != ACH_OK) {
                logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Parse error %d processing leaderboard %u", result, ld.id);
                l->pub.state = ACH_CLIENT_LEADERBOARD_STATE_DISABLED;
            } else {
                l->lboard = g.runtime.lboards[g.runtime.lboard_count - 1].lboard;
            }
            set->leaderboards.push_back(std::move(l));
        }
        if (def.type == ACH_SET_CORE)
            g.subsets.insert(g.subsets.begin(), std::move(set));
        else
            g.subsets.push_back(std::move(set));
    }
    // Pointers into the records are stable from here on.
    for (auto& set : g.subsets) {
        set->pub.title = set->title.c_str();
        set->pub.badge_url = set->badgeURL.c_str();
        set->pub.num_achievements = static_cast<uint32_t>(set->achievements.size());
        set->pub.num_leaderboards = static_cast<uint32_t>(set->leaderboards.size());
        for (auto& a : set->achievements) {
            a->pub.title = a->title.c_str();
            a->pub.description = a->description.c_str();
            a->pub.badge_url = a->badgeURL.c_str();
            a->pub.badge_locked_url = a->lockedURL.c_str();
        }
        for (auto& l : set->leaderboards) {
            l->pub.title = l->title.c_str();
            l->pub.description = l->description.c_str();
        }
    }
}

void startSession(ach_client_t* c, Load* load)
{
    ach_api_start_session_request_t params{};
    std::string user, token, hash;
    uint32_t id;
    {
        std::lock_guard lock(c->mutex);
        user = c->userName;
        token = c->token;
        hash = load->game->hash;
        id = load->game->pub.id;
        params.hardcore = c->hardcore ? 1 : 0;
    }
    params.username = user.c_str();
    params.api_token = token.c_str();
    params.game_id = id;
    params.game_hash = hash.c_str();
    ach_api_request_t request;
    ach_api_host_t host = hostOf(c);
    int result = ach_api_init_start_session_request_hosted(&request, &params, &host);
    if (result != ACH_OK) {
        ach_api_destroy_request(&request);
        loadError(c, load, result, ach_error_str(result));
        return;
    }
    {
        std::lock_guard lock(c->mutex);
        load->outstanding++;
    }
    logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Starting session for game %u", id);
    send(c, &request, [c, load](const ach_api_server_response_t* s) {
        ach_api_start_session_response_t r{};
        int result = ach_api_process_start_session_server_response(&r, s);
        const char* message;
        result = messageFor(result, r.response, &message);
        if (*load->abandoned == 1 || c->load != load) {
            logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Load aborted while starting session");
        } else if (message) {
            loadError(c, load, result, message);
        } else {
            std::lock_guard lock(c->mutex);
            for (uint32_t i = 0; i < r.num_hardcore_unlocks; ++i) {
                load->hardcoreUnlocks.push_back(r.hardcore_unlocks[i].achievement_id);
                load->hardcoreTimes.push_back(r.hardcore_unlocks[i].when);
            }
            for (uint32_t i = 0; i < r.num_unlocks; ++i) {
                load->softcoreUnlocks.push_back(r.unlocks[i].achievement_id);
                load->softcoreTimes.push_back(r.unlocks[i].when);
            }
            load->haveSession = true;
        }
        ach_api_destroy_start_session_response(&r);
        stepDone(c, load);
    });
}

HashEntry* hashEntry(ach_client_t* c, const std::string& hash)
{
    for (auto& e : c->hashCache)
        if (strcasecmp(e->hash.c_str(), hash.c_str()) == 0)
            return e.get();
    auto entry = std::make_unique<HashEntry>();
    entry->hash = hash;
    c->hashCache.insert(c->hashCache.begin(), std::move(entry));
    return c->hashCache.front().get();
}

void loadHash(ach_client_t* c, Load* load, const std::string& hash, const char* path);
void resolvedHash(ach_client_t* c, Load* load);
ach_client_async_handle_t* mediaChange(ach_client_t* c, std::unique_ptr<MediaRequest> request);

void fetchGameData(ach_client_t* c, Load* load)
{
    std::unique_lock lock(c->mutex);
    if (c->userState == 1) {
        load->state = 1;
        c->resumeLoadAfterLogin = [c, load] { fetchGameData(c, load); };
        return;
    }
    if (c->userState != 2) {
        lock.unlock();
        loadError(c, load, ACH_LOGIN_REQUIRED, "Login required");
        if (load->outstanding == 0)
            delete load;
        return;
    }
    ach_api_fetch_game_sets_request_t params{};
    std::string user = c->userName, token = c->token, hash = load->game->hash;
    // A game id the host gave for an unknown hash is asked for by id.
    uint32_t byHostID = load->entry && load->entry->byHost ? load->entry->gameID : 0;
    lock.unlock();
    params.username = user.c_str();
    params.api_token = token.c_str();
    if (byHostID)
        params.game_id = byHostID;
    else
        params.game_hash = hash.c_str();
    ach_api_request_t request;
    ach_api_host_t host = hostOf(c);
    int result = ach_api_init_fetch_game_sets_request_hosted(&request, &params, &host);
    if (result != ACH_OK) {
        ach_api_destroy_request(&request);
        loadError(c, load, result, ach_error_str(result));
        if (load->outstanding == 0)
            delete load;
        return;
    }
    {
        std::lock_guard l(c->mutex);
        load->state = 2;
        load->outstanding++;
    }
    logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Fetching data for hash %s", hash.c_str());
    send(c, &request, [c, load](const ach_api_server_response_t* s) {
        ach_api_fetch_game_sets_response_t r{};
        int result = ach_api_process_fetch_game_sets_server_response(&r, s);
        const char* message;
        result = messageFor(result, r.response, &message);
        bool ours;
        {
            std::lock_guard lock(c->mutex);
            ours = c->load == load && !*load->abandoned;
        }
        if (!ours) {
            logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Load aborted while fetching game data");
            ach_api_destroy_fetch_game_sets_response(&r);
            stepDone(c, load);
            return;
        }
        if (message && result != ACH_NOT_FOUND) {
            loadError(c, load, result, message);
            ach_api_destroy_fetch_game_sets_response(&r);
            stepDone(c, load);
            return;
        }
        Game& g = *load->game;
        if (message || r.id == 0) {
            // No game has this hash: try the next candidate, or end as an unknown game.
            {
                std::lock_guard lock(c->mutex);
                if (load->entry)
                    load->entry->gameID = 0;
            }
            ach_api_destroy_fetch_game_sets_response(&r);
            resolvedHash(c, load);
            stepDone(c, load);
            return;
        }
        {
            std::lock_guard lock(c->mutex);
            if (load->entry)
                load->entry->gameID = r.id;
        }
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Identified game: %u \"%s\" (%s)", r.id, r.title ? r.title : "",
             g.hash.c_str());
        if (load->entry && load->entry->byHost && g.pub.console_id && r.console_id != g.pub.console_id)
            logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Data for game %u is for console %u, expecting console %u", r.id,
                 r.console_id, g.pub.console_id);
        g.pub.id = r.id;
        bool spectating;
        {
            std::lock_guard lock(c->mutex);
            load->state = 4;
            load->outstanding++;
            spectating = c->spectator != 0;
            if (spectating)
                c->spectator = 2;  // no session: nothing may be submitted for this game
        }
        if (!spectating)
            startSession(c, load);
        if (r.num_sets == 0) {
            loadError(c, load, ACH_NOT_FOUND, "Response contained no sets");
        } else {
            std::lock_guard lock(c->mutex);
            buildSets(c, g, r);
            g.title = r.title ? r.title : "";
            g.badgeName = g.subsets.front()->pub.badge_name;
            g.badgeURL = g.subsets.front()->badgeURL;
            g.pub.console_id = r.console_id ? r.console_id : load->hashConsole;
            g.refreshPub();
            if (r.rich_presence_script && *r.rich_presence_script) {
                int rp = ach_runtime_activate_richpresence(&g.runtime, r.rich_presence_script);
                if (rp != ACH_OK)
                    logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Parse error %d processing rich presence", rp);
            }
            if (c->gameDataHook)
                c->gameDataHook(s, &r, c, load->userdata);
        }
        ach_api_destroy_fetch_game_sets_response(&r);
        stepDone(c, load);  // this processing
        stepDone(c, load);  // the fetch itself
    });
}

void loadHash(ach_client_t* c, Load* load, const std::string& hash, const char* path)
{
    std::unique_ptr<Game> old;
    {
        std::unique_lock lock(c->mutex);
        if (c->load == nullptr) {
            unloadGameLocked(c, old);
            c->load = load;
            c->framesProcessed = c->framesAtLastPing = 0;
        } else if (c->load != load) {
            lock.unlock();
            loadError(c, load, ACH_ABORTED, "The requested game is no longer active");
            if (load->outstanding == 0)
                delete load;
            return;
        }
        HashEntry* previous = load->entry;
        HashEntry* entry = hashEntry(c, hash);
        if (std::find(load->tried.begin(), load->tried.end(), entry) == load->tried.end()) {
            if (load->tried.size() < 4)
                load->tried.push_back(entry);
            else
                logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "tried_hashes buffer is full");
        }
        Game& g = *load->game;
        if (path)
            g.media.insert(g.media.begin(), {entry, ach_djb2(path)});
        else if (!g.media.empty() && g.media.front().first == previous)
            g.media.front().first = entry;
        load->entry = entry;
        g.hash = hash;
        g.pub.console_id = load->hashConsole;
        g.refreshPub();
    }
    if (old)
        raisePending(c, *old);
    if (load->entry->gameID != 0)
        fetchGameData(c, load);
    else
        resolvedHash(c, load);
}

void resolvedHash(ach_client_t* c, Load* load)
{
    char hash[33] = "";
    if (load->iterator && ach_hash_iterate(hash, load->iterator.get())) {
        load->hashConsole = load->iterator->consoles[load->iterator->index - 1];
        loadHash(c, load, hash, nullptr);
        return;
    }
    Game& g = *load->game;
    if (load->tried.size() >= 2) {
        std::string all;
        for (HashEntry* e : load->tried)
            all.append(all.empty() ? "" : ",").append(e->hash);
        g.hash = all;
        g.pub.console_id = 0;
    } else {
        g.pub.console_id = load->hashConsole;
        if (c->identifyHook) {
            uint32_t id = c->identifyHook(load->hashConsole, g.hash.c_str(), c, load->userdata);
            if (id) {
                load->entry->gameID = id;
                load->entry->byHost = true;
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Client says to load game %u for unidentified hash %s", id,
                     g.hash.c_str());
            }
        }
    }
    if (load->iterator) {
        ach_hash_destroy_iterator(load->iterator.get());
        load->iterator.reset();
    }
    if (load->entry->gameID != 0 && load->tried.size() < 2) {
        fetchGameData(c, load);
        return;
    }
    // Unknown game: it stays loaded so the host can show it.
    g.pub.id = 0;
    g.title = "Unknown Game";
    g.subsets.push_back(std::make_unique<Subset>());
    g.subsets.back()->pub.title = "";
    ach_api_request_t image;
    ach_api_fetch_image_request_t params{"000001", ACH_IMAGE_TYPE_GAME};
    if (ach_api_init_fetch_image_request_hosted(&image, &params, nullptr) == ACH_OK && image.url &&
        std::strlen(image.url) < 64)
        g.badgeURL = image.url;
    ach_api_destroy_request(&image);
    g.refreshPub();
    {
        std::lock_guard lock(c->mutex);
        c->game = std::move(load->game);
    }
    loadError(c, load, ACH_NO_GAME_LOADED, "Unknown game");
    if (load->outstanding == 0)
        delete load;
}

// Makes a medium's hash the loaded game's and tells the caller what that means.
void applyMedia(ach_client_t* c, uint64_t serial, HashEntry* entry, const std::string& hash,
                std::unique_ptr<MediaRequest> request)
{
    int result = ACH_OK;
    const char* message = nullptr;
    bool dropHardcore = false;
    {
        std::lock_guard lock(c->mutex);
        Game* game = c->game.get();
        if (!game || game->serial != serial) {
            result = ACH_ABORTED;
            message = "The requested game is no longer active";
        } else {
            game->hash = hash;
            game->refreshPub();
            uint32_t id = entry ? entry->gameID : 0;
            if (id == game->pub.id) {
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Switching to valid media for game %u: %s", id, hash.c_str());
            } else if (id == 0) {
                if (c->hardcore) {
                    logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Disabling hardcore for unidentified media: %s", hash.c_str());
                    dropHardcore = true;
                    result = ACH_HARDCORE_DISABLED;
                    message = "Hardcore disabled. Unidentified media inserted.";
                } else {
                    logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Switching to unrecognized media: %s", hash.c_str());
                }
            } else if (id == 0xFFFFFFFFu) {
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Switching to unknown media");
            } else {
                logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Switching to known media for game %u: %s", id, hash.c_str());
            }
        }
    }
    if (dropHardcore)
        ach_client_set_hardcore_enabled(c, 0);
    if (request->callback)
        request->callback(result, message, c, request->userdata);
}

ach_client_async_handle_t* mediaChange(ach_client_t* c, std::unique_ptr<MediaRequest> request)
{
    Game* game;
    HashEntry* entry = nullptr;
    std::string hash;
    uint64_t serial = 0;
    {
        std::lock_guard lock(c->mutex);
        game = c->game.get();
        if (game)
            serial = game->serial;
    }
    if (!game) {
        if (request->callback)
            request->callback(ACH_NO_GAME_LOADED, "No game loaded", c, request->userdata);
        return nullptr;
    }
    uint32_t key = request->hasPath ? ach_djb2(request->path.c_str()) : 0;
    uint32_t console;
    {
        std::lock_guard lock(c->mutex);
        console = game->pub.console_id;
        if (request->hasPath)
            for (auto& [e, pathKey] : game->media)
                if (pathKey == key) {
                    entry = e;
                    break;
                }
    }
    if (entry) {
        hash = entry->hash;
    } else {
        char made[33] = "";
        int ok = request->hasData ? ach_hash_generate_from_buffer(made, console, request->data.data(),
                                                                  request->data.size())
                                  : ach_hash_generate_from_file(made, console, request->path.c_str());
        hash = ok ? made : "[NO HASH]";
        std::lock_guard lock(c->mutex);
        if (c->game && c->game->serial == serial) {
            entry = hashEntry(c, hash);
            game->media.insert(game->media.begin(), {entry, key});
        }
    }
    if (!entry || hash == "[NO HASH]" || entry->gameID != 0xFFFFFFFFu) {
        applyMedia(c, serial, entry, hash, std::move(request));
        return nullptr;
    }
    ach_api_resolve_hash_request_t params{nullptr, nullptr, hash.c_str()};
    ach_api_request_t r;
    ach_api_host_t host = hostOf(c);
    int built = ach_api_init_resolve_hash_request_hosted(&r, &params, &host);
    if (built != ACH_OK) {
        ach_api_destroy_request(&r);
        if (request->callback)
            request->callback(built, ach_error_str(built), c, request->userdata);
        return nullptr;
    }
    auto shared = std::make_shared<std::unique_ptr<MediaRequest>>(std::move(request));
    return send(c, &r, [c, serial, entry, hash, shared](const ach_api_server_response_t* s) {
        ach_api_resolve_hash_response_t reply{};
        int result = ach_api_process_resolve_hash_server_response(&reply, s);
        const char* message;
        result = messageFor(result, reply.response, &message);
        std::string text = message ? message : "";
        uint32_t id = reply.game_id;
        ach_api_destroy_resolve_hash_response(&reply);
        auto& request = *shared;
        if (message) {
            if (request->callback)
                request->callback(result, text.c_str(), c, request->userdata);
            return;
        }
        {
            std::lock_guard lock(c->mutex);
            entry->gameID = id;  // entries live as long as the client
        }
        if (id)
            logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "Identified game: %u (%s)", id, hash.c_str());
        applyMedia(c, serial, entry, hash, std::move(request));
    }, [c, entry](const ach_api_server_response_t* s) {
        // Given up by the host: the answer is still worth keeping.
        logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Media change aborted");
        ach_api_resolve_hash_response_t reply{};
        const char* message;
        int result = messageFor(ach_api_process_resolve_hash_server_response(&reply, s), reply.response, &message);
        if (result == ACH_OK && !message) {
            std::lock_guard lock(c->mutex);
            entry->gameID = reply.game_id;
        }
        ach_api_destroy_resolve_hash_response(&reply);
    });
}

void ping(ach_client_t* c, std::shared_ptr<Scheduled> self, uint64_t now)
{
    std::unique_lock lock(c->mutex);
    if (!c->game || c->game->pub.id != self->related)
        return;
    if (c->framesProcessed != c->framesAtLastPing) {
        c->framesAtLastPing = c->framesProcessed;
        char rp[256] = "";
        if (c->game->runtime.richpresence)
            ach_runtime_get_richpresence(&c->game->runtime, rp, sizeof(rp), ach_client_peek_le, c);
        ach_api_ping_request_t params{};
        std::string user = c->userName, token = c->token, hash = c->game->hash;
        params.username = user.c_str();
        params.api_token = token.c_str();
        params.game_id = c->game->pub.id;
        params.game_hash = hash.c_str();
        params.rich_presence = rp;
        params.hardcore = c->hardcore ? 1 : 0;
        lock.unlock();
        ach_api_request_t request;
        ach_api_host_t host = hostOf(c);
        int result = ach_api_init_ping_request_hosted(&request, &params, &host);
        if (result != ACH_OK) {
            logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Error generating ping request: %s", ach_error_str(result));
            ach_api_destroy_request(&request);
        } else {
            send(c, &request, [c](const ach_api_server_response_t* s) {
                ach_api_ping_response_t r{};
                int result = ach_api_process_ping_server_response(&r, s);
                const char* message;
                messageFor(result, r.response, &message);
                if (message)
                    logf(c, ACH_CLIENT_LOG_LEVEL_WARN, "Ping response error: %s", message);
                ach_api_destroy_ping_response(&r);
            });
        }
        lock.lock();
    }
    self->when = now + 120000;
    lock.unlock();
    schedule(c, self);
}

}  // namespace

// ---------------------------------------------------------------- public

ach_client_t* ach_client_create(ach_client_read_memory_func_t read_memory, ach_client_server_call_t server_call)
{
    auto* c = new (std::nothrow) ach_client_t;
    if (!c)
        return nullptr;
    c->readMemory = read_memory;
    c->serverCall = server_call;
    return c;
}

void ach_client_destroy(ach_client_t* client)
{
    if (!client)
        return;
    {
        std::lock_guard lock(callsLock());
        for (Call* call : client->calls)
            call->handle.aborted = 2;
        client->calls.clear();
    }
    std::unique_ptr<Game> game;
    Load* load;
    {
        std::lock_guard lock(client->mutex);
        load = client->load;
        unloadGameLocked(client, game);
        for (auto& s : client->scheduled)
            s->fn = nullptr;
        client->scheduled.clear();
    }
    // Loads still waiting on requests are unreachable now: their completions only free
    // their own data.
    (void)load;
    std::set<Load*> loads = std::move(client->loads);
    for (Load* l : loads) {
        l->client->loads.clear();
        delete l;
    }
    delete client;
}

void ach_client_enable_logging(ach_client_t* client, int level, ach_client_message_callback_t callback)
{
    if (!client)
        return;
    client->logCallback = callback;
    client->logLevel = callback ? level : 0;
}

void ach_client_set_event_handler(ach_client_t* client, ach_client_event_handler_t handler)
{
    if (client)
        client->eventHandler = handler;
}

void ach_client_set_userdata(ach_client_t* client, void* userdata)
{
    if (client)
        client->userdata = userdata;
}

void* ach_client_get_userdata(const ach_client_t* client) { return client ? client->userdata : nullptr; }

void ach_client_set_allow_background_memory_reads(ach_client_t* client, int allowed)
{
    if (client)
        client->backgroundReads = allowed != 0;
}

void ach_client_set_get_time_millisecs(ach_client_t* client, ach_client_get_time_millisecs_t clock)
{
    if (client)
        client->clock = clock ? clock : monotonicMillis;
}

void ach_client_set_submission_observer(ach_client_t* client, ach_client_submission_t callback)
{
    if (client)
        client->settled = callback;
}

void ach_client_set_host(ach_client_t* client, const char* hostname)
{
    if (!client)
        return;
    if (hostname && client->host == hostname && *hostname)
        return;
    client->host.clear();
    if (!hostname || !*hostname || std::strcmp(hostname, ach_api_default_host()) == 0) {
        logf(client, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Using host: %s", ach_api_default_host());
        return;
    }
    client->host = hostname;
    logf(client, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Using host: %s", hostname);
}

namespace {

ach_client_async_handle_t* beginLogin(ach_client_t* c, const char* username, const char* password, const char* token,
                                      ach_client_callback_t callback, void* userdata)
{
    if (!c) {
        callback(ACH_INVALID_STATE, "client is required", nullptr, userdata);
        return nullptr;
    }
    if (!username || !*username) {
        callback(ACH_INVALID_STATE, "username is required", c, userdata);
        return nullptr;
    }
    if (password && !*password) {
        callback(ACH_INVALID_STATE, "password is required", c, userdata);
        return nullptr;
    }
    if (!password && (!token || !*token)) {
        callback(ACH_INVALID_STATE, "token is required", c, userdata);
        return nullptr;
    }
    logf(c, ACH_CLIENT_LOG_LEVEL_INFO, password ? "Attempting to log in %s (with password)"
                                                : "Attempting to log in %s (with token)",
         username);
    ach_api_login_request_t params{};
    params.username = username;
    std::string pw = password ? password : "";
    params.password = password ? pw.data() : nullptr;
    params.api_token = token;
    ach_api_request_t request;
    ach_api_host_t host = hostOf(c);
    int result = ach_api_init_login_request_hosted(&request, &params, &host);
    // The copy of the password is wiped as soon as the request holds it.
    std::fill(pw.begin(), pw.end(), '\0');
    if (result != ACH_OK) {
        ach_api_destroy_request(&request);
        callback(result, ach_error_str(result), c, userdata);
        return nullptr;
    }
    {
        std::lock_guard lock(c->mutex);
        if (c->userState == 1) {
            ach_api_destroy_request(&request);
            callback(ACH_INVALID_STATE, "Login already in progress", c, userdata);
            return nullptr;
        }
        c->userState = 1;
    }
    ach_client_async_handle_t* handle = send(c, &request, [c, callback, userdata](const ach_api_server_response_t* s) {
        ach_api_login_response_t r{};
        int result = ach_api_process_login_server_response(&r, s);
        const char* message;
        result = messageFor(result, r.response, &message);
        std::unique_lock lock(c->mutex);
        if (c->userState == 0) {
            lock.unlock();
            ach_api_destroy_login_response(&r);
            callback(ACH_ABORTED, "Login aborted", c, userdata);
            return;
        }
        auto resume = std::move(c->resumeLoadAfterLogin);
        c->resumeLoadAfterLogin = nullptr;
        if (message) {
            c->userState = 0;
            lock.unlock();
            logf(c, ACH_CLIENT_LOG_LEVEL_ERROR, "Login failed: %s", message);
            callback(result, message, c, userdata);
            ach_api_destroy_login_response(&r);
            if (resume)
                resume();
            return;
        }
        c->userName = r.username ? r.username : "";
        c->displayName = r.display_name ? r.display_name : c->userName;
        c->token = r.api_token ? r.api_token : "";
        c->avatarURL = r.avatar_url ? r.avatar_url : "";
        c->user.username = c->userName.c_str();
        c->user.display_name = c->displayName.c_str();
        c->user.token = c->token.c_str();
        c->user.avatar_url = c->avatarURL.c_str();
        c->user.score = r.score;
        c->user.score_softcore = r.score_softcore;
        c->user.num_unread_messages = r.num_unread_messages;
        c->user.avatar_updated_at = r.avatar_updated_at;
        c->userState = 2;
        lock.unlock();
        ach_api_destroy_login_response(&r);
        logf(c, ACH_CLIENT_LOG_LEVEL_INFO, "%s logged in successfully", c->displayName.c_str());
        if (resume)
            resume();
        callback(ACH_OK, nullptr, c, userdata);
    }, [c](const ach_api_server_response_t*) {
        // Given up by the host: signed out quietly; a load waiting for it fails.
        std::unique_lock lock(c->mutex);
        if (c->userState != 1)
            return;
        c->userState = 0;
        auto resume = std::move(c->resumeLoadAfterLogin);
        c->resumeLoadAfterLogin = nullptr;
        lock.unlock();
        logf(c, ACH_CLIENT_LOG_LEVEL_VERBOSE, "Login aborted");
        if (resume)
            resume();
    });
    std::lock_guard lock(c->mutex);
    return c->userState == 1 ? handle : nullptr;
}

}  // namespace

ach_client_async_handle_t* ach_client_begin_login_with_password(ach_client_t* client, const char* username,
                                                                const char* password, ach_client_callback_t callback,
                                                                void* userdata)
{
    return beginLogin(client, username, password ? password : "", nullptr, callback, userdata);
}

ach_client_async_handle_t* ach_client_begin_login_with_token(ach_client_t* client, const char* username,
                                                             const char* token, ach_client_callback_t callback,
                                                             void* userdata)
{
    return beginLogin(client, username, nullptr, token ? token : "", callback, userdata);
}

void ach_client_logout(ach_client_t* client)
{
    if (!client)
        return;
    std::function<void()> resume;
    std::unique_ptr<Game> game;
    {
        std::lock_guard lock(client->mutex);
        if (client->userState == 1)
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Aborting login");
        else if (client->userState == 2)
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Logging %s out", client->displayName.c_str());
        client->userState = 0;
        client->user = {};
        client->userName.clear();
        client->displayName.clear();
        std::fill(client->token.begin(), client->token.end(), '\0');
        client->token.clear();
        Load* load = client->load;
        bool waiting = load && load->state == 1;
        unloadGameLocked(client, game);
        if (waiting) {
            resume = [client, load] {
                if (load->callback)
                    load->callback(ACH_ABORTED, "Login aborted", client, load->userdata);
                delete load;
            };
        }
    }
    if (game)
        raisePending(client, *game);
    if (resume)
        resume();
}

const ach_client_user_t* ach_client_get_user_info(const ach_client_t* client)
{
    return client && client->userState == 2 ? &client->user : nullptr;
}

ach_client_async_handle_t* ach_client_begin_identify_and_load_game(ach_client_t* client, uint32_t console_id,
                                                                   const char* file_path, const uint8_t* data,
                                                                   size_t data_size, ach_client_callback_t callback,
                                                                   void* userdata)
{
    if (!client) {
        callback(ACH_INVALID_STATE, "client is required", nullptr, userdata);
        return nullptr;
    }
    Load* previous = nullptr;
    {
        std::lock_guard lock(client->mutex);
        if (client->load) {
            previous = client->load;
            *previous->abandoned = 1;
            client->load = nullptr;
            client->resumeLoadAfterLogin = nullptr;
        }
    }
    if (previous && previous->callback) {
        auto cb = previous->callback;
        previous->callback = nullptr;
        cb(ACH_ABORTED, "The requested game is no longer active", client, previous->userdata);
    }
    if (!data && !file_path) {
        callback(ACH_INVALID_STATE, "either data or file_path is required", client, userdata);
        return nullptr;
    }
    if (data && file_path)
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Identifying game: %zu bytes at %p (%s)", data_size,
             static_cast<const void*>(data), file_path);
    else if (data)
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Identifying game: %zu bytes at %p", data_size,
             static_cast<const void*>(data));
    else
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Identifying game: %s", file_path);
    auto* load = new Load(client);
    load->callback = callback;
    load->userdata = userdata;
    load->game = std::make_unique<Game>();
    load->iterator = std::make_unique<ach_hash_iterator>();
    ach_hash_iterator* it = load->iterator.get();
    ach_hash_initialize_iterator(it, file_path ? file_path : "?", data, data_size);
    ach_hash_callbacks messages{};
    messages.verbose_message = [](const char* message, const ach_hash_iterator* iterator) {
        logf(static_cast<Load*>(iterator->userdata)->client, ACH_CLIENT_LOG_LEVEL_INFO, "%s", message);
    };
    messages.error_message = [](const char* message, const ach_hash_iterator* iterator) {
        logf(static_cast<Load*>(iterator->userdata)->client, ACH_CLIENT_LOG_LEVEL_ERROR, "%s", message);
    };
    ach_hash_merge_callbacks(it, &messages);
    if (client->hashCallbacks)
        ach_hash_merge_callbacks(it, client->hashCallbacks.get());
    it->userdata = load;
    char hash[33] = "";
    int ok;
    if (console_id != 0) {
        it->index = 0;
        ok = ach_hash_generate(hash, console_id, it);
        load->hashConsole = console_id;
    } else {
        ok = ach_hash_iterate(hash, it);
        if (ok)
            load->hashConsole = it->consoles[it->index - 1];
    }
    if (!ok) {
        delete load;
        callback(ACH_INVALID_STATE, "hash generation failed", client, userdata);
        return nullptr;
    }
    loadHash(client, load, hash, file_path ? file_path : "?");
    std::lock_guard lock(client->mutex);
    return client->load == load ? &load->handle : nullptr;
}

ach_client_async_handle_t* ach_client_begin_identify_and_change_media(ach_client_t* client, const char* file_path,
                                                                       const uint8_t* data, size_t data_size,
                                                                       ach_client_callback_t callback, void* userdata)
{
    if (!client) {
        if (callback)
            callback(ACH_INVALID_STATE, "client is required", nullptr, userdata);
        return nullptr;
    }
    if (!data && !file_path) {
        if (callback)
            callback(ACH_INVALID_STATE, "either data or file_path is required", client, userdata);
        return nullptr;
    }
    auto request = std::make_unique<MediaRequest>();
    request->hasPath = file_path != nullptr;
    request->path = file_path ? file_path : "";
    request->hasData = data != nullptr;
    if (data)
        request->data.assign(data, data + data_size);
    request->callback = callback;
    request->userdata = userdata;
    {
        std::lock_guard lock(client->mutex);
        // During a load the change waits for its activation (replacing an earlier one).
        if (client->load) {
            client->load->pendingMedia = std::move(request);
            return nullptr;
        }
    }
    return mediaChange(client, std::move(request));
}

void ach_client_abort_async(ach_client_t* client, ach_client_async_handle_t* handle)
{
    if (!client || !handle)
        return;
    {
        std::lock_guard lock(callsLock());
        for (Call* call : client->calls)
            if (&call->handle == handle) {
                call->handle.aborted = 1;
                return;
            }
    }
    Load* waiting = nullptr;
    {
        std::lock_guard lock(client->mutex);
        Load* load = client->load;
        if (!load || &load->handle != handle)
            return;
        // The load's requests finish silently; one waiting for sign-in has none.
        load->handle.aborted = 1;
        *load->abandoned = 1;
        load->callback = nullptr;
        client->load = nullptr;
        if (load->state == 1 && load->outstanding == 0) {
            client->resumeLoadAfterLogin = nullptr;
            waiting = load;
        }
    }
    delete waiting;
}

void ach_client_set_identify_unknown_hash_hook(ach_client_t* client, ach_client_identify_hash_func_t hook)
{
    if (client) {
        std::lock_guard lock(client->mutex);
        client->identifyHook = hook;
    }
}

void ach_client_set_game_data_hook(ach_client_t* client, ach_client_game_data_func_t hook)
{
    if (client) {
        std::lock_guard lock(client->mutex);
        client->gameDataHook = hook;
    }
}

void ach_client_set_hash_callbacks(ach_client_t* client, const ach_hash_callbacks* callbacks)
{
    if (!client)
        return;
    std::lock_guard lock(client->mutex);
    if (callbacks)
        client->hashCallbacks = std::make_unique<ach_hash_callbacks>(*callbacks);
    else
        client->hashCallbacks.reset();
}

void ach_client_set_spectator_mode_enabled(ach_client_t* client, int enabled)
{
    if (!client)
        return;
    std::lock_guard lock(client->mutex);
    if (enabled) {
        if (!client->spectator)
            client->spectator = 1;
    } else if (client->spectator == 2) {
        // A game loaded without a session cannot start submitting now.
        logf(client, ACH_CLIENT_LOG_LEVEL_WARN, "Spectator mode cannot be disabled while a game is loaded");
    } else {
        client->spectator = 0;
    }
}

int ach_client_get_spectator_mode_enabled(const ach_client_t* client)
{
    return client && client->spectator != 0;
}

void ach_client_unload_game(ach_client_t* client)
{
    if (!client)
        return;
    std::unique_ptr<Game> game;
    {
        std::lock_guard lock(client->mutex);
        unloadGameLocked(client, game);
    }
    if (game) {
        raisePending(client, *game);
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Unloading game %u", game->pub.id);
    }
}

const ach_client_game_t* ach_client_get_game_info(const ach_client_t* client)
{
    return client && client->game ? &client->game->pub : nullptr;
}

uint32_t ach_client_peek_le(uint32_t address, uint32_t num_bytes, void* ud)
{
    auto* c = static_cast<ach_client_t*>(ud);
    if (c->game && address > c->game->maxAddress)
        return 0;
    if (num_bytes == 0 || num_bytes > 4)
        return 0;
    uint8_t buffer[4] = {0, 0, 0, 0};
    if (c->readMemory(address, buffer, num_bytes, c) != num_bytes)
        return 0;
    return static_cast<uint32_t>(buffer[0]) | (static_cast<uint32_t>(buffer[1]) << 8) |
           (static_cast<uint32_t>(buffer[2]) << 16) | (static_cast<uint32_t>(buffer[3]) << 24);
}

void ach_client_do_frame(ach_client_t* client)
{
    if (!client)
        return;
    Game* g = nullptr;
    {
        std::lock_guard lock(client->mutex);
        if (client->game && !client->game->waitingForReset && client->game->pub.id != 0) {
            g = client->game.get();
            g->pending = 0;
            for (auto& set : g->subsets)
                set->pending = 0;
            if (g->runtime.memrefs)
                ach_update_memref_values(g->runtime.memrefs, ach_client_peek_le, client);
            g->progress = 0;
            for (auto& set : g->subsets) {
                for (auto& a : set->achievements) {
                    if (a->pub.state != ACH_CLIENT_ACHIEVEMENT_STATE_ACTIVE || !a->trigger)
                        continue;
                    ach_trigger_t* t = a->trigger;
                    uint32_t oldMeasured = t->measured_value;
                    uint8_t oldState = t->state;
                    int state = ach_evaluate_trigger(t, ach_client_peek_le, client);
                    if (state == ACH_TRIGGER_STATE_RESET)
                        state = t->state;
                    if (oldMeasured != 0xFFFFFFFFu && t->measured_value != oldMeasured && t->measured_target != 0 &&
                        t->measured_value <= t->measured_target && state != ACH_TRIGGER_STATE_WAITING &&
                        (state == ACH_TRIGGER_STATE_ACTIVE || state == ACH_TRIGGER_STATE_PRIMED)) {
                        float progress = static_cast<float>(t->measured_value) / static_cast<float>(t->measured_target);
                        if (t->measured_as_percent &&
                            static_cast<uint64_t>(oldMeasured) * 100 / t->measured_target ==
                                static_cast<uint64_t>(t->measured_value) * 100 / t->measured_target)
                            progress = -1;
                        if (progress > g->progress) {
                            g->progress = progress;
                            g->progressAchievement = a.get();
                            g->pending |= 8;
                            set->pending |= 2;
                            a->pending |= 16;
                        }
                    }
                    if (state != oldState) {
                        if (oldState == ACH_TRIGGER_STATE_PRIMED)
                            a->pending |= 8;
                        if (state == ACH_TRIGGER_STATE_TRIGGERED)
                            a->pending |= 2;
                        else if (state == ACH_TRIGGER_STATE_PRIMED)
                            a->pending |= 4;
                        set->pending |= 2;
                    }
                }
            }
            if (g->pending & 8) {
                if (!g->hideTimer) {
                    g->hideTimer = std::make_shared<Scheduled>();
                    g->hideTimer->kind = Scheduled::progressHide;
                }
                if (!g->hideTimer->fn) {
                    g->hideTimer->fn = [](ach_client_t* c, uint64_t) {
                        Game* game = c->game.get();
                        if (!game || game->progressAction != 0)
                            return;
                        game->hideTimer->when = 0;
                        ach_client_event_t e{};
                        e.type = ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE;
                        e.achievement = game->progressAchievement ? &game->progressAchievement->pub : nullptr;
                        raise(c, e);
                    };
                }
                g->progressAction = g->hideTimer->when ? 2 : 1;
                g->hideTimer->when = client->clock(client) + 2000;
                schedule(client, g->hideTimer);
            }
            if (client->hardcore) {
                for (auto& set : g->subsets) {
                    for (auto& l : set->leaderboards) {
                        if ((l->pub.state != 1 && l->pub.state != 2) || !l->lboard)
                            continue;
                        uint8_t oldState = l->lboard->state;
                        int32_t value = 0;
                        int state = ach_evaluate_lboard(l->lboard, &value, ach_client_peek_le, client);
                        switch (state) {
                        case ACH_LBOARD_STATE_TRIGGERED:
                            l->value = value;
                            l->pending |= 8;
                            if (l->pub.state == 2) {
                                if (l->tracker && l->tracker->raw != value) {
                                    l->tracker->raw = value;
                                    l->tracker->pending |= 2;
                                    g->pending |= 2;
                                }
                                releaseTracker(*g, *l);
                            } else if (oldState != ACH_LBOARD_STATE_TRIGGERED) {
                                allocateTracker(*g, *l);
                                releaseTracker(*g, *l);
                            }
                            l->pub.state = 1;
                            break;
                        case ACH_LBOARD_STATE_CANCELED:
                            if (oldState != ACH_LBOARD_STATE_CANCELED) {
                                l->pub.state = 1;
                                l->pending |= 4;
                                releaseTracker(*g, *l);
                            }
                            break;
                        case ACH_LBOARD_STATE_STARTED:
                            l->value = value;
                            if (l->pub.state == 2) {
                                if (l->tracker && l->tracker->raw != value) {
                                    l->tracker->raw = value;
                                    l->tracker->pending |= 2;
                                    g->pending |= 2;
                                }
                            } else {
                                l->pub.state = 2;
                                l->pending |= 2;
                                allocateTracker(*g, *l);
                            }
                            break;
                        default:
                            break;
                        }
                        if (l->pending)
                            set->pending |= 4;
                    }
                }
            }
            if (g->runtime.richpresence && g->runtime.richpresence->richpresence)
                ach_update_richpresence_internal(g->runtime.richpresence->richpresence, ach_client_peek_le, client);
        }
    }
    if (g) {
        raisePending(client, *g);
        client->framesProcessed++;
    }
    if (client->pauseDecay) {
        if (--client->pauseDecay == 0 && client->requiredUnpaused >= 21) {
            client->requiredUnpaused = std::max<uint16_t>(20, client->requiredUnpaused / 2);
            client->pauseDecay = static_cast<uint16_t>(client->requiredUnpaused * 3 - 1);
        }
    }
    ach_client_idle(client);
}

void ach_client_idle(ach_client_t* client)
{
    if (!client)
        return;
    bool any;
    {
        std::lock_guard lock(client->mutex);
        any = !client->scheduled.empty();
    }
    if (any) {
        uint64_t now = client->clock(client);
        for (;;) {
            std::shared_ptr<Scheduled> head;
            {
                std::lock_guard lock(client->mutex);
                if (client->scheduled.empty() || client->scheduled.front()->when > now)
                    break;
                head = client->scheduled.front();
                client->scheduled.erase(client->scheduled.begin());
            }
            // The entry lets go of its work while it runs, so a retry record and its
            // timer never keep each other alive; an entry that put itself back keeps it.
            auto fn = std::move(head->fn);
            head->fn = nullptr;
            if (fn)
                fn(client, now);
            std::lock_guard lock(client->mutex);
            if (!head->fn && std::find(client->scheduled.begin(), client->scheduled.end(), head) !=
                                 client->scheduled.end())
                head->fn = std::move(fn);
        }
    }
    uint32_t type = 0;
    {
        std::lock_guard lock(client->mutex);
        if (client->disconnect & 6) {
            if (client->disconnect & 2) {
                client->disconnect = 1;
                type = ACH_CLIENT_EVENT_DISCONNECTED;
            } else {
                client->disconnect = 0;
                type = ACH_CLIENT_EVENT_RECONNECTED;
            }
        }
    }
    if (type)
        raiseSimple(client, type);
}

void ach_client_reset(ach_client_t* client)
{
    if (!client)
        return;
    Game* g;
    {
        std::lock_guard lock(client->mutex);
        g = client->game.get();
        if (!g)
            return;
        logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Resetting runtime");
        g->waitingForReset = false;
        g->pending = 0;
        resetAll(*g);
    }
    raisePending(client, *g);
}

int ach_client_is_processing_required(ach_client_t* client)
{
    if (!client)
        return 0;
    std::lock_guard lock(client->mutex);
    return client->game && (client->game->runtime.trigger_count || client->game->runtime.lboard_count ||
                            client->game->runtime.richpresence);
}

void ach_client_set_hardcore_enabled(ach_client_t* client, int enabled)
{
    if (!client)
        return;
    bool on = enabled != 0;
    bool resetRequested = false;
    Game* g;
    {
        std::lock_guard lock(client->mutex);
        if (client->hardcore == on)
            return;
        client->hardcore = on;
        g = client->game.get();
        if (!on) {
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Hardcore disabled");
            if (g) {
                toggleMode(client, *g, ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE);
                for (auto& set : g->subsets)
                    for (auto& l : set->leaderboards)
                        if (l->pub.state == 1 || l->pub.state == 2) {
                            if (l->pub.state == 2)
                                releaseTracker(*g, *l);
                            l->pub.state = 0;
                        }
            }
        } else if (!g) {
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Hardcore enabled");
        } else {
            toggleMode(client, *g, ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE);
            for (auto& set : g->subsets)
                for (auto& l : set->leaderboards)
                    if (l->pub.state == 0) {
                        if (l->lboard)
                            ach_reset_lboard(l->lboard);
                        l->pub.state = 1;
                    }
            logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Hardcore enabled, waiting for reset");
            g->waitingForReset = true;
            resetRequested = true;
        }
    }
    if (g && !on)
        raisePending(client, *g);
    if (resetRequested)
        raiseSimple(client, ACH_CLIENT_EVENT_RESET);
}

int ach_client_get_hardcore_enabled(const ach_client_t* client) { return client && client->hardcore ? 1 : 0; }

void ach_client_set_encore_mode_enabled(ach_client_t* client, int enabled)
{
    if (!client)
        return;
    logf(client, ACH_CLIENT_LOG_LEVEL_INFO, "Encore mode %s", enabled ? "enabled" : "disabled");
    client->encore = enabled != 0;
}

int ach_client_can_pause(ach_client_t* client, uint32_t* frames_remaining)
{
    if (frames_remaining)
        *frames_remaining = 0;
    if (!client || !client->hardcore)
        return 1;
    uint32_t required = client->requiredUnpaused;
    if (client->pauseDecay == 4 * required)
        return 1;
    if (client->pauseDecay > 3 * required) {
        if (frames_remaining)
            *frames_remaining = client->pauseDecay - 3 * required;
        return 0;
    }
    if (client->pauseDecay != 0 && client->requiredUnpaused < 300)
        client->requiredUnpaused += 20;
    client->pauseDecay = static_cast<uint16_t>(4 * client->requiredUnpaused);
    return 1;
}

size_t ach_client_progress_size(ach_client_t* client)
{
    if (!client)
        return 0;
    std::lock_guard lock(client->mutex);
    if (!client->game || client->game->pub.id == 0)
        return 0;
    return ach_runtime_progress_size(&client->game->runtime);
}

int ach_client_serialize_progress_sized(ach_client_t* client, uint8_t* buffer, size_t buffer_size)
{
    if (!client)
        return ACH_NO_GAME_LOADED;
    std::lock_guard lock(client->mutex);
    if (!client->game || client->game->pub.id == 0)
        return ACH_NO_GAME_LOADED;
    if (!buffer)
        return ACH_INVALID_STATE;
    return ach_runtime_serialize_progress_sized(buffer, static_cast<uint32_t>(buffer_size), &client->game->runtime);
}

int ach_client_deserialize_progress_sized(ach_client_t* client, const uint8_t* serialized, size_t serialized_size)
{
    if (!client)
        return ACH_NO_GAME_LOADED;
    Game* g;
    int result = ACH_OK;
    {
        std::lock_guard lock(client->mutex);
        g = client->game.get();
        if (!g || g->pub.id == 0)
            return ACH_NO_GAME_LOADED;
        g->pending = 0;
        for (auto& set : g->subsets) {
            for (auto& a : set->achievements)
                if (a->pub.state == 1 && a->trigger && a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
                    a->pending |= 8;
                    set->pending |= 2;
                }
        }
        if (!serialized)
            resetAll(*g);
        else
            result = ach_runtime_deserialize_progress_sized(
                &g->runtime, serialized, static_cast<uint32_t>(std::min<size_t>(serialized_size, 0xFFFFFFFFu)));
        for (auto& set : g->subsets) {
            for (auto& a : set->achievements)
                if (a->pub.state == 1 && a->trigger && a->trigger->state == ACH_TRIGGER_STATE_PRIMED) {
                    if (a->pending & 8)
                        a->pending &= ~8;
                    else
                        a->pending |= 4;
                    set->pending |= 2;
                }
            for (auto& l : set->leaderboards) {
                if ((l->pub.state != 1 && l->pub.state != 2) || !l->lboard)
                    continue;
                if (l->lboard->state == ACH_LBOARD_STATE_STARTED) {
                    l->pending &= ~4;
                    if (l->pub.state != 2) {
                        l->pub.state = 2;
                        allocateTracker(*g, *l);
                    }
                } else if (l->pub.state == 2) {
                    l->pending &= ~4;
                    l->pub.state = 1;
                    releaseTracker(*g, *l);
                }
            }
        }
    }
    raisePending(client, *g);
    return result;
}

void ach_client_get_user_game_summary(const ach_client_t* client, ach_client_game_summary_t* summary)
{
    *summary = {};
    if (!client)
        return;
    std::lock_guard lock(const_cast<ach_client_t*>(client)->mutex);
    if (!client->game)
        return;
    uint8_t bit = client->hardcore ? ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE : ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE;
    for (auto& set : client->game->subsets)
        for (auto& a : set->achievements) {
            if (a->pub.id > 101000000u)
                continue;
            if (a->pub.category == ACH_CLIENT_ACHIEVEMENT_CATEGORY_UNOFFICIAL) {
                summary->num_unofficial_achievements++;
                continue;
            }
            summary->num_core_achievements++;
            summary->points_core += a->pub.points;
            if (a->pub.unlocked & bit) {
                summary->num_unlocked_achievements++;
                summary->points_unlocked += a->pub.points;
            } else if (a->pub.state == ACH_CLIENT_ACHIEVEMENT_STATE_DISABLED) {
                summary->num_unsupported_achievements++;
            }
        }
}

namespace {
struct ListHolder {
    ach_client_achievement_list_t list{};
    std::vector<ach_client_achievement_bucket_t> buckets;
    std::vector<std::vector<ach_client_achievement_t*>> entries;
};

const char* bucketLabel(uint8_t bucket)
{
    switch (bucket) {
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED: return "Locked";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED: return "Unlocked";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED: return "Unsupported";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNOFFICIAL: return "Unofficial";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED: return "Recently Unlocked";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE: return "Active Challenges";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE: return "Almost There";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED: return "Unlocks Not Synced to Server";
    default: return "Unknown";
    }
}
}  // namespace

ach_client_achievement_list_t* ach_client_create_achievement_list(ach_client_t* client, int category, int grouping)
{
    auto* holder = new ListHolder;
    if (!client)
        return &holder->list;
    time_t recent = wallNow() - 600;
    std::lock_guard lock(client->mutex);
    if (!client->game)
        return &holder->list;
    ach_client_t* c = client;
    // Every set built here is active.
    auto& sets = client->game->subsets;
    auto wanted = [&](const Achievement& a) { return (a.pub.category & category) != 0; };
    auto listBucket = [&](const Achievement& a) -> uint8_t {
        uint8_t b = a.pub.bucket;
        if (grouping == ACH_CLIENT_ACHIEVEMENT_LIST_GROUPING_LOCK_STATE) {
            if (b == ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED || b == ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED)
                return ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED;
            if (b == ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE || b == ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE)
                return ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED;
        }
        return b;
    };
    for (auto& set : sets)
        for (auto& a : set->achievements)
            if (wanted(*a))
                updateBucket(c, *a, recent);
    auto emit = [&](std::vector<ach_client_achievement_t*> items, const char* label, uint32_t subset, uint8_t type) {
        if (items.empty())
            return;
        holder->entries.push_back(std::move(items));
        ach_client_achievement_bucket_t b{};
        b.label = label;
        b.subset_id = subset;
        b.bucket_type = type;
        holder->buckets.push_back(b);
    };
    if (grouping == ACH_CLIENT_ACHIEVEMENT_LIST_GROUPING_PROGRESS) {
        for (uint8_t type : {ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE, ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED,
                             ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE, ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED}) {
            std::vector<ach_client_achievement_t*> items;
            for (auto& set : sets)
                for (auto& a : set->achievements)
                    if (wanted(*a) && listBucket(*a) == type)
                        items.push_back(&a->pub);
            if (type == ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED)
                std::stable_sort(items.begin(), items.end(),
                                 [](auto* x, auto* y) { return x->unlock_time > y->unlock_time; });
            if (type == ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE)
                std::sort(items.begin(), items.end(), [](auto* x, auto* y) {
                    return x->measured_percent != y->measured_percent ? x->measured_percent > y->measured_percent
                                                                      : x->id < y->id;
                });
            emit(std::move(items), bucketLabel(type), 0, type);
        }
    }
    static const uint8_t perSet[4] = {ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED, ACH_CLIENT_ACHIEVEMENT_BUCKET_UNOFFICIAL,
                                      ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED,
                                      ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED};
    bool several = sets.size() > 1;
    for (auto& set : sets)
        for (int k = 0; k < 4; ++k) {
            std::vector<ach_client_achievement_t*> items;
            for (auto& a : set->achievements)
                if (wanted(*a) && listBucket(*a) == perSet[k])
                    items.push_back(&a->pub);
            if (items.empty())
                continue;
            const char* label = bucketLabel(perSet[k]);
            if (several) {
                if (set->labels[k].empty())
                    set->labels[k] = set->title + " - " + label;
                label = set->labels[k].c_str();
            }
            emit(std::move(items), label, several ? set->pub.id : 0, perSet[k]);
        }
    for (size_t i = 0; i < holder->buckets.size(); ++i) {
        holder->buckets[i].achievements = holder->entries[i].data();
        holder->buckets[i].num_achievements = static_cast<uint32_t>(holder->entries[i].size());
    }
    holder->list.buckets = holder->buckets.data();
    holder->list.num_buckets = static_cast<uint32_t>(holder->buckets.size());
    return &holder->list;
}

void ach_client_destroy_achievement_list(ach_client_achievement_list_t* list)
{
    delete reinterpret_cast<ListHolder*>(list);
}

}  // namespace vantile::ach
