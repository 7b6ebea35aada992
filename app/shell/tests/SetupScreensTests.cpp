// The settings lines and their steps, the login dialog, the first-run wizard, the BIOS
// files screen, the credits and the folder browser.
#include "ModelFixture.hpp"

#include "app/shell/BIOSScreenModel.hpp"
#include "app/shell/Credits.hpp"
#include "app/shell/DialogHost.hpp"
#include "app/shell/FolderBrowser.hpp"
#include "app/shell/ListMoves.hpp"
#include "app/shell/Settings.hpp"
#include "app/shell/Wizard.hpp"
#include "emulation/Systems.hpp"
#include "platform/Keychain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;
using session::MenuCommand;

namespace {

// Goes through the model's menu input and not straight to a screen, so it also shows which
// receiver answers when a dialog or the login lies on top.
void sendSetup(AppModel& m, MenuCommand c) {
    m.menuInput().start(c);
    m.menuInput().start(std::nullopt);
}

// Looking up an id that is not there with [] gives an empty Setting, so a hidden or misspelt line
// shows up as an empty value. The map holds copies: it has to be built again to see a change.
std::map<std::string, Setting> byID(const std::vector<Setting>& rows) {
    std::map<std::string, Setting> map;
    for (const auto& r : rows) map[r.id] = r;
    return map;
}

// Gives -1 when no row has the id. Rows can be hidden, so positions are looked up and not written
// down as numbers.
int indexOf(const std::vector<Setting>& rows, const std::string& id) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return static_cast<int>(i);
    return -1;
}

// Puts a store in memory in place of the system's keychain, so no test touches real logins. The
// tests declare it before the fixture, so it is destroyed after the model. The destructor takes
// the pointer back before the store goes.
struct KeychainScope {
    platform::MemorySecretStore store;
    KeychainScope() { platform::Keychain::use(&store); }
    ~KeychainScope() { platform::Keychain::use(nullptr); }
};

}  // namespace

// Pins the order of the lines and their texts with nothing stored. The BIOS files and Saves lines
// are checked for their place, but their texts are not in the table below.
TEST(SettingsLines, FreshDefaults) {
    KeychainScope keys;
    ModelFixture f("settings-fresh");
    AppModel& m = f.open();
    f.settle();
    SettingsModel s(m);
    auto rows = s.rows();
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"roms", "bios", "biosFiles", "saves", "grid", "recent", "period", "pixel",
                                             "gameboy", "virtualboy", "enhanced", "swap", "combo", "hold", "thumbnails",
                                             "screenscraper", "retroachievements", "info", "credits"}));
    auto r = byID(rows);
    std::map<std::string, std::string> values{
        {"roms", "In the app's own storage: " + (f.documents() / "ROMs").string()},
        {"bios", "In the app's own storage: " + (f.documents() / "bios").string()},
        {"grid", "\u25C0  3D boxes  \u25B6"},
        {"recent", "games, in a Last Played folder"},
        {"period", "Off: the picture as the console made it"},
        {"pixel", "Off: the picture fills the screen's height"},
        {"gameboy", "\u25C0  In colour, Super Game Boy games in their own borders  \u25B6"},
        {"virtualboy", "\u25C0  Single view, red on black  \u25B6"},
        {"enhanced", "Off: Model 2 and System 22 games at the arcade's own resolution"},
        {"swap", "A confirms and B goes back (swap them if you are used to a Nintendo pad)"},
        {"combo", "\u25C0  Start + Select  \u25B6   (Escape and the Menu button on the screen open it too; a controller's combination only if it is on)"},
        {"hold", "\u25C0  2 seconds  \u25B6"},
        {"thumbnails", "None: box art, title screens and snapshots are off until you set one"},
        {"screenscraper", "Not logged in: game info still comes, more slowly"},
        {"retroachievements", "Not logged in"},
        {"info", "No games yet"},
        {"credits", "Vantile 9.8: the emulators and everything else it is built from"},
    };
    for (const auto& [id, value] : values) EXPECT_EQ(r[id].value, value) << id;
    // Stop 3 is the fourth entry, so 8 games is the default.
    EXPECT_EQ(r["recent"].stop, 3);
    EXPECT_EQ(*r["recent"].stops, (std::vector<std::string>{"1", "2", "4", "8", "16", "32", "64"}));
    for (const auto& row : rows) {
        EXPECT_EQ(row.enabled, row.id != "saves" && row.id != "info") << row.id;
        EXPECT_EQ(row.stops.has_value(), row.id == "recent");
        // Lines that open something or only tell have no step. The on/off lines do have one, so
        // left and right work on them as well as confirm.
        bool noStep = row.id == "roms" || row.id == "bios" || row.id == "biosFiles" || row.id == "saves" ||
                      row.id == "thumbnails" || row.id == "screenscraper" || row.id == "retroachievements" ||
                      row.id == "info" || row.id == "credits";
        EXPECT_EQ(static_cast<bool>(row.step), !noStep) << row.id;
    }
}

// The bottom bar offers Choose only on a line that does something: the Saves folder and
// Game info lines only tell.
TEST(SettingsLines, ChooseIsOfferedOnlyWhereChoosingDoesSomething) {
    KeychainScope keys;
    ModelFixture f("settings-choose");
    AppModel& m = f.open();
    f.settle();
    SettingsModel s(m);
    const auto rows = s.rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        // The selection starts on row 0 and goes down one row at a time. It also rests on the two
        // disabled lines, so a user can read them.
        EXPECT_EQ(s.current(), static_cast<int>(i));
        EXPECT_EQ(s.offersChoose(), rows[i].id != "saves" && rows[i].id != "info") << rows[i].id;
        s.hear(session::MenuCommand::down);
    }
}

