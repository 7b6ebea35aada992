/*
 * Checks the shelf cache that a fake host keeps over its library. The tests change the library
 * through the host and read shelves, games and counts from the cache, which has to follow without
 * being told to refresh.
 */
#include "app/screens/ShelfQueries.hpp"

#include "FakeHost.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

using testing::FakeHost;
using testing::game;

TEST(ShelfCache, RecentCountAsStored) {
    struct Row {
        std::optional<int> stored;
        std::string first;
    };
    // A played game: the recent entry is its own shelf only when the count is 1.
    const Row rows[] = {{std::nullopt, "lastplayed"}, {0, "lastplayed"}, {3, "lastplayed"}, {8, "lastplayed"},
                        {1, "game:nes/Zelda.rom"},    {2, "lastplayed"}, {-1, "lastplayed"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stored ? std::to_string(*r.stored) : "unset");
        FakeHost host({game("nes", "Zelda", false, 10), game("nes", "Contra")}, r.stored);
        EXPECT_EQ(host.shelves().shelves().front().id, r.first);
        // Only 1 and 2 are taken as stored; the other values, such as 0, 3 or unset, give 8. An
        // unset optional equals neither number, so it is not dereferenced.
        EXPECT_EQ(host.shelves().library().recentCount, r.stored == 1 || r.stored == 2 ? *r.stored : 8);
    }
}

TEST(ShelfCache, FollowsLibraryChangesAndKeepsAnswersBetweenThem) {
    Game tetris = game("gb", "Tetris");
    FakeHost host({game("nes", "Zelda"), tetris});
    auto& cache = host.shelves();
    // Holds the address, not the games, so the comparison below shows that the very same vector is
    // returned.
    const auto* first = &cache.games(Shelf::all());
    uint64_t revision = cache.revision();
    EXPECT_EQ(&cache.games(Shelf::all()), first);  // no copy between changes
    EXPECT_EQ(cache.revision(), revision);
    // Asked before the toggle, so that a zero kept from here would show up as a wrong count
    // afterwards.
    EXPECT_EQ(cache.count(Shelf::favorites()), 0);

    host.library().toggleFavorite(tetris);
    EXPECT_GT(cache.revision(), revision);
    EXPECT_EQ(cache.count(Shelf::favorites()), 1);
    EXPECT_EQ(cache.games(Shelf::favorites())[0].id, tetris.id);

    auto p = host.library().createPlaylist("Rock", tetris);
    EXPECT_EQ(cache.count(Shelf::playlists()), 1);
    EXPECT_EQ(cache.games(Shelf::forPlaylist(p->id, "Rock")).size(), 1u);
    host.library().deletePlaylist(p->id);
    // The shelf still names the deleted list, and that counts as empty.
    EXPECT_EQ(cache.count(Shelf::forPlaylist(p->id, "Rock")), 0);
}

}  // namespace
}  // namespace vantile::screens
