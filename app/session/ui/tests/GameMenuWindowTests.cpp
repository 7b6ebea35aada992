// The in-game menu, the choosers and the achievement overlay on the game screen in a
// window: driven by scripted keyboard events and controller snapshots through every
// item, with screenshots of each page.

#include "app/achievements/RAImages.hpp"
#include "app/session/GameLauncher.hpp"
#include "app/session/tests/FakeStateCores.hpp"
#include "app/session/ui/AchievementOverlay.hpp"
#include "app/session/ui/GameMenuView.hpp"
#include "app/session/ui/GameScreen.hpp"
#include "app/session/ui/tests/GLTestWindow.hpp"
#include "emukit/testing/WaitOnProgress.hpp"
#include "platform/GameControllers.hpp"
#include "platform/Threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace vantile;
using namespace vantile::session;
namespace fs = std::filesystem;
using Item = GameMenu::Item;
using Page = GameMenu::Page;

namespace {

// A tracking achievement session with one locked and one unlocked achievement.
std::shared_ptr<vantile::testing::FakeAchievements> tracking() {
    auto ra = std::make_shared<vantile::testing::FakeAchievements>();
    RAListedAchievement a{1, "First Steps", "Walk to the end of the first hill.", 5, false, std::nullopt,
                          "3/10", 30, std::nullopt};
    RAListedAchievement b{2, "Green Hill", "Finish the demo without a scratch.", 25, true,
                          std::chrono::system_clock::now(), "", 100, std::nullopt};
    ra->list = {{1, "Locked", {a}}, {2, "Unlocked", {b}}};
    return ra;
}

class MenuWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = gltest::openTestWindow(1280, 800, why_);
        if (!window_) GTEST_SKIP() << why_;
#ifdef VANTILE_NES_DEMO
        session_ = GameLauncher::makeSession(BuiltInSystem::nes, "nes", VANTILE_NES_DEMO);
#else
        session_ = std::make_shared<GameSession>(std::make_unique<vantile::testing::SteppingCore>(), "Menu Demo",
                                                 std::nullopt);
#endif
        session_->pacingClock = {[] { return 1000.0; }, [](double) {}};  // unpaced: minutes in seconds
        session_->setAchievements(tracking());
        input_.enabled = [this] { return screen_ && screen_->menuOpen(); };
        input_.currentLayer = [] { return MenuInput::Layer::game; };
        setAppMenuInput(&input_);
        auto parts = standardScreenParts();
        parts.menu = [this](GameScreen& s) {
            auto layer = makeGameMenu(s);
            view_ = static_cast<GameMenuView*>(layer.get());
            return layer;
        };
        screen_ = std::make_unique<GameScreen>(session_, [this] { exited_ = true; }, parts);
        screen_->appear();
        session_->start();
    }
    void TearDown() override {
        setAppMenuInput(nullptr);
        if (screen_) screen_->disappear();
        if (session_) {
            session_->stop();
            if (auto store = session_->checkpointStore()) fs::remove_all(store->folder());
        }
        screen_.reset();
        session_.reset();
        window_.reset();
    }
    void pass() {
        window_->pumpEvents([&](const SDL_Event& e) {
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
                input_.key(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
            else
                screen_->handleEvent(e);
        });
        input_.poll(pads_);
        input_.tick();
        platform::mainExecutor().drain();
        window_->beginFrame();
        screen_->draw(*window_);
        window_->endFrame();
        screen_->noteSwap(window_->lastPresentTime());
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i) pass();
    }
    void key(SDL_Scancode code) {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.keysym.scancode = code;
            e.key.keysym.sym = SDL_GetKeyFromScancode(code);
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            pass();
        }
    }
    // One press and release on a scripted controller (the snapshots the app polls).
    void pad(const std::function<void(platform::Gamepad&)>& press) {
        platform::Gamepad p;
        p.id = 7;
        pads_ = {p};
        pass();
        press(p);
        pads_ = {p};
        pass();
        platform::Gamepad pad;
        pad.id = 7;
        pads_ = {pad};
        pass();
    }
    // The layer the screen made when the menu last opened.
    GameMenu& menu() { return view_->menu(); }
    void shot(const std::string& name) {
        fs::path file = fs::path(VANTILE_TEST_OUTPUT) / name;
        fs::create_directories(file.parent_path());
        window_->saveScreenshot(file);
        pass();
        EXPECT_TRUE(window_->screenshotSaved()) << file;
        EXPECT_TRUE(fs::exists(file));
    }
    // Passes until `done` holds (a picture from another thread, a fade that runs on the
    // clock): a busy machine only makes it slower; it gives up when the work is stuck.
    bool waitFor(const std::function<bool()>& done) {
        return vantile::test::waitUntil([&] { return done() || (pass(), false); }, std::chrono::milliseconds(0));
    }
    // Passes until the game has played `frames` frames, however long a busy machine
    // takes to play them; gives up when they stop coming.
    bool playFor(int64_t frames) {
        return vantile::test::waitOnProgress(
            [&] { return session_->emulatedFrames() >= frames || (pass(), false); },
            [&] { return session_->emulatedFrames(); }, frames + 600, std::chrono::milliseconds(0));
    }

    std::string why_;
    std::unique_ptr<platform::Window> window_;
    std::shared_ptr<GameSession> session_;
    std::unique_ptr<GameScreen> screen_;
    MenuInput input_;
    GameMenuView* view_ = nullptr;
    std::vector<platform::Gamepad> pads_;
    bool exited_ = false;
};

}  // namespace

