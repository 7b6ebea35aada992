// The client against an in-process fake service: sign-in, loading, frames and events,
// unlock and entry submission with retries on a test clock, the ping, the pause limiter.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "achievements/client/Client.hpp"
#include "achievements/hash/Hash.hpp"

using namespace vantile::ach;

namespace {

// The defaults matter: a request kind with neither a script nor a standard reply is answered with
// status 200 and an empty body.
struct Reply {
    int status = 200;
    std::string body;
};

// Stands in for everything around the client: the service, the emulated memory, the clock and the
// host that receives events. Tests steer it by writing its fields between client calls and read
// back what it recorded.
struct Fake {
    // Replies here are used up front to back, one per request of that kind, before the standard
    // reply takes over. A test that wants one failure followed by success scripts just the
    // failure.
    std::map<std::string, std::deque<Reply>> scripted;  // by "r"
    std::map<std::string, Reply> standard;
    std::vector<std::string> posts;
    uint8_t ram[0x800] = {};
    uint64_t now = 1000;
    std::vector<uint32_t> events;
    std::vector<std::string> scoreboards;
    std::vector<std::string> errors;
    std::vector<std::string> trackerTexts;  // the display of each tracker show or update
    // The value 1 marks "no callback yet". Tests put it back before a call so that the 0 of an
    // earlier success cannot pass for the result of the new one.
    int lastResult = 1;
    std::string lastMessage;
    bool hold = false;  // keep replies back until release()
    // The reply is stored by value beside the callback and its data, so its body outlives the
    // request and a test can still rewrite it before release().
    std::vector<std::pair<ach_client_server_callback_t, std::pair<void*, Reply>>> held;

    // Returns the raw value of one form field, without undoing any URL encoding. A missing field
    // and an empty one both give "", so an expectation of "" covers either case.
    static std::string field(const std::string& post, const std::string& name)
    {
        size_t p = 0;
        while (p < post.size()) {
            size_t amp = post.find('&', p);
            std::string kv = post.substr(p, amp == std::string::npos ? std::string::npos : amp - p);
            // Comparing the name together with its "=" from the start of the pair keeps short
            // names exact: "r" matches "r=ping" but not "rx=1".
            if (kv.compare(0, name.size() + 1, name + "=") == 0)
                return kv.substr(name.size() + 1);
            if (amp == std::string::npos)
                break;
            p = amp + 1;
        }
        return "";
    }
    Reply replyFor(const std::string& r)
    {
        auto it = scripted.find(r);
        if (it != scripted.end() && !it->second.empty()) {
            Reply reply = it->second.front();
            it->second.pop_front();
            return reply;
        }
        // operator[] inserts a default Reply for an unknown kind, so this cannot fail, but it does
        // leave a new entry in standard.
        return standard[r];
    }
    // Keeps the order of sending and includes retries, so its size is the number of attempts and
    // an index picks one attempt.
    std::vector<std::string> postsOf(const std::string& r) const
    {
        std::vector<std::string> out;
        for (auto& p : posts)
            if (field(p, "r") == r)
                out.push_back(p);
        return out;
    }
    void release()
    {
        // The list is moved out first because a callback may send a new request, which lands in
        // held while hold is set. Such follow-ups wait for the next release(), so a load that goes
        // on to start a session needs two calls.
        auto pending = std::move(held);
        held.clear();
        for (auto& [cb, data] : pending) {
            ach_api_server_response_t s{data.second.body.c_str(), data.second.body.size(), data.second.status};
            cb(&s, data.first);
        }
    }
};

Fake* fake = nullptr;

// Returns how many bytes lie inside ram. Address 0x9000 gives 0 for any length, and a two-byte
// read at 0x7FF gives 1; the tests on unsupported achievements rest on both results.
uint32_t readMemory(uint32_t address, uint8_t* buffer, uint32_t n, ach_client_t*)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (address + i >= sizeof(fake->ram))
            return i;
        buffer[i] = fake->ram[address + i];
    }
    return n;
}

void serverCall(const ach_api_request_t* request, ach_client_server_callback_t callback, void* data, ach_client_t*)
{
    std::string post = request->post_data ? request->post_data : "";
    // Recorded before the callback runs, because that callback may send further requests from
    // inside this call; recording later would put the follow-up ahead of its cause.
    fake->posts.push_back(post);
    // The reply is picked when the request is sent, even if it is held back. Scripting a reply
    // afterwards does not change one already in held.
    Reply reply = fake->replyFor(Fake::field(post, "r"));
    if (fake->hold) {
        fake->held.push_back({callback, {data, reply}});
        return;
    }
    ach_api_server_response_t s{reply.body.c_str(), reply.body.size(), reply.status};
    callback(&s, data);
}

uint64_t testClock(const ach_client_t*) { return fake->now; }

void onEvent(const ach_client_event_t* e, ach_client_t*)
{
    // Types are stored in order of arrival, and the texts below are copied into strings so that
    // tests can compare them after the event has passed.
    fake->events.push_back(e->type);
    if (e->type == ACH_CLIENT_EVENT_LEADERBOARD_SCOREBOARD)
        fake->scoreboards.push_back(std::string(e->leaderboard_scoreboard->submitted_score) + "/" +
                                    e->leaderboard_scoreboard->best_score + "#" +
                                    std::to_string(e->leaderboard_scoreboard->new_rank));
    if (e->type == ACH_CLIENT_EVENT_SERVER_ERROR)
        fake->errors.push_back(e->server_error->error_message);
    if (e->type == ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_SHOW || e->type == ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_UPDATE)
        fake->trackerTexts.push_back(e->leaderboard_tracker->display);
}

// Keeps just the latest result, so it suits tests with one call in flight. Where several callbacks
// must be told apart, a test passes its own.
void onDone(int result, const char* message, ach_client_t*, void*)
{
    fake->lastResult = result;
    fake->lastMessage = message ? message : "";
}

// Tests cut and splice this text by searching for "],\n\"Leaderboards\"" and the closing "]}]}",
// so its line breaks and ending are part of the contract. Achievement 103 reads 0x9000, outside
// the fake memory, to provide one unsupported definition; the others and the board stay within it.
const char* kGame = R"({"Success":true,"GameId":42,"Title":"Demo","ConsoleId":7,"ImageIconUrl":"http://127.0.0.1/Images/000042.png",
"RichPresencePatch":"Display:\nLevel @Number(0xH0010)\n","Sets":[{"AchievementSetId":42,"GameId":42,"Title":"Demo","Type":"core",
"ImageIconUrl":"http://127.0.0.1/Images/000042.png","Achievements":[
{"ID":101,"Title":"Counter","Description":"Reach five","Flags":3,"Points":5,"MemAddr":"0xH0010=5","Author":"me","BadgeName":"00101","Created":1,"Modified":2,"Type":"","Rarity":10.0,"RarityHardcore":5.0},
{"ID":102,"Title":"Measured","Description":"Count to ten","Flags":3,"Points":10,"MemAddr":"M:0xH0011=10","Author":"me","BadgeName":"00102","Created":1,"Modified":2,"Type":"","Rarity":50.0,"RarityHardcore":40.0},
{"ID":103,"Title":"Far away","Description":"Unreadable","Flags":3,"Points":1,"MemAddr":"0xH9000=1","Author":"me","BadgeName":"00103","Created":1,"Modified":2,"Type":"","Rarity":50.0,"RarityHardcore":40.0}],
"Leaderboards":[{"ID":7,"Title":"Score","Description":"High score","Mem":"STA:0xH0020=1::CAN:0xH0021=1::SUB:0xH0022=1::VAL:0xH0023","Format":"SCORE","LowerIsBetter":false,"Hidden":false}]}]})";

