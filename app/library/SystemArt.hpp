#pragma once
// Pictures of the systems (a console photo and a background) from ScreenScraper's list
// of systems, kept in memory and on disk; and the choice of the games whose covers
// stand for a home-screen shelf or a system. Picture calls block: run them off the UI
// thread.

#include "app/library/BoxArt.hpp"
#include "app/library/InfoFetcher.hpp"
#include "app/library/Pictures.hpp"
#include "app/library/ScreenScraper.hpp"

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantile::library {

class LibraryStore;

enum class SystemArtKind { background, photo };
const char* kindName(SystemArtKind kind);

class SystemArt {
public:
    struct Environment {
        std::filesystem::path folder;  // application support/Vantile/Media
        ScreenScraper* scraper = nullptr;
        platform::HTTPClient* http = nullptr;
        WaitClock* clock = nullptr;
        double listHold = 300;  // seconds a failed list is not asked again
    };
    static Environment standardEnvironment();
    static SystemArt& shared();
    explicit SystemArt(Environment environment);

    PicturePtr picture(const GameSystem& system, SystemArtKind kind);

private:
    std::optional<ScreenScraper::SystemMap> systemList();
    PicturePtr fetch(const GameSystem& system, SystemArtKind kind);
    std::filesystem::path file(const GameSystem& system, SystemArtKind kind, const char* extension) const;

    Environment env_;
    PictureCache memory_{64ll << 20};
    std::mutex lock_;
    std::optional<ScreenScraper::SystemMap> addresses_;
    std::optional<std::shared_future<std::optional<ScreenScraper::SystemMap>>> asking_;
    std::optional<double> failedAt_;
    std::map<std::string, std::shared_future<PicturePtr>> inFlight_;
};

// What the cover choice reads of the library.
struct CoverSource {
    std::vector<GameSystem> systems;                     // systems with games, in order
    std::map<std::string, std::vector<Game>> games;      // by system id
    std::vector<Game> favorites;
    std::vector<Game> lastPlayed;
    std::vector<std::vector<Game>> playlists;            // the games of each playlist
};
// Up to six cover games of the shelf "all", "favorites", "lastplayed" or "playlists".
std::vector<Game> covers(const CoverSource& source, const std::string& shelfID);
std::vector<Game> covers(const LibraryStore& library, const std::string& shelfID);
// The game whose name begins with the earliest showcase prefix any game fits.
std::optional<Game> showcaseGame(const GameSystem& system, const std::vector<Game>& games);
// The snapshot of the system's showcase game (else of its first named game).
PicturePtr showcase(const LibraryStore& library, const GameSystem& system, BoxArt& art);

}  // namespace vantile::library
