// The home screen in every theme at a desktop and a phone size, and with an empty
// library, drawn into a real window; the pictures are kept in the build's test output.
#include "app/screens/CoverFlow.hpp"
#include "app/screens/ShelfLabel.hpp"
#include "app/screens/ShelfTexts.hpp"
#include "app/screens/SystemsCoverFlow.hpp"
#include "app/screens/ui/CoverTextures.hpp"
#include "app/screens/ui/SystemsScreenDrawing.hpp"
#include "app/screens/ui/SystemsScreenView.hpp"
#include "app/library/GameSystem.hpp"
#include "app/shell/ui/LookImage.hpp"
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
#include <future>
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

// A frame of the home screen read back from the window (0xAARRGGBB, rows top down).
struct Frame {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
};

Frame drawAndRead(platform::Window& window, const std::function<void()>& draw) {
    window.pumpEvents([](const SDL_Event&) {});
    platform::mainExecutor().drain();
    window.beginFrame();
    draw();
    window.endFrame();
    shell::ui::collectTextures();
    Frame f;
    f.px = window.readPixels(f.w, f.h);
    return f;
}

void keep(platform::Window& window, const std::function<void()>& draw, const std::string& name) {
    shoot(window, draw, fs::path(VANTILE_TEST_OUTPUT) / "home" / (name + ".png"));
}

void useShellPictures(SystemsScreenView& view, PictureSources sources) {
    view.setPictures(std::move(sources), [](ImDrawList* dl, const library::PicturePtr& p, const Rect& r, bool fill) {
        shell::ui::lookImage(dl, p, shell::ui::Rect{float(r.x), float(r.y), float(r.width), float(r.height)}, fill);
    });
}

std::optional<Rect> cardArea(const SystemsScreenView& view, const std::string& id) {
    for (const auto& t : view.taps())
        if (t.card && t.shelfID == id) return t.area;
    return std::nullopt;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// `c` is `rgb` at 55 to 100 % of its brightness.
bool dimmed(uint32_t c, uint32_t rgb) {
    for (double k = 0.55; k <= 1.0; k += 0.01) {
        uint32_t scaled = 0;
        for (int shift : {0, 8, 16}) scaled |= uint32_t(((rgb >> shift) & 0xFF) * k + 0.5) << shift;
        if (near(c, scaled, 10)) return true;
    }
    return false;
}

// How far the pixels of `band` (rows y0..y1, columns x0..x1 of `from`) moved up in `to`:
// the shift that matches best.
int movedUp(const Frame& from, const Frame& to, int x0, int x1, int y0, int y1, int most) {
    int best = 0;
    long bestCost = -1;
    for (int s = 0; s <= most && y0 - s >= 0; ++s) {
        long cost = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint32_t a = from.at(x, y), b = to.at(x, y - s);
                for (int c : {0, 8, 16}) cost += std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF));
            }
        if (bestCost < 0 || cost < bestCost) bestCost = cost, best = s;
    }
    return best;
}

// The home screen's grid over `list`, `saved` chosen, on a clock of the test's own.
struct GridHome {
    WindowHost host;
    double now = 0;
    ShelfFacts facts;
    Backdrop backdrop;
    SystemsScreen screen;
    SystemsScreenView view;
    static WindowHost gridHost(std::vector<shell::Shelf> list, std::optional<std::string> saved) {
        WindowHost host;
        host.list = std::move(list);
        host.saved = std::move(saved);
        host.currentTheme = shell::SystemTheme::grid;
        return host;
    }
    GridHome(std::vector<shell::Shelf> list, std::optional<std::string> saved = std::nullopt)
        : host(gridHost(std::move(list), std::move(saved))), facts({[](const shell::Shelf&) { return 12; }, {}}),
          backdrop({}, [this] { return now; }), screen(host), view(screen, host, facts, backdrop, [this] { return now; }) {
        screen.show();
    }
};

