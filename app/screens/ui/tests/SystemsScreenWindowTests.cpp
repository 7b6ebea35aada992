// The home screen in every theme at a desktop and a phone size, and with an empty
// library, drawn into a real window; the pictures are kept in the build's test output.
#include "app/screens/CoverFlow.hpp"
#include "app/screens/ShelfLabel.hpp"
#include "app/screens/ShelfTexts.hpp"
#include "app/screens/SystemsCoverFlow.hpp"
#include "app/screens/ui/CoverTextures.hpp"
#include "app/screens/ui/SystemsScreenView.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/ui/UIKit.hpp"
#include "emukit/PNG.hpp"
#include "platform/Threads.hpp"
#include "platform/gui/Window.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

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

// One frame of `draw` as the window shows it, read back from its screenshot.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::array<int, 3> at(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

std::optional<Shot> capture(platform::Window& window, const std::function<void()>& draw, const std::string& name) {
    auto file = fs::path(VANTILE_TEST_OUTPUT) / "home" / name;
    shoot(window, draw, file);
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = PNG::decode(bytes);
    if (!image) return std::nullopt;
    return Shot{image->width, image->height, std::move(image->rgba)};
}

std::array<int, 3> rgbOf(uint32_t rgb) { return {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)}; }

// The home screen in the window with the app's faces, one look for the whole test.
struct LookFixture {
    std::unique_ptr<platform::Window> window;
    std::string why;
    WindowHost host;
    double now = 0;
    ShelfFacts facts{{[](const shell::Shelf&) { return 12; }, {}}};
    Backdrop backdrop{{}, [this] { return now; }};
    std::optional<SystemsScreen> screen;
    std::optional<SystemsScreenView> view;

    LookFixture(shell::SystemTheme theme, std::vector<shell::Shelf> shelves, int w = 1280, int h = 800) {
        window = openWindow(w, h, why);
        if (!window) return;
        shell::ui::Fonts::install();
        host.list = std::move(shelves);
        host.saved = host.list.front().id;
        host.currentTheme = theme;
        shell::Palette::setLook(shell::look(theme));
        screen.emplace(host);
        screen->show();
        view.emplace(*screen, host, facts, backdrop, [this] { return now; });
        useFaces([](shell::Weight weight) { return weight; });
    }
    ~LookFixture() { shell::Palette::setLook(shell::Look::normal); }
    // The app's faces, each weight drawn in the face `as` gives for it.
    void useFaces(std::function<shell::Weight(shell::Weight)> as) {
        view->setFonts([as = std::move(as)](float size, shell::Weight weight) {
            auto style = shell::ui::style(size, as(weight));
            return shell::ui::Fonts::face(style, size);
        });
    }
    std::optional<Shot> shot(const std::string& name) {
        return capture(*window, [&] { view->draw(window->width(), window->height()); }, name);
    }
};

// The full page's detail line is medium: its letters carry more ink than the same line
// in the regular face and less than in the bold one. (A medium that drew in the regular
// face, as it did while only regular and bold were baked, carries the regular's ink.)
TEST(SystemsScreenWindow, FullPageDetailLineIsMedium) {
    LookFixture f(shell::SystemTheme::full, {shell::Shelf::forSystem(*library::GameSystem::named("nes")),
                                             shell::Shelf::forSystem(*library::GameSystem::named("snes"))});
    if (!f.window) GTEST_SKIP() << f.why;
    const int w = f.window->width(), h = f.window->height();
    ASSERT_EQ(w, 1280);
    // Where the page puts the line: 76 in, under the 104-high label a fifth of the way down.
    const double my = 44, mh = h - 88;
    const int tx = 76, ty = int(my + 8 + mh * 0.2 + 104 + 6);
    const auto accent = rgbOf(shell::Palette::accent());
    // Coverage of the accent over the gradient (whose colour a column keeps top to bottom,
    // read just above the line), summed over the line's box.
    auto ink = [&](const Shot& s) {
        double sum = 0;
        for (int x = tx - 4; x < tx + 420; ++x) {
            auto bg = s.at(x, ty - 4);
            double len = 0;
            for (int c = 0; c < 3; ++c) len += double(accent[c] - bg[c]) * (accent[c] - bg[c]);
            if (len < 400) continue;
            for (int y = ty - 2; y < ty + 22; ++y) {
                auto p = s.at(x, y);
                double dot = 0;
                for (int c = 0; c < 3; ++c) dot += double(p[c] - bg[c]) * (accent[c] - bg[c]);
                sum += std::clamp(dot / len, 0.0, 1.0);
            }
        }
        return sum;
    };
    auto medium = f.shot("full-detail-medium.png");
    f.useFaces([](shell::Weight weight) { return weight == shell::Weight::medium ? shell::Weight::regular : weight; });
    auto regular = f.shot("full-detail-regular.png");
    f.useFaces([](shell::Weight weight) { return weight == shell::Weight::medium ? shell::Weight::bold : weight; });
    auto bold = f.shot("full-detail-bold.png");
    ASSERT_TRUE(medium && regular && bold);
    double m = ink(*medium), r = ink(*regular), b = ink(*bold);
    ASSERT_GT(r, 30) << "the detail line is drawn where the page puts it";
    EXPECT_GT(b, r * 1.15) << "bold " << b << " against regular " << r;
    // Between the two, clear of each by a sixth of the step.
    EXPECT_GT(m, r + (b - r) / 6) << "medium " << m << ", regular " << r << ", bold " << b;
    EXPECT_LT(m, b - (b - r) / 6) << "medium " << m << ", regular " << r << ", bold " << b;
}

