/*
 * Checks the queries that turn a library snapshot into a list of shelves and into the games on one
 * shelf. Each test builds a snapshot from games, playlists and a recent count, then passes it to
 * shelves, gamesOn or countOf, with no host or cache involved. The fixture's setup runs before
 * each test, ahead of the snapshots whose title order is compared.
 */
#include "app/screens/ShelfQueries.hpp"

#include "Fixtures.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

using testing::game;

std::vector<std::string> ids(const std::vector<Shelf>& shelves) {
    std::vector<std::string> out;
    for (const auto& s : shelves) out.push_back(s.id);
    return out;
}

class ShelfQueries : public ::testing::Test {
protected:
    void SetUp() override { testing::rootCollation(); }
};

TEST_F(ShelfQueries, ShelvesInTheirOrder) {
    const Game unplayed = game("nes", "Zelda");
    const Game played = game("gb", "Tetris", false, 100);
    struct Row {
        const char* name;
        std::vector<Game> games;
        int recent;
        std::vector<std::string> shelves;
    };
    // A recent count of 1 puts the played game itself in front, a higher one puts the lastplayed
    // shelf there, and with nothing played neither appears. An empty library has no shelves at
    // all, not even the three fixed ones. System shelves come last, only for systems that have
    // games.
    const Row rows[] = {
        {"empty library", {}, 8, {}},
        {"one unplayed game", {unplayed}, 8, {"all", "favorites", "playlists", "nes"}},
        {"recent 1, a played game", {unplayed, played}, 1, {"game:gb/Tetris.rom", "all", "favorites", "playlists", "nes", "gb"}},
        {"recent 1, nothing played", {unplayed}, 1, {"all", "favorites", "playlists", "nes"}},
        {"recent 8, a played game", {unplayed, played}, 8, {"lastplayed", "all", "favorites", "playlists", "nes", "gb"}},
        {"recent 2", {played}, 2, {"lastplayed", "all", "favorites", "playlists", "gb"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto lib = LibrarySnapshot::build(r.games, {}, r.recent);
        auto list = shelves(lib);
        EXPECT_EQ(ids(list), r.shelves);
        // Picks out the row whose first shelf is a game, since the other rows have no game or
        // system to check there.
        if (r.recent == 1 && !list.empty() && list.front().game) {
            EXPECT_EQ(list.front().name, "Tetris");
            ASSERT_TRUE(list.front().system);
            EXPECT_EQ(list.front().system->id, "gb");
        }
    }
}

TEST_F(ShelfQueries, GamesAndCountsOfEveryKindOfShelf) {
    std::vector<Game> games{game("nes", "Zelda", true, 50), game("nes", "Contra"), game("gb", "Tetris", false, 100),
                            game("gb", "Alleyway", true)};
    // Three ids, but one is not in the library, so both the titles and the count come to 2.
    Playlist rock{"11111111-2222-3333-4444-555555555555", "Rock", {"gb/Tetris.rom", "gone/Missing.rom", "nes/Zelda.rom"}};
    Playlist empty{"AAAAAAAA-2222-3333-4444-555555555555", "Empty", {}};
    Playlist third{"BBBBBBBB-2222-3333-4444-555555555555", "Third", {"nes/Contra.rom"}};
    auto lib = LibrarySnapshot::build(games, {rock, empty, third}, 8);
    const auto& nes = *GameSystem::named("nes");
    Shelf deleted = Shelf::forPlaylist("CCCCCCCC-2222-3333-4444-555555555555", "Deleted");
    // The prefix is right but the rest is no UUID, and the queries must answer with an empty
    // shelf.
    Shelf badUUID{"playlist:not-a-uuid", "Bad", std::nullopt, std::nullopt};
    Shelf single = Shelf::forGame(games[0]);

    struct Row {
        const char* name;
        Shelf shelf;
        std::vector<std::string> titles;
        int count;
    };
    // Titles and count agree in each row but one: the playlists shelf holds no games and counts
    // the lists, 3. Last played goes by time, so Tetris at 100 comes before Zelda at 50. A single
    // game's shelf lists nothing and counts 0.
    const std::vector<Row> rows{
        {"all", Shelf::all(), {"Alleyway", "Contra", "Tetris", "Zelda"}, 4},
        {"favorites", Shelf::favorites(), {"Alleyway", "Zelda"}, 2},
        {"last played", Shelf::lastPlayed(), {"Tetris", "Zelda"}, 2},
        {"playlists count playlists", Shelf::playlists(), {}, 3},
        {"playlist keeps its order, skips a missing id", Shelf::forPlaylist(rock.id, "Rock"), {"Tetris", "Zelda"}, 2},
        {"lower-case playlist reference", Shelf{"playlist:11111111-2222-3333-4444-555555555555", "Rock", {}, {}}, {"Tetris", "Zelda"}, 2},
        {"empty playlist", Shelf::forPlaylist(empty.id, "Empty"), {}, 0},
        {"deleted playlist", deleted, {}, 0},
        {"unparsable playlist id", badUUID, {}, 0},
        {"system", Shelf::forSystem(nes), {"Contra", "Zelda"}, 2},
        {"system without games", Shelf::forSystem(*GameSystem::named("archimedes")), {}, 0},
        {"single game", single, {}, 0},
        {"unknown id", Shelf{"mystery", "?", std::nullopt, std::nullopt}, {}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> titles;
        for (const auto& g : gamesOn(lib, r.shelf)) titles.push_back(g.title);
        EXPECT_EQ(titles, r.titles);
        EXPECT_EQ(countOf(lib, r.shelf), r.count);
    }
    EXPECT_TRUE(single.system.has_value());
}

TEST_F(ShelfQueries, LastPlayedKeepsTheLatestUpToTheRecentCount) {
    std::vector<Game> games;
    // The loop number is also the time last played, so Game 9 is the latest. With a recent count
    // of 4, Games 9, 8, 7 and 6 remain.
    for (int i = 0; i < 10; ++i) games.push_back(game("nes", "Game " + std::to_string(i), false, i));
    auto lib = LibrarySnapshot::build(games, {}, 4);
    auto played = gamesOn(lib, Shelf::lastPlayed());
    ASSERT_EQ(played.size(), 4u);
    EXPECT_EQ(played.front().title, "Game 9");
    EXPECT_EQ(played.back().title, "Game 6");
    // Digits compare by value in the library's order.
    games.push_back(game("nes", "Game 10"));
    auto more = gamesOn(LibrarySnapshot::build(games, {}, 4), Shelf::all());
    // Compared character by character, Game 10 would land between Game 1 and Game 2. By value it
    // follows Game 9 and comes last.
    EXPECT_EQ(more.back().title, "Game 10");
}

}  // namespace
}  // namespace vantile::screens