// In the grid a new selection already on screen leaves the rows where they are; one
// below the view brings them up by the least that shows it (about a row), gliding over
// 0.2 s and easing out: most of the way is covered in the first half; back up onto a
// row still on screen, nothing moves. Read from the window's pixels: how far an
// unselected card of the second row moves, frame by frame.
TEST(SystemsScreenWindow, TheGridScrollsOnlyAsFarAsTheSelectionNeedsAsAnEaseOut) {
    const int w = 1280, h = 800;
    std::string why;
    auto window = openWindow(w, h, why);
    if (!window) GTEST_SKIP() << why;
    std::vector<shell::Shelf> list{shell::Shelf::all(), shell::Shelf::favorites(), shell::Shelf::playlists()};
    for (const auto& system : library::GameSystem::all()) list.push_back(shell::Shelf::forSystem(system));
    GridHome home(list);
    WindowHost& host = home.host;
    double& now = home.now;
    SystemsScreen& screen = home.screen;
    SystemsScreenView& view = home.view;
    shell::Palette::setLook(shell::look(host.currentTheme));
    auto draw = [&] { view.draw(w, h); };
    Frame first;
    for (int i = 0; i < 4; ++i) first = drawAndRead(*window, draw), now += 1;  // past every fade
    first = drawAndRead(*window, draw);

    // The grid's rows as laid out: the second row's first card, a card beside it and the
    // first card below the view.
    auto top = cardArea(view, host.list[0].id);
    ASSERT_TRUE(top);
    size_t second = 0, below = 0;
    for (size_t i = 1; i < host.list.size(); ++i) {
        auto a = cardArea(view, host.list[i].id);
        if (a && !second && a->y > top->y + 1) second = i;
        if (!a || a->y + a->height > h - 44) {
            below = i;
            break;
        }
    }
    ASSERT_NE(second, 0u);
    ASSERT_NE(below, 0u) << "every card is in view";
    ASSERT_LT(second + 2, below);
    const Rect beside = *cardArea(view, host.list[second + 2].id), row2 = *cardArea(view, host.list[second].id);
    const int rowStep = int(row2.y - top->y);
    const int x0 = int(beside.x + 4), x1 = int(beside.x + beside.width - 4), y0 = int(beside.y + 4),
              y1 = int(beside.y + beside.height / 2);
    keep(*window, draw, "grid-scroll-before");

    screen.setPosition(host.list[second].id);
    for (int i = 0; i < 8; ++i) {
        now += 0.04;
        Frame f = drawAndRead(*window, draw);
        EXPECT_EQ(movedUp(first, f, x0, x1, y0, y1, rowStep + 40), 0) << "a selection on screen scrolled the grid, frame " << i;
    }

    screen.setPosition(host.list[below].id);
    std::vector<int> moved;
    for (int i = 0; i <= 10; ++i) {  // 0.3 s in steps of 0.03 s
        Frame f = drawAndRead(*window, draw);
        moved.push_back(movedUp(first, f, x0, x1, y0, y1, rowStep + 40));
        now += 0.03;
    }
    keep(*window, draw, "grid-scroll-after");
    const int end = moved.back();
    std::string seen;
    for (int m : moved) seen += std::to_string(m) + " ";
    SCOPED_TRACE("moved up per frame: " + seen);

    // Back up to the second row, still on screen after that scroll: the rows stay put.
    screen.setPosition(host.list[second].id);
    for (int i = 0; i < 8; ++i) {
        now += 0.04;
        Frame f = drawAndRead(*window, draw);
        EXPECT_EQ(movedUp(first, f, x0, x1, y0, y1, rowStep + 40), end)
            << "a selection on screen scrolled the grid back, frame " << i;
    }
    shell::Palette::setLook(shell::Look::normal);
    EXPECT_GT(end, 0) << "the selection below the view was not brought in";
    EXPECT_LE(end, rowStep + 2) << "more than the least scroll (a row is " << rowStep << ")";
    EXPECT_LT(moved[1], end) << "the grid jumped instead of gliding";
    EXPECT_EQ(moved[7], end) << "still moving after 0.2 s";
    EXPECT_GT(moved[3], end / 2 + 2) << "0.09 s in, an ease-out is past half way";
    for (size_t i = 1; i < moved.size(); ++i) EXPECT_GE(moved[i], moved[i - 1]);
}

