/*
 * Tests how system pictures are fetched, kept on disk and remembered as missing, and how shelves
 * choose their covers. The picture tests script a loopback server, ask SystemArt for pictures and
 * count the requests, since a repeated question must be answered from disk or from a held result.
 * Time is a manual clock, so waiting periods pass without sleeping. The cover test is pure: it
 * fills a CoverSource and compares the choices.
 */
#include "app/library/SystemArt.hpp"
#include "app/library/tests/ManualClock.hpp"
#include "app/library/tests/NetFixture.hpp"
#include "app/library/tests/TestFolder.hpp"

#include <gtest/gtest.h>

namespace vantile::library {
namespace {

using namespace libtest;
using nlohmann::json;
namespace fs = std::filesystem;

// art holds plain pointers to the scraper, the clock and the server's client. Declaring it last
// means it is destroyed first, and the server must outlive the rig.
struct Rig {
    TestFolder dir{"sysart"};
    ManualClock clock;
    KeychainScope keys;
    std::unique_ptr<ScreenScraper> scraper;
    std::unique_ptr<SystemArt> art;
    explicit Rig(FakeServer* s) {
        scraper = std::make_unique<ScreenScraper>(loopbackConfig(*s), s->client());
        art = std::make_unique<SystemArt>(
            SystemArt::Environment{dir.path / "Media", scraper.get(), &s->client(), &clock, 300});
    }
};

// Lists number 3 alone. The photo address already has a query and the background has none, so both
// ways of adding a parameter get tested.
std::string list(const std::string& base) {
    return json{{"header", {{"success", "true"}}},
                {"response",
                 {{"systemes",
                   {{{"id", "3"},
                     {"medias",
                      {{{"type", "photo"}, {"region", "wor"}, {"url", base + "/photo.png?x=1"}},
                       {{"type", "background"}, {"region", "wor"}, {"url", base + "/bg.png"}}}}}}}}}}
        .dump();
}

TEST(SystemArtOverLoopback, ListOnceMarkersAndWidths) {
    VANTILE_NEED_SERVER(server);
    Rig rig(server);
    server->script({{"/api2/systemesListe.php", {{200, list(server->base())}}},
                    {"/photo.png", {picture(64, 48)}},
                    {"/bg.png", {picture(96, 54)}}});
    const GameSystem& nes = *GameSystem::named("nes");
    const GameSystem& snes = *GameSystem::named("snes");
    auto photo = rig.art->picture(nes, SystemArtKind::photo);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width, 64);
    EXPECT_TRUE(rig.art->picture(nes, SystemArtKind::background));
    EXPECT_FALSE(rig.art->picture(snes, SystemArtKind::photo));  // not in the list
    // The marker records that the list has no such picture, so a later run need not ask again.
    EXPECT_TRUE(fs::exists(rig.dir.path / "Media/photo/snes.none"));
    auto requests = server->requests();
    // One list request serves all three questions; the other two requests are the pictures
    // themselves.
    ASSERT_EQ(requests.size(), 3u);
    // Only the first 15 characters are compared, which leaves open what follows in the query.
    EXPECT_EQ(requests[1].query.substr(0, 15), "x=1&maxwidth=64");
    EXPECT_EQ(requests[2].query.substr(0, 12), "maxwidth=960");
    // From disk in a new run; the marker holds; a system without a number asks nothing.
    SystemArt next({rig.dir.path / "Media", rig.scraper.get(), &server->client(), &rig.clock, 300});
    EXPECT_TRUE(next.picture(nes, SystemArtKind::photo));
    EXPECT_FALSE(next.picture(snes, SystemArtKind::photo));
    EXPECT_FALSE(next.picture(*GameSystem::named("zcode"), SystemArtKind::photo));
    EXPECT_EQ(server->requests().size(), 3u);
}

TEST(SystemArtOverLoopback, NetworkDownHoldsTheListWithoutMarkers) {
    VANTILE_NEED_SERVER(server);
    Rig rig(server);
    // The first list request fails and the second would succeed, so an early retry would show up
    // as a picture.
    server->script({{"/api2/systemesListe.php", {{503, ""}, {200, list(server->base())}}},
                    {"/photo.png", {picture(8, 8)}}});
    const GameSystem& nes = *GameSystem::named("nes");
    EXPECT_FALSE(rig.art->picture(nes, SystemArtKind::photo));
    EXPECT_FALSE(rig.art->picture(nes, SystemArtKind::photo));
    EXPECT_EQ(server->requests().size(), 1u);
    // A failed list says nothing about whether the picture exists, so no marker may be written.
    EXPECT_FALSE(fs::exists(rig.dir.path / "Media/photo/nes.none"));
    // One second past the 300 given to the rig, after which the list is asked for again.
    rig.clock.advance(301);
    EXPECT_TRUE(rig.art->picture(nes, SystemArtKind::photo));
}

Game named(const std::string& system, const std::string& canonical) {
    return game(system, canonical + ".bin", canonical);
}

TEST(ShelfCovers, ChoiceByShelfAndShowcase) {
    CoverSource source;
    std::vector<std::string> ids = {"nes", "snes", "gb", "gba", "megadrive", "amstradcpc", "atari2600", "c64"};
    for (const auto& id : ids) {
        const GameSystem* s = GameSystem::named(id);
        ASSERT_TRUE(s) << id;
        source.systems.push_back(*s);
        source.games[id] = {named(id, "Zeta " + id), named(id, "Omega " + id)};
    }
    // Preference goes to the prefix, not the place in the list.
    source.games["amstradcpc"] = {named("amstradcpc", "Barbarian (E)"), named("amstradcpc", "Gryzor (E)")};
    // Seven games are one more than a shelf shows, so favorites must be cut to six.
    std::vector<Game> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(named("nes", "F" + std::to_string(i)));
    source.favorites = seven;
    source.lastPlayed = std::vector<Game>(seven.begin(), seven.begin() + 6);
    // The two playlists share seven[1]: four entries, three different games, hence the count of 3
    // below.
    source.playlists = {{seven[0], seven[1]}, {seven[1], seven[2]}};

    auto all = covers(source, "all");
    ASSERT_EQ(all.size(), 6u);
    // Eight systems give six covers, in system order. Zeta is taken because it is listed first,
    // not by alphabet.
    EXPECT_EQ(all[0].canonical, "Zeta nes");
    // amstradcpc is sixth in ids, and its preferred title wins over Barbarian, which is listed
    // before it.
    EXPECT_EQ(all[5].canonical, "Gryzor (E)");
    struct Case {
        const char* shelf;
        size_t count;
    };
    for (auto [shelf, count] : std::vector<Case>{{"favorites", 6}, {"lastplayed", 6}, {"playlists", 3}, {"other", 0}})
        EXPECT_EQ(covers(source, shelf).size(), count) << shelf;
    EXPECT_EQ(covers(source, "playlists")[2], seven[2]);
    const GameSystem& cpc = *GameSystem::named("amstradcpc");
    // showcaseGame returns nothing when no title matches, even if the list has a game.
    EXPECT_FALSE(showcaseGame(cpc, {named("amstradcpc", "Nothing")}));
}

}  // namespace
}  // namespace vantile::library
