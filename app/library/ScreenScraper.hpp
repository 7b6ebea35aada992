#pragma once
// Client of the ScreenScraper web API: game records, manual links and the pictures of
// the systems. The developer credentials, software name and API host come from the
// user's "screenscraper.json" in the configuration folder; without it the service is
// off and every request fails without touching the network. Credentials travel only
// over https to the configured hosts, never through a redirect, and no address is
// ever logged or put into a message.

#include "app/library/Game.hpp"
#include "app/library/GameSystem.hpp"
#include "platform/HTTPClient.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantile::library {

struct GameInfo {
    std::string title;
    std::string description;
    std::optional<double> rating;  // 0...1
    std::string released;
    std::string developer;
    std::string publisher;
    std::string genre;
    std::string players;
    std::string box3d;  // without credentials

    bool operator==(const GameInfo&) const = default;

    nlohmann::json toJSON() const;
    // Absent when a key other than "rating" is missing or not text.
    static std::optional<GameInfo> fromJSON(const nlohmann::json& object);
    static std::optional<GameInfo> decode(const std::vector<uint8_t>& bytes);
};

struct ScreenScraperConfig {
    std::string devID;
    std::string devPassword;
    std::string softName = "Vantile";
    std::string apiHost;                  // host[:port] of the API (https)
    std::vector<std::string> mediaHosts;  // further hosts that may receive credentials
    double timeout = 30;                  // seconds per game request
    double listTimeout = 60;              // seconds for the system list

    // Reads the file; absent (with `warning` set) when it is missing, damaged, lacks
    // a field, or can be read by other users.
    static std::optional<ScreenScraperConfig> load(const std::filesystem::path& file, std::string* warning = nullptr);
    static std::filesystem::path standardFile();  // configFolder()/screenscraper.json
};

class ScreenScraper {
public:
    struct Result {
        enum class Kind { found, stop, notFound, failed };
        Kind kind = Kind::failed;
        GameInfo info;        // found
        std::string message;  // stop
        double pause = 0;     // stop, seconds
        bool operator==(const Result&) const = default;
    };
    // A game object, or an answer that is never `found`.
    struct Reply {
        std::optional<nlohmann::json> game;
        Result answer;
    };
    struct Manual {
        enum class Kind { found, stopped, none, failed };
        Kind kind = Kind::failed;
        std::string url;
        int64_t size = 0;
        std::string message;
    };
    using SystemMap = std::map<int, std::map<std::string, std::string>>;

    ScreenScraper(std::optional<ScreenScraperConfig> config, platform::HTTPClient& http);
    // The app's client: the standard configuration file and the shared HTTP client.
    static ScreenScraper& shared();

    bool enabled() const { return config_.has_value(); }
    double pause() const { return pause_.load(); }

    static std::string gameQuery(const Game& game, const GameSystem& system);
    Reply jeuInfos(const std::string& query, const std::optional<std::string>& user,
                   const std::optional<std::string>& password);
    static GameInfo parse(const nlohmann::json& game);
    Manual findManual(const Game& game, const GameSystem& system, const std::optional<std::string>& user,
                      const std::optional<std::string>& password);
    std::optional<SystemMap> systemPictures(const std::vector<std::string>& types);
    std::optional<std::string> mediaURL(const std::string& address, const std::optional<std::string>& user,
                                        const std::optional<std::string>& password) const;

    // Reply handling, separate from the transport (fuzzed).
    static Reply interpret(const platform::HTTPResponse& response, std::atomic<double>& pause);
    static std::optional<SystemMap> interpretSystemList(const platform::HTTPResponse& response,
                                                        const std::vector<std::string>& types);
    static std::string withoutLogins(const std::string& address);
    static std::string clean(std::string text);

    static constexpr const char* queryValueAllowed = "-._~!$'()*,/:;@";

private:
    std::string credentials() const;
    bool mayReceiveCredentials(const std::string& address) const;

    std::optional<ScreenScraperConfig> config_;
    platform::HTTPClient& http_;
    std::atomic<double> pause_{1.2};
};

}  // namespace vantile::library
