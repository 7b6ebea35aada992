/*
 * Drives a playlists screen model against a fake host whose library, dialog, clock and screen
 * stack the tests can read and change. Menu commands go in through hear, and their effect is read
 * back from the selection, the hints, the open dialog or the top of the stack. Row 0 is the entry
 * for a new list, so selection n stands for playlists()[n - 1]. Answers to a dialog go through the
 * host with choose or enterName, so a test has to open the dialog first.
 */
#include "app/screens/PlaylistsScreenModel.hpp"

#include "FakeHost.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

using session::MenuCommand;
using testing::FakeHost;
using testing::game;

// Keeps the screen's order, so comparing the result also checks how the lists are sorted.
std::vector<std::string> names(const std::vector<Playlist>& lists) {
    std::vector<std::string> out;
    for (const auto& p : lists) out.push_back(p.name);
    return out;
}

std::vector<std::string> hintLabels(PlaylistsScreenModel& screen) {
    std::vector<std::string> out;
    for (const auto& h : screen.hints()) out.push_back(h.label);
    return out;
}

TEST(PlaylistsScreen, NoPlaylistsOffersOnlyANewOne) {
    FakeHost host({game("nes", "Zelda")});
    PlaylistsScreenModel screen(host);
    EXPECT_EQ(screen.countText(), "0 playlists");
    EXPECT_EQ(hintLabels(screen), (std::vector<std::string>{"New", "Back"}));
    // Row 0 is the only row here, so moving has nowhere to go, and options and favorite have no
    // playlist to act on.
    for (auto c : {MenuCommand::options, MenuCommand::down, MenuCommand::up, MenuCommand::left, MenuCommand::favorite})
        screen.hear(c);
    EXPECT_EQ(screen.selection(), 0);
    EXPECT_FALSE(host.dialog());
    screen.hear(MenuCommand::confirm);
    // The assertion has to stop the test here, because the next line reads through the dialog
    // without testing it.
    ASSERT_TRUE(host.dialog() && host.dialog()->asName());
    EXPECT_EQ(host.dialog()->asName()->initial, "Playlist 1");
}

TEST(PlaylistsScreen, CommandsWithAClampedSelection) {
    FakeHost host({game("nes", "Zelda")});
    for (auto n : {"Alpha", "Beta", "Gamma", "Delta"}) host.library().createPlaylist(n, std::nullopt);
    PlaylistsScreenModel screen(host);
    screen.setSelection(4);
    // The selection of 4 was set while four lists existed, and now two vanish without the screen
    // being told. Index 3 goes before index 2 so that both indexes are still in range when used.
    host.library().deletePlaylist(host.library().playlists()[3].id);
    host.library().deletePlaylist(host.library().playlists()[2].id);
    ASSERT_EQ(names(screen.playlists()), (std::vector<std::string>{"Alpha", "Beta"}));

    using C = MenuCommand;
    struct Row {
        C command;
        int after;
    };
    // Selection 4 with two playlists left reads as 2, the last row.
    const Row rows[] = {{C::down, 2},  {C::up, 1},       {C::up, 0},     {C::up, 0},  {C::down, 1}, {C::down, 2},
                        {C::down, 2},  {C::first, 0},    {C::pageDown, 2}, {C::pageUp, 0}, {C::last, 2}};
    EXPECT_EQ(screen.selection(), 2);
    // The rows are one continuous walk on the same screen, so each expected value depends on the
    // row before. The final last command leaves the selection at 2, which is Beta, and the checks
    // below build on that.
    for (const auto& r : rows) {
        screen.hear(r.command);
        EXPECT_EQ(screen.selection(), r.after);
    }
    EXPECT_EQ(hintLabels(screen), (std::vector<std::string>{"Open", "Options", "Back"}));
    screen.hear(C::options);
    ASSERT_TRUE(host.dialog() && host.dialog()->asChoices());
    EXPECT_EQ(host.dialog()->asChoices()->title, "Beta");
    EXPECT_EQ(host.dialog()->asChoices()->subtitle, "0 games");
    EXPECT_EQ(host.labels(), (std::vector<std::string>{"Open", "Rename\u2026", "Duplicate", "Delete\u2026"}));
    // Closes the options without choosing anything, so that the confirm below is judged on the
    // selected row alone.
    host.setDialog(std::nullopt);
    screen.hear(C::confirm);
    EXPECT_EQ(host.stack.back().kind, shell::Screen::Kind::games);
    // Selection 2 maps to index 1, and a playlist's shelf id is its own id behind the prefix.
    EXPECT_EQ(host.stack.back().shelf.id, "playlist:" + screen.playlists()[1].id);
    EXPECT_EQ(host.stack.size(), 2u);  // a push: back returns here
}

