#pragma once
// Box fronts, snapshots and title screens of games from the thumbnail server, scaled
// to 320 pixels wide, kept in a memory cache and as JPEG files in the caches folder.
// Only a picture the server answers 404 for is remembered as missing for good (in
// "missing.txt"); any other failure holds the picture back for a while in memory only,
// so an offline start loses nothing. Calls block: run them off the UI thread.

#include "app/library/Game.hpp"
#include "app/library/GameSystem.hpp"
#include "app/library/InfoFetcher.hpp"
#include "app/library/Pictures.hpp"
#include "platform/HTTPClient.hpp"

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <thread>

namespace vantile::library {

enum class ArtKind { box, snap, title };
const char* rawValue(ArtKind kind);  // "Named_Boxarts", "Named_Snaps", "Named_Titles"
std::optional<ArtKind> artKind(const std::string& raw);

class BoxArt {
public:
    struct Environment {
        std::filesystem::path folder;  // caches/BoxArt
        platform::HTTPClient* http = nullptr;
        // The thumbnail server ("https://host[:port]" or a bare host); empty: none.
        std::function<std::string()> server;
        WaitClock* clock = nullptr;
        double saveDelay = 3;      // seconds from the first new miss to the write
        double holdSeconds = 300;  // how long a failed picture is not asked again
        double timeout = 20;
    };
    static Environment standardEnvironment();  // "Thumbnail Server" of the user defaults
    static BoxArt& shared();
    explicit BoxArt(Environment environment);
    ~BoxArt();  // writes a pending missing list at once

    PicturePtr image(const Game& game, ArtKind kind);
    // A thumbnail server is set: pictures not yet kept can come.
    bool hasServer() const { return env_.server && !env_.server().empty(); }
    std::shared_future<PicturePtr> imageAsync(const Game& game, ArtKind kind);

    // The name used for the key, the disk file and the server path.
    static std::string name(const Game& game);
    static std::string safeName(const std::string& name);
    static std::string key(const GameSystem& system, ArtKind kind, const std::string& name);
    // The address of a picture on a server, or none.
    static std::optional<std::string> address(const std::string& server, const GameSystem& system, ArtKind kind,
                                              const std::string& name);

    // What the user typed for the thumbnail server, as the setting keeps it
    // ("https://host[:port]"; empty: none). Absent, with `why` set, for anything but an
    // https host: another scheme, a path, a query, a user name or spaces.
    static std::optional<std::string> serverSetting(const std::string& typed, std::string& why);

    uint64_t missingWrites() const { return missingWrites_; }
    void waitForSaves();  // tests: joins a scheduled write

private:
    enum class Outcome { picture, notFound, failed };
    Outcome fetch(const std::filesystem::path& file, const GameSystem& system, ArtKind kind, const std::string& name,
                  PicturePtr& picture);
    void saveMissingSoon();  // with lock_ held
    void writeMissing();

    Environment env_;
    PictureCache memory_{40ll << 20};
    std::counting_semaphore<4> requests_{4};
    std::mutex lock_;
    std::map<std::string, std::shared_future<PicturePtr>> inFlight_;
    std::set<std::string> missing_;
    std::map<std::string, double> heldUntil_;
    bool saving_ = false;
    std::jthread saver_;
    std::atomic<uint64_t> missingWrites_{0};
};

}  // namespace vantile::library
