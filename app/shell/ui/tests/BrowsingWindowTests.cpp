// The browsing screens as the program wires them: home, a shelf's games, playing one;
// and the empty library's way to the help page. Pictures go to test-output.
#include "ShellHarness.hpp"

#include "app/shell/Palette.hpp"
#include "app/shell/ui/BrowsingPages.hpp"

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;

namespace {

// Pixels of colour `rgb` in the band [x0, x1) × [y0, y1) of the last frame.
int countColour(Harness& h, int x0, int y0, int x1, int y1, uint32_t rgb) {
    int w = 0, hh = 0;
    auto px = h.window->readPixels(w, hh);
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(hh, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
            if ((px[static_cast<size_t>(y) * w + x] & 0xFFFFFF) == rgb) ++n;
    return n;
}

}  // namespace

#ifdef VANTILE_NES_DEMO
TEST(BrowsingWindow, HomeOpensTheNESShelfAndConfirmPlaysTheDemo) {
    Harness h("browse-nes");
    SKIP_WITHOUT_WINDOW(h);
    h.f.defaults.set("Setup Done", true);
    auto nes = h.f.roms->url() / "nes";
    std::filesystem::create_directories(nes);
    std::filesystem::copy_file(VANTILE_NES_DEMO, nes / "Vantile Demo.nes");
    // The real launcher, and the app's clock moved by the frames (the toast's timing).
    auto env = h.f.environment();
    env.makeSession = [](BuiltInSystem s, const std::string& name, const std::string& path) {
        return session::GameLauncher::makeSession(s, name, path);
    };
    env.clock = [&h] { return h.f.clock; };
    h.f.model = std::make_unique<AppModel>(env);
    h.root = std::make_unique<ui::RootView>(*h.f.model, std::vector<std::string>{"vantile"});
    AppModel& app = *h.f.model;
    ui::addBrowsingPages(*h.root, app);
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    h.frames(3);
    ASSERT_EQ(app.stack(), std::vector<Screen>{Screen::systems()}) << "no wizard once set up";
    h.shot("browse-1-home");

    // The line theme moves along its row with left and right; the choice is remembered.
    for (int i = 0; i < 12 && app.selectedShelfID() != std::optional<std::string>("nes"); ++i) h.key(SDL_SCANCODE_RIGHT);
    ASSERT_EQ(app.selectedShelfID(), std::optional<std::string>("nes"));
    h.shot("browse-2-home-nes");
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(app.screen().kind, Screen::Kind::games);
    EXPECT_EQ(app.screen().shelf.id, "nes");
    h.frames(2);
    h.shot("browse-3-nes-games");
    // The one game's row: selected (the highlight behind it) with the accent bar at its left.
    Palette::setLook(app.look());
    EXPECT_GT(countColour(h, 14, 52, 400, 88, Palette::highlight()), 1000) << "the selected row";
    EXPECT_GT(countColour(h, 0, 52, 4, 78, Palette::accent()), 20) << "the selection bar";
    EXPECT_EQ(countColour(h, 14, 100, 400, 136, Palette::highlight()), 0) << "one row only";

    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr; }));
    EXPECT_EQ(app.session()->title(), "Vantile Demo");
    h.frames(20);
    h.shot("browse-4-playing");
    ASSERT_NE(h.root->gameScreen(), nullptr);
    app.end();
    h.frames(3);
    EXPECT_EQ(app.screen().kind, Screen::Kind::games) << "back on the shelf after playing";

    // Stepping to the previous shelf from the games screen; home then opens that shelf.
    h.key(SDL_SCANCODE_Q);
    ASSERT_NE(app.selectedShelfID(), std::optional<std::string>("nes"));
    Screen stepped = app.screen();
    h.shot("browse-5-stepped");
    h.key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(app.screen(), stepped) << "home follows the shelf chosen on the games screen";
    h.key(SDL_SCANCODE_BACKSPACE);

    // The playlists shelf opens the playlists list.
    for (int i = 0; i < 12 && app.selectedShelfID() != std::optional<std::string>("playlists"); ++i)
        h.key(SDL_SCANCODE_LEFT);
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(app.screen(), Screen::playlists());
    h.shot("browse-6-playlists");
    h.key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});

    // A new theme is named in the toast, which goes after a second and a half.
    SystemTheme before = app.systemTheme();
    h.key(SDL_SCANCODE_S);
    EXPECT_NE(app.systemTheme(), before);
    h.shot("browse-7-theme-toast");
    Palette::setLook(app.look());
    int shown = countColour(h, 300, 110, 980, 175, Palette::accent());
    h.frames(100);
    int gone = countColour(h, 300, 110, 980, 175, Palette::accent());
    EXPECT_GT(shown - gone, 40) << "the toast's outline, then none";
}
#endif

TEST(BrowsingWindow, EmptyLibraryOpensAndClosesTheHelpPage) {
    Harness h("browse-empty");
    SKIP_WITHOUT_WINDOW(h);
    h.f.defaults.set("Setup Done", true);
    AppModel& app = h.open({"vantile"}, false);
    ui::addBrowsingPages(*h.root, app);
    ASSERT_TRUE(h.until([&] { return !app.library().scanning(); }));
    h.frames(3);
    h.shot("browse-empty-home");
    Palette::setLook(app.look());
    uint32_t ground = Palette::background();
    h.key(SDL_SCANCODE_RETURN);
    h.frames(2);
    h.shot("browse-empty-help");
    // The help page covers the window with the look's plain ground.
    EXPECT_GT(countColour(h, 0, 100, 1280, 700, ground), 1280 * 300);
    h.key(SDL_SCANCODE_BACKSPACE);
    h.frames(2);
    EXPECT_LT(countColour(h, 0, 100, 1280, 700, ground), 1280 * 300) << "back closed the help page";
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
}
