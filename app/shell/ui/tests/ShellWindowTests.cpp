// The shell in a window, driven like a user: keys and controller snapshots on empty
// documents and config folders. Each test leaves its pictures in test-output.
#include "ShellHarness.hpp"

#include "app/shell/FolderBrowser.hpp"
#include "app/shell/ui/LookImage.hpp"
#include "app/shell/ui/Pages.hpp"
#include "emukit/Checksums.hpp"
#include "platform/Keychain.hpp"
#include "platform/UserDefaults.hpp"

#include <fstream>
#include <future>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;

namespace {
// Rows are counted in a browser built here over the same folder, so a test can turn a label into a
// number of Down presses. Gives -1 when no row has that label.
int shellRowIndex(const std::filesystem::path& folder, const std::string& label) {
    FolderBrowser b("", folder, {}, nullptr);
    for (size_t i = 0; i < b.rows().size(); ++i)
        if (b.rows()[i].label == label) return static_cast<int>(i);
    return -1;
}
}  // namespace

#ifdef VANTILE_NES_DEMO
TEST(ShellWindow, FirstRunPicksTheDemoFolderAndPlaysTheDemo) {
    // The harness comes first because the games folder and HOME are both laid out inside its
    // scratch root.
    Harness h("first-run");
    SKIP_WITHOUT_WINDOW(h);
    auto games = h.f.root / "games";
    std::filesystem::create_directories(games / "nes");
    std::filesystem::copy_file(VANTILE_NES_DEMO, games / "nes" / "Vantile Demo.nes");
    // Set before the model and the root view are built, so neither can have looked at the real
    // home. The root it names is also the folder shellRowIndex lists below.
    setenv("HOME", h.f.root.c_str(), 1);  // the browser's first place
    AppModel& app = h.open();
    h.frames(3);
    // The wizard lies over the systems screen, so finishing it only has to uncover what is already
    // there.
    ASSERT_EQ(app.stack(), (std::vector<Screen>{Screen::systems(), Screen::wizard()})) << "vantile opens the wizard";
    h.shot("wizard-1-games");

    h.key(SDL_SCANCODE_DOWN);
    h.key(SDL_SCANCODE_RETURN);  // Choose a folder…
    h.key(SDL_SCANCODE_W);       // the first place: home
    int at = shellRowIndex(h.f.root, "games");
    // Stops on -1: key() would then press Down zero times and Return would open whichever row has
    // the focus.
    ASSERT_GE(at, 0);
    h.key(SDL_SCANCODE_DOWN, at);
    h.key(SDL_SCANCODE_RETURN);  // open "games"
    h.shot("folder-browser");
    h.key(SDL_SCANCODE_TAB);  // choose the folder shown
    EXPECT_EQ(app.roms().url(), games);
    h.shot("wizard-2-bios");

    // Each pad() call is a press and a full release over at least four passes, so two calls are
    // two separate steps down and not one held direction.
    h.pad([](platform::Gamepad& p) { p.dpadDown = true; });
    h.pad([](platform::Gamepad& p) { p.dpadDown = true; });
    h.pad([](platform::Gamepad& p) { p.buttonA = true; });  // Later
    h.shot("wizard-3-pictures");
    // Putting the BIOS step off must leave the folder at its default.
    EXPECT_TRUE(app.bios().isDefault());
    h.key(SDL_SCANCODE_RETURN);  // Continue
    h.shot("wizard-4-summary");
    // The summary is still part of the wizard; the stack changes with the Return that follows.
    EXPECT_EQ(app.screen(), Screen::wizard());
    h.key(SDL_SCANCODE_RETURN);  // Start
    EXPECT_EQ(h.f.defaults.value("Setup Done"), nlohmann::json(true));
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
    // The scan runs on while frames are drawn. Waiting for the count and for the end of scanning
    // keeps the launch below from meeting a list that is still being filled.
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));

    // A copy, so it stays valid whatever the library does to its list, and its play count stays as
    // it was before the launch.
    library::Game demo = app.library().allGames().front();
    app.launch(demo);
    // Checked before another pass is drawn: launch() itself marks the start as under way, and the
    // session arrives some frames later.
    EXPECT_TRUE(app.starting());
    h.frames(1);
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr; }));
    h.frames(30);
    h.shot("game-nes-demo");
    ASSERT_NE(h.root->gameScreen(), nullptr);
    h.root->gameScreen()->openMenu();
    h.frames(3);
    EXPECT_TRUE(app.gameMenuOpen());
    h.shot("game-menu");
    h.key(SDL_SCANCODE_RIGHT, 8);
    h.key(SDL_SCANCODE_RETURN);  // Quit, the menu's last entry
    h.frames(5);
    ASSERT_EQ(app.session(), nullptr);
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()}) << "the stack is unchanged";
    // Read from the library again and not from `demo`, which was copied before the game was
    // played.
    EXPECT_EQ(app.library().allGames().front().playCount, 1);
}
#endif

