// The root model: remembered choices, navigation, status line, look, and starting and
// ending games through a fake launcher.
#include "ModelFixture.hpp"

#include "app/base/AppPaths.hpp"
#include "app/shell/RootLogic.hpp"
#include "app/shell/Settings.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;
using Layer = session::MenuInput::Layer;

TEST(AppModel, FirstStartAndTheRememberedChoices) {
    ModelFixture f("first");
    AppModel& m = f.open();
    EXPECT_EQ(m.stack(), std::vector<Screen>{Screen::systems()});
    EXPECT_EQ(m.systemTheme(), SystemTheme::line);
    EXPECT_EQ(m.gamesLayout(), -1);
    EXPECT_FALSE(m.selectedShelfID());
    EXPECT_EQ(m.look(), Look::normal);
    EXPECT_TRUE(std::filesystem::is_directory(f.documents() / "ROMs"));
    EXPECT_TRUE(std::filesystem::is_directory(f.documents() / "bios"));
    EXPECT_EQ(f.account.restores, 1);
    // Construction writes none of the three keys.
    EXPECT_FALSE(f.defaults.has("Selected Shelf") || f.defaults.has("System Theme") || f.defaults.has("Games Layout"));

    m.selectedShelfID = std::string("nes");
    m.systemTheme = SystemTheme::amber;
    m.gamesLayout = 4;
    EXPECT_EQ(f.defaults.string("Selected Shelf"), "nes");
    EXPECT_EQ(f.defaults.string("System Theme"), "amber");
    EXPECT_EQ(f.defaults.integer("Games Layout"), 4);
    m.selectedShelfID = std::nullopt;
    EXPECT_FALSE(f.defaults.has("Selected Shelf"));
}

TEST(AppModel, StoredChoicesOfTheWrongTypeOrValueReadAsAbsent) {
    struct Case {
        nlohmann::json shelf, theme, layout;
        std::optional<std::string> wantShelf;
        SystemTheme wantTheme;
        int wantLayout;
    } cases[] = {
        {"lastplayed", "carousel_right", 6, "lastplayed", SystemTheme::carouselRight, 6},
        {42, "Line", "3", std::nullopt, SystemTheme::line, -1},
        {true, "", 2.5, std::nullopt, SystemTheme::line, -1},
        {nlohmann::json::array(), 7, nullptr, std::nullopt, SystemTheme::line, -1},
    };
    for (const auto& c : cases) {
        ModelFixture f("types");
        f.defaults.set("Selected Shelf", c.shelf);
        f.defaults.set("System Theme", c.theme);
        f.defaults.set("Games Layout", c.layout);
        AppModel& m = f.open();
        EXPECT_EQ(m.selectedShelfID(), c.wantShelf);
        EXPECT_EQ(m.systemTheme(), c.wantTheme);
        EXPECT_EQ(m.gamesLayout(), c.wantLayout);
    }
}

TEST(AppModel, NavigationNeverPopsTheBottomScreen) {
    ModelFixture f("stack");
    AppModel& m = f.open();
    Screen games = Screen::games(Shelf::all());
    struct Case {
        std::vector<Screen> before;
        std::function<void(AppModel&)> act;
        std::vector<Screen> after;
    } cases[] = {
        {{Screen::systems()}, [](AppModel& m) { m.pop(); }, {Screen::systems()}},
        {{Screen::systems(), Screen::settings()}, [](AppModel& m) { m.pop(); }, {Screen::systems()}},
        {{}, [](AppModel& m) { m.pop(); }, {}},
        {{Screen::systems(), games}, [](AppModel& m) { m.replaceTop(Screen::settings()); }, {Screen::systems(), Screen::settings()}},
        {{}, [](AppModel& m) { m.replaceTop(Screen::settings()); }, {Screen::settings()}},
        {{Screen::systems()}, [](AppModel& m) { m.push(Screen::credits()); }, {Screen::systems(), Screen::credits()}},
    };
    for (const auto& c : cases) {
        m.stack = c.before;
        c.act(m);
        EXPECT_EQ(m.stack(), c.after);
    }
    m.stack = {};
    EXPECT_EQ(m.screen(), Screen::systems());
}

