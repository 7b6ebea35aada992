/*
 * Checks that shelf facts are worked out once per library revision, using callbacks that count how
 * often they are asked.
 */
#include "app/screens/ShelfFacts.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

TEST(ShelfFacts, KeptPerLibraryRevision) {
    int counts = 0, coverScans = 0, games = 3;
    // Captured by reference, so changing games later changes what the callbacks answer.
    ShelfFacts facts({[&](const shell::Shelf&) { ++counts; return games; },
                      [&](const std::string&) {
                          ++coverScans;
                          return std::vector<library::Game>(games);
                      }});
    const auto& all = shell::Shelf::all();
    facts.revise(1);
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(facts.count(all), 3);
        EXPECT_EQ(facts.covers(all).size(), 3u);
        EXPECT_EQ(facts.badge(all), "3 games");
        EXPECT_EQ(facts.detail(all), "3 games");
        // Repeating the same revision must keep the stored answers, or the counts below would
        // exceed 1.
        facts.revise(1);
    }
    EXPECT_EQ(counts, 1);
    EXPECT_EQ(coverScans, 1);
    EXPECT_EQ(facts.badge(shell::Shelf::playlists()), "3 playlists");

    games = 1;
    // The changed number of games shows only once the revision moves on.
    facts.revise(2);
    EXPECT_EQ(facts.badge(all), "1 game");
    EXPECT_EQ(facts.covers(all).size(), 1u);
    EXPECT_EQ(coverScans, 2);
}

}  // namespace
}  // namespace vantile::screens
