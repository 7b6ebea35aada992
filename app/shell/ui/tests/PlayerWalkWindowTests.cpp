// What a player meets on a desktop with a keyboard: the game menu's Touch Controls entry
// doing what it says, the menu's cursor, the games screen's favourite key and its hint,
// a screenshot run of a game that has checkpoints, and the window keeping its size and
// place from one run to the next.
#include "ShellHarness.hpp"

#include "XWindowSize.hpp"

#include "app/session/MenuInput.hpp"
#include "app/session/ui/GameMenuView.hpp"
#include "app/session/ui/GameScreen.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/ui/BrowsingPages.hpp"
#include "app/shell/ui/ShellApp.hpp"
#include "app/shell/ui/WindowPlace.hpp"
#include "platform/Threads.hpp"

#include <fstream>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;
namespace fs = std::filesystem;

namespace {

// Checkpoints are found by the game's checksum whatever its file is called: they go
// when the test ends, passed or not, so no other test's demo opens on a launch choice.
struct RemoveAtEnd {
    fs::path folder;
    ~RemoveAtEnd() {
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

// The pixels of the lower half of the last frame, where the touch pad stands.
std::vector<uint32_t> lowerHalf(Harness& h) {
    int w = 0, hh = 0;
    auto px = h.window->readPixels(w, hh);
    return std::vector<uint32_t>(px.begin() + std::min<size_t>(px.size(), size_t(w) * (hh / 2)), px.end());
}

}  // namespace

#ifdef VANTILE_NES_DEMO
// The entry names what choosing it will do, and choosing it again undoes it, when the
// menu is worked by keys alone: Escape opens it, the arrows and Return choose. Each
// showing starts with the cursor on the first entry, Save Checkpoint.
TEST(PlayerWalkWindow, TheTouchControlsEntrySaysWhatItDoesAndTogglesThem) {
    Harness h("player-touch-entry");
    SKIP_WITHOUT_WINDOW(h);
    fs::create_directories(h.f.documents() / "ROMs" / "nes");
    fs::copy_file(VANTILE_NES_DEMO, h.f.documents() / "ROMs" / "nes" / "Touch Demo.nes");
    AppModel& app = h.open();
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    app.launch(app.library().allGames().front());
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr && h.root->gameScreen() != nullptr; }));
    RemoveAtEnd checkpoints;
    if (auto store = app.session()->checkpointStore()) checkpoints.folder = store->folder();
    session::GameScreen* screen = h.root->gameScreen();
    auto menu = [&]() -> session::GameMenu& {
        return dynamic_cast<session::GameMenuView&>(*screen->menuLayer()).menu();
    };
    h.key(SDL_SCANCODE_DOWN);  // played from the keyboard: no touch controls on a desktop
    h.frames(5);
    ASSERT_FALSE(screen->frame().controlsVisible);
    auto without = lowerHalf(h);

    // Opens the menu by Escape and chooses the entry by keys; gives its label first.
    auto chooseTouchEntry = [&]() -> std::string {
        h.key(SDL_SCANCODE_ESCAPE);
        if (!app.gameMenuOpen()) return "the menu did not open";
        EXPECT_EQ(menu().selection, 0) << "the cursor starts on the first entry";
        auto items = menu().items();
        auto at = std::find(items.begin(), items.end(), session::GameMenu::Item::touch);
        if (at == items.end()) return "no Touch Controls entry";
        std::string label = menu().label(*at);
        h.key(SDL_SCANCODE_RIGHT, static_cast<int>(at - items.begin()));
        h.key(SDL_SCANCODE_RETURN);
        h.frames(5);
        return label;
    };
    EXPECT_EQ(chooseTouchEntry(), "Show Touch Controls");
    EXPECT_FALSE(app.gameMenuOpen()) << "choosing it goes back to the game";
    EXPECT_TRUE(screen->frame().controlsVisible) << "Show Touch Controls did not show them";
    EXPECT_NE(lowerHalf(h), without) << "no touch controls drawn";
    h.shot("player-touch-shown");

    EXPECT_EQ(chooseTouchEntry(), "Hide Touch Controls") << "the entry must offer to hide what is shown";
    EXPECT_FALSE(screen->frame().controlsVisible) << "Hide Touch Controls did not hide them";
    EXPECT_EQ(chooseTouchEntry(), "Show Touch Controls");
    EXPECT_TRUE(screen->frame().controlsVisible);
    screen->setControlsShown(true);  // the setting as the other tests expect it
    app.end();
    h.frames(2);
}

// A counted run (--screenshot with --frames) of a game that has a checkpoint ends after
// its frames: no one is there to answer "Continue or Start Fresh", so the game starts
// fresh, and the checkpoint is left as it was. The program runs in a process of its own,
// as it does from the command line.
namespace {
std::string countedRunWithACheckpoint() {
    platform::MemorySecretStore secrets;
    platform::Keychain::use(&secrets);
    fs::path folder;
    {
        auto game = session::GameLauncher::makeSession(BuiltInSystem::nes, "nes", VANTILE_NES_DEMO);
        game->start();
        if (!vantile::test::waitUntil([&] { return game->emulatedFrames() > 10; }, std::chrono::milliseconds(2)))
            return "the game did not run";
        std::optional<bool> saved;
        game->perform(session::GameSession::StateOperation::save(), [&](bool ok) { saved = ok; });
        vantile::test::waitUntil([&] { return platform::mainExecutor().drain(), saved.has_value(); },
                                 std::chrono::milliseconds(2));
        if (!saved || !*saved) return "no checkpoint saved";
        folder = game->checkpointStore()->folder();
        game->stop();
    }
    fs::path shot = fs::path(VANTILE_TEST_OUTPUT) / "player-counted-run-with-checkpoint.png";
    fs::create_directories(shot.parent_path());
    fs::remove(shot);
    std::vector<std::string> args{"vantile", "--launch-system", "nes", "--launch-path", VANTILE_NES_DEMO,
                                  "--screenshot", shot.string(), "--frames", "30", "--size", "480x300"};
    auto parsed = ui::parseShellArguments(args);
    if (!std::holds_alternative<ui::ShellOptions>(parsed)) return "arguments refused";
    // Ends by itself (a run waiting on the choice never would).
    if (int status = ui::runShell(std::get<ui::ShellOptions>(parsed)); status != 0)
        return "the run ended with " + std::to_string(status);
    if (!fs::exists(shot)) return "no screenshot after the frames";
    int kept = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == CheckpointStore::fileExtension) ++kept;
    if (kept != 1) return "the checkpoint is not kept: " + std::to_string(kept) + " files";
    return "";
}
}  // namespace

