/*
 * Tests the games screen's rules from the layout tables up to the menus and playlist dialogs. Each
 * screen runs over a FakeHost, which holds a real library store and records launches, manuals, the
 * screen stack and the open dialog. A test feeds the model taps or commands, then reads the result
 * from the model or the host. Time passes only when host.clock is changed, so toasts and notes can
 * be checked at exact moments.
 */
#include "app/screens/GamesScreenModel.hpp"
#include "app/session/MenuInput.hpp"

#include "FakeHost.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

using session::MenuCommand;
using testing::FakeHost;
using testing::game;

// In a grid of four columns these ten games fill two rows and leave two games in a third, which
// lets a test reach the short last row.
std::vector<Game> tenGames() {
    std::vector<Game> out;
    for (int i = 0; i < 10; ++i) out.push_back(game("nes", "Game " + std::to_string(i)));
    return out;
}

TEST(GamesLayouts, ViewAndNameOfEveryStoredValue) {
    struct Row {
        int stored, view;
        const char* name;  // nullptr: none
    };
    // Values 5 to 8 have names of their own but reuse the view of an earlier one. Outside 0 to 8
    // there is no name: below falls to the list, above to the left carousel.
    const Row rows[] = {
        {-1, kList, nullptr}, {0, kList, "List"}, {1, kGrid, "Grid"}, {2, kCarouselLeft, "Carousel left"},
        {3, kCarouselRight, "Carousel right"}, {4, kCoverFlow, "Cover Flow"}, {5, kGrid, "8-bit"},
        {6, kList, "Green phosphor"}, {7, kCarouselRight, "Amber"}, {8, kCarouselLeft, "Monochrome"},
        {9, kCarouselLeft, nullptr}, {12, kCarouselLeft, nullptr},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(viewKind(r.stored), r.view) << r.stored;
        EXPECT_EQ(layoutName(r.stored), r.name ? std::optional<std::string>(r.name) : std::nullopt) << r.stored;
    }
    // The next value wraps after 8, and a negative one counts as 0, so -1 gives 1. 12 gives 13 mod
    // 9 = 4. The largest int must not overflow when one is added: 2147483648 mod 9 is 2.
    const int next[][2] = {{-1, 1}, {0, 1}, {7, 8}, {8, 0}, {12, 4}, {std::numeric_limits<int>::max(), 2}};
    for (const auto& n : next) EXPECT_EQ(nextLayout(n[0]), n[1]) << n[0];
}

TEST(GamesLayouts, MovesPerViewStopAtTheEnds) {
    struct Row {
        int view;
        MenuCommand command;
        int from, to;
    };
    using C = MenuCommand;
    // All rows use ten games and four grid columns. Grid down from 7 asks for 11 and stops at 9;
    // list right jumps eight lines, so 5 asks for 13 and also stops at 9. In the carousels and the
    // cover flow one axis steps by one and the other jumps far. Confirm is no move and keeps the
    // index.
    const Row rows[] = {
        {kGrid, C::up, 2, 0},     {kGrid, C::down, 7, 9},   {kGrid, C::down, 1, 5},    {kGrid, C::right, 3, 4},
        {kGrid, C::left, 0, 0},   {kList, C::right, 0, 8},  {kList, C::right, 5, 9},   {kList, C::down, 0, 1},
        {kList, C::left, 9, 1},   {kCarouselLeft, C::right, 0, 9}, {kCarouselRight, C::up, 3, 2},
        {kCoverFlow, C::down, 0, 9}, {kCoverFlow, C::right, 4, 5}, {kCoverFlow, C::confirm, 4, 4},
    };
    for (const auto& r : rows)
        EXPECT_EQ(moved(r.command, r.from, 10, r.view, 4), r.to) << r.view << " " << static_cast<int>(r.command) << " " << r.from;
    // The keyboard's Page Up/Down (ten lines or grid rows) and Home/End in 5,000 games.
    const Row keys[] = {
        {kList, C::pageDown, 0, 10}, {kGrid, C::pageDown, 0, 40}, {kList, C::pageUp, 5, 0},
        {kList, C::last, 3, 4999},   {kGrid, C::first, 4000, 0},  {kCoverFlow, C::pageDown, 4990, 4999},
    };
    // Ten grid rows of four columns make 40, and a page down from 4990 stops at 4999, the last of
    // the 5,000.
    for (const auto& r : keys)
        EXPECT_EQ(moved(r.command, r.from, 5000, r.view, 4), r.to) << r.view << " " << static_cast<int>(r.command);
}

