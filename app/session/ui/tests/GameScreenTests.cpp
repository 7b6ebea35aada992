#include "app/session/ui/GameScreen.hpp"

#include "app/session/TouchLayout.hpp"
#include "app/session/ui/tests/GLTestWindow.hpp"
#include "app/session/ui/tests/ScreenPass.hpp"
#include "emukit/InputSpec.hpp"
#include "emukit/StubCore.hpp"
#include "emukit/testing/WaitOnProgress.hpp"
#include "platform/GameControllers.hpp"
#include "platform/Threads.hpp"

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <imgui.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>

using namespace vantile;
using namespace vantile::session;

// ---- Picture layout -------------------------------------------------------------------

TEST(GameScreenLayout, LandscapeCentresThePictureInTheSafeArea) {
    PictureLayoutInput in;
    in.width = 844;
    in.height = 390;
    in.insets = {0, 47, 21, 47};
    in.shape = 256.0 * (8.0 / 7.0) / 240.0;
    in.usesPad = true;
    in.padNeed = 200;  // not used in landscape
    PictureLayout out = layoutPicture(in);
    EXPECT_FALSE(out.portrait);
    EXPECT_FLOAT_EQ(out.frameWidth, 750);
    EXPECT_FLOAT_EQ(out.frameHeight, 369);
    EXPECT_FLOAT_EQ(out.centreX, 47 + 375);
    EXPECT_FLOAT_EQ(out.centreY, 369.0f / 2);
}

TEST(GameScreenLayout, PortraitHangsFromTheTopInsetAndLeavesThePadItsRoom) {
    PictureLayoutInput in;
    in.width = 390;
    in.height = 844;
    in.insets = {47, 0, 34, 0};
    in.shape = 4.0 / 3.0;
    in.usesPad = true;
    in.padNeed = 600;
    PictureLayout out = layoutPicture(in);
    EXPECT_TRUE(out.portrait);
    EXPECT_FLOAT_EQ(out.roomHeight, 844 - 47 - 600);  // less than 390 / (4/3)
    EXPECT_FLOAT_EQ(out.centreY, 47 + out.frameHeight / 2);

    in.padNeed = 100;  // plenty of room: as wide as the screen
    out = layoutPicture(in);
    EXPECT_FLOAT_EQ(out.frameHeight, 390 / (4.0f / 3.0f));

    in.usesPad = false;  // no pad: up to 98 % of the height below the top inset
    in.shape = 0.25;
    out = layoutPicture(in);
    EXPECT_FLOAT_EQ(out.frameHeight, (844 - 47) * 0.98f);
}

TEST(GameScreenLayout, PixelPerfectUsesWholeDevicePixelsPerLine) {
    PictureLayoutInput in;
    in.width = 700;
    in.height = 300;  // landscape, 300 points of room
    in.shape = 256.0 / 224.0;
    in.pixelPerfect = true;
    in.visibleLines = 224;
    in.pixelsPerPoint = 3;
    PictureLayout out = layoutPicture(in);
    EXPECT_NEAR(out.frameHeight, 4 * 224 / 3.0, 1e-3);  // k = floor(300 * 3 / 224) = 4
    EXPECT_NEAR(out.frameWidth, in.shape * out.frameHeight, 1e-3);
    EXPECT_FLOAT_EQ(out.centreY, 150);  // still centred on the whole room

    in.height = 60;  // less than a device pixel per line: the ordinary fitted frame
    in.pixelsPerPoint = 1;
    out = layoutPicture(in);
    EXPECT_FLOAT_EQ(out.frameHeight, 60);
    EXPECT_FLOAT_EQ(out.frameWidth, 700);
}

TEST(GameScreenLayout, SmoothingSetting) {
    EXPECT_EQ(smoothingFromSetting(0), VideoSmoothing::pixels);
    EXPECT_EQ(smoothingFromSetting(1), VideoSmoothing::sharp);
    EXPECT_EQ(smoothingFromSetting(2), VideoSmoothing::smooth);
    EXPECT_EQ(smoothingFromSetting(7), VideoSmoothing::sharp);
}

