/*
 * Supplies a game's picture from memory, then from a JPEG on disk, then from the thumbnail server.
 * Calls go through image(), which lets one caller per key do the fetch while concurrent callers
 * wait on its future. Names the server answers with 404 are kept in missing_ and written to
 * missing.txt by a delayed thread, so they are not requested again in later runs. lock_ guards the
 * bookkeeping maps and saving_, and is released during disk and network work.
 */
#include "app/library/BoxArt.hpp"

#include "app/base/AppPaths.hpp"
#include "platform/Files.hpp"
#include "platform/ImageCodec.hpp"
#include "platform/UserDefaults.hpp"

#include <cstdio>
#include <fstream>

namespace vantile::library {

namespace fs = std::filesystem;

// These strings are part of the server URL, the cache folder and the keys saved in missing.txt, so
// changing one orphans stored pictures and entries.
const char* rawValue(ArtKind kind) {
    switch (kind) {
    case ArtKind::box: return "Named_Boxarts";
    case ArtKind::snap: return "Named_Snaps";
    case ArtKind::title: return "Named_Titles";
    }
    return "";
}

std::optional<ArtKind> artKind(const std::string& raw) {
    for (ArtKind k : {ArtKind::box, ArtKind::snap, ArtKind::title})
        if (raw == rawValue(k)) return k;
    return std::nullopt;
}

BoxArt::Environment BoxArt::standardEnvironment() {
    Environment env;
    env.folder = AppPaths::caches() / "BoxArt";
    env.http = &platform::HTTPClient::shared();
    // Read at each call, so a changed setting takes effect without building a new BoxArt.
    env.server = [] { return platform::UserDefaults::standard().string("Thumbnail Server").value_or(""); };
    env.clock = &WaitClock::system();
    return env;
}

BoxArt& BoxArt::shared() {
    static BoxArt art(standardEnvironment());
    return art;
}

BoxArt::BoxArt(Environment environment) : env_(std::move(environment)) {
    std::error_code ec;
    fs::create_directories(env_.folder, ec);
    if (auto bytes = platform::readFile(env_.folder / "missing.txt")) {
        std::string text(bytes->begin(), bytes->end());
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // writeMissing puts no newline after the last key, so the end of the text also ends a
            // line.
            if (end == std::string::npos) end = text.size();
            if (end > start) missing_.insert(text.substr(start, end - start));
            start = end + 1;
        }
    }
}

// The saver thread uses this object's members, so it must be joined before they are destroyed.
BoxArt::~BoxArt() {
    if (saver_.joinable()) {
        saver_.request_stop();  // the write happens at once
        saver_.join();
    }
}

// Requests no stop, so it waits out the save delay as well as the write.
void BoxArt::waitForSaves() {
    if (saver_.joinable()) saver_.join();
}

std::string BoxArt::name(const Game& game) { return game.canonical ? *game.canonical : game.fileTitle(); }

// Replaces single ASCII bytes, which leaves multi-byte UTF-8 characters intact: "Q*bert: A/B"
// becomes "Q_bert_ A_B". With "/" gone, a name cannot add a path level.
std::string BoxArt::safeName(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (std::string_view("&*/:`<>?\\|\"").find(c) != std::string_view::npos) c = '_';
    return s;
}

std::string BoxArt::key(const GameSystem& system, ArtKind kind, const std::string& name) {
    return system.id + "/" + rawValue(kind) + "/" + name;
}

std::optional<std::string> BoxArt::address(const std::string& server, const GameSystem& system, ArtKind kind,
                                           const std::string& name) {
    if (server.empty() || system.thumbnails.empty()) return std::nullopt;
    std::string base = server;
    if (base.find("://") == std::string::npos) base = "https://" + base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto parts = platform::parseURL(base);
    if (!parts || parts->scheme != "https") return std::nullopt;
    // The sets differ in "/": the system's thumbnail path may hold several components, while the
    // picture name must stay one.
    const std::string pathAllowed = "!$&'()*+,-./:;=@_~";
    const std::string nameAllowed = "!$&'()*+,-.:;=@_~";
    std::string url = base + "/" + platform::percentEncode(system.thumbnails, pathAllowed) + "/" + rawValue(kind) +
                      "/" + platform::percentEncode(safeName(name), nameAllowed) + ".png";
    if (!platform::parseURL(url)) return std::nullopt;
    return url;
}

// An empty string is a valid result and means no server; nullopt means the text was refused, and
// then why is set. For example, " host:8443/ " is trimmed to "host:8443" before the scheme is put
// in front.
std::optional<std::string> BoxArt::serverSetting(const std::string& typed, std::string& why) {
    size_t first = typed.find_first_not_of(" \t"), last = typed.find_last_not_of(" \t");
    if (first == std::string::npos) return std::string();
    std::string host = typed.substr(first, last - first + 1);
    if (host.rfind("https://", 0) == 0) host = host.substr(8);
    while (!host.empty() && host.back() == '/') host.pop_back();
    // The https prefix is already gone, so a remaining "://" belongs to another scheme.
    if (host.find("://") != std::string::npos) {
        why = "Only an https server can be used.";
        return std::nullopt;
    }
    if (host.empty() || host.find_first_of("/?#@ \t\\") != std::string::npos) {
        why = "Type the server's host name only, as thumbs.example.org or thumbs.example.org:8443.";
        return std::nullopt;
    }
    auto parts = platform::parseURL("https://" + host);
    if (!parts || parts->scheme != "https") {
        why = "That is no host name.";
        return std::nullopt;
    }
    return "https://" + host;
}

