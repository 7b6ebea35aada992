#include "app/session/GameLauncher.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/testing/WaitOnProgress.hpp"
#include "platform/Files.hpp"
#include "platform/Threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace vantile;
using namespace vantile::session;

#ifdef VANTILE_NES_DEMO
// The bundled demo through the whole launch road: launcher, core factory, session, its
// own thread at real-time pace, pictures and sound out, and a clean stop.
TEST(DemoLaunch, NESDemoPlaysThroughTheLauncher) {
    auto rom = platform::readFile(VANTILE_NES_DEMO);
    ASSERT_TRUE(rom) << "the demo is built with the tests";
    auto session = GameLauncher::makeSession(BuiltInSystem::nes, "nes", VANTILE_NES_DEMO);
    EXPECT_EQ(session->title(), "vantile-demo");
    EXPECT_EQ(session->romCRC, Checksums::crc32(*rom));
    EXPECT_EQ(*session->savePath(),
              (std::filesystem::path(std::getenv("VANTILE_DOCUMENTS")) / "Vantile/Saves/nes/vantile-demo.sav").string());
    session->post = [](std::function<void()>) {};
    session->prepareStates();
    EXPECT_TRUE(session->canSaveStates());
    session->start();

    // Two seconds of play (120 frames, however long a busy machine takes for them):
    // pictures arrive in order at the NES's size, and sound reaches the output's ring.
    const auto began = std::chrono::steady_clock::now();
    int pictures = 0;
    uint64_t lastHash = 0;
    int changes = 0;
    vantile::test::waitOnProgress(
        [&] {
            session->frames().withNextFrame([&](const uint32_t* p, int w, int h, double aspect) {
                EXPECT_EQ(w, 256);
                EXPECT_GE(h, 224);
                EXPECT_NEAR(aspect, 8.0 / 7.0, 0.01);
                uint64_t hash = Checksums::fnv1a(p, static_cast<int64_t>(w) * h);
                if (hash != lastHash) ++changes;
                lastHash = hash;
                ++pictures;
            });
            return session->emulatedFrames() >= 120;
        },
        [&] { return session->emulatedFrames(); }, 200, std::chrono::milliseconds(16));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    int64_t frames = session->emulatedFrames();
    EXPECT_GE(frames, 120);
    // Paced: never ahead of 60 frames a second (a slow machine can only fall behind)...
    EXPECT_LE(frames, 60 * seconds * 1.1 + 6);
    // ...and not held back by the pacing itself (120 frames in far less than 20 s).
    EXPECT_LT(seconds, 20);
    EXPECT_GT(pictures, 40);
    EXPECT_GT(changes, 10);   // the demo moves
    EXPECT_GT(session->audio().storedFrames() + static_cast<int>(session->audio().started()), 0);

    // Stopping waits for no pacing or save interval (the bound is for a hang).
    auto t0 = std::chrono::steady_clock::now();
    session->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_FALSE(session->isRunning());
}
#endif

#ifdef VANTILE_NES_DEMO
namespace {
// Waits for the session's thread, running the main thread's posted work meanwhile; gives
// up only when it is stuck.
bool waitUntil(const std::function<bool()>& done, platform::Executor& main) {
    return vantile::test::waitUntil([&] { return main.drain(), done(); });
}

// Pauses and waits until the loop has stopped running frames.
void pauseAndSettle(GameSession& s) {
    s.setPaused(true);
    int64_t seen = -1;
    while (seen != s.emulatedFrames()) {
        seen = s.emulatedFrames();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}
}  // namespace

// A checkpoint of the NES demo, taken and loaded through the session, brings the machine
// back exactly: a second checkpoint taken right after the load holds the same state.
TEST(DemoLaunch, NESCheckpointLoadRestoresTheExactMachine) {
    platform::Executor main;
    auto session = GameLauncher::makeSession(BuiltInSystem::nes, "nes", VANTILE_NES_DEMO);
    session->post = [&main](std::function<void()> t) { main.post(std::move(t)); };
    session->pacingClock = {[] { return 1000.0; }, [](double) {}};  // unpaced
    session->prepareStates();
    session->start();
    ASSERT_TRUE(waitUntil([&] { return session->emulatedFrames() > 120; }, main));
    pauseAndSettle(*session);

    auto perform = [&](GameSession::StateOperation op) {
        std::optional<bool> result;
        session->perform(std::move(op), [&](bool ok) { result = ok; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, main));
        return result.value_or(false);
    };
    auto store = session->checkpointStore();
    ASSERT_TRUE(perform(GameSession::StateOperation::save()));
    auto first = store->list();
    ASSERT_EQ(first.size(), 1u);
    auto saved = store->state(first[0]);
    ASSERT_TRUE(saved);

    session->setPaused(false);
    int64_t at = session->emulatedFrames();
    ASSERT_TRUE(waitUntil([&] { return session->emulatedFrames() > at + 200; }, main));
    pauseAndSettle(*session);

    ASSERT_TRUE(perform(GameSession::StateOperation::load(first[0])));
    // Checkpoint names are times to the millisecond: keep the second one apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(perform(GameSession::StateOperation::save()));
    auto both = store->list();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(store->state(both[0]), saved);
    EXPECT_EQ(store->state(both[1]), saved);
    session->stop();
    for (const auto& c : both) store->remove(c);
}
#endif
