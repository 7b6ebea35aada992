#include "app/session/GameSession.hpp"
#include "app/session/tests/Unprivileged.hpp"

#include "emulation/Emulation.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/SystemSettings.hpp"
#include "emukit/testing/TestCore.hpp"
#include "emukit/testing/WaitOnProgress.hpp"
#include "platform/Files.hpp"
#include "platform/GameControllers.hpp"
#include "platform/Threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

using namespace vantile;
using namespace vantile::session;
namespace fs = std::filesystem;

namespace {
// A core whose picture carries its frame number, which makes 5,000 sound frames per
// frame and whose battery RAM changes when told to.
class FakeCore : public vantile::testing::TestCore, public MultiDiskCore, public KeyboardCore, public FinishingCore {
public:
    FakeCore() : TestCore(BuiltInSystem::c64, 16, 8) {}

    std::atomic<int64_t> frame{0};
    std::atomic<int> resets{0};
    std::atomic<int> selectedDisk{-1};
    std::atomic<int> finishAt{-1};
    std::atomic<int> batteryChangeAt{-1};
    std::atomic<int> oddReads{0};
    std::atomic<int64_t> drained{0};
    std::vector<uint8_t> battery{1, 2, 3};
    std::mutex batteryLock;
    int pendingSound = 0;
    std::vector<std::string> keys;

    std::string title() const override { return "Fake"; }
    void runFrame() override {
        int64_t f = ++frame;
        pixels[0] = static_cast<uint32_t>(f);
        pendingSound += 5000;
        if (f == batteryChangeAt) {
            std::lock_guard<std::mutex> g(batteryLock);
            battery = {9, 9, static_cast<uint8_t>(f)};
        }
    }
    void reset() override { ++resets; }
    int readAudio(int16_t* into, int maxFrames) override {
        if (maxFrames != 4096) ++oddReads;
        int n = std::min(maxFrames, pendingSound);
        std::fill(into, into + 2 * n, int16_t{0});
        pendingSound -= n;
        drained += n;
        return n;
    }
    std::optional<std::vector<uint8_t>> batteryRAM() const override {
        std::lock_guard<std::mutex> g(const_cast<std::mutex&>(batteryLock));
        return battery;
    }
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override {
        std::lock_guard<std::mutex> g(batteryLock);
        if (data) battery = *data;
    }
    int diskCount() const override { return 3; }
    int currentDisk() const override { return selectedDisk < 0 ? 0 : selectedDisk.load(); }
    void selectDisk(int index) override { selectedDisk = index; }
    void keyEvent(uint16_t code, const std::optional<std::string>&, HostModifiers, bool down) override {
        keys.push_back(std::to_string(code) + (down ? "d" : "u"));
    }
    void modifiersChanged(HostModifiers m) override {
        std::string entry = "m";
        entry += std::to_string(m.rawValue);
        keys.push_back(entry);
    }
    void releaseAllKeys() override { keys.push_back("release"); }
    bool hasFinished() const override { return finishAt >= 0 && frame >= finishAt; }
    std::optional<std::string> failureMessage() const override { return std::string("The story ended."); }
};

struct Fixture {
    fs::path dir;
    FakeCore* core;
    std::shared_ptr<GameSession> session;
    platform::Executor main;

    explicit Fixture(const char* name) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir = fs::temp_directory_path() / (std::string("vantile-session-") + name + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        auto owned = std::make_unique<FakeCore>();
        core = owned.get();
        session = std::make_shared<GameSession>(std::move(owned), "Fake", (dir / "Saves" / "c64" / "Fake.sav").string());
        session->post = [this](std::function<void()> t) { main.post(std::move(t)); };
        // Unthrottled: the pacing clock never sleeps.
        session->pacingClock = {[] { return 1000.0; }, [](double) {}};
    }
    ~Fixture() {
        session->stop();
        fs::remove_all(dir);
    }
    // The session's thread runs unthrottled: a wait gives up only when it is stuck.
    bool waitFor(const std::function<bool()>& done) {
        return vantile::test::waitUntil(done, std::chrono::milliseconds(1));
    }
};
}  // namespace