TEST(GamesScreen, MovesTheSelectionByControllerInTheGrid) {
    FakeHost host(tenGames());
    host.layout = 1;
    host.columns = 4;
    GamesScreenModel screen(host, Shelf::all());
    screen.appear();
    ASSERT_EQ(screen.selected(), screen.games()[0].id);
    // The selection goes 0, 4, 8 and then 9, so the last step lands on the final game in the short
    // row.
    screen.hear(MenuCommand::down);
    screen.hear(MenuCommand::down);
    screen.hear(MenuCommand::right);
    EXPECT_EQ(screen.selected(), screen.games()[9].id);
    screen.select("nes/Gone.rom");  // no longer on the shelf: moves count from the first
    EXPECT_EQ(screen.current()->id, screen.games()[0].id);
    screen.hear(MenuCommand::down);
    EXPECT_EQ(screen.selected(), screen.games()[4].id);
    screen.hear(MenuCommand::confirm);
    EXPECT_EQ(host.launched, std::vector<std::string>{screen.games()[4].id});
}

TEST(GamesScreen, FirstTapSelectsSecondStarts) {
    FakeHost host(tenGames());
    GamesScreenModel screen(host, Shelf::all());
    screen.appear();
    // The third game is used because appear has already selected the first, and a tap on that one
    // would not show the selecting step.
    Game third = screen.games()[2];
    screen.tap(third);
    EXPECT_TRUE(host.launched.empty());
    screen.tap(third);
    EXPECT_EQ(host.launched, std::vector<std::string>{third.id});
}

TEST(GamesScreen, ChangeLayoutStoresTheNextAndTheNewScreenShowsItsName) {
    FakeHost host(tenGames());
    std::string fourth;
    {
        GamesScreenModel list(host, Shelf::all());
        list.appear();
        fourth = list.games()[3].id;
        list.select(fourth);
        list.changeLayout();
        // The host started at -1, which counts as the list, so the next stored value is 1.
        EXPECT_EQ(host.layout, 1);
    }
    // The root view builds a new screen for the new layout: it shows the name and keeps
    // the selected game.
    GamesScreenModel grid(host, Shelf::all());
    grid.appear();
    // The list screen is already destroyed, so the selected game must have been remembered outside
    // it.
    EXPECT_EQ(grid.selected(), fourth);
    EXPECT_EQ(grid.toast().text(), "Grid");
    // The order of these two checks matters. Asking the toast about a time also runs the hides due
    // by then, so asking about the later time first would take the capsule down for the earlier
    // one too. At exactly 1.5 s it is already hidden.
    EXPECT_TRUE(grid.toast().shown(host.clock));
    EXPECT_FALSE(grid.toast().shown(host.clock + 1.5));
    EXPECT_EQ(grid.layout(), kGrid);
    // A screen built afterwards for another reason shows no toast.
    GamesScreenModel again(host, Shelf::all());
    EXPECT_FALSE(again.toast().shown(host.clock));

    // 8 is the last stored value, so the theme command wraps round to 0.
    host.layout = 8;
    GamesScreenModel mono(host, Shelf::all());
    mono.hear(MenuCommand::theme);
    EXPECT_EQ(host.layout, 0);
    // The name is set while the screen is being built: appear is not called here, nor on the
    // screen before it.
    EXPECT_EQ(GamesScreenModel(host, Shelf::all()).toast().text(), "List");
}