// The thumbnail server is typed in a name dialog: an https host is kept, anything else
// is refused with a reason, and an empty answer turns the pictures off again.
TEST(SettingsLines, ThumbnailServerAsTyped) {
    KeychainScope keys;
    ModelFixture f("settings-thumbnails");
    AppModel& m = f.open();
    f.settle();
    SettingsModel s(m);
    s.tap(indexOf(s.rows(), "thumbnails"));
    ASSERT_TRUE(m.dialog() && m.dialog()->asName());
    // Copied out before the dialog is cleared, since clearing it destroys the callback. There is
    // no DialogHost in this test, so the test closes the dialog and reports the text itself.
    auto done = m.dialog()->asName()->onDone;
    m.dialog = std::nullopt;
    done("thumbs.test:8443");
    EXPECT_EQ(f.defaults.string(kThumbnailServer), "https://thumbs.test:8443");
    EXPECT_EQ(byID(s.rows())["thumbnails"].value, "https://thumbs.test:8443");
    s.setThumbnailServer("http://thumbs.test");
    ASSERT_TRUE(m.dialog() && m.dialog()->asMessage());
    EXPECT_EQ(m.dialog()->asMessage()->text, "Only an https server can be used.");
    EXPECT_EQ(f.defaults.string(kThumbnailServer), "https://thumbs.test:8443") << "a refused answer changes nothing";
    m.dialog = std::nullopt;
    // With a server stored, the same line offers choices in place of the name dialog, and the
    // second of them turns the pictures off.
    s.tap(indexOf(s.rows(), "thumbnails"));  // set: change it or turn it off
    ASSERT_TRUE(m.dialog() && m.dialog()->asChoices());
    auto off = m.dialog()->asChoices()->choices.at(1).action;
    off();
    // The key is removed and not stored as an empty text.
    EXPECT_FALSE(f.defaults.has(kThumbnailServer));
}

// Stored settings can hold anything, since the file may have been edited or written by another
// version. Each row stores a raw value, checks the text shown for it, takes one step or confirms,
// and checks what is stored then.
TEST(SettingsLines, WrongTypesAndOutOfRangeValuesAndTheirSteps) {
    KeychainScope keys;
    ModelFixture f("settings-range");
    AppModel& m = f.open();
    SettingsModel s(m);
    // The three helpers ask for the rows anew each time, so they see the value stored just before.
    auto value = [&](const std::string& id) { return byID(s.rows())[id].value; };
    auto step = [&](const std::string& id, int d) { byID(s.rows())[id].step(d); };
    auto act = [&](const std::string& id) { byID(s.rows())[id].act(); };
    // Numbered settings step from the stored number and wrap. With 3 displays, 7 + 1 = 8 gives 2
    // and -5 + 1 = -4 also gives 2; with 5 hold times, 9 + 1 = 10 gives 0. A wrong type or a value
    // not in the list counts as the first entry, so scale 3 steps to 2. The Last Played count
    // stops at 1 and 64 when stepped, but confirm goes from 64 round to 1; a stored 5 steps to 16,
    // as 8 would.
    struct Case {
        std::string id, key;
        nlohmann::json stored;
        std::string shown;
        int delta;  // 0: confirm
        nlohmann::json after;
    } cases[] = {
        {"virtualboy", "Virtual Boy Display", 7, "\u25C0  Single view, red on black  \u25B6", 1, 2},
        {"virtualboy", "Virtual Boy Display", -1, "\u25C0  Single view, red on black  \u25B6", -1, 1},
        {"virtualboy", "Virtual Boy Display", -5, "\u25C0  Single view, red on black  \u25B6", 0, 2},
        {"virtualboy", "Virtual Boy Display", "two", "\u25C0  Single view, red on black  \u25B6", -1, 2},
        {"virtualboy", "Virtual Boy Display", 2, "\u25C0  Red/blue, for 3D glasses  \u25B6", 1, 0},
        {"hold", "Menu Hold Seconds", 9, "\u25C0  9 seconds  \u25B6", 1, 0},
        {"hold", "Menu Hold Seconds", -3, "\u25C0  -3 seconds  \u25B6", -1, 1},
        {"hold", "Menu Hold Seconds", 0, "\u25C0  At once  \u25B6", -1, 4},
        {"hold", "Menu Hold Seconds", 1, "\u25C0  1 second  \u25B6", 0, 2},
        {"enhanced", "Enhanced Scale", 3, "On: those games drawn 3 times sharper", 1, 2},
        {"enhanced", "Enhanced Scale", 4, "On: those games drawn 4 times sharper", 1, 1},
        {"grid", "Grid Pictures", "Posters", "\u25C0  3D boxes  \u25B6", -1, "Screenshots"},
        {"grid", "Grid Pictures", "Screenshots", "\u25C0  Screenshots  \u25B6", 0, "3D boxes"},
        {"combo", "Quit Combo", "sideways", "\u25C0  Start + Select  \u25B6   (Escape and the Menu button on the screen open it too; a controller's combination only if it is on)", -1, "off"},
        {"recent", "Last Played Count", 64, "games, in a Last Played folder", 1, 64},
        {"recent", "Last Played Count", 1, "game, on its own tile", -1, 1},
        {"recent", "Last Played Count", 64, "games, in a Last Played folder", 0, 1},
        {"recent", "Last Played Count", 5, "games, in a Last Played folder", 1, 16},
        {"pixel", "Pixel Perfect", "yes", "Off: the picture fills the screen's height", -1, true},
        {"swap", "Menu Buttons Swapped", true, "Swapped: B confirms and A goes back, as on a Nintendo pad (the games are not changed)", 0, false},
    };
    for (const auto& c : cases) {
        f.defaults.set(c.key, c.stored);
        EXPECT_EQ(value(c.id), c.shown) << c.id << " " << c.stored;
        // The counter rises by one for each step or confirm, also when the value stays the same,
        // as with 64 stepped up.
        int tick = s.tick();
        if (c.delta == 0) act(c.id); else step(c.id, c.delta);
        EXPECT_EQ(f.defaults.value(c.key), c.after) << c.id << " " << c.stored << " " << c.delta;
        EXPECT_EQ(s.tick(), tick + 1);
    }
    // Game Boy looks wrap at both ends.
    session::PlaySettings play(f.defaults);
    play.setGameBoyLook(session::GameBoyLook::bordersForColour);
    step("gameboy", 1);
    EXPECT_EQ(play.gameBoyLook(), session::GameBoyLook::colour);
    step("gameboy", -1);
    EXPECT_EQ(play.gameBoyLook(), session::GameBoyLook::bordersForColour);
    // A mixed period look shows on; one toggle turns every such system off.
    f.defaults.set("Period Look nes", true);
    f.defaults.set("Period Look megadrive", false);
    EXPECT_EQ(value("period"), "On: each system as on its own screen, a television's or a handheld's LCD");
    act("period");
    for (const char* k : {"Period Look nes", "Period Look megadrive", "Period Look gameboy"})
        EXPECT_EQ(f.defaults.value(k), nlohmann::json(false)) << k;
    EXPECT_FALSE(f.defaults.has("Period Look snes")) << "systems without a period look are left alone";
    // The remainder is never negative here, unlike that of C++'s own %, which would give -1 and a
    // bad index.
    EXPECT_EQ(floorMod(-1, 3), 2);
    // 3 is not in the list and counts as the first entry, so one step back wraps to the last.
    EXPECT_EQ(nextIn(std::vector<int>{1, 2, 4}, 3, -1), 4);
}