TEST(ShellWindow, SettingsByKeyboardAndControllerAtTwoSizes) {
    Harness h("settings");
    SKIP_WITHOUT_WINDOW(h);
    // No real launcher is needed, since nothing is played here.
    AppModel& app = h.open({"vantile", "--open-screen", "settings"}, false);
    h.frames(3);
    ASSERT_EQ(app.screen(), Screen::settings());
    h.shot("settings-1280x800");
    h.key(SDL_SCANCODE_DOWN, 4);  // Grid pictures
    h.key(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(h.f.defaults.string("Grid Pictures"), "Box art");
    // Four Downs by key and this one by pad make five rows below the first.
    h.pad([](platform::Gamepad& p) { p.dpadDown = true; });  // Last played
    h.pad([](platform::Gamepad& p) { p.dpadRight = true; });
    EXPECT_EQ(h.f.defaults.integer("Last Played Count"), 16);
    h.resize(390, 844);
    h.shot("settings-390x844");
    h.resize(1280, 800);
    h.key(SDL_SCANCODE_DOWN, 20);  // the last line scrolls into view
    // 20 passes are a third of a second on the harness clock, longer than the 0.15 s a page takes
    // to glide, so the picture shows the page at rest.
    h.frames(20);
    h.shot("settings-scrolled-to-credits");
    h.key(SDL_SCANCODE_UP, 20);
    h.key(SDL_SCANCODE_DOWN, 5);

    // The ScreenScraper login, by typing; "x" and backspace are letters there.
    h.key(SDL_SCANCODE_DOWN, 10);  // ScreenScraper, after the thumbnail server
    h.key(SDL_SCANCODE_RETURN);
    h.type("xavier");
    // The text came as one text event, but this is a key event; it takes the last letter off
    // "xavier", which leaves the "xavie" checked below.
    h.key(SDL_SCANCODE_BACKSPACE);
    h.shot("login-screenscraper");
    h.key(SDL_SCANCODE_TAB);
    h.type("pw");
    h.key(SDL_SCANCODE_RETURN);
    // The login is stored off the main thread: wait for it on a busy machine.
    h.until([] { return platform::Keychain::get("ScreenScraper Password").has_value(); });
    // Reads the memory store the harness put behind the keychain, so no real login is touched.
    EXPECT_EQ(platform::Keychain::get("ScreenScraper User"), "xavie") << "typed as is: no capitals added";
    EXPECT_EQ(platform::Keychain::get("ScreenScraper Password"), "pw");

    // RetroAchievements: a refused login shows the service's sentence.
    h.key(SDL_SCANCODE_DOWN);
    h.key(SDL_SCANCODE_RETURN);
    h.type("player");
    h.shot("login-retroachievements");
    h.key(SDL_SCANCODE_TAB);
    h.type("secret");
    h.key(SDL_SCANCODE_RETURN);
    h.until([&] { return !h.f.account.signIns.empty(); });
    // One Return must give exactly one sign-in; the list records each attempt.
    ASSERT_EQ(h.f.account.signIns.size(), 1u);
    // The test plays the service's part: it sets the refusal on the fixture's account by hand, and
    // the frames after it give the login time to show the sentence.
    h.f.account.current = AchievementAccount::State::failed;
    h.f.account.failText = "Invalid user name or password.";
    h.frames(30);
    h.shot("login-retroachievements-failed");
    // The controller's back leaves the login.
    h.pad([](platform::Gamepad& p) { p.buttonB = true; });
    h.frames(2);
    h.key(SDL_SCANCODE_ESCAPE);
    // Two steps back were needed, the pad's B for the login and Escape for the settings.
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
}

namespace {
// The summed channel differences of two pictures of the window.
int64_t distance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // Compares red, green and blue and leaves out the top byte. 0x102030 against 0x102A2D gives 0
    // + 10 + 3 = 13. If the sizes differ, just the common length counts. A 1280 x 800 window can
    // reach 1,024,000 x 765, about 783 million, so the sum is kept in 64 bits.
    int64_t d = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (int shift : {0, 8, 16}) d += std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
    return d;
}
}  // namespace