class ClientTest : public ::testing::Test {
protected:
    Fake f;
    ach_client_t* client = nullptr;
    void SetUp() override
    {
        // Set before the client exists, since its callbacks go through this pointer. f is a member
        // of the fixture and gtest builds a new fixture per test, so scripts, memory and events do
        // not carry over.
        fake = &f;
        f.standard["login2"] = {200, R"({"Success":true,"User":"Alice","Token":"tok123","Score":100,"SoftcoreScore":3})"};
        f.standard["achievementsets"] = {200, kGame};
        f.standard["startsession"] = {200, R"({"Success":true,"HardcoreUnlocks":[],"Unlocks":[],"ServerNow":5})"};
        f.standard["ping"] = {200, R"({"Success":true})"};
        f.standard["awardachievement"] = {
            200, R"({"Success":true,"Score":105,"SoftcoreScore":3,"AchievementID":101,"AchievementsRemaining":2})"};
        f.standard["submitlbentry"] = {
            200, R"({"Success":true,"Response":{"Score":77,"BestScore":90,"RankInfo":{"Rank":3,"NumEntries":"10"},"TopEntries":[{"User":"Bob","Rank":1,"Score":120}]}})"};
        client = ach_client_create(readMemory, serverCall);
        ach_client_set_get_time_millisecs(client, testClock);
        ach_client_set_event_handler(client, onEvent);
    }
    void TearDown() override
    {
        // A test that destroys the client itself sets client to null, which keeps this from
        // destroying it a second time. The fake is detached afterwards, while no client is left to
        // use it.
        ach_client_destroy(client);
        fake = nullptr;
    }
    // Needs hold to be off, because both results are checked straight after the calls and so the
    // replies must arrive inside them. A failed ASSERT here leaves just this helper; the calling
    // test carries on.
    void signInAndLoad()
    {
        ach_client_begin_login_with_password(client, "Alice", "secret", onDone, nullptr);
        ASSERT_EQ(f.lastResult, 0) << f.lastMessage;
        uint8_t rom[32] = {1, 2, 3};
        // Without this the 0 left by the sign-in would satisfy the next check even if the load had
        // not reported back.
        f.lastResult = 1;
        ach_client_begin_identify_and_load_game(client, 7, "demo.nes", rom, sizeof(rom), onDone, nullptr);
        ASSERT_EQ(f.lastResult, 0) << f.lastMessage;
    }
    int count(uint32_t type) const { return static_cast<int>(std::count(f.events.begin(), f.events.end(), type)); }
};

}  // namespace

TEST_F(ClientTest, SignInRulesAndExpiredToken)
{
    // An empty token is refused before a request is made, which is why no post may be recorded.
    ach_client_begin_login_with_token(client, "Alice", "", onDone, nullptr);
    EXPECT_EQ(f.lastResult, ACH_INVALID_STATE);
    EXPECT_EQ(f.lastMessage, "token is required");
    EXPECT_TRUE(f.posts.empty());

    f.hold = true;
    ach_client_begin_login_with_token(client, "Alice", "tok", onDone, nullptr);
    // The first sign-in is still waiting for its held reply, so the second is turned down at once
    // and adds no post. Its message reaches onDone while the first callback is still outstanding.
    ach_client_begin_login_with_token(client, "Alice", "tok", onDone, nullptr);
    EXPECT_EQ(f.lastMessage, "Login already in progress");
    EXPECT_EQ(f.posts.size(), 1u);
    // Signing out gives up the sign-in in flight. By the time its late, successful reply has been
    // released, its callback has reported an abort and not a success.
    ach_client_logout(client);
    f.release();
    EXPECT_EQ(f.lastResult, ACH_ABORTED);
    EXPECT_EQ(f.lastMessage, "Login aborted");

    f.hold = false;
    // The result code reflects the reply's expired_token code, while the message is the service's
    // own text passed through unchanged.
    f.scripted["login2"].push_back(
        {401, R"({"Success":false,"Error":"The access token has expired. Please log in again.","Code":"expired_token"})"});
    ach_client_begin_login_with_token(client, "Alice", "old", onDone, nullptr);
    EXPECT_EQ(f.lastResult, ACH_EXPIRED_TOKEN);
    EXPECT_EQ(f.lastMessage, "The access token has expired. Please log in again.");
    EXPECT_EQ(ach_client_get_user_info(client), nullptr);

    ach_client_begin_login_with_password(client, "Alice", "secret", onDone, nullptr);
    ASSERT_EQ(f.lastResult, 0);
    EXPECT_STREQ(ach_client_get_user_info(client)->token, "tok123");
    EXPECT_EQ(Fake::field(f.posts.back(), "p"), "secret");
}

TEST_F(ClientTest, LoadWaitsForSignInAndFailsWithoutIt)
{
    f.hold = true;
    ach_client_begin_login_with_password(client, "Alice", "secret", onDone, nullptr);
    uint8_t rom[32] = {};
    int loadResult = 1;
    // A lambda that captures nothing converts to the plain function pointer the client takes. A
    // static can be used without a capture, so it carries the address of the local result.
    static int* out;
    out = &loadResult;
    ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom),
                                            [](int r, const char*, ach_client_t*, void*) { *out = r; }, nullptr);
    // The load sends nothing while the sign-in is unanswered; it is parked until the outcome is
    // known.
    EXPECT_EQ(f.postsOf("achievementsets").size(), 0u);
    f.scripted["login2"].clear();
    // The held reply was picked when the request went out, so it has to be rewritten in place. Its
    // status is 200: the false Success alone makes the sign-in fail, and the waiting load fails
    // with it.
    f.held[0].second.second = {200, R"({"Success":false,"Error":"Invalid user/password combination."})"};
    f.release();
    EXPECT_EQ(loadResult, ACH_LOGIN_REQUIRED);
}

TEST_F(ClientTest, FramesUnlockSubmitAndEventsInOrder)
{
    signInAndLoad();
    const ach_client_game_t* game = ach_client_get_game_info(client);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->id, 42u);
    EXPECT_STREQ(game->title, "Demo");
    ach_client_game_summary_t summary;
    ach_client_get_user_game_summary(client, &summary);
    EXPECT_EQ(summary.num_core_achievements, 3u);
    // The unsupported achievement still counts among the three core ones, so the two numbers
    // overlap and do not add up to a total.
    EXPECT_EQ(summary.num_unsupported_achievements, 1u);  // 0x9000 reads nothing

    // With 0x10 at 0 the condition 0xH0010=5 is false. These frames let the client see it false
    // first, which it needs before a later true can trigger.
    for (int i = 0; i < 3; ++i)
        ach_client_do_frame(client);
    EXPECT_TRUE(f.postsOf("awardachievement").empty());
    f.ram[0x10] = 5;
    ach_client_do_frame(client);
    ASSERT_EQ(f.postsOf("awardachievement").size(), 1u);
    std::string award = f.postsOf("awardachievement")[0];
    EXPECT_EQ(Fake::field(award, "a"), "101");
    EXPECT_EQ(Fake::field(award, "h"), "1");
    EXPECT_EQ(Fake::field(award, "o"), "");  // first attempt carries no delay
    EXPECT_EQ(count(ACH_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED), 1);
    // The sign-in gave 100; the 105 comes from the award reply, so the score is renewed before
    // do_frame returns.
    EXPECT_EQ(ach_client_get_user_info(client)->score, 105u);

    // Measured progress: show, then update within 2 s, then hide 2 s after the last change.
    f.events.clear();
    // The target is 10, so these values are progress without an unlock. The first change shows the
    // indicator, and those at 4 and 5 fall within its two seconds and update it.
    f.ram[0x11] = 3;
    ach_client_do_frame(client);
    f.ram[0x11] = 4;
    ach_client_do_frame(client);
    f.now += 1000;
    f.ram[0x11] = 5;
    ach_client_do_frame(client);
    EXPECT_EQ(count(ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW), 1);
    EXPECT_GE(count(ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE), 1);
    // Exactly 2000 ms after the last change is enough to hide the indicator, and idle does it
    // without another frame.
    f.now += 2000;
    ach_client_idle(client);
    EXPECT_EQ(count(ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE), 1);
}

