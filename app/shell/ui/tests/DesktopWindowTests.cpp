// The app on a desktop with a keyboard and a mouse and no controller: the game menu by
// Escape and by a click on MENU, the long pages by keys, and hint bars that name keys.
#include "ShellHarness.hpp"

#include "app/session/TouchLayout.hpp"
#include "app/session/ui/GameMenuView.hpp"
#include "app/session/ui/GameScreen.hpp"
#include "app/screens/ui/PlaylistsScreenView.hpp"
#include "app/shell/Motion.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/ui/BrowsingPages.hpp"
#include "platform/gui/FallbackGlyphs.hpp"

#include <chrono>
#include <fstream>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;

namespace {

void mouseButton(Harness& h, double x, double y, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<int>(x);
    e.button.y = static_cast<int>(y);
    e.button.windowID = SDL_GetWindowID(h.window->sdlWindow());
    SDL_PushEvent(&e);
    h.frames(2);
}

void click(Harness& h, double x, double y) {
    for (bool down : {true, false}) mouseButton(h, x, y, down);
    h.frames(1);
}

// The app on its playlists screen over a library of one game, once the library has it.
AppModel& openOnPlaylists(Harness& h) {
    h.layOutOneGame();
    AppModel& app = h.open({"vantile", "--open-screen", "playlists"}, false);
    ui::addBrowsingPages(*h.root, app);
    EXPECT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    h.frames(3);
    return app;
}

// Pixels of the last frame below the top bar (its clock moves), to tell whether a page
// moved.
std::vector<uint32_t> picture(Harness& h) {
    int w = 0, hh = 0;
    auto px = h.window->readPixels(w, hh);
    return std::vector<uint32_t>(px.begin() + std::min<size_t>(px.size(), size_t(w) * 60), px.end());
}

// The picture once scrolling has come to rest.
std::vector<uint32_t> settled(Harness& h) {
    return h.atRest([&] { return picture(h); });
}

// The picture once it has moved away from `before` and come to rest: a picture that holds
// before the page starts to move is no sign of rest. Gives `before` back if nothing moves
// within 400 passes, more than six seconds of the app's clock.
std::vector<uint32_t> movedFrom(Harness& h, const std::vector<uint32_t>& before) {
    for (int i = 0; i < 400 && picture(h) == before; ++i) h.frames(1);
    return settled(h);
}

// A key pressed once background work (the file checks of rows coming into view) has
// finished, so its result cannot land between the key and the picture taken after it.
void keyWhenIdle(Harness& h, SDL_Scancode code) {
    h.until([&] { return h.f.pool.waitIdle(), true; });
    h.frames(1);
    h.key(code);
}

}  // namespace

