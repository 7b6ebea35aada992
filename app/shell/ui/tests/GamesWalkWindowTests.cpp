// The games and playlists screens walked as a user would, by keyboard and by
// controller, in the program's window: a shelf's games, playing one and quitting back,
// the favourite toggle, a new playlist, stepping to the playlists screen and back; and
// the playlists screen's own pictures. Box art comes from picture files laid in the
// box-art cache. Pictures go to test-output.
#include "ShellHarness.hpp"

#include "app/library/BoxArt.hpp"
#include "app/base/AppPaths.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/ui/BrowsingPages.hpp"

#include <fstream>
#include <iterator>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;

namespace {

// A box front of one colour with a light band, as the thumbnail server would send.
void layBoxArt(const library::Game& game, uint32_t rgb) {
    const int w = 60, ht = 80;
    std::vector<uint32_t> argb(static_cast<size_t>(w) * ht, 0xFF000000 | rgb);
    for (int y = 30; y < 40; ++y)
        for (int x = 0; x < w; ++x) argb[static_cast<size_t>(y) * w + x] = 0xFFF0F0F0;
    auto folder = AppPaths::caches() / "BoxArt" / game.systemID / library::rawValue(library::ArtKind::box);
    std::filesystem::create_directories(folder);
    auto png = PNG::encode(argb.data(), w, ht);
    std::ofstream(folder / (library::BoxArt::safeName(library::BoxArt::name(game)) + ".jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// The window over a library of NES games in a folder given with --roms, opened on a
// shelf with --open-system, on the frames' clock (the notes' timing).
struct Walk {
    std::filesystem::path roms = scratchFolder("walk-roms");
    std::unique_ptr<Harness> h;
    AppModel* app = nullptr;

    // `files`: name and contents of each game file under nes/.
    explicit Walk(const std::string& name, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                  int width = 1280, int height = 800) {
        std::filesystem::create_directories(roms / "nes");
        for (const auto& [file, bytes] : files)
            std::ofstream(roms / "nes" / file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::vector<std::string> args{"vantile", "--roms", roms.string(), "--open-system", "nes"};
        h = std::make_unique<Harness>(name, args, width, height);
        if (!h->window) return;
        auto env = h->f.environment();
        env.makeSession = [](BuiltInSystem s, const std::string& n, const std::string& path) {
            return session::GameLauncher::makeSession(s, n, path);
        };
        env.clock = [this] { return h->f.clock; };
        h->f.model = std::make_unique<AppModel>(env);
        h->root = std::make_unique<ui::RootView>(*h->f.model, args);
        app = h->f.model.get();
        ui::addBrowsingPages(*h->root, *app);
    }
    ~Walk() {
        h.reset();
        std::error_code ec;
        std::filesystem::remove_all(roms, ec);
    }

    bool scanned(int games) {
        return h->until([&] { return app->library().gameCount() == games && !app->library().scanning(); });
    }
    const library::Game* game(const std::string& title) {
        for (const auto& g : app->library().allGames())
            if (g.title == title) return &g;
        return nullptr;
    }
    std::string dialogTitle() {
        const auto& d = app->dialog();
        if (!d) return "";
        if (d->asChoices()) return d->asChoices()->title;
        if (d->asName()) return d->asName()->title;
        return d->asMessage()->title;
    }
    std::vector<std::string> dialogLabels() {
        std::vector<std::string> out;
        if (app->dialog() && app->dialog()->asChoices())
            for (const auto& c : app->dialog()->asChoices()->choices) out.push_back(c.label);
        return out;
    }
    std::vector<std::string> playlistNames() {
        std::vector<std::string> out;
        for (const auto& p : app->library().playlists()) out.push_back(p.name);
        return out;
    }
    // Pixels of the bar's note: the left half of the bottom bar, less its ground.
    int notePixels() {
        Palette::setLook(app->look());
        int width = 0, height = 0;
        auto px = h->window->readPixels(width, height);
        int n = 0;
        for (int y = height - 30; y < height - 6; ++y)
            for (int x = 0; x < width / 3; ++x)
                if ((px[static_cast<size_t>(y) * width + x] & 0xFFFFFF) != Palette::bar()) ++n;
        return n;
    }
};

// The mouse's left button at a point of the window (the pointer moved there first).
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small iNES file: enough for the library to list it (never played).
std::vector<uint8_t> tinyNES(uint8_t tag) {
    std::vector<uint8_t> b(16 + 16384 + 8192, tag);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(header), std::end(header), b.begin());
    return b;
}

}  // namespace

#ifdef VANTILE_NES_DEMO
// The walk by keyboard. The game menu has no key of its own while a game plays: it
// opens as the on-screen pad's menu button opens it, and is then worked by keys.
TEST(GamesWalkWindow, ByKeyboard) {
    auto demo = fileBytes(VANTILE_NES_DEMO);
    Walk w("walk-keys", {{"Alpha Quest.nes", tinyNES(1)}, {"Bravo Run.nes", tinyNES(2)}, {"Vantile Demo.nes", demo}});
    SKIP_WITHOUT_WINDOW(*w.h);
    Harness& h = *w.h;
    AppModel& app = *w.app;
    ASSERT_TRUE(w.scanned(3));
    h.frames(3);
    const Screen nesGames = app.screen();
    ASSERT_EQ(nesGames.kind, Screen::Kind::games) << "--open-system opens the shelf";
    EXPECT_EQ(nesGames.shelf.id, "nes");
    EXPECT_EQ(app.stack().size(), 2u) << "over the home screen, no wizard with --roms";
    h.shot("walk-keys-1-games");

    // The third game, played and quit from the game menu.
    h.key(SDL_SCANCODE_DOWN, 2);
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr && h.root->gameScreen() != nullptr; }));
    EXPECT_EQ(app.session()->title(), "Vantile Demo");
    h.frames(20);
    h.root->gameScreen()->openMenu();
    h.frames(2);
    ASSERT_TRUE(h.root->gameScreen()->menuOpen());
    h.shot("walk-keys-2-game-menu");
    h.key(SDL_SCANCODE_RIGHT, 12);  // Quit is the last entry
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(h.until([&] { return app.session() == nullptr && !h.root->gameScreen(); }));
    h.frames(3);
    EXPECT_EQ(app.screen(), nesGames) << "back on the same games screen";
    // The selection was kept: the options menu is the demo's.
    h.key(SDL_SCANCODE_TAB);
    EXPECT_EQ(w.dialogTitle(), "Vantile Demo");
    h.shot("walk-keys-3-options-menu");
    h.key(SDL_SCANCODE_BACKSPACE);
    EXPECT_FALSE(app.dialog());

