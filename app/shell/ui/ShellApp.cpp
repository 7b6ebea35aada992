#include "app/shell/ui/ShellApp.hpp"

#include "app/session/ui/DisplayLook.hpp"
#include "app/session/ui/GameGLView.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/PassClock.hpp"
#include "app/base/LaunchArguments.hpp"
#include "app/shell/ui/BrowsingPages.hpp"
#include "app/shell/ui/RootView.hpp"
#include "app/shell/ui/WindowPlace.hpp"
#include "platform/Clock.hpp"
#include "platform/GameControllers.hpp"
#include "platform/HTTPClient.hpp"
#include "platform/Threads.hpp"
#include "platform/gui/FallbackGlyphs.hpp"
#include "platform/gui/Window.hpp"

#include <imgui.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::shell::ui {

std::string shellUsage() {
    return "usage: vantile [--launch-system SYSTEM --launch-path PATH] [--open-system ID]\n"
           "               [--open-screen settings|playlists|bios|credits|wizard] [--theme NAME]\n"
           "               [--roms DIR] [--bios DIR] [--fallback-bios DIR] [--screenshot OUT.png [--frames N]]\n"
           "               [--size WxH] [--pass-report]\n";
}

std::variant<ShellOptions, std::string> parseShellArguments(const std::vector<std::string>& args) {
    ShellOptions options;
    options.arguments = args;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") return shellUsage();
        bool hasValue = i + 1 < args.size();
        if (a == "--screenshot") {
            if (!hasValue) return "--screenshot takes a file name";
            options.screenshot = args[++i];
        } else if (a == "--frames") {
            if (!hasValue) return "--frames takes a whole number from 1 to 1000000";
            const std::string& v = args[++i];
            int n = 0;
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 1000000)
                return "--frames takes a whole number from 1 to 1000000";
            options.frames = n;
        } else if (a == "--pass-report") {
            options.passReport = true;
        } else if (a == "--size") {
            if (!hasValue) return "--size takes WIDTHxHEIGHT";
            const std::string& v = args[++i];
            int w = 0, h = 0;
            if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 200 || h < 200 || w > 8192 || h > 8192)
                return "--size takes WIDTHxHEIGHT, each from 200 to 8192";
            options.width = w;
            options.height = h;
            options.sizeGiven = true;
        } else if (a == "--launch-system" || a == "--launch-path" || a == "--open-system" || a == "--open-screen" ||
                   a == "--theme" || a == "--roms" || a == "--bios" || a == "--fallback-bios") {
            if (!hasValue) return a + " takes a value";
            ++i;  // a launch flag's value, read by the root view and the folders
        } else {
            return "unknown option " + a;
        }
    }
    if (options.screenshot && options.frames == 0) options.frames = 120;
    return options;
}

