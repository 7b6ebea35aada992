/*
 * Builds the settings lines from stored values and carries out what the user does to them. Menu
 * commands arrive in `hear` and taps in `tap`; both rebuild the lines with `rows` and run a
 * closure from the one concerned. Such a closure writes a value and calls `changed`, whose tick
 * marks the lines as out of date, or it opens a page, a dialog, the folder browser or a login. The
 * browser's answer comes back through `folderPicked`, and a login ends through `closeLogin`, which
 * destroys the dialog.
 */
#include "app/shell/Settings.hpp"

#include "app/library/BoxArt.hpp"
#include "app/library/RomFolder.hpp"
#include "app/session/PlaySettings.hpp"
#include "app/shell/GridArt.hpp"
#include "app/shell/ListMoves.hpp"
#include "platform/Keychain.hpp"
#include "platform/UserDefaults.hpp"

#include <algorithm>

namespace vantile::shell {

using session::MenuCommand;

namespace {

const std::vector<int> kVirtualBoyDisplays{0, 1, 2};
// Left and right walk this list in order and wrap: from 4, right goes to 1.
const std::vector<int> kEnhancedScales{1, 2, 4};
const std::vector<session::GameBoyLook> kGameBoyLooks{session::GameBoyLook::colour, session::GameBoyLook::borders,
                                                      session::GameBoyLook::bordersForColour};

// The arrows tell the user that left and right change the line, so they belong on lines that have
// a `step`.
std::string arrows(const std::string& label) { return "\u25C0  " + label + "  \u25B6"; }

// An integer stored under `key`; `fallback` when absent or of another type.
int storedInt(const platform::UserDefaults& d, const std::string& key, int fallback) {
    auto v = d.value(key);
    if (!v || !v->is_number_integer()) return fallback;
    int64_t n = v->get<int64_t>();
    // The limits keep the value well inside an int, so the cast loses nothing and callers can add
    // a step without overflow. Out of range counts as not stored.
    return n < -1000000 || n > 1000000 ? fallback : static_cast<int>(n);
}

// Absent or of another type reads as false, so each switch built on this starts off.
bool storedBool(const platform::UserDefaults& d, const std::string& key) {
    auto v = d.value(key);
    return v && v->is_boolean() && v->get<bool>();
}

std::string gameBoyLabel(session::GameBoyLook look) {
    switch (look) {
        case session::GameBoyLook::colour: return "In colour, without the Super Game Boy borders";
        case session::GameBoyLook::borders: return "In colour, Super Game Boy games in their own borders";
        case session::GameBoyLook::bordersForColour:
            return "In colour, in the Super Game Boy's borders for Game Boy Color games too";
    }
    // Reached for a value with no case above; the line then shows an empty label.
    return "";
}

std::string virtualBoyLabel(int v) {
    if (v == 1) return "Left/right split screen, a picture for each eye";
    if (v == 2) return "Red/blue, for 3D glasses";
    // Takes in 0 and any other number, so an unexpected stored value still gets a label.
    return "Single view, red on black";
}

std::string holdLabel(int h) {
    if (h == 0) return "At once";
    if (h == 1) return "1 second";
    return std::to_string(h) + " seconds";
}

// One key for each system, though the settings show a single line that writes them together.
std::string periodKey(BuiltInSystem system) { return "Period Look " + std::string(rawValue(system)); }

}  // namespace

std::string infoProgress(int remaining, int gameCount) {
    // Tests below 1 instead of equal to 0, so a negative count also reads as finished.
    if (remaining < 1) return gameCount >= 1 ? "Every game's information is here" : "No games yet";
    return "Fetching game info: " + std::to_string(remaining) + " games to go";
}

SettingsModel::SettingsModel(AppModel& app) : app_(app) {
    // The callback keeps `this`, so the model has to stay at its address while subscribed; its
    // `unique_ptr` member already rules out copying.
    subscription_ = app_.menuInput().onMenuCommand([this](MenuCommand c) { hear(c); });
}

// Defined here, where `LoginDialog` is complete, because the `unique_ptr` to it needs the full
// type to delete it.
SettingsModel::~SettingsModel() = default;

// Each line's closures copy the values read during this call, such as `on` or `count`. A list is
// therefore good for one action: running the same toggle twice from one list writes the same value
// twice. Callers take a new list for each command.
std::vector<Setting> SettingsModel::rows() {
    auto& d = app_.defaults();
    session::PlaySettings play(d);
    auto& lib = app_.library();
    std::vector<Setting> rows;
    // The returned reference points into `rows` and may dangle after the next `add`, which can
    // move the vector's contents. Set the extra fields of a line before adding another.
    auto add = [&](std::string id, std::string title, std::string value, std::function<void()> act) -> Setting& {
        Setting s;
        s.id = std::move(id);
        s.title = std::move(title);
        s.value = std::move(value);
        s.act = std::move(act);
        rows.push_back(std::move(s));
        return rows.back();
    };

    // 1: the ROM folder. The default folder is named by its path: a desktop has no Files
    // app in which "Files > Vantile > ROMs" could be found.
    {
        // A folder problem is tested first, so it is told even when the default folder is in use.
        auto& roms = app_.roms();
        std::string value;
        if (!lib.folderProblem().empty())
            value = "Not found: is the drive plugged in? " + roms.url().string();
        else if (roms.isDefault())
            value = "In the app's own storage: " + roms.url().string();
        else
            value = roms.url().string();
        add("roms", "ROM folder", value, [this] {
            // `chooseFolder` adds this choice as it stands, without its closing wrapper, so the
            // action has to clear the dialog itself.
            Choice again("Look for Games Again", [this] {
                app_.dialog = std::nullopt;
                app_.library().rescan();
            });
            chooseFolder("ROM folder", app_.roms().isDefault(),
                         [this] {
                             app_.roms().useDefault();
                             app_.library().rescan();
                             changed();
                         },
                         again);
            // Noted when the dialog opens, since the browser's answer carries just a path and
            // `folderPicked` needs to know which folder it is for.
            chooserTarget_ = FolderTarget::roms;
        });
    }
    // 2: the bios folder.
    {
        auto& bios = app_.bios();
        std::string value = bios.isDefault() ? "In the app's own storage: " + bios.url().string() : bios.url().string();
        // Unlike the ROM folder, a change here starts no rescan of the library.
        add("bios", "BIOS folder", value, [this] {
            chooseFolder("BIOS folder", app_.bios().isDefault(),
                         [this] {
                             app_.bios().useDefault();
                             changed();
                         },
                         std::nullopt);
            chooserTarget_ = FolderTarget::bios;
        });
    }
    // 3, 4.
    add("biosFiles", "BIOS files", "Which BIOS files are there, and which ones the systems need",
        [this] { app_.push(Screen::biosFiles()); });
    // Shown for information: being disabled, the line can be selected but neither confirm nor a
    // tap runs its action.
    add("saves", "Saves folder", "In the app's own storage: " + (app_.environment().documents / "Vantile" / "Saves").string(),
        [] {})
        .enabled = false;
    // 5: grid pictures.
    {
        GridArt art = GridArts::current(d);
        // Reads the current value when it runs instead of using the `art` captured for the label.
        auto step = [this](int delta) {
            auto& defaults = app_.defaults();
            GridArts::setCurrent(defaults, nextIn(allGridArts(), GridArts::current(defaults), delta));
            changed();
        };
        Setting& s = add("grid", "Grid pictures", arrows(rawValue(art)), [step] { step(1); });
        s.step = step;
    }
    // 6: last played, with stops.
    {
        const auto& counts = library::LibraryStore::recentCounts();
        int count = lib.recentCount();
        // The stop shown when the stored count is not in `counts`; the loop replaces it with the
        // matching index otherwise.
        int stop = 3;
        for (size_t i = 0; i < counts.size(); ++i)
            if (counts[i] == count) stop = static_cast<int>(i);
        auto write = [this](int n) {
            app_.defaults().set("Last Played Count", n);
            changed();
        };
        // Confirm goes through `nextIn` and so wraps from the last count to the first, while
        // `step` below halts at both ends.
        Setting& s = add("recent", "Last played", count == 1 ? "game, on its own tile" : "games, in a Last Played folder",
                         [write, counts, count] { write(nextIn(counts, count, 1)); });
        std::vector<std::string> labels;
        for (int c : counts) labels.push_back(std::to_string(c));
        s.stops = labels;
        s.stop = stop;
        s.step = [write, counts, stop](int delta) {
            // With stop 0, left gives -1, which is clamped back to 0; the same value is written
            // again.
            write(counts[std::clamp(stop + delta, 0, static_cast<int>(counts.size()) - 1)]);
        };
        s.onStop = [write, counts](int i) {
            // The index comes from outside the model, so one out of range is ignored.
            if (i >= 0 && i < static_cast<int>(counts.size())) write(counts[i]);
        };
    }
    // 7: period look.
    {
        std::vector<BuiltInSystem> systems;
        // `hasPeriodLook` may be unset and has to be tested before it is called. Without it
        // `systems` stays empty, the line reads as off and the toggle writes nothing.
        if (app_.environment().hasPeriodLook)
            for (BuiltInSystem s : allBuiltInSystems())
                if (app_.environment().hasPeriodLook(s)) systems.push_back(s);
        // One system with the look is enough to count as on. With one of three on, the first
        // toggle writes false to all three and the next one writes true to all three.
        bool on = std::any_of(systems.begin(), systems.end(), [&](BuiltInSystem s) { return storedBool(d, periodKey(s)); });
        auto toggle = [this, systems, on] {
            for (BuiltInSystem s : systems) app_.defaults().set(periodKey(s), !on);
            changed();
        };
        Setting& s = add("period", "Period look",
                         on ? "On: each system as on its own screen, a television's or a handheld's LCD"
                            : "Off: the picture as the console made it",
                         toggle);
        // The direction is ignored: with two states, left and right do the same.
        s.step = [toggle](int) { toggle(); };
    }
    // 8: pixel-perfect. Off, the play screen gives a landscape window's picture its full
    // height (the aspect kept), and a desktop window is nearly always landscape.
    {
        bool on = storedBool(d, "Pixel Perfect");
        auto toggle = [this, on] {
            app_.defaults().set("Pixel Perfect", !on);
            changed();
        };
        Setting& s = add("pixel", "Pixel-perfect",
                         on ? "On: every line of the picture is a whole number of screen lines (1x, 2x, 3x\u2026)"
                            : "Off: the picture fills the screen's height",
                         toggle);
        s.step = [toggle](int) { toggle(); };
    }
    // 9: Game Boy. Each system's rows show once it has a core.
    if (app_.runs(BuiltInSystem::gameboy) || app_.runs(BuiltInSystem::gameboycolor)) {
        // Read through `PlaySettings` and written through it as well, so the stored form stays its
        // own business; the step counts from the look shown on the line.
        auto look = play.gameBoyLook();
        auto step = [this, look](int delta) {
            session::PlaySettings(app_.defaults()).setGameBoyLook(nextIn(kGameBoyLooks, look, delta));
            changed();
        };
        Setting& s = add("gameboy", "Game Boy", arrows(gameBoyLabel(look)), [step] { step(1); });
        s.step = step;
    }
    // 10: Virtual Boy.
    if (app_.runs(BuiltInSystem::virtualBoy)) {
        // Absent counts as 0, the single view.
        int v = storedInt(d, "Virtual Boy Display", 0);
        Setting& s = add("virtualboy", "Virtual Boy", arrows(virtualBoyLabel(v)), [this, v] {
            app_.defaults().set("Virtual Boy Display", floorMod(v + 1, 3));
            changed();
        });
        s.step = [this, v](int delta) {
            // Floored, because `%` keeps the sign: from 0, left gives -1, which becomes 2 and not
            // a negative display number.
            app_.defaults().set("Virtual Boy Display", floorMod(v + delta, 3));
            changed();
        };
    }
    // 11: enhanced 3D.
    if (app_.runs(BuiltInSystem::model2) || app_.runs(BuiltInSystem::namco22)) {
        // The label and the step use the same reading, so a step always starts from the scale the
        // line shows. One that is not in `kEnhancedScales` steps as if it were 1.
        int scale = play.enhancedScale();
        auto step = [this, scale](int delta) {
            app_.defaults().set("Enhanced Scale", nextIn(kEnhancedScales, scale, delta));
            changed();
        };
        Setting& s = add("enhanced", "Enhanced 3D",
                         scale == 1 ? "Off: Model 2 and System 22 games at the arcade's own resolution"
                                    : "On: those games drawn " + std::to_string(scale) + " times sharper",
                         [step] { step(1); });
        s.step = step;
    }
    // 12: menu buttons.
    {
        bool on = storedBool(d, "Menu Buttons Swapped");
        auto toggle = [this, on] {
            app_.defaults().set("Menu Buttons Swapped", !on);
            changed();
        };
        Setting& s = add("swap", "Menu buttons",
                         on ? "Swapped: B confirms and A goes back, as on a Nintendo pad (the games are not changed)"
                            : "A confirms and B goes back (swap them if you are used to a Nintendo pad)",
                         toggle);
        s.step = [toggle](int) { toggle(); };
    }
    // 13: game menu combination. The keyboard's Escape opens the game menu too, so the
    // text names it beside the on-screen Menu button.
    {
        auto combo = session::QuitCombos::current(d);
        // Saved as the combination's raw value text, not as its position in `allCases`, so a new
        // order of the list would not change what is stored.
        auto step = [this, combo](int delta) {
            app_.defaults().set("Quit Combo",
                                std::string(session::QuitCombos::rawValue(nextIn(session::QuitCombos::allCases(), combo, delta))));
            changed();
        };
        Setting& s = add("combo", "Game menu",
                         "\u25C0  " + std::string(session::QuitCombos::label(combo)) +
                             "  \u25B6   (Escape and the Menu button on the screen open it too; a controller's combination only if it is on)",
                         [step] { step(1); });
        s.step = step;
    }
    // 14: hold time.
    {
        // Confirm and left or right keep the time within 0 to 4 seconds: right from 4 gives 5,
        // which becomes 0, "At once", and left from 0 gives 4.
        int h = play.menuHoldSeconds();
        Setting& s = add("hold", "Game menu hold", arrows(holdLabel(h)), [this, h] {
            app_.defaults().set("Menu Hold Seconds", floorMod(h + 1, 5));
            changed();
        });
        s.step = [this, h](int delta) {
            app_.defaults().set("Menu Hold Seconds", floorMod(h + delta, 5));
            changed();
        };
    }
    // The thumbnail server of box art, title screens and snapshots: none by default.
    {
        // An absent key and an empty text are treated alike: both mean no server.
        std::string server = d.string(kThumbnailServer).value_or("");
        add("thumbnails", "Thumbnail server",
            server.empty() ? "None: box art, title screens and snapshots are off until you set one" : server,
            [this, server] {
                // Copies `server` because the dialog outlives the list this line belongs to. The
                // server in use is handed over as the text to start from.
                auto ask = [this, server] {
                    app_.dialog = AppDialog::name("Thumbnail Server", "The host of a thumbnail server, reached over https.",
                                                  server, [this](const std::string& typed) { setThumbnailServer(typed); });
                };
                // With nothing set there is nothing to remove, so the name dialog comes at once,
                // without the choice between changing and removing.
                if (server.empty()) return ask();
                std::vector<Choice> choices;
                choices.emplace_back("Change…", ask);
                choices.emplace_back("No Thumbnail Server", [this] {
                    // Cleared before the call, since `setThumbnailServer` puts its own message
                    // into the same field when it refuses a text.
                    app_.dialog = std::nullopt;
                    setThumbnailServer("");
                });
                app_.dialog = AppDialog::choices("Thumbnail Server", server, std::move(choices));
            });
    }
    // 15, 16: the accounts.
    {
        // `screenScraperTick_` starts at -1 and `tick_` at 0, so the first call asks the keychain.
        // After that it is asked again once for each new tick, whichever setting caused it;
        // redrawing at the same tick reuses the answer.
        if (screenScraperTick_ != tick_) {
            screenScraperUser_ = platform::Keychain::get("ScreenScraper User");
            screenScraperTick_ = tick_;
        }
        auto user = screenScraperUser_;
        std::string loggedOut = app_.infoServiceOn() ? "Not logged in: game info still comes, more slowly"
                                                     : "Not logged in (game info is off: see the README on screenscraper.json)";
        add("screenscraper", "ScreenScraper", user ? "Logged in as " + *user : loggedOut,
            [this, signedIn = user.has_value()] {
                if (signedIn) {
                    // Both entries are dealt with before `changed`, whose new tick makes the next
                    // `rows` read the user again.
                    platform::Keychain::set(std::nullopt, "ScreenScraper User");
                    platform::Keychain::set(std::nullopt, "ScreenScraper Password");
                    changed();
                } else {
                    // From here `hear` passes over the lines until the login is closed, because it
                    // looks at `login_` first.
                    login_ = std::make_unique<LoginDialog>(app_, "ss", [this] { closeLogin(); });
                }
            });
    }
    {
        // Asked on each call, without the tick cache used for the keychain above.
        auto user = app_.achievements().storedUser();
        add("retroachievements", "RetroAchievements", user ? "Logged in as " + *user : "Not logged in",
            [this, signedIn = user.has_value()] {
                if (signedIn) {
                    app_.achievements().signOut();
                    changed();
                } else {
                    login_ = std::make_unique<LoginDialog>(app_, "ra", [this] { closeLogin(); });
                }
            });
    }
    // 17, 18. Without a usable screenscraper.json no information is fetched at all, and
    // the line says how to turn it on rather than counting games that will never come.
    add("info", "Game info",
        app_.infoServiceOn() ? infoProgress(app_.infoRemaining(), lib.gameCount())
                             : "Off: put screenscraper.json in the configuration folder to turn it on (see the README)",
        [] {})
        .enabled = false;
    add("credits", "Credits", "Vantile " + app_.environment().version + ": the emulators and everything else it is built from",
        [this] { app_.push(Screen::credits()); });
    return rows;
}

// A text that `serverSetting` refuses opens a message with its reason and leaves the stored server
// as it was. An accepted but empty text removes the key, so the line goes back to "None".
void SettingsModel::setThumbnailServer(const std::string& typed) {
    std::string why;
    auto setting = library::BoxArt::serverSetting(typed, why);
    if (!setting) {
        app_.dialog = AppDialog::message("Thumbnail Server", why);
        return;
    }
    if (setting->empty())
        app_.defaults().remove(kThumbnailServer);
    else
        app_.defaults().set(kThumbnailServer, *setting);
    changed();
}

// Builds the whole list just to count it, as the number of lines depends on which systems run.
// `selected_` itself is not altered.
int SettingsModel::current() { return std::min(selected_, static_cast<int>(rows().size()) - 1); }

bool SettingsModel::offersChoose() {
    auto lines = rows();
    const int at = std::min(selected_, static_cast<int>(lines.size()) - 1);
    // The test for at least 0 comes before the index, so an empty list gives false instead of a
    // read out of bounds.
    return at >= 0 && lines[static_cast<size_t>(at)].enabled;
}

// Commands go to the topmost thing open: the login, then the folder browser, then the list.
void SettingsModel::hear(MenuCommand command) {
    if (login_) {
        // The login is worked by typing; back leaves it, so a controller is never trapped.
        if (command == MenuCommand::back) closeLogin();
        return;
    }
    if (chooserOpen_) return;  // the folder browser has the commands
    // Held as a local copy so that `line` and the closure being run stay valid even if the action
    // changes the settings or closes something.
    auto lines = rows();
    int last = static_cast<int>(lines.size()) - 1;
    int cur = std::min(selected_, last);
    const Setting& line = lines[cur];
    // Commands that move the selection are used up here; the switch sees those for which
    // `listMove` gives no row.
    if (auto to = listMove(command, cur, last + 1, pageRows_)) {
        selected_ = *to;
        return;
    }
    switch (command) {
        case MenuCommand::left:
            // Lines without a `step`, such as the folders and accounts, let left and right pass
            // without effect.
            if (line.step) line.step(-1);
            break;
        case MenuCommand::right:
            if (line.step) line.step(1);
            break;
        case MenuCommand::confirm:
            if (line.enabled && line.act) line.act();
            break;
        case MenuCommand::back:
        // The settings command leaves the page just as back does.
        case MenuCommand::settings: app_.pop(); break;
        default: break;
    }
}

void SettingsModel::tap(int index) {
    auto lines = rows();
    if (index < 0 || index >= static_cast<int>(lines.size())) return;
    // The selection moves even to a disabled line; `enabled` guards just the action.
    selected_ = index;
    if (lines[index].enabled && lines[index].act) lines[index].act();
}

void SettingsModel::chooseFolder(const std::string& title, bool isDefault, std::function<void()> useDefault,
                                 std::optional<Choice> extra) {
    // Picking closes the dialog first, then acts.
    auto closing = [this](std::function<void()> act) {
        // `act` is copied, as the choice runs after `chooseFolder` has returned. Clearing the
        // dialog after `act` would also wipe one that `act` had opened.
        return [this, act] {
            app_.dialog = std::nullopt;
            act();
        };
    };
    std::vector<Choice> choices;
    choices.emplace_back("Choose Folder\u2026", closing([this] { chooserOpen_ = true; }));
    // Left out when the default folder is already in use, as picking it would change nothing.
    if (!isDefault) choices.emplace_back("Use Vantile's Own Folder", closing(useDefault));
    if (extra) choices.push_back(*extra);
    app_.dialog = AppDialog::choices(title, "", std::move(choices));
}

void SettingsModel::folderPicked(const std::optional<std::filesystem::path>& folder) {
    // Cleared before the cancel test, or a cancelled browser would go on swallowing the commands
    // in `hear`.
    chooserOpen_ = false;
    if (!folder) return;
    if (chooserTarget_ == FolderTarget::roms) {
        // The new folder has to be set before the rescan, which would otherwise look through the
        // old one.
        app_.roms().choose(*folder);
        app_.library().rescan();
    } else {
        app_.bios().choose(*folder);
    }
    changed();
}

// Destroys the dialog that may have called it. Code in `LoginDialog` that closes must run a copy
// of `onClose_` and touch no member afterwards. The new tick makes `rows` read the ScreenScraper
// user again, so a fresh login shows at once.
void SettingsModel::closeLogin() {
    login_.reset();
    changed();
}

LoginDialog::LoginDialog(AppModel& app, std::string kind, std::function<void()> onClose)
    : app_(app), kind_(std::move(kind)), onClose_(std::move(onClose)) {
    static uint64_t made = 0;
    // Counts up from 1 across dialogs, so a view can tell a new login from an earlier one even if
    // both sit at the same address.
    serial_ = ++made;
}

// A check posted by `poll` may still be waiting in the main queue; the flag tells it that `this`
// is gone.
LoginDialog::~LoginDialog() { *alive_ = false; }

std::string LoginDialog::title() const { return isScreenScraper() ? "ScreenScraper" : "RetroAchievements"; }

std::string LoginDialog::prompt() const {
    return isScreenScraper()
               ? "Your screenscraper.fr account. Game info works without one; with one, more games a day."
               : "Your retroachievements.org account. Only the login token it gives back is kept, not your password.";
}

// Spaces and tabs around the user name are dropped, so " ann " becomes "ann", while the password
// is used as typed. A submit with either one empty, or while an earlier one is running, does
// nothing.
void LoginDialog::submit() {
    size_t first = user.find_first_not_of(" \t"), last = user.find_last_not_of(" \t");
    // A name made up of blanks gives `npos`, which `substr` would reject by throwing, so it is
    // turned into an empty name first.
    std::string name = first == std::string::npos ? "" : user.substr(first, last - first + 1);
    if (busy_ || name.empty() || password.empty()) return;
    busy_ = true;
    error_.clear();
    if (isScreenScraper()) {
        std::string why = platform::Keychain::set(name, "ScreenScraper User");
        // An empty answer means stored; anything else is the reason. The password is tried only
        // once the user name has been taken, so the first failure is the one reported.
        if (why.empty()) why = platform::Keychain::set(password, "ScreenScraper Password");
        if (!why.empty()) {
            // Without a keyring the login is not kept anywhere: never in a plain file.
            platform::Keychain::set(std::nullopt, "ScreenScraper User");
            // Lets the user try again in the same dialog; the error stays until the next accepted
            // submit clears it.
            busy_ = false;
            error_ = "The login could not be stored: no keyring took it (" + why + ").";
            return;
        }
        auto close = onClose_;  // closing destroys this dialog
        close();
        return;
    }
    // The outcome is not returned here: `poll` watches the account's state, and `busy_` stays true
    // until it is known.
    app_.achievements().signIn(name, password);
    poll();
}

void LoginDialog::poll() {
    std::weak_ptr<bool> alive = alive_;
    app_.environment().main->postAfter(0.3, [this, alive] {
        // The wait ends with its dialog: a closed dialog is never closed again.
        auto live = alive.lock();
        if (!live || !*live) return;
        switch (app_.achievements().state()) {
            case AchievementAccount::State::signedIn: {
                auto close = onClose_;  // closing destroys this dialog
                close();
                return;
            }
            case AchievementAccount::State::failed:
                // A failure leaves the dialog open with its reason and the typed fields untouched,
                // ready for another submit.
                error_ = app_.achievements().failure();
                busy_ = false;
                return;
            default: poll(); return;
        }
    });
}

}  // namespace vantile::shell
