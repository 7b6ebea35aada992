// The dialog host's commands and taps, and the launch arguments of the root view.
#include "ModelFixture.hpp"

#include "app/shell/DialogHost.hpp"
#include "app/shell/RootLogic.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;
using session::MenuCommand;

namespace {
// Sends a command the way the menu input does: the layer is set from the model first.
void send(AppModel& m, MenuCommand c) {
    // The empty command that follows stands for letting go, so a loop that sends the same command
    // five times gives five separate presses.
    m.menuInput().start(c);
    m.menuInput().start(std::nullopt);
}
}  // namespace

// Four other commands and a tap outside come before each closing command, so the dialog has to
// outlast them and then go on that one press.
TEST(DialogHostTest, MessageClosesOnConfirmOrBackOnly) {
    ModelFixture f("message");
    AppModel& m = f.open();
    DialogHost host(m);
    for (MenuCommand close : {MenuCommand::confirm, MenuCommand::back}) {
        // Built anew on each turn, because the closing command of the turn before has removed it.
        m.dialog = AppDialog::message("Title", "Text");
        for (MenuCommand other : {MenuCommand::up, MenuCommand::options, MenuCommand::left, MenuCommand::theme}) {
            send(m, other);
            EXPECT_TRUE(m.dialog());
        }
        host.tapOutside();
        EXPECT_TRUE(m.dialog()) << "tapping outside a message does nothing";
        send(m, close);
        EXPECT_FALSE(m.dialog());
    }
}

TEST(DialogHostTest, ChoicesOpenOnTheFirstEnabledEntryAndMoveWithoutWrapping) {
    ModelFixture f("choices");
    AppModel& m = f.open();
    DialogHost host(m);
    std::vector<std::string> ran;
    // The action keeps its own copy of the label, since the parameter is gone by the time the host
    // runs it. The list of labels is shared by reference and lives as long as the test.
    auto choice = [&](std::string label, bool enabled) {
        return Choice(label, [&ran, label] { ran.push_back(label); }, "", enabled);
    };
    struct Case {
        std::vector<bool> enabled;
        // The row highlighted when the dialog appears: the first enabled one, so false, false,
        // true opens on 2. With nothing enabled, or no rows, it is 0, which then names a disabled
        // or missing row.
        int opensOn;
    } cases[] = {{{true, true, true}, 0}, {{false, false, true}, 2}, {{false, false}, 0}, {{}, 0}};
    for (const auto& c : cases) {
        std::vector<Choice> list;
        for (size_t i = 0; i < c.enabled.size(); ++i) {
            std::string name = "c";
            name += std::to_string(i);
            list.push_back(choice(name, c.enabled[i]));
        }
        m.dialog = AppDialog::choices("T", "", list);
        // No command has reached the host yet, so it has to be told to take up the new dialog
        // before its selection is read.
        host.sync();
        EXPECT_EQ(host.selected(), c.opensOn);
        send(m, MenuCommand::confirm);
        // The empty list is tested first, because opensOn is 0 there and indexing it would read
        // past the end.
        if (c.enabled.empty() || !c.enabled[c.opensOn]) {
            EXPECT_TRUE(ran.empty()) << "confirm on a disabled or missing entry runs nothing";
        }
        // The third entry of the second case does run, so the record is emptied before the next
        // list.
        ran.clear();
    }

    m.dialog = AppDialog::choices("T", "", {choice("a", true), choice("b", false), choice("c", true)});
    // No sync() this time: the command itself makes the host take up the new dialog. Up from row 0
    // stays there, where wrapping would have given 2.
    send(m, MenuCommand::up);
    EXPECT_EQ(host.selected(), 0);
    for (int i = 0; i < 5; ++i) send(m, MenuCommand::down);
    EXPECT_EQ(host.selected(), 2);
    send(m, MenuCommand::confirm);
    EXPECT_EQ(ran, std::vector<std::string>{"c"});
    EXPECT_TRUE(m.dialog()) << "a choice does not close its dialog by itself";
    // Row 1 is the disabled "b". The highlight moves to it, but the record still holds just the
    // "c" from the confirm above.
    host.tapChoice(1);
    EXPECT_EQ(host.selected(), 1);
    EXPECT_EQ(ran.size(), 1u) << "a disabled row only takes the highlight";
    // Unlike a message, a list of choices is closed by a tap outside it.
    host.tapOutside();
    EXPECT_FALSE(m.dialog());

    // A long list (a playlist to add to, say) by pages and to its ends.
    std::vector<Choice> many;
    for (int i = 0; i < 40; ++i) many.push_back(choice(std::to_string(i), true));
    m.dialog = AppDialog::choices("Add to a Playlist", "", many);
    // A page of 7 rows moves by 6, so one row stays in sight: 0 goes to 6, and from the last row
    // 39 a page up gives 33.
    host.setPageRows(7);
    send(m, MenuCommand::pageDown);
    EXPECT_EQ(host.selected(), 6);
    send(m, MenuCommand::last);
    EXPECT_EQ(host.selected(), 39);
    send(m, MenuCommand::pageUp);
    EXPECT_EQ(host.selected(), 33);
    send(m, MenuCommand::first);
    EXPECT_EQ(host.selected(), 0);
    EXPECT_TRUE(ran.size() == 1u && m.dialog()) << "moving runs nothing";
    m.dialog = std::nullopt;

    // Three rows take 141, or 47 each. Ten at that rate would take 470, so the 320 is a cap, and
    // the list has to scroll.
    EXPECT_EQ(choiceListHeight(3), 141);
    EXPECT_FALSE(choiceListScrolls(3));
    EXPECT_EQ(choiceListHeight(10), 320);
    EXPECT_TRUE(choiceListScrolls(10));
}