TEST(AppModel, StatusLineFromScanNoticeAndInformationCount) {
    ModelFixture f("status", {"vantile", "--roms", "/nonexistent/vantile-roms"});
    AppModel& m = f.open();
    // The rescan starts with construction: its status shows before anything else.
    ASSERT_TRUE(m.library().scanning());
    EXPECT_EQ(m.status().rfind("Looking", 0), 0u) << m.status();
    m.notice = "A notice";
    m.infoRemaining = 5;
    EXPECT_EQ(m.status().rfind("Looking", 0), 0u) << "a scan outranks everything";
    f.settle();
    ASSERT_FALSE(m.library().folderProblem().empty());
    EXPECT_EQ(m.status(), m.library().folderProblem());

    ModelFixture g("status2");
    AppModel& n = g.open();
    g.settle();
    struct Case {
        std::string notice;
        int remaining;
        std::string status;
    } cases[] = {
        {"", 0, ""},
        {"", -3, ""},
        {"", 12, "Fetching game info, 12 to go"},
        {"ScreenScraper is busy.", 12, "ScreenScraper is busy."},
    };
    for (const auto& c : cases) {
        n.notice = c.notice;
        n.infoRemaining = c.remaining;
        EXPECT_EQ(n.status(), c.status);
    }
}

TEST(AppModel, LookFollowsTheTopScreenAndTheGame) {
    ModelFixture f("look");
    AppModel& m = f.open();
    Screen games = Screen::games(Shelf::all());
    struct Case {
        Screen top;
        int layout;
        SystemTheme theme;
        bool starting;
        Look look;
    } cases[] = {
        {games, 7, SystemTheme::line, false, Look::amber},
        {games, 5, SystemTheme::line, false, Look::eightBit},
        {games, 6, SystemTheme::mono, false, Look::green},
        {games, 8, SystemTheme::line, false, Look::monochrome},
        {games, -1, SystemTheme::mono, false, Look::normal},
        {games, 4, SystemTheme::mono, false, Look::normal},
        {games, 7, SystemTheme::line, true, Look::normal},
        {Screen::systems(), 7, SystemTheme::mono, false, Look::monochrome},
        {Screen::systems(), 7, SystemTheme::grid, false, Look::normal},
        {Screen::systems(), -1, SystemTheme::eightBit, true, Look::normal},
        {Screen::settings(), 7, SystemTheme::amber, false, Look::normal},
    };
    for (const auto& c : cases) {
        m.stack = {Screen::systems(), c.top};
        if (c.top == Screen::systems()) m.stack = {Screen::systems()};
        m.gamesLayout = c.layout;
        m.systemTheme = c.theme;
        m.starting = c.starting ? std::optional<std::string>("x.nes") : std::nullopt;
        EXPECT_EQ(m.look(true), c.look) << c.top.identity() << " " << c.layout;
        EXPECT_EQ(m.look(false), c.look);
    }
}

TEST(AppModel, MenuLayersFollowDialogManualAndGame) {
    ModelFixture f("layers");
    AppModel& m = f.open();
    auto& input = m.menuInput();
    EXPECT_EQ(input.currentLayer(), Layer::screen);
    EXPECT_TRUE(input.enabled());
    m.manual = session::ManualRequest{1, "x.pdf", "X"};
    EXPECT_EQ(input.currentLayer(), Layer::manual);
    m.dialog = AppDialog::message("t", "x");
    EXPECT_EQ(input.currentLayer(), Layer::dialog);
    m.dialog = std::nullopt;
    m.manual = std::nullopt;
    m.launch("nes", "/games/a.nes");
    ASSERT_TRUE(f.until([&] { return m.session() != nullptr; }));
    EXPECT_EQ(input.currentLayer(), Layer::game);
    EXPECT_FALSE(input.enabled()) << "during play only while the game's menu is open";
    m.gameMenuOpen = true;
    EXPECT_TRUE(input.enabled());
    m.dialog = AppDialog::message("t", "over the game");
    EXPECT_EQ(input.currentLayer(), Layer::dialog);
}