    // The favourite toggle, and its note for two seconds.
    int before = w.notePixels();
    h.key(SDL_SCANCODE_A);
    EXPECT_TRUE(w.game("Vantile Demo")->favorite);
    h.frames(2);
    h.shot("walk-keys-4-favourite-note");
    int noted = w.notePixels();
    EXPECT_GT(noted, before + 30) << "the note shows";
    h.frames(130);
    EXPECT_LT(w.notePixels(), noted - 30) << "and goes after two seconds";

    // A new playlist holding the game, named by typing.
    h.key(SDL_SCANCODE_TAB);
    ASSERT_EQ(w.dialogLabels().at(0), "Add to a Playlist\u2026");
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(w.dialogTitle(), "Add to a Playlist");
    EXPECT_EQ(w.dialogLabels(), std::vector<std::string>{"New Playlist\u2026"});
    h.shot("walk-keys-5-add-to-playlist");
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(app.dialog() && app.dialog()->asName());
    EXPECT_EQ(app.dialog()->asName()->initial, "Playlist 1");
    h.key(SDL_SCANCODE_BACKSPACE, 10);
    h.type("Road Trip");
    h.shot("walk-keys-6-new-playlist-dialog");
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(app.dialog());
    ASSERT_EQ(w.playlistNames(), std::vector<std::string>{"Road Trip"});
    auto games = app.library().games(app.library().playlists()[0]);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].title, "Vantile Demo");

    // The playlist is offered next time, with its count; the game is in it already.
    h.key(SDL_SCANCODE_TAB);
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(w.dialogLabels(), (std::vector<std::string>{"New Playlist\u2026", "Road Trip"}));
    EXPECT_EQ(app.dialog()->asChoices()->choices[1].detail, "1 game");
    h.shot("walk-keys-7-add-to-a-playlist");
    h.key(SDL_SCANCODE_DOWN);
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(app.dialog());
    EXPECT_EQ(app.library().games(app.library().playlists()[0]).size(), 1u) << "Already in Road Trip";

    // Previous: the playlists screen in place of the games screen.
    h.key(SDL_SCANCODE_Q);
    EXPECT_EQ(app.screen(), Screen::playlists());
    EXPECT_EQ(app.stack().size(), 2u) << "replaced, not pushed";
    h.frames(3);
    h.shot("walk-keys-8-playlists");
    // A second playlist named by typing on the playlists screen: its row is selected
    // where the name sorts, before Road Trip.
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(app.dialog() && app.dialog()->asName());
    EXPECT_EQ(app.dialog()->asName()->initial, "Playlist 1");
    h.key(SDL_SCANCODE_BACKSPACE, 10);
    h.type("Chill");
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(w.playlistNames(), (std::vector<std::string>{"Chill", "Road Trip"}));
    h.frames(2);
    h.shot("walk-keys-9-playlist-made");
    Palette::setLook(app.look());
    EXPECT_GT(countColour(h, 100, 44 + 64 + 4, 1000, 44 + 128 - 4, Palette::highlight()), 20000) << "Chill's row";
    EXPECT_EQ(countColour(h, 100, 44 + 128 + 4, 1000, 44 + 192 - 4, Palette::highlight()), 0) << "not Road Trip's";
    EXPECT_GT(w.notePixels(), 30) << "Made Chill";

    // Next: back to the games screen.
    h.key(SDL_SCANCODE_W);
    EXPECT_EQ(app.screen(), nesGames);
    EXPECT_EQ(app.selectedShelfID(), std::optional<std::string>("nes"));
}