// The action lives inside the dialog it replaces, so assigning m.dialog destroys the function
// object while it is still running. The host has to keep the action alive until it returns.
TEST(DialogHostTest, AChoiceThatReplacesItsDialogRunsSafely) {
    ModelFixture f("replace");
    AppModel& m = f.open();
    DialogHost host(m);
    // Longer than the buffer that common string implementations keep inline, so the text sits on
    // the heap and a read after its release is more likely to show.
    std::string captured = "a long text that lives in the action's own captures and must survive";
    m.dialog = AppDialog::choices("T", "", {Choice("next", [&m, captured] {
                                        m.dialog = AppDialog::message("Next", captured);  // destroys this choice
                                    })});
    send(m, MenuCommand::confirm);
    ASSERT_TRUE(m.dialog() && m.dialog()->asMessage());
    EXPECT_EQ(m.dialog()->asMessage()->text, captured);
    // The same hazard by the other route: a tap in place of confirm, and an action that clears the
    // dialog without putting up another.
    m.dialog = AppDialog::choices("T", "", {Choice("clear", [&m] { m.dialog = std::nullopt; })});
    host.tapChoice(0);
    EXPECT_FALSE(m.dialog());
}

TEST(DialogHostTest, NameEntryTrimsAndReportsAfterClosing) {
    ModelFixture f("name");
    AppModel& m = f.open();
    DialogHost host(m);
    std::vector<std::string> names;
    // Used twice. The callback puts up a message, so a host that closed the dialog after
    // reporting, not before, would wipe that message out.
    auto ask = [&] {
        m.dialog = AppDialog::name("Name", "", "Initial", [&](const std::string& n) {
            names.push_back(n);
            m.dialog = AppDialog::message("Made", n);  // the next dialog stays shown
        });
        // Loads the initial text into the host's edit buffer. The edits below would otherwise go
        // to a dialog the host has not yet taken up.
        host.sync();
    };
    ask();
    EXPECT_EQ(host.text(), "Initial");
    EXPECT_TRUE(host.wantsFocus());
    send(m, MenuCommand::confirm);
    EXPECT_TRUE(m.dialog() && m.dialog()->asName()) << "confirm is the text field's, not the dialog's";
    host.editText() = "  \tRoad Trip \n ";
    // Options submits the text. The spaces, tab and newline at both ends are dropped, and the
    // space inside the name stays.
    send(m, MenuCommand::options);
    EXPECT_EQ(names, std::vector<std::string>{"Road Trip"});
    ASSERT_TRUE(m.dialog() && m.dialog()->asMessage());

    ask();
    host.editText() = "   \n ";
    // Submits without a command. The text is empty once trimmed, so the callback is not run.
    host.done();
    EXPECT_TRUE(m.dialog() && m.dialog()->asName()) << "a blank name keeps the dialog open";
    send(m, MenuCommand::back);
    EXPECT_FALSE(m.dialog());
    EXPECT_EQ(names.size(), 1u) << "cancelling never reports";
}

TEST(DialogHostTest, CommandsOutsideTheDialogLayerAreIgnored) {
    ModelFixture f("layer");
    AppModel& m = f.open();
    DialogHost host(m);
    m.dialog = AppDialog::message("T", "x");
    // Straight to the receivers, with the layer left at screen.
    m.menuInput().currentLayer = [] { return session::MenuInput::Layer::screen; };
    send(m, MenuCommand::back);
    EXPECT_TRUE(m.dialog());
}

