#include "app/session/GameSession.hpp"
#include "emukit/testing/WaitOnProgress.hpp"

#include "app/session/tests/FakeStateCores.hpp"
#include "platform/Threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace vantile;
using namespace vantile::session;
namespace fs = std::filesystem;

namespace {
using StatefulCore = vantile::testing::SteppingCore;


struct Fixture {
    platform::Executor main;
    StatefulCore* core;
    std::shared_ptr<GameSession> session;
    std::vector<std::pair<double, std::function<void()>>> delayed;

    Fixture() {
        auto owned = std::make_unique<StatefulCore>();
        core = owned.get();
        session = std::make_shared<GameSession>(std::move(owned), "Stateful Game", std::nullopt);
        session->post = [this](std::function<void()> t) { main.post(std::move(t)); };
        session->postAfter = [this](double s, std::function<void()> t) { delayed.emplace_back(s, std::move(t)); };
        session->pacingClock = {[] { return 1000.0; }, [](double) {}};
        session->romCRC = 0xABCD1234;
    }
    ~Fixture() {
        session->stop();
        if (auto store = session->checkpointStore()) fs::remove_all(store->folder());
    }
    // Runs the main thread's posted work while it waits; gives up only when stuck.
    bool waitFor(const std::function<bool()>& done) {
        return vantile::test::waitUntil([&] { return main.drain(), done(); }, std::chrono::milliseconds(1));
    }
    // Runs an operation with the game paused and waits for its completion.
    bool run(GameSession::StateOperation op) {
        std::optional<bool> result;
        session->perform(std::move(op), [&](bool ok) { result = ok; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(false);
    }
};
}  // namespace

TEST(SessionStates, CheckpointSaveListLoadAndDelete) {
    Fixture f;
    f.session->prepareStates();
    ASSERT_TRUE(f.session->canSaveStates());
    f.session->setPaused(true);
    f.session->start();
    ASSERT_TRUE(f.run(GameSession::StateOperation::save()));
    auto list = f.session->checkpointStore()->list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].thumbnail.has_value());
    uint64_t savedFrame = f.core->frame.load();

    f.session->setPaused(false);
    ASSERT_TRUE(f.waitFor([&] { return f.session->emulatedFrames() > 50; }));
    f.session->setPaused(true);
    ASSERT_TRUE(f.waitFor([&] { return f.session->paused(); }));
    ASSERT_TRUE(f.run(GameSession::StateOperation::load(list[0])));
    EXPECT_EQ(f.core->frame.load(), savedFrame);

    f.session->checkpointStore()->remove(list[0]);
    EXPECT_TRUE(f.session->checkpointStore()->list().empty());
    EXPECT_FALSE(f.run(GameSession::StateOperation::load(list[0])));  // gone: reported, game goes on
}

TEST(SessionStates, RewindReturnsToTheSnapshotTakenEveryFifteenSeconds) {
    Fixture f;
    f.session->start();
    // 2 minutes of emulated play: snapshots at 15, 30, ... 120 s.
    ASSERT_TRUE(f.waitFor([&] { return f.session->emulatedFrames() >= 60 * 121; }));
    f.session->setPaused(true);
    f.session->rewind().state(0);  // wait for packing
    auto entries = f.session->rewind().entries();
    // The loop runs unpaced here, so it may pass a few more snapshots before it pauses.
    ASSERT_GE(entries.size(), 8u);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_DOUBLE_EQ(entries[i].time, 15.0 * (i + 1));
    EXPECT_TRUE(entries[2].thumbnail.has_value());
    ASSERT_TRUE(f.run(GameSession::StateOperation::rewindTo(entries[2].time)));
    EXPECT_EQ(f.core->frame.load(), 2700u);
    EXPECT_EQ(f.session->emulatedFrames(), 2700);
    EXPECT_EQ(f.session->rewind().entries().size(), 3u);  // the later ones are gone
    EXPECT_FALSE(f.run(GameSession::StateOperation::rewindTo(7.0)));  // no such snapshot
}

TEST(SessionStates, HardcoreRefusesLoadsAndRewindsButNotSaves) {
    Fixture f;
    auto hardcore = std::make_shared<vantile::testing::FakeAchievements>();
    hardcore->hardcore = true;
    f.session->setAchievements(hardcore);
    f.session->setPaused(true);
    f.session->start();
    EXPECT_FALSE(f.run(GameSession::StateOperation::rewindTo(15)));
    EXPECT_EQ(f.session->achievementLine(), "Hardcore is on: loading and rewinding are off.");
    EXPECT_TRUE(f.run(GameSession::StateOperation::save()));
}

TEST(SessionStates, AchievementEventsAndPopupQueue) {
    Fixture f;
    std::vector<RASound> sounds;
    f.session->playSound = [&](RASound s) { sounds.push_back(s); };
    using K = RAEvent::Kind;
    auto event = [](K kind) {
        RAEvent e;
        e.kind = kind;
        return e;
    };
    RAEvent loaded = event(K::gameLoaded);
    loaded.placard.title = "Sky Quest";
    loaded.placard.achievements = 40;
    loaded.placard.unlocked = 12;
    f.session->achievementEvent(loaded);
    EXPECT_EQ(f.session->achievementLine(), "Sky Quest: 12 of 40 achievements earned");
    RAEvent quiet = event(K::notTracking);
    quiet.text = "Not signed in";
    f.session->achievementEvent(quiet);
    EXPECT_EQ(f.session->achievementLine(), "Sky Quest: 12 of 40 achievements earned");
    f.session->achievementEvent(event(K::disconnected));
    EXPECT_EQ(f.session->achievementLine(),
              "RetroAchievements is out of reach: what you earn is kept and sent when it is back.");
    f.session->achievementEvent(event(K::reconnected));
    EXPECT_NE(f.session->achievementLine().find("out of reach"), std::string::npos);

    // Three unlocks at once: shown one after another, 4.5 s each.
    for (int i = 1; i <= 3; ++i) {
        RAEvent e = event(K::achievementUnlocked);
        e.popup.id = i;
        e.popup.isRare = i == 2;
        f.session->achievementEvent(e);
    }
    ASSERT_TRUE(f.session->achievementPopup());
    EXPECT_EQ(f.session->achievementPopup()->id, 1);
    ASSERT_EQ(f.delayed.size(), 1u);
    EXPECT_EQ(f.delayed[0].first, 4.5);
    f.delayed[0].second();
    EXPECT_EQ(f.session->achievementPopup()->id, 2);
    f.delayed[1].second();
    EXPECT_EQ(f.session->achievementPopup()->id, 3);
    f.delayed[2].second();
    EXPECT_FALSE(f.session->achievementPopup());
    EXPECT_EQ(sounds, (std::vector<RASound>{RASound::achievement, RASound::rare, RASound::achievement}));

    RAEvent done = event(K::gameCompleted);
    done.text = "Sky Quest";
    f.session->achievementEvent(done);
    EXPECT_EQ(f.session->achievementLine(), "Every achievement of Sky Quest is earned!");
    EXPECT_EQ(sounds.back(), RASound::mastery);
}
