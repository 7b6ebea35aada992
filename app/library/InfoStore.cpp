/*
 * Keeps what is learned about each game on disk, and goes to the network only for a picture or
 * manual that is not there yet. File names come from the game's id, or for manuals from its title,
 * and are shortened with a hash when they grow too long. The set of known keys is filled from the
 * information folder on first use and shared under one lock, while file reads and downloads run
 * outside that lock. The scraper supplies the media addresses and the HTTP client fetches them.
 */
#include "app/library/InfoStore.hpp"

#include "app/library/GameSystem.hpp"
#include "app/base/AppPaths.hpp"
#include "platform/Files.hpp"
#include "platform/Keychain.hpp"

#include <openssl/sha.h>
#include <atomic>
#include <unistd.h>

namespace vantile::library {

namespace fs = std::filesystem;

namespace {

constexpr size_t stemLimit = 200;
// A shortened stem is at most 160 bytes of text, one "~" and 32 hex digits, 193 in all, so it
// stays within stemLimit and leaves room for an extension.
constexpr size_t prefixLength = 160;

// Works byte by byte and keeps the length. The replaced characters are all ASCII, so no byte of a
// multi-byte UTF-8 character can match.
std::string replaceUnsafe(std::string name) {
    for (char& c : name)
        if (std::string_view("&*/:`<>?\\|\"").find(c) != std::string_view::npos) c = '_';
    return name;
}

}  // namespace

std::string fittedStem(const std::string& stem, const std::string& whole) {
    if (stem.size() <= stemLimit) return stem;
    // stem[cut] is the first byte left out. If a three-byte character fills bytes 159 to 161, byte
    // 160 is a continuation byte, so cut moves back to 159 and the whole character is dropped.
    size_t cut = prefixLength;
    while (cut > 0 && (uint8_t(stem[cut]) & 0xC0) == 0x80) --cut;  // keep whole UTF-8 characters
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(whole.data()), whole.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string tag;
    // Half of the SHA-256 digest is used: 16 bytes, written as 32 hex digits.
    for (int i = 0; i < 16; ++i) {
        tag += hex[digest[i] >> 4];
        tag += hex[digest[i] & 15];
    }
    return stem.substr(0, cut) + "~" + tag;
}

// "%" has to be escaped along with "/" to keep ids apart: "a/b" becomes "a%2Fb", while an id that
// already reads "a%2Fb" becomes "a%252Fb".
std::string InfoStore::key(const Game& game) {
    std::string escaped;
    for (char c : game.id) {
        if (c == '%') escaped += "%25";
        else if (c == '/') escaped += "%2F";
        else escaped += c;
    }
    return fittedStem(escaped, game.id);
}

std::string InfoStore::manualName(const Game& game) {
    std::string name = replaceUnsafe(game.canonical ? *game.canonical : game.fileTitle());
    // The hash covers the name before replacement, so long names that differ only in replaced
    // characters still get different stems.
    return fittedStem(name, game.canonical ? *game.canonical : game.fileTitle());
}

InfoStore::Environment InfoStore::standardEnvironment() {
    Environment env;
    env.infoFolder = AppPaths::applicationSupport() / "Vantile" / "Info";
    env.box3DFolder = AppPaths::caches() / "Box3D";
    env.manualRoot = AppPaths::documents() / "Vantile" / "Media" / "manual";
    env.scraper = &ScreenScraper::shared();
    env.http = &platform::HTTPClient::shared();
    return env;
}

InfoStore& InfoStore::shared() {
    static InfoStore store(standardEnvironment());
    return store;
}

InfoStore::InfoStore(Environment environment) : env_(std::move(environment)) {}

fs::path InfoStore::folder() const {
    std::error_code ec;
    fs::create_directories(env_.infoFolder, ec);
    return env_.infoFolder;
}

void InfoStore::loadKnown() {
    if (loaded_) return;
    // Set before the listing, so the folder is read once at most. If the listing fails, the set
    // holds what was read so far plus the keys inserted later.
    loaded_ = true;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Only the last extension is cut off: "x.json" and "x.none" both give "x", and a key with
        // dots of its own keeps them.
        auto dot = name.find_last_of('.');
        known_.insert(dot == std::string::npos ? name : name.substr(0, dot));
    }
}

bool InfoStore::isKnown(const std::string& key) {
    std::lock_guard guard(lock_);
    loadKnown();
    return known_.count(key) != 0;
}

// Changes only the set in memory; no file is written here.
void InfoStore::insertKnown(const std::string& key) {
    std::lock_guard guard(lock_);
    loadKnown();
    known_.insert(key);
}

