/*
 * Drives the overlay model and a real session on a hand-moved clock, so that seconds of fades and
 * timeouts run without waiting. EventSource feeds events to the session, the fixture collects the
 * timers that session and overlay ask for, and advance() fires them in order of due time with an
 * overlay update after each. A test sends events, advances the clock and reads the overlay's line
 * or card.
 */
#include "app/session/AchievementOverlayModel.hpp"
#include "app/session/tests/FakeStateCores.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::session;

namespace {
// Stands in for the achievement client: produces each kind of event.
struct EventSource {
    std::shared_ptr<GameSession> session;
    void send(RAEvent::Kind kind, std::string text = {}, bool flag = false) {
        RAEvent e;
        e.kind = kind;
        e.text = std::move(text);
        e.flag = flag;
        session->achievementEvent(e);
    }
    void unlock(int64_t id, int points, bool rare) {
        RAEvent e;
        e.kind = RAEvent::Kind::achievementUnlocked;
        e.popup.id = id;
        e.popup.title = "Title " + std::to_string(id);
        e.popup.points = points;
        e.popup.isRare = rare;
        session->achievementEvent(e);
    }
};

// Members are destroyed in reverse order, so the overlay goes before the session, and both before
// the timer lists their callbacks write to. Those callbacks hold this, so a fixture must stay
// where it was built.
struct OverlayFixture {
    double clock = 0;
    struct Timer {
        double due;
        std::function<void()> task;
    };
    std::vector<Timer> overlayTimers, sessionTimers;
    std::vector<RASound> sounds;
    std::shared_ptr<GameSession> session;
    std::unique_ptr<AchievementOverlayModel> overlay;
    EventSource source;

    OverlayFixture() {
        session = std::make_shared<GameSession>(std::make_unique<vantile::testing::SteppingCore>(), "Sky Quest", std::nullopt);
        // Posted work runs at once, inside the call that posts it, so no test has to drain a
        // queue.
        session->post = [](std::function<void()> t) { t(); };
        session->postAfter = [this](double s, std::function<void()> t) { sessionTimers.push_back({clock + s, std::move(t)}); };
        session->playSound = [this](RASound s) { sounds.push_back(s); };
        source.session = session;
    }
    // Separate from the constructor so that a test can send events before an overlay exists.
    void show() {
        overlay = std::make_unique<AchievementOverlayModel>(
            session, [this](double s, std::function<void()> t) { overlayTimers.push_back({clock + s, std::move(t)}); });
        overlay->update(clock);
    }
    // Moves the clock on, firing due timers in order, and draws a frame.
    void advance(double seconds) {
        double end = clock + seconds;
        overlay->update(clock);  // the frame right after what happened
        // The lists are searched afresh after each task, because a task may add a timer that is
        // itself due before the end. On equal due times the overlay's timer goes first, then the
        // one added earlier.
        for (;;) {
            Timer* next = nullptr;
            for (auto* list : {&overlayTimers, &sessionTimers})
                for (auto& t : *list)
                    if (t.task && t.due <= end && (!next || t.due < next->due)) next = &t;
            if (!next) break;
            clock = next->due;
            // The task is moved out before it runs: it may append to the same vector, which can
            // reallocate and leave next dangling. The null task marks the entry as fired, and it
            // stays in the list.
            auto task = std::move(next->task);
            next->task = nullptr;
            task();
            overlay->update(clock);
        }
        clock = end;
        overlay->update(clock);
    }
};
}  // namespace

// The points part appears only for a positive count, so 0 and -2 both leave it out. A rare card
// has the same accent in all five looks, while an ordinary card takes its accent from the look.
TEST(AchievementOverlay, CardHeadersAndColours) {
    RAAchievementPopup p;
    p.points = 25;
    EXPECT_EQ(AchievementOverlayModel::header(p), "Achievement unlocked  \u00B7  25 points");
    p.points = 1;
    EXPECT_EQ(AchievementOverlayModel::header(p), "Achievement unlocked  \u00B7  1 points");
    p.points = 0;
    EXPECT_EQ(AchievementOverlayModel::header(p), "Achievement unlocked");
    p.isRare = true;
    p.points = -2;
    EXPECT_EQ(AchievementOverlayModel::header(p), "Rare achievement unlocked");
    for (Look look : {Look::normal, Look::eightBit, Look::green, Look::amber, Look::monochrome})
        EXPECT_EQ(AchievementOverlayModel::accent(p, look), 0xFFC94Du);
    p.isRare = false;
    EXPECT_EQ(AchievementOverlayModel::accent(p, Look::monochrome), 0xFFFFFFu);
    EXPECT_EQ(AchievementOverlayModel::accent(p, Look::amber), 0xFFB000u);
    EXPECT_EQ(lookColours(Look::green).row, 0x0C2A14u);
    EXPECT_EQ(lookColours(Look::eightBit).keyLetter, 0x05052Au);
}