TEST(StartingGames, FileLaunchesFailuresAndEnding) {
    ModelFixture f("launch");
    AppModel& m = f.open();
    f.settle();
    m.stack = {Screen::systems(), Screen::settings()};

    // A system name that no system has.
    m.launch("nosuch", "/games/x.bin");
    ASSERT_TRUE(m.dialog());
    EXPECT_EQ(m.dialog()->asMessage()->title, "Can't play this");
    EXPECT_EQ(m.dialog()->asMessage()->text, "No built-in emulator for nosuch.");
    EXPECT_FALSE(m.starting());
    EXPECT_TRUE(f.launchedPaths.empty());
    m.dialog = std::nullopt;

    // A firmware error: the settings path is rewritten, nothing else.
    f.failWith = "The Mega-CD needs its BIOS: put it in Settings \u25B8 BIOS and try again (Settings \u25B8 BIOS).";
    m.launch("segacd", "/games/disc.cue");
    EXPECT_EQ(m.starting(), "/games/disc.cue");
    EXPECT_EQ(m.look(), Look::normal);
    ASSERT_TRUE(f.until([&] { return !m.starting(); }));
    ASSERT_TRUE(m.dialog());
    EXPECT_EQ(m.dialog()->asMessage()->text,
              "The Mega-CD needs its BIOS: put it in Settings > BIOS folder and try again (Settings > BIOS folder).");
    EXPECT_FALSE(m.session());
    m.dialog = std::nullopt;
    f.failWith.reset();

    // A file launch plays; a second file launch replaces it.
    m.launch("nes", "/games/one.nes");
    m.launch("nes", "/games/ignored.nes");  // a start is in progress: ignored
    ASSERT_TRUE(f.until([&] { return m.session() != nullptr; }));
    EXPECT_EQ(f.launchedPaths.back(), "/games/one.nes");
    auto first = m.session();
    EXPECT_FALSE(first->asksAtStart);
    EXPECT_FALSE(first->paused());
    EXPECT_FALSE(first->libraryGame);
    EXPECT_FALSE(m.playingGame());
    m.launch("nes", "/games/two.nes");
    EXPECT_FALSE(m.session()) << "the running game ends before the next starts";
    EXPECT_FALSE(first->isRunning());
    ASSERT_TRUE(f.until([&] { return m.session() != nullptr; }));
    EXPECT_EQ(f.launchedPaths.back(), "/games/two.nes");

    m.gameMenuOpen = true;
    m.end();
    EXPECT_FALSE(m.session());
    EXPECT_FALSE(m.gameMenuOpen());
    EXPECT_EQ(m.stack(), (std::vector<Screen>{Screen::systems(), Screen::settings()}));
    EXPECT_EQ(m.library().gameCount(), 0);
}