TEST_F(ClientTest, UnlockRetriesOnTheClockAndAnnouncesDisconnection)
{
    signInAndLoad();
    Reply busy{503, R"({"Success":false,"Error":"Service unavailable"})"};
    // Five failures cover the first attempt, the immediate retry and the retries after 1, 2 and 4
    // seconds. The sixth attempt finds the script empty and gets the standard success.
    for (int i = 0; i < 5; ++i)
        f.scripted["awardachievement"].push_back(busy);
    ach_client_do_frame(client);  // a trigger true from the start waits for a false frame
    f.ram[0x10] = 5;
    ach_client_do_frame(client);
    // The first failure retries at once; the second waits a second.
    EXPECT_EQ(f.postsOf("awardachievement").size(), 2u);
    EXPECT_EQ(count(ACH_CLIENT_EVENT_DISCONNECTED), 1);  // the frame's idle announces it
    std::vector<uint64_t> delays = {1000, 2000, 4000};
    for (uint64_t d : delays) {
        size_t before = f.postsOf("awardachievement").size();
        // Stopping one millisecond short and then adding it pins each delay from both sides: at
        // 999 ms nothing is sent, at 1000 ms one more attempt goes out. The next delay counts from
        // that attempt.
        f.now += d - 1;
        ach_client_idle(client);
        EXPECT_EQ(f.postsOf("awardachievement").size(), before) << d;
        f.now += 1;
        ach_client_idle(client);
        EXPECT_EQ(f.postsOf("awardachievement").size(), before + 1) << d;
    }
    auto posts = f.postsOf("awardachievement");
    // posts[0] and posts[1] went out at the moment of the unlock, and posts[2] followed 1000 ms
    // later, hence "1".
    EXPECT_EQ(Fake::field(posts[2], "o"), "1");  // seconds since the unlock
    EXPECT_EQ(count(ACH_CLIENT_EVENT_RECONNECTED), 0);
    f.now += 8000;
    ach_client_idle(client);  // succeeds
    EXPECT_EQ(f.postsOf("awardachievement").size(), 6u);
    ach_client_idle(client);
    EXPECT_EQ(count(ACH_CLIENT_EVENT_RECONNECTED), 1);
    // Failures that will be retried raise no server error event; the host hears of them through
    // the disconnected and reconnected events.
    EXPECT_TRUE(f.errors.empty());
}

TEST_F(ClientTest, RetryRuleTable)
{
    struct Case {
        Reply reply;
        bool retried;
    };
    // The status alone does not decide. 500 is retried when the body is empty but final when it
    // holds a page, and 200 is retried when its JSON cannot be parsed but final when it parses and
    // reports an error.
    const Case cases[] = {
        {{200, R"({"Success":false,"Error":"Achievement not found"})"}, false},
        {{429, R"({"Success":false,"Error":"Too many"})"}, true},
        {{522, ""}, true},
        {{500, ""}, true},
        {{-2, ""}, true},
        {{500, "<html><head><title>Oops</title></head></html>"}, false},  // a page with a body is final
        {{200, "{not json"}, true},
        {{-1, R"({"Success":false,"Error":"no"})"}, false},
    };
    signInAndLoad();
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        // Reload so the achievement can trigger again.
        uint8_t rom[32] = {1, 2, 3};
        // The condition must be false for a frame after the reload, or the 5 left by the previous
        // case would keep the achievement from triggering.
        f.ram[0x10] = 0;
        ach_client_begin_identify_and_load_game(client, 7, "demo.nes", rom, sizeof(rom), onDone, nullptr);
        ach_client_do_frame(client);
        f.errors.clear();
        // One scripted reply is enough to tell the two outcomes apart. A retried case gets the
        // standard success on its immediate second attempt, giving two posts and no error; a final
        // one stops at one post and raises one error.
        f.scripted["awardachievement"] = {c.reply};
        size_t before = f.postsOf("awardachievement").size();
        f.ram[0x10] = 5;
        ach_client_do_frame(client);
        EXPECT_EQ(f.postsOf("awardachievement").size(), before + (c.retried ? 2 : 1));
        EXPECT_EQ(f.errors.size(), c.retried ? 0u : 1u);
    }
}

TEST_F(ClientTest, LeaderboardEntryGivesScoreboard)
{
    signInAndLoad();
    ach_client_do_frame(client);
    // The value is in place before the start condition turns true, so the tracker's first display
    // and the later submission both see 77.
    f.ram[0x23] = 77;
    f.ram[0x20] = 1;
    ach_client_do_frame(client);
    EXPECT_EQ(count(ACH_CLIENT_EVENT_LEADERBOARD_STARTED), 1);
    EXPECT_EQ(count(ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_SHOW), 1);
    // The start condition goes false in the same frame that submits, so the board has no reason to
    // start again. The cancel address 0x21 stays 0 throughout.
    f.ram[0x20] = 0;
    f.ram[0x22] = 1;
    ach_client_do_frame(client);
    EXPECT_EQ(count(ACH_CLIENT_EVENT_LEADERBOARD_SUBMITTED), 1);
    EXPECT_EQ(count(ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_HIDE), 1);
    ASSERT_EQ(f.postsOf("submitlbentry").size(), 1u);
    EXPECT_EQ(Fake::field(f.postsOf("submitlbentry")[0], "s"), "77");
    ASSERT_EQ(f.scoreboards.size(), 1u);
    // The form is submitted/best#rank. The best of 90 and rank 3 come from the service's reply,
    // and the SCORE format pads both values to six digits.
    EXPECT_EQ(f.scoreboards[0], "000077/000090#3");
}

TEST_F(ClientTest, PingOnlyAfterFramesAndHardcoreRules)
{
    signInAndLoad();
    f.now += 30000;
    ach_client_idle(client);
    EXPECT_TRUE(f.postsOf("ping").empty());  // no frame yet
    ach_client_do_frame(client);
    // A single frame since the last check is enough to let the ping go out once its time has come.
    // The field m must hold some text, here produced from the game's rich presence script.
    f.now += 120000;
    ach_client_idle(client);
    ASSERT_EQ(f.postsOf("ping").size(), 1u);
    EXPECT_NE(Fake::field(f.postsOf("ping")[0], "m"), "");
    // Ten minutes pass with no frame since the last ping, so a host that idles while paused does
    // not keep reporting play.
    f.now += 600000;
    ach_client_idle(client);
    EXPECT_EQ(f.postsOf("ping").size(), 1u);  // paused: nothing new

    // Pause limiter with hardcore on.
    uint32_t remaining;
    // A granted pause starts a count of 20 frames before the next one. Ten frames on, the request
    // is refused with 10 remaining; after ten more it is granted again.
    EXPECT_EQ(ach_client_can_pause(client, &remaining), 1);
    for (int i = 0; i < 10; ++i)
        ach_client_do_frame(client);
    EXPECT_EQ(ach_client_can_pause(client, &remaining), 0);
    EXPECT_EQ(remaining, 10u);
    for (int i = 0; i < 10; ++i)
        ach_client_do_frame(client);
    EXPECT_EQ(ach_client_can_pause(client, &remaining), 1);

    // Turning hardcore back on asks for a reset and stops processing until then.
    ach_client_set_hardcore_enabled(client, 0);
    f.events.clear();
    // Hardcore has to go from off to on for the reset request to be raised, so it was switched off
    // just above and the events were cleared.
    ach_client_set_hardcore_enabled(client, 1);
    EXPECT_EQ(count(ACH_CLIENT_EVENT_RESET), 1);
    // This value would unlock achievement 101 in a normal frame. No new award shows that frames
    // judge nothing while the reset is pending.
    f.ram[0x10] = 5;
    size_t awards = f.postsOf("awardachievement").size();
    ach_client_do_frame(client);
    EXPECT_EQ(f.postsOf("awardachievement").size(), awards);
    ach_client_reset(client);
    // After the reset the condition must again be seen false before it can trigger, so memory
    // drops to 0 for one frame before the 5 returns.
    f.ram[0x10] = 0;
    ach_client_do_frame(client);
    f.ram[0x10] = 5;
    ach_client_do_frame(client);
    EXPECT_EQ(f.postsOf("awardachievement").size(), awards + 1);
}

