/*
 * Checks how InfoStore names its files, what it concludes from those it finds, and how it fetches
 * box art and manuals. The tests of keys and records work without a server; those that build a
 * store there give it null for scraper and client. The network tests script the replies of a
 * loopback server and count its requests, which is how they tell an answer from disk from a
 * download.
 */
#include "app/library/InfoStore.hpp"
#include "app/library/tests/NetFixture.hpp"
#include "app/library/tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace vantile::library {
namespace {

using namespace libtest;
namespace fs = std::filesystem;

// The store receives a plain pointer to the scraper, so the scraper is made first and, being
// declared first, destroyed after it.
struct Env {
    TestFolder dir{"info"};
    KeychainScope keys;
    std::unique_ptr<ScreenScraper> scraper;
    std::unique_ptr<InfoStore> store;
    explicit Env(FakeServer* server) {
        scraper = std::make_unique<ScreenScraper>(loopbackConfig(*server), server->client());
        store = std::make_unique<InfoStore>(InfoStore::Environment{
            dir.path / "Info", dir.path / "Box3D", dir.path / "manual", scraper.get(), &server->client()});
    }
};

TEST(InfoStoreKeys, DistinctIdsGiveDistinctKeysWithinTheNameLimit) {
    // The first two differ just in where the slash stands; turning slashes into underscores would
    // give both the same key.
    Game a = game("nes", "NES/A_B.nes"), b = game("nes", "NES_A/B.nes"), c = game("nes", "NES/100%.nes");
    EXPECT_EQ(InfoStore::key(a), "nes%2FNES%2FA_B.nes");
    EXPECT_NE(InfoStore::key(a), InfoStore::key(b));
    // The percent sign is escaped too. Otherwise a name holding the text "%2F" would look the same
    // as one with a slash.
    EXPECT_EQ(InfoStore::key(c), "nes%2FNES%2F100%25.nes");
    std::string longName(300, 'x');
    Game l1 = game("nes", longName + "1.nes"), l2 = game("nes", longName + "2.nes");
    // The five are for ".json" or ".none", and 255 is the usual limit in bytes for one file name.
    EXPECT_LE(InfoStore::key(l1).size() + 5, 255u);
    // The names differ after 300 equal characters, so a key that was merely cut short would be the
    // same for both.
    EXPECT_NE(InfoStore::key(l1), InfoStore::key(l2));
    std::string accents;
    // Each of these letters takes two bytes in UTF-8, so 150 of them make 300 bytes although they
    // are fewer than 255 characters. The four added below are for ".pdf".
    for (int i = 0; i < 150; ++i) accents += "é";
    Game u = game("nes", accents + ".nes", accents);
    EXPECT_LE(InfoStore::manualName(u).size() + 4, 255u);
    // Colon, question mark and quotes each become an underscore, while spaces stay.
    EXPECT_EQ(InfoStore::manualName(game("nes", "x.nes", "A: B? \"C\"")), "A_ B_ _C_");
}

TEST(InfoStoreRecords, RecordsMarkersAndCollisions) {
    TestFolder dir("records");
    InfoStore store({dir.path / "Info", dir.path / "Box3D", dir.path / "manual", nullptr, nullptr});
    Game a = game("nes", "NES/A_B.nes"), b = game("nes", "NES_A/B.nes"), m = game("nes", "M.nes");
    GameInfo info;
    info.title = "A";
    info.rating = 0.5;
    std::string json = info.toJSON().dump();
    // Written straight to disk after this store was built, which is why a second one is opened to
    // read them.
    platform::writeFileAtomically(store.folder() / (InfoStore::key(a) + ".json"),
                                  std::vector<uint8_t>(json.begin(), json.end()));
    platform::writeFileAtomically(store.folder() / (InfoStore::key(m) + ".none"), {});
    // Valid JSON with nothing in it, so it parses but is no usable record.
    platform::writeFileAtomically(store.folder() / "nes%2Fbad.nes.json", std::vector<uint8_t>{'{', '}'});
    // A fresh store lists the folder once.
    InfoStore fresh({dir.path / "Info", dir.path / "Box3D", dir.path / "manual", nullptr, nullptr});
    EXPECT_EQ(fresh.info(a), info);
    EXPECT_FALSE(fresh.info(b));
    EXPECT_FALSE(fresh.isKnown(InfoStore::key(b)));
    EXPECT_FALSE(fresh.info(m));
    // A marker means the game was asked about and not found: it has no information, yet it counts
    // as known.
    EXPECT_TRUE(fresh.isKnown(InfoStore::key(m)));
    EXPECT_FALSE(fresh.info(game("nes", "bad.nes")));
    // The file name alone makes a key known, so a game with an unusable record is not taken for
    // one never asked about.
    EXPECT_TRUE(fresh.isKnown("nes%2Fbad.nes"));
}

TEST(InfoStoreNetwork, Box3DCachedAndFailuresNot) {
    VANTILE_NEED_SERVER(server);
    Env env(server);
    Game g = game("nes", "A.nes");
    GameInfo info;
    // The address already has a query, so the store must append its own parameters with an
    // ampersand.
    info.box3d = server->base() + "/box.png?media=1";
    // One refusal, one reply with a good status whose body is no picture, and one real picture of
    // 40 by 30.
    server->script({{"/box.png", {{404, ""}, {200, "not a picture"}, picture(40, 30)}}});
    EXPECT_FALSE(env.store->box3D(g, info));
    EXPECT_FALSE(env.store->box3D(g, info));
    // Neither failure may leave a file, or the third call would find it and not ask again.
    EXPECT_FALSE(fs::exists(env.dir.path / "Box3D" / (InfoStore::key(g) + ".png")));
    auto p = env.store->box3D(g, info);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 40);
    EXPECT_TRUE(fs::exists(env.dir.path / "Box3D" / (InfoStore::key(g) + ".png")));
    auto again = env.store->box3D(g, info);
    ASSERT_TRUE(again);
    auto requests = server->requests();
    // Four calls but three requests: the last call was answered from the file.
    ASSERT_EQ(requests.size(), 3u);
    // No user name is stored in this test, so the query ends with the program's own parameters.
    EXPECT_EQ(requests[2].query, "media=1&devid=devid&devpassword=devpw&softname=Vantile");
}

