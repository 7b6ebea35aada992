// The games screen drawn into a real window with the shell's bars, faces and looks, in
// every layout at a desktop size, the list and carousels at a phone size, an empty
// favourites shelf and the cover flow under a finger. The pictures are kept in the
// build's test output.
#include "app/screens/ui/GamesScreenView.hpp"

#include "../../tests/FakeHost.hpp"

#include "app/shell/ui/LookImage.hpp"
#include "app/shell/ui/Parts.hpp"
#include "platform/Threads.hpp"
#include "platform/gui/Window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vantile::screens::ui {
namespace {

namespace fs = std::filesystem;
using screens::testing::FakeHost;
using screens::testing::game;

// Pictures made on the spot: a box (portrait) or a screenshot (landscape) in a colour
// of the game's own, with bands so that the perspective shows.
PicturePtr madePicture(const std::string& id, bool landscape) {
    auto p = std::make_shared<library::Picture>();
    p->width = landscape ? 160 : 120;
    p->height = landscape ? 120 : 160;
    p->rgba.resize(size_t(p->width) * p->height * 4);
    uint32_t hash = 2166136261u;
    for (char c : id) hash = (hash ^ uint8_t(c)) * 16777619u;
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            uint8_t* px = &p->rgba[(size_t(y) * p->width + x) * 4];
            bool band = (y / 12) % 2 == 0, frame = x < 6 || y < 6 || x >= p->width - 6 || y >= p->height - 6;
            px[0] = frame ? 240 : uint8_t((hash & 0xFF) / (band ? 1 : 2));
            px[1] = frame ? 240 : uint8_t(((hash >> 8) & 0xFF) / (band ? 1 : 2));
            px[2] = frame ? 240 : uint8_t(((hash >> 16) & 0xFF) / (band ? 1 : 2));
            px[3] = 255;
        }
    return p;
}

// Every third game has no picture: its placeholder shows.
struct MadePictures : PictureServices {
    PicturePtr boxArt(const library::Game& g, ArtKind kind, std::stop_token) override {
        if (g.title.find('3') != std::string::npos) return nullptr;
        return madePicture(g.id, kind == ArtKind::snap);
    }
    std::optional<GameInfo> info(const library::Game&) override { return std::nullopt; }
    PicturePtr box3D(const library::Game&, const GameInfo&, std::stop_token) override { return nullptr; }
};

InfoSource storedInfo() {
    InfoSource source;
    source.stored = [](const library::Game& g) -> std::optional<GameInfo> {
        GameInfo info;
        info.developer = "Vantile Test Works";
        info.publisher = "Loopback Games";
        info.genre = "Platform";
        info.released = "1994-11-21";
        info.players = "2";
        info.rating = 0.7;
        info.description = "A hero crosses " + g.title +
                           " in search of the lost cartridge. Eight worlds of four stages each, "
                           "secret exits, a shop, and a final battle above the clouds. "
                           "The synopsis is long enough to scroll by itself after a few seconds.";
        return info;
    };
    return source;
}

std::vector<library::Game> someGames() {
    std::vector<library::Game> out;
    const char* systems[] = {"nes", "snes", "megadrive", "gb"};
    for (int i = 0; i < 30; ++i) {
        auto g = game(systems[i % 4], "Adventure " + std::to_string(i + 10) + (i % 5 == 0 ? " of the Very Long Name Kingdom" : ""),
                      i % 4 == 1);
        g.canonical = g.title + (i % 2 ? " (USA)" : " (Europe)");
        out.push_back(g);
    }
    return out;
}

struct Screen {
    std::unique_ptr<platform::Window> window;
    std::string why;
    Screen(int w, int h) {
        if (!std::getenv("DISPLAY")) {
            why = "no DISPLAY: run under Xvfb to test drawing";
            return;
        }
        if (const char* d = std::getenv("SDL_VIDEODRIVER"); d && std::strcmp(d, "dummy") == 0) unsetenv("SDL_VIDEODRIVER");
        platform::Window::Options options;
        options.width = w;
        options.height = h;
        options.vsync = false;
        window = platform::Window::open(options, why);
        if (window) shell::ui::Fonts::install();
    }
    // One frame of the whole screen: background, content, bars, toast.
    void frame(GamesScreenModel& model, GamesScreenView& view, double now) {
        window->pumpEvents([](const SDL_Event&) {});
        platform::mainExecutor().drain();
        window->beginFrame();
        float w = float(window->width()), h = float(window->height());
        shell::ui::beginLayer("games", w, h);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled({0, 0}, {w, h}, shell::ui::colour(shell::Palette::background()));
        view.draw(dl, {0, shell::ui::kTopBarHeight}, {w, h - shell::ui::kBottomBarHeight}, h > w, now);
        shell::ui::topBarTitle(model.shelf().name + "  " + model.countText(), w);
        shell::ui::bottomBar(model.hints(), model.barNote(), h - shell::ui::kBottomBarHeight, w, h > w);
        view.drawToast(dl, {0, 0}, {w, h}, now);
        shell::ui::endLayer();
        window->endFrame();
        shell::ui::collectTextures();
    }
    void shoot(GamesScreenModel& model, GamesScreenView& view, double& now, const std::string& name) {
        for (int i = 0; i < 6; ++i) {  // the pictures arrive
            frame(model, view, now += 0.05);
            shell::WorkPool::shared().waitIdle();
        }
        fs::path file = fs::path(VANTILE_TEST_OUTPUT) / "games" / (name + ".png");
        fs::create_directories(file.parent_path());
        window->saveScreenshot(file);
        frame(model, view, now += 0.05);
        EXPECT_TRUE(window->screenshotSaved()) << name;
        EXPECT_TRUE(fs::exists(file)) << name;
    }
};