TEST(StartingGames, LibraryGamesAreRecordedAndCheckpointsAsk) {
    ModelFixture f("library-launch");
    std::filesystem::create_directories(f.documents() / "ROMs" / "nes");
    std::ofstream(f.documents() / "ROMs" / "nes" / "Game.nes") << "NES\x1a not really";
    AppModel& m = f.open();
    f.settle();
    ASSERT_EQ(m.library().gameCount(), 1);
    library::Game game = m.library().allGames().front();

    // An unknown system id is ignored silently.
    library::Game orphan = game;
    orphan.systemID = "nosuch";
    m.launch(orphan);
    EXPECT_FALSE(m.starting());

    // The game has two checkpoints: it opens paused on the question.
    f.sessionTitle = "Game With Checkpoints";
    CheckpointStore store(BuiltInSystem::nes, f.sessionTitle, 0, AppPaths::documents() / "Vantile");
    std::vector<uint8_t> state{1, 2, 3};
    ASSERT_TRUE(store.save(state, std::nullopt, std::chrono::system_clock::now()));
    ASSERT_TRUE(store.save(state, std::nullopt, std::chrono::system_clock::now() + std::chrono::seconds(2)));
    m.launch(game);
    m.launch(game);  // the second call does nothing
    ASSERT_TRUE(f.until([&] { return m.session() != nullptr; }));
    EXPECT_EQ(f.launchedPaths.size(), 1u);
    EXPECT_EQ(f.launchedPaths[0], (f.documents() / "ROMs" / "nes" / "Game.nes").string());
    EXPECT_TRUE(m.session()->asksAtStart);
    EXPECT_TRUE(m.session()->paused());
    ASSERT_TRUE(m.session()->libraryGame);
    EXPECT_EQ(m.session()->libraryGame->fileTitle, "Game");
    // The game menu's Manual opens the library game being played.
    ASSERT_TRUE(m.playingGame());
    EXPECT_EQ(m.playingGame()->id, game.id);
    m.launch(game);  // while playing: ignored
    EXPECT_FALSE(m.starting());
    EXPECT_EQ(m.library().allGames().front().playCount, 1);
    EXPECT_TRUE(m.library().allGames().front().lastPlayed);
    m.end();
    EXPECT_FALSE(m.playingGame());
    for (const auto& c : store.list()) store.remove(c);
}

// library.json holding one game with a favourite, a play count and "Last played".
static std::string recordedLibrary(int playCount) {
    library::Game game;
    game.systemID = "nes";
    game.path = "Game.nes";
    game.id = "nes/Game.nes";
    game.title = "Game";
    game.favorite = true;
    game.playCount = playCount;
    game.lastPlayed = 1000;
    return "[" + game.toJSON().dump() + "]";
}

// A settings file that cannot be read loses the chosen ROM folder, never the library:
// the start scans nothing, library.json keeps every byte and the damaged settings are
// kept beside the new ones.
TEST(AppModel, DamagedSettingsLeaveTheLibraryAsItWas) {
    const std::string libraryText = recordedLibrary(7);
    const std::string good = "{\"ROM Folder\": \"/somewhere/games\", \"Setup Done\": true, \"System Theme\": \"grid\"}";
    for (const std::string& settings : {std::string("garbage{{{"), good.substr(0, 60)}) {
        SCOPED_TRACE(settings);
        ModelFixture f("damaged-settings", {"vantile"}, [&](const std::filesystem::path& root) {
            std::filesystem::create_directories(root / "support" / "Vantile");
            std::ofstream(root / "support" / "Vantile" / "library.json") << libraryText;
            std::ofstream(root / "settings.json") << settings;
        });
        EXPECT_TRUE(f.defaults.damaged());
        AppModel& m = f.open();
        f.settle();
        f.advance(5);
        m.systemTheme = SystemTheme::grid;  // a write of the settings after the start
        f.model.reset();                     // the store writes what it holds on its way out
        auto bytes = platform::readFile(f.root / "support" / "Vantile" / "library.json");
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), libraryText);
        auto kept = platform::readFile(f.root / "settings.json.bad");
        ASSERT_TRUE(kept);
        EXPECT_EQ(std::string(kept->begin(), kept->end()), settings);
        auto rewritten = platform::readFile(f.root / "settings.json");
        ASSERT_TRUE(rewritten);
        EXPECT_NE(std::string(rewritten->begin(), rewritten->end()).find("System Theme"), std::string::npos);
    }
}