TEST_F(ClientTest, ProgressRoundTripsAndRepliesAfterDestroyAreHarmless)
{
    signInAndLoad();
    f.ram[0x11] = 4;
    ach_client_do_frame(client);
    size_t size = ach_client_progress_size(client);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> blob(size);
    ASSERT_EQ(ach_client_serialize_progress_sized(client, blob.data(), blob.size()), 0);
    EXPECT_EQ(ach_client_deserialize_progress_sized(client, blob.data(), blob.size()), 0);
    // Three bytes are too few to hold the saved state, so the restore has to report a failure and
    // not accept part of it.
    blob.resize(3);
    EXPECT_NE(ach_client_deserialize_progress_sized(client, blob.data(), blob.size()), 0);

    f.hold = true;
    ach_client_do_frame(client);
    // The unlock sends an award whose reply is held, which leaves one request outstanding when the
    // client is destroyed.
    f.ram[0x10] = 5;
    ach_client_do_frame(client);
    ASSERT_EQ(f.held.size(), 1u);
    ach_client_destroy(client);
    // Keeps TearDown from destroying the client again.
    client = nullptr;
    f.release();  // only frees the call's data
    SUCCEED();
}

// ---------------------------------------------------------------- identification

namespace {

// Serves a different disk image each time the hashing opens the file, so each candidate
// console of one path gets a hash of its own.
struct Disk {
    std::string bytes;
    size_t pos = 0;
};
// Counts every open across the process and sets the content: the first open yields 1000 times 'A',
// the second 1000 times 'B'. Setting it back to an earlier value replays the same contents and
// therefore the same hashes.
int opens = 0;
ach_hash_callbacks distinctOpens()
{
    ach_hash_callbacks cb{};
    cb.open = [](const char*) -> void* {
        // open allocates the handle and close deletes it, so each successful open must be paired
        // with one close.
        auto* d = new Disk;
        d->bytes.assign(1000, char('A' + opens++));
        return d;
    };
    cb.seek = [](void* h, int64_t offset, int origin) {
        auto* d = static_cast<Disk*>(h);
        d->pos = static_cast<size_t>(origin == SEEK_SET ? offset : origin == SEEK_END ? d->bytes.size() + offset
                                                                                        : d->pos + offset);
    };
    cb.tell = [](void* h) { return static_cast<int64_t>(static_cast<Disk*>(h)->pos); };
    cb.read = [](void* h, void* buffer, size_t n) {
        auto* d = static_cast<Disk*>(h);
        // Checking pos first keeps the subtraction from wrapping when a seek has gone past the
        // end; such a read returns 0 bytes, as at the end of a file.
        size_t take = d->pos >= d->bytes.size() ? 0 : std::min(n, d->bytes.size() - d->pos);
        std::memcpy(buffer, d->bytes.data() + d->pos, take);
        d->pos += take;
        return take;
    };
    cb.close = [](void* h) { delete static_cast<Disk*>(h); };
    return cb;
}

// The request succeeds but names game 0, which is how the service says it does not know a hash. It
// is distinct from a failed request.
const char* kNoGame = R"({"Success":true,"GameId":0,"Title":"","ConsoleId":0,"ImageIconUrl":"","Sets":[]})";

}  // namespace

TEST_F(ClientTest, ConsoleZeroTriesEachCandidateInTurn)
{
    ach_client_begin_login_with_password(client, "Alice", "secret", onDone, nullptr);
    ach_hash_callbacks cb = distinctOpens();
    ach_client_set_hash_callbacks(client, &cb);
    // A ".dsk" file may be MSX, Amstrad CPC, ZX Spectrum or Apple II, tried in that order.
    struct Case {
        int unknownFirst;  // candidates the service does not know before the one it does
        int wantResult;
        // In the first case one unknown reply is followed by the standard kGame, so the second
        // candidate wins. In the second all four candidates are unknown, so the load fails with
        // console 0.
        uint32_t wantConsole;
    } cases[] = {{1, ACH_OK, 7}, {4, ACH_NO_GAME_LOADED, 0}};
    int lastStart = 0;
    for (const auto& c : cases) {
        // Remembers where the last case's contents began, so that the check after the loop can
        // produce the same four hashes again.
        lastStart = opens;
        f.posts.clear();
        f.scripted["achievementsets"].clear();
        for (int i = 0; i < c.unknownFirst; ++i)
            f.scripted["achievementsets"].push_back({200, kNoGame});
        f.lastResult = 1;
        std::string path = "game" + std::to_string(c.unknownFirst) + ".dsk";  // contents differ per case
        ach_client_begin_identify_and_load_game(client, 0, path.c_str(), nullptr, 0, onDone, nullptr);
        EXPECT_EQ(f.lastResult, c.wantResult) << f.lastMessage;
        auto asked = f.postsOf("achievementsets");
        const ach_client_game_t* game = ach_client_get_game_info(client);
        // Even the failed load leaves a game record with id 0, so a host has something to show for
        // an unknown medium.
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->console_id, c.wantConsole);
        if (c.wantResult == ACH_OK) {
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(Fake::field(asked[1], "m"), game->hash);  // the second candidate's hash
            EXPECT_NE(Fake::field(asked[0], "m"), game->hash);
            EXPECT_EQ(game->id, 42u);
        } else {
            EXPECT_EQ(f.lastMessage, "Unknown game");
            ASSERT_EQ(asked.size(), 4u);
            std::string joined;
            for (auto& post : asked)
                joined += (joined.empty() ? "" : ",") + Fake::field(post, "m");
            // With no match, the record's hash lists the candidates' hashes joined by commas in
            // the order they were asked.
            EXPECT_EQ(game->hash, joined);
            EXPECT_STREQ(game->title, "Unknown Game");
            EXPECT_EQ(game->id, 0u);
        }
    }
    // Hashes already known to match nothing are not asked about again.
    opens = lastStart;
    f.posts.clear();
    ach_client_begin_identify_and_load_game(client, 0, "again.dsk", nullptr, 0, onDone, nullptr);
    EXPECT_EQ(f.lastResult, ACH_NO_GAME_LOADED);
    EXPECT_TRUE(f.postsOf("achievementsets").empty());
}

TEST_F(ClientTest, HostNamesAGameForAnUnknownHash)
{
    ach_client_begin_login_with_password(client, "Alice", "secret", onDone, nullptr);
    static std::string seenHash;
    static uint32_t seenConsole;
    // The hook gets the console and hash the service did not recognise and returns a game id to
    // use in their place. It captures nothing, so what it sees goes into statics.
    ach_client_set_identify_unknown_hash_hook(client, [](uint32_t console, const char* hash, ach_client_t*, void*) {
        seenConsole = console;
        seenHash = hash;
        return 42u;
    });
    // One unknown reply covers the request by hash. The second request, by the id the hook gave,
    // falls through to the standard kGame.
    f.scripted["achievementsets"].push_back({200, kNoGame});
    uint8_t rom[32] = {9, 9};
    ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom), onDone, nullptr);
    ASSERT_EQ(f.lastResult, ACH_OK) << f.lastMessage;
    auto asked = f.postsOf("achievementsets");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(Fake::field(asked[1], "g"), "42");  // asked by id, not by hash
    EXPECT_EQ(Fake::field(asked[1], "m"), "");
    EXPECT_EQ(seenConsole, 7u);
    EXPECT_EQ(seenHash, Fake::field(asked[0], "m"));
    EXPECT_EQ(ach_client_get_game_info(client)->id, 42u);
}