TEST(PlayerWalkWindowDeathTest, AScreenshotRunOfAGameWithCheckpointsEndsAfterItsFrames) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under Xvfb to test the window";
    // The child starts afresh with a data folder of its own, which goes with it: its
    // checkpoint greets no other test's demo.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string problem = countedRunWithACheckpoint();
            std::fprintf(stderr, "%s\n", problem.c_str());
            std::exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// The favourite key and its hint agree: after the keyboard the hint names the key A, drawn
// as a key (a round "A" reads as the pad's A, which plays), and A is what marks the game;
// X goes back, as the hint bar's Back key Esc does.
TEST(PlayerWalkWindow, TheFavouriteHintNamesTheKeyThatMarksTheGame) {
    Harness h("player-favourite-key");
    SKIP_WITHOUT_WINDOW(h);
    fs::create_directories(h.f.documents() / "ROMs" / "nes");
    std::ofstream(h.f.documents() / "ROMs" / "nes" / "Game.nes") << "NES\x1a not really";
    AppModel& app = h.open({"vantile", "--open-system", "nes"}, false);
    ui::addBrowsingPages(*h.root, app);
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    h.frames(3);
    ASSERT_EQ(app.screen().kind, Screen::Kind::games);
    h.key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(glyphText(Glyph::x, false), "A") << "the hint names the key";
    EXPECT_FALSE(glyphIsRound(Glyph::x)) << "drawn as a key, not as the pad's round A";
    h.shot("player-favourite-hint");
    ASSERT_FALSE(app.library().allGames().front().favorite);
    h.key(SDL_SCANCODE_A);
    EXPECT_TRUE(h.until([&] { return app.library().allGames().front().favorite; })) << "A did not mark it";
    h.key(SDL_SCANCODE_A);
    EXPECT_TRUE(h.until([&] { return !app.library().allGames().front().favorite; })) << "A again did not unmark it";
    EXPECT_EQ(app.screen().kind, Screen::Kind::games);
    h.key(SDL_SCANCODE_X);
    EXPECT_TRUE(h.until([&] { return app.screen().kind == Screen::Kind::systems; })) << "X goes back";
    EXPECT_FALSE(app.library().allGames().front().favorite) << "X is not the favourite key";
}

// The window opens where the user left it: its size and place are noted as the program
// ends and given to the next start's window, which the X server then has.
TEST(PlayerWalkWindow, TheWindowKeepsItsSizeAndPlaceAcrossARestart) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under Xvfb to test the window";
    if (const char* d = std::getenv("SDL_VIDEODRIVER"); d && std::strcmp(d, "dummy") == 0) unsetenv("SDL_VIDEODRIVER");
    fs::path settings = fs::temp_directory_path() / ("vantile-window-place-" + std::to_string(getpid()) + ".json");
    fs::remove(settings);
    std::string why;
    platform::Window::Options options;
    options.vsync = false;
    options.fitToDisplay = true;
    {
        platform::UserDefaults defaults(settings);
        options.place = ui::keptWindowPlace(defaults);
        EXPECT_FALSE(options.place) << "nothing kept before the first run";
        auto window = platform::Window::open(options, why);
        if (!window) GTEST_SKIP() << why;
        // The user sizes and moves it.
        SDL_SetWindowSize(window->sdlWindow(), 900, 600);
        SDL_SetWindowPosition(window->sdlWindow(), 100, 80);
        int w = 0, hh = 0;
        ASSERT_TRUE(vantile::test::waitUntil(
            [&] {
                window->pumpEvents(nullptr);
                return !xWindowSize(window->sdlWindow(), w, hh) || (w == 900 && hh == 600);
            },
            std::chrono::milliseconds(5)));
        ui::keepWindowPlace(*window, defaults);
    }
    platform::UserDefaults reread(settings);  // as the next start reads the settings
    options.place = ui::keptWindowPlace(reread);
    ASSERT_TRUE(options.place);
    EXPECT_EQ(*options.place, (platform::WindowRect{100, 80, 900, 600}));
    auto window = platform::Window::open(options, why);
    ASSERT_TRUE(window) << why;
    for (int i = 0; i < 3; ++i) window->pumpEvents(nullptr);
    int x = 0, y = 0, w = 0, hh = 0;
    SDL_GetWindowPosition(window->sdlWindow(), &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 80);
    if (xWindowSize(window->sdlWindow(), w, hh)) {
        EXPECT_EQ(w, 900);
        EXPECT_EQ(hh, 600);
    }
    window.reset();
    fs::remove(settings);
}
