#include "app/session/GameMenu.hpp"
#include "app/session/GameSession.hpp"
#include "emukit/testing/WaitOnProgress.hpp"

#include "app/session/tests/FakeStateCores.hpp"
#include "platform/Files.hpp"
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
using vantile::testing::FakeAchievements;

// The frame number a SteppingCore state holds.
uint64_t frameOf(const std::vector<uint8_t>& state) {
    StateReader r(state);
    r.header("STEP", 1);
    return r.u64();
}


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
    // An achievement session whose progress is the core's frame number.
    std::shared_ptr<FakeAchievements> achievements() {
        auto a = std::make_shared<FakeAchievements>();
        a->core = core;
        session->setAchievements(a);
        return a;
    }
    // Plays until the frame count passed `frames`, then pauses.
    void playPast(int64_t frames) {
        session->setPaused(false);
        ASSERT_TRUE(waitFor([&] { return session->emulatedFrames() > frames; }));
        session->setPaused(true);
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

// The achievement progress goes into a file beside the checkpoint, taken at the moment
// of its state, and comes back once the core has taken the state again.
TEST(SessionStates, CheckpointsCarryTheAchievementProgressOfTheirMoment) {
    Fixture f;
    auto achievements = f.achievements();
    f.session->start();
    f.playPast(20);
    ASSERT_TRUE(f.run(GameSession::StateOperation::save()));
    auto store = f.session->checkpointStore();
    auto list = store->list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(fs::exists(CheckpointStore::progressFile(list[0].url)));
    std::string error;
    auto kept = store->contents(list[0], error);
    ASSERT_TRUE(kept) << error;
    uint64_t savedFrame = frameOf(kept->state);
    EXPECT_GT(savedFrame, 20u);
    EXPECT_EQ(kept->progress, FakeAchievements::blobOf(savedFrame));
    EXPECT_TRUE(achievements->restored().empty());

    f.playPast(f.session->emulatedFrames() + 30);
    ASSERT_TRUE(f.run(GameSession::StateOperation::load(list[0])));
    auto restores = achievements->restored();
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].blob, FakeAchievements::blobOf(savedFrame));
    EXPECT_EQ(restores[0].coreFrame, savedFrame) << "restored after the core took the state";
}

// A checkpoint with no progress to give (written by an earlier version, or while the
// game had no achievements), or with a progress file that is not whole, loads its state
// and starts the achievements afresh: the restore is asked with none.
TEST(SessionStates, CheckpointsWithoutUsableProgressRestoreNone) {
    struct Case {
        const char* name;
        bool achievementsWhenSaved;
        std::function<void(const fs::path& progressFile)> change;
    };
    const Case cases[] = {
        {"earlier version: no progress file", true, [](const fs::path& p) { ASSERT_TRUE(fs::remove(p)); }},
        {"no achievements when saved", false, [](const fs::path& p) { EXPECT_FALSE(fs::exists(p)); }},
        {"progress file cut short", true,
         [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 3); }},
        {"progress file of another checkpoint", true,
         [](const fs::path& p) {
             // The checkpoint file replaced (by a version that keeps no progress) after
             // its progress was kept: the same state, without its thumbnail.
             fs::path checkpoint = p;
             checkpoint.replace_extension();
             auto bytes = *platform::readFile(checkpoint);
             auto header = *CheckpointStore::readHeader(bytes);
             auto other = CheckpointStore::encode(header.system, header.romCRC, header.created, {},
                                                  *CheckpointStore::readState(bytes));
             ASSERT_TRUE(platform::writeFileAtomically(checkpoint, other));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto achievements = std::make_shared<FakeAchievements>();
        if (c.achievementsWhenSaved) achievements->core = f.core;
        f.session->setAchievements(achievements);
        f.session->start();
        f.playPast(10);
        ASSERT_TRUE(f.run(GameSession::StateOperation::save()));
        auto list = f.session->checkpointStore()->list();
        ASSERT_EQ(list.size(), 1u);
        c.change(CheckpointStore::progressFile(list[0].url));
        achievements->core = f.core;
        f.playPast(f.session->emulatedFrames() + 30);
        ASSERT_TRUE(f.run(GameSession::StateOperation::load(list[0])));
        auto restores = achievements->restored();
        ASSERT_EQ(restores.size(), 1u);
        EXPECT_EQ(restores[0].blob, std::nullopt);
    }
}

// A state the core refuses leaves the game and its achievements as they were.
TEST(SessionStates, ARefusedLoadRestoresNoProgress) {
    Fixture f;
    auto achievements = f.achievements();
    f.session->prepareStates();
    auto store = f.session->checkpointStore();
    std::vector<uint8_t> notAState{'N', 'O', 'P', 'E'};
    auto saved = store->save(notAState, std::nullopt, std::chrono::system_clock::now(), nullptr,
                             FakeAchievements::blobOf(7));
    ASSERT_TRUE(saved);
    f.session->start();
    f.playPast(10);
    uint64_t before = f.core->frame.load();
    EXPECT_FALSE(f.run(GameSession::StateOperation::load(*saved)));
    EXPECT_EQ(f.core->frame.load(), before);
    EXPECT_TRUE(achievements->restored().empty());
}

// The chooser shows one card per checkpoint, never the progress files beside them, and
// removing a checkpoint there takes its progress file with it.
TEST(SessionStates, TheChooserListsCheckpointsAndRemovesTheirProgress) {
    Fixture f;
    f.session->prepareStates();
    auto store = f.session->checkpointStore();
    auto state = *f.core->saveState();
    auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store->save(state, std::nullopt, now + std::chrono::seconds(i), nullptr,
                                i == 1 ? std::nullopt : std::optional(FakeAchievements::blobOf(i))));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(store->folder())) files += entry.is_regular_file();
    EXPECT_EQ(files, 5);

    GameMenu menu(f.session, GameMenu::Host{}, GameMenu::Page::load);
    menu.onShow();
    ASSERT_EQ(menu.checkpoints.size(), 3u);
    ASSERT_EQ(menu.cardList().size(), 3u);
    fs::path removed = menu.checkpoints[0].url;  // the newest, with progress
    ASSERT_TRUE(fs::exists(CheckpointStore::progressFile(removed)));
    menu.selection = 0;
    menu.remove();
    EXPECT_EQ(menu.checkpoints.size(), 2u);
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_FALSE(fs::exists(CheckpointStore::progressFile(removed)));
    files = 0;
    for (const auto& entry : fs::directory_iterator(store->folder())) files += entry.is_regular_file();
    EXPECT_EQ(files, 3);
}

TEST(SessionStates, RewindReturnsToTheSnapshotTakenEveryFifteenSeconds) {
    Fixture f;
    auto achievements = f.achievements();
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
    // The snapshot's own progress, after its state.
    auto restores = achievements->restored();
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].blob, FakeAchievements::blobOf(2700));
    EXPECT_EQ(restores[0].coreFrame, 2700u);
    EXPECT_FALSE(f.run(GameSession::StateOperation::rewindTo(7.0)));  // no such snapshot
    EXPECT_EQ(achievements->restored().size(), 1u);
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
    auto list = f.session->checkpointStore()->list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(f.run(GameSession::StateOperation::load(list[0])));
    EXPECT_TRUE(hardcore->restored().empty());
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
