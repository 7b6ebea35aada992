/*
 * Checks the platform layer's file writing, stored settings, task executor, thread names, clock
 * and audio output. The file tests work in temporary folders of their own and remove them at the
 * end. The executor is tested both with a clock the test sets by hand and with real waiting.
 */
#include "platform/AudioDevice.hpp"
#include "platform/Clock.hpp"
#include "platform/Files.hpp"
#include "platform/Threads.hpp"
#include "platform/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace vantile::platform;
namespace fs = std::filesystem;

namespace {
// The process id keeps runs at the same time apart, and anything left under the same name is
// cleared first.
fs::path tempFolder(const char* name) {
    fs::path p = fs::temp_directory_path() / (std::string("vantile-platform-") + name + "-" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}
}  // namespace

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemp) {
    fs::path dir = tempFolder("files");
    // "sub" does not exist yet, so the first write has to create it.
    fs::path file = dir / "sub" / "game.sav";
    // The second content is shorter than the first: 10 bytes written over 1000 would leave an old
    // tail if the file were not replaced whole.
    std::vector<uint8_t> first(1000, 1), second(10, 2);
    ASSERT_TRUE(writeFileAtomically(file, first));
    ASSERT_TRUE(writeFileAtomically(file, second));
    EXPECT_EQ(readFile(file), second);
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir / "sub")) ++entries;
    EXPECT_EQ(entries, 1);
    // A folder in the way: the write fails and reports it.
    EXPECT_FALSE(writeFileAtomically(dir / "sub", second));
    fs::remove_all(dir);
}

TEST(UserDefaults, KeepsTypedValuesAcrossInstancesAndSurvivesDamage) {
    fs::path dir = tempFolder("defaults");
    fs::path file = dir / "settings.json";
    {
        // The inner scope ends this instance before the next one opens the file, so what `again`
        // reads must have come from disk.
        UserDefaults d(file);
        EXPECT_FALSE(d.boolean("Pixel Perfect"));
        EXPECT_EQ(d.number("Menu Hold Seconds", 1.5), 1.5);
        d.set("Pixel Perfect", true);
        d.set("Menu Hold Seconds", 0.75);
        d.set("Quit Combo", "select+start");
    }
    UserDefaults again(file);
    EXPECT_TRUE(again.boolean("Pixel Perfect"));
    EXPECT_DOUBLE_EQ(again.number("Menu Hold Seconds"), 0.75);
    EXPECT_EQ(again.string("Quit Combo"), "select+start");
    EXPECT_EQ(again.string("Pixel Perfect"), std::nullopt);  // wrong type reads as absent
    again.remove("Quit Combo");
    // A fresh instance looks while `again` is still alive, so the removal must already have
    // reached the file.
    EXPECT_FALSE(UserDefaults(file).has("Quit Combo"));

    // An object that breaks off is not valid JSON; the settings must then open as if empty.
    std::vector<uint8_t> junk{'{', 'x'};
    ASSERT_TRUE(writeFileAtomically(file, junk));
    UserDefaults damaged(file);
    EXPECT_FALSE(damaged.has("Pixel Perfect"));
    fs::remove_all(dir);
}

TEST(Threads, ExecutorRunsTasksInOrderOnTheDrainingThread) {
    Executor ex;
    std::vector<int> order;
    std::thread producer([&] {
        for (int i = 0; i < 3; ++i) ex.post([&order, i] { order.push_back(i); });
    });
    // Once the producer has ended, the tasks touch `order` on this thread alone, so it needs no
    // lock.
    producer.join();
    EXPECT_EQ(ex.drain(), 3);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(ex.empty());
}

TEST(Threads, TimedTasksFollowTheExecutorsClock) {
    double now = 10;
    // The executor reads `now` by reference, so the test moves time by assignment and never waits.
    Executor ex([&] { return now; });
    std::vector<int> ran;
    // Posted in the opposite order to their due times, 10.8 and 10.2. At 10.5 one is due, and at
    // 10.8 the other, since a task counts as due at its exact time.
    ex.postAfter(0.8, [&] { ran.push_back(2); });
    ex.postAfter(0.2, [&] { ran.push_back(1); });
    EXPECT_EQ(ex.drain(), 0);
    now = 10.5;
    EXPECT_EQ(ex.drain(), 1);
    now = 10.8;
    EXPECT_EQ(ex.drain(), 1);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(ex.empty());
}

TEST(Threads, LongNamesAreCutToTheKernelLimit) {
    // A thread of its own keeps the test runner's name unchanged.
    std::thread t([] {
        setCurrentThreadName("Vantile Emulation Thread");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        // Linux allows 16 bytes with the closing null, which leaves these 15 characters.
        EXPECT_STREQ(name, "Vantile Emulati");
    });
    t.join();
}

TEST(Clock, AbsoluteWaitReachesItsDeadline) {
    double start = mediaTime();
    sleepUntil(start + 0.01);
    EXPECT_GE(mediaTime(), start + 0.01);
    sleepUntil(start - 1);  // a past deadline returns at once
}

TEST(AudioDevice, DummyDriverPullsFromTheRenderCallback) {
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    AudioDevice device;
    // Atomic because the callback may run on another thread while this one polls.
    std::atomic<int> pulled{0};
    ASSERT_TRUE(device.start(48000, [&](float* l, float* r, int frames) {
        for (int i = 0; i < frames; ++i) l[i] = r[i] = 0;
        pulled += frames;
    })) << device.lastError();
    // A driver that never calls back fails the test after two seconds instead of hanging it.
    double deadline = mediaTime() + 2;
    while (pulled.load() == 0 && mediaTime() < deadline) sleepUntil(mediaTime() + 0.005);
    EXPECT_GT(pulled.load(), 0);
    device.stop();
    EXPECT_FALSE(device.isRunning());
}

TEST(Threads, DelayedTasksRunOnceDue) {
    Executor ex;
    int ran = 0;
    ex.postAfter(0.05, [&] { ++ran; });
    EXPECT_EQ(ex.drain(), 0);
    // Nothing was due, but a waiting task still keeps the executor from being empty.
    EXPECT_FALSE(ex.empty());
    sleepUntil(mediaTime() + 0.06);
    EXPECT_EQ(ex.drain(), 1);
    EXPECT_EQ(ran, 1);
}