TEST(GamesScreen, StepsBetweenShelvesWrappingAround) {
    std::vector<Game> games{game("nes", "Zelda"), game("gb", "Tetris")};
    FakeHost host(games);
    // Shelves: all, favorites, playlists, nes, gb.
    auto playlist = host.library().createPlaylist("Rock", games[0]);
    ASSERT_TRUE(playlist);
    struct Row {
        Shelf from;
        int delta;
        std::string to;
        bool playlistsScreen;
    };
    // A playlist's own shelf counts as standing at the playlists entry, so next gives nes and
    // previous gives favorites. An id that names no playlist counts from the first shelf, so next
    // gives favorites. Going back from all wraps to gb.
    const Row rows[] = {
        {Shelf::all(), -1, "gb", false},
        {Shelf::forSystem(*GameSystem::named("gb")), +1, "all", false},
        {Shelf::favorites(), +1, "playlists", true},
        {Shelf::forPlaylist(playlist->id, "Rock"), +1, "nes", false},
        {Shelf::forPlaylist(playlist->id, "Rock"), -1, "favorites", false},
        {Shelf{"playlist:nonsense", "x", std::nullopt, std::nullopt}, +1, "favorites", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.from.id + " " + std::to_string(r.delta));
        // The stack is laid out again for every row, so the size checked below shows that a step
        // replaces the top screen and does not push another.
        host.stack = {shell::Screen::systems(), shell::Screen::games(r.from)};
        GamesScreenModel screen(host, r.from);
        screen.hear(r.delta < 0 ? MenuCommand::previous : MenuCommand::next);
        EXPECT_EQ(host.selectedShelf, r.to);
        ASSERT_EQ(host.stack.size(), 2u);
        // The playlists entry has a screen of its own, so landing there must not open a games
        // list.
        if (r.playlistsScreen) {
            EXPECT_EQ(host.stack.back().kind, shell::Screen::Kind::playlists);
        } else {
            EXPECT_EQ(host.stack.back().kind, shell::Screen::Kind::games);
            EXPECT_EQ(host.stack.back().shelf.id, r.to);
        }
    }
}

TEST(GamesScreen, SingleShelfStepReplacesTheScreenWithItself) {
    // With one shelf, (0 + 1) mod 1 is 0 again, so the step comes back to where it began.
    EXPECT_EQ(stepShelf({Shelf::all()}, "all", 1)->id, "all");
    // An empty list has no shelf to step to. A shelf that stands for a single game does not count
    // as one either, so a list holding nothing else gives the same answer.
    EXPECT_FALSE(stepShelf({}, "all", 1));
    EXPECT_FALSE(stepShelf({Shelf::forGame(game("nes", "Zelda"))}, "all", 1));
}

TEST(GamesScreen, FavouriteToggleNotesAndClearsAfterTwoSeconds) {
    FakeHost host(tenGames());
    host.layout = 1;
    GamesScreenModel screen(host, Shelf::all());
    screen.appear();
    std::string name = displayTitle(screen.games()[0]);
    EXPECT_EQ(screen.barNote(), name);
    EXPECT_EQ(screen.hints()[2].label, "Favorite");
    screen.hear(MenuCommand::favorite);
    EXPECT_EQ(screen.barNote(), "Added to Favorites");
    EXPECT_EQ(screen.hints()[2].label, "Unfavorite");
    host.clock += 1;
    // The hints are fetched again for this press, since their labels and actions follow the game's
    // present state.
    screen.hints()[2].action();  // the bar's button toggles it back
    EXPECT_EQ(screen.barNote(), "Removed from Favorites");
    // The clock now stands at 102.9. The first note, made at 100, would have ended at 102, so this
    // shows that the second one, made at 101, runs to 103 on its own time.
    host.clock += 1.9;
    EXPECT_EQ(screen.barNote(), "Removed from Favorites");  // its own 2 s
    host.clock += 0.1;
    EXPECT_EQ(screen.barNote(), name);  // back to the game's name in the grid
    // The screen reads the layout from the host at each call, so the same object now answers for
    // the list, where the bar carries no game name.
    host.layout = 0;
    EXPECT_EQ(screen.barNote(), "");
}