// A new screen on top cross-fades from the one that left, ease-out over 0.15 s; a new
// theme on the same screen rebuilds it at once.
TEST(ShellWindow, ANewScreenCrossFadesFromTheLast) {
    Harness h("cross-fade");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.open({"vantile", "--open-screen", "settings"}, false);
    double t = 0;
    // The fade reads the test's own time, which moves only where `t` is assigned, so each picture
    // is taken at an exact point of the fade.
    h.root->fadeClock = [&] { return t; };
    h.frames(3);
    ASSERT_EQ(app.screen(), Screen::settings());
    int w = 0, hh = 0;
    // The settings screen at rest, the reference for the screen that leaves.
    auto before = h.window->readPixels(w, hh);

    app.push(Screen::credits());
    t = 10;
    // step() and not frames(): frames() goes on drawing until the fade is over, and with `t`
    // standing still it would not end by itself.
    h.step();
    EXPECT_TRUE(h.root->fading());
    auto start = h.window->readPixels(w, hh);
    t = 10 + ui::ScreenFade::kSeconds / 2;  // the leaving screen at 1 - easeOut(0.5) = 1/8
    h.step();
    EXPECT_TRUE(h.root->fading());
    auto middle = h.window->readPixels(w, hh);
    t = 10 + ui::ScreenFade::kSeconds;
    h.step();
    EXPECT_FALSE(h.root->fading()) << "over after 0.15 s";
    // One more pass with no fade running gives the reference picture of the new screen alone.
    h.step();
    auto after = h.window->readPixels(w, hh);
    // With two equal pictures the ratios below would compare zero with zero.
    ASSERT_GT(distance(before, after), 0) << "two screens that look alike prove nothing";
    EXPECT_LT(distance(start, before) * 10, distance(start, after)) << "the first frame shows the screen that left";
    EXPECT_GT(distance(middle, after), 0) << "half way the old screen still shows";
    // With the old screen at 1/8, the middle picture lies about 1/8 of the way from the new screen
    // and 7/8 from the old, a ratio near 7. Asking for 3 leaves room for rounding.
    EXPECT_LT(distance(middle, after) * 3, distance(middle, before)) << "half way the new screen is mostly in";

    // Another theme rebuilds the screen on top without a fade.
    app.systemTheme = SystemTheme::amber;
    // `t` has not moved, so a fade begun by the theme change would still be running after this
    // single pass.
    h.step();
    EXPECT_FALSE(h.root->fading());
    EXPECT_EQ(app.screen(), Screen::credits());
}

TEST(ShellWindow, FolderDialogsOfTheSettings) {
    Harness h("settings-dialogs");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.open({"vantile", "--open-screen", "settings"}, false);
    h.frames(2);
    // No Down first: the settings open with the focus on the ROM folder.
    h.key(SDL_SCANCODE_RETURN);  // ROM folder
    ASSERT_TRUE(app.dialog() && app.dialog()->asChoices());
    h.shot("dialog-rom-folder");
    h.key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(app.dialog());
    // Escape is used up by the dialog and must not also leave the settings beneath it.
    EXPECT_EQ(app.screen(), Screen::settings());
}

