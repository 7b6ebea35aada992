#pragma once
// What the play session needs of the achievement client: a per-game session it drives
// from the emulation loop, and the events it reports to the screens. The client itself
// lives elsewhere; a play session works without one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantile::session {

struct RAGamePlacard {
    std::string title;
    std::optional<std::string> badgeURL;
    int achievements = 0;
    int unlocked = 0;
    int points = 0;
    int pointsUnlocked = 0;
    int unsupported = 0;
    bool hardcore = false;
    std::string user;
};

struct RAAchievementPopup {
    int64_t id = 0;
    std::string title;
    std::string text;  // the achievement's description, empty when it has none
    int points = 0;
    std::optional<std::string> badgeURL;
    double rarity = 0;
    std::string kind;
    bool hardcore = false;
    bool unofficial = false;
    bool isRare = false;
    bool operator==(const RAAchievementPopup&) const = default;
};

struct RAIndicator {
    int64_t id = 0;
    std::string title;
    std::optional<std::string> badgeURL;
};

struct RAProgress {
    int64_t id = 0;
    std::string title;
    std::string measured;  // the measured-progress text ("4/10", "40%")
    std::optional<std::string> badgeURL;
};

struct RAEvent {
    enum class Kind {
        gameLoaded,
        notTracking,
        achievementUnlocked,
        gameCompleted,
        subsetCompleted,
        challengeIndicator,
        progress,
        leaderboard,
        serverError,
        disconnected,
        reconnected,
        resetRequested,
    };
    RAEvent() = default;
    explicit RAEvent(Kind k) : kind(k) {}

    Kind kind = Kind::gameLoaded;
    RAGamePlacard placard;          // gameLoaded
    RAAchievementPopup popup;       // achievementUnlocked
    std::string text;               // notTracking reason, completed title, leaderboard or error sentence
    bool flag = false;              // notTracking: signed out; completions: hardcore; indicator: shown
    std::optional<std::string> badgeURL;
    std::string user;
    RAIndicator indicator;
    std::optional<RAProgress> progress;
};

enum class RASound { achievement, rare, mastery };

// One achievement as the achievements page lists it.
struct RAListedAchievement {
    int64_t id = 0;
    std::string title;
    std::string description;  // empty when there is none
    int points = 0;
    bool unlocked = false;
    std::optional<std::chrono::system_clock::time_point> unlockedAt;
    std::string progress;  // short progress text, possibly empty
    double percent = 0;
    std::optional<std::string> badgeURL;  // unlocked badge when unlocked, else the locked one
};

// One heading of the list ("Locked", "Recently Unlocked", ...) with its achievements.
struct RAListGroup {
    int64_t id = 0;
    std::string label;
    std::vector<RAListedAchievement> achievements;
};

class RAGameSession {
public:
    virtual ~RAGameSession() = default;
    virtual void begin() = 0;
    virtual void doFrame() = 0;  // after every emulated frame, emulation thread
    virtual void idle() = 0;     // about once a second while the game does not run
    virtual void reset() = 0;    // after the core was reset
    virtual void end() = 0;
    enum class Phase { loading, tracking, notTracking };

    // True when hardcore mode is on and tracking: loads and rewinds are refused.
    virtual bool hardcoreRestricted() const = 0;
    virtual Phase phase() const { return Phase::loading; }
    // The game's achievements grouped for display; empty when there is nothing to list.
    virtual std::vector<RAListGroup> achievementList() const { return {}; }
    // The runtime's progress for a checkpoint, and its restoration (none or a refused
    // blob returns every achievement to its starting state).
    virtual std::optional<std::vector<uint8_t>> progress() { return std::nullopt; }
    virtual void restoreProgress(const std::optional<std::vector<uint8_t>>& bytes) {}
    struct PauseAnswer {
        bool allowed = true;
        int framesToWait = 0;
    };
    // Hardcore limits how often the game may be paused.
    virtual PauseAnswer canPause() { return {}; }
    virtual void turnHardcoreOff() {}
    virtual bool hardcoreEnabled() const { return false; }
    virtual int64_t gameID() const { return 0; }
    // Set by the play session; the client calls it on the main thread.
    std::function<void(const RAEvent&)> onEvent;
};

}  // namespace vantile::session