std::optional<GameInfo> InfoStore::info(const Game& game) {
    std::string k = key(game);
    // Spares a disk read for games never asked about. A game with only a marker is known too, and
    // ends at the missing .json below.
    if (!isKnown(k)) return std::nullopt;
    auto bytes = platform::readFile(env_.infoFolder / (k + ".json"));
    if (!bytes) return std::nullopt;
    return GameInfo::decode(*bytes);
}

PicturePtr InfoStore::box3D(const Game& game, const GameInfo& info) {
    std::error_code ec;
    fs::create_directories(env_.box3DFolder, ec);
    fs::path file = env_.box3DFolder / (key(game) + ".png");
    // A cached file that does not decode is not final: control goes on to the download, which
    // replaces it.
    if (auto bytes = platform::readFile(file)) {
        if (auto picture = decodePicture(*bytes)) return std::make_shared<const Picture>(std::move(*picture));
    }
    if (info.box3d.empty() || !env_.scraper || !env_.http) return nullptr;
    auto url = env_.scraper->mediaURL(info.box3d, platform::Keychain::get("ScreenScraper User"),
                                      platform::Keychain::get("ScreenScraper Password"));
    if (!url) return nullptr;
    platform::HTTPRequest request;
    request.url = *url;
    request.maxBody = maxPictureBytes;
    request.timeout = 60;
    auto response = env_.http->get(request);
    if (!response.ok() || response.status != 200) return nullptr;
    auto picture = decodePicture(response.body);
    if (!picture) return nullptr;
    // Written only after the body has decoded, and as received, not re-encoded. The result of the
    // write is not checked, so the picture is returned even if it could not be cached.
    platform::writeFileAtomically(file, response.body);
    return std::make_shared<const Picture>(std::move(*picture));
}

std::string InfoStore::offText() {
    return "Game information is off, so manuals are not fetched. To turn it on, put your ScreenScraper "
           "screenscraper.json in " +
           (platform::configFolder() / "screenscraper.json").string() +
           ", readable by you alone (the README's \"Game information and pictures\" says what it holds).";
}

InfoStore::ManualResult InfoStore::manual(const Game& game) {
    using K = ManualResult::Kind;
    fs::path dir = env_.manualRoot / game.systemID;
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path file = dir / (manualName(game) + ".pdf");
    // Checked before anything else, so a manual already on disk opens even while game information
    // is off or the system is unknown to the service.
    if (fs::exists(file, ec)) return {K::ready, file, ""};
    const GameSystem* system = GameSystem::named(game.systemID);
    if (!system || system->screenScraperID == 0 || !env_.scraper || !env_.http) return {K::none, {}, ""};
    if (!env_.scraper->enabled()) return {K::failed, {}, offText()};
    auto found = env_.scraper->findManual(game, *system, platform::Keychain::get("ScreenScraper User"),
                                          platform::Keychain::get("ScreenScraper Password"));
    // Only "found" leaves the switch. "none" means there is no manual to offer, while the failed
    // results carry a text to show.
    switch (found.kind) {
    case ScreenScraper::Manual::Kind::stopped: return {K::failed, {}, found.message};
    case ScreenScraper::Manual::Kind::failed: return {K::failed, {}, "Couldn't reach ScreenScraper."};
    case ScreenScraper::Manual::Kind::none: return {K::none, {}, ""};
    case ScreenScraper::Manual::Kind::found: break;
    }
    const ManualResult notDownloaded{K::failed, {}, "The manual could not be downloaded."};
    auto url = env_.scraper->mediaURL(found.url, platform::Keychain::get("ScreenScraper User"),
                                      platform::Keychain::get("ScreenScraper Password"));
    if (!url) return notDownloaded;
    // Stream into a temporary file beside the manual, so the move is a rename.
    static std::atomic<uint64_t> downloads{0};
    // The process id and the counter keep simultaneous downloads apart, between processes and
    // within one.
    fs::path temporary = dir / (".download-" + std::to_string(getpid()) + "-" + std::to_string(++downloads));
    platform::HTTPRequest request;
    request.url = *url;
    request.toFile = temporary;
    request.maxBody = maxManualBytes;
    request.timeout = 600;
    auto response = env_.http->get(request);
    if (!response.ok() || response.status != 200) {
        fs::remove(temporary, ec);
        return notDownloaded;
    }
    // The old error in ec does not matter: rename sets or clears it again, so the check below
    // reports the rename alone.
    fs::remove(file, ec);
    fs::rename(temporary, file, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return {K::failed, {}, "The manual could not be kept."};
    }
    return {K::ready, file, ""};
}

}  // namespace vantile::library