// A process started to play one named file leaves the library and its record as they
// were: the ROM folder (here an empty one) is not scanned, so the favourite, the play
// count and "Last played" of the recorded game survive the start, the play and the end.
TEST(AppModel, AStartWithASystemKeepsTheLibraryRecord) {
    const std::string libraryText = recordedLibrary(3);
    const std::vector<std::string> arguments{"vantile", "--launch-system", "nes", "--launch-path", "/games/demo.nes"};
    ModelFixture f("start-with-system", arguments, [&](const std::filesystem::path& root) {
        std::filesystem::create_directories(root / "support" / "Vantile");
        std::ofstream(root / "support" / "Vantile" / "library.json") << libraryText;
    });
    AppModel& m = f.open();
    applyLaunchArguments(m, arguments);
    ASSERT_TRUE(f.until([&] { return m.session() != nullptr; }));
    EXPECT_EQ(f.launchedPaths, std::vector<std::string>{"/games/demo.nes"});
    f.settle();
    EXPECT_EQ(m.library().gameCount(), 1);
    EXPECT_EQ(m.library().favorites().size(), 1u);
    m.end();
    f.advance(5);
    f.model.reset();
    auto bytes = platform::readFile(f.root / "support" / "Vantile" / "library.json");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), libraryText);
    // Only a start that names both the system and the file leaves the scan out.
    EXPECT_TRUE(AppModel::startsAGame(arguments));
    EXPECT_FALSE(AppModel::startsAGame({"vantile", "--launch-system", "nes"}));
    EXPECT_FALSE(AppModel::startsAGame({"vantile", "--roms", "/games"}));
}

// The program started once on another games folder (--roms), then on its own folder
// again: the favourite, the play count and "Last played" of the first folder's games
// are all back, and the other folder's start showed none of them.
TEST(AppModel, AStartOnAnotherGamesFolderAndBackKeepsWhatTheUserDid) {
    ModelFixture f("other-games-folder");
    std::filesystem::create_directories(f.documents() / "ROMs" / "nes");
    std::filesystem::create_directories(f.documents() / "ROMs" / "gb");
    std::ofstream(f.documents() / "ROMs" / "nes" / "Alpha.nes") << "alpha";
    std::ofstream(f.documents() / "ROMs" / "gb" / "Bravo.gb") << "bravo";
    const auto other = f.root / "Other";
    std::filesystem::create_directories(other / "nes");
    std::ofstream(other / "nes" / "Charlie.nes") << "charlie";
    auto startOn = [&](std::vector<std::string> arguments) -> AppModel& {
        f.model.reset();  // the last start's store writes what it holds on its way out
        f.roms = std::make_unique<library::RomFolder>(arguments, f.defaults,
                                                      [&](const std::string& n) { return f.documents() / n; });
        AppModel& m = f.open();
        f.settle();
        return m;
    };

    AppModel& first = startOn({"vantile"});
    ASSERT_EQ(first.library().gameCount(), 2);
    auto id = [&](AppModel& m, const std::string& title) {
        for (const auto& g : m.library().allGames())
            if (g.title == title) return g;
        ADD_FAILURE() << title;
        return library::Game{};
    };
    first.library().toggleFavorite(id(first, "Alpha"));
    for (int i = 0; i < 2; ++i) {
        first.launch(id(first, "Bravo"));
        ASSERT_TRUE(f.until([&] { return first.session() != nullptr; }));
        first.end();
    }
    const auto kept = first.library().allGames();
    const auto bravoPlayed = id(first, "Bravo").lastPlayed;
    ASSERT_TRUE(bravoPlayed);
    ASSERT_EQ(first.library().favorites().size(), 1u);
    ASSERT_EQ(first.library().lastPlayed().size(), 1u);

    AppModel& elsewhere = startOn({"vantile", "--roms", other.string()});
    EXPECT_EQ(elsewhere.library().gameCount(), 1);
    EXPECT_TRUE(elsewhere.library().favorites().empty());
    EXPECT_TRUE(elsewhere.library().lastPlayed().empty());

    AppModel& back = startOn({"vantile"});
    EXPECT_EQ(back.library().allGames(), kept);
    EXPECT_EQ(id(back, "Alpha").favorite, true);
    EXPECT_EQ(id(back, "Bravo").playCount, 2);
    EXPECT_EQ(id(back, "Bravo").lastPlayed, bravoPlayed);
    EXPECT_EQ(back.library().lastPlayed().size(), 1u);
}