// ---- Actions --------------------------------------------------------------------------

namespace {
// A virtual SDL game controller that tests press; detached again when it goes.
struct ScriptedPad {
    int index = -1;
    SDL_Joystick* joystick = nullptr;
    bool available = false;  // SDL's controller support could be started
    std::string error;

    ScriptedPad() {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
            error = SDL_GetError();
            return;
        }
        available = true;
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Scripted pad";
        index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) joystick = SDL_JoystickOpen(index);
        if (!joystick) error = SDL_GetError();
    }
    ~ScriptedPad() {
        if (joystick) SDL_JoystickClose(joystick);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
    }
    void press(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
    }
};
}  // namespace

namespace {

// The stub core, remembering the last port words it was given.
class RecordingCore : public StubCore {
public:
    explicit RecordingCore(BuiltInSystem system) : StubCore(system, "Test", 256, 240, 60, 8.0 / 7.0) {}
    void setInput(int port, uint32_t state) override {
        if (port == 0) port0.store(state);
        StubCore::setInput(port, state);
    }
    static inline std::atomic<uint32_t> port0{0};
};

struct CountingLayer : ScreenLayer {
    explicit CountingLayer(int& alive) : alive(alive) { ++alive; }
    ~CountingLayer() override { --alive; }
    void draw(const ScreenFrame&) override {}
    int& alive;
};

struct FakePad : TouchPadLayer {
    explicit FakePad(int& alive) : alive(alive) { ++alive; }
    ~FakePad() override { --alive; }
    void draw(const ScreenFrame&) override {}
    bool usesPad() const override { return true; }
    float padNeed(float, float, const ScreenInsets&) const override { return 100; }
    int& alive;
};

}  // namespace

TEST(GameScreenActions, MenuPausesAndResumeClearsTheLaunchQuestion) {
    auto session = std::make_shared<GameSession>(std::make_unique<RecordingCore>(BuiltInSystem::nes), "Test", std::nullopt);
    session->asksAtStart = true;
    int menus = 0, exits = 0;
    std::vector<bool> recorded;
    GameScreenParts parts;
    parts.menu = [&](GameScreen&) { return std::make_unique<CountingLayer>(menus); };
    GameScreen screen(session, [&] { ++exits; }, parts);
    screen.onMenuOpenChanged = [&](bool open) { recorded.push_back(open); };

    screen.appear();  // a game that asks at start comes up with the menu open
    EXPECT_TRUE(screen.menuOpen());
    EXPECT_EQ(menus, 1);
    screen.openMenu();  // already open: nothing
    EXPECT_EQ(menus, 1);
    screen.resume();
    EXPECT_FALSE(screen.menuOpen());
    EXPECT_FALSE(session->asksAtStart);
    EXPECT_FALSE(session->paused());
    EXPECT_EQ(menus, 0);

    screen.padAction(GameScreen::PadAction::menu);
    EXPECT_TRUE(screen.menuOpen());
    EXPECT_TRUE(session->paused());
    EXPECT_EQ(recorded, (std::vector<bool>{true, false, true}));

    // The session's callbacks reach the screen while it is up, and are cleared after.
    ASSERT_TRUE(session->onEnded);
    session->onEnded(std::string("gone"));
    EXPECT_EQ(exits, 1);
    screen.disappear();
    EXPECT_FALSE(session->onEnded);
    EXPECT_FALSE(session->onMenuRequested);
}