TEST_F(ClientTest, SpectatorPlaysWithoutSessionOrSubmissions)
{
    // Spectator mode is on before the load because the load is where a session would be started;
    // the missing startsession post depends on this order.
    ach_client_set_spectator_mode_enabled(client, 1);
    signInAndLoad();
    EXPECT_TRUE(f.postsOf("startsession").empty());
    ach_client_do_frame(client);
    f.ram[0x10] = 5;
    f.ram[0x20] = 1;
    ach_client_do_frame(client);
    f.ram[0x22] = 1;
    ach_client_do_frame(client);
    // The unlock is still judged and announced to the host locally; what spectator mode withholds
    // are the posts to the service.
    EXPECT_EQ(count(ACH_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED), 1);
    EXPECT_TRUE(f.postsOf("awardachievement").empty());
    EXPECT_TRUE(f.postsOf("submitlbentry").empty());
    f.now += 60 * 60 * 1000;
    ach_client_idle(client);
    EXPECT_TRUE(f.postsOf("ping").empty());
    // Locked while the game loaded without a session stays; free again after unloading.
    ach_client_set_spectator_mode_enabled(client, 0);
    // The request to turn it off is ignored, with no error, because the loaded game has no session
    // to submit under. Unloading the game lifts the lock.
    EXPECT_TRUE(ach_client_get_spectator_mode_enabled(client));
    ach_client_unload_game(client);
    ach_client_set_spectator_mode_enabled(client, 0);
    EXPECT_FALSE(ach_client_get_spectator_mode_enabled(client));
}

TEST_F(ClientTest, MediaChangeIdentifiesTheNewMedium)
{
    ach_client_begin_identify_and_change_media(client, "disc2.nes", nullptr, 0, onDone, nullptr);
    EXPECT_EQ(f.lastResult, ACH_NO_GAME_LOADED);
    EXPECT_EQ(f.lastMessage, "No game loaded");
    signInAndLoad();
    std::string first = ach_client_get_game_info(client)->hash;

    uint8_t known[32] = {4, 4}, unknown[32] = {5, 5};
    // The steps build on each other and must run in this order: the second relies on the path
    // stored by the first, and the third on "demo.nes" from signInAndLoad. A step without data
    // passes size 0 and is identified by its path alone.
    struct Step {
        const char* path;
        const uint8_t* data;
        const char* reply;  // null: no request expected
        int wantResult;
        bool wantHardcore;
    } steps[] = {
        {"disc2.nes", known, R"({"Success":true,"GameID":42})", ACH_OK, true},
        {"disc2.nes", nullptr, nullptr, ACH_OK, true},  // a path seen before keeps its hash
        {"demo.nes", nullptr, nullptr, ACH_OK, true},
        {"disc3.nes", unknown, R"({"Success":true,"GameID":0})", ACH_HARDCORE_DISABLED, false},
    };
    std::vector<std::string> hashes;
    for (const auto& step : steps) {
        size_t before = f.postsOf("gameid").size();
        if (step.reply)
            f.scripted["gameid"].push_back({200, step.reply});
        f.lastResult = 1;
        ach_client_begin_identify_and_change_media(client, step.path, step.data, step.data ? 32 : 0, onDone, nullptr);
        // The last step succeeds as a request but names no game. In hardcore that costs the player
        // hardcore mode, which the result code reports while the game itself stays loaded.
        EXPECT_EQ(f.lastResult, step.wantResult) << step.path << ": " << f.lastMessage;
        EXPECT_EQ(f.postsOf("gameid").size(), before + (step.reply ? 1 : 0)) << step.path;
        EXPECT_EQ(ach_client_get_hardcore_enabled(client) != 0, step.wantHardcore) << step.path;
        // Copied into a string, because the next step changes the hash in the game record.
        hashes.push_back(ach_client_get_game_info(client)->hash);
    }
    EXPECT_NE(hashes[0], first);
    EXPECT_EQ(hashes[1], hashes[0]);
    EXPECT_EQ(hashes[2], first);
    EXPECT_EQ(f.lastMessage, "Hardcore disabled. Unidentified media inserted.");
    EXPECT_EQ(ach_client_get_game_info(client)->id, 42u);  // the game stays loaded
}