// Takes one picture soon after opening and one once the search has finished, then leaves with the
// confirm button.
TEST(ShellWindow, BIOSFilesLookingAndDone) {
    Harness h("bios");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.open({"vantile", "--open-screen", "bios"}, false);
    h.frames(1);
    h.shot("bios-files");
    // waitIdle() blocks until the pool has no work, and the comma makes the condition true, so
    // this holds at the first check. The frames after it drain the main executors, where results
    // from the pool can arrive.
    ASSERT_TRUE(h.until([&] { return h.f.pool.waitIdle(), true; }));
    h.frames(3);
    h.shot("bios-files-done");
    h.pad([](platform::Gamepad& p) { p.buttonA = true; });  // confirm leaves like back
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
}

TEST(ShellWindow, CreditsAndALicence) {
    Harness h("credits");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.open({"vantile", "--open-screen", "credits"}, false);
    h.frames(2);
    // Down and Up cancel out, so Return opens the entry that had the focus at the start.
    h.key(SDL_SCANCODE_DOWN, 2);
    h.key(SDL_SCANCODE_UP, 2);
    h.shot("credits");
    h.key(SDL_SCANCODE_RETURN);
    h.frames(2);
    h.shot("credits-licence");
    // B goes back one level at a time: first from the licence to the credits, then from the
    // credits to the systems.
    h.pad([](platform::Gamepad& p) { p.buttonB = true; });
    EXPECT_EQ(app.screen(), Screen::credits());
    h.pad([](platform::Gamepad& p) { p.buttonB = true; });
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
}

TEST(ShellWindow, DialogsProgressAndCantPlayThis) {
    Harness h("dialogs");
    SKIP_WITHOUT_WINDOW(h);
    // Without this the wizard would open over the systems screen.
    h.f.defaults.set("Setup Done", true);
    AppModel& app = h.open({"vantile"}, false);
    h.frames(2);
    app.dialog = AppDialog::message("Playlist made", "Road Trip holds 12 games now. You find it on the home screen, under Playlists.");
    h.frames(2);
    h.shot("dialog-message");
    h.key(SDL_SCANCODE_Z);
    EXPECT_FALSE(app.dialog());

    // A short list and a longer one. Four Downs go past the end of three choices but stay inside
    // ten, and the second and third choices are built differently from the rest so the pictures
    // show those variants.
    for (int count : {3, 10}) {
        std::vector<Choice> list;
        for (int i = 0; i < count; ++i)
            list.emplace_back("Choice " + std::to_string(i + 1), [] {}, i == 1 ? "detail" : "", i != 2);
        app.dialog = AppDialog::choices("Add to Playlist", "Super Mario Bros.", list);
        h.frames(2);
        h.key(SDL_SCANCODE_DOWN, 4);
        h.shot("dialog-choices-" + std::to_string(count));
        // In a list of choices Backspace means back; in the name dialog further down the same key
        // edits the text.
        h.key(SDL_SCANCODE_BACKSPACE);
        EXPECT_FALSE(app.dialog());
    }

    std::string named;
    app.dialog = AppDialog::name("New Playlist", "A name for the playlist", "Road", [&](const std::string& n) { named = n; });
    h.frames(2);
    // "Road" and " trip x" make "Road trip x". Backspace leaves "Road trip " with a space at its
    // end, yet "Road trip" is expected, so the name is trimmed before the callback gets it.
    h.type(" trip x");
    h.key(SDL_SCANCODE_BACKSPACE);
    h.shot("dialog-name");
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(named, "Road trip") << "x and backspace went to the field, not to the dialog; the name is as typed";
    EXPECT_FALSE(app.dialog());

    // A start that waits: the progress panel.
    std::promise<void> release;
    // Shared, because the session maker that captures it is copied along with the environment, and
    // a plain future can't be copied.
    auto released = release.get_future().share();
    auto env = h.f.environment();
    // The view goes before the model it was built over. `app` refers to that model and must not be
    // used from here on; `second` takes its place.
    h.root.reset();
    h.f.model.reset();
    // Waits until the test lets go, which keeps the start under way for as long as the panel is
    // looked at. It has to run off the main thread, or the frames drawn meanwhile would never
    // come.
    env.makeSession = [released](BuiltInSystem, const std::string&, const std::string& path) -> std::shared_ptr<session::GameSession> {
        released.wait();
        throw EmulatorError::missingBIOS("No BIOS for " + path + ": put it in Settings \u25B8 BIOS.");
    };
    h.f.model = std::make_unique<AppModel>(env);
    h.root = std::make_unique<ui::RootView>(*h.f.model, std::vector<std::string>{"vantile"});
    AppModel& second = *h.f.model;
    // The file need not exist: the session maker throws without opening it.
    second.launch("nes", "/games/absent.nes");
    h.frames(3);
    EXPECT_TRUE(second.starting());
    h.shot("progress-panel");
    release.set_value();
    ASSERT_TRUE(h.until([&] { return !second.starting(); }));
    h.frames(2);
    ASSERT_TRUE(second.dialog() && second.dialog()->asMessage());
    EXPECT_EQ(second.dialog()->asMessage()->text, "No BIOS for /games/absent.nes: put it in Settings > BIOS folder.");
    h.shot("cant-play-this");
}