library::PicturePtr plainPicture(int width, int height, uint32_t rgb) {
    auto p = std::make_shared<library::Picture>();
    p->width = width;
    p->height = height;
    p->rgba.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < p->rgba.size(); i += 4) {
        p->rgba[i] = uint8_t(rgb >> 16), p->rgba[i + 1] = uint8_t(rgb >> 8), p->rgba[i + 2] = uint8_t(rgb);
        p->rgba[i + 3] = 255;
    }
    return p;
}

// A game's shelf whose pictures never come shows the box art's stand-in card: a raised
// card with the game's title in faint letters and the system's colour along its bottom.
TEST(SystemsScreenWindow, AGameShelfWithoutPicturesShowsTheBoxArtPlaceholderCard) {
    const int w = 1280, h = 800;
    std::string why;
    auto window = openWindow(w, h, why);
    if (!window) GTEST_SKIP() << why;
    library::Game game;
    game.id = "G";
    game.systemID = "nes";
    game.title = "Quiz Quest";
    const auto snes = shell::Shelf::forSystem(*library::GameSystem::named("snes"));
    GridHome home({shell::Shelf::forGame(game), snes}, snes.id);  // the game's card unselected, at rest
    WindowHost& host = home.host;
    double& now = home.now;
    SystemsScreenView& view = home.view;
    PictureSources none;
    none.boxArt = [](const library::Game&, library::ArtKind) { return library::PicturePtr(); };
    useShellPictures(view, none);
    auto draw = [&] { view.draw(w, h); };
    Frame f;
    for (int i = 0; i < 6; ++i) {
        f = drawAndRead(*window, draw);
        shell::WorkPool::shared().waitIdle();
        now += 1;
    }
    keep(*window, draw, "game-shelf-placeholder");
    auto card = cardArea(view, host.list[0].id);
    ASSERT_TRUE(card);
    // The card's colours come dimmed and shaded (it is not the selected one): matched loosely.
    const uint32_t bar = shell::Palette::system(library::GameSystem::named("nes")->color);
    const int x0 = int(card->x + card->width * 0.25), x1 = int(card->x + card->width * 0.75);
    int barTop = -1, barRows = 0;
    for (int y = int(card->y); y < int(card->y + card->height); ++y) {
        int inRow = 0;
        for (int x = x0; x < x1; ++x) inRow += dimmed(f.at(x, y), bar);
        if (inRow > (x1 - x0) * 0.9) {
            ++barRows;
            if (barTop < 0) barTop = y;
        }
    }
    EXPECT_GE(barRows, 2) << "the system's colour " << std::hex << bar << " along the card's bottom";
    ASSERT_GT(barTop, card->y + 30);
    // Above the bar, the raised card: even but for the title's faint letters.
    int letters = 0, even = 0, all = 0;
    const uint32_t ground = f.at(x0, barTop - 8);
    for (int y = int(card->y + 12); y < barTop - 4; ++y)
        for (int x = x0; x < x1; ++x) {
            ++all;
            even += near(f.at(x, y), ground, 6);
            letters += (f.at(x, y) & 0xFF) > (ground & 0xFF) + 25;
        }
    EXPECT_GT(even, all * 3 / 4) << "the raised card";
    EXPECT_GT(letters, 20) << "the title in faint letters";
}

