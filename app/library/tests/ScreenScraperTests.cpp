/*
 * Checks how ScreenScraper turns a game into a request and a reply into a result. Parsing, query
 * building and login stripping are called directly on JSON and strings, while config loading reads
 * files in a scratch folder. The remaining tests script replies on a loopback server, make a call,
 * then compare the result or the requests the server recorded. fullGame serves both halves: it is
 * parsed directly and also sent as the body of successful replies.
 */
#include "app/library/ScreenScraper.hpp"
#include "app/library/tests/FakeServer.hpp"
#include "app/library/tests/TestFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantile::library {
namespace {

using nlohmann::json;
using K = ScreenScraper::Result::Kind;
using libtest::Reply;

// The ampersand in devID makes missing escaping visible, since recorded queries must show
// dev%26id. Two-second limits keep the time-out case short: its reply is held for 3.5 seconds,
// longer than the client waits.
ScreenScraperConfig scraperConfig(const libtest::FakeServer& server) {
    ScreenScraperConfig c;
    c.devID = "dev&id";
    c.devPassword = "devpw";
    c.softName = "Vantile";
    c.apiHost = server.host();
    c.timeout = 2;
    c.listTimeout = 2;
    return c;
}

// Only the number and the medium vary, because those are what the query tests depend on. The
// medium decides romtype and whether a size is sent.
GameSystem system(int ssid, Media media = Media::cartridge) {
    GameSystem s;
    s.id = "test";
    s.screenScraperID = ssid;
    s.media = media;
    return s;
}

// A null jeu leaves the key out altogether instead of writing a JSON null, which is how the "no
// jeu" case gets a successful reply without a game.
std::string okReply(const json& jeu, const json& extra = json::object()) {
    json response = extra;
    if (!jeu.is_null()) response["jeu"] = jeu;
    return json{{"header", {{"success", "true"}}}, {"response", response}}.dump();
}

// Several lists put a losing entry first: the Japanese title, date and box before the preferred
// region, French before English, a minor genre before the main one. A parser that simply took the
// first entry would fail. The box and manual addresses carry login parameters that must not
// survive parsing.
const json fullGame = json::parse(R"({
  "noms": [{"region": "jp", "text": "Japan Name"}, {"region": "eu", "text": " Euro &amp;quot;Name&quot; "}],
  "synopsis": [{"langue": "fr", "text": "Francais"}, {"langue": "en", "text": "Line one\r\nLine two &#039;x&apos;"}],
  "note": {"text": "15"},
  "dates": [{"region": "jp", "text": "1990-01-01"}, {"region": "wor", "text": "1991"}],
  "developpeur": {"text": "Dev &lt;Co&gt;"},
  "editeur": {"text": "Pub"},
  "genres": [{"principale": "0", "noms": [{"langue": "en", "text": "Puzzle"}]},
             {"principale": "1", "noms": [{"langue": "fr", "text": "Plateforme"}, {"langue": "en", "text": "Platform"}]}],
  "joueurs": {"text": "1-2"},
  "medias": [{"type": "box-3D", "region": "jp", "url": "https://media.example/jp.png"},
             {"type": "box-3D", "region": "eu", "url": "https://media.example/b.png?devid=x&media=box&ssid=u&sspassword=p"},
             {"type": "manuel", "region": "us", "url": "https://media.example/m.pdf?devid=x", "size": "1234"}]
})");

