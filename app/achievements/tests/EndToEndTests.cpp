// The whole road on the loopback fake: sign-in and restore, the NES demo launched through
// the launcher, an achievement earned from the demo's own RAM, retries on a test clock,
// an unlock kept across sessions, the hardcore rules and a log free of secrets.
#include "emukit/testing/ProcessFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/achievements/RAInfoService.hpp"
#include "app/achievements/RetroAchievements.hpp"
#include "achievements/hash/Hash.hpp"
#include "app/session/GameLauncher.hpp"
#include "platform/Files.hpp"
#include "platform/Threads.hpp"
#include "platform/UserDefaults.hpp"
#include "FakeServer.hpp"
#include "emukit/testing/WaitOnProgress.hpp"

#ifdef VANTILE_NES_DEMO

using namespace achievements;
using vantile::session::GameSession;
using vantile::session::RAEvent;
namespace fs = std::filesystem;

namespace {

// Milliseconds on the client's clock: the retry test adds 1000 for one second. It stands still
// unless a test moves it and is not set back between tests, so tests may rely on steps but not on
// its absolute value. Atomic because a running session may read it while the test thread writes.
std::atomic<uint64_t> testNow{1000000};
uint64_t testClock(const vantile::ach::ach_client_t*) { return testNow.load(); }

// Runs the main thread's posted work while it waits; gives up only when stuck.
bool waitUntil(const std::function<bool()>& done)
{
    // The comma operator drains first and then asks, so a condition sees the effects of work
    // posted just before. Callbacks posted to the main executor therefore run on the test's own
    // thread, inside this wait, and may write to the test's locals without a lock.
    return vantile::test::waitUntil([&] { return vantile::platform::mainExecutor().drain(), done(); });
}

// The demo counts frames in its first zero-page byte.
nlohmann::json gameSets(int id)
{
    // The condition holds on the frame where the byte at address 0 reads 30, so the demo earns it
    // by itself soon after the start. The two rarities differ on purpose of the popup check: 50
    // percent in softcore, 4 percent in hardcore.
    nlohmann::json achievement = {
        {"ID", 9001}, {"Title", "Thirty frames"}, {"Description", "Let the demo run"}, {"Flags", 3}, {"Points", 5},
        {"MemAddr", "0xH0000=30"}, {"Author", "tests"}, {"BadgeName", "09001"}, {"Created", 1}, {"Modified", 2},
        {"Type", ""}, {"Rarity", 50.0}, {"RarityHardcore", 4.0}};
    // An attempt starts when the byte reads 40 and is submitted when it reads 50. The cancel
    // condition 0=1 can't hold, and the value is the same byte, so the submitted score is exactly
    // 50.
    nlohmann::json leaderboard = {{"ID", 77},       {"Title", "Counter"},           {"Description", "Frame count"},
                                  {"Mem", "STA:0xH0000=40::CAN:0=1::SUB:0xH0000=50::VAL:0xH0000"},
                                  {"Format", "SCORE"}, {"LowerIsBetter", false}, {"Hidden", false}};
    // The id serves as game id and set id alike. The extra braces make Sets an array with one
    // object, and the checkpoint test depends on that shape when it edits Sets[0].Achievements[0].
    return {{"Success", true},
            {"GameId", id},
            {"Title", "Vantile Demo"},
            {"ConsoleId", 7},
            {"ImageIconUrl", "http://127.0.0.1/Images/004242.png"},
            {"RichPresencePatch", ""},
            {"Sets",
             {{{"AchievementSetId", id},
               {"GameId", id},
               {"Title", "Vantile Demo"},
               {"Type", "core"},
               {"ImageIconUrl", "http://127.0.0.1/Images/004242.png"},
               {"Achievements", {achievement}},
               {"Leaderboards", {leaderboard}}}}}};
}

// One line per submission still waiting, as user/kind/id/hash/when. It is streamed into a failed
// wait to show what was left in the file.
std::string platform_dump()
{
    std::string out;
    for (auto& p : PendingSubmissions::all())
        out += p.user + "/" + std::to_string(p.kind) + "/" + std::to_string(p.id) + "/" + p.hash + "/" +
               std::to_string(p.when) + "\n";
    return out;
}

// The service, settings, token store, pending file and client clock are shared by the whole
// process. SetUp points them at this test's folder and fakes, and TearDown puts them back, so a
// test that redirects something further must leave it in a state TearDown can undo.
class RAEndToEnd : public ::testing::Test {
protected:
    FakeServer server;
    fs::path dir;
    // The settings keep only the raw pointer handed to setDefaults, so this object has to live
    // until TearDown has passed nullptr.
    std::unique_ptr<vantile::platform::UserDefaults> defaults;
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();

    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs, so it must cope
        // with a setup that stopped halfway.
        ASSERT_TRUE(server.ok()) << "python3 is needed for the fake service";
        dir = vantile::test::scratchFolder("vantile-ra-e2e");
        defaults = std::make_unique<vantile::platform::UserDefaults>(dir / "settings.json");
        RetroAchievementsSettings::setDefaults(defaults.get());
        RAKeychain::setStore(tokens);
        PendingSubmissions::setFile(dir / "pending.json");
        setClientClockForTesting(testClock);
        RetroAchievementsService::shared().setServerHost(server.host());
        // Signing out comes after the redirects, so it works on the test's own settings and token
        // store and also drops a sign-in left in the shared service by an earlier test.
        RetroAchievementsService::shared().signOut();

