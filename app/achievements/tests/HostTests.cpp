// The client host on its own: memory reads from the core and the translation of client
// events into what the play screen shows.
#include <gtest/gtest.h>

#include <map>

#include "achievements/client/ClientInternals.hpp"
#include "app/achievements/RetroAchievements.hpp"
#include "emukit/testing/TestCore.hpp"

using namespace achievements;
using namespace vantile::ach;

namespace {

// Answers the addresses it holds and nothing else.
class SparseCore : public vantile::testing::TestCore, public vantile::AchievementCore {
public:
    std::map<uint32_t, uint8_t> bytes;
    int achievementConsoleID() const override { return 7; }
    std::optional<uint8_t> achievementByte(uint32_t address) override
    {
        // Looks up with find, since operator[] would insert a zero for each address asked for, and
        // a gap would then count as present on the next read. An absent address gives nullopt,
        // which keeps it apart from a stored 0.
        auto it = bytes.find(address);
        return it == bytes.end() ? std::nullopt : std::optional<uint8_t>(it->second);
    }
};

}  // namespace

TEST(RAClientHost, ReadsStopAtTheFirstMissingByteAndWrap)
{
    auto host = RAClientHost::make(std::nullopt);
    SparseCore core;
    // 0x12 is left out on purpose: a read of four bytes from 0x10 gets 1 and 2, stops at the gap
    // and returns 2, although 0x13 is there again. The entries at 0xFFFFFFFF and 0 sit on both
    // sides of the 32-bit wrap.
    core.bytes = {{0x10, 1}, {0x11, 2}, {0x13, 4}, {0xFFFFFFFF, 9}, {0, 8}};
    ach_client_t* c = host->client();
    uint8_t buffer[4] = {};
    EXPECT_EQ(c->readMemory(0x10, buffer, 4, c), 0u);  // no core yet
    host->setCore(&core);
    EXPECT_EQ(c->readMemory(0x10, buffer, 4, c), 2u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(c->readMemory(0xFFFFFFFF, buffer, 2, c), 2u);  // 0xFFFFFFFF then 0
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(buffer[1], 8);
    // The core is declared after the host and so is destroyed first; detaching it here keeps the
    // host from holding a dangling pointer.
    host->setCore(nullptr);
}

TEST(RAClientHost, EventsBecomeWhatThePlayScreenShows)
{
    auto host = RAClientHost::make(std::nullopt);
    ach_client_t* c = host->client();
    std::vector<RAEvent> seen;
    host->setEventSink([&](const RAEvent& e) { seen.push_back(e); });
    host->rarePercent = [] { return 10.0; };

    // Hands one event straight to the client's handler, as the client itself would. The list is
    // emptied first, so a size of 1 afterwards means that this event alone produced exactly one
    // entry, and an empty list that it produced nothing.
    auto raise = [&](ach_client_event_t e) {
        seen.clear();
        c->eventHandler(&e, c);
    };
    using K = RAEvent::Kind;

    ach_client_leaderboard_t board{};
    board.title = "Fastest Lap";
    board.tracker_value = "1:23.45";
    struct Text {
        uint32_t type;
        K kind;
        const char* text;
    } texts[] = {
        {ACH_CLIENT_EVENT_LEADERBOARD_STARTED, K::leaderboard, "Leaderboard attempt started: Fastest Lap"},
        {ACH_CLIENT_EVENT_LEADERBOARD_FAILED, K::leaderboard, "Leaderboard attempt failed: Fastest Lap"},
        {ACH_CLIENT_EVENT_LEADERBOARD_SUBMITTED, K::leaderboard, "Submitted 1:23.45 for Fastest Lap"},
    };
    for (const Text& t : texts) {
        ach_client_event_t e{};
        e.type = t.type;
        e.leaderboard = &board;
        raise(e);
        ASSERT_EQ(seen.size(), 1u) << t.text;
        EXPECT_EQ(seen[0].kind, t.kind);
        EXPECT_EQ(seen[0].text, t.text);
    }
    // The message comes first in the struct, but the shown text puts the name of the failed call
    // before it.
    ach_client_server_error_t error{"Access denied", "award_achievement", ACH_ACCESS_DENIED, 5};
    ach_client_event_t e{};
    e.type = ACH_CLIENT_EVENT_SERVER_ERROR;
    e.server_error = &error;
    raise(e);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "award_achievement: Access denied");

    // Nothing for trackers and scoreboards; a progress hide needs no achievement.
    for (uint32_t type : {ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_SHOW, ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_HIDE,
                          ACH_CLIENT_EVENT_LEADERBOARD_TRACKER_UPDATE, ACH_CLIENT_EVENT_LEADERBOARD_SCOREBOARD}) {
        ach_client_event_t quiet{};
        quiet.type = type;
        raise(quiet);
        EXPECT_TRUE(seen.empty()) << type;
    }
    ach_client_event_t hide{};
    hide.type = ACH_CLIENT_EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE;
    raise(hide);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, K::progress);
    EXPECT_FALSE(seen[0].progress.has_value());

    // Popups: the rarity of the mode in force, rare strictly below the threshold.
    struct Popup {
        // Each row sets both rarities to different values, so picking the wrong one shows. With
        // the threshold at 10, hardcore takes 3.5 and is rare, softcore takes 12 and is not, and
        // 10 itself is not rare either, even though the hardcore figure beside it is 1. All of
        // these are exact as floats, so widening them to double changes nothing.
        bool hardcore;
        float rarity, hardcoreRarity;
        uint8_t type;
        double wantRarity;
        bool wantRare;
        const char* wantKind;
    } popups[] = {
        {true, 12.0f, 3.5f, 1, 3.5, true, "missable"},
        {false, 12.0f, 3.5f, 3, 12.0, false, "win"},
        {false, 10.0f, 1.0f, 7, 10.0, false, "standard"},
    };
    for (const Popup& p : popups) {
        // The mode has to be set before the event is raised, because the popup is built during
        // that call and takes its rarity and its hardcore flag from the mode at that moment.
        ach_client_set_hardcore_enabled(c, p.hardcore ? 1 : 0);
        ach_client_achievement_t a{};
        a.title = "T";
        a.description = "D";
        a.id = 9;
        a.points = 5;
        a.rarity = p.rarity;
        a.rarity_hardcore = p.hardcoreRarity;
        a.type = p.type;
        a.category = ACH_CLIENT_ACHIEVEMENT_CATEGORY_CORE;
        ach_client_event_t u{};
        u.type = ACH_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED;
        u.achievement = &a;
        raise(u);
        ASSERT_EQ(seen.size(), 1u);
        const auto& popup = seen[0].popup;
        EXPECT_DOUBLE_EQ(popup.rarity, p.wantRarity);
        EXPECT_EQ(popup.isRare, p.wantRare) << p.wantRarity;
        EXPECT_EQ(popup.kind, p.wantKind);
        EXPECT_EQ(popup.hardcore, p.hardcore);
        EXPECT_FALSE(popup.unofficial);
    }
    // The sink captures the local list by reference, and the list is destroyed before the host, so
    // the sink is removed while both still exist.
    host->setEventSink(nullptr);
}