shell::Look lookOf(int layout) {
    switch (layout) {
    case 5: return shell::Look::eightBit;
    case 6: return shell::Look::green;
    case 7: return shell::Look::amber;
    case 8: return shell::Look::monochrome;
    default: return shell::Look::normal;
    }
}

GamesDrawing shellDrawing() {
    GamesDrawing d;
    d.picture = [](ImDrawList* dl, const PicturePtr& p, ImVec2 a, ImVec2 b, bool fill) {
        shell::ui::lookImage(dl, p, {a.x, a.y, b.x - a.x, b.y - a.y}, fill);
    };
    d.roundedPicture = [](ImDrawList* dl, const PicturePtr& p, ImVec2 a, ImVec2 b, bool fill, float radius,
                          ImDrawFlags corners) {
        shell::ui::lookImage(dl, p, {a.x, a.y, b.x - a.x, b.y - a.y}, fill, radius, corners);
    };
    d.font = [](float size, bool semibold) {
        return shell::ui::Fonts::face(shell::ui::style(size, semibold ? shell::Weight::semibold : shell::Weight::regular),
                                      size);
    };
    return d;
}

TEST(GamesScreenWindow, EveryLayoutAtTwoSizesEmptyFavouritesAndADraggedCoverFlow) {
    testing::rootCollation();
    FakeHost host(someGames());
    MadePictures pictures;
    double now = host.clock;
    {
        Screen screen(1280, 800);
        if (!screen.window) GTEST_SKIP() << screen.why;
        for (int layout = 0; layout < kGamesLayouts; ++layout) {
            host.layout = layout;
            shell::Palette::setLook(lookOf(layout));
            host.carryToast(*layoutName(layout));  // as after a change of layout
            host.clock = now;
            GamesScreenModel model(host, shell::Shelf::all());
            model.appear();
            model.select(model.games()[5].id);
            GamesScreenView view(model, pictures, storedInfo(), shellDrawing(),
                                 [layout] { return layout == 5 ? CoverArt::snap : CoverArt::box; });
            screen.shoot(model, view, now, std::to_string(layout) + "-" + *layoutName(layout) + "-1280x800");
            if (layout == 4) {
                // Under the finger, halfway between two covers.
                view.coverDrag(-0.5 * view.coverRow().geometry()->spread.step, int(model.games().size()));
                screen.shoot(model, view, now, "4-Cover Flow-mid-drag-1280x800");
            }
        }
        shell::Palette::setLook(shell::Look::normal);
        FakeHost none({game("nes", "Unloved")});
        GamesScreenModel model(none, shell::Shelf::favorites());
        model.appear();
        GamesScreenView view(model, pictures, storedInfo(), shellDrawing(), [] { return CoverArt::box; });
        screen.shoot(model, view, now, "empty-favourites-1280x800");
    }
    Screen phone(390, 844);
    for (int layout : {0, 2, 3}) {
        host.layout = layout;
        GamesScreenModel model(host, shell::Shelf::forSystem(*library::GameSystem::named("nes")));
        model.appear();
        GamesScreenView view(model, pictures, storedInfo(), shellDrawing(), [] { return CoverArt::box; });
        phone.shoot(model, view, now, std::to_string(layout) + "-" + *layoutName(layout) + "-390x844");
    }
}

