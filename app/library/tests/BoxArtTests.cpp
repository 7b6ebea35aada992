/*
 * Checks how box art is named, requested, shrunk, stored and remembered as absent. The name tests
 * work on strings alone. The loopback tests script the shared HTTPS server, ask a BoxArt for
 * pictures, and count the requests that arrived to tell an answer from memory or disk from a new
 * download. Time is a manual clock, so delays pass only when a test advances it.
 */
#include "app/library/BoxArt.hpp"
#include "app/library/tests/ManualClock.hpp"
#include "app/library/tests/NetFixture.hpp"
#include "app/library/tests/TestFolder.hpp"

#include "platform/UserDefaults.hpp"

#include <gtest/gtest.h>

namespace vantile::library {
namespace {

using namespace libtest;
namespace fs = std::filesystem;

// Kept percent-encoded, because it serves both as part of an expected address and as a key in the
// server's script.
const std::string nesPath = "/Nintendo%20-%20Nintendo%20Entertainment%20System/Named_Boxarts/";

// The BoxArt made here keeps pointers to the clock and the client and a closure over this, so the
// rig must outlive it. Tests declare the rig first for that reason.
struct Rig {
    TestFolder dir{"boxart"};
    ManualClock clock;
    FakeServer* server;
    std::string host;
    explicit Rig(FakeServer* s) : server(s), host(s->base()) {}
    // Each call builds a new object over the same folder, which stands for the next run of the
    // program: memory is empty, files remain. The host is read through the closure, so a test can
    // change it on a living object.
    std::unique_ptr<BoxArt> make() {
        return std::make_unique<BoxArt>(
            BoxArt::Environment{dir.path / "BoxArt", &server->client(), [this] { return host; }, &clock, 3, 300, 2});
    }
};

TEST(BoxArtNames, AddressesKeysAndKinds) {
    // The key keeps the title as it is. The file name turns '/' and ':' into '_', and the address
    // then encodes the space as well: "AC/DC: Live" becomes "AC_DC_ Live" and then
    // "AC_DC_%20Live.png".
    const GameSystem& nes = *GameSystem::named("nes");
    EXPECT_EQ(BoxArt::key(nes, ArtKind::box, "AC/DC: Live"), "nes/Named_Boxarts/AC/DC: Live");
    EXPECT_EQ(BoxArt::safeName("AC/DC: Live"), "AC_DC_ Live");
    EXPECT_EQ(BoxArt::address("thumbs.test", nes, ArtKind::box, "AC/DC: Live"),
              "https://thumbs.test" + nesPath + "AC_DC_%20Live.png");
    // No address is formed without https or without a host.
    EXPECT_FALSE(BoxArt::address("http://thumbs.test", nes, ArtKind::box, "A"));
    EXPECT_FALSE(BoxArt::address("", nes, ArtKind::box, "A"));
    EXPECT_EQ(artKind("Named_Snaps"), ArtKind::snap);
    EXPECT_FALSE(artKind("Named_snaps"));
    EXPECT_EQ(BoxArt::name(game("nes", "x/Pico.p8.png")), "Pico");
}

// What the user types for the thumbnail server becomes the setting; the standard
// environment's requests go where the setting says, and nowhere while it is empty.
TEST(BoxArtNames, TheServerSettingAsTypedAndTheRequestsFollowingIt) {
    std::string why;
    EXPECT_EQ(BoxArt::serverSetting("  thumbs.test:8443/ ", why), "https://thumbs.test:8443");
    EXPECT_EQ(BoxArt::serverSetting("https://thumbs.test", why), "https://thumbs.test");
    // Blank input is accepted and yields an empty setting, which means no server. That is
    // different from nullopt, which means the text was refused.
    EXPECT_EQ(BoxArt::serverSetting("   ", why), "");
    for (const char* bad : {"http://thumbs.test", "ftp://thumbs.test", "thumbs.test/path", "user@thumbs.test",
                            "thumbs test", "thumbs.test?q=1"}) {
        // Cleared each time, so a reason left by the previous bad text cannot satisfy the check.
        why.clear();
        EXPECT_FALSE(BoxArt::serverSetting(bad, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
    const GameSystem& nes = *GameSystem::named("nes");
    EXPECT_EQ(BoxArt::address(*BoxArt::serverSetting("thumbs.test:8443", why), nes, ArtKind::box, "Game"),
              "https://thumbs.test:8443" + nesPath + "Game.png");
}

TEST(BoxArtOverLoopback, RequestsFollowTheThumbnailServerSetting) {
    VANTILE_NEED_SERVER(server);
    Rig rig(server);
    platform::UserDefaults defaults(rig.dir.path / "settings.json");
    server->script({{nesPath + "Game.png", {picture(64, 64)}}});
    // Built while the setting is still empty. The later success shows that the setting is read
    // when it is needed and not copied at construction.
    BoxArt art(BoxArt::Environment{rig.dir.path / "BoxArt", &server->client(),
                                   [&] { return defaults.string("Thumbnail Server").value_or(""); }, &rig.clock, 3,
                                   300, 2});
    EXPECT_FALSE(art.image(game("nes", "Other.nes"), ArtKind::box)) << "no server set: no picture";
    EXPECT_EQ(server->requests().size(), 0u);
    EXPECT_FALSE(art.hasServer());
    std::string why;
    defaults.set("Thumbnail Server", *BoxArt::serverSetting(server->base(), why));
    EXPECT_TRUE(art.hasServer());
    EXPECT_TRUE(art.image(game("nes", "Game.nes"), ArtKind::box));
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST(BoxArtOverLoopback, StoredShrunkThenServedWithoutRequests) {
    VANTILE_NEED_SERVER(server);
    Rig rig(server);
    // The first picture is halved from 640x480 to 320x240. The second is 300 wide and keeps its
    // width although it is 900 high.
    server->script({{nesPath + "AC_DC_%20Live.png", {picture(640, 480)}}, {nesPath + "Tall.png", {picture(300, 900)}}});
    auto art = rig.make();
    auto p = art->image(game("nes", "acdc.nes", "AC/DC: Live"), ArtKind::box);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 320);
    EXPECT_EQ(p->height, 240);
    // The stored file takes the cleaned name with a plain space, and is a JPEG although a PNG was
    // downloaded.
    auto file = rig.dir.path / "BoxArt/nes/Named_Boxarts/AC_DC_ Live.jpg";
    auto jpeg = platform::decodeJPEG(*platform::readFile(file));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 320);
    auto tall = art->image(game("nes", "Tall.nes"), ArtKind::box);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->width, 300);
    // The very same object comes back, which a fresh decode from disk would not give.
    EXPECT_EQ(art->image(game("nes", "acdc.nes", "AC/DC: Live"), ArtKind::box), p);  // memory
    EXPECT_TRUE(rig.make()->image(game("nes", "acdc.nes", "AC/DC: Live"), ArtKind::box));  // disk
    EXPECT_EQ(server->requests().size(), 2u);
    // Arcade rows have no thumbnail folder, and an empty server setting asks nothing.
    EXPECT_FALSE(art->image(game("cps1", "sf2.zip", "Street Fighter II"), ArtKind::box));
    rig.host = "";
    EXPECT_FALSE(art->image(game("nes", "Other.nes"), ArtKind::box));
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST(BoxArtOverLoopback, OnlyNotFoundIsRememberedAndInOneWrite) {
    VANTILE_NEED_SERVER(server);
    Rig rig(server);
    server->script({});  // every path 404
    auto art = rig.make();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(art->image(game("nes", "g" + std::to_string(i) + ".nes"), ArtKind::box));
    // The five misses are held in memory until the clock moves, so they end up in a single write.
    EXPECT_EQ(art->missingWrites(), 0u);
    rig.clock.advance(3);
    art->waitForSaves();
    EXPECT_EQ(art->missingWrites(), 1u);
    std::string list = rig.dir.read("BoxArt/missing.txt");
    // Five names give four line breaks: they separate the entries, and none follows the last.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 4);
    // The first object is destroyed before the next is made, so the second one can know the misses
    // only from the file.
    art.reset();
    // The next run asks none of them.
    auto next = rig.make();
    EXPECT_FALSE(next->image(game("nes", "g0.nes"), ArtKind::box));
    EXPECT_EQ(server->requests().size(), 5u);
}

TEST(BoxArtOverLoopback, OutagesMarkNothingAndThePictureComesBack) {
    VANTILE_NEED_SERVER(server);
    Rig rig(server);
    auto art = rig.make();
    Game g = game("nes", "Back.nes");
    struct Case {
        const char* name;
        Reply reply;
        std::string host;
    };
    // Every case must leave no mark of absence. The last one points at another port while the
    // script holds a 404, so if the request did reach the scripted server, the 404 would be
    // remembered and the checks after the loop would fail.
    std::vector<Case> cases = {{"503", {503, ""}, server->base()},
                               {"time-out", {200, pngBytes(8, 8), 3, {}, true}, server->base()},
                               {"not a picture", {200, "<html>"}, server->base()},
                               {"server down", {404, ""}, "https://127.0.0.1:9"}};
    for (const auto& c : cases) {
        server->script({{nesPath + "Back.png", {c.reply}}});
        rig.host = c.host;
        EXPECT_FALSE(art->image(g, ArtKind::box)) << c.name;
        // Read after the first attempt, since a refused connection logs nothing and the count is
        // then 0.
        size_t asked = server->requests().size();
        EXPECT_FALSE(art->image(g, ArtKind::box)) << c.name;  // held back, no request
        EXPECT_EQ(server->requests().size(), asked) << c.name;
        // Ends the hold-back, so that the next case, and the good reply after the loop, lead to a
        // real request.
        rig.clock.advance(301);
    }
    EXPECT_FALSE(fs::exists(rig.dir.path / "BoxArt/missing.txt"));
    rig.host = server->base();
    server->script({{nesPath + "Back.png", {picture(64, 64)}}});
    EXPECT_TRUE(art->image(g, ArtKind::box));
}

TEST(BoxArtOverLoopback, SimultaneousCallersShareOneRequest) {
    VANTILE_NEED_SERVER(server);
    Rig rig(server);
    // The delay keeps the first request open while the second call comes in. With an instant reply
    // the second could be served from memory and prove nothing about sharing.
    server->script({{nesPath + "Same.png", {{200, pngBytes(32, 32), 0.3, {}, true}}}});
    auto art = rig.make();
    auto a = art->imageAsync(game("nes", "Same.nes"), ArtKind::box);
    auto b = art->imageAsync(game("nes", "Same.nes"), ArtKind::box);
    ASSERT_TRUE(a.get());
    // The result of a is taken twice, which a plain std::future does not allow.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(server->requests().size(), 1u);
}

}  // namespace
}  // namespace vantile::library