// A process started to play a named file shows no library while that start is under
// way: the window is black around the progress panel; a start that fails leaves the
// library to show behind its message.
TEST(ShellWindow, AStartWithAFileShowsNoLibraryFirst) {
    Harness h("named-start");
    SKIP_WITHOUT_WINDOW(h);
    h.f.defaults.set("Setup Done", true);
    // Declared after the harness and so destroyed before it. If an assertion returns early, the
    // broken promise still ends the wait, and the harness doesn't go down with a start that is
    // held for good.
    std::promise<void> release;
    auto released = release.get_future().share();
    auto env = h.f.environment();
    env.makeSession = [released](BuiltInSystem, const std::string&, const std::string& path) -> std::shared_ptr<session::GameSession> {
        released.wait();
        throw EmulatorError::unsupportedROM("Nothing to play in " + path + ".");
    };
    h.f.model = std::make_unique<AppModel>(env);
    std::vector<std::string> args{"vantile", "--launch-system", "nes", "--launch-path", "/games/absent.nes"};
    // The root view gets the launch arguments and begins the start; the test never calls launch()
    // itself.
    h.root = std::make_unique<ui::RootView>(*h.f.model, args);
    h.frames(4);
    // The black pixels below mean something only while the start is still held.
    ASSERT_TRUE(h.app().starting());
    int w = 0, ht = 0;
    // Called for the size alone. pixel() gives 0 for a point outside the window, which would pass
    // as black, so the points are worked out from the real size: at 1280 x 800 the far corner is
    // (1275, 795).
    h.window->readPixels(w, ht);
    // The corners and the edges' middles: the library's background would be there.
    for (auto [x, y] : {std::pair{4, 4}, {w - 5, 4}, {4, ht - 5}, {w - 5, ht - 5}, {w / 2, 4}, {w / 2, ht - 5}})
        EXPECT_EQ(h.pixel(x, y), 0u) << x << "," << y;
    release.set_value();
    ASSERT_TRUE(h.until([&] { return !h.app().starting(); }));
    h.frames(2);
    ASSERT_TRUE(h.app().dialog());
    EXPECT_NE(h.pixel(4, 4), 0u) << "after the failed start the library shows";
}

