/*
 * Runs the in-game menu: builds the tiles of the main page and the card lists for loading,
 * rewinding and the choice at launch, and turns commands into session operations or host
 * callbacks. One cursor, `selection`, indexes tiles on the main page and cards on the list pages,
 * so a page change has to reset it. onShow refreshes the kept checkpoints and must run before the
 * lists are drawn; after that hear moves the cursor and leads to choose, pick, remove or back.
 * Saving, loading and rewinding go through the session's perform, while resuming, quitting, the
 * keyboard and the manual go through optional host callbacks, tested before each call.
 */
#include "app/session/GameMenu.hpp"

#include "app/base/AppPaths.hpp"
#include "platform/UserDefaults.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vantile::session {

namespace {
const char* kControlsShownKey = "Touch Controls Shown";
}

// A key never stored counts as true, so the touch controls start out shown.
GameMenu::GameMenu(std::shared_ptr<GameSession> session, Host host, Page first)
    : page(first), session_(std::move(session)), host_(std::move(host)) {
    controlsShown = platform::UserDefaults::standard().boolean(kControlsShownKey, true);
}

// Checkpoints are read before the cursor is placed, because whether Load is enabled depends on
// that list. The cursor is placed only on the main page: on the launch page it indexes cards, not
// items. The manual test passes an error code, so a folder that can't be read counts as no manual
// instead of throwing.
void GameMenu::onShow() {
    reloadCheckpoints();
    if (page == Page::main) selectEnabledItem();
    manualKept = false;
    if (session_->libraryGame) {
        std::error_code ec;
        manualKept = std::filesystem::exists(manualFile(*session_->libraryGame), ec);
    }
}

// Without a checkpoint store the list becomes empty, which turns Load off in enabled.
void GameMenu::reloadCheckpoints() {
    auto store = session_->checkpointStore();
    checkpoints = store ? store->list() : std::vector<Checkpoint>{};
}

// Creates the system's manual folder as a side effect, even when only asked whether a manual
// exists; a failure is swallowed and shows later as a missing file.
std::filesystem::path GameMenu::manualFile(const LibraryGame& game) {
    auto folder = AppPaths::documents() / "Vantile" / ("Media/manual/" + game.systemID);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The canonical name wins over the file's title, so two differently named copies of a game
    // with the same canonical name and system share one manual.
    std::string name = game.canonical ? *game.canonical : game.fileTitle;
    // Replacing the slashes keeps the name a single path component: "A/B: C?" becomes "A_B_ C_".
    // The listed characters are all ASCII, so the bytes of multi-byte UTF-8 letters pass through
    // unchanged.
    for (char& c : name)
        if (std::string_view("&*/:`<>?\\|\"").find(c) != std::string_view::npos) c = '_';
    // The suffix is appended to the string, not set as a path extension, so a title with a dot
    // such as "Vol. 2" keeps everything after it.
    return folder / (name + ".pdf");
}

// Rebuilt from the session's state at each call, so an index is only good for the list it was
// taken from: an item appearing in the middle shifts the ones after it. Six items are
// unconditional, so the list is never empty.
std::vector<GameMenu::Item> GameMenu::items() const {
    std::vector<Item> list{Item::save, Item::load, Item::rewind};
    if (session_->achievements && session_->achievements->phase() == RAGameSession::Phase::tracking)
        list.push_back(Item::achievements);
    if (const auto& game = session_->libraryGame) {
        // Three cases: no number (or no callback) keeps the Manual item, a nonzero number keeps it
        // too, and only an explicit 0 hides it.
        std::optional<int> number = host_.screenScraperID ? host_.screenScraperID(game->systemID) : std::nullopt;
        if (!number || *number != 0) list.push_back(Item::manual);
    }
    // With a single disk there is nothing to change to.
    if (session_->diskCount() >= 2) list.push_back(Item::disc);
    if (session_->hasKeyboard()) list.push_back(Item::keyboard);
    list.insert(list.end(), {Item::touch, Item::reset, Item::quit});
    return list;
}