// Behind the full pages lies a gradient from the panel colour at 0.82 at the left edge to
// clear at the middle. The backdrop under it is the same at mirrored columns (its edges
// measure the same without the gradient), so each column of the left half is the panel
// over its mirror column at the gradient's opacity there.
TEST(SystemsScreenWindow, FullPageGradientRunsFromThePanelAtTheLeftEdge) {
    LookFixture f(shell::SystemTheme::full, {shell::Shelf::forSystem(*library::GameSystem::named("nes")),
                                             shell::Shelf::forSystem(*library::GameSystem::named("snes"))});
    if (!f.window) GTEST_SKIP() << f.why;
    const int w = f.window->width();
    auto s = f.shot("full-gradient.png");
    ASSERT_TRUE(s);
    const auto panel = rgbOf(shell::Palette::panel());
    const int y = 44 + 4;  // above the page's label and photo
    int apart = 0;
    for (int x : {0, w / 8, w / 4, w * 3 / 8, w / 2 - 4}) {
        SCOPED_TRACE(x);
        double opacity = 0.82 * (1 - (x + 0.5) / (w / 2.0));
        auto here = s->at(x, y), mirror = s->at(w - 1 - x, y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(here[c], opacity * panel[c] + (1 - opacity) * mirror[c], 3) << c;
        if (x == 0)
            for (int c = 0; c < 3; ++c) apart = std::max(apart, std::abs(here[c] - mirror[c]));
    }
    EXPECT_GE(apart, 8) << "the left and right edges differ as a user sees";
}

// A carousel plate keeps its name 18 points in from its sides and 8 from its top and
// bottom: a long name's lines end well inside the selected plate's fill.
TEST(SystemsScreenWindow, CarouselPlateTextKeepsItsPadding) {
    auto nes = shell::Shelf::forSystem(*library::GameSystem::named("nes"));
    // Short words, so each wrapped line fills its room to within a word.
    nes.name = "Ab Cd Ef Gh Ij Kl Mn Op Qr St Uv Wx Ab Cd Ef Gh Ij Kl Mn Op Qr St Uv Wx Ab Cd Ef Gh Ij Kl Mn Op";
    LookFixture f(shell::SystemTheme::carouselLeft, {nes, shell::Shelf::forSystem(*library::GameSystem::named("snes"))});
    if (!f.window) GTEST_SKIP() << f.why;
    auto s = f.shot("carousel-plate-padding.png");
    ASSERT_TRUE(s);
    std::optional<Rect> plate;
    for (const auto& t : f.view->taps())
        if (t.card && t.shelfID == "nes") plate = t.area;
    ASSERT_TRUE(plate);
    const int px = int(std::lround(plate->x)), py = int(std::lround(plate->y));
    const int pw = int(std::lround(plate->width)), ph = int(std::lround(plate->height));
    // The plate's fill, read inside its left edge half way down.
    const auto fill = s->at(px + 6, py + ph / 2);
    const auto ink = rgbOf(ShelfLabel::colour(true));
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    // Inside the outline and clear of its rounded corners.
    for (int y = py + 3; y < py + ph - 3; ++y)
        for (int x = px + 3; x < px + pw - 3; ++x) {
            bool corner = (y < py + 18 || y >= py + ph - 18) && (x < px + 18 || x >= px + pw - 18);
            if (corner) continue;
            auto p = s->at(x, y);
            double dot = 0, len = 0;
            for (int c = 0; c < 3; ++c) {
                dot += double(p[c] - fill[c]) * (ink[c] - fill[c]);
                len += double(ink[c] - fill[c]) * (ink[c] - fill[c]);
            }
            if (len <= 0 || dot / len < 0.5) continue;  // at least half covered by a letter
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_LT(left, right) << "no letters on the plate";
    ASSERT_GT(right - left, pw / 2) << "the name's lines fill the plate's width";
    EXPECT_GE(left, px + 18) << "plate from " << px << " to " << px + pw;
    EXPECT_LT(right, px + pw - 18) << "plate from " << px << " to " << px + pw;
    EXPECT_GE(top, py + 8);
    EXPECT_LT(bottom, py + ph - 8);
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
