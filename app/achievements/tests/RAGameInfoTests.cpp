// The information panel's records: derived values, equality and the cached JSON form.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "app/achievements/RAGameInfo.hpp"
#include "app/achievements/RAInfoService.hpp"

using namespace achievements;
using nlohmann::json;

namespace {

// Carries a badge URL but no locked one, so a record made here covers both the present and the
// absent form of an optional URL.
RAAchievementInfo achievement(int64_t id, int64_t points)
{
    return {id, "A" + std::to_string(id), "does things", points, "https://x.test/b/" + std::to_string(id) + ".png",
            std::nullopt, 12.5, 3.25, RAAchievementKind::missable, false};
}

RAGameInfo coreAndBonus()
{
    // Ten achievements of 5 points with ids 100 to 109, then two of 10 points with ids 200 and
    // 201: 12 in all, worth 10 * 5 + 2 * 10 = 70. The tests below rely on these figures and on the
    // core set coming first.
    RAGameInfo game{42, "Game", 7, "https://x.test/i/42.png", {}, 1700000000.5};
    RAAchievementSetInfo core{1, "Core", true, {}}, bonus{2, "Bonus", false, {}};
    for (int i = 0; i < 10; ++i)
        core.achievements.push_back(achievement(100 + i, 5));
    for (int i = 0; i < 2; ++i)
        bonus.achievements.push_back(achievement(200 + i, 10));
    bonus.achievements[1].unofficial = true;
    // The sets are copied in here, so changes to the two locals have to come before this line.
    game.sets = {core, bonus};
    return game;
}

}  // namespace

TEST(RAGameInfo, DerivedValuesSpanEverySetInOrder)
{
    RAGameInfo empty;
    EXPECT_TRUE(empty.achievements().empty());
    EXPECT_EQ(empty.totalPoints(), 0);

    auto game = coreAndBonus();
    auto all = game.achievements();
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all.front().id, 100);
    EXPECT_EQ(all.back().id, 201);  // unofficial ones count too
    EXPECT_EQ(game.totalPoints(), 70);

    struct Case {
        int64_t console;
        const char* name;
    };
    // The last case has 7 in its low 32 bits: an id cut down to 32 bits would wrongly come out as
    // the Nintendo console.
    for (auto c : {Case{7, "Nintendo Entertainment System"}, Case{0, "Unknown"}, Case{103, "Unknown"}, Case{-1, "Unknown"},
                   Case{int64_t(1) << 32 | 7, "Unknown"}}) {
        game.consoleID = c.console;
        EXPECT_EQ(game.consoleName(), c.name) << c.console;
    }
}

TEST(RAGameInfo, UserProgressEarnedIsTheUnionAndCompareBySetContents)
{
    RAUserProgress p{{1, 2}, {2, 3}};
    EXPECT_EQ(p.earned(), (std::set<int64_t>{1, 2, 3}));
    struct Case {
        int64_t id;
        bool earned;
    };
    for (auto c : {Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}})
        EXPECT_EQ(p.isEarned(c.id), c.earned) << c.id;
    EXPECT_TRUE(RAUserProgress{}.earned().empty());

    RAUserProgress a, b;
    for (int64_t id : {5, 1, 9})
        a.softcore.insert(id);
    for (int64_t id : {9, 5, 1})
        b.softcore.insert(id);
    EXPECT_EQ(a, b);
    // 1 is already in both softcore sets, so earned() stays {1, 5, 9} on both sides. The two still
    // differ, as equality looks at each mode's set and not at their union.
    b.hardcore.insert(1);
    EXPECT_NE(a, b);

    // Order of achievements and presence of a URL both matter.
    auto set = coreAndBonus().sets[0], reordered = set;
    std::swap(reordered.achievements[0], reordered.achievements[1]);
    EXPECT_NE(set, reordered);
    auto noBadge = set;
    noBadge.achievements[0].badgeURL.reset();
    EXPECT_NE(set, noBadge);
}

TEST(RAGameInfo, KindsFromRawValues)
{
    // Runs one below and two above the valid range of 0 to 3; a value inside it must map to the
    // enumerator with the same number.
    for (int64_t raw = -1; raw <= 5; ++raw) {
        auto kind = achievementKind(raw);
        EXPECT_EQ(kind.has_value(), raw >= 0 && raw <= 3) << raw;
        if (kind) {
            EXPECT_EQ(static_cast<int64_t>(*kind), raw);
        }
    }
}