// One long session on the settings screen. The steps build on each other: the folder picked, the
// login stored and the account's state carry over from one part to the next.
TEST(SettingsLines, CommandsAccountsFoldersAndTheLoginDialog) {
    KeychainScope keys;
    ModelFixture f("settings-commands");
    AppModel& m = f.open();
    f.settle();
    m.push(Screen::settings());
    // Without a host nobody would answer commands while a dialog is up. The host and the settings
    // model both listen, and the layer decides which of them acts.
    DialogHost host(m);
    SettingsModel s(m);
    int last = static_cast<int>(s.rows().size()) - 1;
    sendSetup(m, MenuCommand::up);
    EXPECT_EQ(s.selected(), 0);
    // More presses than there are rows, so the selection has to stop at the last one.
    for (int i = 0; i < 30; ++i) sendSetup(m, MenuCommand::down);
    EXPECT_EQ(s.selected(), last);
    // Confirm on the information lines does nothing.
    s.tap(indexOf(s.rows(), "info"));
    sendSetup(m, MenuCommand::confirm);
    // Still the systems screen with the settings on top: confirm opened nothing.
    EXPECT_EQ(m.stack().size(), 2u);
    EXPECT_FALSE(m.dialog());

    // The ROM folder dialog: default folder in use, then a chosen one.
    s.tap(indexOf(s.rows(), "roms"));
    ASSERT_TRUE(m.dialog() && m.dialog()->asChoices());
    // Reads the dialog that is open now, so it may be called only while choices are shown.
    auto labels = [&] {
        std::vector<std::string> l;
        for (const auto& c : m.dialog()->asChoices()->choices) l.push_back(c.label);
        return l;
    };
    EXPECT_EQ(labels(), (std::vector<std::string>{"Choose Folder\u2026", "Look for Games Again"}));
    // The first entry closes the dialog before the folder chooser opens, so the two are never up
    // together.
    sendSetup(m, MenuCommand::confirm);
    EXPECT_FALSE(m.dialog());
    EXPECT_TRUE(s.chooserOpen());
    EXPECT_EQ(s.chooserTarget(), SettingsModel::FolderTarget::roms);
    auto picked = f.root / "elsewhere";
    std::filesystem::create_directories(picked);
    // Stands in for the folder browser's answer. The chooser closes and the path becomes the ROM
    // folder.
    s.folderPicked(picked);
    EXPECT_FALSE(s.chooserOpen());
    EXPECT_EQ(m.roms().url(), picked);
    EXPECT_EQ(byID(s.rows())["roms"].value, picked.string());
    s.tap(indexOf(s.rows(), "roms"));
    // With a folder of the user's own in use, a way back to the default one appears between the
    // other two entries.
    EXPECT_EQ(labels(), (std::vector<std::string>{"Choose Folder\u2026", "Use Vantile's Own Folder", "Look for Games Again"}));
    m.dialog = std::nullopt;
    s.tap(indexOf(s.rows(), "bios"));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Choose Folder\u2026"}));
    sendSetup(m, MenuCommand::back);
    EXPECT_FALSE(m.dialog());
    // An empty answer means the browser was left without a choice, so the BIOS folder stays the
    // default.
    s.folderPicked(std::nullopt);  // a cancelled pick changes nothing
    EXPECT_TRUE(m.bios().isDefault());

    // No keyring answers: the dialog stays open, says why, and nothing is kept.
    keys.store.unavailable = "Cannot autolaunch D-Bus without X11 $DISPLAY";
    s.tap(indexOf(s.rows(), "screenscraper"));
    ASSERT_TRUE(s.login());
    s.login()->user = "player1";
    s.login()->password = "secret";
    s.login()->submit();
    ASSERT_TRUE(s.login());
    EXPECT_FALSE(s.login()->busy());
    EXPECT_EQ(s.login()->error(),
              "The login could not be stored: no keyring took it (Cannot autolaunch D-Bus without X11 $DISPLAY).");
    // A login that failed half way must not leave a name behind without its password.
    EXPECT_FALSE(platform::Keychain::get("ScreenScraper User"));
    keys.store.unavailable.clear();
    s.closeLogin();

    // ScreenScraper: the login is stored trimmed, the password as typed; confirm signs out.
    s.tap(indexOf(s.rows(), "screenscraper"));
    ASSERT_TRUE(s.login());
    EXPECT_EQ(s.login()->title(), "ScreenScraper");
    // The login lies over the list, and a selection that moved beneath it would surprise the user
    // once it closes.
    sendSetup(m, MenuCommand::down);
    EXPECT_EQ(s.selected(), indexOf(s.rows(), "screenscraper")) << "commands do nothing under the login";
    s.login()->user = "   ";
    s.login()->password = "pw";
    s.login()->submit();
    EXPECT_TRUE(s.login() && !s.login()->busy()) << "a blank name does nothing";
    s.login()->user = "  player1 \t";
    s.login()->password = " secret ";
    // This service is not asked anything at login: the two texts are stored and the dialog closes
    // at once, with no wait on the clock.
    s.login()->submit();
    EXPECT_FALSE(s.login());
    EXPECT_EQ(platform::Keychain::get("ScreenScraper User"), "player1");
    EXPECT_EQ(platform::Keychain::get("ScreenScraper Password"), " secret ");
    EXPECT_EQ(byID(s.rows())["screenscraper"].value, "Logged in as player1");
    // While logged in, the same line signs out, and both the name and the password are removed.
    s.tap(indexOf(s.rows(), "screenscraper"));
    EXPECT_FALSE(platform::Keychain::get("ScreenScraper User"));
    EXPECT_FALSE(platform::Keychain::get("ScreenScraper Password"));

    // RetroAchievements: a failure shows the service's text and enables the button again.
    s.tap(indexOf(s.rows(), "retroachievements"));
    ASSERT_TRUE(s.login());
    // Used only up to cancel() below. After that the dialog is asked for again through s.login().
    LoginDialog* login = s.login();
    login->user = "ra";
    login->password = "pw";
    login->submit();
    EXPECT_TRUE(login->busy());
    EXPECT_EQ(login->buttonLabel(), "Logging in\u2026");
    login->submit();
    EXPECT_EQ(f.account.signIns.size(), 1u) << "a second press while busy does nothing";
    // The fake account never answers by itself, so the test sets the outcome.
    f.account.current = AchievementAccount::State::failed;
    f.account.failText = "Wrong password.";
    // The dialog looks at the account's state on the main executor's clock, and 0.31 seconds is
    // enough for one look.
    f.advance(0.31);
    EXPECT_EQ(login->error(), "Wrong password.");
    EXPECT_FALSE(login->busy());
    EXPECT_EQ(login->buttonLabel(), "Log in");
    // Sent again, then cancelled: the later success must not close anything.
    login->submit();
    login->cancel();
    EXPECT_FALSE(s.login());
    s.tap(indexOf(s.rows(), "retroachievements"));  // a newer login dialog
    ASSERT_TRUE(s.login());
    // The success arrives with a newer dialog open that has sent nothing. A wait left over from
    // the cancelled one would close it, and two moves of the clock give it the chance to.
    f.account.current = AchievementAccount::State::signedIn;
    f.account.user = "ra";
    f.advance(0.31);
    f.advance(0.31);
    EXPECT_TRUE(s.login()) << "the cancelled dialog's wait stopped with it";
    sendSetup(m, MenuCommand::back);
    EXPECT_FALSE(s.login()) << "back leaves the login";
    // The line follows the account and not the dialog, so it shows the login although the dialog
    // was left.
    EXPECT_EQ(byID(s.rows())["retroachievements"].value, "Logged in as ra");
    s.tap(indexOf(s.rows(), "retroachievements"));
    EXPECT_EQ(f.account.signOuts, 1);
    EXPECT_EQ(byID(s.rows())["retroachievements"].value, "Not logged in");

    // A successful sign-in closes the dialog that waits for it.
    s.tap(indexOf(s.rows(), "retroachievements"));
    s.login()->user = "ra";
    s.login()->password = "pw";
    s.login()->submit();
    // Only the state is set, with no stored user, and that is enough to close the dialog.
    f.account.current = AchievementAccount::State::signedIn;
    f.advance(0.31);
    EXPECT_FALSE(s.login());

    // Credits opens on top; back and settings pop.
    s.tap(indexOf(s.rows(), "credits"));
    EXPECT_EQ(m.screen(), Screen::credits());
    m.pop();
    // The command that opens the settings elsewhere leaves them here, so the same button goes in
    // and out.
    sendSetup(m, MenuCommand::settings);
    EXPECT_EQ(m.stack(), std::vector<Screen>{Screen::systems()});
    m.infoRemaining = 3;
    EXPECT_EQ(byID(s.rows())["info"].value, "Fetching game info: 3 games to go");
}