TEST(GameSession, RunsPublishesDrainsSavesAndStopsInTime) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Fixture f("run");
    f.core->batteryChangeAt = 100;
    f.session->start();
    f.session->start();  // a second start starts no second thread

    // Pictures arrive in order; the producer runs ahead, so some are dropped unseen.
    uint32_t last = 0;
    int taken = 0;
    ASSERT_TRUE(f.waitFor([&] {
        f.session->frames().withNextFrame([&](const uint32_t* p, int w, int h, double) {
            EXPECT_EQ(w, 16);
            EXPECT_EQ(h, 8);
            EXPECT_GT(p[0], last);
            last = p[0];
            ++taken;
        });
        return taken >= 20;
    }));

    // The battery RAM changed at frame 100; it is on disk once 600 frames have run.
    fs::path save = f.dir / "Saves" / "c64" / "Fake.sav";
    ASSERT_TRUE(f.waitFor([&] { return f.session->emulatedFrames() > 650; }));
    ASSERT_TRUE(f.waitFor([&] { return fs::exists(save); }));
    EXPECT_EQ(platform::readFile(save), (std::vector<uint8_t>{9, 9, 100}));

    int changeAt = static_cast<int>(f.core->frame + 5);
    f.core->batteryChangeAt = changeAt;
    ASSERT_TRUE(f.waitFor([&] { return f.core->frame > changeAt; }));
    // Stopping ends the thread at its next frame: it waits for no pacing or save interval
    // (the bound is for a hang, far above a busy machine's frame).
    auto t0 = std::chrono::steady_clock::now();
    f.session->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_FALSE(f.session->isRunning());
    // Written again at the end because it changed since the last save.
    EXPECT_EQ(platform::readFile(save)->at(0), 9);
    EXPECT_EQ(platform::readFile(save)->at(2), static_cast<uint8_t>(changeAt));
    // Every frame's 5,000 sound frames were drained in reads of 4,096 at most.
    EXPECT_EQ(f.core->oddReads, 0);
    EXPECT_EQ(f.core->drained, f.core->frame * 5000);
}

TEST(GameSession, UnchangedBatteryIsNeverWrittenAndLoadedOneIsUsed) {
    Fixture f("battery");
    fs::path save = f.dir / "Saves" / "c64" / "Fake.sav";
    std::vector<uint8_t> stored{7, 7, 7};
    ASSERT_TRUE(platform::writeFileAtomically(save, stored));
    auto before = fs::last_write_time(save);
    f.session->start();
    ASSERT_TRUE(f.waitFor([&] { return f.session->emulatedFrames() > 700; }));
    f.session->stop();
    EXPECT_EQ(*f.core->batteryRAM(), stored);
    EXPECT_EQ(fs::last_write_time(save), before);
}

// A save folder that cannot be written: the last save on disk stays as it was, and the
// first failure is said in one sentence naming the folder and the reason. Run as the
// unprivileged user "nobody" when the tests run as root, who writes anywhere.
namespace {
std::string readOnlyBatterySave() {
#define REQUIRE(condition) \
    if (!(condition)) return "failed: " #condition
    Fixture f("battery-read-only");
    fs::path save = f.dir / "Saves" / "c64" / "Fake.sav";
    std::vector<uint8_t> stored{7, 7, 7};
    REQUIRE(platform::writeFileAtomically(save, stored));
    f.core->batteryChangeAt = 10;
    fs::permissions(save.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    f.session->start();
    REQUIRE(f.waitFor([&] { return f.session->emulatedFrames() > 650; }));
    const std::string said = "Couldn't save the game's battery save: " + save.parent_path().string() + ": Permission denied";
    REQUIRE(f.waitFor([&] {
        f.main.drain();
        return !f.session->achievementLine().empty();
    }));
    REQUIRE(f.session->achievementLine() == said);
    f.session->stop();
    REQUIRE(f.session->batterySaveProblem() == said);
    REQUIRE(platform::readFile(save) == stored);
    // Writable again: the next save lands and the problem is gone.
    fs::permissions(save.parent_path(), fs::perms::owner_all);
    f.session->saveBatteryRAM();
    REQUIRE(f.session->batterySaveProblem().empty());
    REQUIRE(platform::readFile(save) == (std::vector<uint8_t>{9, 9, 10}));
    return "";
#undef REQUIRE
}
}  // namespace

TEST(GameSessionDeathTest, AFailedBatterySaveSaysWhyAndKeepsTheLastSave) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(vantile::testing::exitUnprivileged(readOnlyBatterySave), ::testing::ExitedWithCode(0), "");
}