// A file on disk that does not decode falls through to the download, which then replaces it.
BoxArt::Outcome BoxArt::fetch(const fs::path& file, const GameSystem& system, ArtKind kind, const std::string& name,
                              PicturePtr& picture) {
    if (auto bytes = platform::readFile(file)) {
        if (auto p = decodePicture(*bytes)) {
            picture = std::make_shared<const Picture>(std::move(*p));
            return Outcome::picture;
        }
    }
    auto url = address(env_.server ? env_.server() : "", system, kind, name);
    if (!url || !env_.http) return Outcome::failed;
    platform::HTTPRequest request;
    request.url = *url;
    request.timeout = env_.timeout;
    request.maxBody = maxPictureBytes;
    request.followRedirects = true;  // no credentials on this server
    // The slot covers the transfer alone, so decoding and scaling do not hold up other downloads.
    requests_.acquire();
    auto response = env_.http->get(request);
    requests_.release();
    if (!response.ok()) return Outcome::failed;
    // Kept apart from other failures because image() records a 404 lastingly, but holds the rest
    // back just for a while.
    if (response.status == 404) return Outcome::notFound;
    if (response.status != 200) return Outcome::failed;
    auto decoded = decodePicture(response.body);
    if (!decoded) return Outcome::failed;
    auto scaled = std::make_shared<const Picture>(platform::shrunk(*decoded, 320));
    auto jpeg = platform::encodeJPEG(*scaled, 85);
    // The picture is returned even if it could not be encoded or stored.
    if (!jpeg.empty()) platform::writeFileAtomically(file, jpeg);
    picture = scaled;
    return Outcome::picture;
}

PicturePtr BoxArt::image(const Game& game, ArtKind kind) {
    const GameSystem* system = GameSystem::named(game.systemID);
    if (!system || system->thumbnails.empty()) return nullptr;
    std::string n = name(game);
    std::string k = key(*system, kind, n);
    if (auto p = memory_.get(k)) return p;

    std::promise<PicturePtr> promise;
    {
        // The look-up in inFlight_ and the registration below share one lock, so two callers
        // cannot both become the fetcher for a key.
        std::unique_lock lock(lock_);
        if (missing_.count(k)) return nullptr;
        if (auto held = heldUntil_.find(k); held != heldUntil_.end()) {
            if (env_.clock && env_.clock->now() < held->second) return nullptr;
            heldUntil_.erase(held);
        }
        if (auto it = inFlight_.find(k); it != inFlight_.end()) {
            auto future = it->second;
            // The fetching thread needs lock_ to finish, so waiting with it held would deadlock.
            lock.unlock();
            return future.get();
        }
        inFlight_[k] = promise.get_future().share();
    }
    fs::path file = env_.folder / system->id / rawValue(kind) / (fittedStem(safeName(n), n) + ".jpg");
    PicturePtr picture;
    Outcome outcome = fetch(file, *system, kind, n, picture);
    {
        std::lock_guard lock(lock_);
        if (picture) {
            memory_.put(k, picture);
        } else {
            std::error_code ec;
            bool serverSet = env_.server && !env_.server().empty();
            // Without a server, or with a damaged file on disk, nothing is recorded.
            if (!serverSet || fs::exists(file, ec)) {
            } else if (outcome == Outcome::notFound) {
                missing_.insert(k);
                saveMissingSoon();
            } else if (env_.clock) {
                // With holdSeconds at 60 and a failure at time 100, calls before 160 return null
                // and the first one from 160 on tries again.
                heldUntil_[k] = env_.clock->now() + env_.holdSeconds;
            }
        }
        // Waiting callers hold their own copy of the shared future, so erasing the entry does not
        // disturb them.
        inFlight_.erase(k);
    }
    promise.set_value(picture);
    return picture;
}

// The future comes from std::async, so releasing its last copy blocks until the task ends. The
// BoxArt must outlive the task; the game is copied into it.
std::shared_future<PicturePtr> BoxArt::imageAsync(const Game& game, ArtKind kind) {
    return std::async(std::launch::async, [this, game, kind] { return image(game, kind); }).share();
}

// Called with lock_ held. Joining here cannot deadlock, because the earlier thread cleared saving_
// under lock_ and does not take the lock again.
void BoxArt::saveMissingSoon() {
    if (saving_) return;
    saving_ = true;
    if (saver_.joinable()) saver_.join();  // the earlier write has finished (saving_ was false)
    saver_ = std::jthread([this](std::stop_token stop) {
        // Keys added during the delay go out in the same write.
        if (env_.clock) env_.clock->sleep(env_.saveDelay, stop);
        writeMissing();
    });
}

void BoxArt::writeMissing() {
    std::string text;
    {
        std::lock_guard lock(lock_);
        // Cleared under the same lock as the copy: a key added later is not in this text and so
        // starts another save.
        saving_ = false;
        for (const auto& k : missing_) {
            if (!text.empty()) text += '\n';
            text += k;
        }
    }
    std::ofstream out(env_.folder / "missing.txt", std::ios::binary | std::ios::trunc);
    out << text;
    ++missingWrites_;
}

}  // namespace vantile::library