TEST(GameInfoRecord, ParseFollowsEveryFieldRule) {
    GameInfo info = ScreenScraper::parse(fullGame);
    // Entities are decoded in a single pass. The text &amp;quot; becomes &quot; and stays so,
    // while the plain &quot; becomes a quotation mark. The outer spaces are trimmed.
    EXPECT_EQ(info.title, "Euro &quot;Name\"");
    // Windows line ends become a single newline, and both the numeric and the named apostrophe are
    // decoded.
    EXPECT_EQ(info.description, "Line one\nLine two 'x'");
    ASSERT_TRUE(info.rating);
    // Notes are out of 20, so 15 / 20 gives 0.75.
    EXPECT_DOUBLE_EQ(*info.rating, 0.75);
    // The world date wins although the Japanese one comes first and is more exact.
    EXPECT_EQ(info.released, "1991");
    EXPECT_EQ(info.developer, "Dev <Co>");
    EXPECT_EQ(info.publisher, "Pub");
    // The genre marked principale "1" is chosen before the language, then its English name is
    // taken over the French one listed first.
    EXPECT_EQ(info.genre, "Platform");
    EXPECT_EQ(info.players, "1-2");
    // Europe beats Japan for the picture. devid, ssid and sspassword are cut from the address, but
    // media=box stays because it selects the picture.
    EXPECT_EQ(info.box3d, "https://media.example/b.png?media=box");

    // Round trip through the cache form; "rating" is optional, the rest required.
    EXPECT_EQ(GameInfo::fromJSON(info.toJSON()), info);
    // Each variant starts from a fresh copy, so only one key differs from a form known to load.
    // Dropping title makes the whole record unreadable.
    json noTitle = info.toJSON();
    noTitle.erase("title");
    EXPECT_FALSE(GameInfo::fromJSON(noTitle));
    json noRating = info.toJSON();
    noRating["rating"] = nullptr;
    EXPECT_FALSE(GameInfo::fromJSON(noRating)->rating);

    // Shapes that count as absent, ratings, and regions outside the order.
    json other = {{"noms", {{{"region", "xx"}, {"text", "First"}}, {{"region", "yy"}, {"text", "Second"}}}},
                  {"synopsis", {{{"langue", "fr"}, {"text", "seulement"}}}},
                  {"developpeur", "not an object"}};
    // Ratings are clamped to the range 0 to 1: 25 / 20 = 1.25 becomes 1.0 and -3 becomes 0.0.
    // Empty text, a number with trailing letters and "nan" give no rating at all, which is
    // different from a rating of zero.
    for (auto [note, rating] : std::vector<std::pair<std::string, std::optional<double>>>{
             {"25", 1.0}, {"-3", 0.0}, {"", std::nullopt}, {"12abc", std::nullopt}, {"nan", std::nullopt}}) {
        other["note"] = {{"text", note}};
        GameInfo g = ScreenScraper::parse(other);
        EXPECT_EQ(g.rating, rating) << note;
        // With no known region the first name is used, so a game still gets a title. The synopsis
        // has no such fallback: French alone leaves the description empty. A developer given as a
        // string instead of an object also counts as absent.
        EXPECT_EQ(g.title, "First");
        EXPECT_EQ(g.description, "");
        EXPECT_EQ(g.developer, "");
    }
}

// Builds on one Game step by step, so each expected query shows what the last change adds or
// removes.
TEST(ScreenScraperAddresses, GameQueryRules) {
    Game g;
    g.path = "Folder/a1.sfc";
    g.canonical = "Alpha (USA)";
    // The leading zeros matter: the checksum must be written as eight upper-case digits, 00ABCDEF,
    // not ABCDEF.
    g.crc = 0x00ABCDEF;
    g.size = 524288;
    // The name sent is the canonical title plus the extension of the path, not the file's own name
    // a1.sfc. Spaces are escaped, parentheses are not.
    EXPECT_EQ(ScreenScraper::gameQuery(g, system(4)),
              "&crc=00ABCDEF&systemeid=4&romtype=rom&romnom=Alpha%20(USA).sfc&romtaille=524288");
    // Once entry is set, romnom is the last part of the path inside the archive and the size is
    // left out, although g.size still holds 524288. The missing checksum is not the reason: the
    // arcade game below has none and still sends its size.
    g.crc.reset();
    g.entry = "inner/dir/Beta & Co.nes";
    g.canonical.reset();
    EXPECT_EQ(ScreenScraper::gameQuery(g, system(3)), "&systemeid=3&romtype=rom&romnom=Beta%20%26%20Co.nes");
    Game disc;
    disc.path = "Game.cue";
    disc.size = 100;
    // A disc is sent as iso and without romtaille, even though its size is set.
    EXPECT_EQ(ScreenScraper::gameQuery(disc, system(57, Media::disc)), "&systemeid=57&romtype=iso&romnom=Game.cue");
    Game arcade;
    arcade.path = "sf2.zip";
    arcade.canonical = "Street Fighter II";
    arcade.size = 5;
    // Arcade games keep the file name: sf2.zip is sent although a canonical title is present.
    EXPECT_EQ(ScreenScraper::gameQuery(arcade, system(6, Media::arcade)),
              "&systemeid=6&romtype=rom&romnom=sf2.zip&romtaille=5");
}