// Long: two minutes of the demo are played for the rewind chooser.
TEST_F(MenuWindowTest, LongKeyboardAndControllerThroughEveryItemWithScreenshots) {
    // Two minutes of play for the rewind chooser, then the menu.
    ASSERT_TRUE(playFor(60 * 122));
    session_->rewind().state(0);
    screen_->openMenu();
    pass();
    ASSERT_TRUE(screen_->menuOpen());
    ASSERT_TRUE(session_->paused());
    auto items = menu().items();
    ASSERT_EQ(items, (std::vector<Item>{Item::save, Item::load, Item::rewind, Item::achievements, Item::touch,
                                        Item::reset, Item::quit}));
    shot("menu/main.png");

    // The keyboard across every tile and back.
    for (size_t i = 1; i < items.size(); ++i) {
        key(SDL_SCANCODE_RIGHT);
        EXPECT_EQ(menu().selection, static_cast<int>(i));
    }
    key(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(menu().selection, static_cast<int>(items.size()) - 1);
    for (size_t i = items.size() - 1; i > 0; --i) key(SDL_SCANCODE_LEFT);
    EXPECT_EQ(menu().selection, 0);
    // After keys the pills name keys.
    EXPECT_EQ(menu().buttons().front().key, "Enter");
    EXPECT_EQ(menu().buttons().back().key, "Esc");

    // Save Checkpoint: Return, and the hint line reports it.
    key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(waitFor([&] { return !menu().notice.empty(); }));
    EXPECT_EQ(menu().notice, "Checkpoint saved.");
    ASSERT_EQ(menu().checkpoints.size(), 1u);
    EXPECT_TRUE(menu().checkpoints[0].thumbnail);
    shot("menu/main-saved.png");

    // Load Checkpoint with the controller: d-pad right, A; B goes back.
    pad([](platform::Gamepad& p) { p.dpadRight = true; });
    EXPECT_EQ(menu().selection, 1);
    pad([](platform::Gamepad& p) { p.buttonA = true; });
    ASSERT_EQ(menu().page, Page::load);
    EXPECT_EQ(menu().cardList().size(), 1u);
    // After the controller they name its buttons.
    EXPECT_EQ(menu().buttons().front().key, "A");
    EXPECT_EQ(menu().buttons().back().key, "B");
    shot("menu/load.png");
    pad([](platform::Gamepad& p) { p.buttonB = true; });
    EXPECT_EQ(menu().page, Page::main);

    // Rewind by keyboard: the chooser, its cards, and Escape back.
    key(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu().page, Page::rewind);
    EXPECT_GE(menu().cardList().size(), 8u);
    key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(menu().selection, 3);
    shot("menu/rewind.png");
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu().page, Page::main);

    // Achievements by controller.
    for (int i = 0; i < 3; ++i) pad([](platform::Gamepad& p) { p.dpadRight = true; });
    pad([](platform::Gamepad& p) { p.buttonA = true; });
    ASSERT_EQ(menu().page, Page::achievements);
    shot("menu/achievements.png");
    key(SDL_SCANCODE_X);  // X goes back too
    EXPECT_EQ(menu().page, Page::main);

    // Touch controls: flips what the screen shows and closes the menu.
    bool shown = screen_->controlsShown(), onScreen = screen_->controlsOnScreen();
    for (int i = 0; i < 4; ++i) key(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(screen_->menuOpen());
    EXPECT_NE(screen_->controlsOnScreen(), onScreen);
    screen_->setControlsShown(shown);

    // Reset closes the menu and plays on.
    screen_->openMenu();
    pass();
    for (int i = 0; i < 5; ++i) pad([](platform::Gamepad& p) { p.dpadRight = true; });
    EXPECT_EQ(menu().selection, 5);
    pad([](platform::Gamepad& p) { p.buttonA = true; });
    EXPECT_FALSE(screen_->menuOpen());
    EXPECT_FALSE(session_->paused());

    // The launch choice, as the next start of this game would show it.
    session_->asksAtStart = true;
    screen_->openMenu();
    pass();
    EXPECT_EQ(menu().page, Page::launch);
    shot("menu/launch.png");
    key(SDL_SCANCODE_ESCAPE);  // starts fresh
    EXPECT_FALSE(screen_->menuOpen());
    EXPECT_FALSE(session_->asksAtStart);

    // The overlay: an unlock card and a message line over the game.
    RAEvent unlock;
    unlock.kind = RAEvent::Kind::achievementUnlocked;
    unlock.popup.id = 9;
    unlock.popup.title = "Green Hill";
    unlock.popup.text = "Finish the demo without a scratch.";
    unlock.popup.points = 25;
    session_->achievementEvent(unlock);
    RAEvent line{RAEvent::Kind::leaderboard};
    line.text = "Leaderboard attempt started: Fastest Hill";
    session_->achievementEvent(line);
    passes(20);  // past the card's fade
    shot("overlay/card-and-line.png");

    // Quit from the menu leaves the game.
    screen_->openMenu();
    pass();
    for (int i = 0; i < 6; ++i) key(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(exited_);
}

// Taps and clicks on the drawn menu, on a fake game (quick; no window needed for the
// hit areas beyond one drawn frame).
TEST(GameMenuViewTaps, TilesCardsPillsAndTheBackdrop) {
    std::string why;
    auto window = gltest::openTestWindow(800, 1000, why);
    if (!window) GTEST_SKIP() << why;
    auto core = std::make_unique<vantile::testing::SteppingCore>();
    auto state = *core->saveState();
    auto session = std::make_shared<GameSession>(std::move(core), "Tap Game", std::nullopt);
    session->prepareStates();
    auto store = session->checkpointStore();
    ASSERT_TRUE(store->save(state, std::nullopt, std::chrono::system_clock::now()));
    int resumed = 0;
    GameMenu::Host host;
    host.resume = [&] { ++resumed; };
    host.setControlsShown = [](bool) {};
    GameMenuView view(session, host, Page::main);
    ScreenFrame frame;
    frame.width = 800;
    frame.height = 1000;  // portrait: three columns
    auto drawn = [&] {
        window->pumpEvents([](const SDL_Event&) {});
        window->beginFrame();
        view.draw(frame);
        window->endFrame();
    };
    auto centre = [](const GameMenuView::Hit& h) { return ImVec2((h.min.x + h.max.x) / 2, (h.min.y + h.max.y) / 2); };
    drawn();
    EXPECT_EQ(view.menu().mainColumns(), 3);
    // Tiles first, then the pills: the Load tile is the second.
    ASSERT_GE(view.hits().size(), 8u);
    const auto& first = view.hits()[0];
    const auto& fourth = view.hits()[3];
    EXPECT_GT(fourth.min.y, first.max.y);  // the second row
    EXPECT_LT(std::fabs(fourth.min.x - first.min.x), 4.0f);
    auto load = centre(view.hits()[1]);
    view.tap(load.x, load.y);
    ASSERT_EQ(view.menu().page, Page::load);
    EXPECT_EQ(view.menu().selection, 0);
    drawn();
    // A tap on the panel outside any control is swallowed; the card loads and closes.
    view.tap(view.panelMin().x + 3, view.panelMin().y + 3);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(view.menu().page, Page::load);
    auto card = centre(view.hits()[0]);
    view.tap(card.x, card.y);
    EXPECT_EQ(resumed, 1);
    // Back pill on the load page returns to the main page; outside the panel is Back.
    drawn();
    auto back = centre(view.hits().back());
    view.tap(back.x, back.y);
    EXPECT_EQ(view.menu().page, Page::main);
    drawn();
    view.tap(2, 2);
    EXPECT_EQ(resumed, 2);
    fs::remove_all(store->folder());
}

// The touch controls item offers what the screen does not show: with the controls put
// away (no touch or mouse yet), it shows them; with them on screen, it hides them.
// The menu's Manual reaches the screen's manual opener with the game being played.
TEST_F(MenuWindowTest, TheManualItemAsksTheScreenToOpenTheGamesManual) {
    std::vector<std::string> opened;
    screen_->openManual = [&](const LibraryGame& game) { opened.push_back(game.title); };
    session_->libraryGame = LibraryGame{"nes", "Sky Quest", std::nullopt, "Sky Quest (E)"};
    screen_->openMenu();
    pass();
    auto items = menu().items();
    ASSERT_NE(std::find(items.begin(), items.end(), Item::manual), items.end());
    menu().choose(Item::manual);
    EXPECT_EQ(opened, std::vector<std::string>{"Sky Quest"});
    session_->libraryGame.reset();
}

TEST_F(MenuWindowTest, TheTouchControlsItemOffersWhatTheScreenDoesNotShow) {
    pass();
    ASSERT_FALSE(screen_->controlsOnScreen());
    screen_->openMenu();
    pass();
    EXPECT_EQ(menu().label(Item::touch), "Show Touch Controls");
    menu().choose(Item::touch);
    pass();
    EXPECT_FALSE(screen_->menuOpen());
    EXPECT_TRUE(screen_->controlsOnScreen());
    screen_->openMenu();
    pass();
    EXPECT_EQ(menu().label(Item::touch), "Hide Touch Controls");
    menu().choose(Item::touch);
    pass();
    EXPECT_FALSE(screen_->controlsOnScreen());
    screen_->setControlsShown(true);  // the setting as it was
}

namespace {
// Pixels of the window (0xAARRGGBB) within a few steps of the badge picture's colour.
int badgePixels(const std::vector<uint32_t>& pixels) {
    int n = 0;
    for (uint32_t p : pixels) {
        int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (r > 240 && g < 16 && b > 240) ++n;
    }
    return n;
}
}  // namespace

// An unlocked achievement's badge is drawn from its picture (here a magenta square kept
// in the badge cache) on the achievements page and on its unlock card, where before
// both showed the look's plain square.
TEST_F(MenuWindowTest, AnUnlockedAchievementsBadgeIsDrawnFromItsPicture) {
    const std::string url = "https://badges.test/Badge/00002.png";
    std::vector<uint32_t> magenta(64 * 64, 0xFFFF00FFu);
    auto png = PNG::encode(magenta.data(), 64, 64);
    fs::path file = achievements::RAImages::shared().fileFor(url);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    auto ra = tracking();
    ra->list[1].achievements[0].badgeURL = url;
    session_->setAchievements(ra);

    pass();
    screen_->openMenu();
    pass();
    for (int i = 0; i < 3; ++i) pad([](platform::Gamepad& p) { p.dpadRight = true; });
    pad([](platform::Gamepad& p) { p.buttonA = true; });
    ASSERT_EQ(menu().page, Page::achievements);
    int w = 0, h = 0;
    // The picture arrives from the cache's own thread; the page keeps drawing until then.
    EXPECT_TRUE(waitFor([&] { return !drawing::badgesLoading(); }));
    pass();
    EXPECT_GE(badgePixels(window_->readPixels(w, h)), 40 * 40) << "the 44-point badge on the page";
    shot("menu/achievement-badge.png");
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_ESCAPE);
    ASSERT_FALSE(screen_->menuOpen());

    RAEvent unlock;
    unlock.kind = RAEvent::Kind::achievementUnlocked;
    unlock.popup.id = 2;
    unlock.popup.title = "Green Hill";
    unlock.popup.points = 25;
    unlock.popup.badgeURL = url;
    session_->achievementEvent(unlock);
    // Until the card has faded in fully (a few frames of real time).
    EXPECT_TRUE(waitFor([&] { return badgePixels(window_->readPixels(w, h)) >= 52 * 52; }))
        << "the 56-point badge on the card";
    shot("overlay/achievement-badge.png");
}
