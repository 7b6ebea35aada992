#pragma once
// Game information for the information panel: a game's id by hash, its achievements with
// the user's unlocks, and the games the user has played, cached on disk. Blocking calls:
// run them off the UI thread (never from a transport completion).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "achievements/api/Api.hpp"

namespace achievements {

class RAInfoService {
public:
    static RAInfoService& shared();
    explicit RAInfoService(std::filesystem::path folder);

    struct Achievement {
        uint32_t id = 0;
        std::string title, description, badgeURL;
        int points = 0;
    };
    struct GameProgress {
        int64_t gameID = 0;
        std::string title;
        std::vector<Achievement> achievements;
        std::set<uint32_t> unlocked;
    };
    struct PlayedGame {
        int64_t gameID = 0;
        std::string title;
        int achievements = 0, unlocked = 0, unlockedHardcore = 0;
    };

    // None with `error` set when the service could not answer; 0 for a hash it does not know.
    std::optional<int64_t> gameID(const std::string& hash, std::string* error = nullptr);
    std::optional<GameProgress> progress(int64_t gameID, bool hardcore, std::string* error = nullptr);
    std::vector<PlayedGame> playedGames(uint32_t consoleID, std::string* error = nullptr);
    // Drops the cached unlocks of a game (or of every game for 0) and tells observers.
    void forgetProgress(int64_t gameID);
    int observeProgressChanges(std::function<void(int64_t gameID)> observer);

private:
    struct Reply {
        int status = -2;
        std::string body;
    };
    // Sends a built request (and releases it); none with `error` set when no usable answer came.
    std::optional<Reply> send(vantile::ach::ach_api_request_t& request, int built, std::string* error);
    void saveJSON(const std::string& name, const std::string& text);

    std::filesystem::path folder_;
    std::mutex lock_;
    std::map<std::string, int64_t> hashes_;
    std::map<int64_t, std::string> titles_;
    std::map<std::pair<int64_t, bool>, std::set<uint32_t>> unlocks_;
    std::vector<std::function<void(int64_t)>> observers_;
};

}  // namespace achievements
