// Screens, shelves, home-screen themes, the palette and view-bound tasks.
#include "app/session/MenuInput.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/Screen.hpp"
#include "app/shell/SystemTheme.hpp"
#include "app/shell/TaskSlot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <unordered_set>

using namespace vantile;
using namespace vantile::shell;

namespace {
// The id joins system and path, so game("nes", "Zelda.nes") gets "nes/Zelda.nes". Two calls that
// differ in the play count alone therefore give the same id with different contents, which the
// equality test relies on.
library::Game game(const std::string& system, const std::string& path, int64_t plays = 0) {
    library::Game g;
    g.systemID = system;
    g.path = path;
    g.id = system + "/" + path;
    g.title = path;
    g.playCount = plays;
    return g;
}
// Written in upper case on purpose: the shelf tests feed the lower-case spelling in as well and
// expect this one back.
const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
}  // namespace

// Equal ids are not enough for equal shelves. The two shelves here share "game:nes/Zelda.nes" and
// differ in playCount, 1 against 2, and both operator== and identity() must tell them apart.
TEST(Screens, EqualityFollowsEveryFieldOfTheShelfAndHashAgrees) {
    Shelf a = Shelf::forGame(game("nes", "Zelda.nes", 1));
    Shelf b = Shelf::forGame(game("nes", "Zelda.nes", 2));  // same id, another play count
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a, b);
    EXPECT_NE(Screen::games(a), Screen::games(b));
    EXPECT_NE(Screen::games(a).identity(), Screen::games(b).identity());
    EXPECT_EQ(Screen::games(a), Screen::games(Shelf::forGame(game("nes", "Zelda.nes", 1))));
    EXPECT_EQ(std::hash<Screen>{}(Screen::games(a)), std::hash<Screen>{}(Screen::games(a)));

    // Every case is its own screen; the carried shelf matters only for games.
    std::vector<Screen> all{Screen::systems(),  Screen::games(Shelf::all()), Screen::playlists(), Screen::settings(),
                            Screen::biosFiles(), Screen::credits(),          Screen::wizard()};
    // A set drops duplicates, so seven entries in and seven left means that no two screens compare
    // equal. The strings of identity() must pass the same check on their own.
    std::unordered_set<Screen> set(all.begin(), all.end());
    std::unordered_set<std::string> identities;
    for (const auto& s : all) identities.insert(s.identity());
    EXPECT_EQ(set.size(), all.size());
    EXPECT_EQ(identities.size(), all.size());
    // Settings carries a shelf here that equality has to ignore. The hash must ignore it too,
    // since equal screens with different hashes could sit side by side in an unordered_set.
    Screen settingsWithShelf{Screen::Kind::settings, Shelf::all()};
    EXPECT_EQ(settingsWithShelf, Screen::settings());
    EXPECT_EQ(std::hash<Screen>{}(settingsWithShelf), std::hash<Screen>{}(Screen::settings()));
}