TEST(GamesScreen, EmptyShelvesSayWhyAndTheirHintsDoNothing) {
    FakeHost host(tenGames());
    GamesScreenModel favorites(host, Shelf::favorites());
    favorites.appear();
    EXPECT_FALSE(favorites.selected());
    EXPECT_EQ(favorites.emptyText(), "No favorites yet: pick a game and press X (Favorite) to add it here.");
    // The wording follows the input device last used, and a touch screen outranks the controller.
    // Both settings are shared by the whole process, so the test puts back the controller and no
    // touch screen before going on.
    session::setLastInputDevice(session::InputDevice::keyboard);
    EXPECT_EQ(favorites.emptyText(), "No favorites yet: pick a game and press A (Favorite) to add it here.");
    session::setLastInputDevice(session::InputDevice::controller);
    session::setTouchScreenPresent(true);
    EXPECT_EQ(favorites.emptyText(), "No favorites yet: pick a game and tap Favorite to add it here.");
    session::setTouchScreenPresent(false);
    EXPECT_EQ(favorites.countText(), "0 games");
    auto hints = favorites.hints();
    ASSERT_EQ(hints.size(), 5u);
    // Back and Theme are skipped because they act without a game; the rest must do nothing on an
    // empty shelf.
    for (auto& h : hints)
        if (h.label != "Back" && h.label != "Theme") h.action();
    for (auto c : {MenuCommand::confirm, MenuCommand::favorite, MenuCommand::options, MenuCommand::down})
        favorites.hear(c);
    EXPECT_TRUE(host.launched.empty());
    EXPECT_FALSE(host.dialog());
    EXPECT_EQ(GamesScreenModel(host, Shelf::forSystem(*GameSystem::named("gb"))).emptyText(), "No games here.");
}

