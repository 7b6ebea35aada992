// Keys in the name dialog: the first Return takes the suggested name, and a Return
// whose press and release come in one frame is still taken.
#include "ShellHarness.hpp"

#include "app/shell/ui/BrowsingPages.hpp"

#include <filesystem>
#include <fstream>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;

// The first Return in a name dialog that has just opened takes its suggested name, and a
// Return pressed and released before the next frame (automated or remote input) is still
// taken.
TEST(DesktopWindow, TheFirstReturnInTheNameDialogTakesTheName) {
    Harness h("desktop-first-return");
    SKIP_WITHOUT_WINDOW(h);
    h.layOutOneGame();
    AppModel& app = h.open({"vantile", "--open-screen", "playlists"}, false);
    ui::addBrowsingPages(*h.root, app);
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    h.frames(3);
    ASSERT_EQ(app.screen(), Screen::playlists());
    h.key(SDL_SCANCODE_HOME);
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(app.dialog() && app.dialog()->asName());
    h.frames(1);
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(app.dialog()) << "the first Return did nothing";
    ASSERT_EQ(app.library().playlists().size(), 1u);
    EXPECT_EQ(app.library().playlists()[0].name, "Playlist 1");

    // A press and its release in one frame.
    std::string named;
    app.dialog = AppDialog::name("Rename Playlist", "", "Walk", [&](const std::string& n) { named = n; });
    h.frames(3);
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        e.key.keysym.sym = SDLK_RETURN;
        e.key.windowID = SDL_GetWindowID(h.window->sdlWindow());
        SDL_PushEvent(&e);
    }
    h.frames(3);
    EXPECT_EQ(named, "Walk") << "a Return within one frame was lost";
    EXPECT_FALSE(app.dialog());
}