// A start by the run command (--launch-system and --launch-path) removes the temporary
// files of checkpoint saves cut short, also those in the folder of the game's library
// title: the start names the game by its file, and both folders hold its checkpoints.
TEST(AppModel, AStartByPathRemovesLeftoversOfSavesCutShort) {
    const std::vector<std::string> arguments{"vantile", "--launch-system", "nes", "--launch-path",
                                             "/games/vantile-demo.nes"};
    ModelFixture f("start-leftovers", arguments);
    constexpr uint32_t crc = 0x5EED1234;
    auto env = f.environment();
    env.makeSession = [](BuiltInSystem, const std::string&, const std::string&) {
        auto session = std::make_shared<session::GameSession>(std::make_unique<SavingCore>(), "vantile-demo", std::nullopt);
        session->romCRC = crc;
        return session;
    };
    // A process that is gone: a child that exits at once.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    int status = 0;
    waitpid(dead, &status, 0);
    const auto base = AppPaths::documents() / "Vantile";
    std::vector<std::filesystem::path> leftovers;
    for (const char* title : {"Vantile NES Demo", "vantile-demo"}) {
        CheckpointStore store(BuiltInSystem::nes, title, crc, base);
        auto file = store.folder() / ("." + CheckpointStore::fileName(std::chrono::system_clock::now()) + ".tmp-" +
                                      std::to_string(dead) + "-00000000deadbeef");
        ASSERT_TRUE(platform::writeFileAtomically(file, std::vector<uint8_t>{1, 2, 3}));
        leftovers.push_back(file);
    }
    f.model = std::make_unique<AppModel>(env);
    AppModel& m = *f.model;
    applyLaunchArguments(m, arguments);
    ASSERT_TRUE(f.until([&] { return m.session() != nullptr; }));
    for (const auto& file : leftovers) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    m.end();
    for (const auto& file : leftovers) std::filesystem::remove_all(file.parent_path());
}