// The information panel's synopsis scrolls in passes: a rest at the top, a glide, a rest at
// the bottom. A box made shorter during a pass (the panel resized) leaves that pass as it
// was; the next pass glides the new, longer way. Read from the window: how far the text
// stands scrolled, matched against the whole text drawn in a box it fits.
TEST(GamesScreenWindow, ASynopsisBoxHeightChangeTakesEffectAtTheNextPass) {
    const int w = 640, h = 900;
    Screen screen(w, h);
    if (!screen.window) GTEST_SKIP() << screen.why;
    MadePictures pictures;
    InfoSource info;
    info.stored = [](const library::Game&) -> std::optional<GameInfo> {
        GameInfo i;
        i.developer = "Vantile Test Works";
        for (int n = 1; n <= 30; ++n)
            i.description += "Stage " + std::to_string(n) + " sends the hero through caves, towers and a river of " +
                             std::to_string(n * 7) + " falls. ";
        return i;
    };
    library::Game g = game("nes", "Adventure 13");
    auto read = [&](InfoPanel& panel, float bottom, double now) {
        screen.window->pumpEvents([](const SDL_Event&) {});
        platform::mainExecutor().drain();
        screen.window->beginFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        dl->AddRectFilled({0, 0}, {float(w), float(h)}, IM_COL32_BLACK);
        panel.draw(dl, shellDrawing(), {20, 20}, {float(w - 20), bottom}, &g, false, false, now);
        screen.window->endFrame();
        shell::ui::collectTextures();
        int pw = 0, ph = 0;
        return screen.window->readPixels(pw, ph);
    };
    // The whole text, in a box it fits: the reference the scrolled frames are matched to.
    InfoPanel whole(pictures, info);
    std::vector<uint32_t> ref;
    for (double t = 0; t < 3; t += 0.5) ref = read(whole, float(h - 10), t), shell::WorkPool::shared().waitIdle();
    // The synopsis's first row: the first lit row below the head.
    const float head = float(panelHeadHeight(w - 40));
    const int top = int(20 + 14 + head + 12), x0 = 40, x1 = w - 40;
    auto lit = [&](const std::vector<uint32_t>& px, int y) {
        for (int x = x0; x < x1; ++x)
            if ((px[size_t(y) * w + x] & 0xFF) > 90) return true;
        return false;
    };
    int textTop = top, textBottom = h - 30;
    while (textTop < h && !lit(ref, textTop)) ++textTop;
    while (textBottom > textTop && !lit(ref, textBottom)) --textBottom;
    ASSERT_GT(textBottom - textTop, 300) << "the text is too short to scroll";
    // How far the text in `px` stands scrolled: the shift that matches its top rows to the whole text.
    auto scrolled = [&](const std::vector<uint32_t>& px) {
        int best = 0;
        long bestCost = -1;
        for (int s = 0; top + s + 40 < h; ++s) {
            long cost = 0;
            for (int y = top + 2; y < top + 40; ++y)
                for (int x = x0; x < x1; ++x)
                    cost += std::abs(int(px[size_t(y) * w + x] & 0xFF) - int(ref[size_t(y + s) * w + x] & 0xFF));
            if (bestCost < 0 || cost < bestCost) bestCost = cost, best = s;
        }
        return best;
    };

    InfoPanel panel(pictures, info);
    const float tall = float(textTop + 160 + 14), shorter = tall - 60;  // a box of about 160 points, then 100
    double now = 0;
    // The first pass, to its rest at the bottom.
    int bottomShift = -1, previous = -1;
    for (; now < 60; now += 0.25) {
        int s = scrolled(read(panel, tall, now));
        shell::WorkPool::shared().waitIdle();
        if (s > 20 && s == previous) {
            bottomShift = s;
            break;
        }
        previous = s;
    }
    ASSERT_GT(bottomShift, 0) << "the synopsis never came to rest at its bottom";
    // The box shrinks: the text rests where it is for the rest of this pass.
    for (int i = 0; i < 8; ++i) {
        now += 0.1;
        EXPECT_NEAR(scrolled(read(panel, shorter, now)), bottomShift, 1) << "the pass under way changed, " << i;
    }
    // The next pass starts at the top and glides 60 points further.
    bool backAtTop = false;
    int nextBottom = -1;
    previous = -1;
    for (double until = now + 60; now < until; now += 0.25) {
        int s = scrolled(read(panel, shorter, now));
        if (!backAtTop) {
            backAtTop = s == 0;
            continue;
        }
        if (s > bottomShift && s == previous) {
            nextBottom = s;
            break;
        }
        previous = s;
    }
    EXPECT_TRUE(backAtTop) << "no new pass";
    EXPECT_NEAR(nextBottom, bottomShift + 60, 2) << "the next pass's glide";
    fs::path file = fs::path(VANTILE_TEST_OUTPUT) / "games" / "synopsis-next-pass.png";
    fs::create_directories(file.parent_path());
    screen.window->saveScreenshot(file);
    read(panel, shorter, now);
}

}  // namespace
}  // namespace vantile::screens::ui