// A system's shelf without a background picture shows its photo as soon as the photo is
// here, while the slower search for its showcase snapshot still runs.
TEST(SystemsScreenWindow, ASystemShelfShowsItsPhotoBeforeTheShowcaseSearchEnds) {
    const int w = 1280, h = 800;
    std::string why;
    auto window = openWindow(w, h, why);
    if (!window) GTEST_SKIP() << why;
    const auto snes = shell::Shelf::forSystem(*library::GameSystem::named("snes"));
    GridHome home({shell::Shelf::forSystem(*library::GameSystem::named("nes")), snes}, snes.id);
    WindowHost& host = home.host;
    double& now = home.now;
    SystemsScreenView& view = home.view;
    const uint32_t photoColour = 0xFF00FF;
    std::promise<void> asked, answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<bool> askedOnce = false;
    PictureSources sources;
    sources.systemArt = [&](const library::GameSystem& system, library::SystemArtKind kind) -> library::PicturePtr {
        if (system.id != "nes" || kind != library::SystemArtKind::photo) return nullptr;
        return plainPicture(64, 48, photoColour);
    };
    sources.showcase = [&](const library::GameSystem& system) -> library::PicturePtr {
        if (system.id != "nes") return nullptr;
        if (!askedOnce.exchange(true)) asked.set_value();
        answered.wait();
        return plainPicture(64, 48, 0x00FF00);
    };
    useShellPictures(view, sources);
    auto draw = [&] { view.draw(w, h); };
    drawAndRead(*window, draw);
    // The photo is posted to the main thread before the search begins.
    asked.get_future().wait();
    Frame f;
    for (int i = 0; i < 3; ++i) f = drawAndRead(*window, draw), now += 1;
    keep(*window, draw, "system-photo-before-showcase");
    auto card = cardArea(view, host.list[0].id);
    ASSERT_TRUE(card);
    auto count = [&](const Frame& frame, uint32_t rgb) {
        int n = 0;
        for (int y = int(card->y); y < int(card->y + card->height); ++y)
            for (int x = int(card->x); x < int(card->x + card->width); ++x) {
                uint32_t c = frame.at(x, y);
                // Like the colour's strong and empty channels (the card is dimmed).
                bool alike = true;
                for (int shift : {0, 8, 16})
                    alike = alike && (((rgb >> shift) & 0xFF) ? ((c >> shift) & 0xFF) > 170 : ((c >> shift) & 0xFF) < 90);
                n += alike;
            }
        return n;
    };
    EXPECT_GT(count(f, photoColour), 200) << "no photo while the showcase search runs";
    EXPECT_EQ(count(f, 0x00FF00), 0);
    answer.set_value();
    shell::WorkPool::shared().waitIdle();
    for (int i = 0; i < 3; ++i) f = drawAndRead(*window, draw), now += 1;
    keep(*window, draw, "system-photo-and-showcase");
    EXPECT_GT(count(f, 0x00FF00), 200) << "the showcase joins when it comes";
    EXPECT_GT(count(f, photoColour), 200) << "over it, the photo";
}

// A face without the narrow no-break space ICU puts before "PM" (the detail line's
// "8:37 PM") shows a plain space there, not the face's "?" ("8:37?PM"): the three texts
// drawn in the window, the one with the narrow space matches the one with a space.
TEST(SystemsScreenWindow, ANarrowSpaceTheFaceLacksShowsAsASpace) {
    const int w = 320, h = 200;
    std::string why;
    auto window = openWindow(w, h, why);
    if (!window) GTEST_SKIP() << why;
    const char* texts[] = {"8:37\u202FPM", "8:37 PM", "8:37?PM"};
    bool lacks = false;
    Frame f = drawAndRead(*window, [&] {
        lacks = !home::face(14)->FindGlyphNoFallback(0x202F);
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled({0, 0}, {float(w), float(h)}, IM_COL32_BLACK);
        for (int i = 0; i < 3; ++i) home::text(list, 14, 10, 10 + 40 * i, 0xFFFFFF, texts[i]);
    });
    ASSERT_TRUE(lacks) << "the test needs a face without the narrow space";
    auto difference = [&](int a, int b) {
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x) n += !near(f.at(x, 5 + 40 * a + y), f.at(x, 5 + 40 * b + y), 16);
        return n;
    };
    int lit = 0;
    for (int y = 5; y < 35; ++y)
        for (int x = 0; x < 200; ++x) lit += (f.at(x, y) & 0xFF) > 128;
    ASSERT_GT(lit, 40) << "nothing drawn";
    EXPECT_EQ(difference(0, 1), 0) << "the narrow space does not show as a space";
    EXPECT_GT(difference(0, 2), 10) << "the narrow space shows as \"?\"";
}

}  // namespace
}  // namespace vantile::screens