TEST_F(ClientTest, AbortedRequestsNeverCallBackAndANewLoadReplacesTheOld)
{
    static std::vector<std::string> calls;
    // The static outlives one run of the test, so it is emptied in case the test is repeated in
    // the same process.
    calls.clear();
    auto note = [](int result, const char*, ach_client_t*, void* tag) {
        calls.push_back(std::string(static_cast<const char*>(tag)) + ":" + std::to_string(result));
    };
    uint8_t rom[32] = {1, 2, 3};
    char login[] = "login", first[] = "first", second[] = "second", waiting[] = "waiting";

    // Answered at once: no handle to abort.
    EXPECT_EQ(ach_client_begin_login_with_password(client, "Alice", "secret", note, login), nullptr);
    EXPECT_EQ(ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom), note, first), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"login:0", "first:0"}));
    calls.clear();

    // A load given up while its game data is on the way: no callback, no session, no game.
    f.hold = true;
    // The user is signed in, so this load goes straight to requesting its game data and stops
    // there, waiting on the held reply.
    auto* handle = ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom), note, first);
    ASSERT_NE(handle, nullptr);
    ach_client_abort_async(client, handle);
    ach_client_abort_async(client, handle);  // twice is harmless
    f.release();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ach_client_get_game_info(client), nullptr);
    EXPECT_TRUE(f.postsOf("startsession").size() == 1u);  // only the first load's

    // A second load replaces the first at once; the first's late reply changes nothing.
    ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom), note, first);
    ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom), note, second);
    // The replaced load is told at once, before any reply is released. This differs from
    // ach_client_abort_async, after which the callback stays silent.
    EXPECT_EQ(calls, (std::vector<std::string>{"first:" + std::to_string(ACH_ABORTED)}));
    // The first release delivers the game data, at which the second load asks for its session and
    // that reply is held too. The second release delivers the session and completes the load.
    f.release();
    f.release();
    EXPECT_EQ(calls.back(), "second:0");
    EXPECT_EQ(calls.size(), 2u);
    calls.clear();

    // A sign-in given up takes the load waiting for it along; an aborted waiting load
    // stays silent when the sign-in then succeeds.
    ach_client_logout(client);
    handle = ach_client_begin_login_with_password(client, "Alice", "secret", note, login);
    ASSERT_NE(handle, nullptr);
    ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom), note, waiting);
    ach_client_abort_async(client, handle);
    f.release();
    // The aborted sign-in makes no callback of its own, but the load waiting on it was not aborted
    // by the host and so still gets an answer.
    EXPECT_EQ(calls, (std::vector<std::string>{"waiting:" + std::to_string(ACH_LOGIN_REQUIRED)}));
    EXPECT_EQ(ach_client_get_user_info(client), nullptr);
    calls.clear();

    ach_client_begin_login_with_password(client, "Alice", "secret", note, login);
    auto* load = ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom), note, waiting);
    ASSERT_NE(load, nullptr);
    ach_client_abort_async(client, load);
    // Counted before the release, so that the check below shows the aborted load requested no game
    // data once the sign-in went through.
    size_t sets = f.postsOf("achievementsets").size();
    f.release();
    EXPECT_EQ(calls, (std::vector<std::string>{"login:0"}));
    EXPECT_EQ(f.postsOf("achievementsets").size(), sets);

    // Destroyed with a load waiting on its game data: the load goes with the client, and
    // the late reply only frees its own data.
    ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom), note, first);
    ASSERT_EQ(f.held.size(), 1u);
    ach_client_destroy(client);
    client = nullptr;
    f.release();
    // The one entry is "login:0" from the step before, so destroying the client made no callback
    // for the load it took along.
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ClientTest, AchievementListBucketsAndSetLabels)
{
    // The demo's core set plus a bonus set (one titled, then untitled).
    std::string twoSets = kGame;
    std::string bonus = R"(,{"AchievementSetId":43,"GameId":42,"Title":"%s","Type":"bonus","ImageIconUrl":"",
"Achievements":[{"ID":201,"Title":"Bonus","Description":"b","Flags":3,"Points":1,"MemAddr":"0xH0030=1","Author":"me","BadgeName":"1","Created":1,"Modified":2,"Type":""},
{"ID":202,"Title":"Side","Description":"s","Flags":5,"Points":1,"MemAddr":"0xH0031=1","Author":"me","BadgeName":"1","Created":1,"Modified":2,"Type":""}],"Leaderboards":[]})";
    // kGame ends in "]}", which closes the list of sets and the reply. Dropping those two
    // characters leaves the core set complete, so the bonus set can follow it before the same
    // ending is put back.
    auto withBonus = [&](const std::string& title) {
        std::string b = bonus;
        b.replace(b.find("%s"), 2, title);
        return twoSets.substr(0, twoSets.size() - 2) + b + "]}";
    };
    using Row = std::tuple<std::string, uint32_t, uint8_t, uint32_t>;  // label, set, type, count
    // Copies the buckets into plain rows and then destroys the list, so callers can compare whole
    // lists without having to manage one.
    auto listed = [&](int category, int grouping) {
        std::vector<Row> rows;
        auto* list = ach_client_create_achievement_list(client, category, grouping);
        for (uint32_t i = 0; i < list->num_buckets; ++i)
            rows.emplace_back(list->buckets[i].label, list->buckets[i].subset_id, list->buckets[i].bucket_type,
                              list->buckets[i].num_achievements);
        ach_client_destroy_achievement_list(list);
        return rows;
    };

    // One set: plain labels, no set ids.
    signInAndLoad();
    // Achievements 101 and 102 are locked and 103 is unsupported, giving counts of 2 and 1. With a
    // single set the set id is reported as 0.
    EXPECT_EQ(listed(1, 1), (std::vector<Row>{{"Locked", 0, 1, 2}, {"Unsupported", 0, 3, 1}}));

    f.standard["achievementsets"] = {200, withBonus("Extras")};
    uint8_t rom[32] = {1, 2, 3};
    ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom), onDone, nullptr);
    ASSERT_EQ(f.lastResult, 0) << f.lastMessage;
    ach_client_do_frame(client);
    f.ram[0x10] = 5;
    ach_client_do_frame(client);  // 101 unlocks now
    // Grouping by progress moves 101 out of its set into a recent bucket that carries no set name
    // or id. That leaves 102 as the one locked core achievement.
    EXPECT_EQ(listed(1, 1), (std::vector<Row>{{"Recently Unlocked", 0, 5, 1},
                                              {"Demo - Locked", 42, 1, 1},
                                              {"Demo - Unsupported", 42, 3, 1},
                                              {"Extras - Locked", 43, 1, 1}}));
    // By lock state a recent unlock is just unlocked; unofficial definitions are not loaded.
    EXPECT_EQ(listed(3, 0), (std::vector<Row>{{"Demo - Locked", 42, 1, 1},
                                              {"Demo - Unsupported", 42, 3, 1},
                                              {"Demo - Unlocked", 42, 2, 1},
                                              {"Extras - Locked", 43, 1, 1}}));
    // Achievement 202 has Flags 5 and was not loaded, so the category for unofficial achievements
    // has no buckets at all.
    EXPECT_TRUE(listed(2, 1).empty());

    f.standard["achievementsets"] = {200, withBonus("")};
    ach_client_begin_identify_and_load_game(client, 7, nullptr, rom, sizeof(rom), onDone, nullptr);
    ASSERT_EQ(f.lastResult, 0) << f.lastMessage;
    // An untitled set goes by the game's title.
    auto rows = listed(1, 0);
    ASSERT_EQ(rows.size(), 3u);
    // Both sets now produce a "Demo - Locked" label, so the set id is what tells the two apart.
    EXPECT_EQ(rows[2], (Row{"Demo - Locked", 43, 1, 1}));
}

// A reference that reads fine at load time (its first byte) but comes up short in play
// is switched off then: exactly what reads it is disabled, and the rest plays on.
TEST_F(ClientTest, AShortReadInPlayDisablesExactlyWhatReadsIt)
{
    std::string game = kGame;
    // Both additions look at 0x7FF, the last byte of the fake memory, and both need 0x12 to be 1.
    // Achievement 104 reads 16 bits there and needs 0x800 too; 105 reads one byte and stays within
    // memory.
    const std::string extraAchievement =
        R"(,{"ID":104,"Title":"Edge","Description":"Reads past the end","Flags":3,"Points":1,"MemAddr":"0x 07FF=0_0xH0012=1","Author":"me","BadgeName":"00104","Created":1,"Modified":2,"Type":""})"
        R"(,{"ID":105,"Title":"Neighbour","Description":"Reads within","Flags":3,"Points":1,"MemAddr":"0xH07FF=0_0xH0012=1","Author":"me","BadgeName":"00105","Created":1,"Modified":2,"Type":""})";
    const std::string extraBoard =
        R"(,{"ID":8,"Title":"Edge board","Description":"d","Mem":"STA:0xH0020=1::CAN:0=1::SUB:0=0::VAL:0x 07FF","Format":"VALUE"})";
    // Each insertion goes just before a closing bracket, so the new entry becomes the last of its
    // list; the text therefore begins with a comma. rfind is needed for the boards because their
    // list closes nearest the end.
    game.insert(game.find("],\n\"Leaderboards\""), extraAchievement);
    game.insert(game.rfind("]}]}"), extraBoard);
    f.standard["achievementsets"] = {200, game};
    signInAndLoad();
    ach_client_game_summary_t summary;
    ach_client_get_user_game_summary(client, &summary);
    ASSERT_EQ(summary.num_core_achievements, 5u);
    EXPECT_EQ(summary.num_unsupported_achievements, 1u);  // only 0x9000 fails the one-byte check

    ach_client_do_frame(client);  // the 16-bit read at 0x7FF gets one byte of two
    ach_client_get_user_game_summary(client, &summary);
    // The count rises from 1 to 2: achievement 104 joins 103, while 105, which uses the same
    // address with a shorter read, stays in play.
    EXPECT_EQ(summary.num_unsupported_achievements, 2u);

    f.ram[0x20] = 1;  // starts both boards; the edge board would submit at once
    f.ram[0x12] = 1;  // both edge achievements would now be true
    ach_client_do_frame(client);
    ach_client_do_frame(client);
    std::vector<std::string> awarded;
    for (const std::string& p : f.postsOf("awardachievement"))
        awarded.push_back(Fake::field(p, "a"));
    EXPECT_EQ(awarded, std::vector<std::string>{"105"});
    for (const std::string& p : f.postsOf("submitlbentry"))
        EXPECT_NE(Fake::field(p, "i"), "8");
    EXPECT_EQ(count(ACH_CLIENT_EVENT_LEADERBOARD_STARTED), 1);  // the score board only
}