TEST(ScreenScraperAddresses, WithoutLoginsAndClean) {
    // The remaining parameters keep their order. When none remain, as in the next check, the
    // question mark goes too.
    EXPECT_EQ(ScreenScraper::withoutLogins("https://h/p?devid=1&a=2&sspassword=x&b=3"), "https://h/p?a=2&b=3");
    EXPECT_EQ(ScreenScraper::withoutLogins("https://h/p?devid=1&softname=x"), "https://h/p");
    EXPECT_EQ(ScreenScraper::withoutLogins("https://h/p"), "https://h/p");
    EXPECT_EQ(ScreenScraper::withoutLogins("not a url"), "not a url");
    // Decoding must not run twice, or text that was meant to show an entity would turn into the
    // character itself.
    EXPECT_EQ(ScreenScraper::clean("&amp;quot;"), "&quot;");
    EXPECT_EQ(ScreenScraper::clean("&amp;lt;"), "&lt;");
}

// mediaURL only builds an address, so no server is needed here. The host and scheme decide whether
// login values are added.
TEST(ScreenScraperAddresses, CredentialsOnlyForOwnHostsOverHTTPS) {
    platform::HTTPClient http;
    ScreenScraperConfig c;
    c.devID = "id";
    c.devPassword = "pw";
    c.apiHost = "api.test";
    c.mediaHosts = {"media.test"};
    ScreenScraper ss(c, http);
    // softName is not set above, yet the address carries Vantile.
    auto creds = "devid=id&devpassword=pw&softname=Vantile";
    // The user's ampersand and plus sign have to be escaped, otherwise the first would start a new
    // parameter and the second could be read as a space.
    EXPECT_EQ(ss.mediaURL("https://api.test/m.png", "u&1", "p+2"),
              std::string("https://api.test/m.png?") + creds + "&ssid=u%261&sspassword=p%2B2");
    // An address that already has a query is extended with an ampersand. An empty password drops
    // ssid as well as sspassword, while the developer values are still added.
    EXPECT_EQ(ss.mediaURL("https://media.test/m.png?x=1", "u", ""), std::string("https://media.test/m.png?x=1&") + creds);
    // Plain http and foreign hosts never get them.
    EXPECT_EQ(ss.mediaURL("http://api.test/m.png", "u", "p"), "http://api.test/m.png");
    EXPECT_EQ(ss.mediaURL("https://evil.test/m.png", "u", "p"), "https://evil.test/m.png");
    // The host must match as a whole. A check for the prefix api.test would send the login to this
    // longer host name.
    EXPECT_EQ(ss.mediaURL("https://api.test.evil/m.png", "u", "p"), "https://api.test.evil/m.png");
    // Text that can't be read as an address yields no value, unlike a foreign host, whose address
    // comes back unchanged.
    EXPECT_FALSE(ss.mediaURL("::", "u", "p"));
    // A switched-off client sends nothing at all.
    ScreenScraper off(std::nullopt, http);
    EXPECT_EQ(off.jeuInfos("&systemeid=1", "u", "p").answer.kind, K::failed);
    // Without a config even the API host's address is returned as it came.
    EXPECT_EQ(off.mediaURL("https://api.test/m.png", "u", "p"), "https://api.test/m.png");
}

