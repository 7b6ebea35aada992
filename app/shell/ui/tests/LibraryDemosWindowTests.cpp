// The README's first command in a window: the bundled demo library with the project's
// stand-in firmware as the fallback BIOS folder. Every shelf is reached from home by the
// arrow keys, opened with Return and its demo played with Return, until the game screen
// shows the core's picture.
#include "ShellHarness.hpp"

#include "app/base/LaunchArguments.hpp"
#include "app/library/GameSystem.hpp"
#include "app/session/ui/GameGLView.hpp"
#include "app/shell/ui/BrowsingPages.hpp"

#include <fstream>
#include <set>

#include <unistd.h>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;
namespace fs = std::filesystem;

#ifdef VANTILE_GAMES_DIR
TEST(LibraryDemosWindow, EveryShelfsDemoPlaysFromHomeLong) {
    const fs::path games = VANTILE_GAMES_DIR;
    if (!fs::exists(games / "library") || !fs::exists(games / "bios"))
        GTEST_SKIP() << "the demo library and its stand-in firmware are not built";
    const std::vector<std::string> args{"vantile", "--fallback-bios", (games / "bios").string()};
    Harness h("library-demos", args);
    SKIP_WITHOUT_WINDOW(h);
    LaunchArguments::set(args);
    h.f.defaults.set("Setup Done", true);
    fs::create_directories(h.f.roms->url());
    fs::copy(games / "library", h.f.roms->url(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    size_t demos = 0;
    for (const auto& folder : fs::directory_iterator(games / "library")) demos += folder.is_directory();

    AppModel& app = h.open(args);
    // No picture servers: every card draws without one.
    screens::PictureSources none;
    none.boxArt = [](const library::Game&, library::ArtKind) { return library::PicturePtr(); };
    none.systemArt = [](const library::GameSystem&, library::SystemArtKind) { return library::PicturePtr(); };
    none.showcase = [](const library::GameSystem&) { return library::PicturePtr(); };
    ui::addBrowsingPages(*h.root, app, none);
    ASSERT_TRUE(h.until([&] { return !app.library().scanning() && size_t(app.library().gameCount()) >= demos; }));
    h.frames(2);
    ASSERT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});

    std::set<std::string> played;
    for (int step = 0; step < 80 && played.size() < demos; ++step, h.key(SDL_SCANCODE_RIGHT)) {
        auto shelf = app.selectedShelfID();
        const library::GameSystem* system = shelf ? library::GameSystem::named(*shelf) : nullptr;
        auto hasDemo = [&] {
            for (const auto& folder : system->folders)
                if (fs::exists(games / "library" / folder)) return true;
            return false;
        };
        if (!system || played.count(system->id) || !hasDemo()) continue;
        played.insert(system->id);
        SCOPED_TRACE(system->id);
        h.key(SDL_SCANCODE_RETURN);
        ASSERT_EQ(app.screen().kind, Screen::Kind::games);
        h.key(SDL_SCANCODE_RETURN);
        if (system->core == BuiltInSystem::lynx) {
            // No stand-in can start a Lynx cartridge: the player's boot ROM is asked for by name.
            ASSERT_TRUE(h.until([&] { return app.dialog().has_value(); }));
            const auto* message = app.dialog()->asMessage();
            ASSERT_NE(message, nullptr);
            EXPECT_NE(message->text.find("lynxboot.img"), std::string::npos) << message->text;
            app.dialog = std::nullopt;
        } else {
            ASSERT_TRUE(h.until([&] {
                if (app.dialog()) return true;
                auto* screen = h.root->gameScreen();
                return screen && screen->view() && screen->view()->drawn().width > 0;
            }));
            ASSERT_FALSE(app.dialog()) << app.dialog()->asMessage()->text;
            app.end();
        }
        h.frames(3);
        ASSERT_EQ(app.screen().kind, Screen::Kind::games) << "back on the shelf";
        h.key(SDL_SCANCODE_BACKSPACE);
        ASSERT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
    }
    EXPECT_EQ(played.size(), demos) << "every demo shelf was reached from home";
}
#endif

#ifdef VANTILE_GAMES_DIR
namespace {
long residentKB() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
}  // namespace

// Every demo played twice in one process, as a player goes from game to game: what a
// finished game leaves held is bounded. The first round may keep what is made once (the
// game view's shaders, tables of each system); the second keeps next to nothing more.
// (A game's large memories used to stay held for a next machine of the same sizes:
// 164 MB more after one round, where it is about 50 MB now.)
TEST(LibraryDemosWindow, MemoryHeldAfterManyGamesIsBoundedLong) {
    const fs::path games = VANTILE_GAMES_DIR;
    if (!fs::exists(games / "library") || !fs::exists(games / "bios"))
        GTEST_SKIP() << "the demo library and its stand-in firmware are not built";
    const std::vector<std::string> args{"vantile", "--fallback-bios", (games / "bios").string()};
    Harness h("many-games", args);
    SKIP_WITHOUT_WINDOW(h);
    LaunchArguments::set(args);
    h.f.defaults.set("Setup Done", true);
    AppModel& app = h.open(args);
    h.frames(3);
    std::vector<std::pair<std::string, fs::path>> demos;
    for (const auto& folder : fs::directory_iterator(games / "library")) {
        const std::string name = folder.path().filename().string();
        const auto* system = library::GameSystem::forFolder(name);
        if (!system || system->core == BuiltInSystem::lynx) continue;  // plays only with the user's boot ROM
        fs::path game;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            game = entry.path();
            if (game.extension() == ".cue") break;
        }
        demos.emplace_back(name, game);
    }
    std::sort(demos.begin(), demos.end());
    const long idle = residentKB();
    std::vector<long> after;
    int starts = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, game] : demos) {
            SCOPED_TRACE(name);
            app.launch(name, game.string());
            ASSERT_TRUE(h.until([&] { return app.session() && app.session()->emulatedFrames() > 30; }));
            h.frames(3);
            app.end();
            h.frames(3);
            ++starts;
        }
        after.push_back(residentKB());
    }
    std::printf("resident: idle %ld KB, after %zu starts %ld KB, after %d starts %ld KB\n", idle, demos.size(),
                after[0], starts, after[1]);
    EXPECT_LT(after[0] - idle, 112 * 1024) << "held after one start of each demo";
    EXPECT_LT(after[1] - after[0], 24 * 1024) << "held by the second round";
}
#endif
