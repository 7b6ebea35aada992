// The home screen in every theme at a desktop and a phone size, and with an empty
// library, drawn into a real window; the pictures are kept in the build's test output.
#include "app/screens/ShelfTexts.hpp"
#include "app/screens/ui/SystemsScreenView.hpp"
#include "app/shell/Palette.hpp"
#include "platform/Threads.hpp"
#include "platform/gui/Window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vantile::screens {
namespace {

namespace fs = std::filesystem;

struct Host : HomeHost {
    std::vector<shell::Shelf> list;
    shell::SystemTheme currentTheme = shell::SystemTheme::line;
    std::optional<std::string> saved;
    std::vector<shell::Shelf> shelves() const override { return list; }
    shell::SystemTheme theme() const override { return currentTheme; }
    void setTheme(shell::SystemTheme theme) override { currentTheme = theme; }
    std::optional<std::string> selectedShelfID() const override { return saved; }
    void setSelectedShelfID(std::optional<std::string> id) override { saved = std::move(id); }
    int gridColumns() const override { return 3; }
    void push(shell::Screen) override {}
    void launch(const library::Game&) override {}
    bool looking = false;
    bool scanning() const override { return looking; }
    std::string status() const override { return looking ? "Looking for games: nes" : ""; }
    std::string documentsFolder() const override { return "/home/player/Documents/Vantile"; }
};

std::unique_ptr<platform::Window> openWindow(int width, int height, std::string& why) {
    if (!std::getenv("DISPLAY")) {
        why = "no DISPLAY: run under Xvfb to test drawing";
        return nullptr;
    }
    if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver && std::strcmp(driver, "dummy") == 0)
        unsetenv("SDL_VIDEODRIVER");
    platform::Window::Options options;
    options.width = width;
    options.height = height;
    options.vsync = false;
    return platform::Window::open(options, why);
}

void shoot(platform::Window& window, const std::function<void()>& draw, const fs::path& file) {
    fs::create_directories(file.parent_path());
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 1) window.saveScreenshot(file);
        window.pumpEvents([](const SDL_Event&) {});
        window.beginFrame();
        draw();
        window.endFrame();
    }
    EXPECT_TRUE(window.screenshotSaved()) << file;
    EXPECT_TRUE(fs::exists(file)) << file;
}

TEST(SystemsScreenWindow, EveryThemeAtTwoSizes) {
    for (auto [w, h] : {std::pair{1280, 800}, {390, 844}}) {
        std::string why;
        auto window = openWindow(w, h, why);
        if (!window) GTEST_SKIP() << why;
        Host host;
        host.list = {shell::Shelf::all(), shell::Shelf::favorites(), shell::Shelf::playlists()};
        for (const char* id : {"nes", "snes", "megadrive", "gb", "gba", "mastersystem", "atari2600", "pcengine"})
            host.list.push_back(shell::Shelf::forSystem(*library::GameSystem::named(id)));
        host.saved = "snes";
        SystemHistory::setTexts(SystemHistory::load(SystemHistory::defaultFile()));
        double now = 0;
        ShelfFacts facts({[](const shell::Shelf& shelf) { return shelf.system ? 12 : 96; }, {}});
        Backdrop backdrop({}, [&] { return now; });
        SystemsScreen screen(host);
        screen.show();
        SystemsScreenView view(screen, host, facts, backdrop);
        for (auto theme : shell::allSystemThemes()) {
            host.currentTheme = theme;
            shell::Palette::setLook(shell::look(theme));
            now += 1;
            shoot(*window, [&] { view.draw(window->width(), window->height()); },
                  fs::path(VANTILE_TEST_OUTPUT) / "home" /
                      (shell::rawValue(theme) + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png"));
        }
        shell::Palette::setLook(shell::Look::normal);

        Host empty;
        SystemsScreen none(empty);
        none.show();
        SystemsScreenView emptyView(none, empty, facts, backdrop);
        // Nothing found, then a scan running.
        for (bool looking : {false, true}) {
            empty.looking = looking;
            shoot(*window, [&] { emptyView.draw(window->width(), window->height()); },
                  fs::path(VANTILE_TEST_OUTPUT) / "home" /
                      (std::string(looking ? "empty-looking-" : "empty-") + std::to_string(w) + "x" + std::to_string(h) +
                       ".png"));
        }
    }
}

}  // namespace
}  // namespace vantile::screens