std::string GameMenu::label(Item item) const {
    switch (item) {
        case Item::save: return "Save Checkpoint";
        case Item::load: return "Load Checkpoint";
        case Item::rewind: return "Rewind";
        case Item::achievements: return "Achievements";
        case Item::manual: return manualKept ? "Manual" : "Get Manual";
        case Item::disc: return "Next Disc";
        case Item::keyboard: return "Keyboard";
        case Item::touch: return controlsShown ? "Hide Touch Controls" : "Show Touch Controls";
        case Item::reset: return "Reset";
        case Item::quit: return "Quit";
    }
    return "";
}

const char* GameMenu::symbol(Item item) {
    switch (item) {
        case Item::save: return "square.and.arrow.down";
        case Item::load: return "square.and.arrow.up";
        case Item::rewind: return "backward.fill";
        case Item::achievements: return "trophy";
        case Item::manual: return "book";
        case Item::disc: return "opticaldisc";
        case Item::keyboard: return "keyboard";
        case Item::touch: return "gamecontroller";
        case Item::reset: return "arrow.counterclockwise";
        case Item::quit: return "xmark.circle";
    }
    return "";
}

bool GameMenu::hasRewindEntries() const { return !session_->rewind().entries().empty(); }

// A selection that is still enabled is kept, so reopening the menu doesn't move the cursor. With a
// core that keeps no states, indexes 0 to 2 are all off and the cursor lands on 3, whichever item
// that is. Touch, Reset and Quit are always enabled, so the search always finds one.
void GameMenu::selectEnabledItem() {
    // The cursor starts on an item that does something (Save is greyed where the core
    // keeps no states).
    auto list = items();
    const int count = static_cast<int>(list.size());
    if (selection >= 0 && selection < count && enabled(list[static_cast<size_t>(selection)])) return;
    for (int i = 0; i < count; ++i)
        if (enabled(list[static_cast<size_t>(i)])) {
            selection = i;
            return;
        }
}

// The missing state support is tested first because it turns off all three items; only when states
// work can an empty checkpoint or rewind list be the reason.
std::optional<std::string> GameMenu::whyOff(Item item) const {
    if (enabled(item)) return std::nullopt;
    if (!session_->canSaveStates())
        return std::string("This system's emulator can't keep the game's state, so Save, Load and Rewind are off.");
    if (item == Item::load) return std::string("No checkpoints yet: Save Checkpoint keeps one.");
    if (item == Item::rewind) return std::string("Nothing to rewind to yet: a moment is kept every 15 seconds of play.");
    return std::nullopt;
}

// Load is judged by the list read at the last reload, Rewind by the session's live entries, so a
// checkpoint change made elsewhere shows only after reloadCheckpoints.
bool GameMenu::enabled(Item item) const {
    switch (item) {
        case Item::save: return session_->canSaveStates();
        case Item::load: return session_->canSaveStates() && !checkpoints.empty();
        case Item::rewind: return session_->canSaveStates() && hasRewindEntries();
        default: return true;
    }
}

