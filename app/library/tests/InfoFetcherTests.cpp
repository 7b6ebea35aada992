/*
 * Runs InfoFetcher, and the InfoTask loop on top of it, against a loopback server that plays
 * scripted replies in order. Time comes from a fake clock that moves when a sleep or a test moves
 * it, so pauses, the slow-down window and retries are checked without waiting them out. Results
 * land in an InfoStore in a temporary folder, and the list of requests the server received shows
 * what was asked and in which order. The task tests add a fake host and an executor on the same
 * clock, and have to call start before advance.
 */
#include "app/library/InfoFetcher.hpp"
#include "app/library/tests/NetFixture.hpp"
#include "app/library/tests/TestFolder.hpp"
#include "platform/Threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vantile::library {
namespace {

using namespace libtest;
using nlohmann::json;
using K = InfoResult::Kind;

// Sleeping returns at once and moves the time on by the length asked for. The time is atomic and
// the list has a mutex because fetches can run on threads other than the test's.
struct FakeClock final : WaitClock {
    std::atomic<double> t{1000};
    std::mutex m;
    std::vector<double> sleeps;
    double now() override { return t; }
    void sleep(double seconds, std::stop_token stop) override {
        {
            std::lock_guard g(m);
            sleeps.push_back(seconds);
        }
        // A sleep that is already stopped is still recorded but takes no time.
        if (!stop.stop_requested()) t = t + seconds;
    }
};

// The extra pair of braces around "text" makes "noms" an array of one object; with one pair fewer
// it would be a plain object. "success" is the text "true", not a boolean.
std::string found(const std::string& title) {
    return json{{"header", {{"success", "true"}}}, {"response", {{"jeu", {{"noms", {{{"text", title}}}}}}}}}.dump();
}

// Members are destroyed in reverse order, so the fetcher goes before the store, scraper and clock
// it was given, and the temporary folder goes last. The server is not owned.
struct Env {
    TestFolder dir{"fetch"};
    KeychainScope keys;
    FakeClock clock;
    std::unique_ptr<ScreenScraper> scraper;
    std::unique_ptr<InfoStore> store;
    std::unique_ptr<InfoFetcher> fetcher;
    FakeServer* server;
    explicit Env(FakeServer* s) : server(s) {
        scraper = std::make_unique<ScreenScraper>(loopbackConfig(*s), s->client());
        store = std::make_unique<InfoStore>(InfoStore::Environment{dir.path / "Info", dir.path / "Box3D",
                                                                   dir.path / "manual", scraper.get(), &s->client()});
        fetcher = std::make_unique<InfoFetcher>(*store, *scraper, clock);
    }
    // The romnom of each request received, in order.
    std::vector<std::string> asked() const {
        std::vector<std::string> names;
        for (const auto& r : server->requests()) {
            auto at = r.query.find("romnom=");
            // Seven is the length of "romnom=". In "romnom=a.nes&x=1" the ampersand is at 12, so
            // 12 - 0 - 7 takes five characters. With no ampersand the count becomes huge and
            // substr stops at the end of the query.
            names.push_back(r.query.substr(at + 7, r.query.find('&', at) - at - 7));
        }
        return names;
    }
};

TEST(InfoFetcher, PacingStopWindowAndMarkers) {
    VANTILE_NEED_SERVER(server);
    Env env(server);
    Game a = game("nes", "a.nes"), b = game("nes", "b.nes"), c = game("nes", "c.nes"), d = game("nes", "d.nes");
    // One reply for each request that gets through: a is found, b is 404, c is 429 and then found
    // on its second try.
    server->script({{"/api2/jeuInfos.php", {{200, found("A")}, {404, ""}, {429, ""}, {200, found("C")}}}});
    auto ra = env.fetcher->fetch(a);
    EXPECT_EQ(ra.kind, K::found);
    EXPECT_EQ(ra.info.title, "A");
    EXPECT_EQ(env.fetcher->fetch(b).kind, K::unknown);  // 404: marker
    EXPECT_TRUE(std::filesystem::exists(env.dir.path / "Info" / (InfoStore::key(b) + ".none")));
    ASSERT_EQ(env.clock.sleeps.size(), 1u);
    // The first request does not sleep. Fake time stood still since then, so the second waits the
    // whole 1.2 s; the tolerance covers rounding.
    EXPECT_NEAR(env.clock.sleeps[0], 1.2, 1e-6);  // the second request waits out the pause

    auto stop = env.fetcher->fetch(c);
    EXPECT_EQ(stop.kind, K::stopped);
    EXPECT_EQ(stop.message, "ScreenScraper asked to slow down.");
    // Inside the window: no request; records on disk still answer; markers stay unknown.
    EXPECT_EQ(env.fetcher->fetch(d).message, "ScreenScraper asked to slow down.");
    EXPECT_EQ(env.fetcher->fetch(a).kind, K::found);
    EXPECT_EQ(env.fetcher->fetch(b).kind, K::unknown);
    // The three fetches made inside the window, for d, a and b, added nothing to this list.
    EXPECT_EQ(env.asked(), (std::vector<std::string>{"a.nes", "b.nes", "c.nes"}));
    // One second more than the 60 s window, so c may be asked for again.
    env.clock.t = env.clock.t + 61;
    EXPECT_EQ(env.fetcher->fetch(c).info.title, "C");
    EXPECT_EQ(env.asked().size(), 4u);

    // The next run lists neither the marked nor the recorded games.
    InfoStore next({env.dir.path / "Info", env.dir.path / "Box3D", env.dir.path / "manual", nullptr, nullptr});
    // The store is built anew and so knows what is on disk: records for a and c, a marker for b.
    // The request for d was refused without being sent, which leaves nothing behind, so d is still
    // due.
    EXPECT_EQ(gamesNeedingInfo(std::vector<Game>{a, b, c, d}, next), std::vector<Game>{d});
}

TEST(InfoFetcher, SlotServesInArrivalOrder) {
    VANTILE_NEED_SERVER(server);
    Env env(server);
    server->script({{"/api2/jeuInfos.php", {{200, found("first"), 0.4}, {200, found("x")}}}});
    std::vector<std::jthread> callers;
    // The callers start about 0, 60, 120 and 180 ms in, all well within the 0.4 s that the first
    // reply takes.
    for (const char* name : {"g1.nes", "g2.nes", "g3.nes", "g4.nes"}) {
        // The name is captured by value because the loop variable moves on while the thread runs.
        callers.emplace_back([&, name] { env.fetcher->fetch(game("nes", name)); });
        // Each caller is queued before the next starts: the first holds the slot for
        // the whole of its slow reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // Destroying a jthread joins it, so all four fetches have ended before the requests are read.
    callers.clear();
    EXPECT_EQ(env.asked(), (std::vector<std::string>{"g1.nes", "g2.nes", "g3.nes", "g4.nes"}));
}

TEST(InfoFetcher, GamesNeedingInfoOrderAndFilter) {
    TestFolder dir("needing");
    InfoStore store({dir.path / "Info", dir.path, dir.path, nullptr, nullptr});
    Game plain = game("nes", "p.nes"), played = game("nes", "q.nes"), fav = game("nes", "f.nes");
    played.lastPlayed = 5;
    fav.favorite = true;
    Game unidentified = game("nes", "u.nes");
    // Without the identified flag the game has to wait, as its name and checksum may still be to
    // come.
    unidentified.identified.reset();
    Game noService = game("zcode", "z.z5");
    Game recorded = game("nes", "r.nes");
    // Marks the key as known without a file on disk, which is enough to leave the game out.
    store.insertKnown(InfoStore::key(recorded));
    // Played games come first, then favourites, then the rest. The input has the plain game first
    // and the favourite last, so keeping the given order would fail.
    EXPECT_EQ(gamesNeedingInfo(std::vector<Game>{plain, unidentified, played, noService, recorded, fav}, store),
              (std::vector<Game>{played, fav, plain}));
}

// Keeps each reported count and notice in a list, so a test can look at the first, the last or the
// number of reports.
struct Host final : InfoHost {
    std::vector<Game> games;
    InfoStore* store = nullptr;
    bool busy = false, play = false;
    int listings = 0;
    std::vector<int> remaining;
    std::vector<std::string> notices;
    bool libraryBusy() const override { return busy; }
    std::vector<Game> gamesNeedingInfo() override {
        ++listings;
        // The qualifier is needed: inside this class the bare name means the member function,
        // which would hide the free one.
        return library::gamesNeedingInfo(games, *store);
    }
    bool playing() const override { return play; }
    void setInfoRemaining(int n) override { remaining.push_back(n); }
    void setNotice(const std::string& n) override { notices.push_back(n); }
};

struct TaskRig {
    Env env;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    // Work posted with a delay falls due by the fake time, so it runs when advance moves the
    // clock.
    platform::Executor main{[this] { return env.clock.now(); }};
    std::shared_ptr<InfoTask> task;
    explicit TaskRig(FakeServer* s) : env(s) {
        host->store = env.store.get();
        for (const char* n : {"a.nes", "b.nes", "c.nes"}) host->games.push_back(game("nes", n));
    }
    void start() { startInfoFetching(task, host, *env.fetcher, main, [this] { return env.clock.now(); }); }
    // Runs the main executor while the fake time moves on by `seconds`.
    void advance(double seconds) {
        // Each step runs what is due, waits in real time for a fetch under way, then moves the
        // clock by at most half a second. The end is tested after draining, so work due exactly
        // then still runs. A fetch can itself move the clock past the end through its pause.
        double end = env.clock.t + seconds;
        for (;;) {
            // Both conditions are needed: a finished fetch may post more work, and an empty queue
            // may just mean that a fetch is still running.
            while (main.drain() > 0 || task->fetching())
                if (task->fetching()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (env.clock.t >= end) break;
            env.clock.t = std::min(end, env.clock.t + 0.5);
        }
    }
};

TEST(InfoTask, StopWindowNoticeAndClearing) {
    VANTILE_NEED_SERVER(server);
    TaskRig rig(server);
    server->script({{"/api2/jeuInfos.php", {{200, found("A")}, {429, ""}, {200, found("B")}, {404, ""}}}});
    rig.start();
    rig.advance(30);
    // After 30 s the window opened by the refusal of b is still open, so c has not been tried in
    // its place.
    EXPECT_EQ(rig.env.asked(), (std::vector<std::string>{"a.nes", "b.nes"}));
    EXPECT_EQ(rig.host->notices.back(), "ScreenScraper asked to slow down.");
    rig.advance(40);  // past the 60 s window: b again, then c
    EXPECT_EQ(rig.env.asked(), (std::vector<std::string>{"a.nes", "b.nes", "b.nes", "c.nes"}));
    EXPECT_EQ(rig.host->notices.back(), "");
    EXPECT_EQ(rig.host->remaining.front(), 3);
    // The 404 for c also settles it, so the count reaches zero with just two games found.
    EXPECT_EQ(rig.host->remaining.back(), 0);
}

TEST(InfoTask, FailureRetriedAtTheHeadAfterTwentySeconds) {
    VANTILE_NEED_SERVER(server);
    TaskRig rig(server);
    server->script({{"/api2/jeuInfos.php", {{503, ""}, {200, found("A")}}}});
    rig.start();
    rig.advance(19);
    EXPECT_EQ(rig.env.asked(), std::vector<std::string>{"a.nes"});
    // A failed connection is retried quietly; no notice is given, unlike for a 429.
    EXPECT_TRUE(rig.host->notices.empty());
    rig.advance(2);
    auto asked = rig.env.asked();
    // At least two, because the games that follow may already have been asked for by now.
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[1], "a.nes");  // the same game again, before the others
}

TEST(InfoTask, NoRequestWhilePlayingAndCancelEndsTheLoop) {
    VANTILE_NEED_SERVER(server);
    TaskRig rig(server);
    server->script({{"/api2/jeuInfos.php", {{200, found("A")}}}});
    rig.host->play = true;
    rig.start();
    rig.advance(20);
    EXPECT_TRUE(rig.env.asked().empty());
    // While a game is played the loop still lists and reports, but sends nothing. A look every 5 s
    // gives at least four reports in 20 s.
    EXPECT_GE(rig.host->remaining.size(), 4u);  // every 5 s
    EXPECT_EQ(rig.host->remaining.back(), 3);
    rig.host->play = false;
    rig.advance(40);
    EXPECT_EQ(rig.env.asked().size(), 3u);
    int listings = rig.host->listings;
    rig.advance(1);  // now in the 30 s idle sleep
    rig.task->cancel();
    // Far longer than the idle sleep, so a loop that was still alive would have listed the games
    // again.
    rig.advance(200);
    EXPECT_EQ(rig.host->listings, listings);
    // A task whose host is gone ends too.
    rig.start();
    // The rig gives up its hold on the host while the task may still have work queued. Nothing is
    // asserted after this: the test passes if the steps that follow run to the end without the
    // host.
    rig.host.reset();
    rig.advance(5);
}

}  // namespace
}  // namespace vantile::library
