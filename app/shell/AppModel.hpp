#pragma once
// The app's one root model: the library, the stack of screens, the dialog, the game
// being played or started, the remembered choices of shelf, home-screen theme and
// games layout, the screens' navigation input, the status line and the look.
// Main thread only; views observe `changes` and redraw.

#include "app/library/BIOSLibrary.hpp"
#include "app/library/Game.hpp"
#include "app/library/InfoFetcher.hpp"
#include "app/library/LibraryStore.hpp"
#include "app/session/GameSession.hpp"
#include "app/session/Manual.hpp"
#include "app/session/MenuInput.hpp"
#include "app/shell/AchievementAccount.hpp"
#include "app/shell/AppDialog.hpp"
#include "app/shell/Observable.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/Screen.hpp"
#include "app/shell/SystemTheme.hpp"
#include "app/shell/TaskSlot.hpp"
#include "app/base/WriteFailures.hpp"
#include "emukit/BuiltInSystem.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::platform {
class UserDefaults;
}
namespace vantile::session {
class KeyboardHub;
}

namespace vantile::shell {

class AppModel {
public:
    using MakeSession = std::function<std::shared_ptr<session::GameSession>(
        BuiltInSystem system, const std::string& systemName, const std::string& path)>;

    // Everything the model reaches outside itself; the standard one is the app's.
    struct Environment {
        platform::UserDefaults* defaults = nullptr;
        platform::Executor* main = nullptr;
        WorkPool* pool = nullptr;
        library::LibraryStore::Environment library;
        std::function<std::filesystem::path()> romFolder;  // where Game::path is relative to
        std::function<std::filesystem::path(const std::string&)> documentsFolder;
        std::filesystem::path documents;  // manuals, saves
        MakeSession makeSession;
        AchievementAccount* achievements = nullptr;
        session::KeyboardHub* keyboard = nullptr;
        std::function<double()> clock;          // seconds, monotonic (menu repeats, info task)
        bool installSevenZip = true;
        library::InfoFetcher* infoFetcher = nullptr;  // none: no background information task
        // Why the game information service is off (no usable screenscraper.json); empty
        // while it is on.
        std::string infoOff;
        // Whether the status line says so at the start: only to a user who asked for game
        // information (a screenscraper.json is there but cannot be used).
        bool sayInfoOff = true;
        library::FolderLocation* roms = nullptr;      // the ROM folder (defaults to the library's)
        library::BIOSDirectory* bios = nullptr;
        library::BIOSLibrary* biosLibrary = nullptr;
        std::string version;                           // "0.1"
        std::filesystem::path share;                   // labels/, licenses/
        // Whether a system has a period display look (the settings' "Period look" line).
        std::function<bool(BuiltInSystem)> hasPeriodLook;
        // Whether a core is built for a system (its settings, credits and firmware are
        // shown); none: the factory's record (emulation/Systems.hpp).
        std::function<bool(BuiltInSystem)> runs;
        // Fetches a missing manual (blocking; run on the pool); none: no manual service.
        std::function<session::ManualResult(const library::Game&)> fetchManual;
        // Whether construction rescans the ROM folder. A process started to play one named
        // file does not: the library and its record stay as they were.
        bool scanAtStart = true;
        // Whether a game with checkpoints opens on the choice between continuing and
        // starting fresh. A counted run (--screenshot, --frames) has no one to choose:
        // its game starts fresh and runs its frames.
        bool asksToContinue = true;
    };
    static Environment standardEnvironment();
    // Whether the arguments name a game to play (--launch-system and --launch-path).
    static bool startsAGame(const std::vector<std::string>& arguments);
    // Whether the user asked for game information: the configuration file is there,
    // usable or not.
    static bool askedForGameInfo(const std::filesystem::path& configFile);

    explicit AppModel(Environment environment);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    ChangeSignal changes;

    // Published fields: assigning announces a change.
    Published<std::shared_ptr<session::GameSession>> session{changes, nullptr};
    Published<std::optional<std::string>> starting{changes, std::nullopt};  // the path being started
    Published<std::optional<AppDialog>> dialog{changes, std::nullopt};
    Published<std::vector<Screen>> stack{changes, {Screen::systems()}};
    Published<std::optional<std::string>> selectedShelfID;  // saved as "Selected Shelf"
    Published<SystemTheme> systemTheme;                     // saved as "System Theme"
    Published<int> gamesLayout;                             // saved as "Games Layout"; -1 none
    Published<int> infoRemaining{changes, 0};
    Published<std::string> notice{changes, ""};
    Published<std::optional<session::ManualRequest>> manual{changes, std::nullopt};
    Published<bool> gameMenuOpen{changes, false};
    int systemGridColumns = 3;
    int gamesGridColumns = 3;

    library::LibraryStore& library() { return *library_; }
    const library::LibraryStore& library() const { return *library_; }
    session::MenuInput& menuInput() { return *menuInput_; }
    platform::UserDefaults& defaults() { return *env_.defaults; }
    AchievementAccount& achievements() { return *env_.achievements; }
    const Environment& environment() const { return env_; }
    bool runs(BuiltInSystem system) const;
    library::FolderLocation& roms() { return *env_.roms; }
    library::BIOSDirectory& bios() { return *env_.bios; }
    library::BIOSLibrary& biosLibrary() { return *env_.biosLibrary; }

    // Navigation.
    Screen screen() const;
    void push(Screen screen);
    void pop();
    void replaceTop(Screen screen);

    // The status line: the latest failed write standing (the library's, the settings',
    // the last game's battery save), else the scan, the folder, a notice or the fetch.
    std::string status() const;
    Look look(bool upright = false) const;

    // Starting and ending a game.
    void launch(const library::Game& game);
    void launch(const std::string& systemName, const std::string& path);
    void end();

    void startInfoFetching();
    // Whether game information can be fetched at all (screenscraper.json is usable).
    bool infoServiceOn() const { return env_.infoOff.empty(); }
    void openManual(const library::Game& game);
    // The library game being played (none for a game started by path).
    const std::optional<library::Game>& playingGame() const { return playingGame_; }

private:
    class InfoBridge;
    void start(BuiltInSystem system, const std::string& path, std::optional<library::Game> libraryGame);

    Environment env_;
    std::unique_ptr<library::LibraryStore> library_;
    std::unique_ptr<session::MenuInput> menuInput_;
    std::shared_ptr<InfoBridge> infoBridge_;
    std::shared_ptr<library::InfoTask> infoTask_;
    session::ManualOpener manualOpener_;
    std::optional<library::Game> playingGame_;
    std::string batteryProblem_;  // of the game that ended last
    // Read from their sources each time the status line is asked for (the settings
    // file is written from anywhere); ordered by when each began.
    mutable WriteFailures failures_;
    void noteFailures() const;
    ChangeSignal::Token failuresToken_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The text of a launch failure as the dialog shows it ("Settings ▸ BIOS" rewritten).
std::string cantPlayText(const std::string& errorText);

}  // namespace vantile::shell