// Guards repeat the enabled tests because a confirm on a greyed tile still arrives here. Save,
// Manual, Disc and Keyboard leave the menu's page as it is; Touch and Reset also ask the host to
// resume.
void GameMenu::choose(Item item) {
    switch (item) {
        case Item::save: {
            if (!session_->canSaveStates()) return;
            // The save's answer may come after the menu is gone. The callback holds only a weak
            // reference to the token and checks it before touching any member through `this`.
            std::weak_ptr<bool> alive = alive_;
            session_->perform(GameSession::StateOperation::save(), [this, alive](bool ok) {
                if (alive.expired()) return;
                noticeIsError = !ok;
                // A failed save names the folder and the system's reason (a full disc, a
                // folder without write permission): the player learns that nothing was
                // kept and what to mend, where a bare "Couldn't save." tells neither.
                if (ok) notice = "Checkpoint saved.";
                else if (session_->saveError().empty()) notice = "Couldn't save the checkpoint.";
                else notice = "Couldn't save the checkpoint: " + session_->saveError();
                // Reloading makes the new checkpoint appear in the list and enables Load without
                // closing the menu.
                reloadCheckpoints();
            });
            return;
        }
        case Item::load:
            if (!enabled(Item::load)) return;
            // From here the cursor counts cards instead of tiles, so Load's own index of 1 would
            // otherwise point at the second checkpoint.
            selection = 0;
            notice.clear();
            page = Page::load;
            return;
        case Item::rewind:
            if (!enabled(Item::rewind)) return;
            selection = 0;
            notice.clear();
            page = Page::rewind;
            return;
        case Item::achievements:
            groups = session_->achievements ? session_->achievements->achievementList() : std::vector<RAListGroup>{};
            page = Page::achievements;
            return;
        case Item::manual:
            if (session_->libraryGame && host_.openManual) host_.openManual(*session_->libraryGame);
            return;
        case Item::disc:
            session_->changeDisk(1);
            return;
        case Item::keyboard:
            if (host_.keyboard) host_.keyboard();
            return;
        case Item::touch:
            controlsShown = !controlsShown;
            // The menu stores the setting itself only when the host has no callback for it.
            if (host_.setControlsShown)
                host_.setControlsShown(controlsShown);
            else
                platform::UserDefaults::standard().set(kControlsShownKey, controlsShown);
            if (host_.resume) host_.resume();
            return;
        case Item::reset:
            session_->requestReset();
            if (host_.resume) host_.resume();
            return;
        case Item::quit:
            if (host_.quit) host_.quit();
            return;
    }
}

// A list page leads back to the main page, while the main and launch pages hand control to the
// host's resume. On the launch page no checkpoint has been loaded by then, which is what makes
// Back start fresh.
void GameMenu::back() {
    switch (page) {
        case Page::load:
        case Page::rewind:
        case Page::achievements:
            page = Page::main;
            selection = 0;
            return;
        case Page::main:
        case Page::launch:
            if (host_.resume) host_.resume();
            return;
    }
}

std::string GameMenu::title() const {
    switch (page) {
        case Page::main: return "Game Menu";
        case Page::load: return "Load Checkpoint";
        case Page::rewind: return "Rewind";
        case Page::achievements: return "Achievements";
        case Page::launch: return "Continue or Start Fresh";
    }
    return "";
}

std::string GameMenu::hint() const {
    switch (page) {
        case Page::main: {
            auto list = items();
            if (selection >= 0 && selection < static_cast<int>(list.size()))
                if (auto why = whyOff(list[static_cast<size_t>(selection)])) return *why;
            // A greyed tile under the cursor says why it is off in place of the how-to;
            // without a touch screen the tiles are clicked, not tapped.
            std::string how;
            if (touchScreenPresent())
                how = upright ? "Tap one: Back goes to the game." : "Tap one. Back, or a tap outside, goes to the game.";
            else
                how = upright ? "Click one: Back goes to the game." : "Click one. Back, or a click outside, goes to the game.";
            // The cursor starts past the greyed items: the row says why they are off
            // whatever is picked.
            if (session_->checkpointStore() && !session_->canSaveStates())
                if (auto why = whyOff(Item::save)) return *why + " " + how;
            return how;
        }
        case Page::load:
            return checkpoints.empty() ? "No checkpoints yet: Save Checkpoint keeps one. Back goes back."
                                       : "Pick a checkpoint to load. Remove takes one away. Back goes back.";
        case Page::rewind:
            return hasRewindEntries()
                       ? "Pick a moment to go back to. Back goes back."
                       : "Nothing to rewind to yet: a moment is kept every 15 seconds of play. Back goes back.";
        case Page::achievements: return "Look through them. Back goes back.";
        case Page::launch: return "Pick where to continue from. Remove takes a checkpoint away. Back starts fresh.";
    }
    return "";
}

// Upright the tiles stand three to a row, otherwise all in one row. The step of 3 for up and down
// in hear has to match this number.
int GameMenu::mainColumns() const { return upright ? 3 : static_cast<int>(items().size()); }

