#pragma once
// What the in-game menu shows and does, without drawing: its pages, items and their
// enabling, the choosers' cards, the hint line, the button row and navigation by menu
// commands. The drawn view (app/session/ui/GameMenuView) holds one and draws its state.
// Main thread only; it never reads the core, only what the session publishes.

#include "app/session/GameSession.hpp"
#include "app/session/MenuInput.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::session {

class GameMenu {
public:
    enum class Page { main, load, rewind, achievements, launch };
    enum class Item { save, load, rewind, achievements, manual, disc, keyboard, touch, reset, quit };

    // One chooser entry: a checkpoint, or a rewind snapshot named by its index in the
    // list shown and by its time (which is what a pick asks the session for).
    struct Card {
        std::string id;
        std::string caption;
        std::optional<StateThumbnail> thumbnail;
        std::optional<Checkpoint> checkpoint;
        std::optional<int> rewindIndex;
        double rewindTime = 0;
    };

    struct Pill {
        std::string key;    // "A", "Y", "B"
        std::string title;  // "Select", "Remove", "Back" ...
        std::function<void()> action;
    };

    struct Host {
        std::function<void()> resume;    // close the menu and play on
        std::function<void()> quit;      // end the session and leave the game
        std::function<void()> keyboard;  // close the menu and show the on-screen keyboard
        std::function<void(const LibraryGame&)> openManual;
        // Flips "Touch Controls Shown" through the screen that shows them; the default
        // writes the setting itself.
        std::function<void(bool)> setControlsShown;
        // The system's number in the game database; absent when the catalogue does
        // not know the system (then the Manual item is offered).
        std::function<std::optional<int>(const std::string&)> screenScraperID;
    };

    GameMenu(std::shared_ptr<GameSession> session, Host host, Page first);

    // Each showing: the checkpoint list and whether the manual is kept.
    void onShow();

    std::vector<Item> items() const;
    std::string label(Item item) const;
    static const char* symbol(Item item);
    bool enabled(Item item) const;
    // Why a greyed item does nothing, for the hint line; absent for an item that works.
    std::optional<std::string> whyOff(Item item) const;
    void choose(Item item);
    void back();
    std::string hint() const;
    std::string title() const;
    void hear(MenuCommand command);
    std::vector<Pill> buttons();

    std::vector<Card> cardList() const;
    void pick(const Card& card);
    void remove();

    // Grid columns: the main page's tiles and the card pages' cards.
    int mainColumns() const;
    int cardColumns() const { return upright ? 2 : 3; }

    // The user-facing caption of a snapshot `age` seconds old, and of a checkpoint's date.
    static std::string ageCaption(double ageSeconds);
    static std::string dateCaption(std::chrono::system_clock::time_point created);
    // The file the manual of `game` is kept in (its folder is made when missing).
    static std::filesystem::path manualFile(const LibraryGame& game);

    // Opens the launch choice when the game has checkpoints: prepares the session's
    // states, and when it can continue from one, sets asksAtStart and pauses it.
    static bool decideLaunchChoice(GameSession& session);

    GameSession& session() { return *session_; }

    Page page;
    int selection = 0;
    std::string notice;
    bool noticeIsError = false;  // drawn in the error style
    std::vector<Checkpoint> checkpoints;
    std::vector<RAListGroup> groups;
    bool manualKept = false;
    bool controlsShown = true;
    bool upright = false;

private:
    bool hasRewindEntries() const;
    void selectEnabledItem();
    void reloadCheckpoints();

    std::shared_ptr<GameSession> session_;
    Host host_;
    // The save completion holds the menu weakly: it may have closed meanwhile.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Achievements page rows: what one achievement shows.
struct AchievementRow {
    bool showsProgress;    // a locked achievement with a progress text
    float fillWidth;       // of the 140-point bar
    std::string points;    // "25 points"
    bool showsUnlocked;    // "Unlocked" under the points
};
AchievementRow achievementRow(const RAListedAchievement& achievement);

}  // namespace vantile::session
