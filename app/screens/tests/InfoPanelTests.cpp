/*
 * Checks what the information panel says about a game and when it asks for more. The first tests
 * feed plain functions for the subtitle, title, file facts and scrolling. The others drive an
 * InfoLookup with hand-written times: show() picks the game and looks for stored details, tick()
 * starts a fetch once the game has stayed long enough, and the answer comes back through the main
 * executor. No test waits on a real clock; a gate decides when a fetch may answer.
 */
#include "app/screens/InfoPanelModel.hpp"

#include "Fixtures.hpp"
#include "SlowServices.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace vantile::screens {
namespace {

using library::Game;
using testing::game;

// The developer stays filled in, so an empty title can be tested on information that is not
// otherwise blank.
GameInfo infoTitled(const std::string& title) {
    GameInfo i;
    i.title = title;
    i.developer = "Someone";
    return i;
}

TEST(InfoPanel, SubtitlesAndTitles) {
    Game nes = game("nes", "Zelda (USA)");
    Game lost = game("nosuchsystem", "Odd");
    GameInfo full;
    full.released = "1994-11-21";
    full.players = "1";
    GameInfo two = full;
    two.players = "2";
    two.released = "";
    GameInfo range = full;
    range.players = "1-4";
    // The subtitle joins what is known: the system if shelves are mixed, the year cut from the
    // release date, and the players. Missing parts go together with their separator, so an unknown
    // system or an empty date leaves no stray dot. The count "1" takes the singular, while "2" and
    // the range "1-4" take the plural.
    struct Row {
        Game game;
        std::optional<GameInfo> details;
        bool mixed;
        std::string subtitle;
    };
    const Row rows[] = {
        {nes, full, false, "1994  \u00B7  1 player"},
        {nes, full, true, "NES  \u00B7  1994  \u00B7  1 player"},
        {nes, two, false, "2 players"},
        {nes, range, false, "1994  \u00B7  1-4 players"},
        {nes, std::nullopt, true, "NES"},
        {nes, std::nullopt, false, ""},
        {lost, full, true, "1994  \u00B7  1 player"},
        {nes, GameInfo{}, false, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(panelSubtitle(r.game, r.details, r.mixed), r.subtitle);

    // Without details, or with an empty title in them, the title comes from the file's name with
    // the region in brackets removed.
    EXPECT_EQ(panelTitle(nes, std::nullopt), "Zelda");
    EXPECT_EQ(panelTitle(nes, infoTitled("")), "Zelda");
    EXPECT_EQ(panelTitle(nes, infoTitled("The Legend of Zelda")), "The Legend of Zelda");

    // The limit is exclusive: 319 is narrow and gets the taller head, 320 is not.
    EXPECT_TRUE(panelNarrow(319));
    EXPECT_FALSE(panelNarrow(320));
    EXPECT_EQ(panelHeadHeight(319), 262);
    EXPECT_EQ(panelHeadHeight(320), 172);
    EXPECT_EQ(factLabelWidth(shell::Look::normal), 70);
    EXPECT_EQ(factLabelWidth(shell::Look::amber), 84);
}

// Without information the panel tells what the library knows of the file.
TEST(InfoPanel, FileFactsWithoutInformation) {
    using Facts = std::vector<std::pair<std::string, std::string>>;
    Game g = game("nes", "Zelda (USA)");
    g.path = "nes/sub/Zelda (USA).nes";
    // 131088 is 128 x 1024 + 16, so the size is shown in whole KB with the rest dropped. Below,
    // 1000 is less than 1024 and stays in bytes.
    g.size = 131088;
    Facts facts = panelFileFacts(g);
    // An ASSERT, because the lines below index the list and must not run on a shorter one.
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts[0].first, "System");
    EXPECT_EQ(facts[1], (std::pair<std::string, std::string>{"File", "Zelda (USA).nes"}));
    EXPECT_EQ(facts[2], (std::pair<std::string, std::string>{"Size", "128 KB"}));
    EXPECT_EQ(facts[3], (std::pair<std::string, std::string>{"Last played", "Never"}));
    g.size = 1000;
    // Zero is a real date, not a missing one; "Never" is for a game whose lastPlayed is unset.
    g.lastPlayed = 0;  // 1 January 2001, 00:00 UTC: the 1st or the 31st wherever it is
    facts = panelFileFacts(g);
    EXPECT_EQ(facts[2].second, "1000 bytes");
    // Depending on the time zone the year is 2000 or 2001, and "200" matches both.
    EXPECT_NE(facts[3].second.find("200"), std::string::npos) << facts[3].second;
    g.size.reset();
    g.systemID = "nosuchsystem";
    facts = panelFileFacts(g);
    EXPECT_EQ(facts.size(), 2u) << "no system and no size: left out";
}

TEST(InfoPanel, ScrollingCycleOfATextAHundredPointsTooTall) {
    // The cycle is 4 s of rest at the top, 4.5 s of travel over the 100 points and 3 s of rest at
    // the end, 11.5 s in all. It then starts again: 17.75 is 6.25 into the second cycle, halfway
    // through the travel, so the offset is -50.
    EXPECT_DOUBLE_EQ(scrollCycle(300, 200), 11.5);
    struct Row {
        double t, offset;
    };
    const Row rows[] = {{0, 0},    {3.99, 0},   {4, 0},     {6.25, -50}, {8.5, -100}, {11.49, -100},
                        {11.5, 0}, {15.5, 0},   {17.75, -50}, {23.1, 0}};
    for (const auto& r : rows) EXPECT_NEAR(scrollOffset(r.t, 300, 200), r.offset, 1e-9) << r.t;
    for (double t : {0.0, 5.0, 100.0}) {
        EXPECT_EQ(scrollOffset(t, 200, 200), 0);  // fits exactly
        EXPECT_EQ(scrollOffset(t, 0, 200), 0);    // empty
    }
    // A text that fits has no cycle. The length is then 0, so time must not be wrapped by it
    // before the fit has been checked.
    EXPECT_EQ(scrollCycle(200, 200), 0);
}

// Joins an InfoLookup to a pool, a main executor and a gate that the test controls. Fill the maps
// before the tick that starts a fetch, since the fetch reads answers without a lock. The lambdas
// hold this, so a rig must stay where it was built.
struct LookupRig {
    shell::WorkPool pool{2};
    platform::Executor main;
    testing::Gate gate;
    std::map<std::string, GameInfo> stored;
    std::map<std::string, InfoResult> answers;
    // Atomic because the fetch counts on a pool thread while the test reads the number on its own.
    std::atomic<int> fetches{0};
    // Declared last, so it is built after the members its source uses and destroyed before them.
    InfoLookup lookup{InfoSource{
                          [this](const Game& g) -> std::optional<GameInfo> {
                              auto it = stored.find(g.id);
                              return it == stored.end() ? std::nullopt : std::optional<GameInfo>(it->second);
                          },
                          [this](const Game& g, std::stop_token) {
                              ++fetches;
                              // The empty stop token means that a stop request does not release
                              // the fetch. A test has to open the gate for the game's id before
                              // settle(), which waits for the pool.
                              gate.pass(g.id, {});  // a fetch under way is not abandoned
                              auto it = answers.find(g.id);
                              return it == answers.end() ? InfoResult{} : it->second;
                          }},
                      pool, main};
    void settle() {
        // The pool comes first: draining main before the work has finished would miss the answer
        // it is about to post.
        pool.waitIdle();
        main.drain();
    }
};

InfoResult found(const std::string& title) {
    InfoResult r;
    r.kind = InfoResult::Kind::found;
    r.info = infoTitled(title);
    return r;
}

TEST(InfoPanel, StoredInformationShowsAtOnceAndAQuickPassAsksNothing) {
    LookupRig rig;
    Game a = game("nes", "A"), b = game("nes", "B"), c = game("nes", "C");
    rig.stored[a.id] = infoTitled("Stored A");
    rig.lookup.show(a, 0);
    ASSERT_TRUE(rig.lookup.details());
    EXPECT_EQ(rig.lookup.details()->title, "Stored A");
    EXPECT_FALSE(rig.lookup.asking());

    rig.lookup.show(b, 1);  // passed over in 0.3 s
    EXPECT_FALSE(rig.lookup.details());
    EXPECT_TRUE(rig.lookup.asking());
    // The fetch waits until a game has been shown for 0.35 s. B has had 0.3 s here, and showing C
    // starts the wait anew, so at 1.64 C has had 0.34 s. Had the wait run on from B, 0.64 s would
    // have passed and a fetch would have started.
    rig.lookup.tick(1.3);
    rig.lookup.show(c, 1.3);
    rig.lookup.tick(1.64);
    rig.settle();
    EXPECT_EQ(rig.fetches, 0);

    rig.lookup.show(std::nullopt, 2);  // no game: empty, nothing asked
    EXPECT_FALSE(rig.lookup.asking());
    rig.lookup.tick(10);
    rig.settle();
    EXPECT_EQ(rig.fetches, 0);
}

// Without a fetch (game information is off) the panel shows what is stored and never
// says that it is fetching.
TEST(InfoPanel, WithoutAFetchNothingIsAskedFor) {
    // The null function stands for no fetch at all, so the lookup has to check it before it
    // reports asking. The tick at 1 is well past the wait and must not call it.
    InfoLookup lookup{InfoSource{[](const Game&) { return std::optional<GameInfo>(); }, nullptr}};
    lookup.show(game("nes", "A"), 0);
    EXPECT_FALSE(lookup.asking());
    lookup.tick(1);
    EXPECT_FALSE(lookup.asking());
    EXPECT_FALSE(lookup.details());
}

TEST(InfoPanel, ANotFoundAnswerEndsTheAsking) {
    LookupRig rig;
    Game a = game("nes", "A");
    rig.answers[a.id].kind = InfoResult::Kind::unknown;
    // Opened ahead of time, so the fetch runs straight through and settle() can return.
    rig.gate.open(a.id);
    rig.lookup.show(a, 0);
    rig.lookup.tick(0.35);
    rig.settle();
    EXPECT_EQ(rig.fetches, 1);
    EXPECT_FALSE(rig.lookup.asking());
    EXPECT_FALSE(rig.lookup.details());
}

TEST(InfoPanel, AnAnswerForAGameNoLongerShownChangesNothing) {
    LookupRig rig;
    Game a = game("nes", "A"), b = game("nes", "B");
    rig.answers[a.id] = found("Info of A");
    rig.answers[b.id] = found("Info of B");
    rig.lookup.show(a, 0);
    rig.lookup.tick(0.4);
    // Makes sure that A's fetch has really started before the selection moves on; otherwise the
    // test might not cover a late answer.
    rig.gate.waitAsked(1);  // A's fetch is under way
    rig.lookup.show(b, 0.5);
    EXPECT_TRUE(rig.lookup.asking());
    rig.gate.open(a.id);  // A answers while B is shown
    // Delivers A's answer while B is shown. It must neither fill the details nor end the asking
    // that belongs to B.
    rig.settle();
    EXPECT_FALSE(rig.lookup.details());
    EXPECT_TRUE(rig.lookup.asking());  // B still shows "Fetching game info…"
    // B was shown at 0.5, so 0.85 is exactly its 0.35 s.
    rig.lookup.tick(0.85);
    rig.gate.open(b.id);
    rig.settle();
    ASSERT_TRUE(rig.lookup.details());
    EXPECT_EQ(rig.lookup.details()->title, "Info of B");
    EXPECT_FALSE(rig.lookup.asking());
}

}  // namespace
}  // namespace vantile::screens