// The same walk by controller, in the Green phosphor layout: the d-pad, A, Start +
// Select held to open the game menu, the menu button for options and for taking the
// offered name, X for the favourite, the shoulders to step.
TEST(GamesWalkWindow, ByController) {
    auto demo = fileBytes(VANTILE_NES_DEMO);
    Walk w("walk-pad", {{"Alpha Quest.nes", tinyNES(1)}, {"Vantile Demo.nes", demo}});
    SKIP_WITHOUT_WINDOW(*w.h);
    Harness& h = *w.h;
    AppModel& app = *w.app;
    ASSERT_TRUE(w.scanned(2));
    app.gamesLayout = 6;  // Green phosphor: a list in a retro look
    h.frames(3);
    const Screen nesGames = app.screen();
    ASSERT_EQ(nesGames.shelf.id, "nes");

    h.pad([](platform::Gamepad& p) { p.dpadDown = true; });
    h.pad([](platform::Gamepad& p) { p.buttonA = true; });
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr && h.root->gameScreen() != nullptr; }));
    EXPECT_EQ(app.session()->title(), "Vantile Demo");
    h.frames(10);
    platform::Gamepad combo;
    combo.id = 77;
    combo.buttonMenu = true;
    combo.buttonOptions = true;
    platform::GameControllers::shared().setForTesting({combo});
    ASSERT_TRUE(h.until([&] { return h.root->gameScreen()->menuOpen(); })) << "Start + Select held opens the menu";
    platform::Gamepad released;
    released.id = 77;
    platform::GameControllers::shared().setForTesting({released});
    h.frames(3);
    for (int i = 0; i < 12; ++i) h.pad([](platform::Gamepad& p) { p.dpadRight = true; });
    h.pad([](platform::Gamepad& p) { p.buttonA = true; });
    ASSERT_TRUE(h.until([&] { return app.session() == nullptr && !h.root->gameScreen(); }));
    h.frames(3);
    EXPECT_EQ(app.screen(), nesGames);
    h.pad([](platform::Gamepad& p) { p.buttonMenu = true; });
    // The look is the normal one while a game runs, so the retro page is built afresh
    // on the way back: the selection starts again on the first game.
    EXPECT_EQ(w.dialogTitle(), "Alpha Quest") << "the page was rebuilt";
    h.pad([](platform::Gamepad& p) { p.buttonB = true; });
    EXPECT_FALSE(app.dialog());

    h.pad([](platform::Gamepad& p) { p.buttonX = true; });
    EXPECT_TRUE(w.game("Alpha Quest")->favorite);
    h.frames(1);
    EXPECT_GT(w.notePixels(), 30);

    h.pad([](platform::Gamepad& p) { p.buttonMenu = true; });
    h.pad([](platform::Gamepad& p) { p.buttonA = true; });  // Add to a Playlist…
    h.pad([](platform::Gamepad& p) { p.buttonA = true; });  // New Playlist…
    ASSERT_TRUE(app.dialog() && app.dialog()->asName());
    h.pad([](platform::Gamepad& p) { p.buttonMenu = true; });  // takes the offered name
    EXPECT_FALSE(app.dialog());
    EXPECT_EQ(w.playlistNames(), std::vector<std::string>{"Playlist 1"});

    h.pad([](platform::Gamepad& p) { p.leftShoulder = true; });
    EXPECT_EQ(app.screen(), Screen::playlists());
    h.pad([](platform::Gamepad& p) { p.dpadDown = true; });
    h.pad([](platform::Gamepad& p) { p.buttonA = true; });  // opens Playlist 1
    ASSERT_EQ(app.screen().kind, Screen::Kind::games);
    EXPECT_EQ(app.screen().shelf.name, "Playlist 1");
    h.pad([](platform::Gamepad& p) { p.buttonB = true; });
    EXPECT_EQ(app.screen(), Screen::playlists());
    h.pad([](platform::Gamepad& p) { p.rightShoulder = true; });
    EXPECT_EQ(app.screen(), nesGames);
}
#endif

