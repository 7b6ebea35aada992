// The client host, the game session and the account service.
#include "app/achievements/RetroAchievements.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <thread>

#include "app/achievements/RAInfoService.hpp"
#include "emukit/ROMImage.hpp"
#include "platform/Threads.hpp"

namespace achievements {

using namespace vantile::ach;
using vantile::session::RAAchievementPopup;
using vantile::session::RAGamePlacard;
using vantile::session::RAIndicator;
using vantile::session::RAListedAchievement;
using vantile::session::RAListGroup;
using vantile::session::RAProgress;

namespace {

// Gives nothing for null, empty text or text without "://", so a relative path such as
// "/Badge/1.png" becomes nullopt and a popup or list entry simply has no picture.
std::optional<std::string> urlOf(const char* text)
{
    if (!text || !*text || !std::strstr(text, "://"))
        return std::nullopt;
    return std::string(text);
}

// The client's strings may be null, and building a std::string from a null pointer is undefined,
// so null becomes an empty string here.
std::string textOf(const char* text) { return text ? text : ""; }

std::string lowerCase(std::string s)
{
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes; hence the cast to unsigned char first.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Read once in RAClientHost::make(), so a test clock affects hosts made after it was set. Null
// leaves the client's own clock in place.
std::atomic<ach_client_get_time_millisecs_t> testClock{nullptr};
std::mutex drainLock;
// One observer for the whole process, guarded by drainLock because end() reads it from a detached
// thread.
std::function<void()> drainObserver;

}  // namespace

void setClientClockForTesting(ach_client_get_time_millisecs_t clock) { testClock = clock; }

// ---------------------------------------------------------------- host

std::shared_ptr<RAClientHost> RAClientHost::make(const std::optional<std::string>& host)
{
    // The object must belong to a shared_ptr before any request goes out, since serverCall() uses
    // shared_from_this() to keep the host alive during a transfer.
    std::shared_ptr<RAClientHost> h(new RAClientHost);
    h->rarePercent = [] { return RetroAchievementsSettings::rarePercent(); };
    h->client_ = ach_client_create(readMemory, serverCall);
    if (!h->client_) {
        std::fprintf(stderr, "ach_client_create failed\n");
        std::abort();
    }
    // The client gets a raw pointer back to its host. The static callbacks find their host through
    // it, and as it owns nothing there is no reference cycle.
    ach_client_set_userdata(h->client_, h.get());
    ach_client_set_event_handler(h->client_, event);
    ach_client_set_allow_background_memory_reads(h->client_, 0);
    ach_client_enable_logging(h->client_, RALog::enabled() ? ACH_CLIENT_LOG_LEVEL_VERBOSE : ACH_CLIENT_LOG_LEVEL_ERROR,
                              log);
    ach_client_set_submission_observer(h->client_, submission);
    if (auto clock = testClock.load())
        ach_client_set_get_time_millisecs(h->client_, clock);
    if (host && !host->empty())
        ach_client_set_host(h->client_, host->c_str());
    return h;
}

// A transfer in flight holds a shared_ptr to the host, so this runs after the last such transfer
// has let go and no reply can reach a destroyed client.
RAClientHost::~RAClientHost() { ach_client_destroy(client_); }

// Takes the same lock that readMemory() holds for a whole read. Once setCore(nullptr) returns, no
// read is still using the old core and later ones return 0, so the caller may then destroy it.
void RAClientHost::setCore(vantile::AchievementCore* core)
{
    std::lock_guard lock(coreLock_);
    core_ = core;
}

void RAClientHost::setEventSink(std::function<void(const RAEvent&)> sink)
{
    std::lock_guard lock(sinkLock_);
    sink_ = std::move(sink);
}

int RAClientHost::pending() const
{
    std::lock_guard lock(pendingLock_);
    return pending_;
}

// Moves the completion to the heap so it can pass through the client's void pointer.
// completionCallback() takes ownership back, so each holder must go to exactly one client call.
void* RAClientHost::hold(Completion completion) { return new Completion(std::move(completion)); }

void RAClientHost::completionCallback(int result, const char* message, ach_client_t*, void* userdata)
{
    if (!userdata)
        return;
    // The unique_ptr frees the completion after it has run, even if it throws. Calling back twice
    // with the same pointer would free it twice.
    std::unique_ptr<Completion> c(static_cast<Completion*>(userdata));
    (*c)(result, message ? std::optional<std::string>(message) : std::nullopt);
}

// Returns how many bytes were read, stopping at the first address the core has no byte for. For
// count 4 with the third byte missing, buffer[0] and buffer[1] are filled and the result is 2.
// Without a core the result is 0.
uint32_t RAClientHost::readMemory(uint32_t address, uint8_t* buffer, uint32_t count, ach_client_t* c)
{
    auto* host = c ? static_cast<RAClientHost*>(ach_client_get_userdata(c)) : nullptr;
    if (!buffer || !host)
        return 0;
    std::lock_guard lock(host->coreLock_);
    if (!host->core_)
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto byte = host->core_->achievementByte(address + i);
        if (!byte)
            return i;
        buffer[i] = *byte;
    }
    return count;
}

// Passes a client request to the network layer and its reply back to the client. The count in
// pending_ covers the time from before the send until after the client's callback, and end()
// watches it to see when a session's last requests are answered.
void RAClientHost::serverCall(const ach_api_request_t* request, ach_client_server_callback_t callback, void* data,
                              ach_client_t* c)
{
    if (!request || !callback)
        return;
    auto* raw = c ? static_cast<RAClientHost*>(ach_client_get_userdata(c)) : nullptr;
    std::shared_ptr<RAClientHost> self = raw ? raw->shared_from_this() : nullptr;
    if (self) {
        // Counted before sending, so a reply that arrives at once cannot lower the count before it
        // was raised.
        std::lock_guard lock(self->pendingLock_);
        self->pending_++;
    }
    // A missing body or content type stays nullopt, which keeps "no post data" apart from an empty
    // post.
    std::string url = request->url ? request->url : "";
    std::optional<std::string> post, type;
    if (request->post_data)
        post = request->post_data;
    if (request->content_type)
        type = request->content_type;
    // The transfer holds the host, so the client is alive whenever the reply comes.
    RANetwork::shared().send(url, post, type, [self, callback, data](int status, std::vector<uint8_t> body) {
        // The response points into `body` without copying, so it is valid during the callback and
        // no longer.
        ach_api_server_response_t s{reinterpret_cast<const char*>(body.data()), body.size(), status};
        callback(&s, data);
        // Lowered after the callback, because the callback may send a follow-up request. The count
        // then goes 1, 2, 1 instead of touching 0 between the two, and a waiting end() does not
        // stop too early.
        if (self) {
            std::lock_guard lock(self->pendingLock_);
            self->pending_--;
        }
    });
}

void RAClientHost::log(const char* message, const ach_client_t*)
{
    if (message && *message)
        RALog::verbose([&] { return std::string("achievements: ") + message; });
}

void RAClientHost::event(const ach_client_event_t* e, ach_client_t* c)
{
    auto* host = c ? static_cast<RAClientHost*>(ach_client_get_userdata(c)) : nullptr;
    if (e && host)
        host->translate(*e);
}

// Keeps a stored record of each submission until it is settled: the sent phase adds it, and every
// other phase removes it. What is left over is what PendingSubmissions::flush() sends after a
// later sign-in.
void RAClientHost::submission(int phase, int kind, uint32_t id, int32_t score, int hardcore, const char* hash,
                              ach_client_t* c)
{
    const ach_client_user_t* user = ach_client_get_user_info(c);
    if (!user || !user->username)
        return;
    // Records are filed under the lower-case name, so "Bob" and "bob" share the same ones.
    std::string name = lowerCase(user->username);
    if (phase == ACH_SUBMISSION_SENT) {
        PendingSubmission p;
        p.user = name;
        p.kind = kind;
        p.id = id;
        p.score = score;
        p.hardcore = hardcore != 0;
        p.hash = hash ? hash : "";
        p.when = std::time(nullptr);
        PendingSubmissions::add(p);
    } else {
        // Matched by user, kind, id and hash. The hash must be turned from null to "" exactly as
        // when adding, or the record would not be found again.
        PendingSubmissions::remove(name, kind, id, hash ? hash : "");
    }
}

// Turns a client event into an RAEvent with its own copies of all strings, because the sink may
// pass it to another thread after the client's data has changed. Events that lack the object they
// are about are dropped, and so are unknown types.
void RAClientHost::translate(const ach_client_event_t& e)
{
    std::function<void(const RAEvent&)> sink;
    {
        std::lock_guard lock(sinkLock_);
        // Copied under the lock and called outside it, so a sink may itself call setEventSink()
        // without a deadlock. A call already under way can therefore still finish after the sink
        // was cleared.
        sink = sink_;
    }
    if (!sink)
        return;
    bool hardcore = ach_client_get_hardcore_enabled(client_) != 0;
    using K = RAEvent::Kind;
    const ach_client_user_t* user = ach_client_get_user_info(client_);
    std::string userName = user ? textOf(user->display_name) : "";
    switch (e.type) {
    case ACH_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED: {
        if (!e.achievement)
            return;
        const ach_client_achievement_t& a = *e.achievement;
        RAEvent ev(K::achievementUnlocked);
        RAAchievementPopup& p = ev.popup;
        p.id = a.id;
        p.title = textOf(a.title);
        p.text = textOf(a.description);
        p.points = static_cast<int>(a.points);
        p.badgeURL = urlOf(a.badge_url);
        // Rarity is tracked separately for the two modes, so the figure shown fits the mode the
        // player is in at this moment.
        p.rarity = hardcore ? a.rarity_hardcore : a.rarity;
        static const char* kinds[] = {"standard", "missable", "progression", "win"};
        // The bound check keeps an unknown type from reading past the table: type 2 gives
        // "progression", type 7 gives "standard".
        p.kind = a.type < 4 ? kinds[a.type] : "standard";
        p.hardcore = hardcore;
        p.unofficial = a.category == ACH_CLIENT_ACHIEVEMENT_CATEGORY_UNOFFICIAL;
        // The comparison is strict: with a limit of 10, a rarity of 9.9 is rare and 10.0 is not.
        // The 10.0 stands in when no rarePercent function is set.
        p.isRare = (rarePercent ? rarePercent() : 10.0) > p.rarity;
        sink(ev);
        return;
    }
    case ACH_CLIENT_EVENT_LEADERBOARD_STARTED:
    case ACH_CLIENT_EVENT_LEADERBOARD_FAILED:
    case ACH_CLIENT_EVENT_LEADERBOARD_SUBMITTED: {
        if (!e.leaderboard)
            return;
        RAEvent ev(K::leaderboard);
        std::string title = textOf(e.leaderboard->title);
        if (e.type == ACH_CLIENT_EVENT_LEADERBOARD_STARTED)
            ev.text = "Leaderboard attempt started: " + title;
        else if (e.type == ACH_CLIENT_EVENT_LEADERBOARD_FAILED)
            ev.text = "Leaderboard attempt failed: " + title;
        else
            ev.text = "Submitted " + textOf(e.leaderboard->tracker_value) + " for " + title;
        sink(ev);
        return;
    }
    case ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW:
    case ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE: {
        if (!e.achievement)
            return;
        RAEvent ev(K::challengeIndicator);
        ev.indicator = RAIndicator{e.achievement->id, textOf(e.achievement->title), urlOf(e.achievement->badge_url)};
        // Show and hide share one event kind; true means show the indicator, false means remove
        // it.
        ev.flag = e.type == ACH_CLIENT_EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW;
        sink(ev);
        return;
    }
    case ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW:
    case ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE: {
        if (!e.achievement)
            return;
        RAEvent ev(K::progress);
        // Uses the locked badge, as the achievement is still being worked towards.
        ev.progress = RAProgress{e.achievement->id, textOf(e.achievement->title), e.achievement->measured_progress,
                                 urlOf(e.achievement->badge_locked_url)};
        sink(ev);
        return;
    }
    case ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE:
        // A progress event with nothing filled in tells the receiver to take the indicator away.
        sink(RAEvent(K::progress));
        return;
    case ACH_CLIENT_EVENT_RESET:
        sink(RAEvent(K::resetRequested));
        return;
    case ACH_CLIENT_EVENT_GAME_COMPLETED:
    case ACH_CLIENT_EVENT_SUBSET_COMPLETED: {
        RAEvent ev(e.type == ACH_CLIENT_EVENT_GAME_COMPLETED ? K::gameCompleted : K::subsetCompleted);
        if (e.type == ACH_CLIENT_EVENT_GAME_COMPLETED) {
            // The title and badge are read from the loaded game here, while a subset comes with
            // the event itself. With no game loaded nothing is reported.
            const ach_client_game_t* g = ach_client_get_game_info(client_);
            if (!g)
                return;
            ev.text = textOf(g->title);
            ev.badgeURL = urlOf(g->badge_url);
        } else {
            if (!e.subset)
                return;
            ev.text = textOf(e.subset->title);
            ev.badgeURL = urlOf(e.subset->badge_url);
        }
        ev.user = userName;
        // For a completed game or subset the flag says whether it was done in hardcore mode.
        ev.flag = hardcore;
        sink(ev);
        return;
    }
    case ACH_CLIENT_EVENT_SERVER_ERROR: {
        if (!e.server_error)
            return;
        RAEvent ev(K::serverError);
        ev.text = textOf(e.server_error->api) + ": " + textOf(e.server_error->error_message);
        sink(ev);
        return;
    }
    case ACH_CLIENT_EVENT_DISCONNECTED:
        sink(RAEvent(K::disconnected));
        return;
    case ACH_CLIENT_EVENT_RECONNECTED:
        sink(RAEvent(K::reconnected));
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------- game session

std::shared_ptr<RAGameSession> RAGameSession::make(vantile::AchievementCore& core, std::vector<uint8_t> rom,
                                                   std::string fileName, std::string username, std::string token,
                                                   bool hardcore, bool encore, std::optional<std::string> host)
{
    int console = core.achievementConsoleID();
    if (console < 1)
        return nullptr;
    std::shared_ptr<RAGameSession> s(new RAGameSession);
    s->consoleID_ = console;
    // Must come before `host` is moved into serverHost_ below, or the client would be made with an
    // emptied value.
    s->host_ = RAClientHost::make(host);
    s->host_->setCore(&core);
    s->rom_ = std::move(rom);
    s->fileName_ = std::move(fileName);
    s->username_ = std::move(username);
    s->token_ = std::move(token);
    s->serverHost_ = std::move(host);
    s->hardcoreWanted_ = hardcore;
    // Both modes are set before begin() signs in and loads, so the game starts under the rules the
    // user chose.
    ach_client_set_hardcore_enabled(s->host_->client(), hardcore ? 1 : 0);
    ach_client_set_encore_mode_enabled(s->host_->client(), encore ? 1 : 0);
    // The session owns the host and the host owns the sink. A strong pointer in the sink would
    // close that circle and neither would ever be freed.
    std::weak_ptr<RAGameSession> weak = s;
    s->host_->setEventSink([weak](const RAEvent& event) {
        auto self = weak.lock();
        if (!self)
            return;
        using K = RAEvent::Kind;
        if (event.kind == K::achievementUnlocked || event.kind == K::gameCompleted || event.kind == K::subsetCompleted) {
            int64_t id;
            {
                // The id is copied out so that lock_ is free again before the info service is
                // called, whose observers may run code that asks this session for its state.
                std::lock_guard lock(self->lock_);
                self->earnedSomething_ = true;
                id = self->gameID_;
            }
            // The information panel fetches the user's progress afresh.
            if (id >= 1)
                RAInfoService::shared().forgetProgress(id);
        }
        self->deliver(event);
    });
    return s;
}

RAGameSession::~RAGameSession()
{
    // A session dropped without end() still lets go of the core first.
    if (host_) {
        // Transfers in flight can keep the host alive longer than the session, so its links to the
        // core and to this session have to be cut explicitly.
        host_->setCore(nullptr);
        host_->setEventSink(nullptr);
    }
}

// Moves the event to the UI executor. Both the session and onEvent are checked when the posted
// block runs, so events still queued when end() clears onEvent are dropped.
void RAGameSession::deliver(const RAEvent& event)
{
    std::weak_ptr<RAGameSession> weak = weak_from_this();
    vantile::platform::mainExecutor().post([weak, event] {
        auto self = weak.lock();
        if (self && self->onEvent)
            self->onEvent(event);
    });
}

// Starts a chain of callbacks: the login ends in signedIn(), which starts the load, which ends in
// loaded(). Each step holds the session weakly, so dropping the session stops the chain at the
// next reply.
void RAGameSession::begin()
{
    std::weak_ptr<RAGameSession> weak = weak_from_this();
    void* holder = RAClientHost::hold([weak](int result, std::optional<std::string> message) {
        if (auto self = weak.lock())
            self->signedIn(result, std::move(message));
    });
    ach_client_begin_login_with_token(host_->client(), username_.c_str(), token_.c_str(),
                                      RAClientHost::completionCallback, holder);
}

void RAGameSession::signedIn(int result, std::optional<std::string> message)
{
    if (result != ACH_OK) {
        // Separates a rejected login from a server that did not answer. The receiver sees it in
        // ev.flag: true means signing in again is needed, false means the failure was of another
        // sort.
        bool refused = result == ACH_INVALID_CREDENTIALS || result == ACH_EXPIRED_TOKEN ||
                       result == ACH_ACCESS_DENIED || result == ACH_LOGIN_REQUIRED;
        std::string reason = refused ? "RetroAchievements did not accept the sign-in: " + message.value_or("")
                                     : message.value_or("RetroAchievements could not be reached");
        {
            std::lock_guard lock(lock_);
            phase_ = Phase::notTracking;
        }
        RAEvent ev(RAEvent::Kind::notTracking);
        ev.text = reason;
        ev.flag = refused;
        deliver(ev);
        return;
    }
    // What an earlier run could not get through goes out now.
    PendingSubmissions::flush(username_, token_, serverHost_);
    std::weak_ptr<RAGameSession> weak = weak_from_this();
    void* holder = RAClientHost::hold([weak](int r, std::optional<std::string> m) {
        if (auto self = weak.lock())
            self->loaded(r, std::move(m));
    });
    // The bytes to identify depend on the console: id 1 goes through the Mega Drive conversion, 11
    // and 15 lose a copier header, and all others are used as they are. An unconverted image would
    // give a different hash and the game would not be recognised.
    std::vector<uint8_t> bytes;
    if (consoleID_ == 1)
        bytes = vantile::ROMImage::megaDrive(rom_);
    else if (consoleID_ == 11 || consoleID_ == 15)
        bytes = vantile::ROMImage::withoutCopierHeader(rom_);
    else
        bytes = std::move(rom_);
    // An empty vector's data() may be null, so an empty image is passed as a valid pointer with
    // size 0.
    static const uint8_t empty = 0;
    ach_client_begin_identify_and_load_game(host_->client(), static_cast<uint32_t>(consoleID_), fileName_.c_str(),
                                            bytes.empty() ? &empty : bytes.data(), bytes.size(),
                                            RAClientHost::completionCallback, holder);
    // The image is used for this one load, so its memory is given back for the rest of the
    // session. Clearing also puts rom_ into a known state after the move above.
    rom_.clear();
    rom_.shrink_to_fit();
}

// Settles the session's phase and reports either notTracking with a reason or gameLoaded with the
// placard. Failures leave gameID_ unset, so nothing is later forgotten for a wrong game.
void RAGameSession::loaded(int result, std::optional<std::string> message)
{
    auto notTracking = [&](std::string reason) {
        {
            std::lock_guard lock(lock_);
            phase_ = Phase::notTracking;
        }
        RAEvent ev(RAEvent::Kind::notTracking);
        ev.text = std::move(reason);
        deliver(ev);
    };
    if (result == ACH_NO_GAME_LOADED)
        return notTracking("RetroAchievements does not know this version of the game");
    if (result != ACH_OK)
        return notTracking(message.value_or("The game could not be loaded"));
    ach_client_t* c = host_->client();
    const ach_client_game_t* game = ach_client_get_game_info(c);
    if (!game)
        return notTracking("The game could not be loaded");
    {
        std::lock_guard lock(lock_);
        gameID_ = game->id;
    }
    ach_client_game_summary_t summary{};
    ach_client_get_user_game_summary(c, &summary);
    // A known game may have nothing to process. The phase is then notTracking, which also lifts
    // the hardcore restriction, yet gameLoaded is still delivered so the placard appears.
    bool processing = ach_client_is_processing_required(c) != 0;
    {
        std::lock_guard lock(lock_);
        phase_ = processing ? Phase::tracking : Phase::notTracking;
    }
    RAEvent ev(RAEvent::Kind::gameLoaded);
    RAGamePlacard& p = ev.placard;
    p.title = textOf(game->title);
    p.badgeURL = urlOf(game->badge_url);
    p.achievements = static_cast<int>(summary.num_core_achievements);
    p.unlocked = static_cast<int>(summary.num_unlocked_achievements);
    p.points = static_cast<int>(summary.points_core);
    p.pointsUnlocked = static_cast<int>(summary.points_unlocked);
    p.unsupported = static_cast<int>(summary.num_unsupported_achievements);
    p.hardcore = ach_client_get_hardcore_enabled(c) != 0;
    const ach_client_user_t* user = ach_client_get_user_info(c);
    // Falls back to the name the session signed in with when the client has no user or an empty
    // display name.
    p.user = user && user->display_name && *user->display_name ? user->display_name : username_;
    deliver(ev);
}

// frameLock_ keeps client calls from overlapping with end(). After end() this does nothing, so a
// late frame from the emulation loop is harmless.
void RAGameSession::doFrame()
{
    std::lock_guard lock(frameLock_);
    if (!ended_)
        ach_client_do_frame(host_->client());
}

void RAGameSession::idle()
{
    std::lock_guard lock(frameLock_);
    if (!ended_)
        ach_client_idle(host_->client());
}

void RAGameSession::reset()
{
    std::lock_guard lock(frameLock_);
    if (!ended_)
        ach_client_reset(host_->client());
}

// Goes by what was asked for and the phase, not by the client's current setting. Every phase but
// notTracking restricts, so the limits hold before the load has been settled as well.
bool RAGameSession::hardcoreRestricted() const
{
    std::lock_guard lock(lock_);
    return hardcoreWanted_ && phase_ != Phase::notTracking;
}

RAGameSession::Phase RAGameSession::phase() const
{
    std::lock_guard lock(lock_);
    return phase_;
}

int64_t RAGameSession::gameID() const
{
    std::lock_guard lock(lock_);
    return gameID_;
}

bool RAGameSession::hardcoreEnabled() const { return ach_client_get_hardcore_enabled(host_->client()) != 0; }

// Copies the client's list into plain values under frameLock_, so the result stays usable after
// the list is destroyed. Empty once the session has ended.
std::vector<RAListGroup> RAGameSession::achievementList() const
{
    std::lock_guard lock(frameLock_);
    std::vector<RAListGroup> groups;
    if (ended_)
        return groups;
    ach_client_achievement_list_t* list = ach_client_create_achievement_list(host_->client(), ACH_CLIENT_ACHIEVEMENT_CATEGORY_CORE,
                                                                         ACH_CLIENT_ACHIEVEMENT_LIST_GROUPING_PROGRESS);
    if (!list)
        return groups;
    for (uint32_t b = 0; b < list->num_buckets; ++b) {
        const ach_client_achievement_bucket_t& bucket = list->buckets[b];
        RAListGroup group;
        // The id is the bucket's position in the client's list. Empty groups are left out further
        // down, so ids can have gaps: with bucket 1 empty, the result holds ids 0 and 2.
        group.id = b;
        group.label = textOf(bucket.label);
        for (uint32_t i = 0; i < bucket.num_achievements; ++i) {
            const ach_client_achievement_t* a = bucket.achievements[i];
            if (!a)
                continue;
            RAListedAchievement item;
            item.id = a->id;
            item.title = textOf(a->title);
            item.description = textOf(a->description);
            item.points = static_cast<int>(a->points);
            item.unlocked = a->unlocked != 0;
            // A time of 0 means no unlock time is known; without this check it would show as a
            // date in 1970.
            if (a->unlock_time >= 1)
                item.unlockedAt = std::chrono::system_clock::from_time_t(a->unlock_time);
            item.progress = a->measured_progress;
            item.percent = a->measured_percent;
            item.badgeURL = urlOf(item.unlocked ? a->badge_url : a->badge_locked_url);
            group.achievements.push_back(std::move(item));
        }
        if (!group.achievements.empty())
            groups.push_back(std::move(group));
    }
    ach_client_destroy_achievement_list(list);
    return groups;
}

// The client's progress as bytes to store beside a save state, for restoreProgress() later. None
// when the session has ended, there is nothing to store or the client reports an error.
std::optional<std::vector<uint8_t>> RAGameSession::progress()
{
    std::lock_guard lock(frameLock_);
    if (ended_)
        return std::nullopt;
    size_t size = ach_client_progress_size(host_->client());
    if (size < 1)
        return std::nullopt;
    std::vector<uint8_t> buffer(size);
    if (ach_client_serialize_progress_sized(host_->client(), buffer.data(), buffer.size()) != ACH_OK)
        return std::nullopt;
    return buffer;
}

void RAGameSession::restoreProgress(const std::optional<std::vector<uint8_t>>& bytes)
{
    std::lock_guard lock(frameLock_);
    if (ended_)
        return;
    if (bytes && !bytes->empty() &&
        ach_client_deserialize_progress_sized(host_->client(), bytes->data(), bytes->size()) == ACH_OK)
        return;
    // Reached with no bytes and also after a failed restore. The client gets an explicit call
    // without data, so a state that lacks usable progress is still announced to it.
    ach_client_deserialize_progress_sized(host_->client(), nullptr, 0);
}

RAGameSession::PauseAnswer RAGameSession::canPause()
{
    std::lock_guard lock(frameLock_);
    // Pausing is limited in hardcore mode alone, so otherwise the default answer is returned
    // without asking the client.
    if (ended_ || !ach_client_get_hardcore_enabled(host_->client()))
        return {};
    uint32_t frames = 0;
    bool allowed = ach_client_can_pause(host_->client(), &frames) != 0;
    return {allowed, static_cast<int>(frames)};
}

// The locks are taken one after the other, not nested. The event sink takes lock_ and may run
// while doFrame() holds frameLock_, so holding them in the opposite order here could deadlock.
void RAGameSession::turnHardcoreOff()
{
    {
        std::lock_guard lock(lock_);
        hardcoreWanted_ = false;
    }
    std::lock_guard lock(frameLock_);
    ach_client_set_hardcore_enabled(host_->client(), 0);
}

void RAGameSession::setDrainObserver(std::function<void()> observer)
{
    std::lock_guard lock(drainLock);
    drainObserver = std::move(observer);
}

// Cuts the session off from the core at once and leaves the slow part, waiting for replies, to a
// detached thread. A second call returns early.
void RAGameSession::end()
{
    {
        std::lock_guard lock(frameLock_);
        if (ended_)
            return;
        // Set under frameLock_, so a frame in progress finishes first and later client calls see
        // the flag. After this block the caller may release the core.
        ended_ = true;
        onEvent = nullptr;
        host_->setEventSink(nullptr);
        // Nothing may read the core once the play session lets it go.
        host_->setCore(nullptr);
    }
    int64_t earnedIn = 0;
    {
        std::lock_guard lock(lock_);
        if (earnedSomething_)
            earnedIn = gameID_;
    }
    // The thread holds the host and not the session, so the session can be destroyed while the
    // last requests are still being answered.
    std::shared_ptr<RAClientHost> host = host_;
    std::thread([host, earnedIn] {
        ach_client_unload_game(host->client());
        double waited = 0;
        int count = host->pending();
        // Waits at most 40 rounds of 100 ms, about 4 seconds, and stops as soon as nothing is
        // pending. The idle call lets the client go on with its own work while no frames are run.
        for (int i = 0; i < 40 && count > 0; ++i) {
            ach_client_idle(host->client());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            waited += 0.1;
            count = host->pending();
        }
        RALog::verbose([&] {
            return "session over (waited " + RALog::decimal(waited) + " s, " + std::to_string(count) + " unanswered)";
        });
        // The progress was already forgotten at the moment of the unlock, but a panel may have
        // fetched it again before the server had the unlock. Dropping it once more after the wait
        // makes the next fetch current.
        if (earnedIn >= 1)
            RAInfoService::shared().forgetProgress(earnedIn);
        std::function<void()> observer;
        {
            std::lock_guard lock(drainLock);
            observer = drainObserver;
        }
        if (observer)
            observer();
        // The host goes with the last transfer that still holds it.
    }).detach();
}

// ---------------------------------------------------------------- account service

RetroAchievementsService& RetroAchievementsService::shared()
{
    static RetroAchievementsService service;
    return service;
}

RetroAchievementsService::SignInState RetroAchievementsService::state() const
{
    std::lock_guard lock(lock_);
    return state_;
}

// Also true right after restore(), before the server has confirmed the stored token.
bool RetroAchievementsService::isSignedIn() const { return std::holds_alternative<SignedIn>(state()); }

// Returns the number of observers after adding, so the first one gets 1. The new observer hears of
// later changes; the present state has to be asked for with state().
int RetroAchievementsService::observeState(std::function<void(const SignInState&)> observer)
{
    std::lock_guard lock(lock_);
    observers_.push_back(std::move(observer));
    return static_cast<int>(observers_.size());
}

// Stores the state at once and tells the observers later on the UI executor. They run outside
// lock_, so they may call state(), and each gets the value of its own change even if another
// followed.
void RetroAchievementsService::setState(SignInState state)
{
    std::vector<std::function<void(const SignInState&)>> observers;
    {
        std::lock_guard lock(lock_);
        state_ = state;
        observers = observers_;
    }
    vantile::platform::mainExecutor().post([observers, state] {
        for (auto& o : observers)
            o(state);
    });
}

// Needs both halves, the name from the settings and the token from the keyring. If either is
// missing the user counts as signed out.
std::optional<RetroAchievementsService::Credentials> RetroAchievementsService::credentials() const
{
    auto name = RetroAchievementsSettings::username();
    if (!name || name->empty())
        return std::nullopt;
    auto token = RAKeychain::token(*name);
    if (!token)
        return std::nullopt;
    return Credentials{*name, *token};
}

std::optional<std::string> RetroAchievementsService::serverHost() const
{
    std::lock_guard lock(lock_);
    return serverHost_;
}

// Takes effect for hosts made from now on; a running session or sign-in keeps the server it
// started with.
void RetroAchievementsService::setServerHost(std::optional<std::string> host)
{
    std::lock_guard lock(lock_);
    serverHost_ = std::move(host);
}

// Fills gaps step by step: an empty user name becomes the fallback and an empty display name
// becomes the user name. Without any user data both are the fallback and the scores are 0.
RetroAchievementsService::User RetroAchievementsService::userOf(const RAClientHost& host, const std::string& fallback)
{
    const ach_client_user_t* u = ach_client_get_user_info(host.client());
    if (!u)
        return User{fallback, fallback, 0, 0, std::nullopt};
    User user;
    user.username = u->username && *u->username ? u->username : fallback;
    user.displayName = u->display_name && *u->display_name ? u->display_name : user.username;
    user.score = u->score;
    user.softcoreScore = u->score_softcore;
    user.avatarURL = urlOf(u->avatar_url);
    return user;
}

void RetroAchievementsService::restore()
{
    auto creds = credentials();
    if (!creds) {
        setState(SignedOut{});
        return;
    }
    // Shows the stored account immediately with scores of 0, so the interface need not wait for
    // the network. The login below fills in the real figures.
    setState(SignedIn{User{creds->username, creds->username, 0, 0, std::nullopt}});
    auto host = RAClientHost::make(serverHost());
    {
        std::lock_guard lock(lock_);
        accountHost_ = host;
    }
    // The client belongs to the host and carries this completion, so a strong pointer here would
    // make the host keep itself alive.
    std::weak_ptr<RAClientHost> weakHost = host;
    std::string name = creds->username, token = creds->token;
    std::optional<std::string> server = serverHost();
    void* holder = RAClientHost::hold([this, weakHost, name, token, server](int result, std::optional<std::string> m) {
        vantile::platform::mainExecutor().post([this, weakHost, name, token, server, result, m] {
            auto host = weakHost.lock();
            {
                std::lock_guard lock(lock_);
                // accountHost_ marks the current attempt. If a sign-out cleared it or a new
                // sign-in replaced it, this reply belongs to an old attempt and must not overwrite
                // the newer state.
                if (!host || host != accountHost_)
                    return;
            }
            if (result == ACH_OK) {
                setState(SignedIn{userOf(*host, name)});
                PendingSubmissions::flush(name, token, server);
            } else if (result == ACH_INVALID_CREDENTIALS || result == ACH_EXPIRED_TOKEN ||
                       result == ACH_ACCESS_DENIED || result == ACH_LOGIN_REQUIRED) {
                // Just a refused token ends the sign-in. Any other failure, such as being offline,
                // leaves the SignedIn state set above.
                setState(Expired{name});
            }
            RALog::verbose([&] { return "restore: " + std::to_string(result) + " " + m.value_or(""); });
        });
    });
    ach_client_begin_login_with_token(host->client(), name.c_str(), token.c_str(), RAClientHost::completionCallback,
                                      holder);
}

// The name is trimmed, so " bob " is sent as "bob", but the password is used as typed since spaces
// may belong to it. The password comes by value, and this copy is overwritten with zeros on both
// ways out.
void RetroAchievementsService::signIn(const std::string& username, std::string password)
{
    auto first = username.find_first_not_of(" \t\r\n");
    auto last = username.find_last_not_of(" \t\r\n");
    std::string name = first == std::string::npos ? "" : username.substr(first, last - first + 1);
    if (name.empty() || password.empty()) {
        std::fill(password.begin(), password.end(), '\0');
        setState(Failed{"Enter your RetroAchievements user name and password."});
        return;
    }
    setState(SigningIn{});
    auto host = RAClientHost::make(serverHost());
    {
        std::lock_guard lock(lock_);
        accountHost_ = host;
    }
    std::weak_ptr<RAClientHost> weakHost = host;
    void* holder = RAClientHost::hold([this, weakHost, name](int result, std::optional<std::string> message) {
        vantile::platform::mainExecutor().post([this, weakHost, name, result, message] {
            auto host = weakHost.lock();
            {
                std::lock_guard lock(lock_);
                // The same test as in restore(): a reply for an attempt that was replaced or
                // signed out of is ignored.
                if (!host || host != accountHost_)
                    return;
            }
            signInFinished(host, name, result, message);
        });
    });
    ach_client_begin_login_with_password(host->client(), name.c_str(), password.c_str(),
                                         RAClientHost::completionCallback, holder);
    // The password lives no longer than its request.
    std::fill(password.begin(), password.end(), '\0');
}

void RetroAchievementsService::signInFinished(const std::shared_ptr<RAClientHost>& host, const std::string& typedName,
                                              int result, std::optional<std::string> message)
{
    const ach_client_user_t* u = ach_client_get_user_info(host->client());
    // Success needs a token as well as an OK result, because the token is what later sign-ins use
    // in place of the password.
    if (result == ACH_OK && u && u->token && *u->token) {
        // The server's spelling of the name wins over the typed one, so the keyring entry and the
        // stored setting agree.
        std::string account = u->username && *u->username ? u->username : typedName;
        std::string token = u->token;
        // The token is saved before the user name. If the keyring refuses, the stored name stays
        // as it was and does not point to an account without a token.
        if (RAKeychain::setToken(token, account)) {
            RetroAchievementsSettings::setUsername(account);
            setState(SignedIn{userOf(*host, account)});
            PendingSubmissions::flush(account, token, serverHost());
        } else {
            setState(Failed{"The sign-in worked, but the keyring would not keep it."});
        }
        return;
    }
    setState(Failed{message.value_or("RetroAchievements could not be reached.")});
    std::lock_guard lock(lock_);
    // The failed attempt's host is let go here; the caller's own pointer keeps it valid until this
    // method returns.
    accountHost_.reset();
}

// The token is removed first because its keyring entry is found by the stored name, which the next
// step clears.
void RetroAchievementsService::signOut()
{
    if (auto name = RetroAchievementsSettings::username())
        RAKeychain::removeToken(*name);
    RetroAchievementsSettings::setUsername(std::nullopt);
    {
        std::lock_guard lock(lock_);
        // Makes a login reply still on its way fail the accountHost_ test, so it cannot sign the
        // user in again.
        accountHost_.reset();
    }
    setState(SignedOut{});
    // Zero means every game: the cached unlocks belong to the account that just left.
    RAInfoService::shared().forgetProgress(0);
}

// Gives nullptr, meaning play without achievements, when they are switched off, nobody is signed
// in or the core does not support them. The ROM is copied, so the caller keeps its own; the
// session still has to be started with begin().
std::shared_ptr<RAGameSession> RetroAchievementsService::makeSession(vantile::EmulatorCore& core,
                                                                     const std::vector<uint8_t>& rom,
                                                                     const std::string& fileName)
{
    if (!RetroAchievementsSettings::enabled())
        return nullptr;
    auto creds = credentials();
    if (!creds)
        return nullptr;
    auto* achievementCore = dynamic_cast<vantile::AchievementCore*>(&core);
    if (!achievementCore)
        return nullptr;
    return RAGameSession::make(*achievementCore, rom, fileName, creds->username, creds->token,
                               RetroAchievementsSettings::hardcore(), RetroAchievementsSettings::encore(),
                               serverHost());
}

}  // namespace achievements