// A finished game leaves no large memory held: what its machine kept for a next one of
// the same sizes goes back with the session.
TEST(GameSession, AFinishedGameLeavesNoMemoryKept) {
    constexpr size_t kMemory = 3 << 20;
    class BigCore : public FakeCore {
    public:
        ~BigCore() override {
            std::vector<uint8_t> memory(kMemory, 1);
            SpareBuffers<uint8_t>::shared().give(std::move(memory));  // as a machine gone keeps its memories
        }
    };
    {
        auto session = std::make_shared<GameSession>(std::make_unique<BigCore>(), "Big", std::nullopt);
        session->post = [](std::function<void()>) {};
        session->pacingClock = {[] { return 1000.0; }, [](double) {}};
        session->start();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (session->emulatedFrames() < 10 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        session->stop();
    }
    EXPECT_TRUE(SpareBuffers<uint8_t>::shared().take(kMemory).empty());
}

TEST(GameSession, FinishingCoreEndsTheLoopAndReportsOnTheMainThread) {
    Fixture f("finish");
    f.core->finishAt = 10;
    std::optional<std::string> ended;
    bool called = false;
    f.session->onEnded = [&](std::optional<std::string> m) {
        called = true;
        ended = m;
    };
    f.session->start();
    ASSERT_TRUE(f.waitFor([&] { return !f.session->isRunning(); }));
    EXPECT_FALSE(called);  // posted, not called on the emulation thread
    f.main.drain();
    EXPECT_TRUE(called);
    EXPECT_EQ(ended, "The story ended.");
    EXPECT_EQ(f.session->emulatedFrames(), 9);  // the last frame is not published
}

// An achievement session that counts how often the game session begins and ends it.
class CountingAchievements : public RAGameSession {
public:
    std::atomic<int> begins{0}, ends{0};
    void begin() override { ++begins; }
    void doFrame() override {}
    void idle() override {}
    void reset() override {}
    void end() override { ++ends; }
    bool hardcoreRestricted() const override { return false; }
};

// However the play ends, stopping the session ends its achievement session exactly once,
// so the game is unloaded from the service and the core is let go of.
TEST(GameSession, StoppingEndsTheAchievementSessionOnce) {
    enum class Ending { finishedByItself, stoppedWhileRunning, neverStarted };
    const struct {
        Ending ending;
        int begins;
    } cases[] = {{Ending::finishedByItself, 1}, {Ending::stoppedWhileRunning, 1}, {Ending::neverStarted, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        Fixture f("achievements-end");
        auto counting = std::make_shared<CountingAchievements>();
        f.session->setAchievements(counting);
        if (c.ending == Ending::finishedByItself) f.core->finishAt = 5;
        if (c.ending != Ending::neverStarted) {
            f.session->start();
            if (c.ending == Ending::finishedByItself)
                ASSERT_TRUE(f.waitFor([&] { return !f.session->isRunning(); }));
            else
                ASSERT_TRUE(f.waitFor([&] { return f.session->emulatedFrames() >= 3; }));
        }
        f.session->stop();
        EXPECT_EQ(counting->begins, c.begins);
        EXPECT_EQ(counting->ends, 1);
        f.session->stop();
        EXPECT_EQ(counting->ends, 1);
    }
}

TEST(GameSession, RequestsReachTheCoreBetweenFrames) {
    Fixture f("requests");
    f.session->start();
    ASSERT_TRUE(f.waitFor([&] { return f.session->diskCount() == 3; }));
    f.session->setPaused(true);
    f.session->changeDisk(-1);  // from disk 0 back to disk 2
    f.session->requestReset();
    f.session->addKeyEvent({0, std::string("a"), HostModifiers{}, true});
    EXPECT_EQ(f.session->isLive(), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(f.core->resets, 0);  // nothing happens while paused
    f.session->setAppActive(false);
    f.session->setPaused(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(f.core->resets, 0);  // nor in the background
    {
        // Back in the foreground: the release marker comes before any new key.
        f.session->setAppActive(true);
    }
    ASSERT_TRUE(f.waitFor([&] { return f.core->resets == 1; }));
    f.session->stop();
    EXPECT_EQ(f.core->selectedDisk, 2);
    f.main.drain();
    EXPECT_EQ(f.session->diskIndex(), 2);
    ASSERT_GE(f.core->keys.size(), 3u);
    EXPECT_EQ(f.core->keys[0], "m0");
    EXPECT_EQ(f.core->keys[1], "0d");
    EXPECT_EQ(f.core->keys[2], "release");
}

TEST(GameSession, FreeMenuButtonAndHeldComboEachOpenTheMenuOnce) {
    platform::Gamepad pad;
    pad.id = 1;
    pad.buttonMenu = true;
    pad.buttonOptions = true;
    platform::GameControllers::shared().setForTesting({pad});
    Fixture f("menu");
    int requests = 0;
    f.session->onMenuRequested = [&] { ++requests; };
    f.session->start();
    // The fake's system binds nothing to the menu button, so its press opens the menu
    // at once; the combination (held throughout) opens it once more after the 2 s hold,
    // and never sooner (a busy machine can only make it later).
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.waitFor([&] { return f.main.drain(), requests >= 1; }));
    EXPECT_EQ(requests, 1);
    ASSERT_TRUE(f.waitFor([&] { return f.main.drain(), requests >= 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    f.main.drain();
    EXPECT_EQ(requests, 2);
    f.session->stop();
    platform::GameControllers::shared().setForTesting({});
}

TEST(GameSession, TakesTheScreenSystemOnceFromTheCore) {
    // A Game Boy game that supports the Super Game Boy, made into a Super Game Boy core.
    std::vector<uint8_t> rom(32768, 0);
    rom[0x146] = 0x03;
    rom[0x14B] = 0x33;
    bool saved = GameBoySettings::superGameBoy;
    GameBoySettings::superGameBoy = true;
    auto sgb = Emulation::makeCore(BuiltInSystem::gameboy, rom, "sgb.gb", nullptr, {});
    GameBoySettings::superGameBoy = false;
    auto plain = Emulation::makeCore(BuiltInSystem::gameboy, rom, "sgb.gb", nullptr, {});
    GameBoySettings::superGameBoy = saved;
    GameSession a(std::move(sgb), "SGB", std::nullopt);
    GameSession b(std::move(plain), "DMG", std::nullopt);
    EXPECT_EQ(a.system(), BuiltInSystem::gameboy);
    EXPECT_EQ(a.screenSystem(), BuiltInSystem::snes);
    EXPECT_EQ(b.screenSystem(), BuiltInSystem::gameboy);
}

namespace {
// A core that hides its borders: each pixel names its own place and the frame.
class BorderedCore : public vantile::testing::TestCore {
public:
    BorderedCore(OverscanInsets insets, int width, int height, double aspect)
        : TestCore(BuiltInSystem::nes, width, height), insets_(insets), aspect_(aspect) {}
    OverscanInsets overscan() const override { return insets_; }
    double pixelAspectRatio() const override { return aspect_; }
    void runFrame() override {
        uint32_t f = static_cast<uint32_t>(++frame) & 0xFF;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) pixels[size_t(y) * width_ + x] = f << 24 | uint32_t(y) << 12 | uint32_t(x);
    }
    std::atomic<int64_t> frame{0};

private:
    OverscanInsets insets_;
    double aspect_;
};
}  // namespace

TEST(GameSession, PlayPublishesOnlyThePictureInsideTheCoresBorders) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    struct Case {
        const char* what;
        OverscanInsets insets;
        int width, height;  // what is published
        int left, top;      // where it starts in the core's picture
    } cases[] = {
        {"all four sides", {8, 8, 6, 2}, 20 - 8, 30 - 16, 6, 8},
        {"top and bottom only", {3, 5, 0, 0}, 20, 30 - 8, 0, 3},
        {"left and right only", {0, 0, 1, 4}, 20 - 5, 30, 1, 0},
        {"none", {0, 0, 0, 0}, 20, 30, 0, 0},
        {"insets that leave nothing: the whole picture", {15, 15, 0, 0}, 20, 30, 0, 0},
    };
    const double aspect = 1.25;
    for (const auto& c : cases) {
        auto owned = std::make_unique<BorderedCore>(c.insets, 20, 30, aspect);
        BorderedCore* core = owned.get();
        auto session = std::make_shared<GameSession>(std::move(owned), "Bordered", std::string());
        platform::Executor main;
        session->post = [&main](std::function<void()> t) { main.post(std::move(t)); };
        session->pacingClock = {[] { return 1000.0; }, [](double) {}};
        session->start();
        // Several frames of play, then the newest picture waiting.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (core->frame < 5 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        session->stop();
        ASSERT_GE(core->frame, 5) << c.what;
        int w = 0, h = 0;
        std::vector<uint32_t> shown;
        while (session->frames().withNextFrame([&](const uint32_t* p, int pw, int ph, double) {
            w = pw;
            h = ph;
            shown.assign(p, p + size_t(pw) * ph);
        })) {
        }
        ASSERT_EQ(w, c.width) << c.what;
        ASSERT_EQ(h, c.height) << c.what;
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((shown[size_t(y) * w + x] & 0xFFFFFF) != (uint32_t(y + c.top) << 12 | uint32_t(x + c.left))) ++wrong;
        EXPECT_EQ(wrong, 0) << c.what << ": pixels from outside the visible part";
        // A visible part that collapses leaves the shape at 4:3.
        double shape = c.insets.top + c.insets.bottom >= 30 ? 4.0 / 3.0 : aspect * c.width / c.height;
        EXPECT_NEAR(session->pictureShape(), shape, 1e-9) << c.what;
        EXPECT_EQ(session->frames().latestPicture().width, c.width) << c.what;
    }
}
