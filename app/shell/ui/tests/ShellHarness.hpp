#pragma once
// A window with the root view over an app model on a scratch folder, driven by
// scripted SDL key events and controller snapshots, frame by frame. Skips without a
// display. Pictures go to the build's test-output folder.

#include "../../tests/ModelFixture.hpp"

#include "app/session/GameLauncher.hpp"
#include "emukit/testing/WaitOnProgress.hpp"
#include "app/shell/ui/LookImage.hpp"
#include "app/shell/ui/RootView.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/TestCore.hpp"
#include "platform/Files.hpp"
#include "platform/Keychain.hpp"
#include "platform/GameControllers.hpp"
#include "platform/gui/Window.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vantile::shell::testing {

struct Harness {
    // The desktop's keyring is never asked: a store in memory stands in.
    struct Secrets {
        platform::MemorySecretStore store;
        Secrets() { platform::Keychain::use(&store); }
        ~Secrets() { platform::Keychain::use(nullptr); }
    } secrets;
    ModelFixture f;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<ui::RootView> root;
    std::string skip;

    Harness(const std::string& name, std::vector<std::string> args = {"vantile"}, int width = 1280, int height = 800)
        : f(name, args) {
        // Hints name the pad's buttons until a test presses a key.
        session::setLastInputDevice(session::InputDevice::controller);
        if (!std::getenv("DISPLAY")) {
            skip = "no DISPLAY: run under Xvfb to test the window";
            return;
        }
        if (const char* d = std::getenv("SDL_VIDEODRIVER"); d && std::strcmp(d, "dummy") == 0) unsetenv("SDL_VIDEODRIVER");
        platform::Window::Options options;
        options.width = width;
        options.height = height;
        options.vsync = false;
        // The window's passes, the main executor and the menu repeats keep one clock,
        // moved a 60th of a second a pass: a glide or a fade takes the same passes
        // however busy the machine is.
        options.passClock = [this] { return f.clock; };
        window = platform::Window::open(options, skip);
        if (!window) return;
        ui::Fonts::install();
        platform::GameControllers::shared().setForTesting({});
    }
    ~Harness() {
        root.reset();
        // Textures of pictures that are gone are freed while this window's GL context
        // is current: the next test's context must not inherit their names.
        if (window) ui::collectTextures();
        platform::GameControllers::shared().setForTesting({});
    }

    // The model with the real game launcher, and the root view over it.
    AppModel& open(std::vector<std::string> args = {"vantile"}, bool realLauncher = true) {
        auto env = f.environment();
        if (realLauncher)
            env.makeSession = [](BuiltInSystem s, const std::string& name, const std::string& path) {
                return session::GameLauncher::makeSession(s, name, path);
            };
        return open(std::move(env), std::move(args));
    }
    // The model over an environment of the test's own making.
    AppModel& open(AppModel::Environment env, std::vector<std::string> args) {
        if (!env.clock) env.clock = [this] { return f.clock; };
        f.model = std::make_unique<AppModel>(std::move(env));
        root = std::make_unique<ui::RootView>(*f.model, std::move(args));
        return *f.model;
    }
    AppModel& app() { return *f.model; }

