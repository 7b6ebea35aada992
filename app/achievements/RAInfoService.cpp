// The information service: lookups with disk caches of their own.
#include "app/achievements/RAInfoService.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/achievements/RAConsole.hpp"
#include "app/achievements/RetroAchievements.hpp"
#include "achievements/hash/Hash.hpp"
#include "emukit/ROMImage.hpp"
#include "emukit/ROMLoader.hpp"
#include "platform/Files.hpp"
#include "platform/Threads.hpp"

namespace achievements {

using namespace vantile::ach;
using nlohmann::json;

namespace {
// An unreadable file gives a null value and malformed text gives a discarded one, without an
// exception. Neither is an object, so callers need only test is_object().
json readJSON(const std::filesystem::path& file)
{
    auto bytes = vantile::platform::readFile(file);
    if (!bytes)
        return json();
    return json::parse(bytes->begin(), bytes->end(), nullptr, false);
}

bool isHash(const std::string& text)
{
    // Exactly 32 lowercase hex digits; an uppercase digit fails, as the hash is used as a plain
    // text key.
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
}  // namespace

RAInfoService& RAInfoService::shared()
{
    // Never deleted, so worker and timer threads that hold its address stay valid until the
    // process ends. The order is a non-empty XDG_CACHE_HOME, then .cache under HOME, then the
    // temporary folder.
    static RAInfoService* service = [] {
        std::filesystem::path base;
        if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
            base = xdg;
        else if (const char* home = std::getenv("HOME"))
            base = std::filesystem::path(home) / ".cache";
        else
            base = std::filesystem::temp_directory_path();
        return new RAInfoService(base / "vantile" / "RetroAchievements");
    }();
    return *service;
}

// Creates the cache folders and fills the three maps from disk. No lock is taken, because no other
// thread can know the object yet. Game records are not read here; gameInfo opens their files one
// by one when asked.
RAInfoService::RAInfoService(std::filesystem::path folder) : folder_(std::move(folder))
{
    // Seconds since 1970 as a fraction, the same unit as the dates in the cache files, so ages
    // stay meaningful across restarts.
    clock_ = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    std::error_code ec;
    std::filesystem::create_directories(folder_ / "Games", ec);
    // Damaged cache files or entries are ignored; they are replaced by the next save.
    json hashes = readJSON(folder_ / "hashes.json");
    if (hashes.is_object())
        for (auto& [key, list] : hashes.items()) {
            if (key.rfind("2|", 0) != 0 || !list.is_array())  // older key forms are dropped
                continue;
            std::vector<Candidate> candidates;
            // is_object() must come first: indexing another JSON type by key throws, while a key
            // missing from an object just yields null and fails the type test.
            for (auto& c : list)
                if (c.is_object() && c["hash"].is_string() && isHash(c["hash"].get<std::string>()) &&
                    c["console"].is_number_unsigned())
                    candidates.push_back({c["hash"].get<std::string>(), c["console"].get<uint32_t>()});
            // An entry counts only when all its items were good. With one bad hash among three, 2
            // differs from 3 and the entry is dropped, so the file is hashed again; a shortened
            // list would pass for the full one and hide a console.
            if (!candidates.empty() && candidates.size() == list.size())
                candidates_[key] = std::move(candidates);
        }
    json ids = readJSON(folder_ / "gameids.json");
    if (ids.is_object())
        for (auto& [hash, record] : ids.items())
            if (record.is_object() && record["id"].is_number_integer() && record["date"].is_number())
                gameIDs_[hash] = {record["id"].get<int64_t>(), record["date"].get<double>()};
    // Titles: any damage empties the whole map; the next save replaces the file.
    json titles = readJSON(folder_ / "titles.json");
    if (titles.is_object()) {
        // Filled aside and moved into titles_ only at the end, so a bad entry halfway through
        // leaves nothing behind.
        std::map<int64_t, RAGameTitle> read;
        bool whole = true;
        for (auto& [id, title] : titles.items()) {
            char* end = nullptr;
            long long number = std::strtoll(id.c_str(), &end, 10);
            // The key must be a number to its last character: "12x" stops at x and counts as
            // damage. An empty key needs its own test, because strtoll leaves end on the
            // terminator there too.
            if (id.empty() || *end || !title.is_object() || !title.contains("title") || !title["title"].is_string()) {
                whole = false;
                break;
            }
            RAGameTitle entry{title["title"].get<std::string>(), std::nullopt};
            // A missing or unusable image address is not damage; the title is kept without a
            // picture.
            if (title.contains("imageURL") && title["imageURL"].is_string())
                entry.imageURL = absoluteURL(title["imageURL"].get_ref<const std::string&>().c_str());
            read[number] = std::move(entry);
        }
        if (whole)
            titles_ = std::move(read);
    }
}

// Shuts down in a fixed order: queued lookups are dropped, running ones finish, timers are woken,
// then pending saves are written. Lookups come first because a running one may still schedule a
// save and so start a timer. A running lookup is not interrupted, so this can block for as long as
// its network requests take.
RAInfoService::~RAInfoService()
{
    std::unique_lock lock(lock_);
    // Jobs that have not started are discarded, and their completions are not called.
    lookups_.clear();
    lookupsIdle_.wait(lock, [this] { return lookupWorkers_ == 0; });
    // Pending saves are written now rather than lost.
    closing_ = true;
    timersChanged_.notify_all();
    // The wait releases lock_, which the timers need in order to wake and count themselves out. A
    // timer that is already writing is waited for as well.
    timersChanged_.wait(lock, [this] { return timers_ == 0; });
    for (int kind = 0; kind < saveKinds; ++kind)
        if (saveScheduled_[kind]) {
            // saveNow takes lock_ itself, so it must not be held across the call. A timer that
            // woke early left its flag set, which is how this loop finds its save.
            lock.unlock();
            saveNow(static_cast<SaveKind>(kind));
            lock.lock();
        }
}

void RAInfoService::setClockForTesting(std::function<double()> clock)
{
    std::lock_guard lock(lock_);
    // The clock is called while lock_ is held, so a replacement must not call back into the
    // service.
    clock_ = std::move(clock);
}

void RAInfoService::setSchedulerForTesting(Scheduler scheduler)
{
    std::lock_guard lock(lock_);
    // Replaces the timer threads: scheduleSave hands it the delay and the save to run, and no
    // thread is started.
    scheduler_ = std::move(scheduler);
}

// Changes within the delay before a save all land in that one write.
void RAInfoService::scheduleSave(SaveKind kind)
{
    std::unique_lock lock(lock_);
    // A save is already pending and will pick up the new change, since saveNow reads the maps only
    // when it runs.
    if (saveScheduled_[kind])
        return;
    saveScheduled_[kind] = true;
    double delay = kind == identification ? 2.0 : 1.5;
    auto block = [this, kind] { saveNow(kind); };
    if (scheduler_) {
        // Copied and called without the lock, because a scheduler may run the block at once and
        // saveNow takes lock_.
        auto scheduler = scheduler_;
        lock.unlock();
        scheduler(delay, block);
        return;
    }
    // Counted before the thread exists, so the destructor cannot overlook a timer that has not
    // begun to run.
    ++timers_;
    std::thread([this, delay, block] {
        {
            std::unique_lock wait(lock_);
            // Wakes early only when the service closes; it then saves in its destructor.
            bool closing = timersChanged_.wait_for(wait, std::chrono::duration<double>(delay),
                                                   [this] { return closing_; });
            if (closing) {
                --timers_;
                timersChanged_.notify_all();
                return;
            }
        }
        // The timer counts itself out only after the write, so the destructor does not finish
        // while this thread still uses the object.
        block();
        std::lock_guard done(lock_);
        --timers_;
        timersChanged_.notify_all();
    }).detach();
}

// Copies the maps into JSON under the lock and writes the files after releasing it, so slow disk
// access does not hold up lookups. The identification kind covers two files, the hashes of the
// library files and the game ids; the other kind covers the titles.
void RAInfoService::saveNow(SaveKind kind)
{
    json all = json::object(), ids = json::object();
    std::string name;
    {
        std::lock_guard lock(lock_);
        // A cleared flag means this save was already made, so a second call does nothing.
        if (!saveScheduled_[kind])
            return;
        // Cleared under the same lock as the copying below: a change made later finds the flag
        // down and schedules a save of its own.
        saveScheduled_[kind] = false;
        if (kind == titles) {
            name = "titles.json";
            for (auto& [id, title] : titles_) {
                json entry = {{"title", title.title}};
                if (title.imageURL)
                    entry["imageURL"] = *title.imageURL;
                // JSON keys are text, so game 123 is stored under "123"; the constructor turns it
                // back into a number.
                all[std::to_string(id)] = std::move(entry);
            }
        } else {
            for (auto& [key, list] : candidates_) {
                json items = json::array();
                for (auto& c : list)
                    items.push_back({{"hash", c.hash}, {"console", c.console}});
                all[key] = items;
            }
            for (auto& [hash, record] : gameIDs_)
                ids[hash] = {{"id", record.id}, {"date", record.date}};
            name = "hashes.json";
        }
    }
    saveJSON(name, all.dump());
    if (kind == identification)
        saveJSON("gameids.json", ids.dump());
}

void RAInfoService::saveJSON(const std::string& name, const std::string& text)
{
    // The name may lead into the Games folder, which the constructor creates. The span only views
    // the text, which lives until the write returns.
    vantile::platform::writeFileAtomically(folder_ / name,
                                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                                    text.size()));
}

// Sends a built request and waits for the reply. It takes over the request and destroys it on
// every path, so callers must not use or destroy it afterwards. None means that the request could
// not be built or got no reply; an HTTP error still comes back as a Reply for the response
// processor to judge.
std::optional<RAInfoService::Reply> RAInfoService::send(ach_api_request_t& request, int built, std::string* error)
{
    if (built != ACH_OK) {
        ach_api_destroy_request(&request);
        if (error)
            *error = ach_error_str(built);
        return std::nullopt;
    }
    // The texts are copied because the pointers belong to the request, which is destroyed before
    // the sending starts.
    std::string url = request.url ? request.url : "";
    std::optional<std::string> post, type;
    if (request.post_data)
        post = request.post_data;
    if (request.content_type)
        type = request.content_type;
    ach_api_destroy_request(&request);
    auto [status, body] = RANetwork::shared().sendAndWait(url, post, type);
    if (status == -2) {
        if (error)
            *error = "RetroAchievements could not be reached.";
        return std::nullopt;
    }
    return Reply{status, std::string(body.begin(), body.end())};
}

// Asks the memory cache first, then the server. The result has three cases: an id of 1 or more is
// a known game, 0 is an answer that the hash is unknown, and none is a failure with its text in
// error. Callers must keep the last two apart.
std::optional<int64_t> RAInfoService::gameID(const std::string& hash, std::string* error)
{
    {
        std::lock_guard lock(lock_);
        if (auto it = gameIDs_.find(hash); it != gameIDs_.end()) {
            // A negative age means the clock was set back; the entry then counts as expired, or it
            // could stay valid far too long. For a known game the limit is 90 * 86400 = 7776000
            // seconds.
            double age = clock_() - it->second.date;
            // A known game is asked again after 90 days, an unknown hash after a day.
            if (age >= 0 && age < (it->second.id >= 1 ? 90 * 86400 : 86400))
                return it->second.id;
        }
    }
    auto server = RetroAchievementsService::shared().serverHost();
    // The host only points into server, so server must stay alive until the request is built.
    ach_api_host_t host{server ? server->c_str() : nullptr, nullptr};
    ach_api_resolve_hash_request_t params{nullptr, nullptr, hash.c_str()};
    ach_api_request_t request;
    int built = ach_api_init_resolve_hash_request_hosted(&request, &params, &host);
    auto reply = send(request, built, error);
    if (!reply)
        return std::nullopt;
    ach_api_server_response_t s{reply->body.c_str(), reply->body.size(), reply->status};
    ach_api_resolve_hash_response_t r{};
    int result = ach_api_process_resolve_hash_server_response(&r, &s);
    std::optional<int64_t> id;
    if (result == ACH_OK && r.response.succeeded) {
        id = r.game_id;
        {
            std::lock_guard lock(lock_);
            // An unknown hash is stored too, with id 0, so that a file the service does not know
            // is not asked about on every lookup.
            gameIDs_[hash] = {*id, clock_()};
        }
        // Called outside the block above because scheduleSave takes lock_ itself.
        scheduleSave(identification);
    } else if (error) {
        *error = r.response.error_message ? r.response.error_message : ach_error_str(result);
    }
    // Comes last: error_message belongs to the response and has been copied into error by now.
    ach_api_destroy_resolve_hash_response(&r);
    return id;
}

// Hashes one file for each console in the given order and returns those that worked, in that
// order. The list is cached under a key made of path, size, modification time and consoles, so an
// unchanged file is not read again. The task is checked before each console, and hashing runs on
// the calling thread.
std::vector<RAInfoService::Candidate> RAInfoService::hashCandidates(const std::string& path,
                                                                    const std::vector<uint32_t>& consoles,
                                                                    const RALookupTask& task)
{
    // The key changes whenever the file is replaced; attributes that cannot be read count as 0.
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
        size = 0;
    int64_t mtime = 0;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        mtime = static_cast<int64_t>(st.st_mtime);
    // For example "2|/roms/a.sms|32768|1000|11,15". The console order is part of the key, because
    // the order of the result depends on it.
    std::string key = "2|";
    key.append(path).append("|").append(std::to_string(size)).append("|").append(std::to_string(mtime)).append("|");
    for (size_t i = 0; i < consoles.size(); ++i)
        key.append(i ? "," : "").append(std::to_string(consoles[i]));
    {
        std::lock_guard lock(lock_);
        if (auto it = candidates_.find(key); it != candidates_.end())
            return it->second;
    }
    std::vector<Candidate> out;
    // Loaded when the first console needs the bytes and then shared, so a list of disc consoles
    // never loads the file here.
    std::optional<std::vector<uint8_t>> loaded;
    for (uint32_t console : consoles) {
        // Returning before anything is stored keeps a half-finished list out of the cache.
        if (task.cancelled())
            return {};
        // Room for 32 hex digits and the terminator.
        char hash[33] = {};
        int made = 0;
        if (RAConsole::discConsoles().count(console)) {
            made = ach_hash_generate_from_file(hash, console, path.c_str());
        } else {
            if (!loaded) {
                // A file that cannot be loaded costs only the consoles that need its bytes;
                // the next one tries again.
                try {
                    loaded = vantile::ROMLoader::load(path).data;
                } catch (const std::exception&) {
                    continue;
                }
            }
            // Each console works on its own copy, so removing a header or reordering bytes for one
            // does not change what the next one hashes.
            std::vector<uint8_t> bytes = console == RAConsole::megaDrive ? vantile::ROMImage::megaDrive(*loaded)
                                         : console == RAConsole::masterSystem || console == RAConsole::gameGear
                                             ? vantile::ROMImage::withoutCopierHeader(*loaded)
                                             : *loaded;
            made = ach_hash_generate_from_buffer(hash, console, bytes.data(), bytes.size());
        }
        if (made)
            out.push_back({std::string(hash), console});
    }
    if (out.empty())
        return out;  // nothing stored: the next call tries again
    {
        std::lock_guard lock(lock_);
        candidates_[key] = out;
    }
    scheduleSave(identification);
    return out;
}

std::vector<RAInfoService::Candidate> RAInfoService::hashes(const std::string& path, const std::string& librarySystem)
{
    const auto& consoles = RAConsole::ids(librarySystem);
    if (consoles.empty())
        return {};
    // A task nobody cancels; the work runs on the caller's thread and needs no sign-in.
    RALookupTask never;
    return hashCandidates(path, consoles, never);
}

// Runs a whole lookup on a worker thread: hash the file, find the first hash the service knows,
// then fetch that game and the user's unlocks. The tests that need neither disk nor network come
// first. A cancelled lookup returns cannotIdentify, but nobody sees it, since enqueue drops the
// result of a cancelled task.
RAInfoService::Lookup RAInfoService::perform(const std::string& path, const std::string& librarySystem,
                                             const RALookupTask& task)
{
    using Kind = Lookup::Kind;
    auto result = [](Kind kind, std::string hash = {}, std::string message = {}) {
        Lookup out;
        out.kind = kind;
        out.hash = std::move(hash);
        out.message = std::move(message);
        return out;
    };
    const auto& consoles = RAConsole::ids(librarySystem);
    if (consoles.empty())
        return result(Kind::unsupportedSystem);
    if (!RetroAchievementsService::shared().credentials())
        return result(Kind::signedOut);
    auto candidates = hashCandidates(path, consoles, task);
    if (task.cancelled() || candidates.empty())
        return result(Kind::cannotIdentify);
    // The order of the consoles decides: with candidates for 11 and 15, the hash for 15 is asked
    // only if the one for 11 gave id 0.
    for (const auto& c : candidates) {
        if (task.cancelled())
            return result(Kind::cannotIdentify);
        std::string error;
        auto id = gameID(c.hash, &error);
        // A failed request ends the lookup. Going on to the next candidate could end in
        // unknownGame although the service never answered for this one.
        if (!id)
            return result(Kind::failed, "", error);
        if (*id >= 1) {
            if (task.cancelled())
                return result(Kind::cannotIdentify);
            auto game = gameInfo(*id, &error);
            if (!game)
                return result(Kind::failed, "", error);
            if (task.cancelled())
                return result(Kind::cannotIdentify);
            auto unlocks = earned(*id, &error);
            if (!unlocks)
                return result(Kind::failed, "", error);
            Lookup found = result(Kind::found);
            found.game = std::move(game);
            found.progress = std::move(unlocks);
            return found;
        }
    }
    // Every candidate was answered with no game. The first hash is reported, and the list cannot
    // be empty here because that case returned above.
    return result(Kind::unknownGame, candidates.front().hash);
}

// Queues work for a lookup thread. The work runs there and returns a second function, which the
// main executor runs to deliver the result. Cancellation is tested before posting and again just
// before delivery, so a task cancelled on the main thread gets no completion afterwards.
void RAInfoService::enqueue(const std::shared_ptr<RALookupTask>& task, std::function<std::function<void()>()> work)
{
    std::lock_guard lock(lock_);
    lookups_.push_back([task, work = std::move(work)] {
        auto deliver = work();
        if (task->cancelled())
            return;
        vantile::platform::mainExecutor().post([task, deliver] {
            if (!task->cancelled())
                deliver();
        });
    });
    // At most two lookups run at once.
    if (lookupWorkers_ < 2) {
        ++lookupWorkers_;
        std::thread([this] { runLookups(); }).detach();
    }
}

// Returns at once with a task the caller can cancel. The completion runs on the main executor, or
// not at all when the task is cancelled in time.
std::shared_ptr<RALookupTask> RAInfoService::lookup(const std::string& path, const std::string& librarySystem,
                                                    std::function<void(const Lookup&)> completion)
{
    auto task = std::make_shared<RALookupTask>();
    enqueue(task, [this, task, path, librarySystem, completion = std::move(completion)] {
        auto result = perform(path, librarySystem, *task);
        return std::function<void()>([completion, result] { completion(result); });
    });
    return task;
}

// The blocking form, meant for a thread that may wait: gameInfo and earned may each go to the
// network. Both must succeed, and the error is that of the first one that fails.
std::optional<RAInfoService::GameDetails> RAInfoService::details(int64_t gameID, std::string* error)
{
    if (!RetroAchievementsService::shared().credentials()) {
        if (error)
            *error = "Sign in to RetroAchievements first.";
        return std::nullopt;
    }
    auto game = gameInfo(gameID, error);
    if (!game)
        return std::nullopt;
    auto unlocks = earned(gameID, error);
    if (!unlocks)
        return std::nullopt;
    return GameDetails{std::move(*game), std::move(*unlocks)};
}

// The queued form of the same lookup; a missing sign-in also reaches the caller through the
// completion and not as a return value.
std::shared_ptr<RALookupTask> RAInfoService::details(
    int64_t gameID, bool force,
    std::function<void(const std::optional<GameDetails>& game, const std::string& error)> completion)
{
    auto task = std::make_shared<RALookupTask>();
    enqueue(task, [this, gameID, force, completion = std::move(completion)] {
        std::string error;
        std::optional<GameDetails> game;
        if (!RetroAchievementsService::shared().credentials()) {
            error = "Sign in to RetroAchievements first.";
        } else {
            // Forcing drops only the unlocks, which change as the user plays; the game record may
            // still come from its 12-hour cache.
            if (force) {
                std::lock_guard lock(lock_);
                unlocks_.erase(gameID);
            }
            game = details(gameID, &error);
        }
        return std::function<void()>([completion, game, error] { completion(game, error); });
    });
    return task;
}

// The body of a lookup thread: takes jobs from the front until the queue is empty, then ends. Idle
// threads are not kept; enqueue starts a new one when needed.
void RAInfoService::runLookups()
{
    vantile::platform::setCurrentThreadName("RA lookups");
    std::unique_lock lock(lock_);
    while (!lookups_.empty()) {
        auto job = std::move(lookups_.front());
        lookups_.pop_front();
        // Jobs take lock_ themselves and may wait on the network, so it is released while one
        // runs.
        lock.unlock();
        job();
        lock.lock();
    }
    // Counted out under the lock that the destructor's wait uses, so its wake-up cannot be missed.
    --lookupWorkers_;
    lookupsIdle_.notify_all();
}

namespace {
// Runs a reply processor; the failure message is the reply's, or the result code's text.
template <typename Response, typename Process, typename Destroy, typename Take>
bool processReply(const std::string& body, int status, Process process, Destroy destroy, Take take,
                  std::string* error)
{
    ach_api_server_response_t s{body.c_str(), body.size(), status};
    // Zeroed so that a processor that stops early leaves null pointers for the error text and the
    // destroy call below.
    Response r{};
    int result = process(&r, &s);
    // Both must hold: the reply could be parsed, and the service itself reported success.
    bool ok = result == ACH_OK && r.response.succeeded;
    if (ok)
        take(r);
    else if (error)
        *error = r.response.error_message ? r.response.error_message : ach_error_str(result);
    destroy(&r);
    return ok;
}
}  // namespace

void RAInfoService::saveGame(const RAGameInfo& game)
{
    // A record that cannot be encoded is simply not written; the copy in games_ still serves until
    // it expires.
    if (auto encoded = toJSON(game))
        saveJSON("Games/" + std::to_string(game.gameID) + ".json", encoded->dump());
}

// Looks in memory, then in the game's own cache file, then asks the server, and stores what it
// finds in the faster places. A record counts as fresh from 0 to just under 43200 seconds; one
// dated in the future is refused, so a clock set back cannot keep it alive.
std::optional<RAGameInfo> RAInfoService::gameInfo(int64_t gameID, std::string* error)
{
    auto creds = RetroAchievementsService::shared().credentials();
    if (!creds) {
        if (error)
            *error = "Sign in to RetroAchievements first.";
        return std::nullopt;
    }
    // A game record is asked again after 12 hours.
    constexpr double maxAge = 43200;
    double now;
    {
        std::lock_guard lock(lock_);
        now = clock_();
        if (auto it = games_.find(gameID); it != games_.end() && now - it->second.fetched < maxAge &&
                                            now - it->second.fetched >= 0)
            return it->second;
    }
    // The qualified name is needed because this method hides the JSON parser of the same name. A
    // missing or damaged file parses to none, and a file holding another game's id is passed over;
    // both lead to a new request.
    if (auto cached = achievements::gameInfo(readJSON(folder_ / "Games" / (std::to_string(gameID) + ".json")));
        cached && cached->gameID == gameID && now - cached->fetched < maxAge && now - cached->fetched >= 0) {
        std::lock_guard lock(lock_);
        // Keeps the fetch time from the file, so moving a record into memory does not restart its
        // 12 hours.
        games_[gameID] = *cached;
        return cached;
    }
    auto server = RetroAchievementsService::shared().serverHost();
    ach_api_host_t host{server ? server->c_str() : nullptr, nullptr};
    // The parameters only point into creds and server, so both must outlive the building of the
    // request.
    ach_api_fetch_game_sets_request_t params{creds->username.c_str(), creds->token.c_str(),
                                             static_cast<uint32_t>(gameID), nullptr};
    ach_api_request_t request;
    int built = ach_api_init_fetch_game_sets_request_hosted(&request, &params, &host);
    auto reply = send(request, built, error);
    if (!reply)
        return std::nullopt;
    RAGameInfo game;
    bool ok = processReply<ach_api_fetch_game_sets_response_t>(
        reply->body, reply->status, ach_api_process_fetch_game_sets_server_response,
        ach_api_destroy_fetch_game_sets_response,
        [&](const ach_api_fetch_game_sets_response_t& r) {
            game.gameID = r.id;
            game.title = r.title ? r.title : "";
            game.consoleID = r.console_id;
            game.imageURL = absoluteURL(r.image_url);
            for (uint32_t i = 0; i < r.num_sets; ++i) {
                const auto& set = r.sets[i];
                // Null texts from the service become empty ones, since building a std::string from
                // null is undefined. A set of type 0 is the core set.
                RAAchievementSetInfo info{set.id, set.title ? set.title : "", set.type == 0, {}};
                for (uint32_t j = 0; j < set.num_achievements; ++j) {
                    const auto& a = set.achievements[j];
                    // The values are matched to the fields of RAAchievementInfo by position, so a
                    // change in their order there must be repeated here. A type outside 0 to 3
                    // becomes standard instead of failing the whole game.
                    info.achievements.push_back(
                        {a.id, a.title ? a.title : "", a.description ? a.description : "", a.points,
                         absoluteURL(a.badge_url), absoluteURL(a.badge_locked_url), double(a.rarity),
                         double(a.rarity_hardcore), achievementKind(a.type).value_or(RAAchievementKind::standard),
                         a.category == 5});
                }
                game.sets.push_back(std::move(info));
            }
        },
        error);
    if (!ok)
        return std::nullopt;
    // The time was read before the request, so the age includes the time spent waiting for the
    // reply.
    game.fetched = now;
    {
        std::lock_guard lock(lock_);
        games_[gameID] = game;
    }
    saveGame(game);
    return game;
}

// Fetches the softcore and the hardcore unlocks of one game with one request each. If either fails
// the result is none and nothing is cached, so half of the progress is never shown as all of it.
std::optional<RAUserProgress> RAInfoService::earned(int64_t gameID, std::string* error)
{
    auto creds = RetroAchievementsService::shared().credentials();
    if (!creds) {
        if (error)
            *error = "Sign in to RetroAchievements first.";
        return std::nullopt;
    }
    double now;
    {
        std::lock_guard lock(lock_);
        now = clock_();
        // Unlocks are asked again after a minute.
        if (auto it = unlocks_.find(gameID);
            it != unlocks_.end() && now - it->second.date >= 0 && now - it->second.date < 60)
            return it->second.value;
    }
    auto server = RetroAchievementsService::shared().serverHost();
    ach_api_host_t host{server ? server->c_str() : nullptr, nullptr};
    RAUserProgress out;
    for (bool hardcore : {false, true}) {
        ach_api_fetch_user_unlocks_request_t params{creds->username.c_str(), creds->token.c_str(),
                                                    static_cast<uint32_t>(gameID), hardcore ? 1u : 0u};
        ach_api_request_t request;
        int built = ach_api_init_fetch_user_unlocks_request_hosted(&request, &params, &host);
        auto reply = send(request, built, error);
        if (!reply)
            return std::nullopt;
        // The first pass fills the softcore set and the second the hardcore one; a set also
        // absorbs an id that the reply repeats.
        auto& into = hardcore ? out.hardcore : out.softcore;
        if (!processReply<ach_api_fetch_user_unlocks_response_t>(
                reply->body, reply->status, ach_api_process_fetch_user_unlocks_server_response,
                ach_api_destroy_fetch_user_unlocks_response,
                [&](const ach_api_fetch_user_unlocks_response_t& r) {
                    for (uint32_t i = 0; i < r.num_achievement_ids; ++i)
                        into.insert(r.achievement_ids[i]);
                },
                error))
            return std::nullopt;
    }
    std::lock_guard lock(lock_);
    // Dated with the time from before the two requests, so the minute starts there and not when
    // the replies arrived.
    unlocks_[gameID] = {out, now};
    return out;
}

// Fetches the user's counts for every game of one console. It neither reads nor fills the cache;
// performPlayedGames does both around this call.
std::optional<std::vector<RAInfoService::ProgressEntry>> RAInfoService::fetchProgress(int64_t console,
                                                                                      const Credentials& creds,
                                                                                      std::string* error)
{
    auto server = RetroAchievementsService::shared().serverHost();
    ach_api_host_t host{server ? server->c_str() : nullptr, nullptr};
    ach_api_fetch_all_user_progress_request_t params{creds.username.c_str(), creds.token.c_str(),
                                                     static_cast<uint32_t>(console)};
    ach_api_request_t request;
    // The request is built while the arguments are evaluated, and send receives it by reference,
    // so it is complete before send reads it.
    auto reply = send(request, ach_api_init_fetch_all_user_progress_request_hosted(&request, &params, &host), error);
    if (!reply)
        return std::nullopt;
    std::vector<ProgressEntry> entries;
    if (!processReply<ach_api_fetch_all_user_progress_response_t>(
            reply->body, reply->status, ach_api_process_fetch_all_user_progress_server_response,
            ach_api_destroy_fetch_all_user_progress_response,
            [&](const ach_api_fetch_all_user_progress_response_t& r) {
                for (uint32_t i = 0; i < r.num_entries; ++i)
                    entries.push_back({r.entries[i].game_id, r.entries[i].num_achievements,
                                       r.entries[i].num_unlocked_achievements,
                                       r.entries[i].num_unlocked_achievements_hardcore});
            },
            error))
        return std::nullopt;
    return entries;
}

std::optional<std::map<int64_t, RAInfoService::RAGameTitle>> RAInfoService::fetchTitles(
    const std::vector<int64_t>& ids, std::string* error)
{
    auto server = RetroAchievementsService::shared().serverHost();
    ach_api_host_t host{server ? server->c_str() : nullptr, nullptr};
    // The service takes 32-bit ids; this copy must live until the request is built from its
    // pointer.
    std::vector<uint32_t> list(ids.begin(), ids.end());
    ach_api_fetch_game_titles_request_t params{list.data(), static_cast<uint32_t>(list.size())};
    ach_api_request_t request;
    auto reply = send(request, ach_api_init_fetch_game_titles_request_hosted(&request, &params, &host), error);
    if (!reply)
        return std::nullopt;
    std::map<int64_t, RAGameTitle> titles;
    if (!processReply<ach_api_fetch_game_titles_response_t>(
            reply->body, reply->status, ach_api_process_fetch_game_titles_server_response,
            ach_api_destroy_fetch_game_titles_response,
            [&](const ach_api_fetch_game_titles_response_t& r) {
                // Keyed by the id in the reply and not by position, so titles may come in any
                // order. An id the reply leaves out gets no entry and stays missing.
                for (uint32_t i = 0; i < r.num_entries; ++i)
                    titles[r.entries[i].game_id] = {r.entries[i].title ? r.entries[i].title : "",
                                                    absoluteURL(r.entries[i].image_url)};
            },
            error))
        return std::nullopt;
    return titles;
}

// Builds the list of played games in three steps: counts per console, titles still unknown, then
// the joined and sorted records. Single failures are tolerated: a failed console is listed in
// failedConsoles and a failed batch of titles leaves placeholder names. Only a missing sign-in, a
// cancelled task or the failure of all consoles gives none.
std::optional<RAPlayedGames> RAInfoService::performPlayedGames(const std::vector<int64_t>& consoles, bool force,
                                                               const RALookupTask& task,
                                                               const std::function<void(int, int)>& progress,
                                                               std::string* error)
{
    auto fail = [&](std::string message) -> std::optional<RAPlayedGames> {
        if (error)
            *error = std::move(message);
        return std::nullopt;
    };
    auto stored = RetroAchievementsService::shared().credentials();
    if (!stored)
        return fail("Sign in to RetroAchievements to see your games.");
    Credentials creds{stored->username, stored->token};
    std::vector<std::pair<int64_t, ProgressEntry>> gathered;
    std::vector<int64_t> failed;
    std::string lastError;
    const int total = static_cast<int>(consoles.size());
    for (int i = 0; i < total; ++i) {
        int64_t console = consoles[i];
        if (task.cancelled())
            return fail("Cancelled");
        // Reports how many consoles are behind us, before the next one starts: three consoles give
        // 0, 1 and 2 of 3, and the completion marks the end.
        if (progress)
            vantile::platform::mainExecutor().post([progress, i, total] { progress(i, total); });
        std::optional<std::vector<ProgressEntry>> entries;
        {
            std::lock_guard lock(lock_);
            auto it = consoleProgress_.find(console);
            double age = clock_() - (it == consoleProgress_.end() ? 0 : it->second.date);
            // The stored counts serve for five minutes and only for the same user, so after a
            // change of account the other user's progress is not shown.
            if (!force && it != consoleProgress_.end() && it->second.user == creds.username && age >= 0 && age < 300)
                entries = it->second.entries;
        }
        if (!entries) {
            std::string message;
            entries = fetchProgress(console, creds, &message);
            // The loop goes on, so one console that cannot be fetched does not cost the others.
            if (!entries) {
                failed.push_back(console);
                lastError = message;
                continue;
            }
            std::lock_guard lock(lock_);
            consoleProgress_[console] = {clock_(), creds.username, *entries};
        }
        for (const auto& e : *entries)
            gathered.emplace_back(console, e);
    }
    // With no consoles at all the test on total lets an empty list through as a success, where 0
    // == 0 alone would report an error.
    if (total > 0 && static_cast<int>(failed.size()) == total)
        return fail(lastError.empty() ? "RetroAchievements could not be reached." : lastError);

    std::vector<int64_t> missing;
    {
        std::lock_guard lock(lock_);
        // Keeps an id that occurs more than once from being asked for twice in the batches below.
        std::set<int64_t> seen;
        for (const auto& [console, e] : gathered)
            if (!titles_.count(e.gameID) && seen.insert(e.gameID).second)
                missing.push_back(e.gameID);
    }
    // 120 missing titles make batches of 50, 50 and 20; std::min stops the last one at the end of
    // the list.
    for (size_t start = 0; start < missing.size(); start += 50) {
        if (task.cancelled())
            return fail("Cancelled");
        std::vector<int64_t> batch(missing.begin() + start, missing.begin() + std::min(missing.size(), start + 50));
        // A failed batch only costs its titles; they are asked again next time.
        if (auto titles = fetchTitles(batch, nullptr)) {
            {
                std::lock_guard lock(lock_);
                for (auto& [id, title] : *titles)
                    titles_[id] = title;
            }
            // Written with its enum name because the local variable titles hides the plain one.
            scheduleSave(SaveKind::titles);
        }
    }
    RAPlayedGames out;
    {
        std::lock_guard lock(lock_);
        for (const auto& [console, e] : gathered) {
            // Starts with a placeholder such as "Game 77", which is replaced when a title is
            // known.
            RAPlayedGame game{e.gameID, "Game " + std::to_string(e.gameID), console, std::nullopt,
                              e.achievements, e.unlocked, e.unlockedHardcore};
            if (auto it = titles_.find(e.gameID); it != titles_.end()) {
                game.title = it->second.title;
                game.imageURL = it->second.imageURL;
            }
            out.games.push_back(std::move(game));
        }
        out.fetched = clock_();
    }
    // Games that compare equal keep the order in which they were gathered, so the list does not
    // shift between refreshes.
    std::stable_sort(out.games.begin(), out.games.end(), playedGameOrder);
    out.failedConsoles = std::move(failed);
    return out;
}

std::shared_ptr<RALookupTask> RAInfoService::playedGames(
    std::vector<int64_t> consoles, bool force, std::function<void(int done, int total)> progress,
    std::function<void(const std::optional<RAPlayedGames>& games, const std::string& error)> completion)
{
    auto task = std::make_shared<RALookupTask>();
    enqueue(task, [this, task, consoles = std::move(consoles), force, progress = std::move(progress),
                   completion = std::move(completion)]() mutable {
        // Sorting brings equal ids together so that unique can remove them: {7, 3, 7} becomes {3,
        // 7}. A console left in twice would have its games listed twice. The lambda is mutable
        // because it changes its own copy.
        std::sort(consoles.begin(), consoles.end());
        consoles.erase(std::unique(consoles.begin(), consoles.end()), consoles.end());
        // The task outlives every progress report: each holds it.
        std::function<void(int, int)> report;
        // The task is tested when a report runs on the main executor, so reports already posted at
        // the time of cancelling are dropped. Without a progress function report stays empty, and
        // performPlayedGames posts nothing.
        if (progress)
            report = [task, progress](int done, int total) {
                if (!task->cancelled())
                    progress(done, total);
            };
        std::string error;
        auto games = performPlayedGames(consoles, force, *task, report, &error);
        return std::function<void()>([completion, games, error] { completion(games, error); });
    });
    return task;
}

void RAInfoService::forgetProgress(int64_t gameID)
{
    std::vector<std::function<void(int64_t)>> observers;
    {
        std::lock_guard lock(lock_);
        // Zero stands for all games; another id drops the unlocks of that game alone, and the next
        // call to earned asks the server again.
        if (gameID == 0)
            unlocks_.clear();
        else
            unlocks_.erase(gameID);
        // Copied under the lock and called later without it, so an observer may use the service or
        // register another one.
        observers = observers_;
    }
    vantile::platform::mainExecutor().post([observers, gameID] {
        for (auto& o : observers)
            o(gameID);
    });
}

int RAInfoService::observeProgressChanges(std::function<void(int64_t gameID)> observer)
{
    std::lock_guard lock(lock_);
    observers_.push_back(std::move(observer));
    // The number is the count after adding, so the first observer gets 1.
    return static_cast<int>(observers_.size());
}

}  // namespace achievements