TEST(ScreenScraperConfigFile, RequiresPrivateModeAndFields) {
    libtest::TestFolder dir("sscfg");
    // The file holds all the fields, so its mode is the only thing that can make the first load
    // fail. The mode is set explicitly before each load that tests it.
    auto file = dir.write("screenscraper.json", R"({"devid":"a","devpassword":"b","host":"h.test","softname":"X"})");
    ::chmod(file.c_str(), 0644);
    std::string warning;
    EXPECT_FALSE(ScreenScraperConfig::load(file, &warning));
    EXPECT_NE(warning.find("other users"), std::string::npos);
    ::chmod(file.c_str(), 0600);
    auto c = ScreenScraperConfig::load(file);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->softName, "X");
    EXPECT_EQ(c->apiHost, "h.test");
    // This one is private but lacks devpassword, so the refusal comes from the missing field and
    // not from the mode.
    auto partial = dir.write("p.json", R"({"devid":"a","host":"h.test"})");
    ::chmod(partial.c_str(), 0600);
    EXPECT_FALSE(ScreenScraperConfig::load(partial));
    EXPECT_FALSE(ScreenScraperConfig::load(dir.path / "absent.json"));
}

// One scripted reply with the answer expected from it. Only stop cases carry a message and a
// pause; the others expect an empty message and 0.
struct StatusCase {
    const char* name;
    Reply reply;
    K kind;
    const char* message;
    double pause;
};

TEST(ScreenScraperOverLoopback, RepliesToResults) {
    VANTILE_NEED_SERVER(server);
    // 9 << 20 is 9,437,184 padding bytes, enough to pass the client's body cap. The JSON is well
    // formed and has a jeu, so size alone must cause the failure.
    std::string big = okReply(json{{"noms", json::array()}, {"pad", std::string(9 << 20, 'x')}});
    std::vector<StatusCase> cases = {
        {"found", {200, okReply(fullGame)}, K::found, "", 0},
        {"400", {400, ""}, K::notFound, "", 0},
        {"404", {404, ""}, K::notFound, "", 0},
        {"401", {401, ""}, K::stop, "ScreenScraper is busy; game info will continue later.", 900},
        {"423", {423, ""}, K::stop, "ScreenScraper is busy; game info will continue later.", 900},
        {"403", {403, ""}, K::stop, "ScreenScraper did not accept the login in Settings.", 86400},
        {"426", {426, ""}, K::stop, "ScreenScraper has blocked this version of Vantile.", 86400},
        {"429", {429, ""}, K::stop, "ScreenScraper asked to slow down.", 60},
        {"430", {430, ""}, K::stop, "Today's ScreenScraper requests are used up.", 21600},
        {"431", {431, ""}, K::stop, "Too many unknown games sent to ScreenScraper today.", 21600},
        {"500", {500, okReply(fullGame)}, K::failed, "", 0},
        {"503", {503, ""}, K::failed, "", 0},
        {"302", {302, "", 0, {{"Location", "/elsewhere"}}}, K::failed, "", 0},
        {"time-out", {200, okReply(fullGame), 3.5}, K::failed, "", 0},
        {"not JSON", {200, "<html>busy</html>"}, K::failed, "", 0},
        {"over cap", {200, big}, K::failed, "", 0},
        {"success false", {200, json{{"header", {{"success", "false"}}}, {"response", {{"jeu", fullGame}}}}.dump()},
         K::failed, "", 0},
        {"no jeu", {200, okReply(nullptr)}, K::notFound, "", 0},
        {"notgame", {200, okReply(json{{"noms", {{{"region", "wor"}, {"text", "ZZZ(notgame)"}}}}})}, K::notFound, "",
         0},
    };
    // One scraper serves the whole table. A case that follows a stop still gets its own answer, so
    // jeuInfos reports the pause but does not enforce it on the next call.
    ScreenScraper ss(scraperConfig(*server), server->client());
    for (const auto& c : cases) {
        // The redirect target would answer with a complete game, so following the 302 would turn
        // the expected failure into a found result.
        server->script({{"/api2/jeuInfos.php", {c.reply}}, {"/elsewhere", {{200, okReply(fullGame)}}}});
        auto reply = ss.jeuInfos("&systemeid=3", "user", "pass");
        ScreenScraper::Result result = reply.answer;
        // On success jeuInfos hands back the raw game JSON and leaves parsing to the caller. It is
        // wrapped in a Result here so that one set of checks fits every case.
        if (reply.game) result = {K::found, ScreenScraper::parse(*reply.game), "", 0};
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(result.pause, c.pause) << c.name;
        if (c.kind == K::found) {
            EXPECT_EQ(result.info, ScreenScraper::parse(fullGame));
        }
        for (const auto& r : server->requests()) EXPECT_NE(r.path, "/elsewhere") << "redirect followed: " << c.name;
    }
}