// Walks the wizard forwards, back, and through a second round. The files are laid out before
// open(), and the second round checks that a folder chosen in the first can be given up again.
TEST(Wizard, StepsLinesCountsAndTheSummary) {
    ModelFixture f("wizard");
    std::filesystem::create_directories(f.documents() / "ROMs" / "nes");
    std::filesystem::create_directories(f.documents() / "ROMs" / "SNES");
    std::ofstream(f.documents() / "ROMs" / "notes.txt") << "x";
    std::filesystem::create_directories(f.documents() / "bios" / "sub");
    std::ofstream(f.documents() / "bios" / ".hidden") << "x";
    std::ofstream(f.documents() / "bios" / "scph1001.bin") << "x";
    AppModel& m = f.open();
    f.settle();
    m.push(Screen::wizard());
    WizardModel w(m);
    auto ids = [&] {
        std::vector<std::string> v;
        for (const auto& l : w.lines()) v.push_back(l.id);
        return v;
    };
    EXPECT_EQ(w.titlePart(), "1 of 3");
    EXPECT_FALSE(w.showsBack());
    EXPECT_EQ(ids(), (std::vector<std::string>{"ownROMs", "chooseROMs"}));
    // The folders nes and SNES both count, whatever their case, and notes.txt does not.
    EXPECT_EQ(w.lines()[0].detail, "finds 2 systems");
    // There is nothing before the first step, so back neither moves nor leaves the wizard.
    sendSetup(m, MenuCommand::back);
    EXPECT_EQ(w.step(), 1);
    sendSetup(m, MenuCommand::down);
    // The second press finds no third line and the selection stays on 1.
    sendSetup(m, MenuCommand::down);
    EXPECT_EQ(w.current(), 1);
    sendSetup(m, MenuCommand::confirm);
    EXPECT_TRUE(w.choosingROMs());
    w.folderPicked(std::nullopt);
    EXPECT_EQ(w.step(), 1);
    EXPECT_EQ(w.current(), 1) << "a cancelled pick keeps step and selection";
    auto picked = f.root / "games";
    std::filesystem::create_directories(picked);
    // The cancelled pick closed the chooser, so it is opened again before the next answer.
    sendSetup(m, MenuCommand::confirm);
    w.folderPicked(picked);
    EXPECT_EQ(w.step(), 2);
    // A new step starts on its first line, although the step before was left from its second.
    EXPECT_EQ(w.current(), 0);
    EXPECT_EQ(m.roms().url(), picked);
    EXPECT_EQ(ids(), (std::vector<std::string>{"ownBIOS", "chooseBIOS", "skipBIOS"}));
    // The BIOS folder holds three entries, and the count leaves one of them out.
    EXPECT_EQ(w.lines()[0].detail, "2 files");
    // Skipping the BIOS step still moves on, and leaves the default folder in use.
    w.tap(2);  // Later
    EXPECT_EQ(w.step(), 3);
    EXPECT_TRUE(m.bios().isDefault());
    sendSetup(m, MenuCommand::confirm);
    EXPECT_EQ(w.step(), 4);
    EXPECT_EQ(w.titlePart(), "ready");
    EXPECT_EQ(w.heading(), "Your folders");
    auto summary = w.summary();
    ASSERT_EQ(summary.size(), 3u);
    // The summary shows the folders in use: the picked one for the games, and the defaults for the
    // BIOS files and the saves.
    EXPECT_EQ(summary[0].path, picked.string());
    EXPECT_EQ(summary[1].path, (f.documents() / "bios").string());
    EXPECT_EQ(summary[2].path, (f.documents() / "Vantile" / "Saves").string());
    sendSetup(m, MenuCommand::back);
    EXPECT_EQ(w.step(), 3);
    sendSetup(m, MenuCommand::confirm);
    sendSetup(m, MenuCommand::down);
    sendSetup(m, MenuCommand::confirm);  // Change something
    EXPECT_EQ(w.step(), 1);
    // Taking the app's own folder undoes the earlier pick and leads on to the BIOS step.
    w.tap(0);  // own ROMs folder again
    EXPECT_TRUE(m.roms().isDefault());
    // Each call takes the first line of its step, so three of them lead from step 2 through 3 and
    // 4 to the end.
    w.choose();  // own bios folder
    w.choose();  // Continue
    w.choose();  // Start
    // Finishing stores the mark that keeps the wizard away at the next start, and takes its screen
    // off the stack.
    EXPECT_EQ(f.defaults.value("Setup Done"), nlohmann::json(true));
    EXPECT_EQ(m.stack(), std::vector<Screen>{Screen::systems()});
    // A folder that does not exist counts as empty and raises no error, since the user may not
    // have made it yet.
    EXPECT_EQ(systemsFound(f.root / "missing"), 0);
    EXPECT_EQ(filesFound(f.root / "missing"), 0);
}