#ifdef VANTILE_NES_DEMO
TEST(DesktopWindow, GameMenuByEscapeAndMenuClickWithoutAController) {
    Harness h("desktop-game-menu");
    SKIP_WITHOUT_WINDOW(h);
    std::filesystem::create_directories(h.f.documents() / "ROMs" / "nes");
    // A name of its own, for the library's row.
    std::filesystem::copy_file(VANTILE_NES_DEMO, h.f.documents() / "ROMs" / "nes" / "Desktop Demo.nes");
    AppModel& app = h.open();
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    app.launch(app.library().allGames().front());
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr; }));
    // Its checkpoints go when the test ends, passed or not: checkpoints are found by the
    // game's checksum whatever its file is called, so they would greet the other tests'
    // demo with a launch choice (the data folder is the test program's).
    struct RemoveAtEnd {
        std::filesystem::path folder;
        ~RemoveAtEnd() {
            std::error_code ec;
            if (!folder.empty()) std::filesystem::remove_all(folder, ec);
        }
    } checkpoints;
    h.frames(10);
    ASSERT_TRUE(app.session()->checkpointStore());
    checkpoints.folder = app.session()->checkpointStore()->folder();
    session::GameScreen* screen = h.root->gameScreen();
    ASSERT_NE(screen, nullptr);
    auto menu = [&]() -> session::GameMenu& {
        return dynamic_cast<session::GameMenuView&>(*screen->menuLayer()).menu();
    };

    // Escape opens the menu; its first entry saves a checkpoint.
    h.key(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(app.gameMenuOpen()) << "Escape did not open the game menu";
    EXPECT_TRUE(app.session()->paused());
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(h.until([&] { return !menu().notice.empty(); }));
    EXPECT_EQ(menu().notice, "Checkpoint saved.");
    EXPECT_FALSE(menu().noticeIsError);
    h.shot("desktop-menu-saved");
    h.key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(app.gameMenuOpen()) << "Escape closes it again";
    EXPECT_FALSE(app.session()->paused());

    // On a desktop the touch controls wait for the mouse: after the keyboard they are
    // hidden, a click on the picture brings them.
    EXPECT_FALSE(screen->frame().controlsVisible);
    click(h, screen->frame().pictureX + screen->frame().pictureWidth / 2,
          screen->frame().pictureY + screen->frame().pictureHeight / 3);
    EXPECT_TRUE(screen->frame().controlsVisible);
    EXPECT_FALSE(app.gameMenuOpen());
    h.shot("desktop-touch-controls");

    // A click on MENU opens it, and the release of that click leaves it open.
    const session::ScreenFrame& f = screen->frame();
    session::TouchRect pill = session::TouchGeometry::rect(session::TouchLayout::menuPill(),
                                                           session::TouchSize{f.width, f.height},
                                                           session::TouchInsets{}, f.padTopInset);
    click(h, pill.midX(), pill.midY());
    ASSERT_TRUE(app.gameMenuOpen()) << "a click on MENU did not leave the menu open";
    h.shot("desktop-menu-by-click");

    // Load Checkpoint, the second entry: its page, then the checkpoint just saved.
    h.key(SDL_SCANCODE_RIGHT);
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu().page, session::GameMenu::Page::load);
    ASSERT_FALSE(menu().checkpoints.empty());
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(app.gameMenuOpen()) << "loading a checkpoint goes back to the game";

    // Rewind once a moment is kept (every 15 seconds of play). The game plays on its own
    // thread meanwhile; the window is drawn only now and then, which in a software
    // renderer is most of the wait's cost.
    vantile::test::waitOnProgress(
        [&] { return !app.session()->rewind().entries().empty() || (h.frames(1), false); },
        [&] { return app.session()->emulatedFrames(); }, 60 * 30, std::chrono::milliseconds(100));
    ASSERT_FALSE(app.session()->rewind().entries().empty());
    h.key(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(app.gameMenuOpen());
    h.key(SDL_SCANCODE_RIGHT, 2);
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu().page, session::GameMenu::Page::rewind);
    h.shot("desktop-menu-rewind");
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(app.gameMenuOpen()) << "rewinding goes back to the game";

    // A click outside the panel closes the menu; Quit leaves the game.
    h.key(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(app.gameMenuOpen());
    click(h, 3, 3);
    EXPECT_FALSE(app.gameMenuOpen()) << "a click outside did not close the menu";
    h.key(SDL_SCANCODE_ESCAPE);
    h.key(SDL_SCANCODE_RIGHT, 8);
    h.key(SDL_SCANCODE_RETURN);  // Quit, the last entry
    ASSERT_TRUE(h.until([&] { return app.session() == nullptr; }));
}
#endif

TEST(DesktopWindow, BIOSFilesScrollByKeys) {
    Harness h("desktop-bios-keys", {"vantile"}, 1000, 420);  // short: the list is longer than the page
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.open({"vantile", "--open-screen", "bios"}, false);
    h.frames(1);
    ASSERT_TRUE(h.until([&] { return h.f.pool.waitIdle(), true; }));
    h.frames(3);
    auto top = settled(h);
    keyWhenIdle(h, SDL_SCANCODE_DOWN);
    auto down = movedFrom(h, top);
    EXPECT_NE(down, top) << "Down did not move the page";
    keyWhenIdle(h, SDL_SCANCODE_END);
    auto end = movedFrom(h, down);
    EXPECT_NE(end, down) << "End did not reach the end";
    h.shot("desktop-bios-end");
    keyWhenIdle(h, SDL_SCANCODE_PAGEUP);
    auto up = movedFrom(h, end);
    EXPECT_NE(up, end) << "Page Up did not move the page";
    keyWhenIdle(h, SDL_SCANCODE_HOME);
    auto home = movedFrom(h, up);
    EXPECT_NE(home, end);
    keyWhenIdle(h, SDL_SCANCODE_DOWN);
    EXPECT_NE(movedFrom(h, home), home);
    keyWhenIdle(h, SDL_SCANCODE_HOME);
    EXPECT_EQ(settled(h), home) << "Home did not go back to the top";
    EXPECT_EQ(app.screen(), Screen::biosFiles());
}