    // The model over a library of one NES file whose games play on the test core,
    // once the library has found it; a test then launches it.
    AppModel& openOneTestGame() {
        f.defaults.set("Setup Done", true);
        std::filesystem::create_directories(f.documents() / "ROMs" / "nes");
        std::ofstream(f.documents() / "ROMs" / "nes" / "Game.nes") << "NES\x1a not really";
        auto env = f.environment();
        env.makeSession = [](BuiltInSystem, const std::string&, const std::string&) {
            return std::make_shared<session::GameSession>(std::make_unique<vantile::testing::TestCore>(), "Game",
                                                          std::nullopt);
        };
        AppModel& app = open(std::move(env), {"vantile"});
        EXPECT_TRUE(until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
        return app;
    }

    // One pass of the window loop.
    void step() {
        window->pumpEvents([&](const SDL_Event& e) { root->handleEvent(e); });
        platform::mainExecutor().drain();
        f.main.drain();
        f.clock += 1.0 / 60;
        window->beginFrame();
        glViewport(0, 0, window->drawableWidth(), window->drawableHeight());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        root->draw(*window);
        window->endFrame();
    }
    // `n` passes, then more while the cross-fade from a screen that left still runs, so
    // that what a test looks at next is the screen on top alone.
    void frames(int n) {
        for (int i = 0; i < n; ++i) step();
        vantile::test::waitUntil([&] { return !root->fading() || (step(), false); }, std::chrono::milliseconds(0));
    }

    // The picture `look` gives once the screen has come to rest, passes drawn until then:
    // a page glides to its new place over 0.15 s and its scroll bar follows a pass
    // behind, and a glide's last pixel may take two equal passes, so rest is a picture
    // that has held for a third of a second of passes. Gives the last picture if it
    // never holds.
    template <typename Look>
    auto atRest(Look look) {
        constexpr int kStill = 20, kMost = 600;
        auto last = look();
        for (int i = 0, still = 0; i < kMost && still < kStill; ++i) {
            frames(1);
            auto now = look();
            still = now == last ? still + 1 : 0;
            last = std::move(now);
        }
        return last;
    }

    // Frames until `done` holds (background work finishing): a busy machine only makes
    // it slower; it gives up when the work is stuck.
    template <typename P>
    bool until(P done) {
        return vantile::test::waitUntil([&] { return done() || (frames(1), false); }, std::chrono::milliseconds(2));
    }

    void key(SDL_Scancode code, int times = 1, Uint16 mod = KMOD_NONE) {
        for (int i = 0; i < times; ++i) {
            for (bool down : {true, false}) {
                SDL_Event e{};
                e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
                e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
                e.key.keysym.scancode = code;
                e.key.keysym.sym = SDL_GetKeyFromScancode(code);
                e.key.keysym.mod = mod;
                e.key.windowID = SDL_GetWindowID(window->sdlWindow());
                SDL_PushEvent(&e);
                frames(1);
            }
        }
        frames(1);
    }
    void type(const std::string& text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(window->sdlWindow());
        std::strncpy(e.text.text, text.c_str(), sizeof e.text.text - 1);
        SDL_PushEvent(&e);
        frames(2);
    }
    // One controller snapshot, then all released.
    void pad(std::function<void(platform::Gamepad&)> press) {
        platform::Gamepad p;
        p.id = 77;
        platform::GameControllers::shared().setForTesting({p});
        frames(1);
        press(p);
        platform::GameControllers::shared().setForTesting({p});
        frames(1);
        platform::Gamepad released;
        released.id = 77;
        platform::GameControllers::shared().setForTesting({released});
        frames(2);
    }
    void resize(int width, int height) {
        SDL_SetWindowSize(window->sdlWindow(), width, height);
        frames(3);
    }
    // Set-up done and one NES game in the games folder, for a test that needs a library.
    void layOutOneGame() {
        f.defaults.set("Setup Done", true);
        std::filesystem::create_directories(f.documents() / "ROMs" / "nes");
        std::ofstream(f.documents() / "ROMs" / "nes" / "Game.nes") << "NES\x1a not really";
    }

    // Saves the next frame as test-output/<name>.png and checks it was written.
    void shot(const std::string& name) {
        auto folder = std::filesystem::path(VANTILE_TEST_OUTPUT);
        std::filesystem::create_directories(folder);
        window->saveScreenshot(folder / (name + ".png"));
        frames(1);
        EXPECT_TRUE(window->screenshotSaved()) << name;
    }
    // The colour at a point of the last frame (0xRRGGBB).
    uint32_t pixel(int x, int y) {
        int w = 0, h = 0;
        auto px = window->readPixels(w, h);
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
    }
};

#define SKIP_WITHOUT_WINDOW(h) \
    if (!(h).window) GTEST_SKIP() << (h).skip

// Pixels of colour `rgb` in the band [x0, x1) × [y0, y1) of the last frame.
inline int countColour(Harness& h, int x0, int y0, int x1, int y1, uint32_t rgb) {
    int w = 0, hh = 0;
    auto px = h.window->readPixels(w, hh);
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(hh, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
            if ((px[static_cast<size_t>(y) * w + x] & 0xFFFFFF) == rgb) ++n;
    return n;
}

}  // namespace vantile::shell::testing
