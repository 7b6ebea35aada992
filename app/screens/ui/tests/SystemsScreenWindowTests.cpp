// The home screen in every theme at a desktop and a phone size, and with an empty
// library, drawn into a real window; the pictures are kept in the build's test output.
#include "app/screens/CoverFlow.hpp"
#include "app/screens/ShelfTexts.hpp"
#include "app/screens/SystemsCoverFlow.hpp"
#include "app/screens/ui/CoverTextures.hpp"
#include "app/screens/ui/SystemsScreenView.hpp"
#include "app/shell/Palette.hpp"
#include "emukit/PNG.hpp"
#include "platform/Threads.hpp"
#include "platform/gui/Window.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vantile::screens {
namespace {

namespace fs = std::filesystem;

struct WindowHost : HomeHost {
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
        WindowHost host;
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

        WindowHost empty;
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

// The cover flow's cards are drawn in perspective: the middle card square on, a side card
// as a trapezoid whose near edge stands taller than its far edge, and under the middle
// card a reflection 0.3 of the card's width high that fades into the black floor.
TEST(SystemsScreenWindow, CoverFlowCardsInPerspective) {
    const int w = 1280, h = 800;
    std::string why;
    auto window = openWindow(w, h, why);
    if (!window) GTEST_SKIP() << why;
    ASSERT_EQ(window->width(), w);
    ASSERT_EQ(window->height(), h);
    WindowHost host;
    // Three shelves, the middle one chosen: the screen's left edge stays bare floor.
    for (const char* id : {"nes", "snes", "megadrive"})
        host.list.push_back(shell::Shelf::forSystem(*library::GameSystem::named(id)));
    host.saved = "snes";
    host.currentTheme = shell::SystemTheme::coverFlow;
    shell::Palette::setLook(shell::look(host.currentTheme));
    double now = 0;
    ShelfFacts facts({[](const shell::Shelf&) { return 12; }, {}});
    Backdrop backdrop({}, [&] { return now; });
    SystemsScreen screen(host);
    screen.show();
    SystemsScreenView view(screen, host, facts, backdrop, [&] { return now; });
    auto file = fs::path(VANTILE_TEST_OUTPUT) / "home" / "coverflow-perspective.png";
    shoot(*window, [&] { view.draw(w, h); }, file);
    EXPECT_EQ(view.flowCardRenders(), 3) << "each card rendered once, then drawn from its texture";
    shell::Palette::setLook(shell::Look::normal);

    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = PNG::decode(bytes);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, w);  // no scaled display under Xvfb
    auto channel = [&](int x, int y, int c) { return int(image->rgba[(size_t(y) * w + x) * 4 + c]); };
    auto bright = [&](int x, int y) { return std::max({channel(x, y, 0), channel(x, y, 1), channel(x, y, 2)}); };
    // The floor's gradient runs top to bottom only: column 0 is the floor of each row.
    auto isFloor = [&](int x, int y) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(channel(x, y, c) - channel(0, y, c)) > 24) return false;
        return true;
    };
    auto topEdge = [&](double x) {
        for (int y = 44; y < h - 44; ++y)
            if (!isFloor(int(x), y)) return y;
        return h;
    };

    // The view's geometry: bars 44 high, the row centred above the name.
    auto s = SystemsCoverFlow::sizes(w, h - 88);
    ASSERT_TRUE(s);
    double rowTop = 44 + (h - 88 - s->row - SystemsCoverFlow::kTextRoom) / 2;
    double cardTop = rowTop + (s->row - s->card) / 2, cardBottom = cardTop + s->card;
    double cx = w / 2.0, c = s->cover;

    // Middle card: a level top edge where the card is.
    EXPECT_NEAR(topEdge(cx - 0.35 * c), cardTop, 3);
    EXPECT_NEAR(topEdge(cx + 0.35 * c), cardTop, 3);

    // Side cards: the part beside the middle card, its edge away from the middle the near one.
    auto spread = FlowSpread::make(w, c);
    ASSERT_TRUE(spread);
    for (int side : {-1, 1}) {
        SCOPED_TRACE(side);
        auto place = placeCover(1 + side, 1, *spread);
        auto strips = perspectiveStrips(c, s->card + s->reflection, place.angle, 16);
        double left = cx + place.offset + strips.front().x[0] * place.scale;
        double right = cx + place.offset + strips.back().x[1] * place.scale;
        double inner = side > 0 ? std::max(left, cx + c / 2) + 8 : std::min(right, cx - c / 2) - 8;
        double outer = side > 0 ? right - 8 : left + 8;
        ASSERT_GT(std::abs(outer - inner), 0.2 * c);
        int innerTop = topEdge(inner), outerTop = topEdge(outer);
        ASSERT_LT(outerTop, h / 2);
        ASSERT_LT(innerTop, h / 2);
        // Symmetric about the row's middle: a higher top edge is a taller edge.
        EXPECT_LT(outerTop + 20, innerTop) << "outer edge top " << outerTop << ", inner " << innerTop;
    }

    // The reflection under the middle card (a column clear of the name under the row):
    // a faint copy of the light name strip that is gone 0.3 of a card width down.
    int x = int(cx - 0.4 * c);
    double reach = 0.3 * c;
    int card = bright(x, int(cardBottom - 4));
    int near = bright(x, int(cardBottom + 0.15 * reach));
    int mid = bright(x, int(cardBottom + 0.6 * reach));
    int beyond = bright(x, int(cardBottom + 1.1 * reach));
    EXPECT_GT(card, 200) << "the card's light name strip";
    EXPECT_GT(near, 35);
    EXPECT_LT(near, card * 0.4) << "the reflection is faint";
    EXPECT_LT(mid, near - 10) << "and fades";
    EXPECT_GT(mid, beyond);
    EXPECT_LE(beyond, 6) << "to the black floor";
}

// Covers freed while deletes are held (a copy of the view that had them still fades
// out) keep their textures until the hold ends; then they go.
TEST(CoverTexturesWindow, HeldDeletesWaitForTheRelease) {
    std::string why;
    auto window = openWindow(320, 200, why);
    if (!window) GTEST_SKIP() << why;
    window->pumpEvents([](const SDL_Event&) {});
    window->beginFrame();
    GLuint name = 0;
    {
        ui::CoverTextures covers;
        name = GLuint(reinterpret_cast<intptr_t>(covers.texture("a", nullptr, 16, 16, [](ImDrawList*, ImVec2) {})));
        ASSERT_TRUE(glIsTexture(name));
        ui::CoverTextures::holdDeletes(true);
    }
    EXPECT_TRUE(glIsTexture(name)) << "kept while held";
    ui::CoverTextures::holdDeletes(false);
    EXPECT_FALSE(glIsTexture(name)) << "deleted once the hold ends";
    {
        ui::CoverTextures covers;
        name = GLuint(reinterpret_cast<intptr_t>(covers.texture("b", nullptr, 16, 16, [](ImDrawList*, ImVec2) {})));
    }
    EXPECT_FALSE(glIsTexture(name)) << "without a hold, at once";
    window->endFrame();
}

}  // namespace
}  // namespace vantile::screens