#ifdef VANTILE_NES_DEMO
// A small window with Pixel-perfect on keeps playing and answering: at 640 x 400 (and
// after a resize to it from a large window) the picture goes on changing, the game's
// frames go on, and Escape opens and closes the game's menu.
TEST(ShellWindow, ASmallPixelPerfectWindowKeepsPlaying) {
    // This goes into the process-wide defaults and not the fixture's, so it would outlast the
    // test. The guard below removes it on every way out, a skip or a failed assertion included.
    platform::UserDefaults::standard().set("Pixel Perfect", true);
    struct Restore {
        ~Restore() { platform::UserDefaults::standard().remove("Pixel Perfect"); }
    } restore;
    // Each round has a window and a model of its own: one opened small, one made small while the
    // game runs.
    for (bool resized : {false, true}) {
        SCOPED_TRACE(resized ? "resized to 640 x 400" : "opened at 640 x 400");
        Harness h("small-window", {"vantile"}, resized ? 1280 : 640, resized ? 800 : 400);
        SKIP_WITHOUT_WINDOW(h);
        h.f.defaults.set("Setup Done", true);
        AppModel& app = h.open();
        h.frames(2);
        app.launch("nes", VANTILE_NES_DEMO);
        // The session is null until the start is done, so it is tested before its frames are
        // counted.
        ASSERT_TRUE(h.until([&] { return app.session() && app.session()->emulatedFrames() > 10; }));
        if (resized) h.resize(640, 400);
        ASSERT_EQ(h.window->width(), 640);
        auto picture = [&] {
            int w = 0, ht = 0;
            auto px = h.window->readPixels(w, ht);
            return Checksums::fnv1a(px.data(), static_cast<int64_t>(px.size()));
        };
        // The demo's stars move: the picture changes as its frames come.
        uint64_t first = picture();
        int64_t frames = app.session()->emulatedFrames();
        // Both are needed: the game could go on counting frames behind a picture that stands
        // still.
        ASSERT_TRUE(h.until([&] { return app.session()->emulatedFrames() > frames + 60 && picture() != first; }));
        h.key(SDL_SCANCODE_ESCAPE);
        EXPECT_TRUE(app.gameMenuOpen());
        EXPECT_TRUE(app.session()->paused());
        h.key(SDL_SCANCODE_ESCAPE);
        EXPECT_FALSE(app.gameMenuOpen());
        // Counted afresh after the menu has closed, so the 30 frames must come from the game
        // running again.
        frames = app.session()->emulatedFrames();
        ASSERT_TRUE(h.until([&] { return app.session()->emulatedFrames() > frames + 30; })) << "the game runs again";
        h.shot(resized ? "small-window-resized" : "small-window");
        // Ends the game while the window and the model are still there; the harness goes at the
        // end of the round.
        app.end();
    }
}
#endif

TEST(ShellWindow, HelpPageClosesWithBack) {
    Harness h("help");
    SKIP_WITHOUT_WINDOW(h);
    h.f.defaults.set("Setup Done", true);
    AppModel& app = h.open({"vantile"}, false);
    bool open = true;
    // The help page as a presenter shows it: a page whose overlay it is.
    class HelpPage : public ui::Page {
    public:
        // The lambda's capture leads to the caller's bool and not to the constructor's parameter,
        // so closing the help later still sets the test's own `open`.
        HelpPage(AppModel& a, bool& open) : help_(a, [&open] { open = false; }), open_(open) {}
        void draw(const ui::PageFrame&) override {}
        void drawOverlays(const ui::PageFrame& f) override {
            if (open_) help_.draw(f);
        }
        ui::AddGamesLayer help_;
        // A reference, so the page and the test see the same flag; the test's variable has to
        // outlive the page's use of it.
        bool& open_;
    };
    h.root->setPageMaker(Screen::Kind::systems, [&](AppModel& a, const Screen&) { return std::make_unique<HelpPage>(a, open); });
    h.frames(3);
    h.shot("help-add-games");
    h.pad([](platform::Gamepad& p) { p.buttonB = true; });
    EXPECT_FALSE(open);
    // Back closed the layer through its callback and left the stack alone.
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
}