        auto rom = vantile::platform::readFile(VANTILE_NES_DEMO);
        ASSERT_TRUE(rom);
        // 32 hex digits and the terminating zero. Hashing the demo here, as console 7, ties game
        // 4242 to whatever demo was built, with no hash written into the test.
        char hash[33];
        ASSERT_TRUE(vantile::ach::ach_hash_generate_from_buffer(hash, 7, rom->data(), rom->size()));
        server.control({{"games", {{hash, 4242}}}, {"sets", {{"4242", gameSets(4242)}}}});
    }
    void TearDown() override
    {
        // Signs out while the test's stores are still in place; once they are reset, the same call
        // would act on the defaults behind them.
        RetroAchievementsService::shared().signOut();
        RetroAchievementsService::shared().setServerHost(std::nullopt);
        RetroAchievementsSettings::setDefaults(nullptr);
        PendingSubmissions::setFile(std::nullopt);
        RAKeychain::setStore(nullptr);
        setClientClockForTesting(nullptr);
        // Work still posted runs now and does not spill into the next test's first wait.
        vantile::platform::mainExecutor().drain();
    }

    void signIn()
    {
        // The name is typed with spaces and in lower case, while the tests expect the token and
        // the settings under "Alice".
        RetroAchievementsService::shared().signIn("  alice ", "secret");
        // An assertion in a helper leaves only the helper. The calling test goes on after a failed
        // sign-in, so its later failures may merely follow from this one.
        ASSERT_TRUE(waitUntil([] { return RetroAchievementsService::shared().isSignedIn(); }));
    }

    // Lives on the heap and stays at one address, because the event callback keeps a raw pointer
    // to it. Events are appended in the order they arrive.
    struct Launched {
        std::shared_ptr<GameSession> session;
        std::vector<RAEvent> events;
    };
    // With start false the session is built and wired but runs no frames; the test then calls
    // begin() and end() on its achievements itself. Callers must check session and achievements,
    // since a launch that made neither is returned as it is.
    std::unique_ptr<Launched> launch(bool start = true)
    {
        auto l = std::make_unique<Launched>();
        l->session = vantile::session::GameLauncher::makeSession(vantile::BuiltInSystem::nes, "nes", VANTILE_NES_DEMO);
        if (!l->session || !l->session->achievements)
            return l;
        // Work the session posts waits in the main executor until the test drains it, so a test
        // that doesn't wait or drain sees no new events.
        l->session->post = [](std::function<void()> t) { vantile::platform::mainExecutor().post(std::move(t)); };
        l->session->pacingClock = {[] { return 1000.0; }, [](double) {}};  // unpaced
        l->session->playSound = [](vantile::session::RASound) {};
        Launched* raw = l.get();
        auto forward = l->session->achievements;
        // The callback is stored in an object the session itself holds. A shared pointer captured
        // here would close a circle, and the session would not be freed when the test lets go of
        // it.
        std::weak_ptr<GameSession> weak = l->session;
        // Assigning replaces a handler set earlier, so the event is passed on to the session by
        // hand. Without that the popup and the achievement line that tests read from the session
        // would stay empty.
        forward->onEvent = [raw, weak](const RAEvent& e) {
            raw->events.push_back(e);
            if (auto s = weak.lock())
                s->achievementEvent(e);
        };
        if (start)
            l->session->start();
        return l;
    }
    static bool has(const Launched& l, RAEvent::Kind kind)
    {
        return std::any_of(l.events.begin(), l.events.end(), [&](const RAEvent& e) { return e.kind == kind; });
    }
    // Ends the session and returns once its outstanding work has drained, so the requests, the log
    // and the pending file can be checked afterwards without a race.
    void stop(Launched& l)
    {
        std::atomic<bool> drained{false};
        // Set before stop(), as the drain may finish before stop() returns. It captures a local by
        // reference and is therefore cleared before this function ends.
        RAGameSession::setDrainObserver([&] { drained = true; });
        l.session->stop();
        EXPECT_TRUE(waitUntil([&] { return drained.load(); }));
        RAGameSession::setDrainObserver(nullptr);
    }
};

}  // namespace