// Settings and Credits move their selection by keys and their page follows it: a page
// at a time, and to either end.
TEST(DesktopWindow, SettingsAndCreditsPageByKeys) {
    for (const char* screen : {"settings", "credits"}) {
        SCOPED_TRACE(screen);
        Harness h(std::string("desktop-keys-") + screen, {"vantile"}, 1000, 420);
        SKIP_WITHOUT_WINDOW(h);
        AppModel& app = h.open({"vantile", "--open-screen", screen}, false);
        h.frames(1);
        ASSERT_TRUE(h.until([&] { return h.f.pool.waitIdle(), true; }));
        h.frames(3);
        Screen shown = app.screen();
        h.key(SDL_SCANCODE_HOME);  // the hints now name keys
        auto top = settled(h);
        h.key(SDL_SCANCODE_PAGEDOWN);
        auto page = movedFrom(h, top);
        EXPECT_NE(page, top) << "Page Down did not move";
        h.key(SDL_SCANCODE_END);
        auto end = movedFrom(h, page);
        EXPECT_NE(end, page) << "End did not reach the end";
        h.shot(std::string("desktop-") + screen + "-end");
        h.key(SDL_SCANCODE_PAGEUP);
        auto up = movedFrom(h, end);
        EXPECT_NE(up, end) << "Page Up did not move";
        h.key(SDL_SCANCODE_HOME);
        // Home's glide may start a few frames late: two equal frames before it are no rest.
        EXPECT_EQ(up == top ? settled(h) : movedFrom(h, up), top) << "Home did not go back to the top";
        EXPECT_EQ(app.screen(), shown) << "the keys only move";
    }
}

// A long choice list (a playlist to add a game to) follows the selection the keys move.
TEST(DesktopWindow, LongChoiceListFollowsItsSelection) {
    Harness h("desktop-choices-keys");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.open({"vantile", "--open-screen", "credits"}, false);
    h.frames(3);
    std::vector<Choice> many;
    for (int i = 0; i < 40; ++i) many.emplace_back("Playlist " + std::to_string(100 + i), [] {});
    app.dialog = AppDialog::choices("Add to a Playlist", "Game", many);
    h.key(SDL_SCANCODE_HOME);
    auto top = settled(h);
    h.key(SDL_SCANCODE_END);
    auto end = movedFrom(h, top);
    EXPECT_NE(end, top);
    Palette::setLook(app.look());
    EXPECT_GT(countColour(h, 0, 0, 1280, 800, Palette::highlight()), 2000)
        << "the list did not follow the selection to its end";
    h.shot("desktop-choices-end");
    h.key(SDL_SCANCODE_HOME);
    EXPECT_EQ(settled(h), top);
    EXPECT_TRUE(app.dialog());
}