// The playlists screen: none, several with their tiles (each tile the picture of its
// game), a playlist's options and the delete question; and on a phone.
TEST(GamesWalkWindow, PlaylistsScreenPictures) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // Titles of their own: the box-art service remembers pictures by name for the process.
    const char* titles[] = {"Amber Isle", "Blue Harbor", "Coral Reef", "Dune Rider", "Ember Keep", "Frost Line", "Gale Force"};
    for (int i = 0; i < 7; ++i) files.emplace_back(std::string(titles[i]) + ".nes", tinyNES(uint8_t(i + 1)));
    Walk w("walk-playlists", files);
    SKIP_WITHOUT_WINDOW(*w.h);
    Harness& h = *w.h;
    AppModel& app = *w.app;
    ASSERT_TRUE(w.scanned(7));
    const uint32_t colours[] = {0xC0392B, 0x2980B9, 0x27AE60, 0x8E44AD, 0xD35400, 0x16A085, 0xF1C40F};
    std::vector<library::Game> games;
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(w.game(titles[i]), nullptr) << titles[i];
        games.push_back(*w.game(titles[i]));
        layBoxArt(games.back(), colours[i]);
    }
    app.push(Screen::playlists());
    h.frames(3);
    h.shot("playlists-1-none");

    auto& lib = app.library();
    auto arcade = lib.createPlaylist("Arcade", std::nullopt);
    for (const auto& g : games) lib.addToPlaylist(arcade->id, g);
    auto kids = lib.createPlaylist("Kids", games[2]);
    lib.createPlaylist("Empty", std::nullopt);
    // Tiles load on the work pool; a few frames bring them in.
    ASSERT_TRUE(h.until([&] {
        Palette::setLook(app.look());
        return countColour(h, 0, 44 + 64, 1280, 44 + 128, colours[4]) > 36 * 30;
    })) << "Arcade's fifth tile";
    h.frames(2);
    h.shot("playlists-2-several");
    // Arcade's row (the second) has five tiles: its first five games; Kids's one.
    EXPECT_GT(countColour(h, 0, 108, 1280, 172, colours[0]), 36 * 30);
    EXPECT_EQ(countColour(h, 0, 108, 1280, 172, colours[5]), 0) << "no sixth tile";
    EXPECT_GT(countColour(h, 0, 236, 1280, 300, colours[2]), 36 * 30) << "Kids";
    EXPECT_EQ(countColour(h, 0, 172, 1280, 236, colours[2]), 0) << "Empty shows no tile";

    h.key(SDL_SCANCODE_DOWN);
    h.key(SDL_SCANCODE_TAB);
    EXPECT_EQ(w.dialogTitle(), "Arcade");
    EXPECT_EQ(w.dialogLabels(), (std::vector<std::string>{"Open", "Rename\u2026", "Duplicate", "Delete\u2026"}));
    h.shot("playlists-3-options");
    h.key(SDL_SCANCODE_DOWN, 3);
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(w.dialogTitle(), "Delete Arcade?");
    h.shot("playlists-4-delete-question");
    h.key(SDL_SCANCODE_RETURN);  // the first answer keeps it
    EXPECT_EQ(w.playlistNames(), (std::vector<std::string>{"Arcade", "Empty", "Kids"}));
    h.key(SDL_SCANCODE_TAB);
    h.key(SDL_SCANCODE_DOWN, 3);
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(w.dialogTitle(), "Delete Arcade?");
    h.key(SDL_SCANCODE_DOWN);
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(w.playlistNames(), (std::vector<std::string>{"Empty", "Kids"}));
    EXPECT_EQ(lib.gameCount(), 7) << "its games stay";

    // Taps on rows and the top bar's arrows are tested on the view without a window:
    // pointer warps on a shared X server do not always reach a fresh window.

    // A selection moved below the fold scrolls its row into view.
    for (int i = 1; i <= 14; ++i) lib.createPlaylist("List " + std::to_string(10 + i), std::nullopt);
    h.key(SDL_SCANCODE_DOWN, 16);
    ASSERT_EQ(w.playlistNames().back(), "List 24");
    Palette::setLook(app.look());
    // The least movement: the row's foot on the bottom bar, exactly.
    EXPECT_TRUE(h.until([&] {
        return countColour(h, 100, 800 - 36 - 1, 1000, 800 - 36, Palette::highlight()) == 900 &&
               countColour(h, 100, 800 - 36 - 64, 1000, 800 - 36 - 63, Palette::highlight()) == 900 &&
               countColour(h, 100, 800 - 36 - 65, 1000, 800 - 36 - 64, Palette::highlight()) == 0;
    })) << "the last row, selected, in view";
    h.shot("playlists-5-scrolled");

    h.resize(390, 844);
    h.frames(3);
    h.shot("playlists-6-phone");
}