// One run of the demo serves for the achievement, the leaderboard and the refused load; the log is
// read last, when the session has stopped writing to it.
TEST_F(RAEndToEnd, SignInRestoreLoadUnlockAndLeaderboard)
{
    fs::path log = dir / "ra.log";
    // The variable must be set before reload(), which makes the log pick it up, and before the
    // sign-in, so that the password and token requests are among those logged.
    setenv("VANTILE_RA_LOG", log.c_str(), 1);
    RALog::reload();

    signIn();
    EXPECT_EQ(RAKeychain::token("Alice"), "tok-alice-0123456789");
    EXPECT_EQ(RetroAchievementsSettings::username(), "Alice");
    RetroAchievementsService::shared().restore();
    EXPECT_TRUE(RetroAchievementsService::shared().isSignedIn());
    // The first login2 request came from the password sign-in; the second is restore() presenting
    // the kept token, which is why entry 1 is the one checked.
    ASSERT_TRUE(waitUntil([&] { return server.requests("login2").size() == 2; }));
    EXPECT_EQ(server.requests("login2")[1]["t"], "tok-alice-0123456789");

    // Chosen before the launch, so the game loads in hardcore: the placard, the award's h=1 and
    // the refused load further down all follow from it.
    RetroAchievementsSettings::setHardcore(true);
    auto game = launch();
    ASSERT_TRUE(game->session && game->session->achievements);
    ASSERT_TRUE(waitUntil([&] { return has(*game, RAEvent::Kind::gameLoaded); }));
    auto loaded = std::find_if(game->events.begin(), game->events.end(),
                               [](const RAEvent& e) { return e.kind == RAEvent::Kind::gameLoaded; });
    EXPECT_EQ(loaded->placard.title, "Vantile Demo");
    EXPECT_EQ(loaded->placard.achievements, 1);
    EXPECT_EQ(loaded->placard.user, "Alice");
    EXPECT_TRUE(loaded->placard.hardcore);

    // The popup reaches the game session on the UI executor.
    ASSERT_TRUE(waitUntil([&] { return game->session->achievementPopup().has_value(); }));
    EXPECT_EQ(game->session->achievementPopup()->title, "Thirty frames");
    EXPECT_TRUE(game->session->achievementPopup()->isRare);  // 4 % in hardcore
    ASSERT_TRUE(waitUntil([&] { return !server.requests("awardachievement").empty(); }));
    auto awards = server.requests("awardachievement");
    // Exactly one: the byte passes 30 again after each wrap at 256, but an earned achievement must
    // not be sent twice.
    ASSERT_EQ(awards.size(), 1u);
    EXPECT_EQ(awards[0]["a"], "9001");
    EXPECT_EQ(awards[0]["h"], "1");
    EXPECT_TRUE(awards[0]["v_ok"].get<bool>());

    ASSERT_TRUE(waitUntil([&] { return !server.requests("submitlbentry").empty(); }));
    auto entry = server.requests("submitlbentry")[0];
    EXPECT_EQ(entry["i"], "77");
    EXPECT_EQ(entry["s"], "50");
    EXPECT_TRUE(entry["v_ok"].get<bool>());
    ASSERT_TRUE(waitUntil([&] {
        // The SCORE format pads to six digits, so the value 50 is shown as 000050.
        return std::any_of(game->events.begin(), game->events.end(),
                           [](const RAEvent& e) { return e.text == "Submitted 000050 for Counter"; });
    }));

    // Hardcore: a checkpoint load is refused.
    EXPECT_TRUE(game->session->achievements->hardcoreRestricted());
    game->session->prepareStates();
    // The empty optional tells "no answer yet" from a refusal, and the wait ends on either answer.
    auto perform = [&](GameSession::StateOperation op) {
        std::optional<bool> result;
        game->session->perform(std::move(op), [&](bool ok) { result = ok; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // Falls back to true so that a load which never answers can't pass for the refusal
        // expected below.
        return result.value_or(true);
    };
    // Saving stays allowed in hardcore. It also gives the refused load a real checkpoint, so the
    // refusal can't come from a missing file.
    ASSERT_TRUE(perform(GameSession::StateOperation::save()));
    auto store = game->session->checkpointStore();
    auto saved = store->list();
    ASSERT_FALSE(saved.empty());
    EXPECT_FALSE(perform(GameSession::StateOperation::load(saved[0])));
    EXPECT_EQ(game->session->achievementLine(), "Hardcore is on: loading and rewinding are off.");
    // The next test expects exactly one checkpoint of this same demo, so none may stay behind.
    for (const auto& c : saved)
        store->remove(c);
    stop(*game);

    unsetenv("VANTILE_RA_LOG");
    // Reloading after the variable is gone turns the log off again for later tests.
    RALog::reload();
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // These two finds show the log was really written; on an empty file the searches for secrets
    // below would pass without proving anything.
    EXPECT_NE(text.find("HTTP POST"), std::string::npos);
    EXPECT_NE(text.find("awardachievement"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("tok-alice"), std::string::npos);
    struct stat st{};
    stat(log.c_str(), &st);
    // The mask drops the file type bits. 0600 means only the owner may read and write the log.
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

// Softcore: a checkpoint takes the achievement progress of its moment along, and a load
// puts it back with the state; a checkpoint without it starts the progress afresh.
TEST_F(RAEndToEnd, ACheckpointLoadBringsBackItsAchievementProgress)
{
    // Counts the demo's frames (its first byte passes 0 once in 256) far past any run here.
    auto sets = gameSets(4242);
    // A reference into the copy, so the edits below land in sets before it is sent.
    auto& achievement = sets["Sets"][0]["Achievements"][0];
    achievement["Title"] = "Patience";
    // A measured count with a target of 100,000 hits. The byte is nonzero in 255 of 256 frames, so
    // the target takes about 100,392 frames, while this test asks for some 300.
    achievement["MemAddr"] = "M:0xH0000!=0.100000.";
    // Replaces only the sets; the demo's hash from SetUp must still lead to game 4242 or the game
    // would not load.
    server.control({{"sets", {{"4242", sets}}}});
    signIn();
    RetroAchievementsSettings::setHardcore(false);
    auto game = launch();
    ASSERT_TRUE(game->session && game->session->achievements);
    ASSERT_TRUE(waitUntil([&] { return has(*game, RAEvent::Kind::gameLoaded); }));
    auto& session = *game->session;
    auto progressText = [&] {
        for (const auto& group : session.achievements->achievementList())
            for (const auto& a : group.achievements)
                if (a.title == "Patience")
                    return a.progress;
        // Distinct from the empty text, which means the achievement is listed but has nothing
        // measured, as checked at the end.
        return std::string("absent");
    };
    auto perform = [&](GameSession::StateOperation op) {
        std::optional<bool> result;
        session.perform(std::move(op), [&](bool ok) { result = ok; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // Falls back to false here, because the operations in this test are expected to succeed.
        return result.value_or(false);
    };
    auto playFor = [&](int64_t frames) {
        // Counts from the present frame and waits for more than the number asked. The unpaced loop
        // can run well past it before the pause, so the test compares progress texts and not exact
        // counts.
        int64_t until = session.emulatedFrames() + frames;
        session.setPaused(false);
        ASSERT_TRUE(waitUntil([&] { return session.emulatedFrames() > until; }));
        session.setPaused(true);
    };
    playFor(60);
    ASSERT_TRUE(perform(GameSession::StateOperation::save()));
    // Paused: the loop runs no frame after the save's pass.
    const std::string saved = progressText();
    // Progress reads as count and target, with the target shown as 100,000. This also rules out
    // comparing two empty or "absent" texts later.
    ASSERT_NE(saved.find("/100,000"), std::string::npos) << saved;
    auto store = session.checkpointStore();
    auto checkpoints = store->list();
    ASSERT_EQ(checkpoints.size(), 1u);
    EXPECT_TRUE(fs::exists(vantile::CheckpointStore::progressFile(checkpoints[0].url)));

    playFor(120);
    // Shows that the count has moved on since the save, so the match after the load can only come
    // from the checkpoint.
    EXPECT_NE(progressText(), saved);
    ASSERT_TRUE(perform(GameSession::StateOperation::load(checkpoints[0])));
    EXPECT_EQ(progressText(), saved);

    // Without its progress file the load resets the count: nothing measured yet.
    playFor(120);
    fs::remove(vantile::CheckpointStore::progressFile(checkpoints[0].url));
    ASSERT_TRUE(perform(GameSession::StateOperation::load(checkpoints[0])));
    // The state file was left in place, so the load itself succeeds and only the count is lost.
    EXPECT_EQ(progressText(), "");
    store->remove(checkpoints[0]);
    stop(*game);
}

TEST_F(RAEndToEnd, RetriesAnnounceDisconnectionAndAnUnlockOutlivesTheSession)
{
    signIn();
    nlohmann::json busy = {{"status", 503}, {"body", R"({"Success":false,"Error":"Service busy"})"}};
    // Three refusals cover the first try and two retries, so the fourth request is the one that
    // gets through. The first two arrive without the clock moving; the third is due after 1000 ms
    // and the fourth 2000 ms after that.
    server.control({{"script", {{"awardachievement", {busy, busy, busy}}}}});
    auto game = launch();
    ASSERT_TRUE(game->session && game->session->achievements);
    // At once, then one second later on the test clock.
    ASSERT_TRUE(waitUntil([&] { return server.requests("awardachievement").size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return has(*game, RAEvent::Kind::disconnected); }));
    // The unlock is in the file from its first failure, not only when the session ends; it leaves
    // once the service has accepted it.
    EXPECT_EQ(PendingSubmissions::all().size(), 1u);
    // A failed reply may be handled after the test has moved the clock on (a loaded
    // machine), and its retry then counts from that later time: keep nudging the clock
    // until the retry goes out. The exact delays are the client's own test table.
    auto retryArrives = [&](size_t count) {
        // Looks first and moves the clock only if the retry is still missing, 20 ms at a time, to
        // overshoot the due time as little as possible.
        return waitUntil([&] {
            if (server.requests("awardachievement").size() == count)
                return true;
            testNow += 20;
            return false;
        });
    };
    testNow += 1000;
    ASSERT_TRUE(retryArrives(3));
    testNow += 2000;
    ASSERT_TRUE(retryArrives(4));
    ASSERT_TRUE(waitUntil([&] { return has(*game, RAEvent::Kind::reconnected); }));
    EXPECT_TRUE(PendingSubmissions::all().empty());
    auto posts = server.requests("awardachievement");
    // "o" carries the time since the unlock. The first try happens at the moment itself and has
    // none; the third goes out at least a second later.
    EXPECT_FALSE(posts[0].contains("o"));
    EXPECT_TRUE(posts[2].contains("o"));
    for (auto& p : posts)
        EXPECT_TRUE(p["v_ok"].get<bool>());
    stop(*game);

    // Ended in the middle of its retries: the unlock stays in the file and the next
    // session sends it with the time since it happened.
    server.control({{"clear", true}, {"script", {{"awardachievement", std::vector<nlohmann::json>(4, busy)}}}});
    auto second = launch();
    // The clock now stands still, so the session stops at two requests with its third not yet due,
    // which leaves the unlock unsent.
    ASSERT_TRUE(waitUntil([&] { return server.requests("awardachievement").size() == 2; }));
    stop(*second);
    // With the session object gone, what the checks below find can only come from the pending
    // file.
    second.reset();
    ASSERT_EQ(PendingSubmissions::all().size(), 1u);
    EXPECT_EQ(PendingSubmissions::all()[0].id, 9001u);
    // Drops the recorded requests and the busy answers not yet used, so the next award is accepted
    // and is the only one counted.
    server.control({{"clear", true}});
    auto third = launch(false);  // signs in without running frames
    // No frames run, so the demo can't earn the achievement again: an award that arrives must be
    // the one kept from the session before.
    third->session->achievements->begin();
    ASSERT_TRUE(waitUntil([] { return PendingSubmissions::all().empty(); })) << platform_dump();
    auto sent = server.requests("awardachievement");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["a"], "9001");
    EXPECT_TRUE(sent[0].contains("o"));
    EXPECT_TRUE(sent[0]["v_ok"].get<bool>());
    third->session->achievements->end();
}

TEST_F(RAEndToEnd, ExpiredTokenStopsTrackingAndSignsOut)
{
    signIn();
    // Switched on only after the sign-in, so the token is first accepted and then refused when the
    // game starts.
    server.control({{"expired", true}});
    auto game = launch(false);
    ASSERT_TRUE(game->session && game->session->achievements);
    game->session->achievements->begin();
    ASSERT_TRUE(waitUntil([&] { return has(*game, RAEvent::Kind::notTracking); }));
    const RAEvent& e = game->events.back();
    EXPECT_TRUE(e.flag);
    // rfind from position 0 tests for a prefix; what follows the colon is left open.
    EXPECT_EQ(e.text.rfind("RetroAchievements did not accept the sign-in: ", 0), 0u) << e.text;
    EXPECT_EQ(game->session->achievements->phase(), vantile::session::RAGameSession::Phase::notTracking);
    // The game plays on untracked, so the hardcore limits must not hold it back.
    EXPECT_FALSE(game->session->achievements->hardcoreRestricted());
    game->session->achievements->end();

    // The game session and the service keep separate states. Restoring with the refused token is
    // what moves the service to Expired.
    RetroAchievementsService::shared().restore();
    ASSERT_TRUE(waitUntil([] {
        return std::holds_alternative<RetroAchievementsService::Expired>(RetroAchievementsService::shared().state());
    }));
}

TEST_F(RAEndToEnd, SignInRefusalsAndAKeyringThatWillNotKeep)
{
    // An empty password is refused on the spot, so the state can be compared without waiting.
    RetroAchievementsService::shared().signIn("alice", "");
    EXPECT_EQ(RetroAchievementsService::shared().state(),
              RetroAchievementsService::SignInState(
                  RetroAchievementsService::Failed{"Enter your RetroAchievements user name and password."}));
    RetroAchievementsService::shared().signIn("alice", "wrong");
    ASSERT_TRUE(waitUntil([] {
        return std::holds_alternative<RetroAchievementsService::Failed>(RetroAchievementsService::shared().state());
    }));
    EXPECT_FALSE(RetroAchievementsService::shared().credentials());

    // Stands for a keyring that can be asked but keeps nothing: setToken reports failure, and a
    // token is never found.
    struct Refusing : TokenStore {
        std::optional<std::string> token(const std::string&) override { return std::nullopt; }
        bool setToken(const std::string&, const std::string&) override { return false; }
        void removeToken(const std::string&) override {}
    };
    RAKeychain::setStore(std::make_shared<Refusing>());
    RetroAchievementsService::shared().signIn("alice", "secret");
    ASSERT_TRUE(waitUntil([] {
        // Compares the whole state with its message, because the wrong password above already left
        // the service in Failed and testing the kind alone would end the wait at once.
        return RetroAchievementsService::shared().state() ==
               RetroAchievementsService::SignInState(
                   RetroAchievementsService::Failed{"The sign-in worked, but the keyring would not keep it."});
    }));
    // The user name must not be kept without its token.
    EXPECT_FALSE(RetroAchievementsSettings::username());
}

#endif

#ifdef VANTILE_NES_DEMO
// Cache hits are proved by the fake's request counts: an answer that arrives while the count stays
// the same came from memory or disk.
TEST_F(RAEndToEnd, InformationServiceCachesAndForgets)
{
    signIn();
    server.control({{"unlocks", {{"4242", {9001}}}}});
    RAInfoService info(dir / "cache");
    info.setSchedulerForTesting([](double, std::function<void()> save) { save(); });  // saves at once
    auto rom = vantile::platform::readFile(VANTILE_NES_DEMO);
    char hash[33];
    ASSERT_TRUE(vantile::ach::ach_hash_generate_from_buffer(hash, 7, rom->data(), rom->size()));
    std::string error;
    EXPECT_EQ(info.gameID(hash, &error), 4242) << error;
    EXPECT_EQ(info.gameID(hash), 4242);
    EXPECT_EQ(server.requests("gameid").size(), 1u);
    // A fresh service has nothing in memory. It finds the id on disk only because the scheduler
    // above saved it at once.
    EXPECT_EQ(RAInfoService(dir / "cache").gameID(hash), 4242);  // from gameids.json
    EXPECT_EQ(server.requests("gameid").size(), 1u);

    auto details = info.details(4242, &error);
    ASSERT_TRUE(details) << error;
    EXPECT_EQ(details->game.title, "Vantile Demo");
    ASSERT_EQ(details->game.achievements().size(), 1u);
    EXPECT_EQ(details->progress.earned(), std::set<int64_t>{9001});
    info.details(4242);
    // Softcore and hardcore unlocks: two requests, once a minute.
    EXPECT_EQ(server.requests("unlocks").size(), 2u);
    EXPECT_EQ(server.requests("achievementsets").size(), 1u);
    int64_t told = -1;
    // The observer is told through the main executor, hence the drain before the value is read.
    info.observeProgressChanges([&](int64_t id) { told = id; });
    info.forgetProgress(4242);
    vantile::platform::mainExecutor().drain();
    EXPECT_EQ(told, 4242);
    info.details(4242);
    EXPECT_EQ(server.requests("unlocks").size(), 4u);
    EXPECT_EQ(server.requests("achievementsets").size(), 1u);  // the definitions stay cached

    // Unlocks are kept a minute, game records 12 hours (also across a restart).
    double now = 1700000000;
    RAInfoService aged(dir / "cache");
    aged.setClockForTesting([&] { return now; });
    // The fake's record isn't cleared, so the checks below count upwards from these figures.
    size_t sets = server.requests("achievementsets").size(), unlocks = server.requests("unlocks").size();
    ASSERT_TRUE(aged.details(4242));  // the file was written on the real clock: too old here
    EXPECT_EQ(server.requests("achievementsets").size(), sets + 1);
    // At 59 seconds the unlocks still come from memory, so only the first call's two requests are
    // added. One second more makes exactly 60, and both are asked again.
    now += 59;
    aged.details(4242);
    EXPECT_EQ(server.requests("unlocks").size(), unlocks + 2);
    now += 1;
    aged.details(4242);
    EXPECT_EQ(server.requests("unlocks").size(), unlocks + 4);
    // 59 + 1 + 43139 gives 43199 seconds since the record was fetched, one short of 12 hours, so
    // the new service still takes it from disk. The next second makes 43200 and it is fetched
    // anew.
    now += 43199 - 60;
    RAInfoService restarted(dir / "cache");
    restarted.setClockForTesting([&] { return now; });
    restarted.details(4242);
    EXPECT_EQ(server.requests("achievementsets").size(), sets + 1);
    now += 1;
    restarted.details(4242);
    EXPECT_EQ(server.requests("achievementsets").size(), sets + 2);

    // The same through the lookup queue: `force` asks for the unlocks again, not the game.
    sets = server.requests("achievementsets").size();
    unlocks = server.requests("unlocks").size();
    std::vector<std::string> answers;
    // Turns a result or a failure into one text, so a single comparison covers the three answers
    // and a failure shows its message.
    auto answer = [&](const std::optional<RAInfoService::GameDetails>& game, const std::string& failure) {
        answers.push_back(game ? game->game.title + "/" + std::to_string(game->progress.earned().size())
                               : "failed: " + failure);
    };
    restarted.details(4242, false, answer);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    restarted.details(4242, true, answer);
    restarted.details(4242, true, answer)->cancel();
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    // Being queued behind the cancelled request, its answer shows that the cancelled one has had
    // its turn and stayed silent.
    restarted.details(4242, false, answer);  // queued after the cancelled one
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, (std::vector<std::string>(3, "Vantile Demo/1")));
    EXPECT_EQ(server.requests("achievementsets").size(), sets);
    // The forced request adds two, the cancelled one none to two, and the unforced ones nothing,
    // as the unlocks are less than a minute old.
    EXPECT_LE(server.requests("unlocks").size(), unlocks + 4);  // the cancelled one may have asked
    EXPECT_GE(server.requests("unlocks").size(), unlocks + 2);
}

TEST_F(RAEndToEnd, LookupIdentifiesALibraryFileAndKeepsAnswersForTheirAge)
{
    using Kind = RAInfoService::Lookup::Kind;
    RAInfoService info(dir / "cache");
    int64_t now = 1700000000;
    info.setClockForTesting([&] { return now; });
    info.setSchedulerForTesting([](double, std::function<void()> save) { save(); });  // saves at once
    // A task that is not cancelled, for calls made directly on the test's thread.
    RALookupTask never;
    // Neither an unknown system nor a signed-out user reads the file.
    EXPECT_EQ(info.perform("/nowhere.nes", "GBC", never).kind, Kind::unsupportedSystem);
    EXPECT_EQ(info.perform("/nowhere.nes", "nes", never).kind, Kind::signedOut);
    signIn();
    server.control({{"unlocks", {{"4242", {9001}}}}});
    // The same missing file gave signedOut a moment ago: the system is checked first, then the
    // sign-in, and only then is the file opened.
    EXPECT_EQ(info.perform("/nowhere.nes", "nes", never).kind, Kind::cannotIdentify);

    // The demo through the lookup queue: its game and unlocks on the UI executor.
    std::vector<RAInfoService::Lookup> results;
    info.lookup(VANTILE_NES_DEMO, "nes", [&](const RAInfoService::Lookup& r) { results.push_back(r); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    ASSERT_EQ(results[0].kind, Kind::found) << results[0].message;
    EXPECT_EQ(results[0].game->title, "Vantile Demo");
    EXPECT_EQ(results[0].progress->earned(), std::set<int64_t>{9001});
    // NES and Famicom Disk System hash alike: one answer serves both candidates.
    EXPECT_EQ(server.requests("gameid").size(), 1u);

    // A cancelled lookup never calls back.
    bool called = false;
    info.lookup(VANTILE_NES_DEMO, "nes", [&](const RAInfoService::Lookup&) { called = true; })->cancel();
    std::atomic<bool> marker{false};
    // A marker queued behind the cancelled lookup. Its system is unknown, so it answers without
    // the network, and once it has answered the cancelled one would have called back too.
    info.lookup("/nowhere", "GBC", [&](const RAInfoService::Lookup&) { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker.load(); }));
    vantile::platform::mainExecutor().drain();
    EXPECT_FALSE(called);

    // A file the service does not know: the first candidate's hash; "no game" is kept a day.
    std::vector<uint8_t> other(0x6010, 0x5a);
    std::copy_n("NES\x1a", 4, other.begin());
    fs::path file = dir / "other.nes";
    vantile::platform::writeFileAtomically(file, other);
    char hash[33];
    // Console 7 comes first in the row for "nes", so this is the hash an unknown game must report.
    ASSERT_TRUE(vantile::ach::ach_hash_generate_from_buffer(hash, 7, other.data(), other.size()));
    // Cancelled before hashing: nothing is asked and nothing is kept for the file.
    RALookupTask cancelled;
    cancelled.cancel();
    size_t before = server.requests("gameid").size();
    EXPECT_EQ(info.perform(file, "nes", cancelled).kind, Kind::cannotIdentify);
    EXPECT_EQ(server.requests("gameid").size(), before);
    // The demo's lookup has already written this file, so it exists, and the search below tests
    // the missing entry and not a missing file.
    auto kept = vantile::platform::readFile(dir / "cache" / "hashes.json");
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::string(kept->begin(), kept->end()).find("other.nes"), std::string::npos);
    auto unknown = info.perform(file, "nes", never);
    EXPECT_EQ(unknown.kind, Kind::unknownGame);
    EXPECT_EQ(unknown.hash, hash);
    size_t asked = server.requests("gameid").size();
    // 86399 seconds is one short of a day, so "no game" still stands. At 86400 it has lapsed, and
    // the mapping added just before is found with one new request.
    now += 86399;
    EXPECT_EQ(info.perform(file, "nes", never).kind, Kind::unknownGame);
    EXPECT_EQ(server.requests("gameid").size(), asked);
    now += 1;
    server.control({{"games", {{hash, 4242}}}});
    EXPECT_EQ(info.perform(file, "nes", never).kind, Kind::found);
    EXPECT_EQ(server.requests("gameid").size(), asked + 1);

    // A known game is asked again after 90 days; a transport failure is reported and not kept.
    now += 90 * 86400 - 1;
    EXPECT_EQ(info.perform(file, "nes", never).kind, Kind::found);
    EXPECT_EQ(server.requests("gameid").size(), asked + 1);
    now += 1;
    RetroAchievementsService::shared().setServerHost("http://127.0.0.1:1");  // nobody listens
    auto failed = info.perform(file, "nes", never);
    EXPECT_EQ(failed.kind, Kind::failed);
    EXPECT_EQ(failed.message, "RetroAchievements could not be reached.");
    RetroAchievementsService::shared().setServerHost(server.host());
    server.control({{"script", {{"gameid", {{{"status", 500}, {"body", ""}}}}}}});
    EXPECT_EQ(info.perform(file, "nes", never).kind, Kind::failed);
    // One of the two is the earlier lookup and one is this 500. Going on to the console 81
    // candidate after the failure would have made it three.
    EXPECT_EQ(server.requests("gameid").size(), asked + 2);  // the second candidate was not tried
    // The failure wasn't kept as an answer: the same call asks again and finds the game.
    EXPECT_EQ(info.perform(file, "nes", never).kind, Kind::found);
    EXPECT_EQ(server.requests("gameid").size(), asked + 3);
}

// Most calls use performPlayedGames, which answers on the test's thread; playedGames goes through
// the queue and is used where the progress reports are checked.
TEST_F(RAEndToEnd, PlayedGamesPerConsoleWithTitlesInBatches)
{
    RAInfoService info(dir / "cache");
    double now = 1700000000;
    info.setClockForTesting([&] { return now; });
    // Saves are collected and not run, so the test decides when the titles reach the disk.
    std::vector<std::function<void()>> saves;
    info.setSchedulerForTesting([&](double delay, std::function<void()> save) {
        EXPECT_EQ(delay, 1.5);
        saves.push_back(save);
    });
    RALookupTask never;
    std::string error;
    EXPECT_FALSE(info.performPlayedGames({}, false, never, nullptr, &error));
    EXPECT_EQ(error, "Sign in to RetroAchievements to see your games.");
    signIn();
    // Clears the sign-in request from the record, so the check below can demand that an empty
    // console list sends nothing. Such a list is a success with no games, not a failure.
    server.control({{"clear", true}});
    auto empty = info.performPlayedGames({}, false, never, nullptr, &error);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->games.empty() && empty->failedConsoles.empty());
    EXPECT_TRUE(server.requests().empty());

    // Console 2 lists games 20 and 11; console 4 lists 10 (mastered), 11 again and 12 (no achievements).
    server.control({{"progress", {{"2", {{20, 10, 1, 0}, {11, 5, 3, 4}}}, {"4", {{10, 3, 3, 0}, {11, 5, 4, 4}, {12, 0, 0, 0}}}}}});
    std::vector<std::pair<int, int>> reports;
    std::optional<RAPlayedGames> played;
    // The wait below also ends on a failure text, and the signed-out message from above would end
    // it too early.
    error.clear();
    info.playedGames({4, 4, 2}, false, [&](int done, int total) { reports.emplace_back(done, total); },
                     [&](const std::optional<RAPlayedGames>& games, const std::string& failure) {
                         played = games;
                         error = failure;
                     });
    ASSERT_TRUE(waitUntil([&] { return played.has_value() || !error.empty(); }));
    ASSERT_TRUE(played) << error;
    // A report comes before each console, with the number already done. The repeated 4 is dropped,
    // so the total is 2, and no closing report of 2 of 2 follows.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));
    auto progressAsked = [&] {
        std::vector<std::string> consoles;
        for (auto& r : server.requests("allprogress"))
            consoles.push_back(r["c"]);
        return consoles;
    };
    EXPECT_EQ(progressAsked(), (std::vector<std::string>{"2", "4"}));
    ASSERT_EQ(server.requests("gameinfolist").size(), 1u);
    // Ids go in the order they first appear, console 2 before console 4, and game 11 is asked once
    // though both consoles list it. It still appears twice in the result, once for each console.
    EXPECT_EQ(server.requests("gameinfolist")[0]["g"], "20,11,10,12");
    std::vector<std::string> shown;
    for (auto& g : played->games)
        shown.push_back(g.title + "@" + std::to_string(g.consoleID));
    EXPECT_EQ(shown, (std::vector<std::string>{"Title 12@4", "Title 11@2", "Title 11@4", "Title 20@2",
                                               "Title 10@4"}));
    EXPECT_TRUE(played->games[0].imageURL);
    EXPECT_EQ(played->fetched, now);

    // Within five minutes the same user's consoles come from memory; `force` asks again.
    // Console 0 is refused by the request builder and reported; one failed console of two
    // still gives the other's games.
    now += 299;
    auto again = info.performPlayedGames({2, 4}, false, never, nullptr, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->games, played->games);
    EXPECT_EQ(progressAsked().size(), 2u);
    EXPECT_EQ(server.requests("gameinfolist").size(), 1u);  // titles are kept
    auto forced = info.performPlayedGames({0, 2, 4}, true, never, nullptr, &error);
    ASSERT_TRUE(forced);
    // Two requests from before and two now: console 0 fails before anything is sent.
    EXPECT_EQ(progressAsked().size(), 4u);
    EXPECT_EQ(forced->failedConsoles, std::vector<int64_t>{0});
    // The script is used in order and console 2 is asked first, so the 500 falls to console 2 and
    // console 4 gets its normal answer.
    server.control({{"script", {{"allprogress", {{{"status", 500}, {"body", ""}}, {{"pass", true}}}}}}});
    auto partly = info.performPlayedGames({2, 4}, true, never, nullptr, &error);
    ASSERT_TRUE(partly);
    EXPECT_EQ(partly->failedConsoles, std::vector<int64_t>{2});
    EXPECT_EQ(partly->games.size(), 3u);
    // With no console left that worked, the whole call fails instead of returning an empty list.
    EXPECT_FALSE(info.performPlayedGames({0}, false, never, nullptr, &error));

    // 120 games without titles: batches of 50, 50 and 20; a failed batch shows "Game <id>"
    // and is the only one asked next time. Titles reach titles.json in one delayed save.
    nlohmann::json many = nlohmann::json::array();
    // Ids 1000 to 1119. Only the second batch is scripted to fail, so 1050 to 1099 are the ones
    // left without a title.
    for (int id = 1000; id < 1120; ++id)
        many.push_back({id, 4, 1, 0});
    server.control({{"clear", true}, {"progress", {{"5", many}}},
                    {"script", {{"gameinfolist", {{{"pass", true}}, {{"status", 503}, {"body", ""}}}}}}});
    auto big = info.performPlayedGames({5}, false, never, nullptr, &error);
    ASSERT_TRUE(big);
    auto batches = server.requests("gameinfolist");
    ASSERT_EQ(batches.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        std::string ids = batches[i]["g"];
        // Commas number one less than ids: 49 for a batch of 50 and 19 for the last 20.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), ','), i < 2 ? 49 : 19);
    }
    int fallback = 0;
    for (auto& g : big->games)
        fallback += g.title.rfind("Game ", 0) == 0 && !g.imageURL;
    EXPECT_EQ(fallback, 50);
    info.performPlayedGames({5}, true, never, nullptr, &error);
    ASSERT_EQ(server.requests("gameinfolist").size(), 4u);
    EXPECT_EQ(server.requests("gameinfolist")[3]["g"].get<std::string>().substr(0, 4), "1050");
    EXPECT_EQ(saves.size(), 1u);  // nothing saved yet: every change joins the pending save
    EXPECT_FALSE(fs::exists(dir / "cache" / "titles.json"));
    // Writes the titles as they stand now, including the 50 that arrived after this save was asked
    // for; otherwise the restarted service would have to request them.
    saves[0]();
    RAInfoService restarted(dir / "cache");
    server.control({{"clear", true}});
    auto fromDisk = restarted.performPlayedGames({5}, false, never, nullptr, &error);
    ASSERT_TRUE(fromDisk);
    // The clear above emptied the record, so this shows that the 120 titles were read back from
    // disk.
    EXPECT_TRUE(server.requests("gameinfolist").empty());
    EXPECT_EQ(fromDisk->games.front().title.rfind("Title ", 0), 0u);
}
#endif