// A data folder that cannot be written: the favourite stays in memory, marked unsaved,
// and the status line names the folder and the reason in the error style. Run in a
// child process under an unprivileged user, since root writes into read-only folders.
namespace {
std::string readOnlyDataFolder(ModelFixture& f) {
#define REQUIRE(condition) \
    if (!(condition)) return "failed: " #condition
    std::filesystem::create_directories(f.documents() / "ROMs" / "nes");
    std::ofstream(f.documents() / "ROMs" / "nes" / "Game.nes") << "NES\x1a not really";
    AppModel& m = f.open();
    auto write = [&] {
        f.advance(5);
        m.library().waitForWrites();
        f.main.drain();
    };
    f.settle();
    write();
    REQUIRE(m.library().gameCount() == 1);
    auto data = f.root / "support" / "Vantile";
    std::filesystem::permissions(data, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    m.library().toggleFavorite(m.library().allGames().front());
    write();
    REQUIRE(m.library().allGames().front().favorite);
    REQUIRE(m.library().unsaved());
    REQUIRE(m.status() == "Couldn't save the library: " + data.string() + ": Permission denied");
    REQUIRE(statusIsFailure(m.status()));

    // Writable again: the next change lands and the line goes.
    std::filesystem::permissions(data, std::filesystem::perms::owner_all);
    m.library().toggleFavorite(m.library().allGames().front());
    m.library().toggleFavorite(m.library().allGames().front());
    write();
    REQUIRE(!m.library().unsaved());
    REQUIRE(m.status().empty());
    return "";
#undef REQUIRE
}
}  // namespace

TEST(AppModelDeathTest, AFailedLibraryWriteSaysWhyAndKeepsTheChange) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (geteuid() == 0) {
                // The scratch folders of an unprivileged user.
                const char* scratch = "/tmp/vantile-shell-unprivileged";
                std::filesystem::create_directories(scratch);
                if (chown(scratch, 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0) std::exit(3);
                setenv("TMPDIR", scratch, 1);
            }
            std::string problem;
            {
                ModelFixture f("read-only-data");
                problem = readOnlyDataFolder(f);
            }
            std::fprintf(stderr, "%s\n", problem.c_str());
            std::exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A settings file that cannot be written: the choice holds in memory, the file keeps
// its last good bytes, and the status line says so in the failure style until a write
// lands again. Unprivileged, as above.
namespace {
std::string readOnlySettings(ModelFixture& f) {
#define REQUIRE(condition) \
    if (!(condition)) return "failed: " #condition
    AppModel& m = f.open();
    f.settle();
    m.systemTheme = SystemTheme::amber;
    REQUIRE(m.status().empty());
    auto before = platform::readFile(f.defaults.file());
    REQUIRE(before);
    std::filesystem::permissions(f.root, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    m.systemTheme = SystemTheme::grid;
    REQUIRE(m.systemTheme() == SystemTheme::grid);
    REQUIRE(m.status() == "Couldn't save the settings: " + f.root.string() + ": Permission denied");
    REQUIRE(statusIsFailure(m.status()));
    REQUIRE(platform::readFile(f.defaults.file()) == before);
    std::filesystem::permissions(f.root, std::filesystem::perms::owner_all);
    m.gamesLayout = 3;
    REQUIRE(m.status().empty());
    platform::UserDefaults reread(f.defaults.file());
    REQUIRE(reread.string("System Theme") == "grid");
    return "";
#undef REQUIRE
}

// Runs `body` as the unprivileged user "nobody" when the tests run as root (root
// writes into read-only folders), with scratch folders of its own; exits 0 when the
// body found nothing wrong.
void exitUnprivileged(const std::string& name, const std::function<std::string(ModelFixture&)>& body) {
    if (geteuid() == 0) {
        const char* scratch = "/tmp/vantile-shell-unprivileged";
        std::filesystem::create_directories(scratch);
        if (chown(scratch, 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0) std::exit(3);
        setenv("TMPDIR", scratch, 1);
    }
    std::string problem;
    {
        ModelFixture f(name);
        problem = body(f);
    }
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::exit(problem.empty() ? 0 : 1);
}
}  // namespace

TEST(AppModelDeathTest, AFailedSettingsWriteSaysWhyAndKeepsTheFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitUnprivileged("read-only-settings", readOnlySettings), ::testing::ExitedWithCode(0), "");
}

// The start says game information is off only to a user who asked for it: one whose
// screenscraper.json is there but cannot be used. Without the file the line stays free
// and the service is off all the same.
TEST(AppModel, InformationServiceOffIsSaidOnlyToWhoAskedForIt) {
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "a screenscraper.json that cannot be used" : "none");
        ModelFixture f("info-off-asked");
        std::filesystem::path config = f.root / "config" / "screenscraper.json";
        std::filesystem::create_directories(config.parent_path());
        if (asked) std::ofstream(config) << "{ not json";
        auto env = f.environment();
        env.infoOff = "Game info is off: no usable screenscraper.json in " + config.parent_path().string();
        env.sayInfoOff = AppModel::askedForGameInfo(config);
        EXPECT_EQ(env.sayInfoOff, asked);
        f.model = std::make_unique<AppModel>(env);
        f.settle();
        EXPECT_FALSE(f.model->infoServiceOn());
        EXPECT_EQ(f.model->status(), asked ? env.infoOff : "");
    }
}

// Without screenscraper.json game information is off: the status line says so once,
// no fetch queue is shown and the settings say how to turn it on.
TEST(AppModel, InformationServiceOffIsSaidOnce) {
    ModelFixture f("info-off");
    auto env = f.environment();
    env.infoOff = "Game info is off: no usable screenscraper.json in /config";
    f.model = std::make_unique<AppModel>(env);
    AppModel& m = *f.model;
    f.settle();
    EXPECT_FALSE(m.infoServiceOn());
    EXPECT_EQ(m.status(), env.infoOff);
    f.advance(9);
    EXPECT_EQ(m.status(), "");
    SettingsModel settings(m);
    for (const auto& row : settings.rows()) {
        if (row.id == "info") {
            EXPECT_EQ(row.value.rfind("Off: put screenscraper.json", 0), 0u) << row.value;
        }
        if (row.id == "screenscraper") {
            EXPECT_EQ(row.value.find("still comes"), std::string::npos) << row.value;
        }
    }
}