// One Escape leaves the playlists screen, however it was reached, and one Escape closes
// the name dialog it opens, also while its text field has the keys.
TEST(DesktopWindow, OneEscapeLeavesThePlaylistsScreenAndItsNameDialog) {
    Harness h("desktop-playlists-escape");
    SKIP_WITHOUT_WINDOW(h);
    h.layOutOneGame();
    AppModel& app = h.open({"vantile"}, false);
    ui::addBrowsingPages(*h.root, app);
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    ASSERT_TRUE(app.library().createPlaylist("Evening", std::nullopt));
    h.frames(3);
    const std::vector<Screen> home{Screen::systems()}, playlists{Screen::systems(), Screen::playlists()};
    auto toPlaylists = [&] {
        for (auto way : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT})
            for (int i = 0; i < 12 && app.selectedShelfID() != std::optional<std::string>("playlists"); ++i) h.key(way);
        ASSERT_EQ(app.selectedShelfID(), std::optional<std::string>("playlists"));
        h.key(SDL_SCANCODE_RETURN);
        ASSERT_EQ(app.stack(), playlists);
        h.frames(3);
    };

    // From the home screen's shelf, and back by one Escape.
    ASSERT_NO_FATAL_FAILURE(toPlaylists());
    h.key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(app.stack(), home) << "the first Escape did not leave the playlists screen";
    h.frames(3);

    // The name dialog of a new playlist, its field taking the keys: one Escape closes it
    // and keeps the playlists screen, the next one goes home.
    ASSERT_NO_FATAL_FAILURE(toPlaylists());
    h.key(SDL_SCANCODE_HOME);
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(app.dialog() && app.dialog()->asName()) << "New Playlist asks for a name";
    h.frames(3);
    h.type("x");
    h.key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(app.dialog()) << "the first Escape did not close the name dialog";
    EXPECT_EQ(app.stack(), playlists);
    EXPECT_EQ(app.library().playlists().size(), 1u) << "Escape makes no playlist";
    h.frames(3);
    h.key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(app.stack(), home);

    // A playlist opened from the list: Escape goes back to the list, Escape again home.
    ASSERT_NO_FATAL_FAILURE(toPlaylists());
    h.key(SDL_SCANCODE_DOWN);
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(app.screen().kind, Screen::Kind::games);
    h.frames(3);
    h.key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(app.stack(), playlists);
    h.frames(3);
    h.key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(app.stack(), home);
}

// The "New Playlist" row has no long-press action: held past a long press and let go,
// the screen shows no name dialog (a click on the same row does).
TEST(DesktopWindow, ALongPressOnTheNewPlaylistRowOpensNoDialog) {
    Harness h("desktop-new-playlist-hold");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = openOnPlaylists(h);
    ASSERT_EQ(app.screen(), Screen::playlists());
    const double x = 300, y = ui::kTopBarHeight + screens::ui::PlaylistsScreenView::kRowHeight / 2;
    // The pointer rests on the row first, so that its hover look is in both pictures.
    SDL_WarpMouseInWindow(h.window->sdlWindow(), int(x), int(y));
    h.frames(3);
    const auto before = settled(h);
    h.shot("new-playlist-hold-before");

    // A button held down: the virtual display's pointer never reads as pressed, so the
    // press comes again each frame, as the window's input reads a held button.
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < 600 && !(io.MouseDown[0] && io.MouseDownDuration[0] >= Gesture::kLongPress + 0.2); ++i) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        e.button.clicks = 1;
        e.button.x = int(x), e.button.y = int(y);
        e.button.windowID = SDL_GetWindowID(h.window->sdlWindow());
        SDL_PushEvent(&e);
        h.frames(1);
    }
    ASSERT_GE(io.MouseDownDuration[0], Gesture::kLongPress + 0.2) << "the press was not held";
    mouseButton(h, x, y, false);
    const auto after = settled(h);
    h.shot("new-playlist-hold-after");
    auto changed = [&](const std::vector<uint32_t>& later) {
        size_t n = 0;
        for (size_t i = 0; i < before.size() && i < later.size(); ++i) n += (before[i] & 0xFFFFFF) != (later[i] & 0xFFFFFF);
        return n;
    };
    EXPECT_LT(changed(after), before.size() / 100) << "the screen changed after a long press";
    EXPECT_FALSE(app.dialog());

    // A click on the same row opens the name dialog, and the picture shows it.
    click(h, x, y);
    ASSERT_TRUE(app.dialog() && app.dialog()->asName());
    const auto dialog = settled(h);
    h.shot("new-playlist-click");
    EXPECT_GT(changed(dialog), before.size() / 100) << "the name dialog does not show";
}