TEST(GameScreenActions, KeyboardReplacesThePadAndHidingMakesANewOne) {
    auto session = std::make_shared<GameSession>(std::make_unique<RecordingCore>(BuiltInSystem::c64), "Test", std::nullopt);
    int pads = 0, keyboards = 0, made = 0;
    GameScreenParts parts;
    parts.touchPad = [&](GameScreen&) {
        ++made;
        return std::make_unique<FakePad>(pads);
    };
    parts.keyboard = [&](GameScreen&) { return std::make_unique<CountingLayer>(keyboards); };
    GameScreen screen(session, nullptr, parts);
    EXPECT_EQ(pads, 1);
    screen.padAction(GameScreen::PadAction::keypad);
    EXPECT_TRUE(screen.keypadShown());
    screen.padAction(GameScreen::PadAction::keyboard);
    EXPECT_TRUE(screen.keyboardShown());
    EXPECT_EQ(pads, 0);
    EXPECT_EQ(keyboards, 1);
    screen.hideKeyboard();
    EXPECT_EQ(keyboards, 0);
    EXPECT_EQ(pads, 1);
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(screen.keypadShown());  // the new pad gets the screen's keypad setting

    screen.openMenu();
    screen.showKeyboard();  // the menu's keyboard action resumes first
    EXPECT_FALSE(screen.menuOpen());
    EXPECT_FALSE(session->paused());
    EXPECT_TRUE(screen.keyboardShown());
}

TEST(GameScreenActions, BackgroundAndForeground) {
    auto session = std::make_shared<GameSession>(std::make_unique<RecordingCore>(BuiltInSystem::nes), "Test", std::nullopt);
    GameScreen screen(session, nullptr);
    EXPECT_TRUE(session->isLive());
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    screen.handleEvent(e);
    EXPECT_FALSE(session->isLive());
    e.window.event = SDL_WINDOWEVENT_RESTORED;
    screen.handleEvent(e);
    EXPECT_TRUE(session->isLive());
}

TEST(GameScreenActions, TouchesFromFingersAndTheMouse) {
    SDL_Event e{};
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 7;
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.25f;
    auto t = touchFromEvent(e, 800, 400);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, 7);
    EXPECT_EQ(t->phase, Touch::Phase::began);
    EXPECT_DOUBLE_EQ(t->x, 400);
    EXPECT_DOUBLE_EQ(t->y, 100);

    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 10;
    e.motion.state = 0;  // moving without the button is no touch
    EXPECT_FALSE(touchFromEvent(e, 800, 400));
    e.motion.state = SDL_BUTTON_LMASK;
    t = touchFromEvent(e, 800, 400);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, kMouseTouchId);
    EXPECT_EQ(t->phase, Touch::Phase::moved);
    e.motion.which = SDL_TOUCH_MOUSEID;  // the mouse SDL makes from a finger
    EXPECT_FALSE(touchFromEvent(e, 800, 400));
}

// ---- The whole screen in a window, driven by scripted SDL events -----------------------

namespace {

class GameScreenWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Other windows on the same (virtual) display may hold the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        window_ = gltest::openTestWindow(1280, 800, why_);
        if (!window_) GTEST_SKIP() << why_;
        RecordingCore::port0 = 0;
        session_ = std::make_shared<GameSession>(std::make_unique<RecordingCore>(BuiltInSystem::nes), "Test",
                                                 std::nullopt);
        screen_ = std::make_unique<GameScreen>(session_, [this] { exited_ = true; }, standardScreenParts());
        screen_->appear();
        session_->start();
    }
    void TearDown() override {
        if (screen_) screen_->disappear();
        if (session_) session_->stop();
        screen_.reset();
        session_.reset();
        window_.reset();
    }

    void pass() { gltest::passScreen(*window_, *screen_); }
    // Runs passes until the core sees (or no longer sees) `bit` on port 0: within 600
    // emulated frames (ten seconds of play), however slowly the machine runs them.
    bool waitFor(int bit, bool down) {
        return vantile::test::waitOnProgress(
            [&] {
                pass();
                return bool(RecordingCore::port0.load() & (1u << bit)) == down;
            },
            [&] { return session_->emulatedFrames(); }, 600, std::chrono::milliseconds(5));
    }
    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    std::string why_;
    std::unique_ptr<platform::Window> window_;
    std::shared_ptr<GameSession> session_;
    std::unique_ptr<GameScreen> screen_;
    bool exited_ = false;
};

int bitOf(const char* id) {
    for (const auto& b : inputSpec(BuiltInSystem::nes).buttons)
        if (b.id == id) return b.bit;
    return -1;
}

}  // namespace