TEST(ScreenScraperOverLoopback, QuotaSetsPause) {
    VANTILE_NEED_SERVER(server);
    ScreenScraper ss(scraperConfig(*server), server->client());
    struct Q {
        json max;
        double pause;
    };
    for (auto [max, pause] : std::vector<Q>{{"20", 3.0}, {"200", 0.5}, {"0", 0.5}, {20, 0.5}, {"60", 1.0}}) {
        server->script({{"/api2/jeuInfos.php",
                         {{200, json{{"header", {{"success", "false"}}},
                                     {"response", {{"ssuser", {{"maxrequestspermin", max}}}}}}
                                    .dump()}}}});
        // The reply says success false, so the call fails, yet the quota it carries must still be
        // taken over.
        EXPECT_EQ(ss.jeuInfos("", std::nullopt, std::nullopt).answer.kind, K::failed);
        EXPECT_DOUBLE_EQ(ss.pause(), pause) << max.dump();
    }
}

TEST(ScreenScraperOverLoopback, RecordedQuery) {
    VANTILE_NEED_SERVER(server);
    ScreenScraper ss(scraperConfig(*server), server->client());
    server->script({{"/api2/jeuInfos.php", {{404, ""}}}});
    Game g;
    g.path = "a1.sfc";
    g.canonical = "Alpha (USA)";
    g.crc = 0x1234ABCD;
    g.size = 1024;
    ss.jeuInfos(ScreenScraper::gameQuery(g, system(4)), "a&b", "p+w");
    ss.jeuInfos(ScreenScraper::gameQuery(g, system(4)), "a&b", "");
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Order is fixed: developer values, output format, user login, then the game's part. That last
    // part is appended as it is, which is why gameQuery starts with an ampersand.
    EXPECT_EQ(requests[0].query,
              "devid=dev%26id&devpassword=devpw&softname=Vantile&output=json&ssid=a%26b&sspassword=p%2Bw"
              "&crc=1234ABCD&systemeid=4&romtype=rom&romnom=Alpha%20(USA).sfc&romtaille=1024");
    EXPECT_EQ(requests[0].agent, "Vantile");
    // The second call had a user name but an empty password, so no login is sent.
    EXPECT_EQ(requests[1].query.find("ssid"), std::string::npos);
}

