/*
 * Finds a system's picture in memory, then on disk, then through the service, and picks the games
 * whose covers stand for a shelf or system. A download first needs the list of picture addresses,
 * which is kept in memory once it has been read. One mutex guards that list and the table of
 * running fetches, but it is released before any request, so callers wait on shared futures
 * instead. The cover functions below keep no state.
 */
#include "app/library/SystemArt.hpp"

#include "app/library/LibraryStore.hpp"
#include "app/base/AppPaths.hpp"
#include "platform/Files.hpp"
#include "platform/Keychain.hpp"

#include <set>

namespace vantile::library {

namespace fs = std::filesystem;

// The same words are the key into the service's list, the folder on disk and the end of the memory
// key, so all three must change together.
const char* kindName(SystemArtKind kind) { return kind == SystemArtKind::photo ? "photo" : "background"; }

SystemArt::Environment SystemArt::standardEnvironment() {
    return {AppPaths::applicationSupport() / "Vantile" / "Media", &ScreenScraper::shared(),
            &platform::HTTPClient::shared(), &WaitClock::system(), 300};
}

SystemArt& SystemArt::shared() {
    static SystemArt art(standardEnvironment());
    return art;
}

SystemArt::SystemArt(Environment environment) : env_(std::move(environment)) {}

fs::path SystemArt::file(const GameSystem& system, SystemArtKind kind, const char* extension) const {
    return env_.folder / kindName(kind) / (system.id + extension);
}

std::optional<ScreenScraper::SystemMap> SystemArt::systemList() {
    std::shared_future<std::optional<ScreenScraper::SystemMap>> future;
    bool mine = false;
    {
        std::lock_guard lock(lock_);
        if (addresses_) return addresses_;
        // With a hold of 300, a failure at second 1000 makes calls before second 1300 return empty
        // without a request. Without a clock there is no hold.
        if (failedAt_ && env_.clock && env_.clock->now() - *failedAt_ < env_.listHold) return std::nullopt;
        if (!asking_) {
            ScreenScraper* scraper = env_.scraper;
            // Deferred, so nothing runs while the lock is held; the request starts at get(), after
            // the lock is released.
            asking_ = std::async(std::launch::deferred, [scraper]() -> std::optional<ScreenScraper::SystemMap> {
                          if (!scraper) return std::nullopt;
                          return scraper->systemPictures({"background", "photo"});
                      }).share();
            mine = true;
        }
        future = *asking_;
    }
    auto result = future.get();  // the deferred request runs in the first caller
    // Only the call that created the request records its outcome. Waiting calls hold their own
    // copy of the shared future, so resetting asking_ doesn't disturb them.
    if (mine) {
        std::lock_guard lock(lock_);
        asking_.reset();
        if (result) addresses_ = result;
        else failedAt_ = env_.clock ? env_.clock->now() : 0;
    }
    return result;
}

PicturePtr SystemArt::fetch(const GameSystem& system, SystemArtKind kind) {
    auto list = systemList();
    std::optional<std::string> address;
    if (list) {
        if (auto s = list->find(system.screenScraperID); s != list->end())
            if (auto k = s->second.find(kindName(kind)); k != s->second.end()) address = k->second;
    }
    if (!address) {
        if (systemList()) {  // the list was had and names no such picture
            // The empty .none file makes later picture() calls return null without a request. When
            // there is no list nothing is written, so the picture can be asked for again.
            std::error_code ec;
            fs::create_directories(env_.folder / kindName(kind), ec);
            platform::writeFileAtomically(file(system, kind, ".none"), std::vector<uint8_t>{});
        }
        return nullptr;
    }
    // For a photo, "p" becomes "p?maxwidth=640" and "p?id=3" becomes "p?id=3&maxwidth=640".
    std::string sized = *address + (address->find('?') == std::string::npos ? "?" : "&") + "maxwidth=" +
                        (kind == SystemArtKind::photo ? "640" : "960");
    if (!env_.scraper || !env_.http) return nullptr;
    auto url = env_.scraper->mediaURL(sized, platform::Keychain::get("ScreenScraper User"),
                                      platform::Keychain::get("ScreenScraper Password"));
    if (!url) return nullptr;
    platform::HTTPRequest request;
    request.url = *url;
    request.maxBody = maxPictureBytes;
    request.timeout = 60;
    auto response = env_.http->get(request);
    if (!response.ok() || response.status != 200) return nullptr;
    // Decoded before it is saved, so a reply with status 200 that isn't a picture never becomes an
    // .img file.
    auto picture = decodePicture(response.body);
    if (!picture) return nullptr;
    platform::writeFileAtomically(file(system, kind, ".img"), response.body);
    return std::make_shared<const Picture>(std::move(*picture));
}

PicturePtr SystemArt::picture(const GameSystem& system, SystemArtKind kind) {
    if (system.screenScraperID == 0) return nullptr;
    std::string key = system.id + "/" + kindName(kind);
    if (auto p = memory_.get(key)) return p;
    // A file that doesn't decode is passed over, and a successful fetch further down replaces it.
    if (auto bytes = platform::readFile(file(system, kind, ".img"))) {
        if (auto p = decodePicture(*bytes)) {
            auto shared = std::make_shared<const Picture>(std::move(*p));
            memory_.put(key, shared);
            return shared;
        }
    }
    std::error_code ec;
    if (fs::exists(file(system, kind, ".none"), ec)) return nullptr;
    std::promise<PicturePtr> promise;
    {
        std::unique_lock lock(lock_);
        if (auto it = inFlight_.find(key); it != inFlight_.end()) {
            auto future = it->second;
            // The lock must go before the wait: the fetching thread needs it to erase its entry
            // before it sets the value, so waiting with it held would deadlock.
            lock.unlock();
            return future.get();
        }
        inFlight_[key] = promise.get_future().share();
    }
    PicturePtr result = fetch(system, kind);
    // Stored before the entry is erased, so a call arriving after the erase can find it in memory.
    // A null result is not stored.
    if (result) memory_.put(key, result);
    {
        std::lock_guard lock(lock_);
        inFlight_.erase(key);
    }
    promise.set_value(result);
    return result;
}

// ---- covers ----

std::optional<Game> showcaseGame(const GameSystem& system, const std::vector<Game>& games) {
    // Prefixes are the outer loop, so their order beats the order of the games: with prefixes "B",
    // "A" and games "A1", "B1", the choice is "B1".
    for (const auto& prefix : system.showcase)
        for (const auto& g : games)
            if (g.canonical.value_or("").starts_with(prefix)) return g;
    return std::nullopt;
}

std::vector<Game> covers(const CoverSource& source, const std::string& shelfID) {
    auto firstSix = [](std::vector<Game> list) {
        if (list.size() >= 7) list.resize(6);
        return list;
    };
    if (shelfID == "all") {
        std::vector<Game> chosen;
        for (const auto& system : source.systems) {
            auto it = source.games.find(system.id);
            if (it == source.games.end() || it->second.empty()) continue;
            chosen.push_back(showcaseGame(system, it->second).value_or(it->second.front()));
            if (chosen.size() == 6) break;
        }
        return chosen;
    }
    if (shelfID == "favorites") return firstSix(source.favorites);
    if (shelfID == "lastplayed") return firstSix(source.lastPlayed);
    if (shelfID == "playlists") {
        std::vector<Game> all;
        std::set<std::string> seen;
        // A game in several playlists is taken once, at its first place: [a, b] and [b, c] give a,
        // b, c.
        for (const auto& list : source.playlists)
            for (const auto& g : list)
                if (seen.insert(g.id).second) all.push_back(g);
        return firstSix(all);
    }
    return {};
}

std::vector<Game> covers(const LibraryStore& library, const std::string& shelfID) {
    CoverSource source;
    source.systems = library.systems();
    source.games = library.games();
    source.favorites = library.favorites();
    source.lastPlayed = library.lastPlayed();
    for (const auto& p : library.playlists()) source.playlists.push_back(library.games(p));
    return covers(source, shelfID);
}

PicturePtr showcase(const LibraryStore& library, const GameSystem& system, BoxArt& art) {
    auto games = library.games(system);
    auto chosen = showcaseGame(system, games);
    if (!chosen) {
        // Games without a canonical name are passed over; if no game has one, the result is null.
        for (const auto& g : games)
            if (g.canonical) {
                chosen = g;
                break;
            }
    }
    if (!chosen) return nullptr;
    return art.image(*chosen, ArtKind::snap);
}

}  // namespace vantile::library