TEST(GamesMenus, OptionsEntriesPerShelfAndSystem) {
    Game nes = game("nes", "Zelda"), arc = game("archimedes", "Elite"), lost = game("nes", "Contra");
    FakeHost host({nes, arc, lost});
    auto rock = host.library().createPlaylist("Rock", nes);
    ASSERT_TRUE(rock);
    // This game is not in the host's library: options works on the game it is handed and does not
    // look for it on the shelf.
    Game unknownSystem = game("nosuchsystem", "Odd");
    struct Row {
        const char* name;
        Shelf shelf;
        Game game;
        std::vector<std::string> labels;
    };
    // The shelf decides on the removal entry, not membership: Elite was never put in Rock and
    // still gets it, while an id that names no playlist does not. The manual is left out only for
    // a known system whose ScreenScraper id is 0.
    const std::vector<Row> rows{
        {"playlist shelf", Shelf::forPlaylist(rock->id, "Rock"), nes,
         {"Remove from This Playlist", "Add to a Playlist\u2026", "Add to Favorites", "Manual"}},
        {"no manual without a ScreenScraper id", Shelf::forPlaylist(rock->id, "Rock"), arc,
         {"Remove from This Playlist", "Add to a Playlist\u2026", "Add to Favorites"}},
        {"all games", Shelf::all(), nes, {"Add to a Playlist\u2026", "Add to Favorites", "Manual"}},
        {"ScreenScraper id 0", Shelf::all(), arc, {"Add to a Playlist\u2026", "Add to Favorites"}},
        {"unknown system keeps the manual", Shelf::all(), unknownSystem,
         {"Add to a Playlist\u2026", "Add to Favorites", "Manual"}},
        {"bad playlist id", Shelf{"playlist:zz", "x", {}, {}}, nes, {"Add to a Playlist\u2026", "Add to Favorites", "Manual"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        GamesScreenModel screen(host, r.shelf);
        screen.options(r.game);
        EXPECT_EQ(screen.selected(), r.game.id);
        ASSERT_TRUE(host.dialog() && host.dialog()->asChoices());
        EXPECT_EQ(host.dialog()->asChoices()->title, displayTitle(r.game));
        EXPECT_EQ(host.dialog()->asChoices()->subtitle, "Options");
        EXPECT_EQ(host.labels(), r.labels);
    }

    GamesScreenModel onRock(host, Shelf::forPlaylist(rock->id, "Rock"));
    onRock.options(nes);
    host.choose("Remove from This Playlist");
    EXPECT_FALSE(host.dialog());
    // Zelda was the only game in Rock, so removing it must empty the open screen's list at once.
    EXPECT_TRUE(onRock.games().empty());
    // Zelda has left the shelf by now, yet its menu still opens and its manual can still be
    // reached.
    onRock.options(nes);
    host.choose("Manual");
    EXPECT_EQ(host.manuals, std::vector<std::string>{nes.id});
}

TEST(GamesMenus, FavouriteFromTheMenuLeavesTheFavouritesShelf) {
    FakeHost host({game("nes", "Zelda", true), game("nes", "Contra", true)});
    GamesScreenModel screen(host, Shelf::favorites());
    screen.appear();
    // Held as a copy, because the removal changes the list and index 0 then belongs to the other
    // game.
    Game first = screen.games()[0];
    screen.options(first);
    // The favourites shelf is not a playlist, so no removal entry leads the menu and the favourite
    // entry comes second.
    EXPECT_EQ(host.labels()[1], "Remove from Favorites");
    host.choose("Remove from Favorites");
    EXPECT_FALSE(host.dialog());
    EXPECT_EQ(screen.note(), "Removed from Favorites");
    ASSERT_EQ(screen.games().size(), 1u);
    EXPECT_NE(screen.games()[0].id, first.id);
}

TEST(GamesMenus, PlaylistChoicesAddAndNameNewOnes) {
    Game zelda = game("nes", "Zelda");
    std::vector<Game> games{zelda, game("nes", "A"), game("nes", "B"), game("nes", "C")};
    FakeHost host(games);
    // Arcade starts with one game and gains two, Kids keeps its one, so the list below shows both
    // the plural and the singular count.
    auto arcade = host.library().createPlaylist("Arcade", games[1]);
    host.library().addToPlaylist(arcade->id, games[2]);
    host.library().addToPlaylist(arcade->id, games[3]);
    host.library().createPlaylist("Kids", games[1]);
    GamesScreenModel screen(host, Shelf::all());

    screen.addToPlaylist(zelda);
    // This points into the host's open dialog, so it may be read only until the next choice closes
    // or replaces that dialog.
    const auto* choices = host.dialog()->asChoices();
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->title, "Add to a Playlist");
    EXPECT_EQ(choices->subtitle, "Zelda");
    ASSERT_EQ(choices->choices.size(), 3u);
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& c : choices->choices) rows.emplace_back(c.label, c.detail);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"New Playlist\u2026", ""}, {"Arcade", "3 games"}, {"Kids", "1 game"}}));

    host.choose("Kids");
    EXPECT_FALSE(host.dialog());
    EXPECT_EQ(screen.note(), "Added to Kids");
    // Adding the same game again is not an error: the dialog closes as before and only the note
    // differs.
    screen.addToPlaylist(zelda);
    host.choose("Kids");
    EXPECT_EQ(screen.note(), "Already in Kids");

    screen.options(zelda);
    host.choose("Add to a Playlist\u2026");
    // The first choice opens a second dialog from inside its own action, and this one is answered
    // in that new dialog.
    host.choose("New Playlist\u2026");
    ASSERT_TRUE(host.dialog() && host.dialog()->asName());
    EXPECT_EQ(host.dialog()->asName()->title, "New Playlist");
    // Two playlists exist already, yet the name offered ends in 1, so the number is not a count of
    // playlists.
    EXPECT_EQ(host.dialog()->asName()->initial, "Playlist 1");
    host.enterName("arcade");  // taken, letter case ignored
    // enterName closes the name dialog before it hands the text over, so the message seen here was
    // opened by the screen's own answer to the taken name.
    ASSERT_TRUE(host.dialog() && host.dialog()->asMessage());
    EXPECT_EQ(host.dialog()->asMessage()->title, "New Playlist");
    EXPECT_EQ(host.dialog()->asMessage()->text, "A playlist called arcade is there already.");

    screen.newPlaylist(zelda);
    // The fake host trims the text as the dialog host does, so the screen receives "Chill" without
    // the spaces.
    host.enterName("  Chill ");
    EXPECT_FALSE(host.dialog());
    EXPECT_EQ(screen.note(), "Added to Chill");
    auto chill = std::find_if(host.library().playlists().begin(), host.library().playlists().end(),
                              [](const Playlist& p) { return p.name == "Chill"; });
    ASSERT_NE(chill, host.library().playlists().end());
    EXPECT_EQ(chill->games, std::vector<std::string>{zelda.id});
}

TEST(GamesMenus, AnActionAfterTheScreenWentAwayStillActsButWritesNoNote) {
    FakeHost host({game("nes", "Zelda")});
    auto screen = std::make_unique<GamesScreenModel>(host, Shelf::all());
    screen->appear();
    screen->options(screen->games()[0]);
    // The open dialog belongs to the host and outlives the screen. Its actions must therefore work
    // without the destroyed model: the favourite is still stored, but there is no screen left to
    // carry a note.
    screen.reset();  // the layout changed under the open menu
    host.choose("Add to Favorites");
    EXPECT_TRUE(host.library().allGames()[0].favorite);
}

}  // namespace
}  // namespace vantile::screens