int runShell(const ShellOptions& options) {
    LaunchArguments::set(options.arguments);
    // SDL would otherwise fall back to an invisible off-screen window.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    bool namedDriver = driver && *driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
    if (!namedDriver && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "vantile: no display to play on (DISPLAY is not set); run it in a desktop session\n");
        return 3;
    }
    std::string why;
    platform::Window::Options windowOptions;
    windowOptions.title = "Vantile";
    windowOptions.width = options.width;
    windowOptions.height = options.height;
    // The window opens where the user left it, inside the display's usable area; a size
    // asked for on the command line holds for its run.
    windowOptions.fitToDisplay = true;
    if (!options.sizeGiven) windowOptions.place = keptWindowPlace(platform::UserDefaults::standard());
    auto window = platform::Window::open(windowOptions, why);
    if (!window) {
        std::fprintf(stderr, "vantile: no display to play on: %s\n", why.c_str());
        return 3;
    }
    if (const char* current = SDL_GetCurrentVideoDriver();
        current && (std::strcmp(current, "dummy") == 0 || std::strcmp(current, "offscreen") == 0)) {
        std::fprintf(stderr, "vantile: no display to play on (only SDL's %s video driver)\n", current);
        return 3;
    }
    Fonts::install();
    session::setTouchScreenPresent(SDL_GetNumTouchDevices() > 0);  // "tap" or "click" in the texts
    // Without a controller the hints name keyboard keys from the start.
    if (platform::GameControllers::shared().connected().empty())
        session::setLastInputDevice(session::InputDevice::keyboard);

    auto env = AppModel::standardEnvironment();
    env.hasPeriodLook = [](BuiltInSystem s) { return !session::DisplayLook::period(s).isPlain(); };
    env.asksToContinue = options.frames == 0;
    AppModel app(env);
    RootView root(app, options.arguments);
    addBrowsingPages(root, app);

    // Launch failures also go to the terminal.
    uint64_t reported = 0;
    auto report = [&] {
        const auto& d = app.dialog();
        if (!d || d->serial == reported) return;
        reported = d->serial;
        if (const auto* m = d->asMessage(); m && m->title == "Can't play this")
            std::fprintf(stderr, "vantile: Can't play this: %s\n", m->text.c_str());
    };

    // Idle: with no game, no input and no posted work for a while, the loop waits on
    // events instead of drawing, and draws once a second (the clock, late results).
    constexpr double kSettleSeconds = 3, kIdleRedrawSeconds = 1;
    constexpr int kIdleWaitMs = 100;  // background work posts without an event: looked at this often
    double lastActivity = platform::mediaTime(), lastDraw = 0;
    // Passes come at most once a refresh, whether or not the swap waits for one (a
    // software renderer or a virtual X server does not): otherwise a game would be drawn
    // as fast as the host can draw, the same picture many times over.
    PassClock passes(1.0 / window->refreshRate());
    bool pending = false;  // input or posted work since the last pass
    int counted = 0;
    int64_t drawn = 0;
    double lastReport = platform::mediaTime();
    bool open = true, gameViewPrepared = false;
    while (open) {
        double now = platform::mediaTime();
        bool idle = options.frames == 0 && !app.session() && !app.starting() && !app.menuInput().held() &&
                    now - lastActivity > kSettleSeconds && !root.animating();
        if (idle)
            SDL_WaitEventTimeout(nullptr, kIdleWaitMs);
        else
            platform::sleepUntil(passes.due());
        int events = 0;
        open = window->pumpEvents([&](const SDL_Event& e) {
            ++events;
            root.handleEvent(e);
        });
        platform::GameControllers::shared().poll();
        int ran = platform::mainExecutor().drain();
        now = platform::mediaTime();
        // Input wakes the screens for the settle time; posted work (a periodic check, a
        // late result) gets one frame to show what it changed.
        if (events > 0) lastActivity = now;
        pending = pending || events > 0 || ran > 0;
        if (idle && events == 0 && ran == 0 && now - lastDraw < kIdleRedrawSeconds) continue;
        if (!passes.isDue(now)) continue;
        // In play a pass draws only when there is something new to show: the game's next
        // picture, input or posted work (a menu, a dialog), a moving layer. Counted runs
        // draw every slot and the other screens every slot while awake.
        if (const auto& game = app.session(); game && options.frames == 0) {
            bool wanted = pending || game->frames().hasWaitingFrame() || now - lastActivity < kSettleSeconds ||
                          app.menuInput().held() || app.starting() || root.animating();
            if (!wanted) {
                passes.skipSlot(now);
                continue;
            }
        }
        passes.setPeriod(1.0 / window->refreshRate());
        double tick = passes.startPass(now);
        pending = false;
        lastDraw = now;
        report();
        platform::FallbackGlyphs::apply();  // letters the last frame lacked
        window->beginFrame();
        glViewport(0, 0, window->drawableWidth(), window->drawableHeight());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        root.draw(*window);
        report();
        // With a game running, --frames counts the game's own frames: the window's passes
        // follow the display (or a virtual X server's lack of one), so the game would be
        // at a different point on every machine.
        if (const auto& game = app.session())
            counted = static_cast<int>(std::min<int64_t>(game->emulatedFrames(), options.frames));
        else if (!app.starting())
            ++counted;
        // The picture is of one screen, not of a cross-fade between two.
        bool last = options.frames > 0 && counted >= options.frames && !root.fading();
        if (last && options.screenshot) window->saveScreenshot(*options.screenshot);
        window->endFrame();
        root.noteSwap(tick);
        ++drawn;
        if (options.passReport && now - lastReport >= 1) {
            lastReport = now;
            std::fprintf(stderr, "vantile: passes %lld at %.3f s\n", static_cast<long long>(drawn), now);
        }
        if (!gameViewPrepared) {
            // Once the first screen is up: the game view's shaders, before the first game.
            session::GameGLView::prepare();
            gameViewPrepared = true;
        }
        if (last) {
            if (options.screenshot) {
                if (window->screenshotSaved())
                    std::fprintf(stderr, "vantile: screenshot written to %s\n", options.screenshot->c_str());
                else
                    std::fprintf(stderr, "vantile: could not write the screenshot to %s\n", options.screenshot->c_str());
            }
            break;
        }
    }
    // A window the user sized and placed opens so next time; a counted or sized run
    // (a screenshot, a test) leaves the user's place alone.
    if (options.frames == 0 && !options.sizeGiven) keepWindowPlace(*window, platform::UserDefaults::standard());
    // The window goes at once: the game's last save and the library's writes finish
    // behind it.
    SDL_HideWindow(window->sdlWindow());
    // Downloads waited for on the work threads (box art, game information) end now:
    // the threads are joined at exit, and nothing they fetch is wanted any more.
    platform::HTTPClient::setEnding(true);
    app.end();
    return 0;
}

}  // namespace vantile::shell::ui