// A reset is where a medium swap takes effect: with another game's medium (or one that no
// game has) in the drive, the runtime stops rather than judge that game's memory.
TEST_F(ClientTest, ResetWithAnotherGamesMediumUnloadsTheGame)
{
    struct Case {
        const char* gameidReply;  // what the service says of the new medium
        bool staysLoaded;
    } cases[] = {
        {R"({"Success":true,"GameID":42})", true},
        {R"({"Success":true,"GameID":99})", false},
        {R"({"Success":true,"GameID":0})", false},
    };
    uint8_t medium = 10;
    for (const Case& c : cases) {
        signInAndLoad();
        // In hardcore a medium that no game has would switch the mode off and change the result.
        // Softcore lets all three changes return ACH_OK, so the reset alone makes the difference.
        ach_client_set_hardcore_enabled(client, 0);
        // Braced initialisers run left to right, so the passes use {10, 11}, {11, 12} and {12,
        // 13}. Contents differ each time, which gives a new hash and makes the client ask the
        // service again.
        uint8_t data[32] = {medium, ++medium};
        f.scripted["gameid"].push_back({200, c.gameidReply});
        ach_client_begin_identify_and_change_media(client, nullptr, data, sizeof(data), onDone, nullptr);
        ASSERT_EQ(f.lastResult, ACH_OK) << c.gameidReply << ": " << f.lastMessage;
        ach_client_reset(client);
        // The media change left the game loaded in all three cases; it is the reset that unloads
        // it when the service named game 99 or none.
        EXPECT_EQ(ach_client_get_game_info(client) != nullptr, c.staysLoaded) << c.gameidReply;
        ach_client_set_hardcore_enabled(client, 1);
    }
}

// A reset and a restored state both take the progress indicator down at once, not 2 s on.
TEST_F(ClientTest, ResetAndRestoreHideTheProgressIndicatorAtOnce)
{
    signInAndLoad();
    for (int restore = 0; restore < 2; ++restore) {
        // Back to 0 first, so that the rises to 3 and 4 count as new progress in the second pass
        // as well and show the indicator once.
        f.ram[0x11] = 0;
        ach_client_do_frame(client);
        f.ram[0x11] = 3;
        ach_client_do_frame(client);
        f.ram[0x11] = 4;
        ach_client_do_frame(client);
        ASSERT_EQ(count(ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW), 1) << restore;
        f.events.clear();
        // Restoring from no data stands for the restored state here: it takes the indicator down
        // just as a reset does.
        if (restore)
            ach_client_deserialize_progress_sized(client, nullptr, 0);
        else
            ach_client_reset(client);
        EXPECT_EQ(count(ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE), 1) << restore;
        // Five seconds is past the indicator's own two-second limit, so a timer left running would
        // raise a second hide event here.
        f.now += 5000;
        ach_client_idle(client);
        EXPECT_EQ(count(ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE), 1) << restore;  // not twice
        f.events.clear();
    }
}

// The measured-progress text: both numbers as grouped unsigned values, the percent form only
// from 1 %, and nothing at all before the first step.
TEST_F(ClientTest, MeasuredProgressTexts)
{
    std::string game = kGame;
    // 301 measures a 16-bit value against 5000, 302 reports in percent of 200, 303 is taken past
    // its target, and 304 stays at 0.
    const std::string extra =
        R"(,{"ID":301,"Title":"Big","Description":"d","Flags":3,"Points":1,"MemAddr":"M:0x 0040=5000","Author":"me","BadgeName":"1","Created":1,"Modified":2,"Type":""})"
        R"(,{"ID":302,"Title":"Percent","Description":"d","Flags":3,"Points":1,"MemAddr":"G:0xH0042=200","Author":"me","BadgeName":"1","Created":1,"Modified":2,"Type":""})"
        R"(,{"ID":303,"Title":"Over","Description":"d","Flags":3,"Points":1,"MemAddr":"M:0xH0043=100","Author":"me","BadgeName":"1","Created":1,"Modified":2,"Type":""})"
        R"(,{"ID":304,"Title":"None yet","Description":"d","Flags":3,"Points":1,"MemAddr":"M:0xH0044=10","Author":"me","BadgeName":"1","Created":1,"Modified":2,"Type":""})";
    game.insert(game.find("],\n\"Leaderboards\""), extra);
    f.standard["achievementsets"] = {200, game};
    signInAndLoad();
    ach_client_do_frame(client);
    // 1234 is split into a low byte of 210 and a high byte of 4, stored low byte first: 4 * 256 +
    // 210 = 1234.
    f.ram[0x40] = 1234 & 0xFF;
    f.ram[0x41] = 1234 >> 8;
    // 150 is beyond the target but does not equal it, so 303 stays locked and its progress is
    // shown capped at 100/100.
    f.ram[0x43] = 150;
    // For 302 a byte of 1 is 1/200 = 0.5 %, which gives no text, and 3 is 1.5 %, shown cut down to
    // "1%". The percent field keeps the fraction in both cases.
    struct Case {
        uint8_t percentByte;  // the value of 0x42
        uint32_t id;
        const char* text;
        float percent;
    } cases[] = {
        {1, 301, "1,234/5,000", 24.68f}, {1, 302, "", 0.5f},    {3, 302, "1%", 1.5f},
        {3, 303, "100/100", 100.0f},     {3, 304, "", 0.0f},
    };
    for (const Case& c : cases) {
        f.ram[0x42] = c.percentByte;
        ach_client_do_frame(client);
        const ach_client_achievement_t* found = nullptr;
        auto* list = ach_client_create_achievement_list(client, 1, 0);
        for (uint32_t b = 0; b < list->num_buckets; ++b)
            for (uint32_t i = 0; i < list->buckets[b].num_achievements; ++i)
                if (list->buckets[b].achievements[i]->id == c.id)
                    found = list->buckets[b].achievements[i];
        ASSERT_NE(found, nullptr) << c.id;
        // The achievement was found through the list, so its fields are read before the list is
        // destroyed.
        EXPECT_STREQ(found->measured_progress, c.text) << c.id;
        EXPECT_NEAR(found->measured_percent, c.percent, 0.01f) << c.id;
        ach_client_destroy_achievement_list(list);
    }
}

// In encore mode what the server already has stays in play when hardcore goes off.
TEST_F(ClientTest, EncoreKeepsEarnedAchievementsRunningAcrossAModeSwitch)
{
    // The plain pass runs first and expects no award. The encore pass then repeats it with the
    // same reply and memory, so the mode alone explains the difference.
    for (bool encore : {false, true}) {
        f.posts.clear();
        f.ram[0x10] = 0;
        f.standard["startsession"] = {
            200, R"({"Success":true,"HardcoreUnlocks":[{"ID":101,"When":1000}],"Unlocks":[],"ServerNow":5})"};
        ach_client_set_hardcore_enabled(client, 1);
        ach_client_set_encore_mode_enabled(client, encore ? 1 : 0);
        signInAndLoad();
        // A hardcore unlock counts for softcore too, so without encore 101 stays off after the
        // switch. With encore it is still running and awards again once 0x10 goes from 0 to 5.
        ach_client_set_hardcore_enabled(client, 0);
        ach_client_do_frame(client);
        f.ram[0x10] = 5;
        ach_client_do_frame(client);
        EXPECT_EQ(f.postsOf("awardachievement").size(), encore ? 1u : 0u) << "encore " << encore;
    }
}

// A restored state puts the running leaderboard's tracker back on the value it had then.
TEST_F(ClientTest, RestoreGivesTheTrackerTheStoredValue)
{
    signInAndLoad();
    ach_client_do_frame(client);
    f.ram[0x20] = 1;  // start
    f.ram[0x23] = 10;
    ach_client_do_frame(client);
    ASSERT_EQ(f.trackerTexts, std::vector<std::string>{"000010"});
    std::vector<uint8_t> blob(ach_client_progress_size(client));
    ASSERT_EQ(ach_client_serialize_progress_sized(client, blob.data(), blob.size()), 0);
    // The live value moves on to 20 and is not put back before the restore, so a tracker text of
    // "000010" can come from the saved state alone.
    f.ram[0x23] = 20;
    ach_client_do_frame(client);
    f.trackerTexts.clear();
    f.events.clear();
    ASSERT_EQ(ach_client_deserialize_progress_sized(client, blob.data(), blob.size()), 0);
    EXPECT_EQ(f.trackerTexts, std::vector<std::string>{"000010"});
    // The attempt goes on across the restore; the host must not be told that it failed.
    EXPECT_EQ(count(ACH_CLIENT_EVENT_LEADERBOARD_FAILED), 0);
}

