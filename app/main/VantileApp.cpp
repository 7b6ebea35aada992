#include "app/main/VantileApp.hpp"

#include "achievements/app/RetroAchievements.hpp"

#include "app/library/SevenZipGames.hpp"
#include "app/session/GameLauncher.hpp"
#include "app/session/GameMenu.hpp"
#include "app/session/ui/GameMenuView.hpp"
#include "app/session/HardwareKeyboard.hpp"
#include "app/session/MenuInput.hpp"
#include "app/session/ui/GameScreen.hpp"
#include "emukit/EmulatorError.hpp"
#include "platform/GameControllers.hpp"
#include "platform/Threads.hpp"
#include "platform/gui/Window.hpp"

#include <imgui.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cstdio>

namespace vantile::app {

std::string usage() {
    return "usage: vantile --launch-system SYSTEM --launch-path PATH [--screenshot OUT.png --frames N]\n"
           "               [--roms DIR] [--bios DIR]\n";
}

std::variant<AppOptions, std::string> parseArguments(const std::vector<std::string>& args) {
    AppOptions options;
    bool haveSystem = false, havePath = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") return usage();
        if (i + 1 >= args.size()) return "missing value after " + a;
        const std::string& value = args[++i];
        if (a == "--launch-system") {
            auto system = builtInSystem(value);
            if (!system) return "there is no system named \"" + value + "\"";
            options.system = *system;
            haveSystem = true;
        } else if (a == "--launch-path") {
            options.path = value;
            havePath = true;
        } else if (a == "--roms" || a == "--bios") {
            // Read by the ROM folder and the firmware library from the launch arguments.
        } else if (a == "--screenshot") {
            options.screenshot = value;
        } else if (a == "--frames") {
            int n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > 1000000)
                return "--frames takes a whole number from 1 to 1000000";
            options.frames = n;
        } else {
            return "unknown option " + a;
        }
    }
    if (!haveSystem || !havePath) return "give both --launch-system and --launch-path";
    if (options.screenshot && options.frames == 0) options.frames = 120;
    return options;
}

namespace {

// The window's loop while a session plays, or while an error is shown.
struct Loop {
    platform::Window& window;
    const AppOptions& options;
    int pass = 0;
    bool screenshotAsked = false;

    // One pass; false when the program should end.
    template <typename Handle, typename Draw>
    bool step(Handle&& handle, Draw&& draw) {
        bool open = window.pumpEvents(handle);
        platform::GameControllers::shared().poll();
        platform::mainExecutor().drain();
        window.beginFrame();
        draw();
        ++pass;
        bool last = options.frames > 0 && pass >= options.frames;
        if (last && options.screenshot) window.saveScreenshot(*options.screenshot);
        window.endFrame();
        if (last && options.screenshot) {
            if (window.screenshotSaved())
                std::fprintf(stderr, "vantile: screenshot written to %s\n", options.screenshot->c_str());
            else
                std::fprintf(stderr, "vantile: could not write the screenshot to %s\n", options.screenshot->c_str());
        }
        return open && !last;
    }
};

int showError(platform::Window& window, const AppOptions& options, const std::string& text) {
    const char* title = "Can't play this";
    std::fprintf(stderr, "vantile: %s: %s\n", title, text.c_str());
    Loop loop{window, options};
    bool dismissed = false;
    while (!dismissed && loop.step([](const SDL_Event&) {},
                                   [&] {
                                       glClearColor(0, 0, 0, 1);
                                       glClear(GL_COLOR_BUFFER_BIT);
                                       ImGuiIO& io = ImGui::GetIO();
                                       ImGui::OpenPopup(title);
                                       ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2),
                                                               ImGuiCond_Always, ImVec2(0.5f, 0.5f));
                                       ImGui::SetNextWindowSizeConstraints(ImVec2(320, 0), ImVec2(560, 600));
                                       if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                                           ImGui::TextWrapped("%s", text.c_str());
                                           ImGui::Spacing();
                                           if (ImGui::Button("OK", ImVec2(120, 0))) dismissed = true;
                                           ImGui::EndPopup();
                                       }
                                   })) {
    }
    return 1;
}

}  // namespace

int run(const AppOptions& options) {
    // A stored RetroAchievements sign-in is checked in the background.
    achievements::RetroAchievementsService::shared().restore();
    std::string why;
    // SDL would otherwise fall back to an invisible off-screen window and play unseen.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    bool namedDriver = driver && *driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
    if (!namedDriver && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "vantile: no display to play on (DISPLAY is not set); run it in a desktop session\n");
        return 3;
    }
    platform::Window::Options windowOptions;
    windowOptions.title = "Vantile";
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

    // Games kept in 7z archives load through the library's reader.
    library::SevenZipGames::install();

    std::shared_ptr<session::GameSession> session;
    try {
        session = session::GameLauncher::makeSession(options.system, vantileSystems(options.system)[0], options.path);
    } catch (const EmulatorError& e) {
        return showError(*window, options, session::GameLauncher::userFacingText(e.description()));
    } catch (const std::exception& e) {
        return showError(*window, options, session::GameLauncher::userFacingText(e.what()));
    }
    SDL_SetWindowTitle(window->sdlWindow(), ("Vantile — " + session->title()).c_str());
    // A game with checkpoints opens paused on the choice between continuing and starting afresh.
    session::GameMenu::decideLaunchChoice(*session);
    session->start();

    // The app's navigation input: while a game runs it speaks only while the game's menu is open.
    session::MenuInput menuInput(&session::KeyboardHub::shared());
    bool gameMenuOpen = false;
    menuInput.enabled = [&] { return gameMenuOpen; };
    menuInput.currentLayer = [] { return session::MenuInput::Layer::game; };
    session::setAppMenuInput(&menuInput);

    bool leaving = false;
    session::GameScreen screen(session, [&] { leaving = true; }, session::standardScreenParts());
    screen.menuInput = &menuInput;
    screen.onMenuOpenChanged = [&](bool open) { gameMenuOpen = open; };
    screen.appear();
    Loop loop{*window, options};
    auto handle = [&](const SDL_Event& e) {
        // The output device went away or another took its place: play on the new one.
        if ((e.type == SDL_AUDIODEVICEADDED || e.type == SDL_AUDIODEVICEREMOVED) && !e.adevice.iscapture)
            session->audio().handleDeviceChange();
        // While the menu is open the keyboard moves through it instead of playing; releases
        // still reach the game so that no key stays held there.
        if (gameMenuOpen && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)) {
            if (!e.key.repeat) menuInput.key(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
            if (e.type == SDL_KEYDOWN) return;
        }
        screen.handleEvent(e);
    };
    while (!leaving && loop.step(handle,
                                 [&] {
                                     menuInput.poll(platform::GameControllers::shared().connected());
                                     menuInput.tick();
                                     screen.draw(*window);
                                 }))
        screen.noteSwap(window->lastPresentTime());
    screen.disappear();
    session->stop();
    session::setAppMenuInput(nullptr);
    return 0;
}

}  // namespace vantile::app