void GameMenu::hear(MenuCommand command) {
    if (command == MenuCommand::back) {
        back();
        return;
    }
    // The achievements page has no cursor; Back, handled above, is the only command it takes.
    if (page == Page::achievements) return;
    if (page == Page::main) {
        auto list = items();
        int last = static_cast<int>(list.size()) - 1;
        switch (command) {
            case MenuCommand::up:
                // Clamped, not wrapped: up from index 1 gives -2 and lands on 0, down from 7 in a
                // list of nine gives 10 and lands on 8. In a single row, up and down do nothing.
                if (upright) selection = std::max(selection - 3, 0);
                break;
            case MenuCommand::down:
                if (upright) selection = std::min(selection + 3, last);
                break;
            case MenuCommand::left: selection = std::max(selection - 1, 0); break;
            case MenuCommand::right: selection = std::min(selection + 1, last); break;
            case MenuCommand::confirm:
                if (selection >= 0 && selection <= last) choose(list[static_cast<size_t>(selection)]);
                break;
            default: break;
        }
        return;
    }
    auto cards = cardList();
    int count = static_cast<int>(cards.size());
    // For an empty list this gives 0 instead of -1, so the moves below can't push the cursor
    // negative; confirm then fails its test against count.
    int last = std::max(count - 1, 0);
    int columns = cardColumns();
    switch (command) {
        case MenuCommand::up: selection = std::max(selection - columns, 0); break;
        case MenuCommand::down: selection = std::min(selection + columns, last); break;
        case MenuCommand::left: selection = std::max(selection - 1, 0); break;
        case MenuCommand::right: selection = std::min(selection + 1, last); break;
        case MenuCommand::confirm:
            if (selection >= 0 && selection < count) pick(cards[static_cast<size_t>(selection)]);
            break;
        case MenuCommand::theme:
            if (page != Page::rewind) remove();
            break;
        default: break;
    }
}

std::vector<GameMenu::Pill> GameMenu::buttons() {
    // The pills name the keys of the device last used: the keyboard's, or the controller's.
    auto key = [](MenuCommand command, const char* button) -> std::string {
        return lastInputDevice() == InputDevice::keyboard ? keyboardKeyName(command) : button;
    };
    std::vector<Pill> row;
    if (page == Page::main) {
        // The list and cursor are read when the pill is pressed, not when it is made. An index
        // outside the list falls back to Save, which does nothing where states aren't supported.
        row.push_back({key(MenuCommand::confirm, "A"), "Select", [this] {
                           auto list = items();
                           bool inside = selection >= 0 && selection < static_cast<int>(list.size());
                           choose(inside ? list[static_cast<size_t>(selection)] : Item::save);
                       }});
    } else if (page != Page::achievements) {
        auto cards = cardList();
        bool inside = selection >= 0 && selection < static_cast<int>(cards.size());
        if (inside) {
            const char* title = page == Page::load ? "Load" : page == Page::rewind ? "Go Back to It" : "Continue";
            // The card is copied into the action, so the pill picks the card it was made for even
            // if the list changes first. Remove instead goes by the cursor at the time of the
            // press.
            Card card = cards[static_cast<size_t>(selection)];
            row.push_back({key(MenuCommand::confirm, "A"), title, [this, card] { pick(card); }});
            if (page != Page::rewind && card.checkpoint)
                row.push_back({key(MenuCommand::theme, "Y"), "Remove", [this] { remove(); }});
        }
    }
    row.push_back({key(MenuCommand::back, "B"), page == Page::launch ? "Start Fresh" : "Back", [this] { back(); }});
    return row;
}

std::string GameMenu::ageCaption(double ageSeconds) {
    double rounded = std::round(ageSeconds);  // halves away from zero
    long long age = rounded < 0 ? 0 : static_cast<long long>(rounded);
    // One text for every count under a minute, "1 seconds ago" included: the caption is
    // one localised text with the count as its only placeholder.
    if (age < 60) return std::to_string(age) + " seconds ago";
    if (age < 120) return "1 minute ago";
    return std::to_string(age / 60) + " minutes ago";
}