TEST(InfoStoreNetwork, ManualDownloadedThenReadyOffline) {
    VANTILE_NEED_SERVER(server);
    Env env(server);
    // With a user name and password stored, both must turn up in the query of the download as
    // well.
    env.keys.store.set("me", "ScreenScraper User");
    env.keys.store.set("pw", "ScreenScraper Password");
    Game g = game("nes", "NES/a.nes", "Alpha: Beta?");
    nlohmann::json reply = {
        {"header", {{"success", "true"}}},
        {"response",
         {{"jeu", {{"medias", {{{"type", "manuel"}, {"region", "eu"}, {"url", server->base() + "/man.pdf"}}}}}}}}};
    // A manual takes two requests: the game's information gives the address, then the file itself
    // is fetched.
    server->script({{"/api2/jeuInfos.php", {{200, reply.dump()}}}, {"/man.pdf", {{200, "%PDF-1.4 manual"}}}});
    auto result = env.store->manual(g);
    ASSERT_EQ(result.kind, InfoStore::ManualResult::Kind::ready) << result.message;
    // The path is the system's folder and the cleaned title, so "Alpha: Beta?" becomes "Alpha_
    // Beta_".
    EXPECT_EQ(result.file, env.dir.path / "manual" / "nes" / "Alpha_ Beta_.pdf");
    EXPECT_EQ(env.dir.read("manual/nes/Alpha_ Beta_.pdf"), "%PDF-1.4 manual");
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].query.find("ssid=me&sspassword=pw"), std::string::npos);

    // Offline and refused: the file on disk is still ready, with no request.
    server->script({{"/api2/jeuInfos.php", {{429, ""}}}});
    EXPECT_EQ(env.store->manual(g).kind, InfoStore::ManualResult::Kind::ready);
    // A new script also forgets the requests so far, so empty means none since the call just
    // above.
    EXPECT_TRUE(server->requests().empty());

    // Nothing is on disk for this game, so each call goes to the server. The three failures, a
    // 429, a 503 and a refused file, must each give a message of their own.
    Game other = game("nes", "b.nes");
    auto slow = env.store->manual(other);
    EXPECT_EQ(slow.kind, InfoStore::ManualResult::Kind::failed);
    EXPECT_EQ(slow.message, "ScreenScraper asked to slow down.");
    server->script({{"/api2/jeuInfos.php", {{503, ""}}}});
    EXPECT_EQ(env.store->manual(other).message, "Couldn't reach ScreenScraper.");
    server->script({{"/api2/jeuInfos.php", {{200, reply.dump()}}}, {"/man.pdf", {{500, ""}}}});
    EXPECT_EQ(env.store->manual(other).message, "The manual could not be downloaded.");
    EXPECT_EQ(fs::directory_iterator(env.dir.path / "manual" / "nes")->path().filename(), "Alpha_ Beta_.pdf");
    server->script({});
    // A system the service does not cover gives "none" rather than a failure, and no request is
    // sent.
    EXPECT_EQ(env.store->manual(game("zcode", "z.z5")).kind, InfoStore::ManualResult::Kind::none);
    EXPECT_TRUE(server->requests().empty());
}

// Without a usable screenscraper.json nothing is asked for: the answer says that game
// information is off and how to turn it on, not that ScreenScraper could not be reached.
TEST(InfoStoreNetwork, ManualWhileGameInformationIsOffSaysHowToTurnItOn) {
    VANTILE_NEED_SERVER(server);
    server->script({});  // the server is the program's: forget what earlier tests asked of it
    TestFolder dir{"info-off"};
    // A scraper without a configuration is what "off" means here; it still gets a working client,
    // so a request would be noticed.
    ScreenScraper off(std::nullopt, server->client());
    InfoStore store(InfoStore::Environment{dir.path / "Info", dir.path / "Box3D", dir.path / "manual", &off,
                                           &server->client()});
    auto result = store.manual(game("nes", "NES/a.nes", "Alpha"));
    EXPECT_EQ(result.kind, InfoStore::ManualResult::Kind::failed);
    EXPECT_EQ(result.message, InfoStore::offText());
    // Comparing with offText() alone would pass whatever that text said, so its two essential
    // parts are checked as well.
    EXPECT_NE(result.message.find("Game information is off"), std::string::npos);
    EXPECT_NE(result.message.find("screenscraper.json"), std::string::npos);
    EXPECT_TRUE(server->requests().empty());
    // A manual kept on disk still opens.
    fs::create_directories(dir.path / "manual" / "nes");
    { std::ofstream(dir.path / "manual" / "nes" / "Alpha.pdf") << "%PDF"; }
    // The disk is looked at before the missing configuration matters. The file is found by the
    // title "Alpha", not by the name of the ROM.
    EXPECT_EQ(store.manual(game("nes", "NES/a.nes", "Alpha")).kind, InfoStore::ManualResult::Kind::ready);
}

}  // namespace
}  // namespace vantile::library