TEST(AchievementOverlay, EveryEventKindReachesTheOverlayAsTheSessionSays) {
    OverlayFixture f;
    f.show();
    using K = RAEvent::Kind;
    struct Case {
        K kind;
        std::string text;
        bool flag;
        std::string line;  // empty: unchanged
    };
    // notTracking comes twice because its flag decides: with true the text is shown, with false
    // the line stays as it was.
    const Case cases[] = {
        {K::notTracking, "Sign in to earn achievements.", true, "Sign in to earn achievements."},
        {K::subsetCompleted, "Bonus Set", false, "Bonus Set is complete!"},
        {K::leaderboard, "Leaderboard attempt started: Speed", false, "Leaderboard attempt started: Speed"},
        {K::serverError, "The server refused the unlock.", false, "The server refused the unlock."},
        {K::disconnected, "", false,
         "RetroAchievements is out of reach: what you earn is kept and sent when it is back."},
        {K::gameCompleted, "Sky Quest", false, "Every achievement of Sky Quest is earned!"},
        {K::notTracking, "quiet", false, ""},
        {K::challengeIndicator, "", true, ""},
        {K::progress, "", false, ""},
        {K::reconnected, "", false, ""},
        {K::resetRequested, "", false, ""},
    };
    for (const auto& c : cases) {
        // The eleven cases advance the clock by only 0.11 s in all, so no five-second timeout can
        // clear the line and pass for a change.
        std::string before = f.overlay->line();
        f.source.send(c.kind, c.text, c.flag);
        f.advance(0.01);
        EXPECT_EQ(f.overlay->line(), c.line.empty() ? before : c.line) << static_cast<int>(c.kind);
        EXPECT_FALSE(f.overlay->card());
    }
    // Of all the kinds sent, only gameCompleted makes a sound.
    EXPECT_EQ(f.sounds, std::vector<RASound>{RASound::mastery});
}

// On the fixture's clock, First is sent at 6 s and again at 9 s, is still there at 10.9 s and gone
// at 11.1 s, so the repeat did not extend it. One follows at 11.1 s and Two at 14.1 s; Two
// outlives One's timeout at 16.1 s and is gone by 19.2 s.
TEST(AchievementOverlay, MessageLineLivesFiveSecondsFromItsLastChange) {
    OverlayFixture f;
    f.source.send(RAEvent::Kind::leaderboard, "Held before the overlay");
    f.show();
    f.advance(6);  // the line held when first shown starts no timer
    EXPECT_EQ(f.overlay->line(), "Held before the overlay");

    f.source.send(RAEvent::Kind::leaderboard, "First");
    f.advance(3);
    f.source.send(RAEvent::Kind::leaderboard, "First");  // the same text: no new timer
    f.advance(1.9);
    EXPECT_EQ(f.overlay->line(), "First");
    f.advance(0.2);
    EXPECT_EQ(f.overlay->line(), "");

    f.source.send(RAEvent::Kind::leaderboard, "One");
    f.advance(3);
    f.source.send(RAEvent::Kind::leaderboard, "Two");
    f.advance(2.5);  // One's timer finds Two and leaves it
    EXPECT_EQ(f.overlay->line(), "Two");
    f.advance(2.6);
    EXPECT_EQ(f.overlay->line(), "");

    // A timer still pending when the overlay goes away still clears its line.
    f.source.send(RAEvent::Kind::serverError, "Late");
    f.advance(0.1);
    // Taking the list out lets the loop below run the tasks by hand, even if one of them schedules
    // another timer. The result is read from the session, as the overlay no longer exists by then.
    auto pending = std::move(f.overlayTimers);
    f.overlay.reset();
    for (auto& t : pending)
        if (t.task) t.task();
    EXPECT_EQ(f.session->achievementLine(), "");
}

// Three unlocks sent together queue up: card 1 from 0 s, card 2 from 4.5 s, card 3 from 9 s. At
// 13.5 s nothing is left to replace card 3, so it is still present while it fades, and it is gone
// by 13.75 s.
TEST(AchievementOverlay, CardsOneAtATimeWithFades) {
    OverlayFixture f;
    f.show();
    f.source.unlock(1, 10, false);
    f.source.unlock(2, 5, true);
    f.source.unlock(3, 0, false);
    // Moves no time; it only lets the overlay draw at the moment of the unlocks, where the fade
    // starts from zero.
    f.advance(0);
    auto card = f.overlay->card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->popup.id, 1);
    EXPECT_FLOAT_EQ(card->opacity, 0.0f);  // fading in
    f.advance(0.1);
    EXPECT_GT(f.overlay->card()->opacity, 0.5f);  // ease-out: past half at half time
    f.advance(0.1);
    EXPECT_FLOAT_EQ(f.overlay->card()->opacity, 1.0f);
    f.advance(4.3);  // 4.5 s: the second takes its place
    EXPECT_EQ(f.overlay->card()->popup.id, 2);
    f.advance(4.5);
    EXPECT_EQ(f.overlay->card()->popup.id, 3);
    f.advance(4.5);  // the last goes: it fades out
    card = f.overlay->card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->popup.id, 3);
    f.advance(0.25);
    EXPECT_FALSE(f.overlay->card());
    // One sound per unlock and in their order, with the rare sound for card 2 alone; card 3 sounds
    // although it is worth 0 points.
    EXPECT_EQ(f.sounds, (std::vector<RASound>{RASound::achievement, RASound::rare, RASound::achievement}));
}