// Frames only work while something is left to judge: the last unlock, or leaderboards
// switched off with hardcore, leave nothing, and saved progress holds only what still runs.
TEST_F(ClientTest, NothingLeftToJudgeAfterTheLastUnlock)
{
    const char* oneAchievement = R"({"Success":true,"GameId":43,"Title":"One","ConsoleId":7,"ImageIconUrl":"http://127.0.0.1/Images/000043.png","Sets":[{"AchievementSetId":43,"GameId":43,"Title":"One","Type":"core","ImageIconUrl":"http://127.0.0.1/Images/000043.png","Achievements":[
{"ID":201,"Title":"Only","Description":"Reach five","Flags":3,"Points":5,"MemAddr":"0xH0010=5","Author":"me","BadgeName":"00201","Created":1,"Modified":2,"Type":""}],"Leaderboards":[]}]})";
    const char* oneBoard = R"({"Success":true,"GameId":44,"Title":"Board","ConsoleId":7,"ImageIconUrl":"http://127.0.0.1/Images/000044.png","Sets":[{"AchievementSetId":44,"GameId":44,"Title":"Board","Type":"core","ImageIconUrl":"http://127.0.0.1/Images/000044.png","Achievements":[],
"Leaderboards":[{"ID":9,"Title":"Score","Description":"d","Mem":"STA:0xH0020=1::CAN:0xH0021=1::SUB:0xH0022=1::VAL:0xH0023","Format":"SCORE","LowerIsBetter":false,"Hidden":false}]}]})";

    f.standard["achievementsets"] = {200, oneAchievement};
    signInAndLoad();
    for (int i = 0; i < 3; ++i)
        ach_client_do_frame(client);
    EXPECT_EQ(ach_client_is_processing_required(client), 1);
    // Taken while the achievement is still running, as the size to compare with after the unlock.
    size_t running = ach_client_progress_size(client);
    f.ram[0x10] = 5;
    ach_client_do_frame(client);
    ASSERT_EQ(count(ACH_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED), 1);
    EXPECT_EQ(ach_client_is_processing_required(client), 0);
    EXPECT_LT(ach_client_progress_size(client), running);  // the unlocked one is no longer saved
    ach_client_set_hardcore_enabled(client, 0);  // earned in hardcore: softcore has it too
    EXPECT_EQ(ach_client_is_processing_required(client), 0);
    // The same 0-to-5 change that unlocked the achievement is repeated in softcore, and the
    // trigger count has to stay at 1.
    f.ram[0x10] = 0;
    ach_client_do_frame(client);
    f.ram[0x10] = 5;
    ach_client_do_frame(client);
    EXPECT_EQ(count(ACH_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED), 1);

    ach_client_unload_game(client);
    // The board counts as something to judge just while hardcore is on, so the mode must be back
    // on before this load.
    ach_client_set_hardcore_enabled(client, 1);
    f.standard["achievementsets"] = {200, oneBoard};
    f.lastResult = 1;
    uint8_t rom[32] = {4, 5, 6};
    ach_client_begin_identify_and_load_game(client, 7, "board.nes", rom, sizeof(rom), onDone, nullptr);
    ASSERT_EQ(f.lastResult, 0) << f.lastMessage;
    EXPECT_EQ(ach_client_is_processing_required(client), 1);
    ach_client_set_hardcore_enabled(client, 0);
    EXPECT_EQ(ach_client_is_processing_required(client), 0);
    ach_client_set_hardcore_enabled(client, 1);
    EXPECT_EQ(ach_client_is_processing_required(client), 1);
}

// The game's summary is its core set's alone: a bonus set beside it has a summary of its
// own. Beaten is every progression achievement and one win condition unlocked (at the
// later of the two); completed is every core achievement unlocked (at the last).
TEST_F(ClientTest, GameSummaryCoversTheCoreSetAndABonusSetHasItsOwn)
{
    // The core points are 4 + 6 = 10 and the bonus set holds 10 as well, so a summary that mixed
    // the sets would show 20 points and three achievements.
    const std::string sets = R"({"Success":true,"GameId":42,"Title":"Demo","ConsoleId":7,"ImageIconUrl":"","Sets":[
{"AchievementSetId":42,"GameId":42,"Title":"Demo","Type":"core","ImageIconUrl":"","Achievements":[
{"ID":301,"Title":"Halfway","Description":"d","Flags":3,"Points":4,"MemAddr":"0xH0010=1","Author":"me","BadgeName":"1","Created":1,"Modified":2,"Type":"progression"},
{"ID":302,"Title":"The end","Description":"d","Flags":3,"Points":6,"MemAddr":"0xH0011=1","Author":"me","BadgeName":"1","Created":1,"Modified":2,"Type":"win_condition"}],"Leaderboards":[]},
{"AchievementSetId":43,"GameId":42,"Title":"Extras","Type":"bonus","ImageIconUrl":"","Achievements":[
{"ID":401,"Title":"Extra","Description":"d","Flags":3,"Points":10,"MemAddr":"0xH0012=1","Author":"me","BadgeName":"1","Created":1,"Modified":2,"Type":""}],"Leaderboards":[]}]})";
    struct Case {
        const char* unlocks;
        uint32_t coreUnlocked;
        int64_t beaten, completed, bonusCompleted;
    };
    // The second case lists the win condition first and unlocks it earlier, so beaten has to be
    // the later time, 2500, whatever the order. The first also dates the bonus unlock at 3000,
    // which must not reach the core set's completed time.
    const Case cases[] = {
        {R"([{"ID":301,"When":1000},{"ID":302,"When":2000},{"ID":401,"When":3000}])", 2, 2000, 2000, 3000},
        {R"([{"ID":302,"When":1500},{"ID":301,"When":2500}])", 2, 2500, 2500, 0},
        {R"([{"ID":302,"When":1500}])", 1, 0, 0, 0},  // the progression achievement is missing
    };
    EXPECT_EQ(ach_client_has_achievements(client), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unlocks);
        f.standard["achievementsets"] = {200, sets};
        f.standard["startsession"] = {
            200, std::string(R"({"Success":true,"HardcoreUnlocks":)") + c.unlocks + R"(,"Unlocks":[],"ServerNow":5})"};
        ach_client_set_hardcore_enabled(client, 1);
        signInAndLoad();
        EXPECT_EQ(ach_client_has_achievements(client), 1);
        ach_client_game_summary_t core;
        ach_client_get_user_game_summary(client, &core);
        EXPECT_EQ(core.num_core_achievements, 2u);
        EXPECT_EQ(core.points_core, 10u);
        EXPECT_EQ(core.num_unlocked_achievements, c.coreUnlocked);
        EXPECT_EQ(core.beaten_time, c.beaten);
        EXPECT_EQ(core.completed_time, c.completed);

        // Looked up again on each pass, because the game was loaded anew and a pointer from the
        // previous load should not be reused.
        const ach_client_subset_t* bonus = ach_client_get_subset_info(client, 43);
        ASSERT_NE(bonus, nullptr);
        ach_client_game_summary_t extra;
        ach_client_subset_get_user_game_summary(client, bonus, &extra);
        EXPECT_EQ(extra.num_core_achievements, 1u);
        EXPECT_EQ(extra.points_core, 10u);
        EXPECT_EQ(extra.beaten_time, 0);  // no progression or win condition to beat
        EXPECT_EQ(extra.completed_time, c.bonusCompleted);
    }
}
