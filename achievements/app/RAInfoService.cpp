// The information service: lookups with disk caches of their own.
#include "achievements/app/RAInfoService.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "achievements/app/RAConsole.hpp"
#include "achievements/app/RetroAchievements.hpp"
#include "achievements/hash/Hash.hpp"
#include "emukit/ROMImage.hpp"
#include "emukit/ROMLoader.hpp"
#include "platform/Files.hpp"
#include "platform/Threads.hpp"

namespace achievements {

using namespace vantile::ach;
using nlohmann::json;

namespace {
// A missing file gives null and text that does not parse gives a discarded value, because parse is
// told not to throw. Neither is an object, so callers can treat both as an empty cache with one
// is_object() test.
json readJSON(const std::filesystem::path& file)
{
    auto bytes = vantile::platform::readFile(file);
    if (!bytes)
        return json();
    return json::parse(bytes->begin(), bytes->end(), nullptr, false);
}

// Accepts exactly 32 lowercase hexadecimal digits; uppercase digits are refused. The constructor
// uses it to judge hashes read back from disk.
bool isHash(const std::string& text)
{
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
}  // namespace

RAInfoService& RAInfoService::shared()
{
    // Allocated once and not deleted, so the destructor, which waits for running lookups, does not
    // run for this instance at program exit.
    static RAInfoService* service = [] {
        std::filesystem::path base;
        // A variable that is set but empty counts as unset here, so the search goes on to HOME and
        // then to the temporary folder.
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

// Reads the three cache files into memory once. Later lookups work on the maps, and each save
// writes a whole map back over its file.
RAInfoService::RAInfoService(std::filesystem::path folder) : folder_(std::move(folder))
{
    clock_ = [] {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    // Damaged cache files or entries are ignored; they are replaced by the next save.
    json hashes = readJSON(folder_ / "hashes.json");
    if (hashes.is_object())
        for (auto& [key, list] : hashes.items()) {
            // The prefix must match the one hashCandidates() puts in front of its keys. If the
            // key's form changes, change the prefix in both places, or old entries will stay in
            // the file unused.
            if (key.rfind("2|", 0) != 0 || !list.is_array())  // older key forms are dropped
                continue;
            std::vector<Candidate> candidates;
            // The object test has to come first, since indexing a string or number by name would
            // throw. On this non-const value a missing member is created as null, which then fails
            // the type test.
            for (auto& c : list)
                if (c.is_object() && c["hash"].is_string() && isHash(c["hash"].get<std::string>()) &&
                    c["console"].is_number_unsigned())
                    candidates.push_back({c["hash"].get<std::string>(), c["console"].get<uint32_t>()});
            // A list is kept whole or not at all. If one of three entries is damaged, two
            // candidates remain, 2 differs from 3, and the key is dropped so that the file is
            // hashed again. A shortened list would otherwise pass for the full answer.
            if (!candidates.empty() && candidates.size() == list.size())
                candidates_[key] = std::move(candidates);
        }
    json ids = readJSON(folder_ / "gameids.json");
    if (ids.is_object())
        for (auto& [hash, record] : ids.items())
            if (record.is_object() && record["id"].is_number_integer() && record["date"].is_number_integer())
                gameIDs_[hash] = {record["id"].get<int64_t>(), record["date"].get<int64_t>()};
    json titles = readJSON(folder_ / "titles.json");
    if (titles.is_object())
        for (auto& [id, title] : titles.items())
            if (title.is_string())
                titles_[std::atoll(id.c_str())] = title.get<std::string>();
}

// Worker threads are detached and use this object, so it must outlive them. Waiting jobs are
// discarded, while jobs already running are waited for, including a network request in progress.
// The wait releases lock_, which those jobs need in order to finish.
RAInfoService::~RAInfoService()
{
    std::unique_lock lock(lock_);
    lookups_.clear();
    lookupsIdle_.wait(lock, [this] { return lookupWorkers_ == 0; });
}

// The clock is replaced under lock_ because gameID() and progress() call it while holding that
// lock. For the same reason a test clock must not call back into the service.
void RAInfoService::setClockForTesting(std::function<int64_t()> clock)
{
    std::lock_guard lock(lock_);
    clock_ = std::move(clock);
}

// The caller must hold lock_, since this walks candidates_ and does not lock by itself; the mutex
// is not recursive.
void RAInfoService::saveCandidates()
{
    json all = json::object();
    for (auto& [key, list] : candidates_) {
        json items = json::array();
        for (auto& c : list)
            items.push_back({{"hash", c.hash}, {"console", c.console}});
        all[key] = items;
    }
    saveJSON("hashes.json", all.dump());
}

// Needs lock_ held by the caller, like saveCandidates(). Unknown hashes are written too, with id
// 0, so their one-day wait survives a restart.
void RAInfoService::saveGameIDs()
{
    json all = json::object();
    for (auto& [hash, record] : gameIDs_)
        all[hash] = {{"id", record.id}, {"date", record.date}};
    saveJSON("gameids.json", all.dump());
}

// The name is relative to folder_ and may contain a subfolder, as in progress(), which creates
// that subfolder beforehand. Nothing here takes lock_, so it can be called with or without it.
void RAInfoService::saveJSON(const std::string& name, const std::string& text)
{
    vantile::platform::writeFileAtomically(folder_ / name,
                                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                                    text.size()));
}

// Takes the result of the request's init function as `built`, so a request that could not be built
// is released and reported in the same place as one that could not be sent. It blocks until the
// answer arrives, so callers must not hold lock_ across it.
std::optional<RAInfoService::Reply> RAInfoService::send(ach_api_request_t& request, int built, std::string* error)
{
    if (built != ACH_OK) {
        ach_api_destroy_request(&request);
        if (error)
            *error = ach_error_str(built);
        return std::nullopt;
    }
    // The request owns these strings, so they are copied before it is destroyed. A null body or
    // content type stays an empty optional, which keeps it distinct from an empty string.
    std::string url = request.url ? request.url : "";
    std::optional<std::string> post, type;
    if (request.post_data)
        post = request.post_data;
    if (request.content_type)
        type = request.content_type;
    ach_api_destroy_request(&request);
    auto [status, body] = RANetwork::shared().sendAndWait(url, post, type);
    // Just this status is treated as having no answer. Other statuses, HTTP errors among them, go
    // back with their body so that the caller's process function can take the server's own message
    // from it.
    if (status == -2) {
        if (error)
            *error = "RetroAchievements could not be reached.";
        return std::nullopt;
    }
    return Reply{status, std::string(body.begin(), body.end())};
}

// Answers from memory while the record is young enough, otherwise asks the server and stores the
// reply. The lock is held around the map accesses but not during the request, so two threads may
// ask for the same hash at once; the later reply then overwrites the earlier.
std::optional<int64_t> RAInfoService::gameID(const std::string& hash, std::string* error)
{
    {
        std::lock_guard lock(lock_);
        if (auto it = gameIDs_.find(hash); it != gameIDs_.end()) {
            int64_t age = clock_() - it->second.date;
            // A known game is asked again after 90 days, an unknown hash after a day.
            if (age >= 0 && age < (it->second.id >= 1 ? 90 * 86400 : 86400))
                return it->second.id;
        }
    }
    auto server = RetroAchievementsService::shared().serverHost();
    ach_api_host_t host{server ? server->c_str() : nullptr, nullptr};
    ach_api_resolve_hash_request_t params{nullptr, nullptr, hash.c_str()};
    ach_api_request_t request;
    int built = ach_api_init_resolve_hash_request_hosted(&request, &params, &host);
    auto reply = send(request, built, error);
    if (!reply)
        return std::nullopt;
    // This points into the reply's body without copying it, so `reply` has to stay alive until the
    // response has been processed.
    ach_api_server_response_t s{reply->body.c_str(), reply->body.size(), reply->status};
    ach_api_resolve_hash_response_t r{};
    int result = ach_api_process_resolve_hash_server_response(&r, &s);
    std::optional<int64_t> id;
    if (result == ACH_OK && r.response.succeeded) {
        id = r.game_id;
        std::lock_guard lock(lock_);
        // An id of 0 is stored as well, which keeps an unrecognised file from causing a request at
        // every lookup. Failed requests store nothing.
        gameIDs_[hash] = {*id, clock_()};
        saveGameIDs();
    } else if (error) {
        *error = r.response.error_message ? r.response.error_message : ach_error_str(result);
    }
    // The error message above belongs to the response, so it must be copied into the caller's
    // string before this call.
    ach_api_destroy_resolve_hash_response(&r);
    return id;
}

// Hashes the file once for each possible console and keeps the order of `consoles`, which decides
// the order in which perform() tries them. Results are stored under a key built from the path,
// size, modification time and console list.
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
    std::string key = "2|";
    key.append(path).append("|").append(std::to_string(size)).append("|").append(std::to_string(mtime)).append("|");
    // For /g/a.bin with size 1024, time 500 and consoles 7 and 9 the key is
    // "2|/g/a.bin|1024|500|7,9". Another console list, or the same one in another order, makes a
    // separate entry.
    for (size_t i = 0; i < consoles.size(); ++i)
        key.append(i ? "," : "").append(std::to_string(consoles[i]));
    {
        std::lock_guard lock(lock_);
        if (auto it = candidates_.find(key); it != candidates_.end())
            return it->second;
    }
    std::vector<Candidate> out;
    // Filled by the first console that hashes from memory and reused by the later ones. A list
    // made up of disc consoles never loads the file here; the hash function opens it by path.
    std::optional<std::vector<uint8_t>> loaded;
    for (uint32_t console : consoles) {
        // A cancelled run returns before the store below, so a partly built list does not end up
        // in the cache.
        if (task.cancelled())
            return {};
        // Room for the 32 digits and the terminating zero.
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
            // Each console works on its own copy, because the conversion differs by console and
            // `loaded` must stay unchanged for the next one.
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
    std::lock_guard lock(lock_);
    candidates_[key] = out;
    saveCandidates();
    return out;
}

// Works without an account and without the network. The task passed on is local and nobody else
// can cancel it, so the hashing runs to its end.
std::vector<RAInfoService::Candidate> RAInfoService::hashes(const std::string& path, const std::string& librarySystem)
{
    const auto& consoles = RAConsole::ids(librarySystem);
    if (consoles.empty())
        return {};
    RALookupTask never;
    return hashCandidates(path, consoles, never);
}

// Runs on a lookup worker and goes from cheap checks to costly ones: system, sign-in, hashing,
// then the server. An unsupported system or a missing sign-in is therefore reported without
// touching the file.
RAInfoService::Lookup RAInfoService::perform(const std::string& path, const std::string& librarySystem,
                                             const RALookupTask& task, bool hardcore)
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
    // Cancellation shares a result kind with a file that gave no hash. The two are not confused by
    // the user, since enqueue() does not deliver the result of a cancelled task.
    if (task.cancelled() || candidates.empty())
        return result(Kind::cannotIdentify);
    // The first candidate the server knows wins. With answers 0 and then 42, the second hash is
    // used and later ones are not asked. A request that fails ends the lookup at once, because
    // passing over that candidate could report a known game as unknown.
    for (const auto& c : candidates) {
        if (task.cancelled())
            return result(Kind::cannotIdentify);
        std::string error;
        auto id = gameID(c.hash, &error);
        if (!id)
            return result(Kind::failed, "", error);
        if (*id >= 1) {
            if (task.cancelled())
                return result(Kind::cannotIdentify);
            auto game = progress(*id, hardcore, &error);
            if (!game)
                return result(Kind::failed, "", error);
            if (task.cancelled())
                return result(Kind::cannotIdentify);
            Lookup found = result(Kind::found);
            found.game = std::move(game);
            return found;
        }
    }
    // Reached when each candidate was answered with 0. The hash of the first one is returned for
    // display, and candidates is known not to be empty from the check above.
    return result(Kind::unknownGame, candidates.front().hash);
}

// Splits a lookup in two: `work` runs on a worker thread and returns a closure, which then runs on
// the main executor. Neither that closure nor its wrapper refers to the service, so a delivery
// already posted remains valid if the service is destroyed.
void RAInfoService::enqueue(const std::shared_ptr<RALookupTask>& task, std::function<std::function<void()>()> work)
{
    std::lock_guard lock(lock_);
    lookups_.push_back([task, work = std::move(work)] {
        auto deliver = work();
        // Cancellation is tested here to spare the post, and again on the main executor, because
        // the task may be cancelled while the delivery waits there.
        if (task->cancelled())
            return;
        vantile::platform::mainExecutor().post([task, deliver] {
            if (!task->cancelled())
                deliver();
        });
    });
    // At most two lookups run at once.
    if (lookupWorkers_ < 2) {
        // Counted under the lock before the thread starts, so the destructor cannot see zero while
        // a worker is about to begin. Of three jobs queued quickly, the first two each start a
        // worker and the third waits until one of them is free.
        ++lookupWorkers_;
        std::thread([this] { runLookups(); }).detach();
    }
}

// Returns at once. The completion runs on the main executor, and not at all if the returned task
// is cancelled before then.
std::shared_ptr<RALookupTask> RAInfoService::lookup(const std::string& path, const std::string& librarySystem,
                                                    std::function<void(const Lookup&)> completion, bool hardcore)
{
    auto task = std::make_shared<RALookupTask>();
    enqueue(task, [this, task, path, librarySystem, completion = std::move(completion), hardcore] {
        auto result = perform(path, librarySystem, *task, hardcore);
        return std::function<void()>([completion, result] { completion(result); });
    });
    return task;
}

// The task is not handed to progress(), so cancelling stops the delivery but not the requests. The
// result still reaches the caches.
std::shared_ptr<RALookupTask> RAInfoService::details(
    int64_t gameID, bool force,
    std::function<void(const std::optional<GameProgress>& game, const std::string& error)> completion, bool hardcore)
{
    auto task = std::make_shared<RALookupTask>();
    enqueue(task, [this, gameID, force, completion = std::move(completion), hardcore] {
        // Forcing drops the unlocks of this one mode, so they are fetched anew. The stored game
        // record keeps its 12 hours, and the other mode keeps its entry.
        if (force) {
            std::lock_guard lock(lock_);
            unlocks_.erase({gameID, hardcore});
        }
        std::string error;
        auto game = progress(gameID, hardcore, &error);
        return std::function<void()>([completion, game, error] { completion(game, error); });
    });
    return task;
}

// Takes jobs in the order they were queued until none is left, then the thread ends. The empty
// test and the decrement happen under one hold of the lock, so a job queued afterwards sees the
// lower count and starts a new worker; it cannot be left without one.
void RAInfoService::runLookups()
{
    vantile::platform::setCurrentThreadName("RA lookups");
    std::unique_lock lock(lock_);
    while (!lookups_.empty()) {
        auto job = std::move(lookups_.front());
        lookups_.pop_front();
        // The lock must be released here: the job locks it again inside gameID(), hashCandidates()
        // and progress(), and the other worker and enqueue() need it meanwhile.
        lock.unlock();
        job();
        lock.lock();
    }
    --lookupWorkers_;
    // Notified with the lock still held, so the destructor cannot get past its wait and destroy
    // the condition variable during this call.
    lookupsIdle_.notify_all();
}

// Joins two parts with different lifetimes: the game record, cached on disk, and the user's
// unlocks, cached in memory. Either part may come from its cache while the other is fetched. Being
// signed in is required even when both are cached.
std::optional<RAInfoService::GameProgress> RAInfoService::progress(int64_t gameID, bool hardcore, std::string* error)
{
    auto creds = RetroAchievementsService::shared().credentials();
    if (!creds) {
        if (error)
            *error = "Sign in to RetroAchievements first";
        return std::nullopt;
    }
    auto server = RetroAchievementsService::shared().serverHost();
    ach_api_host_t host{server ? server->c_str() : nullptr, nullptr};
    GameProgress out;
    out.gameID = gameID;
    std::filesystem::path file = folder_ / "Games" / (std::to_string(gameID) + ".json");
    json cached = readJSON(file);
    int64_t now;
    {
        std::lock_guard lock(lock_);
        // Read once and used for both ages and both new records. Stored records are thus dated
        // from before their request, so the time spent waiting counts towards their age.
        now = clock_();
    }
    // A game record is asked again after 12 hours.
    auto fresh = [&](const json& record) {
        if (!record.is_object() || !record["fetched"].is_number())
            return false;
        // A record fetched at 1000 is still used at 44199, an age of 43199, and is asked again at
        // 44200. A date in the future gives a negative age and is refused.
        double age = double(now) - record["fetched"].get<double>();
        return age >= 0 && age < 43200;
    };
    // The id inside the file has to match as well as its name, so a record holding another game's
    // data is fetched again.
    if (cached.is_object() && cached.value("id", int64_t(0)) == gameID && cached["achievements"].is_array() &&
        fresh(cached)) {
        out.title = cached.value("title", "");
        for (auto& a : cached["achievements"])
            if (a.is_object())
                out.achievements.push_back({a.value("id", 0u), a.value("title", ""), a.value("description", ""),
                                            a.value("badge", ""), a.value("points", 0)});
    } else {
        ach_api_fetch_game_sets_request_t params{creds->username.c_str(), creds->token.c_str(),
                                                 static_cast<uint32_t>(gameID), nullptr};
        ach_api_request_t request;
        int built = ach_api_init_fetch_game_sets_request_hosted(&request, &params, &host);
        auto reply = send(request, built, error);
        if (!reply)
            return std::nullopt;
        ach_api_server_response_t s{reply->body.c_str(), reply->body.size(), reply->status};
        ach_api_fetch_game_sets_response_t r{};
        int result = ach_api_process_fetch_game_sets_server_response(&r, &s);
        if (result != ACH_OK || !r.response.succeeded) {
            if (error)
                *error = r.response.error_message ? r.response.error_message : ach_error_str(result);
            ach_api_destroy_fetch_game_sets_response(&r);
            return std::nullopt;
        }
        out.title = r.title ? r.title : "";
        json list = json::array();
        // Achievements from all sets of the game are joined into one list, in the server's order.
        for (uint32_t i = 0; i < r.num_sets; ++i)
            for (uint32_t j = 0; j < r.sets[i].num_achievements; ++j) {
                const auto& a = r.sets[i].achievements[j];
                // Skipped entries are left out of the returned list and the stored record alike,
                // so a cached answer holds the same achievements as a fresh one.
                if (a.category != 3)
                    continue;
                Achievement item{a.id, a.title ? a.title : "", a.description ? a.description : "",
                                 a.badge_url ? a.badge_url : "", static_cast<int>(a.points)};
                out.achievements.push_back(item);
                list.push_back({{"id", item.id}, {"title", item.title}, {"description", item.description},
                                {"badge", item.badgeURL}, {"points", item.points}});
            }
        // The strings of the response were copied into `out` and `list` above; nothing may read
        // `r` after this.
        ach_api_destroy_fetch_game_sets_response(&r);
        std::error_code ec;
        // Failing to create the folder is not reported as an error, since the achievements just
        // fetched can be returned without a stored record.
        std::filesystem::create_directories(file.parent_path(), ec);
        saveJSON("Games/" + std::to_string(gameID) + ".json",
                 json{{"id", gameID}, {"title", out.title}, {"achievements", list}, {"fetched", now}}.dump());
    }
    {
        std::lock_guard lock(lock_);
        // Unlocks are asked again after a minute.
        if (auto it = unlocks_.find({gameID, hardcore}); it != unlocks_.end() && now - it->second.date >= 0 &&
                                                          now - it->second.date < 60) {
            out.unlocked = it->second.ids;
            return out;
        }
    }
    ach_api_fetch_user_unlocks_request_t params{creds->username.c_str(), creds->token.c_str(),
                                                static_cast<uint32_t>(gameID), hardcore ? 1u : 0u};
    ach_api_request_t request;
    int built = ach_api_init_fetch_user_unlocks_request_hosted(&request, &params, &host);
    auto reply = send(request, built, error);
    if (!reply)
        return std::nullopt;
    ach_api_server_response_t s{reply->body.c_str(), reply->body.size(), reply->status};
    ach_api_fetch_user_unlocks_response_t r{};
    int result = ach_api_process_fetch_user_unlocks_server_response(&r, &s);
    if (result != ACH_OK || !r.response.succeeded) {
        if (error)
            *error = r.response.error_message ? r.response.error_message : ach_error_str(result);
        ach_api_destroy_fetch_user_unlocks_response(&r);
        return std::nullopt;
    }
    for (uint32_t i = 0; i < r.num_achievement_ids; ++i)
        out.unlocked.insert(r.achievement_ids[i]);
    ach_api_destroy_fetch_user_unlocks_response(&r);
    std::lock_guard lock(lock_);
    // Stored after a successful answer only, so a failure is tried again at the next call and not
    // remembered for a minute. A game with no unlocks is stored as an empty set.
    unlocks_[{gameID, hardcore}] = {out.unlocked, now};
    return out;
}

// Fetches the progress of every played game on one console, then asks in a single request for the
// titles not yet known. An empty list can mean either a failure or no games; `error` tells them
// apart when the first request fails.
std::vector<RAInfoService::PlayedGame> RAInfoService::playedGames(uint32_t consoleID, std::string* error)
{
    std::vector<PlayedGame> games;
    auto creds = RetroAchievementsService::shared().credentials();
    if (!creds) {
        if (error)
            *error = "Sign in to RetroAchievements first";
        return games;
    }
    auto server = RetroAchievementsService::shared().serverHost();
    ach_api_host_t host{server ? server->c_str() : nullptr, nullptr};
    ach_api_fetch_all_user_progress_request_t params{creds->username.c_str(), creds->token.c_str(), consoleID};
    ach_api_request_t request;
    // The init call is an argument, so it has filled `request` by the time the body of send()
    // reads it.
    auto reply = send(request, ach_api_init_fetch_all_user_progress_request_hosted(&request, &params, &host), error);
    if (!reply)
        return games;
    ach_api_server_response_t s{reply->body.c_str(), reply->body.size(), reply->status};
    ach_api_fetch_all_user_progress_response_t r{};
    int result = ach_api_process_fetch_all_user_progress_server_response(&r, &s);
    if (result != ACH_OK || !r.response.succeeded) {
        if (error)
            *error = r.response.error_message ? r.response.error_message : ach_error_str(result);
        ach_api_destroy_fetch_all_user_progress_response(&r);
        return games;
    }
    std::vector<uint32_t> missing;
    for (uint32_t i = 0; i < r.num_entries; ++i) {
        const auto& e = r.entries[i];
        games.push_back({e.game_id, "", static_cast<int>(e.num_achievements),
                         static_cast<int>(e.num_unlocked_achievements),
                         static_cast<int>(e.num_unlocked_achievements_hardcore)});
        std::lock_guard lock(lock_);
        // Titles have no expiry: one that is in titles_, from disk or from an earlier call, is not
        // asked for again.
        if (!titles_.count(e.game_id))
            missing.push_back(e.game_id);
    }
    ach_api_destroy_fetch_all_user_progress_response(&r);
    if (!missing.empty()) {
        ach_api_fetch_game_titles_request_t titles{missing.data(), static_cast<uint32_t>(missing.size())};
        ach_api_request_t tr;
        // Titles are an extra. If this request fails, the games are still returned with the titles
        // already known, and the others stay empty.
        if (auto t = send(tr, ach_api_init_fetch_game_titles_request_hosted(&tr, &titles, &host), error)) {
            ach_api_server_response_t ts{t->body.c_str(), t->body.size(), t->status};
            ach_api_fetch_game_titles_response_t tr2{};
            if (ach_api_process_fetch_game_titles_server_response(&tr2, &ts) == ACH_OK && tr2.response.succeeded) {
                std::lock_guard lock(lock_);
                // A null title is stored as an empty string, which counts as known from then on.
                for (uint32_t i = 0; i < tr2.num_entries; ++i)
                    titles_[tr2.entries[i].game_id] = tr2.entries[i].title ? tr2.entries[i].title : "";
                json all = json::object();
                for (auto& [id, title] : titles_)
                    all[std::to_string(id)] = title;
                saveJSON("titles.json", all.dump());
            }
            ach_api_destroy_fetch_game_titles_response(&tr2);
        }
    }
    std::lock_guard lock(lock_);
    for (auto& g : games)
        if (auto it = titles_.find(g.gameID); it != titles_.end())
            g.title = it->second;
    // Compares bytes, so uppercase letters come before lowercase ones and games without a title
    // come first.
    std::sort(games.begin(), games.end(), [](const PlayedGame& a, const PlayedGame& b) { return a.title < b.title; });
    return games;
}

// Touches the unlocks in memory only; game records on disk remain. Both modes are erased, as the
// caller gives no mode.
void RAInfoService::forgetProgress(int64_t gameID)
{
    std::vector<std::function<void(int64_t)>> observers;
    {
        std::lock_guard lock(lock_);
        if (gameID == 0)
            unlocks_.clear();
        else
            for (bool h : {false, true})
                unlocks_.erase({gameID, h});
        // The observers are copied so that they can be called later without lock_, which lets them
        // call back into the service. One registered after this point does not hear of this
        // change.
        observers = observers_;
    }
    // With 0 the observers receive 0 too, and have to take it as a change to every game.
    vantile::platform::mainExecutor().post([observers, gameID] {
        for (auto& o : observers)
            o(gameID);
    });
}

// Returns the observer's position counted from 1: the first gets 1, the second 2. Nothing is
// removed from the list, so these numbers stay unique.
int RAInfoService::observeProgressChanges(std::function<void(int64_t gameID)> observer)
{
    std::lock_guard lock(lock_);
    observers_.push_back(std::move(observer));
    return static_cast<int>(observers_.size());
}

}  // namespace achievements