TEST(RAGameInfo, JSONRoundTripAndOmittedURLs)
{
    auto game = coreAndBonus();
    auto encoded = toJSON(game);
    ASSERT_TRUE(encoded);
    // Goes through text and not just through the json object, so number formatting and string
    // escaping are part of the round trip.
    auto decoded = gameInfo(json::parse(encoded->dump()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, game);

    // A missing URL leaves its key out, and reads back as none.
    auto plain = achievement(1, 5);
    plain.badgeURL.reset();
    auto object = *toJSON(plain);
    EXPECT_FALSE(object.contains("badgeURL"));
    EXPECT_FALSE(object.contains("lockedBadgeURL"));
    EXPECT_EQ(achievementInfo(object), plain);
    game.imageURL.reset();
    EXPECT_FALSE(toJSON(game)->contains("imageURL"));
    // An explicit null counts the same as a missing key, while DecodingFailsAsAWhole shows that a
    // number or a malformed string in its place is refused.
    object["badgeURL"] = nullptr;
    EXPECT_EQ(achievementInfo(object), plain);

    // A rarity that is not finite cannot be written.
    game.sets[1].achievements[0].rarityHardcore = NAN;
    EXPECT_FALSE(toJSON(game));
}

TEST(RAGameInfo, DecodingFailsAsAWhole)
{
    const json good = *toJSON(coreAndBonus());
    // Shows that the unedited record decodes, so each failure below comes from its edit alone.
    ASSERT_TRUE(gameInfo(good));
    using Edit = std::function<void(json&)>;
    struct Case {
        const char* what;
        Edit edit;
    };
    // Points into the second set, so a decoder that checks just the first set, or keeps what it
    // has read so far, doesn't pass.
    auto first = [](json& j) -> json& { return j["sets"][1]["achievements"][0]; };
    const Case cases[] = {
        {"kind 7", [&](json& j) { first(j)["kind"] = 7; }},
        {"kind -1", [&](json& j) { first(j)["kind"] = -1; }},
        {"no rarityHardcore", [&](json& j) { first(j).erase("rarityHardcore"); }},
        {"points as text", [&](json& j) { first(j)["points"] = "5"; }},
        {"unofficial as number", [&](json& j) { first(j)["unofficial"] = 1; }},
        {"badge not a URL", [&](json& j) { first(j)["badgeURL"] = "not a url"; }},
        {"badge as number", [&](json& j) { first(j)["lockedBadgeURL"] = 3; }},
        {"null title", [&](json& j) { j["sets"][0]["title"] = nullptr; }},
        {"no isCore", [&](json& j) { j["sets"][0].erase("isCore"); }},
        {"sets not an array", [&](json& j) { j["sets"] = json::object(); }},
        {"no fetched", [&](json& j) { j.erase("fetched"); }},
        {"game id as float", [&](json& j) { j["gameID"] = 4.5; }},
        {"image not a URL", [&](json& j) { j["imageURL"] = ""; }},
        {"not an object", [&](json& j) { j = json::array(); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case; otherwise the edits would pile up and the first one would
        // make all later cases fail.
        json j = good;
        c.edit(j);
        EXPECT_FALSE(gameInfo(j)) << c.what;
    }
    json extra = good;
    extra["unknown"] = 1;
    EXPECT_TRUE(gameInfo(extra));  // keys not listed are ignored
}

TEST(RAPlayedGame, DerivedCountsAndSortOrder)
{
    // Unlocked is the larger of the two counts, capped at the number of achievements: 2 soft and
    // 32 hard of 40 give 32, and 9 of 5 gives 5. A game without achievements has fraction 0 and is
    // neither mastered nor almost there. Almost there needs either three or fewer left, as with 7
    // of 10, or a fraction of 80 %, as with 32 of 40 where eight are left.
    struct Case {
        int64_t achievements, soft, hard;
        int64_t unlocked, remaining;
        double fraction;
        bool mastered, hardcoreMastered, almost;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0.0, false, false, false},
        {10, 0, 0, 0, 10, 0.0, false, false, false},
        {10, 7, 2, 7, 3, 0.7, false, false, true},     // three left
        {10, 6, 0, 6, 4, 0.6, false, false, false},    // four left, 60 %
        {40, 2, 32, 32, 8, 0.8, false, false, true},   // 80 %
        {10, 10, 0, 10, 0, 1.0, true, false, false},
        {10, 3, 10, 10, 0, 1.0, true, true, false},
        {5, 9, 0, 5, 0, 1.0, true, false, false},      // more than the game has now
    };
    for (const auto& c : cases) {
        RAPlayedGame g{1, "G", 7, std::nullopt, c.achievements, c.soft, c.hard};
        SCOPED_TRACE(testing::Message() << c.achievements << "/" << c.soft << "/" << c.hard);
        EXPECT_EQ(g.unlocked(), c.unlocked);
        EXPECT_EQ(g.remaining(), c.remaining);
        EXPECT_DOUBLE_EQ(g.fraction(), c.fraction);
        EXPECT_EQ(g.isMastered(), c.mastered);
        EXPECT_EQ(g.isHardcoreMastered(), c.hardcoreMastered);
        EXPECT_EQ(g.isAlmostThere(), c.almost);
    }

    // Unfinished before mastered, fewer left first, then titles without regard to case.
    std::vector<RAPlayedGame> games = {
        {1, "zeta", 1, std::nullopt, 5, 5, 0},  {2, "Alpha", 1, std::nullopt, 5, 5, 0},
        {3, "beta", 1, std::nullopt, 10, 1, 0}, {4, "Empty", 1, std::nullopt, 0, 0, 0},
        {5, "alpha", 1, std::nullopt, 10, 8, 0}, {6, "Beta", 1, std::nullopt, 10, 1, 0},
    };
    // Game 4 has nothing to unlock, so it counts as unfinished with none left and leads. Game 5
    // follows with two left, then 3 and 6 with nine each, and last the mastered 2 and 1 by title.
    // "beta" and "Beta" compare equal, so the stable sort is what keeps 3 before 6.
    std::stable_sort(games.begin(), games.end(), playedGameOrder);
    std::vector<int64_t> order;
    for (auto& g : games)
        order.push_back(g.id);
    EXPECT_EQ(order, (std::vector<int64_t>{4, 5, 3, 6, 2, 1}));
}

// Titles go in the library's collation: accented letters beside their base letters and
// case ignored in every script, not by bytes after ASCII lower-casing.
TEST(RAPlayedGame, TitlesSortByTheLibrarysCollation)
{
    // All have four left, so the title alone decides. By bytes, both accented titles would land
    // after Zelda, as 0xC3 is above any ASCII letter. The literal for éclair is split because c is
    // a hex digit and would otherwise be read as part of the \xA9 escape.
    std::vector<RAPlayedGame> games = {
        {1, "Zelda", 1, std::nullopt, 5, 1, 0},
        {2, "\xC3\x89mile", 1, std::nullopt, 5, 1, 0},  // Émile
        {3, "\xC3\xA9" "clair", 1, std::nullopt, 5, 1, 0},  // éclair
        {4, "Dune", 1, std::nullopt, 5, 1, 0},
        {5, "\xCE\xB1lpha", 1, std::nullopt, 5, 1, 0},  // Greek alpha: after the Latin titles
    };
    std::stable_sort(games.begin(), games.end(), playedGameOrder);
    std::vector<int64_t> order;
    for (auto& g : games)
        order.push_back(g.id);
    EXPECT_EQ(order, (std::vector<int64_t>{4, 3, 2, 1, 5}));
}

TEST(RAPlayedGame, JSONForm)
{
    RAPlayedGame game{7, "Seven", 4, std::nullopt, 10, 3, 2};
    auto object = *toJSON(game);
    EXPECT_FALSE(object.contains("imageURL"));
    EXPECT_EQ(playedGame(object), game);
    game.imageURL = "https://x.test/7.png";
    EXPECT_EQ(playedGame(*toJSON(game)), game);
    // Every key but imageURL is required: taking out any one of these makes the whole record
    // unreadable instead of filling in a default.
    for (const char* key : {"id", "title", "consoleID", "achievements", "unlockedSoftcore", "unlockedHardcore"}) {
        auto broken = *toJSON(game);
        broken.erase(key);
        EXPECT_FALSE(playedGame(broken)) << key;
    }
}