TEST_F(GameScreenWindowTest, KeyboardControllerAndMousePressEmulatedButtons) {
    const int a = bitOf("a"), start = bitOf("start");
    ASSERT_GE(a, 0);
    for (int i = 0; i < 5; ++i) pass();

    // Keyboard: Return is Start on the NES's default keys.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    key.key.keysym.sym = SDLK_RETURN;
    key.key.windowID = SDL_GetWindowID(window_->sdlWindow());
    push(key);
    EXPECT_TRUE(waitFor(start, true)) << "Return did not press Start";
    key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    push(key);
    EXPECT_TRUE(waitFor(start, false));

    // Mouse as one finger on the touch pad's A button.
    const ScreenFrame& f = screen_->frame();
    std::optional<TouchRect> aRect;
    for (const auto& c : TouchLayout::controls(BuiltInSystem::nes, false))
        if (!c.action && c.ids == std::vector<std::string>{"a"})
            aRect = TouchGeometry::rect(c, TouchSize{f.width, f.height}, TouchInsets{}, f.padTopInset);
    ASSERT_TRUE(aRect);
    SDL_Event mouse{};
    mouse.type = SDL_MOUSEBUTTONDOWN;
    mouse.button.button = SDL_BUTTON_LEFT;
    mouse.button.state = SDL_PRESSED;
    mouse.button.x = int(aRect->midX());
    mouse.button.y = int(aRect->midY());
    mouse.button.windowID = SDL_GetWindowID(window_->sdlWindow());
    push(mouse);
    EXPECT_TRUE(waitFor(a, true)) << "a click on A did not press it";
    window_->saveScreenshot(std::filesystem::path(VANTILE_TEST_OUTPUT) / "game-screen-stub-pad.png");
    pass();
    EXPECT_TRUE(window_->screenshotSaved());
    mouse.type = SDL_MOUSEBUTTONUP;
    mouse.button.state = SDL_RELEASED;
    push(mouse);
    EXPECT_TRUE(waitFor(a, false));

    // Controller: a virtual game controller's east button is A.
    ScriptedPad controller;
    if (!controller.available) GTEST_SKIP() << controller.error;
    ASSERT_NE(controller.joystick, nullptr) << controller.error;
    for (int i = 0; i < 3; ++i) pass();
    ASSERT_EQ(platform::GameControllers::shared().connected().size(), 1u);
    controller.press(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_TRUE(waitFor(a, true)) << "the controller's east button did not press A";
    controller.press(SDL_CONTROLLER_BUTTON_B, false);
    EXPECT_TRUE(waitFor(a, false));
    for (int i = 0; i < 3; ++i) pass();
}

// ---- The bundled NES demo on the same screen -------------------------------------------

#ifdef VANTILE_NES_DEMO
#include "app/session/GameLauncher.hpp"

namespace {

// The demo's face sprite is the only red in the sky; its centre in window pixels.
std::optional<std::pair<double, double>> faceCentre(const std::vector<uint32_t>& pixels, int w, int h, int skyBottom) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < std::min(h, skyBottom); ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = pixels[size_t(y) * w + x];
            int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (r > 140 && g < 100 && b < 90) sx += x, sy += y, ++n;
        }
    if (n < 20) return std::nullopt;
    return std::make_pair(sx / n, sy / n);
}