TEST(ScreenScraperOverLoopback, TransportRulesOfTheClient) {
    VANTILE_NEED_SERVER(server);
    server->script({{"/x", {{200, "hello"}}}});
    platform::HTTPRequest r;
    r.url = server->base() + "/x";
    EXPECT_EQ(server->client().get(r).status, 200);
    // Plain http is refused before any connection; an unverified certificate fails.
    r.url = "http://" + server->host() + "/x";
    EXPECT_EQ(server->client().get(r).outcome, platform::HTTPResponse::Outcome::refused);
    r.url = server->base() + "/x";
    // A default client doesn't accept the test server's certificate, so the failure is reported as
    // transport, not as refused.
    platform::HTTPClient untrusting;
    EXPECT_EQ(untrusting.get(r).outcome, platform::HTTPResponse::Outcome::transport);
    // Only the first get was recorded; neither the plain http attempt nor the unverified one got
    // as far as a request.
    EXPECT_EQ(server->requests().size(), 1u);
    // Body cap, and streaming into a file.
    r.maxBody = 3;
    // "hello" has five bytes, two over the cap.
    EXPECT_EQ(server->client().get(r).outcome, platform::HTTPResponse::Outcome::tooLarge);
}

TEST(ScreenScraperOverLoopback, SystemListAndManual) {
    VANTILE_NEED_SERVER(server);
    ScreenScraper ss(scraperConfig(*server), server->client());
    // System 3 has its id as text and 4 as a number, and both must be read. The id "x" and the
    // system without pictures must be left out without spoiling the rest.
    json list = {{"header", {{"success", "true"}}},
                 {"response",
                  {{"systemes",
                    {{{"id", "3"},
                      {"medias",
                       {{{"type", "photo"}, {"region", "us"}, {"url", "https://m/us.png?devid=1"}},
                        {{"type", "photo"}, {"region", "wor"}, {"url", "https://m/wor.png"}}}}},
                     {{"id", 4}, {"medias", {{{"type", "background"}, {"url", "https://m/bg.png"}}}}},
                     {{"id", "x"}, {"medias", {{{"type", "photo"}, {"url", "https://m/skip.png"}}}}},
                     {{"id", 5}, {"medias", json::array()}}}}}}};
    server->script({{"/api2/systemesListe.php", {{200, list.dump()}}}});
    auto map = ss.systemPictures({"background", "photo"});
    ASSERT_TRUE(map);
    // World beats the US photo listed first, and a picture without a region is accepted.
    EXPECT_EQ(*map, (ScreenScraper::SystemMap{{3, {{"photo", "https://m/wor.png"}}}, {4, {{"background", "https://m/bg.png"}}}}));
    EXPECT_EQ(server->requests().at(0).query, "devid=dev%26id&devpassword=devpw&softname=Vantile&output=json");
    server->script({{"/api2/systemesListe.php", {{200, R"({"response":{"systemes":[1]}})"}}}});
    // A list whose only entry is not an object gives no value instead of an empty map.
    EXPECT_FALSE(ss.systemPictures({"photo"}));

    Game g;
    g.path = "a.nes";
    // The four replies are used up in order, one per findManual call below, so the calls can't be
    // reordered.
    server->script({{"/api2/jeuInfos.php", {{200, okReply(fullGame)}, {429, ""}, {404, ""}, {500, ""}}}});
    auto m = ss.findManual(g, system(3), std::nullopt, std::nullopt);
    EXPECT_EQ(m.kind, ScreenScraper::Manual::Kind::found);
    // The address loses its devid, and the size arrives as text but is returned as a number.
    EXPECT_EQ(m.url, "https://media.example/m.pdf");
    EXPECT_EQ(m.size, 1234);
    m = ss.findManual(g, system(3), std::nullopt, std::nullopt);
    EXPECT_EQ(m.kind, ScreenScraper::Manual::Kind::stopped);
    EXPECT_EQ(m.message, "ScreenScraper asked to slow down.");
    // A 404 means there is no manual, while the 500 that follows is a failure, so callers can tell
    // a lasting answer from one worth asking again.
    EXPECT_EQ(ss.findManual(g, system(3), std::nullopt, std::nullopt).kind, ScreenScraper::Manual::Kind::none);
    EXPECT_EQ(ss.findManual(g, system(3), std::nullopt, std::nullopt).kind, ScreenScraper::Manual::Kind::failed);
}

}  // namespace
}  // namespace vantile::library
