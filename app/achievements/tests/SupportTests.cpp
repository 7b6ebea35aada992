// Transport safety rules, log masking, the pending-submission file, settings, sounds and
// the token stores.
#include "emukit/testing/ProcessFolder.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "achievements/api/Api.hpp"
#include "app/achievements/RAImages.hpp"
#include "platform/ImageCodec.hpp"
#include "platform/Files.hpp"
#include "app/achievements/Support.hpp"
#include "platform/Files.hpp"
#include "platform/HTTPClient.hpp"
#include "platform/Threads.hpp"
#include "platform/UserDefaults.hpp"
#include "FakeServer.hpp"
#include "emukit/testing/WaitOnProgress.hpp"

using namespace achievements;
using vantile::platform::HTTPClient;
using vantile::platform::HTTPRequest;
namespace fs = std::filesystem;

namespace {

// Every test, and runAlone below, passes a name of its own, so what one leaves on disk does not
// meet what another expects to find.
fs::path tempFolder(const std::string& name)
{
    return vantile::test::scratchFolder("vantile-ra-" + name);
}

// Only the permission bits are kept: a regular private file has the mode 0100600, and 0100600 &
// 0777 gives 0600. The struct starts zeroed, so a file that is not there gives 0 and fails the
// comparison with 0600.
int mode(const fs::path& p)
{
    struct stat st{};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

// One fake server serves all the steps, and both its list of requests and its script carry over
// from one to the next. The order therefore matters: the login2 list has to be empty after the TLS
// attempt and to hold exactly one entry after the POST.
TEST(RATransport, SafetyRulesAndFailuresGiveMinusTwo)
{
    FakeServer server;
    ASSERT_TRUE(server.ok()) << "python3 is needed for the fake service";

    // A host without a scheme is reached over https: against the plain-HTTP fake the
    // TLS handshake fails, so no HTTP answer comes.
    vantile::ach::ach_api_request_t request;
    vantile::ach::ach_api_login_request_t params{"alice", "tok", nullptr};
    std::string bare = "127.0.0.1:" + std::to_string(server.port());
    vantile::ach::ach_api_host_t host{bare.c_str(), nullptr};
    ASSERT_EQ(vantile::ach::ach_api_init_login_request_hosted(&request, &params, &host), 0);
    // Copied into a string of its own, because the request is destroyed on the next line while the
    // address is still needed for the send.
    std::string url = request.url;
    vantile::ach::ach_api_destroy_request(&request);
    // rfind with position 0 can only match at the very start, so this is a "starts with" check;
    // the agent check further down uses the same form.
    EXPECT_EQ(url.rfind("https://127.0.0.1:", 0), 0u) << url;
    auto overTls = RANetwork::shared().sendAndWait(url, "r=login2&u=alice&t=tok", std::nullopt);
    EXPECT_EQ(overTls.first, -2);
    EXPECT_TRUE(server.requests("login2").empty());

    // Plain http to another machine is refused before anything is sent.
    std::string why;
    EXPECT_FALSE(vantile::platform::httpURLAllowed("http://192.0.2.7/dorequest.php", true, &why));
    // The host has to be compared whole: this one begins with the loopback address but names
    // another machine.
    EXPECT_FALSE(vantile::platform::httpURLAllowed("http://127.0.0.1.example.com/x", true, &why));
    // Everything before the @ is user information, so the host here is example.com and not
    // 127.0.0.1.
    EXPECT_FALSE(vantile::platform::httpURLAllowed("http://127.0.0.1@example.com/x", true, &why));
    EXPECT_FALSE(vantile::platform::httpURLAllowed("ftp://127.0.0.1/x", true, &why));
    // The second argument lets plain http through for loopback hosts and nothing more: the same
    // localhost address passes with true and is refused with false, while https passes with false.
    EXPECT_TRUE(vantile::platform::httpURLAllowed("http://localhost:8/x", true, &why));
    EXPECT_TRUE(vantile::platform::httpURLAllowed("http://[::1]:8/x", true, &why));
    EXPECT_FALSE(vantile::platform::httpURLAllowed("http://localhost:8/x", false, &why));
    EXPECT_TRUE(vantile::platform::httpURLAllowed("https://example.org/x", false, &why));
    auto refused = RANetwork::shared().sendAndWait("http://192.0.2.7/dorequest.php", "r=ping", std::nullopt);
    EXPECT_EQ(refused.first, -2);

    // Headers: a POST carries the form type and our agent.
    auto post = RANetwork::shared().sendAndWait(server.host() + "/dorequest.php", "r=login2&u=alice&p=secret",
                                                std::nullopt);
    EXPECT_EQ(post.first, 200);
    auto seen = server.requests("login2");
    // An ASSERT, since the lines after it index seen[0]. The count also shows that the earlier
    // attempt over https left no request behind.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["_type"], "application/x-www-form-urlencoded");
    std::string agent = seen[0]["_agent"];
    EXPECT_EQ(agent.rfind("Vantile/", 0), 0u) << agent;
    EXPECT_NE(agent.find("(Linux "), std::string::npos);
    EXPECT_NE(agent.find(") achruntime/"), std::string::npos);

    // A reply slower than the time-out, and a closed port, give no HTTP answer.
    server.control({{"script", {{"ping", {{{"delay", 5}, {"body", "{}"}}}}}}});
    HTTPRequest slow;
    slow.url = server.host() + "/dorequest.php";
    slow.post = "r=ping";
    slow.timeout = 0.3;
    slow.allowLoopbackHTTP = true;
    EXPECT_EQ(HTTPClient::shared().get(slow).outcome, vantile::platform::HTTPResponse::Outcome::timedOut);

    // The port stays 0 in the zeroed address, so the system picks a free one at bind and
    // getsockname reads back which. The socket never listens and is then closed, which leaves a
    // port number where a connection is refused.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    // The port is held in network byte order and has to be turned round before it is written into
    // an address as text.
    int closedPort = ntohs(addr.sin_port);
    close(s);
    auto closed = RANetwork::shared().sendAndWait("http://127.0.0.1:" + std::to_string(closedPort) + "/dorequest.php",
                                                  "r=ping", std::nullopt);
    EXPECT_EQ(closed.first, -2);

    // A capped body fails rather than growing without bound.
    server.control({{"script", {{"ping", {{{"body", std::string(5000, 'x')}}}}}}});
    HTTPRequest capped;
    capped.url = server.host() + "/dorequest.php";
    capped.post = "r=ping";
    capped.maxBody = 1000;
    capped.allowLoopbackHTTP = true;
    EXPECT_EQ(HTTPClient::shared().get(capped).outcome, vantile::platform::HTTPResponse::Outcome::tooLarge);

    // As the program ends, a get() waiting for a slow answer gives up at once rather
    // than hold the exit (the answer would come after 2 s, within the 60-s limit), and
    // gets wait for their answers again once the flag is cleared.
    server.control({{"script", {{"ping", {{{"delay", 2}, {"body", "{}"}}}}}}});
    // A copy of `slow` keeps the address, the form body and the loopback permission. With the
    // limit raised to 60 seconds, the 2-second delay cannot end as a time-out, so the outcome can
    // only come from the ending flag.
    HTTPRequest waiting = slow;
    waiting.timeout = 60;
    HTTPClient::setEnding(true);
    auto abandoned = HTTPClient::shared().get(waiting);
    // The flag belongs to the whole process and not to one request. Left set, it would make the
    // gets of later tests give up as well.
    HTTPClient::setEnding(false);
    EXPECT_EQ(abandoned.outcome, vantile::platform::HTTPResponse::Outcome::transport);
    auto after = HTTPClient::shared().get(waiting);
    EXPECT_TRUE(after.ok()) << after.error;
}

TEST(RALog, MasksEverySecretAndKeepsTheFilePrivate)
{
    struct Case {
        std::string in, out;
    };
    // The three bytes are the UTF-8 form of the ellipsis character, which stands in the log where
    // a secret was.
    const std::string e = "\xE2\x80\xA6";
    // Only the whole names p and t are masked: "tp", "pt" and "at" contain the letters and keep
    // their values. The second row repeats t to show that masking does not stop at the first
    // match, and the last covers a Token inside a JSON reply.
    const Case cases[] = {
        {"r=login2&u=alice&p=secret", "r=login2&u=alice&p=" + e},
        {"r=ping&u=alice&t=tok1&g=5&t=tok2", "r=ping&u=alice&t=" + e + "&g=5&t=" + e},
        {"https://h/dorequest.php?r=x&t=abc&tp=keep", "https://h/dorequest.php?r=x&t=" + e + "&tp=keep"},
        {"r=x&pt=keep&at=keep", "r=x&pt=keep&at=keep"},
        {R"({"Success":true,"Token":"abc","User":"a"})", R"({"Success":true,"Token":")" + e + R"(","User":"a"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RALog::redacted(c.in), c.out) << c.in;

    fs::path dir = tempFolder("log");
    fs::path file = dir / "ra.log";
    setenv("VANTILE_RA_LOG", file.c_str(), 1);
    // The variable alone changes nothing in a running process; reload is what makes the log take
    // up the new setting, which is why each change of the variable here is followed by it.
    RALog::reload();
    EXPECT_TRUE(RALog::enabled());
    RALog::verbose([] { return std::string("hello"); });
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // The text is looked for with a space in front of it, which leaves room for whatever the log
    // puts at the start of a line.
    EXPECT_NE(line.find(" hello"), std::string::npos);
    EXPECT_EQ(mode(file), 0600);
    unsetenv("VANTILE_RA_LOG");
    RALog::reload();
    bool built = false;
    // The message is passed as a function so that its text is built only when the log is on. With
    // the log off the function must not run at all, and `built` records whether it did.
    RALog::verbose([&] {
        built = true;
        return std::string();
    });
    EXPECT_FALSE(built);
}

// An address that does not parse is answered at once with -2 and "Bad address", and the
// log stays empty: nothing was sent, so there is no request line or failure to write.
TEST(RALog, AnAddressThatDoesNotParseIsAnsweredAtOnceAndNotLogged)
{
    fs::path dir = tempFolder("badaddress");
    fs::path file = dir / "ra.log";
    setenv("VANTILE_RA_LOG", file.c_str(), 1);
    RALog::reload();
    // Three ways to have no usable address: no scheme at all, nothing at all, and a separator with
    // an empty scheme in front of it.
    for (const char* url : {"not a url", "", "://nowhere"}) {
        SCOPED_TRACE(url);
        bool ran = false;
        int status = 0;
        std::vector<uint8_t> body;
        // The completion writes to locals of this loop pass by reference. That holds only because
        // it runs before send returns, which the check of `ran` confirms.
        RANetwork::shared().send(url, std::string("r=ping"), std::nullopt, [&](int s, std::vector<uint8_t> b) {
            ran = true;
            status = s;
            body = std::move(b);
        });
        EXPECT_TRUE(ran) << "the completion runs before send returns";
        EXPECT_EQ(status, -2);
        EXPECT_EQ(std::string(body.begin(), body.end()), "Bad address");
    }
    unsetenv("VANTILE_RA_LOG");
    RALog::reload();
    std::error_code ec;
    // Both outcomes count as an empty log: the file was never made, or it was made when the log
    // was switched on and nothing was written to it.
    EXPECT_TRUE(!fs::exists(file) || fs::file_size(file, ec) == 0) << "the log holds lines";
}

// Waited seconds and volumes are logged so that they read back exactly.
TEST(RALog, NumbersReadBackExactlyWithAPoint)
{
    // Adding 0.1 three times in binary floating point gives 0.30000000000000004 and not 0.3. A
    // format with fewer digits would print both as 0.3, and the logged number would no longer read
    // back as the value that was used.
    double waited = 0;
    for (int i = 0; i < 3; ++i)
        waited += 0.1;
    struct Case {
        double value;
        // Whole numbers keep a ".0", and the others use the shortest digits that lead back to the
        // same double: 0.7 and not 0.69999999999999996.
        const char* text;
    } cases[] = {{0.0, "0.0"}, {4.0, "4.0"}, {1.0, "1.0"}, {0.7, "0.7"}, {0.3, "0.3"}, {waited, "0.30000000000000004"}};
    for (const Case& c : cases)
        EXPECT_EQ(RALog::decimal(c.value), c.text) << c.text;
}

TEST(RAPending, FileIsPrivateAtomicAndSurvivesDamage)
{
    fs::path dir = tempFolder("pending");
    PendingSubmissions::setFile(dir / "pending.json");
    // The values stand in the order user, kind, id, score, hardcore, hash, when, as the JSON line
    // further down spells out for `b`.
    PendingSubmission a{"alice", 0, 9001, 0, true, "abc", 1700000000};
    PendingSubmission b{"alice", 1, 7, 50, true, "abc", 1700000001};
    PendingSubmissions::add(a);
    PendingSubmissions::add(b);
    PendingSubmissions::add(a);  // once only
    EXPECT_EQ(PendingSubmissions::all(), (std::vector<PendingSubmission>{a, b}));
    EXPECT_EQ(mode(dir / "pending.json"), 0600);
    // The user is matched ignoring case, so "Alice" takes out the entry stored as "alice". Kind,
    // id and hash pick the entry; score and time are not asked for.
    PendingSubmissions::remove("Alice", 0, 9001, "abc");
    EXPECT_EQ(PendingSubmissions::all(), (std::vector<PendingSubmission>{b}));

    // The text breaks off in the middle of the array, so it is not JSON as a whole and the list
    // comes back empty instead of the call failing. The unnamed stream closes at the end of the
    // statement, so the file is complete before it is read.
    std::ofstream(dir / "pending.json") << R"([{"user":"alice","kind":9},{"bad":1},3,)";
    EXPECT_TRUE(PendingSubmissions::all().empty());
    // Here the array is well formed and one entry is not. The damaged entry is dropped by itself,
    // and its good neighbour is kept.
    std::ofstream(dir / "pending.json") << R"([{"user":"alice","kind":1,"id":7,"score":50,"hardcore":true,"hash":"abc","when":1700000001},{"user":2}])";
    EXPECT_EQ(PendingSubmissions::all(), (std::vector<PendingSubmission>{b}));
    // Takes the test's file away again, so that later tests in the same process do not work on it.
    PendingSubmissions::setFile(std::nullopt);
}

TEST(RASettings, DefaultsClampingAndChangeNotice)
{
    fs::path dir = tempFolder("settings");
    vantile::platform::UserDefaults defaults(dir / "settings.json");
    // The settings hold a pointer to an object local to this test, which is why the last line sets
    // it back to null before `defaults` goes out of scope.
    RetroAchievementsSettings::setDefaults(&defaults);
    EXPECT_TRUE(RetroAchievementsSettings::enabled());
    EXPECT_FALSE(RetroAchievementsSettings::hardcore());
    EXPECT_FALSE(RetroAchievementsSettings::encore());
    for (bool on : {RetroAchievementsSettings::popups(), RetroAchievementsSettings::gameMessage(),
                    RetroAchievementsSettings::indicators(), RetroAchievementsSettings::leaderboardMessages(),
                    RetroAchievementsSettings::sounds(), RetroAchievementsSettings::showInfoPanel()})
        EXPECT_TRUE(on);
    // A number in the store counts as a switch too: 0 reads as off.
    defaults.set("RetroAchievements Indicators", 0);
    EXPECT_FALSE(RetroAchievementsSettings::indicators());
    EXPECT_DOUBLE_EQ(RetroAchievementsSettings::soundVolume(), 0.7);
    EXPECT_DOUBLE_EQ(RetroAchievementsSettings::rarePercent(), 10.0);
    EXPECT_EQ(RetroAchievementsSettings::popupPosition(), RAPopupPosition::topCenter);
    EXPECT_FALSE(RetroAchievementsSettings::username());
    defaults.set("RetroAchievements Popup Position", "middle");
    // A stored name that is none of the six positions is not an error; the default position is
    // used instead.
    EXPECT_EQ(RetroAchievementsSettings::popupPosition(), RAPopupPosition::topCenter);
    // The observer is added only now, so the direct writes to the store above do not count. The
    // two volume writes below are the ones expected in `notices`.
    int notices = 0;
    int token = RetroAchievementsSettings::observeChanges([&] { ++notices; });
    // Volumes are clamped to the range 0 to 1 as they are set: -0.5 becomes 0.0, and 1.5 becomes
    // 1.0.
    RetroAchievementsSettings::setSoundVolume(-0.5);
    EXPECT_DOUBLE_EQ(RetroAchievementsSettings::soundVolume(), 0.0);
    RetroAchievementsSettings::setSoundVolume(1.5);
    EXPECT_DOUBLE_EQ(RetroAchievementsSettings::soundVolume(), 1.0);
    // Runs whatever is queued for the UI thread before counting, so the total is right whether a
    // notice came at once or was queued.
    vantile::platform::mainExecutor().drain();
    EXPECT_EQ(notices, 2);
    // The observer refers to a local counter, so it has to be gone before the test returns.
    RetroAchievementsSettings::stopObserving(token);
    RetroAchievementsSettings::setDefaults(nullptr);
}

TEST(RASettings, PopupPositionsNamesAndCorners)
{
    // The rows have to stand in the order of allPopupPositions, because the loop below pairs them
    // by index alone. A new position needs a new row here and a new count at the end. The two
    // centre positions are neither left nor right.
    struct Case {
        const char* raw;
        const char* title;
        bool top, left, right;
    } cases[] = {
        {"topLeft", "Top Left", true, true, false},          {"topCenter", "Top Center", true, false, false},
        {"topRight", "Top Right", true, false, true},        {"bottomLeft", "Bottom Left", false, true, false},
        {"bottomCenter", "Bottom Center", false, false, false}, {"bottomRight", "Bottom Right", false, false, true},
    };
    fs::path dir = tempFolder("positions");
    vantile::platform::UserDefaults defaults(dir / "settings.json");
    RetroAchievementsSettings::setDefaults(&defaults);
    int i = 0;
    for (RAPopupPosition p : allPopupPositions) {
        const Case& c = cases[i++];
        EXPECT_STREQ(rawValue(p), c.raw);
        EXPECT_STREQ(title(p), c.title);
        EXPECT_EQ(isTop(p), c.top) << c.raw;
        EXPECT_EQ(isLeft(p), c.left) << c.raw;
        EXPECT_EQ(isRight(p), c.right) << c.raw;
        RetroAchievementsSettings::setPopupPosition(p);
        // The store has to hold the name and not a number: it is read directly here, and then
        // through the settings on the next line to show the round trip.
        EXPECT_EQ(defaults.string("RetroAchievements Popup Position"), std::optional<std::string>(c.raw));
        EXPECT_EQ(RetroAchievementsSettings::popupPosition(), p);
    }
    EXPECT_EQ(i, 6);
    // Lets notices that are still queued run while the settings have a store behind them.
    vantile::platform::mainExecutor().drain();
    RetroAchievementsSettings::setDefaults(nullptr);
}

// A write on the UI thread is announced before the setter returns; one from another
// thread on the UI thread's next pass.
TEST(RASettings, ChangeNoticeComesOnTheUIThread)
{
    fs::path dir = tempFolder("settings-notice");
    vantile::platform::UserDefaults defaults(dir / "settings.json");
    RetroAchievementsSettings::setDefaults(&defaults);
    vantile::platform::mainExecutor().drain();  // this thread is the UI thread from here on
    int notices = 0;
    std::thread::id heardOn;
    int token = RetroAchievementsSettings::observeChanges([&] {
        ++notices;
        heardOn = std::this_thread::get_id();
    });
    RetroAchievementsSettings::setHardcore(true);
    // No drain comes before this check: the notice has to have arrived inside setHardcore itself.
    EXPECT_EQ(notices, 1);
    // The join makes sure the write is finished, so a count that is still 1 on the next line means
    // the notice is waiting in the queue and not that the write has yet to happen.
    std::thread([] { RetroAchievementsSettings::setEncore(true); }).join();
    EXPECT_EQ(notices, 1);
    vantile::platform::mainExecutor().drain();
    EXPECT_EQ(notices, 2);
    // `heardOn` holds the thread of the latest notice, the one caused by the other thread's write,
    // so this shows that it was handed over and not run where the write took place.
    EXPECT_EQ(heardOn, std::this_thread::get_id());
    RetroAchievementsSettings::stopObserving(token);
    RetroAchievementsSettings::setDefaults(nullptr);
}

namespace {
// Writes a mono WAV of 16-bit samples at 22050 per second: a 44-byte header put together by hand,
// then a plain square wave.
void writeWav(const fs::path& file, int frames)
{
    std::vector<uint8_t> data;
    // WAV numbers are stored lowest byte first: 22050 is 0x5622 and goes out as 22 56 00 00.
    // Shifting the bytes out gives this order on any machine.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        data.push_back(static_cast<uint8_t>(v));
        data.push_back(static_cast<uint8_t>(v >> 8));
    };
    data.insert(data.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out the 8 bytes of its own tag and length, so it is the 44-byte header
    // less 8, plus two bytes a frame. For 110250 frames that is 36 + 220500 = 220536.
    u32(36 + frames * 2);
    data.insert(data.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format block in order: its length of 16, PCM, one channel, the sample rate, bytes per
    // second (22050 * 2 = 44100), bytes per frame and bits per sample. The values depend on each
    // other and have to change together.
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    data.insert(data.end(), {'d', 'a', 't', 'a'});
    u32(frames * 2);
    // The sign flips every 25 samples, so a full wave takes 50 and the tone is 22050 / 50 = 441
    // Hz.
    for (int i = 0; i < frames; ++i)
        u16(static_cast<uint16_t>((i / 25) % 2 ? 6000 : -6000));
    // Opening a stream for writing does not create missing folders, so the bundle's folders are
    // made first.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}
}  // namespace

namespace {
// Runs one test again in a fresh process (with `variable` set), for tests that need
// devices or buses of their own; returns its output.
std::string runAlone(const std::string& filter, const std::string& prefix, int* status)
{
    char exe[4096] = {};
    // readlink does not end the text with a zero byte, so its return value is used as the length
    // below; a failure gives an empty program name.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    fs::path out = tempFolder("child") / "out.txt";
    // The prefix stands in front of the program as NAME=value words, so the shell sets those
    // variables for the child only and this process keeps its own environment.
    std::string command = prefix + " " + std::string(exe, n > 0 ? n : 0) + " --gtest_filter=" + filter + " >" +
                          out.string() + " 2>&1";
    // The child runs one test of this program: a shard number handed down would leave it none.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    *status = std::system(command.c_str());
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

// SDL's dummy driver opens one output device per process: the sounds get a process of
// their own.
TEST(RASounds, OverlapUnderDummyAudioAndMissingBundleIsQuiet)
{
    // The same test body runs in both processes, and the variable tells them apart. Without it the
    // child would start a child of its own, and so on without end.
    if (!std::getenv("VANTILE_SOUNDS_ALONE")) {
        int status = 0;
        std::string output = runAlone("RASounds.*", "VANTILE_SOUNDS_ALONE=1 SDL_AUDIODRIVER=dummy", &status);
        EXPECT_EQ(status, 0) << output;
        // An exit status of 0 alone could also mean that the filter matched nothing. The text asks
        // for exactly one test, so a second test in the RASounds group would need a change here.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    fs::path dir = tempFolder("sounds");
    RASounds::shared().setBundleFolder(dir / "None.bundle");
    EXPECT_FALSE(RASounds::shared().play(vantile::session::RASound::achievement, 0.5));
    EXPECT_FALSE(RASounds::shared().play(vantile::session::RASound::rare, 0.5));

    // 22050 * 5 frames last five seconds, long enough for all the sounds started below to be still
    // playing when they are counted.
    for (const char* name : {"achievement", "rare", "mastery"})
        writeWav(dir / "Achievements.bundle" / "Sounds" / (std::string(name) + ".wav"), 22050 * 5);
    RASounds::shared().setBundleFolder(dir / "Achievements.bundle");
    // The file exists this time, so the refusal comes from the volume of 0. Nothing starts, and
    // the counts below leave this call out.
    EXPECT_FALSE(RASounds::shared().play(vantile::session::RASound::rare, 0.0));
    ASSERT_TRUE(RASounds::shared().play(vantile::session::RASound::achievement, 0.5));
    ASSERT_TRUE(RASounds::shared().play(vantile::session::RASound::rare, 0.3));
    // Five-second sounds: both still sound together.
    EXPECT_EQ(RASounds::shared().playing(), 2);
    // A sound played again and again overlaps itself from the one copy of its file: a
    // session's unlocks do not each keep a copy in memory.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(RASounds::shared().play(vantile::session::RASound::achievement, 0.2)) << i;
    // The two sounds from before plus the 20 repeats.
    EXPECT_EQ(RASounds::shared().playing(), 22);
    // Files are loaded when they are first played: achievement and rare are, while mastery lies in
    // the bundle unused and does not count.
    EXPECT_EQ(RASounds::shared().loaded(), 2);
}

TEST(RATokenStore, MemoryStoreSharesOneTokenPerName)
{
    MemoryTokenStore store;
    EXPECT_TRUE(store.setToken("one", "Alice"));
    // The name differs from the first only in case, so this replaces the token instead of adding a
    // second one.
    EXPECT_TRUE(store.setToken("two", "alice"));
    EXPECT_EQ(store.token("ALICE"), "two");
    store.removeToken("Alice");
    EXPECT_FALSE(store.token("alice"));
}

// The secret service on a private session bus with an unlocked keyring of its own.
TEST(RATokenStore, SecretServiceOnAPrivateBus)
{
    if (std::getenv("VANTILE_PRIVATE_KEYRING")) {
        // This branch runs in the child, inside the private bus; the rest of the test is the
        // parent that sets the bus up.
        SecretServiceTokenStore store;
        ASSERT_TRUE(store.setToken("first", "Alice"));
        ASSERT_TRUE(store.setToken("second", "ALICE"));
        EXPECT_EQ(store.token("alice"), "second");
        store.removeToken("alice");
        EXPECT_FALSE(store.token("Alice"));
        return;
    }
    if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0)
        GTEST_SKIP() << "dbus-run-session and gnome-keyring-daemon are needed";
    fs::path home = tempFolder("keyring");
    // The keyring's control socket lives in the runtime folder, and a socket's path is
    // limited to 107 bytes: under a deep build folder the test's own folder is too long.
    char runtimeTemplate[] = "/tmp/vantile-kr-XXXXXX";
    // mkdtemp writes the final name over the X letters, so the template has to be a writable
    // array, and the path is read from it only after the call.
    ASSERT_NE(mkdtemp(runtimeTemplate), nullptr);
    const fs::path runtime = runtimeTemplate;
    // The destructor removes the folder however the test ends from here on, a failed ASSERT
    // included. It passes an error code so that a failed removal does not throw out of a
    // destructor.
    struct Remove {
        fs::path path;
        ~Remove() { std::error_code ec; fs::remove_all(path, ec); }
    } removeRuntime{runtime};
    // Zero-filled and read with one byte to spare, so the path always ends in a zero byte and can
    // be used as a plain C string in the command.
    char exe[4096] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    // Home, data and runtime folders all point away from the user's own, so the daemon starts a
    // new keyring. Within the bus session the daemon is unlocked first, and then this program runs
    // again with the variable that picks the child's branch. The limit of 60 seconds ends a
    // session that hangs.
    std::string command = "cd " + home.string() + " && HOME=" + home.string() + " XDG_DATA_HOME=" + home.string() +
                          " XDG_RUNTIME_DIR=" + runtime.string() +
                          " VANTILE_PRIVATE_KEYRING=1 timeout 60 dbus-run-session -- sh -c "
                          "'echo -n x | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; " +
                          std::string(exe) + " --gtest_filter=RATokenStore.SecretServiceOnAPrivateBus' >" +
                          (home / "out.txt").string() + " 2>&1";
    // The child runs one test of this program: a shard number handed down would leave it none.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    int status = std::system(command.c_str());
    std::ifstream in(home / "out.txt");
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(RAImages, OneDownloadForConcurrentLoadsThenMemoryAndDisk)
{
    FakeServer server;
    ASSERT_TRUE(server.ok());
    fs::path dir = tempFolder("images");
    RAImages images(dir);
    std::string url = server.host() + "/Images/000042.png";
    std::vector<int> order;
    RAImages::Image first, second;
    // Both loads are asked for before the main executor is drained, so the second finds the first
    // still under way and has to join it.
    images.load(url, [&](RAImages::Image i) { order.push_back(1), first = i; });
    images.load(url, [&](RAImages::Image i) { order.push_back(2), second = i; });
    // Completions arrive through the main executor, so the condition drains it on each pass before
    // it looks. Waiting without draining would never see them.
    vantile::test::waitUntil([&] { return vantile::platform::mainExecutor().drain(), !(order.size() < 2); });
    ASSERT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->width, 2);
    HTTPRequest hits;
    hits.url = server.host() + "/hits";
    hits.allowLoopbackHTTP = true;
    auto counted = nlohmann::json::parse(HTTPClient::shared().get(hits).text());
    // The fake server counts requests by path, so a count of 1 shows that the second load caused
    // no download.
    EXPECT_EQ(counted["/Images/000042.png"], 1);
    EXPECT_TRUE(fs::exists(images.fileFor(url)));
    EXPECT_EQ(images.fileFor(url).filename().string().size(), 28u);

    bool atOnce = false;
    images.load(url, [&](RAImages::Image i) { atOnce = i == first; });
    EXPECT_TRUE(atOnce);  // a memory hit answers before load returns

    // A second cache over the same folder starts with nothing in memory, much like the next start
    // of the program.
    RAImages fresh(dir);
    EXPECT_FALSE(fresh.cached(url));  // on disk only
    // The outer optional tells "not answered yet" from "answered with no image", which a plain
    // Image could not.
    std::optional<RAImages::Image> fromDisk, missing, local;
    fresh.load(url, [&](RAImages::Image i) { fromDisk = i; });
    fresh.load(server.host() + "/nothing.png", [&](RAImages::Image i) { missing = i; });
    // A file address names something readable on most Linux systems, yet it has to be answered
    // with no image: only web addresses are loaded.
    fresh.load("file:///etc/hostname", [&](RAImages::Image i) { local = i; });
    vantile::test::waitUntil([&] { return vantile::platform::mainExecutor().drain(), !((!fromDisk || !missing || !local)); });
    ASSERT_TRUE(fromDisk && missing && local);
    EXPECT_TRUE(*fromDisk);
    EXPECT_FALSE(*missing);
    EXPECT_FALSE(*local);
    counted = nlohmann::json::parse(HTTPClient::shared().get(hits).text());
    // Still 1 after the load by `fresh`, so that image came from the disk.
    EXPECT_EQ(counted["/Images/000042.png"], 1);
    // A failed download leaves no file behind that a later load could take for an image.
    EXPECT_FALSE(fs::exists(fresh.fileFor(server.host() + "/nothing.png")));

    // JPEG badges decode too; a damaged one is dropped for a download (here: none).
    vantile::platform::RGBAImage picture{3, 2, std::vector<uint8_t>(3 * 2 * 4, 200)};
    auto jpeg = vantile::platform::encodeJPEG(picture);
    ASSERT_FALSE(jpeg.empty());
    std::string good = server.host() + "/Badge/1.jpg", bad = server.host() + "/nothing.jpg";
    // Placed straight into the cache under the name the address maps to, so load finds it on disk.
    vantile::platform::writeFileAtomically(fresh.fileFor(good), jpeg);
    // Half a JPEG still begins like a good one, so the damage shows only on decoding.
    jpeg.resize(jpeg.size() / 2);
    vantile::platform::writeFileAtomically(fresh.fileFor(bad), jpeg);
    std::optional<RAImages::Image> fromJPEG, damaged;
    fresh.load(good, [&](RAImages::Image i) { fromJPEG = i; });
    fresh.load(bad, [&](RAImages::Image i) { damaged = i; });
    vantile::test::waitUntil([&] { return vantile::platform::mainExecutor().drain(), !((!fromJPEG || !damaged)); });
    ASSERT_TRUE(fromJPEG && *fromJPEG);
    EXPECT_EQ((*fromJPEG)->width, 3);
    EXPECT_EQ((*fromJPEG)->height, 2);
    ASSERT_TRUE(damaged);
    // The load turned from the damaged file to the server, which has nothing at that address, so
    // the answer is empty.
    EXPECT_FALSE(*damaged);
}