std::string GameMenu::dateCaption(std::chrono::system_clock::time_point created) {
    std::time_t t = std::chrono::system_clock::to_time_t(created);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    // Day, abbreviated month, hour and minute: no year, no seconds.
    if (std::strftime(text, sizeof text, "%e %b, %H:%M", &local) == 0) return "";
    std::string caption(text);
    // %e pads a one-digit day with a space, so " 5 Mar, 14:07" becomes "5 Mar, 14:07".
    if (!caption.empty() && caption[0] == ' ') caption.erase(0, 1);
    return caption;
}

// Load and launch cards carry a checkpoint, rewind cards an index and a time; pick tells them
// apart by that. Other pages get an empty list.
std::vector<GameMenu::Card> GameMenu::cardList() const {
    std::vector<Card> cards;
    if (page == Page::load || page == Page::launch) {
        for (const auto& c : checkpoints) cards.push_back({c.id, dateCaption(c.created), c.thumbnail, c, std::nullopt, 0});
    } else if (page == Page::rewind) {
        // Frames divided by the frame rate give played seconds, the clock the entries' times are
        // compared with: 3600 frames at 60 a second are 60 s, so an entry at 45 s reads "15
        // seconds ago". Time spent paused adds nothing while no frames run.
        double now = static_cast<double>(session_->emulatedFrames()) / session_->frameRate();
        auto entries = session_->rewind().entries();
        // Walks backwards to put the last entry first: three entries give r2, r1, r0. The index is
        // signed, so an empty list starts at -1 and the loop is skipped.
        for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
            const auto& e = entries[static_cast<size_t>(i)];
            std::string id = "r";
            id += std::to_string(i);
            cards.push_back({id, ageCaption(now - e.time), e.thumbnail, std::nullopt, i, e.time});
        }
    }
    return cards;
}

// Resume follows the request at once, without waiting for its result. A card with neither a
// checkpoint nor an index leaves the menu open.
void GameMenu::pick(const Card& card) {
    if (card.checkpoint)
        session_->perform(GameSession::StateOperation::load(*card.checkpoint));
    else if (card.rewindIndex)
        // By time: a pack still pending when the list was read may trim the ring and
        // move the indexes before the loop gets to it.
        session_->perform(GameSession::StateOperation::rewindTo(card.rewindTime));
    else
        return;
    if (host_.resume) host_.resume();
}

// Checks page, cursor and card itself because both the theme command and the Remove pill call it.
// The list is read again from the store afterwards, so it shows what the store really holds.
void GameMenu::remove() {
    if (page != Page::load && page != Page::launch) return;
    auto cards = cardList();
    if (selection < 0 || selection >= static_cast<int>(cards.size())) return;
    const auto& card = cards[static_cast<size_t>(selection)];
    if (!card.checkpoint) return;
    if (auto store = session_->checkpointStore()) {
        store->remove(*card.checkpoint);
        checkpoints = store->list();
    } else {
        checkpoints.clear();
    }
    selection = 0;
    // An emptied Load page has nothing left to pick and returns to the main page. The launch page
    // stays open even when empty, since Back there is still the way to start the game.
    if (checkpoints.empty() && page == Page::load) page = Page::main;
}

// States are prepared before the store and the state support are queried. The session is paused
// only when there is a checkpoint to offer; otherwise its pause state is left alone, though
// asksAtStart is written either way.
bool GameMenu::decideLaunchChoice(GameSession& session) {
    session.prepareStates();
    auto store = session.checkpointStore();
    bool asks = session.canSaveStates() && store && !store->list().empty();
    session.asksAtStart = asks;
    if (asks) session.setPaused(true);
    return asks;
}

// The bar is 140 wide when full: 50 percent gives 70, and anything above 100 stays at 140. Zero or
// negative progress gives 0. The progress is shown only for a locked achievement that has a
// progress text.
AchievementRow achievementRow(const RAListedAchievement& a) {
    double p = a.percent / 100.0;
    float fill = p > 0 ? static_cast<float>(140.0 * std::min(p, 1.0)) : 0.0f;
    return {!a.unlocked && !a.progress.empty(), fill, std::to_string(a.points) + " points", a.unlocked};
}

}  // namespace vantile::session