// The check runs on the pool and its result comes back through the main executor, so the screen
// may be gone by then. The first block waits for the result, the second leaves before it.
TEST(BIOSScreen, StatusesOfAFixtureFolderAndALateCheckIsDropped) {
    ModelFixture f("bios");
    AppModel& m = f.open();
    f.settle();
    const auto& known = f.biosLibrary->known();
    // Two rows are needed: one to be present with the wrong content and one to be absent.
    ASSERT_GE(known.size(), 2u);
    // One row under its table name with the wrong bytes, nothing else.
    std::filesystem::create_directories((f.documents() / "bios" / known[0].name).parent_path());
    // Exactly the size the table gives, so the size alone cannot rule the file out and the
    // checksum has to.
    std::ofstream(f.documents() / "bios" / known[0].name, std::ios::binary) << std::string(known[0].size, 'x');
    m.push(Screen::biosFiles());
    {
        BIOSScreenModel b(m, &f.pool);
        b.appear();
        EXPECT_TRUE(b.looking());
        // The flag changes only when the main executor is drained, which until() does on each
        // turn.
        ASSERT_TRUE(f.until([&] { return !b.looking(); }));
        EXPECT_EQ(b.statuses().size(), known.size());
        EXPECT_EQ(biosStatusText(&b.statuses().at(known[0].id())).text, "Different checksum");
        EXPECT_EQ(biosStatusText(&b.statuses().at(known[1].id())).text, "Not found");
        // A file whose check has not come in yet has no status, and is shown like one that is
        // absent.
        EXPECT_EQ(biosStatusText(nullptr).text, "Not found");
        EXPECT_NE(b.explanation().find((f.documents() / "bios").string()), std::string::npos);
        sendSetup(m, MenuCommand::confirm);
        EXPECT_EQ(m.stack().size(), 1u) << "confirm leaves like back";
    }
    {
        auto b = std::make_unique<BIOSScreenModel>(m, &f.pool);
        b->appear();
        // Nothing is drained between appear() and here, so the result cannot have been delivered
        // yet.
        b.reset();  // the screen left before its check ended
        // Now the late result is delivered. There is nothing to compare afterwards: the test
        // passes if the result does not touch the destroyed model.
        f.settle();
    }
    library::BIOSLibrary::Status found{library::BIOSLibrary::Status::Kind::found, ""};
    EXPECT_EQ(biosStatusText(&found).text, "\u2713 Found");
}

