#pragma once
// The achievement module's surroundings: the log, the transport, the token store, the
// user's settings, the sounds and the file of submissions still owed to the service.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/achievements/AchievementSession.hpp"

namespace vantile::platform {
class UserDefaults;
}

struct Mix_Chunk;  // SDL_mixer's loaded sound

namespace achievements {

// The diagnostic log: on when VANTILE_RA_LOG is set; a value starting with "/" names a
// file (created with mode 0600) the lines are appended to.
namespace RALog {
bool enabled();
void verbose(const std::function<std::string()>& message);
// Masks every value of the fields "t", "p" and "Token" (form bodies, URLs and JSON).
std::string redacted(const std::string& text);
// Reads VANTILE_RA_LOG again (the tests change it).
void reload();
// A number as the log writes it: the shortest text that reads back as the same double,
// with at least one digit after the point ("4.0", "0.30000000000000004").
std::string decimal(double value);
}  // namespace RALog

// The module's HTTP client.
class RANetwork {
public:
    static RANetwork& shared();
    static const std::string& userAgent();
    using Completion = std::function<void(int status, std::vector<uint8_t> body)>;
    void send(const std::string& url, std::optional<std::string> post, std::optional<std::string> contentType,
              Completion completion);
    std::pair<int, std::vector<uint8_t>> sendAndWait(const std::string& url, std::optional<std::string> post,
                                                     std::optional<std::string> contentType);
};

// Where the sign-in token lives: the desktop's secret service, or memory for the run.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    virtual std::optional<std::string> token(const std::string& user) = 0;
    virtual bool setToken(const std::string& token, const std::string& user) = 0;
    virtual void removeToken(const std::string& user) = 0;
};

class MemoryTokenStore : public TokenStore {
public:
    std::optional<std::string> token(const std::string& user) override;
    bool setToken(const std::string& token, const std::string& user) override;
    void removeToken(const std::string& user) override;

private:
    std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> tokens_;
};

// libsecret: schema "Vantile RetroAchievements", attribute account = the lower-case name.
class SecretServiceTokenStore : public TokenStore {
public:
    std::optional<std::string> token(const std::string& user) override;
    bool setToken(const std::string& token, const std::string& user) override;
    void removeToken(const std::string& user) override;
};

namespace RAKeychain {
// The store in use: memory under VANTILE_RA_NO_KEYCHAIN, else the secret service.
TokenStore& store();
void setStore(std::shared_ptr<TokenStore> store);  // tests
inline std::optional<std::string> token(const std::string& user) { return store().token(user); }
inline bool setToken(const std::string& token, const std::string& user) { return store().setToken(token, user); }
inline void removeToken(const std::string& user) { store().removeToken(user); }
}  // namespace RAKeychain

enum class RAPopupPosition { topLeft, topCenter, topRight, bottomLeft, bottomCenter, bottomRight };
// Every position, in the order a picker lists them.
inline constexpr RAPopupPosition allPopupPositions[] = {RAPopupPosition::topLeft,     RAPopupPosition::topCenter,
                                                         RAPopupPosition::topRight,    RAPopupPosition::bottomLeft,
                                                         RAPopupPosition::bottomCenter, RAPopupPosition::bottomRight};
// The stored name ("topLeft" ...), the label a picker shows ("Top Left" ...) and the
// corner or edge it stands for.
const char* rawValue(RAPopupPosition position);
const char* title(RAPopupPosition position);
inline bool isTop(RAPopupPosition p)
{
    return p == RAPopupPosition::topLeft || p == RAPopupPosition::topCenter || p == RAPopupPosition::topRight;
}
inline bool isLeft(RAPopupPosition p) { return p == RAPopupPosition::topLeft || p == RAPopupPosition::bottomLeft; }
inline bool isRight(RAPopupPosition p) { return p == RAPopupPosition::topRight || p == RAPopupPosition::bottomRight; }

// The user's achievement preferences, "RetroAchievements <name>" in the user defaults.
namespace RetroAchievementsSettings {
vantile::platform::UserDefaults& defaults();
void setDefaults(vantile::platform::UserDefaults* defaults);  // tests; null: the standard ones
std::optional<std::string> username();
void setUsername(const std::optional<std::string>& name);
bool enabled();
void setEnabled(bool on);
bool hardcore();
void setHardcore(bool on);
bool encore();
void setEncore(bool on);
bool popups();
void setPopups(bool on);
RAPopupPosition popupPosition();
void setPopupPosition(RAPopupPosition position);
bool gameMessage();
void setGameMessage(bool on);
bool indicators();
void setIndicators(bool on);
bool leaderboardMessages();
void setLeaderboardMessages(bool on);
bool showInfoPanel();
void setShowInfoPanel(bool on);
bool sounds();
void setSounds(bool on);
double soundVolume();  // clamped to 0 ... 1
void setSoundVolume(double volume);
double rarePercent();
void setRarePercent(double percent);
// Observers of "Vantile RetroAchievements Settings Changed", called on the UI executor.
int observeChanges(std::function<void()> observer);
void stopObserving(int token);
}  // namespace RetroAchievementsSettings

// The three achievement sounds, WAV files under Achievements.bundle/Sounds beside the
// program, each play on its own mixer channel so they overlap.
class RASounds {
public:
    static RASounds& shared();
    // Volume none: the setting. Returns whether a sound was started.
    bool play(vantile::session::RASound sound, std::optional<double> volume = std::nullopt);
    int playing() const;
    // Sound files held in memory: each is loaded once and kept while the program runs.
    int loaded() const;
    void setBundleFolder(std::filesystem::path folder);  // tests

private:
    std::filesystem::path bundle_;
    bool opened_ = false;
    bool missingLogged_ = false;
    std::map<std::string, Mix_Chunk*> chunks_;  // by file path
    mutable std::mutex lock_;
};

// Unlocks and leaderboard entries the service has not yet settled, kept in a file of the
// user's (mode 0600) so they are sent at the next sign-in if the program stops first.
struct PendingSubmission {
    std::string user;  // lower case
    int kind = 0;      // 0 unlock, 1 leaderboard entry
    uint32_t id = 0;
    int32_t score = 0;
    bool hardcore = false;
    std::string hash;
    int64_t when = 0;  // seconds since 1970
    bool operator==(const PendingSubmission&) const = default;
};

namespace PendingSubmissions {
std::filesystem::path file();  // $XDG_DATA_HOME/vantile/RetroAchievements/pending.json
void setFile(std::optional<std::filesystem::path> path);  // tests
std::vector<PendingSubmission> all();
void add(const PendingSubmission& entry);
void remove(const std::string& user, int kind, uint32_t id, const std::string& hash);
// Sends the user's entries with the seconds since each happened; drops each the service
// accepts or refuses for good; `done` runs once every reply is in (any thread).
void flush(const std::string& user, const std::string& token, const std::optional<std::string>& host,
           std::function<void()> done = {});
}  // namespace PendingSubmissions

}  // namespace achievements