// Each case pins both keys of one shelf. A playlist with a well-formed UUID yields a playlistID
// and no logo, a single game yields neither, and the others fall back to a logo key.
TEST(Screens, ShelvesOfEachKindAndTheirLogoKeys) {
    const auto* nes = library::GameSystem::named("nes");
    ASSERT_NE(nes, nullptr);
    // No system goes by this name, so the shelf made from the game must still be usable while its
    // system stays empty.
    library::Game orphan = game("nosuchsystem", "Thing.bin");
    library::Game named = game("nes", "zelda.nes");
    // The title shown is derived from this: the trailing article moves to the front and the region
    // in brackets goes, which gives "The Legend of Zelda".
    named.canonical = "Legend of Zelda, The (USA)";
    struct Case {
        Shelf shelf;
        std::optional<std::string> logo;
        std::optional<std::string> playlist;
    } cases[] = {
        {Shelf::all(), "all", std::nullopt},
        {Shelf::favorites(), "favorites", std::nullopt},
        {Shelf::playlists(), "playlists", std::nullopt},
        {Shelf::lastPlayed(), "lastplayed", std::nullopt},
        {Shelf::forSystem(*nes), "nes", std::nullopt},
        {Shelf::forGame(named), std::nullopt, std::nullopt},
        {Shelf::forGame(orphan), std::nullopt, std::nullopt},
        {Shelf{"playlist:" + uuid, "Mine", {}, {}}, std::nullopt, uuid},
        {Shelf{"playlist:0f8fad5b-d9cb-469f-a165-70867728950e", "Mine", {}, {}}, std::nullopt, uuid},
        {Shelf{"playlist:abc", "Odd", {}, {}}, "playlist:abc", std::nullopt},
        {Shelf{"playlist:0F8FAD5B-D9CB-469F-A165-70867728950", "Short", {}, {}}, "playlist:0F8FAD5B-D9CB-469F-A165-70867728950", std::nullopt},
    };
    // The lower-case UUID must come back in upper case. "abc" and the UUID that is one character
    // short, 35 instead of 36, are not UUIDs, so the whole id including "playlist:" becomes the
    // logo key.
    for (const auto& c : cases) {
        EXPECT_EQ(c.shelf.logoID(), c.logo) << c.shelf.id;
        EXPECT_EQ(c.shelf.playlistID(), c.playlist) << c.shelf.id;
    }
    EXPECT_EQ(Shelf::forGame(named).name, "The Legend of Zelda");
    EXPECT_EQ(Shelf::forGame(named).id, "game:nes/zelda.nes");
    EXPECT_TRUE(Shelf::forGame(named).system);
    EXPECT_FALSE(Shelf::forGame(orphan).system);
    EXPECT_EQ(Shelf::forPlaylist("0f8fad5b-d9cb-469f-a165-70867728950e", "Mine").id, "playlist:" + uuid);
}

// The rows stand in the order of allSystemThemes(), because the loop compares by index and also
// takes the expected next theme from the following row. A new theme needs its row at the matching
// place.
TEST(SystemThemes, NamesLabelsLayoutsLooksAndStepping) {
    struct Row {
        SystemTheme theme;
        const char* name;
        const char* label;
        SystemLayout layout;
        Look look;
    } rows[] = {
        {SystemTheme::line, "line", "Line", SystemLayout::line, Look::normal},
        {SystemTheme::grid, "grid", "Grid", SystemLayout::grid, Look::normal},
        {SystemTheme::carouselLeft, "carousel_left", "Carousel left", SystemLayout::carouselLeft, Look::normal},
        {SystemTheme::carouselRight, "carousel_right", "Carousel right", SystemLayout::carouselRight, Look::normal},
        {SystemTheme::full, "full", "Full screen", SystemLayout::full, Look::normal},
        {SystemTheme::coverFlow, "coverflow", "Cover Flow", SystemLayout::coverFlow, Look::normal},
        {SystemTheme::eightBit, "8bit", "8-bit", SystemLayout::grid, Look::eightBit},
        {SystemTheme::green, "green", "Green phosphor", SystemLayout::carouselLeft, Look::green},
        {SystemTheme::amber, "amber", "Amber", SystemLayout::line, Look::amber},
        {SystemTheme::mono, "mono", "Monochrome", SystemLayout::full, Look::monochrome},
    };
    // ASSERT rather than EXPECT: the loop below indexes the theme list by row and would read past
    // its end if the list were shorter.
    ASSERT_EQ(allSystemThemes().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(allSystemThemes()[i], r.theme);
        EXPECT_EQ(rawValue(r.theme), r.name);
        EXPECT_EQ(systemTheme(r.name), r.theme);
        EXPECT_EQ(label(r.theme), r.label);
        EXPECT_EQ(layout(r.theme), r.layout);
        EXPECT_EQ(look(r.theme), r.look);
        // Stepping wraps round: for mono, i is 9 and (9 + 1) % 10 is 0, so the next theme is line.
        EXPECT_EQ(nextTheme(r.theme), rows[(i + 1) % std::size(rows)].theme);
    }
    // Parsing takes the exact raw name. An enumerator's spelling, a label such as "Line" or
    // "8-bit", an empty string and a trailing space must each give no theme.
    for (const char* bad : {"carouselLeft", "Line", "", "8-bit", "line "}) EXPECT_FALSE(systemTheme(bad)) << bad;
}