// New Playlist offers a name ("Playlist 1") that the first typing replaces, on the
// playlists screen and from a game's Add to a Playlist; a name given to edit (Rename)
// keeps its text and takes the typing after it.
TEST(DesktopWindow, TypingReplacesTheSuggestedPlaylistName) {
    Harness h("desktop-playlist-name");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = openOnPlaylists(h);
    ASSERT_EQ(app.screen(), Screen::playlists());
    h.key(SDL_SCANCODE_HOME);
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(app.dialog() && app.dialog()->asName());
    EXPECT_EQ(app.dialog()->asName()->initial, "Playlist 1");
    h.frames(3);
    h.type("Walk list");
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(app.dialog());
    ASSERT_EQ(app.library().playlists().size(), 1u);
    EXPECT_EQ(app.library().playlists()[0].name, "Walk list") << "the typing went after the suggestion";

    // From a game: its options, Add to a Playlist, New Playlist.
    app.stack = {Screen::systems(), Screen::games(Shelf::forSystem(*library::GameSystem::named("nes")))};
    h.frames(3);
    h.key(SDL_SCANCODE_TAB);
    h.key(SDL_SCANCODE_RETURN);  // Add to a Playlist…
    h.key(SDL_SCANCODE_HOME);
    h.key(SDL_SCANCODE_RETURN);  // New Playlist…
    ASSERT_TRUE(app.dialog() && app.dialog()->asName());
    EXPECT_EQ(app.dialog()->asName()->initial, "Playlist 1");
    h.frames(3);
    h.type("Evening");
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(app.library().playlists().size(), 2u);
    EXPECT_EQ(app.library().playlists()[0].name, "Evening");

    // A name to edit keeps its text.
    std::string named;
    app.dialog = AppDialog::name("Rename Playlist", "", "Walk", [&](const std::string& n) { named = n; });
    h.frames(3);
    h.type(" list");
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(named, "Walk list");
}

// A Japanese title draws its own letters: they join the font atlas once a screen has
// shown them, not at the start.
TEST(DesktopWindow, JapaneseTitleDrawsItsLetters) {
    if (!*platform::FallbackGlyphs::facePath()) GTEST_SKIP() << "no CJK fallback face installed";
    Harness h("desktop-japanese");
    SKIP_WITHOUT_WINDOW(h);
    std::filesystem::create_directories(h.f.documents() / "ROMs" / "nes");
    std::ofstream(h.f.documents() / "ROMs" / "nes" / "\u30BC\u30EB\u30C0\u306E\u4F1D\u8AAC.nes") << "NES\x1a not really";
    AppModel& app = h.open({"vantile", "--open-system", "nes"}, false);
    ui::addBrowsingPages(*h.root, app);
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    auto hasZe = [] {
        for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
            if (font->FindGlyphNoFallback(0x30BC)) return true;
        return false;
    };
    EXPECT_FALSE(hasZe()) << "the fallback letters are not loaded at the start";
    h.frames(3);
    EXPECT_TRUE(platform::FallbackGlyphs::apply());
    h.frames(3);
    EXPECT_TRUE(hasZe());
    h.shot("desktop-japanese-title");
}

TEST(DesktopWindow, HintBarsNameTheKeysOfTheDeviceLastUsed) {
    Harness h("desktop-hints");
    SKIP_WITHOUT_WINDOW(h);
    std::filesystem::create_directories(h.f.documents() / "ROMs" / "nes");
    std::ofstream(h.f.documents() / "ROMs" / "nes" / "Game.nes") << "NES\x1a not really";
    AppModel& app = h.open({"vantile", "--open-system", "nes"}, false);
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    h.frames(3);
    ASSERT_EQ(app.screen().kind, Screen::Kind::games);
    h.key(SDL_SCANCODE_DOWN);
    // After the keyboard: the keys that do what the hints say.
    EXPECT_EQ(glyphText(Glyph::a, false), "Enter");
    EXPECT_EQ(glyphText(Glyph::b, false), "Esc");
    EXPECT_EQ(glyphText(Glyph::x, false), "A");
    EXPECT_EQ(glyphText(Glyph::start, false), "Tab");
    h.shot("desktop-hints-keyboard");
    // After a controller: the pad's buttons again.
    h.pad([](platform::Gamepad& p) { p.dpadDown = true; });
    EXPECT_EQ(glyphText(Glyph::a, false), "A");
    EXPECT_EQ(glyphText(Glyph::start, false), "START");
    h.shot("desktop-hints-controller");
}