// Goes through the wizard, back one step, on to the summary, round again from the start and out.
// Each `pad(a)` confirms the entry that has the focus, so the order of the presses is the test.
TEST(ShellWindow, WizardByController) {
    Harness h("wizard-pad");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.open({"vantile", "--open-screen", "wizard"}, false);
    h.frames(2);
    auto a = [](platform::Gamepad& p) { p.buttonA = true; };
    h.pad(a);  // own ROMs folder
    h.pad(a);  // own bios folder
    // From step 3 to step 2, which is why the next A answers the bios step a second time.
    h.pad([](platform::Gamepad& p) { p.buttonB = true; });  // back to step 2
    h.pad(a);
    h.pad(a);  // Continue
    h.pad([](platform::Gamepad& p) { p.dpadDown = true; });
    // Leads back to the first step: the next three presses answer steps 1 to 3 again and the
    // fourth is Start.
    h.pad(a);  // Change something
    EXPECT_EQ(app.screen(), Screen::wizard());
    h.pad(a);
    h.pad(a);
    h.pad(a);
    h.pad(a);  // Start
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
    EXPECT_EQ(h.f.defaults.value("Setup Done"), nlohmann::json(true));
}

TEST(ShellWindow, PicturesAndStarsInEveryLook) {
    Harness h("looks");
    SKIP_WITHOUT_WINDOW(h);
    h.f.defaults.set("Setup Done", true);
    h.open({"vantile"}, false);
    // A colourful picture, shown by a page of its own in each look.
    auto picture = std::make_shared<library::Picture>();
    // Red rises with x from 0 to 254 and green with y from 0 to 252, while blue stays at 160 and
    // alpha at 255. Neighbouring areas differ, so a wrong crop shows in the pictures.
    picture->width = 300;
    picture->height = 100;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            picture->rgba.insert(picture->rgba.end(), {uint8_t(x * 255 / 300), uint8_t(y * 255 / 100), 160, 255});
    class PicturePage : public ui::Page {
    public:
        explicit PicturePage(library::PicturePtr p) : picture_(std::move(p)) {}
        void draw(const ui::PageFrame& f) override {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // The ground is painted first; the corner checks below look for this colour where the
            // rounded picture leaves it free.
            dl->AddRectFilled(ImVec2(0, 0), ImVec2(f.width, f.height), ui::colour(Palette::background()));
            ui::logoChip(dl, picture_, 40, 60);
            ui::lookImage(dl, picture_, {40, 100, 300, 100}, false);
            ui::lookImage(dl, picture_, {380, 100, 100, 100}, true);
            ui::lookImage(dl, picture_, {520, 100, 100, 100}, true, 30, ImDrawFlags_RoundCornersTop);
            ui::stars(dl, 40, 230, 0.7, 24);
            ui::star(dl, 200, 230, 24, ui::colour(Palette::star()));
        }
        library::PicturePtr picture_;
    };
    // May be called again when a new theme rebuilds the page, so each page gets its own share of
    // the one picture.
    h.root->setPageMaker(Screen::Kind::systems, [&](AppModel&, const Screen&) { return std::make_unique<PicturePage>(picture); });
    for (auto theme : {SystemTheme::line, SystemTheme::eightBit, SystemTheme::green, SystemTheme::amber, SystemTheme::mono}) {
        h.app().systemTheme = theme;
        h.frames(2);
        h.shot("looks-" + rawValue(theme));
        // The rounded picture leaves its top corners to the ground and keeps its bottom ones.
        uint32_t ground = Palette::background();
        // The box covers x 520 to 620 and y 100 to 200 with a radius of 30 at the top. The left
        // corner's circle is centred on (550, 130), and (521, 101) is 29 away both ways, about 41
        // in all, so outside it. (618, 101) is about 40 from (590, 130). The bottom corners are
        // square, so (521, 198) is picture.
        EXPECT_EQ(h.pixel(521, 101), ground) << rawValue(theme);
        EXPECT_EQ(h.pixel(618, 101), ground) << rawValue(theme);
        EXPECT_NE(h.pixel(521, 198), ground) << rawValue(theme);
        EXPECT_NE(h.pixel(570, 150), ground) << rawValue(theme);
    }
}