// Only a count of 1 takes the singular, so 0 reads "0 games", and 1234 is written without a
// separator. The playlists shelf counts playlists instead of games, and a single game's shelf has
// no text whatever the count.
TEST(SystemThemes, CountTexts) {
    const auto* nes = library::GameSystem::named("nes");
    Shelf system = Shelf::forSystem(*nes);
    Shelf single = Shelf::forGame(game("nes", "a.nes"));
    struct Case {
        Shelf shelf;
        int count;
        std::optional<std::string> text;
    } cases[] = {
        {system, 1, "1 game"},          {system, 0, "0 games"},         {system, 1234, "1234 games"},
        {Shelf::all(), 2, "2 games"},   {Shelf::playlists(), 1, "1 playlist"},
        {Shelf::playlists(), 2, "2 playlists"}, {Shelf::playlists(), 0, "0 playlists"},
        {single, 1, std::nullopt},      {single, 7, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(countText(c.shelf, c.count), c.text) << c.shelf.id << " " << c.count;
}

TEST(PaletteRoles, EveryRoleFollowsTheLookAndSystemColours) {
    using R = Palette::Role;
    // The five values are the role's colour in each look, in the order of the looks array below.
    // The first column doubles as the expected colour before a look has been set.
    struct Row {
        R role;
        uint32_t (*read)();
        uint32_t values[5];
    } rows[] = {
        {R::background, Palette::background, {0x1C1E23, 0x080838, 0x010803, 0x080500, 0x040404}},
        {R::bar, Palette::bar, {0x16181C, 0x05052A, 0x020D05, 0x0C0700, 0x080808}},
        {R::panel, Palette::panel, {0x262930, 0x1A1A8C, 0x06180B, 0x1C1100, 0x161616}},
        {R::highlight, Palette::highlight, {0x31353D, 0x2A2AB0, 0x0C2A14, 0x2E1D00, 0x2A2A2A}},
        {R::faint, Palette::faint, {0x6E7684, 0x7078D8, 0x1F7A3A, 0x7A5200, 0x6A6A6A}},
        {R::secondary, Palette::secondary, {0xA3ABB8, 0xA9AFFF, 0x2FAE56, 0xB27800, 0x9A9A9A}},
        {R::text, Palette::text, {0xF2F4F8, 0xFFFFFF, 0x9BFFB3, 0xFFD27A, 0xE8E8E8}},
        {R::accent, Palette::accent, {0x3DDC84, 0xFFD84A, 0x3CFF6E, 0xFFB000, 0xFFFFFF}},
        {R::star, Palette::star, {0xFFC94D, 0xFFD84A, 0x3CFF6E, 0xFFB000, 0xFFFFFF}},
        {R::chip, Palette::chip, {0xF7F7F5, 0x1A1A8C, 0x06180B, 0x1C1100, 0x161616}},
    };
    // Never written: the normal look.
    for (const auto& r : rows) EXPECT_EQ(r.read(), r.values[0]);
    // The top byte is masked off, leaving plain RGB.
    EXPECT_EQ(Palette::system(0xAB123456), 0x123456u);
    const Look looks[] = {Look::normal, Look::eightBit, Look::green, Look::amber, Look::monochrome};
    for (int l = 0; l < 5; ++l) {
        Palette::setLook(looks[l]);
        for (const auto& r : rows) EXPECT_EQ(r.read(), r.values[l]) << int(r.role) << " look " << l;
        // The normal look passes a system's own colour through, while the others replace it with
        // their panel colour. That is read from rows[2], so the panel row must stay third; under
        // green the expected value is 0x06180B.
        EXPECT_EQ(Palette::system(0x123456), l == 0 ? 0x123456u : rows[2].values[l]);
    }
    // The look is shared by the whole process, so it is put back for whatever test runs next.
    Palette::setLook(Look::normal);
}

TEST(PaletteRoles, ButtonGlyphTextsAndTheSwap) {
    struct Case {
        Glyph glyph;
        const char* plain;
        const char* swapped;
        bool round;
    } cases[] = {
        {Glyph::a, "A", "B", true},   {Glyph::b, "B", "A", true},          {Glyph::x, "X", "X", true},
        {Glyph::y, "Y", "Y", true},   {Glyph::select, "SELECT", "SELECT", false},
        {Glyph::start, "START", "START", false},
    };
    // The glyph functions take no device argument but follow the last input device, which is
    // global, so the test sets it before each table.
    session::setLastInputDevice(session::InputDevice::controller);
    for (const auto& c : cases) {
        EXPECT_EQ(glyphText(c.glyph, false), c.plain);
        EXPECT_EQ(glyphText(c.glyph, true), c.swapped);
        EXPECT_EQ(glyphIsRound(c.glyph), c.round);
    }
    // After the keyboard: the key of the same command, never swapped, drawn as a key cap
    // (a round "A" would read as the pad's A).
    session::setLastInputDevice(session::InputDevice::keyboard);
    // The plain and swapped columns are equal here because swapping A and B concerns the pad's
    // buttons alone.
    const Case keys[] = {{Glyph::a, "Enter", "Enter", false}, {Glyph::b, "Esc", "Esc", false},
                         {Glyph::x, "A", "A", false},         {Glyph::y, "S", "S", false},
                         {Glyph::select, "Space", "Space", false}, {Glyph::start, "Tab", "Tab", false}};
    for (const auto& c : keys) {
        EXPECT_EQ(glyphText(c.glyph, false), c.plain);
        EXPECT_EQ(glyphText(c.glyph, true), c.swapped);
        EXPECT_EQ(glyphIsRound(c.glyph), c.round);
    }
    session::setLastInputDevice(session::InputDevice::controller);
}

TEST(TaskSlots, OnlyTheCurrentKeysResultIsAppliedAndOnlyWhileTheViewLives) {
    WorkPool pool(2);
    // Results wait in this executor until drain() is called, so the test thread plays the main
    // thread and decides when they arrive.
    platform::Executor main;
    std::vector<std::string> applied;
    // Atomic because the work counts itself on pool threads. The applied vector needs no lock, as
    // it is filled during drain() on this thread.
    std::atomic<int> runs{0};
    auto work = [&](std::string value) {
        // The std::function is spelled out so that run can deduce the result type from it; the
        // next test passes bare lambdas and has to name the type instead. The value is captured by
        // copy because the work outlives this call.
        return std::function<std::string(std::stop_token)>([&runs, value](std::stop_token) {
            ++runs;
            return value;
        });
    };
    auto apply = std::function<void(std::string)>([&](std::string v) { applied.push_back(v); });
    {
        TaskSlot slot(pool, main);
        slot.run("one", work("first"), apply);
        slot.run("one", work("again"), apply);  // same key: not started again
        slot.run("two", work("second"), apply);  // new key: "one" goes stale
        pool.waitIdle();
        main.drain();
        EXPECT_EQ(applied, std::vector<std::string>{"second"});
        // An upper bound, not an exact count: "one" may be stopped before a thread picks it up,
        // giving 1, or may run to its end, giving 2. A third run would mean that the repeated key
        // had started its work again.
        EXPECT_LE(runs.load(), 2);
        EXPECT_EQ(slot.key(), "two");

        slot.run("three", work("third"), apply);
        pool.waitIdle();
        slot.cancel();  // cancelled after finishing but before the main thread saw it
        main.drain();
        EXPECT_EQ(applied.size(), 1u);
        // Cancelling also forgets the key, whereas a finished run keeps it, as "two" showed above.
        EXPECT_FALSE(slot.key());
        slot.run("four", work("fourth"), apply);
        pool.waitIdle();
    }  // the view goes away before its result reaches the main thread
    main.drain();
    EXPECT_EQ(applied, std::vector<std::string>{"second"});
}

TEST(TaskSlots, AStoppedKeysWorkSeesItsStopToken) {
    // With a single thread, "fast" cannot begin until "slow" has returned.
    WorkPool pool(1);
    platform::Executor main;
    // These flags fix the order: started shows that the work is running before the key changes,
    // and release holds it there until the change has been made. The work refers to them by
    // reference, so waitIdle() must come before they go out of scope.
    std::atomic<bool> started{false}, release{false}, sawStop{false};
    TaskSlot slot(pool, main);
    slot.run<int>(
        "slow",
        [&](std::stop_token stop) {
            started = true;
            while (!release) std::this_thread::yield();
            // Read only after release, by which time the second run has replaced the key; an
            // earlier read could miss the stop request.
            sawStop = stop.stop_requested();
            return 1;
        },
        [](int) { FAIL() << "a stale result was applied"; });
    while (!started) std::this_thread::yield();
    slot.run<int>("fast", [](std::stop_token) { return 2; }, [](int) {});
    release = true;
    pool.waitIdle();
    main.drain();
    EXPECT_TRUE(sawStop);
}