// Only systems with a core show their rows: the settings' system lines, the firmware on
// the BIOS screen and the emulators named in the credits follow the factory's record.
TEST(SetupScreens, ShowOnlySystemsThatRun) {
    KeychainScope keys;
    ModelFixture f("systems-that-run");
    // Has to be set before open(), which reads it once while building the environment.
    f.everySystemRuns = false;
    AppModel& m = f.open();
    f.settle();
    SettingsModel s(m);
    std::set<std::string> ids;
    for (const auto& r : s.rows()) ids.insert(r.id);
    EXPECT_EQ(ids.count("gameboy"), Emulation::isBuilt(BuiltInSystem::gameboy) ? 1u : 0u);
    EXPECT_EQ(ids.count("virtualboy"), Emulation::isBuilt(BuiltInSystem::virtualBoy) ? 1u : 0u);
    // One line serves two systems, so it stays as long as either of them is built.
    EXPECT_EQ(ids.count("enhanced"),
              Emulation::isBuilt(BuiltInSystem::model2) || Emulation::isBuilt(BuiltInSystem::namco22) ? 1u : 0u);

    m.push(Screen::biosFiles());
    BIOSScreenModel b(m, &f.pool);
    // With no files the loop below would pass without having checked anything.
    ASSERT_FALSE(b.files().empty());
    for (const auto& file : b.files()) {
        auto system = firmwareSystem(file.system);
        ASSERT_TRUE(system) << file.system;
        EXPECT_TRUE(Emulation::isBuilt(*system)) << file.system;
    }
    // The whole table this time, also for systems that are not built: a misspelt system name would
    // otherwise hide its files from the screen without a word.
    for (const auto& file : f.biosLibrary->known())
        EXPECT_TRUE(firmwareSystem(file.system)) << file.system << " belongs to no system";
    sendSetup(m, MenuCommand::back);

    // Whole names only: "Neo Geo" must not be found inside "Neo Geo Pocket Color".
    const std::string emulators = credits().front().does;
    // A name counts when a list separator stands on both sides, or when it ends the text. In ",
    // Neo Geo Pocket Color, " the part ", Neo Geo" is followed by " Pocket", so Neo Geo alone is
    // not listed.
    auto listed = [&](const std::string& name) {
        for (const char* before : {"The ", ", ", " and "})
            for (const char* after : {", ", " and ", ""}) {
                const std::string entry = before + name + after;
                const size_t at = emulators.find(entry);
                // With nothing required after the name, the match must reach the very end of the
                // text.
                if (at != std::string::npos && (*after != '\0' || at + entry.size() == emulators.size())) return true;
            }
        return false;
    };
    // Checked both ways: a built system has to be named, and one that is not built must not be.
    for (BuiltInSystem system : allBuiltInSystems())
        EXPECT_EQ(listed(displayName(system)), Emulation::isBuilt(system)) << displayName(system);
}