// Ctrl+Q ends the program as the window's close button does; Q alone or with other
// modifiers reaches the screens.
TEST(ShellWindow, ControlQQuits) {
    Harness h("quit");
    SKIP_WITHOUT_WINDOW(h);
    h.open();
    h.frames(2);
    // Pumps the window directly because step() drops the result of pumpEvents(), and that result
    // is what says whether the program goes on.
    auto press = [&](Uint16 mod) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = SDL_SCANCODE_Q;
        e.key.keysym.sym = SDLK_q;
        e.key.keysym.mod = mod;
        e.key.windowID = SDL_GetWindowID(h.window->sdlWindow());
        SDL_PushEvent(&e);
        int seen = 0;
        bool open = h.window->pumpEvents([&](const SDL_Event& got) { seen += got.type == SDL_KEYDOWN; });
        return std::make_pair(open, seen);
    };
    EXPECT_EQ(press(KMOD_NONE), std::make_pair(true, 1));
    EXPECT_EQ(press(KMOD_LCTRL | KMOD_SHIFT), std::make_pair(true, 1));
    // Both halves matter: false asks the program to end, and a count of 0 shows the key was not
    // handed on as well.
    EXPECT_EQ(press(KMOD_LCTRL), std::make_pair(false, 0));
    EXPECT_EQ(press(KMOD_RCTRL), std::make_pair(false, 0));
}

// F11, or Alt+Enter, fills the screen and gives the window back; the screens never see
// those keys. Other Enters and function keys reach them.
TEST(ShellWindow, F11AndAltEnterToggleFullScreen) {
    Harness h("full-screen");
    SKIP_WITHOUT_WINDOW(h);
    h.open();
    h.frames(2);
    // Counts the downs and the ups that get through, so a key kept by the window gives 0 and one
    // handed on gives 2. A release that slipped through alone would give 1.
    auto press = [&](SDL_Scancode code, Uint16 mod) {
        int seen = 0;
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = code;
            e.key.keysym.sym = SDL_GetKeyFromScancode(code);
            e.key.keysym.mod = mod;
            e.key.windowID = SDL_GetWindowID(h.window->sdlWindow());
            SDL_PushEvent(&e);
            h.window->pumpEvents([&](const SDL_Event& got) { seen += got.type == SDL_KEYDOWN || got.type == SDL_KEYUP; });
        }
        // The window manager's answer comes as events of its own.
        for (int i = 0; i < 20; ++i) {
            // Up to 20 waits of 5 ms, about 100 ms in all, for the change of size to be answered;
            // those events are not counted.
            SDL_Delay(5);
            h.window->pumpEvents([&](const SDL_Event&) {});
        }
        return seen;
    };
    ASSERT_FALSE(h.window->fullScreen());
    EXPECT_EQ(press(SDL_SCANCODE_F11, KMOD_NONE), 0);
    EXPECT_TRUE(h.window->fullScreen());
    h.frames(2);
    EXPECT_EQ(press(SDL_SCANCODE_F11, KMOD_NONE), 0);
    EXPECT_FALSE(h.window->fullScreen());
    EXPECT_EQ(press(SDL_SCANCODE_RETURN, KMOD_LALT), 0);
    EXPECT_TRUE(h.window->fullScreen());
    EXPECT_EQ(press(SDL_SCANCODE_RETURN, KMOD_RALT), 0);
    EXPECT_FALSE(h.window->fullScreen());
    EXPECT_EQ(press(SDL_SCANCODE_RETURN, KMOD_NONE), 2) << "a plain Enter is the screens'";
    // F11 with Ctrl held is not the shortcut, so it is handed on, and the window must still be a
    // window after it.
    EXPECT_EQ(press(SDL_SCANCODE_F11, KMOD_LCTRL), 2);
    EXPECT_FALSE(h.window->fullScreen());
}