TEST(LaunchArguments, ArgumentListsGiveStackThemeAndWizard) {
    const auto* nes = library::GameSystem::named("nes");
    Screen nesGames = Screen::games(Shelf::forSystem(*nes));
    // The wizard comes up when setup is not done, no game is found and no argument asks for
    // something else. A ROM folder, a system, a screen or a launch holds it back, even with an
    // unknown value such as "nosuch"; a theme does not. A flag with no value after it counts as
    // absent, and values are case-sensitive, so "Amber" leaves the line theme. A system's games go
    // below the screen that is opened with them.
    struct Case {
        std::vector<std::string> args;
        bool setupDone;
        bool withGame;
        std::vector<Screen> stack;
        SystemTheme theme;
        int launches;
    } cases[] = {
        {{}, false, false, {Screen::systems(), Screen::wizard()}, SystemTheme::line, 0},
        {{}, false, true, {Screen::systems()}, SystemTheme::line, 0},
        {{}, true, false, {Screen::systems()}, SystemTheme::line, 0},
        {{"--roms", "/somewhere"}, false, false, {Screen::systems()}, SystemTheme::line, 0},
        {{"--open-system", "nes", "--open-screen", "settings"}, false, false, {Screen::systems(), nesGames, Screen::settings()}, SystemTheme::line, 0},
        {{"--open-screen", "wizard"}, true, false, {Screen::systems(), Screen::wizard()}, SystemTheme::line, 0},
        {{"--open-screen", "bios"}, false, false, {Screen::systems(), Screen::biosFiles()}, SystemTheme::line, 0},
        {{"--open-screen", "credits"}, false, false, {Screen::systems(), Screen::credits()}, SystemTheme::line, 0},
        {{"--open-screen", "playlists"}, false, false, {Screen::systems(), Screen::playlists()}, SystemTheme::line, 0},
        {{"--open-screen", "Settings"}, false, false, {Screen::systems()}, SystemTheme::line, 0},
        {{"--open-system", "nosuch"}, false, false, {Screen::systems()}, SystemTheme::line, 0},
        {{"--launch-system", "nes"}, false, false, {Screen::systems()}, SystemTheme::line, 0},
        {{"--launch-system", "nes", "--launch-path", "/g/a.nes"}, false, false, {Screen::systems()}, SystemTheme::line, 1},
        {{"--theme", "amber"}, false, false, {Screen::systems(), Screen::wizard()}, SystemTheme::amber, 0},
        {{"--theme", "Amber"}, true, false, {Screen::systems()}, SystemTheme::line, 0},
        {{"--open-screen"}, false, false, {Screen::systems(), Screen::wizard()}, SystemTheme::line, 0},
        {{"--theme", "green", "--open-system"}, false, false, {Screen::systems(), Screen::wizard()}, SystemTheme::green, 0},
    };
    for (const auto& c : cases) {
        ModelFixture f("args");
        // The file and the setting have to be in place before open(), whose model scans the
        // folder.
        if (c.withGame) {
            std::filesystem::create_directories(f.documents() / "ROMs" / "nes");
            std::ofstream(f.documents() / "ROMs" / "nes" / "Game.nes") << "x";
        }
        if (c.setupDone) f.defaults.set("Setup Done", true);
        AppModel& m = f.open();
        // The scan must have ended, or the arguments would be applied to a library that still
        // looks empty and the wizard would come up despite the game.
        f.settle();
        // The first entry is the program's name, as in main's argument list.
        std::vector<std::string> args{"vantile"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        applyLaunchArguments(m, args);
        // A launch may still be at work on the pool, and launchedPaths has no lock, so it is read
        // after the pool is idle.
        f.pool.waitIdle();
        std::string text;
        for (const auto& a : c.args) text += a + " ";
        EXPECT_EQ(m.stack(), c.stack) << text;
        EXPECT_EQ(m.systemTheme(), c.theme) << text;
        EXPECT_EQ(static_cast<int>(f.launchedPaths.size()), c.launches) << text;
        if (c.theme == SystemTheme::amber) {
            EXPECT_EQ(f.defaults.string("System Theme"), "amber");
            // The amber look belongs to the systems screen alone. In the table's amber row the
            // wizard lies on top, so the look is normal.
            EXPECT_EQ(m.look(), m.stack().size() == 1 ? Look::amber : Look::normal);
        }
    }
}

TEST(LaunchArguments, AnUnknownSystemGivesCantPlayThis) {
    ModelFixture f("args-unknown");
    AppModel& m = f.open();
    // The path need not exist: the system's name is refused first, and it appears in the message
    // just as it was given.
    applyLaunchArguments(m, {"vantile", "--launch-system", "nosuch", "--launch-path", "/x.bin"});
    ASSERT_TRUE(m.dialog() && m.dialog()->asMessage());
    EXPECT_EQ(m.dialog()->asMessage()->title, "Can't play this");
    EXPECT_EQ(m.dialog()->asMessage()->text, "No built-in emulator for nosuch.");
}

TEST(LaunchArguments, PageIdentityChangesWithScreenLookLayoutAndTheme) {
    ModelFixture f("identity");
    AppModel& m = f.open();
    // Each later string is taken just before the next change, so every comparison differs in one
    // input: look, layout, theme, then screen.
    std::string base = pageIdentity(m, Look::normal);
    EXPECT_EQ(base, pageIdentity(m, Look::normal));
    EXPECT_NE(base, pageIdentity(m, Look::amber));
    m.gamesLayout = 3;
    EXPECT_NE(base, pageIdentity(m, Look::normal));
    std::string layout = pageIdentity(m, Look::normal);
    m.systemTheme = SystemTheme::grid;
    EXPECT_NE(layout, pageIdentity(m, Look::normal));
    std::string theme = pageIdentity(m, Look::normal);
    m.push(Screen::settings());
    EXPECT_NE(theme, pageIdentity(m, Look::normal));
    // Upright means strictly higher than wide, so a square of 500 by 500 is not.
    EXPECT_TRUE(isUpright(390, 844));
    EXPECT_FALSE(isUpright(1280, 800));
    EXPECT_FALSE(isUpright(500, 500));
}