// One licence file is laid out in the share folder, so the first row has a text to show and
// another row's file is missing.
TEST(CreditsScreen, RowsLicencesAndCommands) {
    ModelFixture f("credits");
    std::filesystem::create_directories(f.root / "share" / "licenses");
    std::ofstream(f.root / "share" / "licenses" / "vantile.txt") << "Vantile licence text";
    AppModel& m = f.open();
    m.push(Screen::credits());
    CreditsModel c(m);
    const auto& rows = credits();
    EXPECT_EQ(rows.front().name, "Vantile's emulators");
    EXPECT_EQ(rows.front().does.find("the same code"), std::string::npos);
    for (const auto& r : rows) {
        EXPECT_NE(r.name, "Achievement runtime 12.5");
        EXPECT_FALSE(r.source.empty()) << r.name;
        EXPECT_FALSE(r.licence.empty()) << r.name;
    }
    // The same object on each call, so references to its rows, like those held here, stay valid.
    EXPECT_EQ(&credits(), &rows) << "built once";
    EXPECT_EQ(c.subtitle(), "Vantile 9.8 is built from these, with thanks (pictures are off until a thumbnail server is set)");
    // The model reads the setting each time the subtitle is asked for, so no new model is needed.
    f.defaults.set("Thumbnail Server", "https://thumbs.test");
    EXPECT_EQ(c.subtitle(), "Vantile 9.8 is built from these, with thanks");

    sendSetup(m, MenuCommand::up);
    EXPECT_EQ(c.selected(), 0);
    // Up on the first row changes nothing, so the view gets no reason to scroll.
    EXPECT_FALSE(c.selectionMoved());
    sendSetup(m, MenuCommand::confirm);
    ASSERT_TRUE(c.reading());
    EXPECT_EQ(c.text(), "Vantile licence text");
    sendSetup(m, MenuCommand::down);
    EXPECT_EQ(c.selected(), 0) << "the licence view ignores all but back";
    // Back closes the licence first and leaves the screen only when no licence is open. The end of
    // the test needs it twice for that reason.
    sendSetup(m, MenuCommand::back);
    EXPECT_FALSE(c.reading());
    EXPECT_EQ(m.screen(), Screen::credits());
    // A row without a file: confirm and a tap only select.
    int plain = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].file) plain = static_cast<int>(i);
    // Makes sure that such a row exists, since -1 would be tapped otherwise.
    ASSERT_GE(plain, 0);
    c.tap(plain);
    EXPECT_EQ(c.selected(), plain);
    EXPECT_TRUE(c.selectionMoved());
    EXPECT_FALSE(c.reading());
    for (size_t i = 0; i < rows.size() + 3; ++i) sendSetup(m, MenuCommand::down);
    EXPECT_EQ(c.selected(), static_cast<int>(rows.size()) - 1);
    // A missing licence file shows an empty text.
    c.tap(2);
    ASSERT_TRUE(c.reading());
    EXPECT_EQ(c.text(), "");
    sendSetup(m, MenuCommand::back);
    sendSetup(m, MenuCommand::back);
    EXPECT_EQ(m.stack().size(), 1u);
}