class NESDemoScreenTest : public GameScreenWindowTest {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        window_ = gltest::openTestWindow(1280, 800, why_);
        if (!window_) GTEST_SKIP() << why_;
        session_ = GameLauncher::makeSession(BuiltInSystem::nes, vantileSystems(BuiltInSystem::nes)[0], VANTILE_NES_DEMO);
        session_->prepareStates();
        screen_ = std::make_unique<GameScreen>(session_, [this] { exited_ = true; }, standardScreenParts());
        screen_->appear();
        session_->start();
    }

    std::optional<std::pair<double, double>> face() {
        // The ImGui pad is drawn over the picture: read the next frame's picture only.
        gltest::passScreen(*window_, *screen_);
        int w = 0, h = 0;
        glClearColor(0, 0, 0, 1);
        window_->beginFrame();
        screen_->draw(*window_);
        auto pixels = window_->readPixels(w, h);
        ImGui::Render();  // close the frame without presenting it
        const ScreenFrame& f = screen_->frame();
        // Above the hill: the face starts at line 150 of 240; the hill begins lower.
        int skyBottom = int((f.shownY + f.shownHeight * 160.0 / 240.0) * f.pixelsPerPoint);
        return faceCentre(pixels, w, h, skyBottom);
    }

    // Runs until the face has moved by (dx, dy) or more in the given directions: the demo
    // moves it a pixel or more a frame, so within 600 of its frames.
    bool waitForMove(std::pair<double, double> from, double dx, double dy) {
        return vantile::test::waitOnProgress(
            [&] {
                auto now = face();
                return now && (dx == 0 || (now->first - from.first) * dx >= dx * dx) &&
                       (dy == 0 || (now->second - from.second) * dy >= dy * dy);
            },
            [&] { return session_->emulatedFrames(); }, 600, std::chrono::milliseconds(5));
    }
    // The demo runs on its own thread and draws its face within its first frames: given
    // 600 of them, however long a busy machine takes to run them.
    std::pair<double, double> settledFace() {
        std::optional<std::pair<double, double>> f;
        vantile::test::waitOnProgress([&] { return (f = face()).has_value(); },
                                         [&] { return session_->emulatedFrames(); }, 600,
                                         std::chrono::milliseconds(0));
        return f.value_or(std::make_pair(-1.0, -1.0));
    }
};

}  // namespace

TEST_F(NESDemoScreenTest, ScriptedKeyboardMouseAndControllerMoveTheFace) {
    for (int i = 0; i < 30; ++i) pass();
    auto start = settledFace();
    ASSERT_GE(start.first, 0) << "the demo's face is not on the screen";
    window_->saveScreenshot(std::filesystem::path(VANTILE_TEST_OUTPUT) / "game-screen-nes-demo.png");
    pass();
    EXPECT_TRUE(window_->screenshotSaved());

    // Keyboard: the right arrow holds Right.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_RIGHT;
    key.key.keysym.sym = SDLK_RIGHT;
    key.key.windowID = SDL_GetWindowID(window_->sdlWindow());
    push(key);
    EXPECT_TRUE(waitForMove(start, 40, 0)) << "the right arrow did not move the face";
    key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    push(key);
    for (int i = 0; i < 10; ++i) pass();
    auto here = settledFace();

    // Mouse as a finger on the left arm of the pad's d-pad.
    const ScreenFrame& f = screen_->frame();
    std::optional<TouchRect> dpad;
    for (const auto& c : TouchLayout::controls(BuiltInSystem::nes, false))
        if (c.shape == TouchControl::Shape::dpad)
            dpad = TouchGeometry::rect(c, TouchSize{f.width, f.height}, TouchInsets{}, f.padTopInset);
    ASSERT_TRUE(dpad);
    SDL_Event mouse{};
    mouse.type = SDL_MOUSEBUTTONDOWN;
    mouse.button.button = SDL_BUTTON_LEFT;
    mouse.button.state = SDL_PRESSED;
    mouse.button.x = int(dpad->x + dpad->width * 0.12);
    mouse.button.y = int(dpad->midY());
    mouse.button.windowID = SDL_GetWindowID(window_->sdlWindow());
    push(mouse);
    EXPECT_TRUE(waitForMove(here, -40, 0)) << "the pad's left arm did not move the face";
    mouse.type = SDL_MOUSEBUTTONUP;
    mouse.button.state = SDL_RELEASED;
    push(mouse);
    for (int i = 0; i < 10; ++i) pass();
    here = settledFace();

    // Controller: the d-pad's up of a virtual game controller.
    ScriptedPad controller;
    if (!controller.available) GTEST_SKIP() << controller.error;
    ASSERT_NE(controller.joystick, nullptr) << controller.error;
    for (int i = 0; i < 3; ++i) pass();
    controller.press(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_TRUE(waitForMove(here, 0, -40)) << "the controller's d-pad did not move the face";
    controller.press(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    for (int i = 0; i < 3; ++i) pass();
}
#endif