TEST(PlaylistsScreen, NameOffersAndCreationSelectsTheRowWhereItSorts) {
    FakeHost host({game("nes", "Zelda")});
    struct Row {
        std::vector<std::string> existing;
        std::string offer;
    };
    // The offer is the lowest free number: with 1 and 3 taken it is 2. Case is ignored, so a list
    // called "playlist 1" also uses up number 1.
    const Row rows[] = {
        {{}, "Playlist 1"}, {{"Playlist 1", "Playlist 3"}, "Playlist 2"}, {{"playlist 1"}, "Playlist 2"},
    };
    for (const auto& r : rows) {
        // One host serves all the rows, so lists left by the row before must go first. The loop
        // walks a copy because deletePlaylist changes the library's own list.
        for (const auto& p : std::vector<Playlist>(host.library().playlists())) host.library().deletePlaylist(p.id);
        for (const auto& n : r.existing) host.library().createPlaylist(n, std::nullopt);
        PlaylistsScreenModel screen(host);
        screen.newPlaylist();
        ASSERT_TRUE(host.dialog() && host.dialog()->asName());
        EXPECT_EQ(host.dialog()->asName()->initial, r.offer);
        EXPECT_EQ(host.dialog()->asName()->title, "New Playlist");
    }

    for (const auto& p : std::vector<Playlist>(host.library().playlists())) host.library().deletePlaylist(p.id);
    for (auto n : {"Alpha", "Omega", "rock"}) host.library().createPlaylist(n, std::nullopt);
    PlaylistsScreenModel screen(host);
    screen.newPlaylist();
    // The surrounding spaces are trimmed before the name is used, so both the note and the list
    // show plain "Chill".
    host.enterName("  Chill  ");
    EXPECT_EQ(screen.note(), "Made Chill");
    EXPECT_EQ(names(screen.playlists())[static_cast<size_t>(screen.selection() - 1)], "Chill");
    EXPECT_EQ(screen.selection(), 2);  // Alpha, Chill, Omega, rock

    screen.newPlaylist();
    // Differs from the existing rock only in case, which is enough to collide. The name dialog
    // gives way to a message and nothing is created, so the count stays at 4.
    host.enterName("Rock");
    ASSERT_TRUE(host.dialog() && host.dialog()->asMessage());
    EXPECT_EQ(host.dialog()->asMessage()->text, "A playlist called Rock is there already.");
    EXPECT_EQ(screen.playlists().size(), 4u);

    // Renaming rock to Rock is no collision with itself.
    screen.setSelection(4);
    screen.hear(MenuCommand::options);
    host.choose("Rename\u2026");
    ASSERT_TRUE(host.dialog() && host.dialog()->asName());
    EXPECT_EQ(host.dialog()->asName()->title, "Rename Playlist");
    EXPECT_EQ(host.dialog()->asName()->initial, "rock");
    host.enterName("Rock");
    // A refused name would have left a message open, so an empty dialog shows that the change of
    // case was accepted.
    EXPECT_FALSE(host.dialog());
    EXPECT_EQ(names(screen.playlists())[3], "Rock");
    // Takes the playlist itself, so this route does not depend on the selection.
    screen.options(screen.playlists()[3]);
    host.choose("Rename\u2026");
    host.enterName("alpha");
    ASSERT_TRUE(host.dialog() && host.dialog()->asMessage());
    EXPECT_EQ(host.dialog()->asMessage()->title, "Rename Playlist");
    // The message quotes the name as typed, not the stored Alpha that it collides with.
    EXPECT_EQ(host.dialog()->asMessage()->text, "A playlist called alpha is there already.");
}