// Up and Down a row, Page Up and Page Down a page less one row, Home and End to the
// ends, never past them; in the settings, the credits and the folder browser.
TEST(ListKeys, PagesAndEndsInEveryLongList) {
    using C = MenuCommand;
    // `to` is the expected row, and empty when the command does not move a list, so that the
    // caller can act on it itself. Page is the number of rows in sight.
    struct Row {
        C command;
        int from, count, page;
        std::optional<int> to;
    };
    // A page of 4 moves by 3: from 0 to 3, from 5 to 2, and from 8 to 11, which is held to the
    // last row 9. A page of 1 still moves by one row, or the keys would be stuck. An empty list
    // stays at 0.
    const Row rows[] = {
        {C::down, 0, 10, 4, 1},     {C::up, 0, 10, 4, 0},     {C::pageDown, 0, 10, 4, 3}, {C::pageDown, 8, 10, 4, 9},
        {C::pageUp, 5, 10, 4, 2},   {C::pageUp, 1, 10, 4, 0}, {C::pageDown, 0, 10, 1, 1}, {C::first, 7, 10, 4, 0},
        {C::last, 2, 10, 4, 9},     {C::last, 0, 0, 4, 0},    {C::down, 0, 0, 4, 0},      {C::confirm, 3, 10, 4, std::nullopt},
        {C::back, 3, 10, 4, std::nullopt},
    };
    for (const auto& r : rows)
        EXPECT_EQ(listMove(r.command, r.from, r.count, r.page), r.to) << int(r.command) << " from " << r.from;
    // 700 / 54 is 12.96, and only whole rows count. A height of zero or one that is not a number
    // gives 1, so a page is never empty before the first layout.
    EXPECT_EQ(pageRows(700, 54), 12);
    EXPECT_EQ(pageRows(0, 48), 1);
    EXPECT_EQ(pageRows(std::nanf(""), 48), 1);

    KeychainScope keys;
    ModelFixture f("list-keys");
    AppModel& m = f.open();
    f.settle();
    m.push(Screen::settings());
    {
        // Each model has its own block, so it has stopped listening before the next one is made.
        SettingsModel s(m);
        int last = static_cast<int>(s.rows().size()) - 1;
        s.setPageRows(5);
        sendSetup(m, C::pageDown);
        EXPECT_EQ(s.selected(), 4);
        sendSetup(m, C::last);
        EXPECT_EQ(s.selected(), last);
        sendSetup(m, C::pageUp);
        // A page of 5 moves by 4 from the end as well.
        EXPECT_EQ(s.selected(), last - 4);
        sendSetup(m, C::first);
        EXPECT_EQ(s.selected(), 0);
        EXPECT_EQ(m.screen(), Screen::settings()) << "the keys only move the selection";
    }
    m.pop();
    m.push(Screen::credits());
    {
        CreditsModel c(m);
        c.setPageRows(3);
        sendSetup(m, C::last);
        EXPECT_EQ(c.selected(), static_cast<int>(credits().size()) - 1);
        EXPECT_TRUE(c.selectionMoved()) << "the view scrolls the row into view";
        sendSetup(m, C::pageUp);
        // A page of 3 moves by 2, so from size - 1 to size - 3.
        EXPECT_EQ(c.selected(), static_cast<int>(credits().size()) - 3);
        sendSetup(m, C::first);
        EXPECT_EQ(c.selected(), 0);
        EXPECT_FALSE(c.reading());
    }

    // Made without a fixture, so the test removes the folder itself at the end.
    auto root = scratchFolder("browser-keys");
    // Counting from 100 gives names of equal length, folder100 to folder129, which sort the same
    // as text and as numbers.
    for (int i = 0; i < 30; ++i) std::filesystem::create_directories(root / ("folder" + std::to_string(100 + i)));
    FolderBrowser b("ROM folder", root, {}, [](const auto&) {});
    b.setPageRows(10);
    b.hear(C::pageDown);
    EXPECT_EQ(b.selected(), 9);
    b.hear(C::last);
    EXPECT_EQ(b.selected(), 30) << "the parent row and thirty folders";
    b.hear(C::pageDown);
    EXPECT_EQ(b.selected(), 30);
    b.hear(C::first);
    EXPECT_EQ(b.selected(), 0);
    // The moves went over folders and the parent row without opening any of them.
    EXPECT_EQ(b.folder(), root);
    std::filesystem::remove_all(root);
}

TEST(FolderBrowserTest, OpensPicksCancelsAndShowsOddNamesSafely) {
    auto root = scratchFolder("browser");
    for (const char* d : {"nes", "Beta", "alpha", ".hidden"}) std::filesystem::create_directories(root / d);
    std::ofstream(root / "file.txt") << "x";
    // 0xff and 0xfe occur in no valid UTF-8 text, but a Linux file name may hold them. Each
    // becomes one replacement mark in the label.
    std::filesystem::create_directories(root / std::string("bad\xff\xfename"));
    // The outer optional tells whether the browser has answered at all, the inner one whether it
    // gave a folder or was cancelled.
    std::optional<std::optional<std::filesystem::path>> result;
    FolderBrowser b("ROM folder", root, {{"Home", root / "nes"}}, [&](const auto& r) { result = r; });
    std::vector<std::string> labels;
    for (const auto& r : b.rows()) labels.push_back(r.label);
    // The parent and four folders: .hidden and file.txt are left out. The order below ignores
    // case, as "Beta" would otherwise come before "alpha".
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_TRUE(b.rows()[0].parent);
    EXPECT_EQ(std::vector<std::string>(labels.begin() + 1, labels.end()),
              (std::vector<std::string>{"alpha", "bad\uFFFD\uFFFDname", "Beta", "nes"}));
    b.hear(MenuCommand::down);
    b.hear(MenuCommand::confirm);  // opens alpha
    EXPECT_EQ(b.folder(), root / "alpha");
    EXPECT_EQ(b.rows().size(), 1u) << "only the parent row";
    // An opened folder starts on its first row, here the parent, so confirm goes straight back up.
    b.hear(MenuCommand::confirm);  // the parent
    EXPECT_EQ(b.folder(), root);
    b.hear(MenuCommand::next);  // the first place
    EXPECT_EQ(b.folder(), root / "nes");
    // Options picks the folder being shown, not the highlighted row, which confirm would open.
    b.hear(MenuCommand::options);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, root / "nes");
    // A cancel after the pick would replace the result with an empty one if it were still
    // reported.
    b.hear(MenuCommand::back);
    EXPECT_EQ(*result, root / "nes") << "answers once";

    result.reset();
    // The parent row remains even here, so the user can climb out of a folder that has gone.
    FolderBrowser unreadable("x", root / "no" / "such", {}, [&](const auto& r) { result = r; });
    EXPECT_EQ(unreadable.rows().size(), 1u) << "a folder that cannot be read shows only its parent";
    unreadable.hear(MenuCommand::back);
    // Answered, but with no folder: a cancel is reported too, so the caller can close the browser.
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(safeDisplayName("ok \xe2\x9c\x93"), "ok \xe2\x9c\x93");
    // An overlong form of "/" and an encoded surrogate, both invalid in UTF-8. Each of the five
    // bytes gets its own mark, so no part of a bad sequence reaches the text drawing.
    EXPECT_EQ(safeDisplayName("\xc0\xaf\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
    std::filesystem::remove_all(root);
}