TEST(PlaylistsScreen, DuplicateTwiceAndDeleteOrKeep) {
    std::vector<Game> games;
    for (int i = 0; i < 7; ++i) games.push_back(game("nes", "Game " + std::to_string(i)));
    FakeHost host(games);
    auto rock = host.library().createPlaylist("Rock", games[0]);
    for (int i = 1; i < 7; ++i) host.library().addToPlaylist(rock->id, games[static_cast<size_t>(i)]);
    // Reads the list back after the six additions, so that the comparisons below work with all
    // seven games.
    rock = host.library().playlist(rock->id);
    PlaylistsScreenModel screen(host);
    EXPECT_EQ(screen.games(*rock).size(), 7u);

    screen.options(*rock);
    host.choose("Duplicate");
    EXPECT_EQ(screen.note(), "Made a copy of Rock");
    // Separates the two notes in time. Their text is the same, so only the clock can tell which
    // one is showing.
    host.clock += 1;
    screen.options(*rock);
    host.choose("Duplicate");
    // "Rock copy" is taken by the time of the second copy, so that one gets the number 2.
    EXPECT_EQ(names(screen.playlists()), (std::vector<std::string>{"Rock", "Rock copy", "Rock copy 2"}));
    EXPECT_EQ(screen.playlists()[2].games, rock->games);
    // Now 2.5 s after the first copy but 1.5 s after the second, so the note is still up only
    // because the second copy started its time afresh. Half a second later exactly 2 s have passed
    // and it is gone.
    host.clock += 1.5;
    EXPECT_EQ(screen.note(), "Made a copy of Rock");  // the second copy's own 2 s
    host.clock += 0.5;
    EXPECT_EQ(screen.note(), "");

    screen.setSelection(3);
    screen.options(screen.playlists()[2]);
    host.choose("Delete\u2026");
    ASSERT_TRUE(host.dialog() && host.dialog()->asChoices());
    EXPECT_EQ(host.dialog()->asChoices()->title, "Delete Rock copy 2?");
    EXPECT_EQ(host.dialog()->asChoices()->subtitle, "Its games stay in the library.");
    host.choose("Keep It");
    EXPECT_FALSE(host.dialog());
    EXPECT_EQ(screen.playlists().size(), 3u);
    EXPECT_EQ(screen.selection(), 3);
    screen.options(screen.playlists()[2]);
    host.choose("Delete\u2026");
    // Deleting takes two choices: the first opens the question, and only this one removes the
    // list.
    host.choose("Delete");
    EXPECT_EQ(screen.playlists().size(), 2u);
    // Clamping the old selection of 3 to the two remaining lists would give 2, so 0 shows that
    // deleting resets the selection.
    EXPECT_EQ(screen.selection(), 0);
    EXPECT_EQ(host.library().allGames().size(), 7u);
}

TEST(PlaylistsScreen, StepsFromThePlaylistsShelf) {
    FakeHost host({game("nes", "Zelda")});
    // Shelves: all, favorites, playlists, nes.
    PlaylistsScreenModel screen(host);
    host.stack = {shell::Screen::systems(), shell::Screen::playlists()};
    screen.hear(MenuCommand::next);
    EXPECT_EQ(host.selectedShelf, "nes");
    EXPECT_EQ(host.stack.back().shelf.id, "nes");
    // The step before left another shelf on top, so the stack is set up again before stepping the
    // other way.
    host.stack = {shell::Screen::systems(), shell::Screen::playlists()};
    screen.hear(MenuCommand::previous);
    EXPECT_EQ(host.stack.back().shelf.id, "favorites");

    EXPECT_EQ(stepShelf({Shelf::playlists()}, "playlists", 1)->id, "playlists");  // stays: only stores
    EXPECT_EQ(stepShelf({Shelf::all(), Shelf::favorites()}, "playlists", 1)->id, "favorites");  // from the first
}

}  // namespace
}  // namespace vantile::screens
