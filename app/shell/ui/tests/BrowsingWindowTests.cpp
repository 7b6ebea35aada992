// The browsing screens as the program wires them: home, a shelf's games, playing one;
// and the empty library's way to the help page. Pictures go to test-output.
#include "ShellHarness.hpp"

#include "app/shell/FolderBrowser.hpp"
#include "emukit/testing/WaitOnProgress.hpp"
#include "app/shell/Logos.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/ui/BrowsingPages.hpp"
#include "app/shell/ui/Parts.hpp"
#include "app/screens/ui/PlaylistsScreenView.hpp"

#include "app/screens/EmptyLibrary.hpp"
#include "app/screens/LineLayout.hpp"

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;

namespace {

// Pictures made on the spot, so that no store or server is asked: a backdrop in the
// system's colour, a console photo on a clear ground, box art and snapshots in colours
// taken from the game's id. Each picture is made once per name and set of sources.
library::PicturePtr madePicture(int w, int h, const std::function<uint32_t(int, int)>& argb) {
    auto p = std::make_shared<library::Picture>();
    p->width = w, p->height = h;
    p->rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = argb(x, y);
            uint8_t* o = &p->rgba[(size_t(y) * w + x) * 4];
            o[0] = uint8_t(c >> 16), o[1] = uint8_t(c >> 8), o[2] = uint8_t(c), o[3] = uint8_t(c >> 24);
        }
    return p;
}

uint32_t hashColour(const std::string& s) {
    uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ uint8_t(c)) * 16777619u;
    return 0xFF000000u | (h & 0x7F7F7F) | 0x303030;
}

// The console photo's body colour: pure magenta, found again in the frame.
constexpr uint32_t kPhotoBody = 0xFF00FF;

screens::PictureSources fixturePictures() {
    // Kept by the sources, so the pictures go with the test's pages (and their textures).
    struct Made {
        std::mutex lock;
        std::map<std::string, library::PicturePtr> pictures;
    };
    auto made = std::make_shared<Made>();
    auto once = [made](const std::string& name, const std::function<library::PicturePtr()>& make) {
        std::lock_guard guard(made->lock);
        auto& p = made->pictures[name];
        if (!p) p = make();
        return p;
    };
    screens::PictureSources s;
    s.boxArt = [once](const library::Game& game, library::ArtKind kind) {
        uint32_t c = hashColour(game.id);
        if (kind == library::ArtKind::box)
            return once(game.id + ":box", [c] {
                return madePicture(140, 196, [c](int x, int y) {
                    if (y > 20 && y < 50) return 0xFFF2F2F2u;                  // the title band
                    return (x / 10 + y / 10) % 7 == 0 ? 0xFF202020u : c;     // diagonal marks
                });
            });
        return once(game.id + ":snap", [c] {
            return madePicture(256, 224, [c](int x, int y) { return ((x / 16 + y / 16) & 1) ? c : 0xFF101820u; });
        });
    };
    s.systemArt = [once](const library::GameSystem& system, library::SystemArtKind kind) {
        uint32_t c = 0xFF000000u | (system.color & 0xFFFFFF);
        if (kind == library::SystemArtKind::background)
            return once(system.id + ":background", [c] {
                return madePicture(480, 270, [c](int x, int y) {
                    double t = double(x + y) / (480 + 270);
                    uint32_t r = uint32_t(((c >> 16) & 0xFF) * (1 - t)), g = uint32_t(((c >> 8) & 0xFF) * t),
                             b = uint32_t((c & 0xFF) * (0.5 + t / 2));
                    return 0xFF000000u | (r << 16) | (g << 8) | b;
                });
            });
        return once(system.id + ":photo", [] {
            return madePicture(320, 200, [](int x, int y) {
                bool body = x > 30 && x < 290 && y > 60 && y < 170;
                bool slot = x > 80 && x < 240 && y > 40 && y <= 60;
                if (body) return (x > 200 && x < 260 && y > 100 && y < 130) ? 0xFF202020u : 0xFF000000u | kPhotoBody;
                return slot ? 0xFF404040u : 0x00000000u;
            });
        });
    };
    s.showcase = [s](const library::GameSystem& system) {
        library::Game g;
        g.id = system.id + "/showcase";
        return s.boxArt(g, library::ArtKind::snap);
    };
    return s;
}

// Logo pictures for a few systems, blocks of letters in one ink on clear, in `folder`.
constexpr uint32_t kLogoInk = 0xC8102E;
void writeLogos(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const char* name : {"nes", "snes", "megadrive", "gb"}) {
        auto p = madePicture(240, 60, [name](int x, int y) {
            int letters = int(std::strlen(name));
            int cell = 240 / letters, inCell = x % cell;
            bool ink = inCell > 6 && inCell < cell - 6 && y > 8 && y < 52 && !(inCell > cell / 3 && inCell < cell * 2 / 3 && y > 22 && y < 38);
            return ink ? 0xFF000000u | kLogoInk : 0x00000000u;
        });
        auto bytes = PNG::encodeRGBA(p->rgba.data(), p->width, p->height);
        std::ofstream(folder / ("label_" + std::string(name) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Logos::setFolder(folder);
}

int rowIndex(const std::filesystem::path& folder, const std::string& label) {
    FolderBrowser b("", folder, {}, nullptr);
    for (size_t i = 0; i < b.rows().size(); ++i)
        if (b.rows()[i].label == label) return static_cast<int>(i);
    return -1;
}

}  // namespace

#ifdef VANTILE_NES_DEMO
TEST(BrowsingWindow, HomeOpensTheNESShelfAndConfirmPlaysTheDemo) {
    Harness h("browse-nes");
    SKIP_WITHOUT_WINDOW(h);
    h.f.defaults.set("Setup Done", true);
    auto nes = h.f.roms->url() / "nes";
    std::filesystem::create_directories(nes);
    std::filesystem::copy_file(VANTILE_NES_DEMO, nes / "Vantile Demo.nes");
    // The real launcher, and the app's clock moved by the frames (the toast's timing).
    auto env = h.f.environment();
    env.makeSession = [](BuiltInSystem s, const std::string& name, const std::string& path) {
        return session::GameLauncher::makeSession(s, name, path);
    };
    env.clock = [&h] { return h.f.clock; };
    h.f.model = std::make_unique<AppModel>(env);
    h.root = std::make_unique<ui::RootView>(*h.f.model, std::vector<std::string>{"vantile"});
    AppModel& app = *h.f.model;
    ui::addBrowsingPages(*h.root, app, fixturePictures());
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    h.frames(3);
    ASSERT_EQ(app.stack(), std::vector<Screen>{Screen::systems()}) << "no wizard once set up";
    h.shot("browse-1-home");

    // The line theme moves along its row with left and right; the choice is remembered.
    for (int i = 0; i < 12 && app.selectedShelfID() != std::optional<std::string>("nes"); ++i) h.key(SDL_SCANCODE_RIGHT);
    ASSERT_EQ(app.selectedShelfID(), std::optional<std::string>("nes"));
    h.shot("browse-2-home-nes");
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(app.screen().kind, Screen::Kind::games);
    EXPECT_EQ(app.screen().shelf.id, "nes");
    h.frames(2);
    h.shot("browse-3-nes-games");
    // The one game's row: selected (the highlight behind it) with the accent bar at its left.
    Palette::setLook(app.look());
    EXPECT_GT(countColour(h, 14, 52, 400, 88, Palette::highlight()), 1000) << "the selected row";
    EXPECT_GT(countColour(h, 0, 52, 4, 78, Palette::accent()), 20) << "the selection bar";
    EXPECT_EQ(countColour(h, 14, 100, 400, 136, Palette::highlight()), 0) << "one row only";

    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr; }));
    EXPECT_EQ(app.session()->title(), "Vantile Demo");
    h.frames(20);
    h.shot("browse-4-playing");
    ASSERT_NE(h.root->gameScreen(), nullptr);
    app.end();
    h.frames(3);
    EXPECT_EQ(app.screen().kind, Screen::Kind::games) << "back on the shelf after playing";

    // Stepping to the previous shelf from the games screen; home then opens that shelf.
    h.key(SDL_SCANCODE_Q);
    ASSERT_NE(app.selectedShelfID(), std::optional<std::string>("nes"));
    Screen stepped = app.screen();
    h.shot("browse-5-stepped");
    h.key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(app.screen(), stepped) << "home follows the shelf chosen on the games screen";
    h.key(SDL_SCANCODE_BACKSPACE);

    // The playlists shelf opens the playlists list.
    for (int i = 0; i < 12 && app.selectedShelfID() != std::optional<std::string>("playlists"); ++i)
        h.key(SDL_SCANCODE_LEFT);
    h.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(app.screen(), Screen::playlists());
    h.shot("browse-6-playlists");
    h.key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});

    // A new theme is named in the toast, which goes after a second and a half.
    SystemTheme before = app.systemTheme();
    h.key(SDL_SCANCODE_S);
    EXPECT_NE(app.systemTheme(), before);
    h.frames(9);  // the capsule's 0.15 s entry
    h.shot("browse-7-theme-toast");
    Palette::setLook(app.look());
    int shown = countColour(h, 300, 110, 980, 175, Palette::accent());
    h.frames(100);
    int gone = countColour(h, 300, 110, 980, 175, Palette::accent());
    EXPECT_GT(shown - gone, 40) << "the toast's outline, then none";
}
#endif

TEST(BrowsingWindow, EmptyLibraryOpensAndClosesTheHelpPage) {
    Harness h("browse-empty");
    SKIP_WITHOUT_WINDOW(h);
    h.f.defaults.set("Setup Done", true);
    AppModel& app = h.open({"vantile"}, false);
    ui::addBrowsingPages(*h.root, app, fixturePictures());
    ASSERT_TRUE(h.until([&] { return !app.library().scanning(); }));
    h.frames(3);
    h.shot("browse-empty-home");
    Palette::setLook(app.look());
    uint32_t ground = Palette::background();
    h.key(SDL_SCANCODE_RETURN);
    h.frames(2);
    h.shot("browse-empty-help");
    // The help page covers the window with the look's plain ground.
    EXPECT_GT(countColour(h, 0, 100, 1280, 700, ground), 1280 * 300);
    h.key(SDL_SCANCODE_BACKSPACE);
    h.frames(2);
    EXPECT_LT(countColour(h, 0, 100, 1280, 700, ground), 1280 * 300) << "back closed the help page";
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
}

namespace {

// The browsing pages over an empty library once its first scan has ended, with the
// test's palette set to the app's look; null when the scan never ends.
AppModel* openEmptyLibrary(Harness& h) {
    h.f.defaults.set("Setup Done", true);
    AppModel& app = h.open({"vantile"}, false);
    ui::addBrowsingPages(*h.root, app, fixturePictures());
    if (!h.until([&] { return !app.library().scanning(); })) return nullptr;
    h.frames(3);
    Palette::setLook(app.look());
    return &app;
}

}  // namespace

// Return on the empty library chooses the pill that has the ring, and Left and Right
// move the ring: "Look Again" with the ring looks again (and finds the game copied in)
// and opens no help page.
TEST(BrowsingWindow, EmptyLibraryReturnChoosesThePillWithTheRing) {
    Harness h("browse-empty-ring");
    SKIP_WITHOUT_WINDOW(h);
    AppModel* opened = openEmptyLibrary(h);
    ASSERT_NE(opened, nullptr) << "the first scan did not end";
    AppModel& app = *opened;
    uint32_t ground = Palette::background();
    auto helpShown = [&] { return countColour(h, 0, 100, 1280, 700, ground) > 1280 * 300; };
    auto nes = h.f.roms->url() / "nes";
    std::filesystem::create_directories(nes);
    std::ofstream(nes / "Alpha.nes", std::ios::binary) << std::string(32768, '\0');
    // Over to "Look Again", past it (the ring stops at the end), back and forth.
    h.key(SDL_SCANCODE_LEFT, 2);
    h.key(SDL_SCANCODE_RIGHT);
    h.key(SDL_SCANCODE_LEFT);
    h.shot("browse-empty-ring-look-again");
    h.key(SDL_SCANCODE_RETURN);
    h.frames(2);
    EXPECT_FALSE(helpShown()) << "Return opened the help while Look Again had the ring";
    ASSERT_TRUE(h.until([&] { return !app.library().scanning() && app.library().gameCount() == 1; }))
        << "Return did not look again";
}

// The empty library's page: a centred column, the unfilled pill raised with the text's
// colour, the runs "ROMs" and "bios" in bold.
TEST(BrowsingWindow, EmptyLibraryColumnPillsAndBoldRuns) {
    Harness h("browse-empty-look");
    SKIP_WITHOUT_WINDOW(h);
    AppModel* opened = openEmptyLibrary(h);
    ASSERT_NE(opened, nullptr) << "the first scan did not end";
    AppModel& app = *opened;
    // Where the rows lie, as the page lays them out in its 560-point column.
    auto face = [](float size, bool semibold) {
        return ui::Fonts::face(ui::style(size, semibold ? Weight::semibold : Weight::regular), size);
    };
    const float left = (1280 - 560) / 2 + 26, wrap = 560 - 52;
    auto rows = screens::EmptyLibrary::rows(false, "", h.f.documents().string());
    float y = 44 + 26, romsY = -1, pillsY = -1;  // the column's padding under the top bar
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.kind == screens::EmptyLibrary::Kind::buttons) {
            pillsY = y;
            break;
        }
        if (row.bold == "ROMs") romsY = y;
        // 14 points between the column's rows, 10 between the instructions' lines.
        y += face(float(row.size), row.semibold)->CalcTextSizeA(float(row.size), 1e6f, wrap, row.text.c_str()).y +
             float(screens::EmptyLibrary::gap(row.kind, rows[r + 1].kind));
    }
    ASSERT_GT(romsY, 0);
    ImFont* pillFace = face(15, true);
    float lookAgain = pillFace->CalcTextSizeA(15, 1e6f, 0, "Look Again").x + 32;
    float help = pillFace->CalcTextSizeA(15, 1e6f, 0, "How to Add Games").x + 32;
    float pills = 640 - (lookAgain + 12 + help) / 2;

    // The unfilled pill: the raised fill, its title in the text colour, no accent.
    int hx0 = int(pills + lookAgain + 12), hx1 = int(pills + lookAgain + 12 + help), py0 = int(pillsY), py1 = int(pillsY + 34);
    uint32_t raised = Palette::colour(Palette::Role::highlight, app.look());
    EXPECT_GT(countColour(h, hx0, py0, hx1, py1, raised), int(help * 34 / 2)) << "raised fill";
    EXPECT_GT(countColour(h, hx0, py0, hx1, py1, Palette::text()), 40) << "its title in the text colour";
    EXPECT_EQ(countColour(h, hx0, py0, hx1, py1, Palette::accent()), 0) << "no accent outline or text";
    EXPECT_GT(countColour(h, int(pills), py0, int(pills + lookAgain), py1, Palette::accent()), int(lookAgain * 34 / 2))
        << "the filled pill keeps the accent";

    // The title is centred in the window: as much of its ink either side of the middle.
    int titleLeft = countColour(h, 0, 44 + 26, 640, 44 + 26 + 26, Palette::text());
    int titleRight = countColour(h, 640, 44 + 26, 1280, 44 + 26 + 26, Palette::text());
    EXPECT_GT(titleLeft, 30);
    EXPECT_NEAR(double(titleLeft) / (titleLeft + titleRight), 0.5, 0.12) << "the column is centred";
    EXPECT_EQ(countColour(h, 0, 44, int(left) - 4, 720, Palette::text()), 0) << "nothing left of the column";

    // "ROMs" in bold reaches past where the regular word would end: there its comma sits
    // below the letters' middle, so the letters' middle band there is bold ink only.
    float regular = face(15, false)->CalcTextSizeA(15, 1e6f, 0, "ROMs").x;
    float bold = face(15, true)->CalcTextSizeA(15, 1e6f, 0, "ROMs").x;
    ASSERT_GE(bold - regular, 4) << "the faces differ enough to tell";
    int band0 = int(romsY) + 4, band1 = int(romsY) + 11;
    auto light = [&](int x0, int x1) {
        int w = 0, hh = 0, n = 0;
        auto px = h.window->readPixels(w, hh);
        for (int yy = band0; yy < band1; ++yy)
            for (int x = x0; x < x1; ++x) {
                uint32_t p = px[size_t(yy) * w + x];
                if (((p >> 16) & 0xFF) > 140 && ((p >> 8) & 0xFF) > 140 && (p & 0xFF) > 140) ++n;
            }
        return n;
    };
    EXPECT_GT(light(int(left + regular + 1), int(left + bold - 1)), 3) << "the run's ink where a regular word has its gap";
    EXPECT_GT(light(int(left), int(left + regular)), 20) << "the row is where it was looked for";
}

// In a short window the empty library's page scrolls: the pills come into view.
TEST(BrowsingWindow, EmptyLibraryScrollsInAShortWindow) {
    Harness h("browse-empty-short", {"vantile"}, 900, 320);
    SKIP_WITHOUT_WINDOW(h);
    ASSERT_NE(openEmptyLibrary(h), nullptr) << "the first scan did not end";
    auto pills = [&] { return countColour(h, 0, 44, 900, 320 - 44, Palette::accent()); };
    int before = pills();
    SDL_WarpMouseInWindow(h.window->sdlWindow(), 450, 150);
    for (int i = 0; i < 12; ++i) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(h.window->sdlWindow());
        e.wheel.y = -1;
        SDL_PushEvent(&e);
        h.frames(1);
    }
    h.frames(2);
    h.shot("browse-empty-short-scrolled");
    EXPECT_GT(pills(), before + 1500) << "the filled pill scrolled into view";
    EXPECT_EQ(countColour(h, 0, 0, 900, 44, Palette::accent()), 0) << "the page stays under the top bar";
}

// Games of eight systems on a set-up app, pictures and logos made by the test.
struct Stocked {
    Harness h;
    // `more`: further game files beside the eight.
    explicit Stocked(const std::string& name, int width = 1280, int height = 800, std::vector<std::string> more = {})
        : h(name, {"vantile"}, width, height) {
        if (!h.window) return;
        h.f.defaults.set("Setup Done", true);
        auto roms = h.f.roms->url();
        std::vector<std::string> files = {"nes/Alpha.nes",    "nes/Beta.nes",  "snes/Gamma.sfc", "megadrive/Delta.md",
                                          "gb/Epsilon.gb",    "gba/Zeta.gba",  "pcengine/Eta.pce",
                                          "mastersystem/Theta.sms"};
        files.insert(files.end(), more.begin(), more.end());
        for (const auto& file : files) {
            std::filesystem::create_directories((roms / file).parent_path());
            std::ofstream(roms / file, std::ios::binary) << std::string(32768, '\0');
        }
        writeLogos(h.f.root / "labels");
        auto env = h.f.environment();
        env.clock = [this] { return h.f.clock; };
        h.f.model = std::make_unique<AppModel>(env);
        h.f.model->selectedShelfID = std::optional<std::string>("snes");
        h.root = std::make_unique<ui::RootView>(*h.f.model, std::vector<std::string>{"vantile"});
        ui::addBrowsingPages(*h.root, *h.f.model, fixturePictures());
    }
    ~Stocked() { Logos::setFolder({}); }
};

TEST(BrowsingWindow, HomeInEveryThemeWithPicturesAndLogosAtTwoSizes) {
    Stocked s("browse-themes");
    Harness& h = s.h;
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.app();
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 8 && !app.library().scanning(); }));
    for (auto [w, hh] : {std::pair{1280, 800}, {390, 844}}) {
        h.resize(w, hh);
        for (auto theme : allSystemThemes()) {
            app.systemTheme = theme;
            h.frames(4);
            h.until([&] { return platform::mainExecutor().empty(); });
            h.frames(4);  // the pictures landed; the backdrop's fade is over (the app clock moves)
            h.f.clock += 1;
            h.frames(2);
            h.shot("home-" + rawValue(theme) + "-" + std::to_string(w) + "x" + std::to_string(hh));
            if (theme == SystemTheme::line && w == 1280) {
                EXPECT_GT(countColour(h, 0, 44, w, 500, kPhotoBody), 500) << "the console photo in the about panel";
            }
            if (theme == SystemTheme::grid && w == 1280) {
                EXPECT_GT(countColour(h, 0, 44, w, 700, kLogoInk), 200) << "the logos' letters on the cards";
            }
        }
    }
    EXPECT_EQ(app.selectedShelfID(), std::optional<std::string>("snes"));
}

// The grid at 960 × 600: the cards stand in the area between the top bar and the
// footer; the footer's caption is not drawn over a card, and no card's name strip lies
// under the footer, however far the grid is scrolled.
TEST(BrowsingWindow, TheGridAt960x600KeepsItsCardsBetweenTheBars) {
    // Thirty shelves: five rows of cards, more than the window holds.
    std::vector<std::string> more;
    for (const auto& system : library::GameSystem::all()) {
        if (more.size() == 21) break;
        static const std::set<std::string> stocked = {"nes", "snes", "megadrive", "gb", "gba", "pcengine", "mastersystem"};
        if (stocked.count(system.folders.front()) || system.extensions.empty()) continue;
        more.push_back(system.folders.front() + "/Game." + system.extensions.front());
    }
    Stocked s("browse-grid-960", 960, 600, more);
    Harness& h = s.h;
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.app();
    ASSERT_TRUE(h.until([&] { return !app.library().scanning() && app.library().gameCount() >= 8 + 15; }));
    app.systemTheme = SystemTheme::grid;
    app.selectedShelfID = std::optional<std::string>("all");
    h.frames(4);
    h.until([&] { return platform::mainExecutor().empty(); });
    h.frames(4);
    h.f.clock += 1;
    h.frames(2);
    h.shot("home-grid-960x600");
    // The footer band, between the grid and the bottom bar.
    const int footerTop = 600 - 44 - 44, footerBottom = 600 - 44;
    auto cardPixels = [&](int y0, int y1) {
        int w = 0, hh = 0, n = 0;
        auto px = h.window->readPixels(w, hh);
        for (int y = std::max(0, y0); y < std::min(hh, y1); ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t c = px[size_t(y) * w + x];
                int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                n += r > 150 && b > 150 && g < 90;  // the cards' magenta pictures, the backdrop is dark
            }
        return n;
    };
    EXPECT_GT(cardPixels(44, footerTop), 1000) << "no cards drawn";
    EXPECT_EQ(cardPixels(footerTop, footerBottom), 0) << "cards drawn under the footer's caption";

    // The last row selected: the grid scrolls until its names stand clear of the footer.
    // Down moves by the grid's whole row of seven.
    EXPECT_EQ(app.systemGridColumns, 7);
    for (int i = 0; i < 6; ++i) h.key(SDL_SCANCODE_DOWN);
    h.frames(30);
    h.shot("home-grid-960x600-last-row");
    const uint32_t strip = Palette::chip();
    EXPECT_GT(countColour(h, 0, 44, 960, footerTop, strip), 1000) << "the selected card's name strip is not shown";
    EXPECT_EQ(countColour(h, 0, footerTop, 960, footerBottom, strip), 0) << "the last row's names are under the footer";
    EXPECT_EQ(cardPixels(footerTop, footerBottom), 0);
}

// The root view drawn without a window, the mouse set by hand: clicks reach the home
// screen's cards, hints and empty-library buttons through the page's buttons. (A
// window's mouse is the display's own pointer, shared with other tests' windows.)
struct Headless {
    platform::MemorySecretStore secrets;
    ModelFixture f;
    ImGuiContext* context = nullptr;
    std::unique_ptr<ui::RootView> root;

    // `files`: empty game files laid in the ROM folder before the app starts.
    explicit Headless(const std::string& name, std::vector<std::string> files = {}) : f(name) {
        platform::Keychain::use(&secrets);
        f.defaults.set("Setup Done", true);
        for (const auto& file : files) {
            auto path = f.roms->url() / file;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << std::string(32768, '\0');
        }
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60;
        ui::Fonts::install();
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        auto env = f.environment();
        env.clock = [this] { return f.clock; };
        f.model = std::make_unique<AppModel>(env);
        root = std::make_unique<ui::RootView>(*f.model, std::vector<std::string>{"vantile"});
        // No pictures: nothing is drawn that needs a GL context.
        ui::addBrowsingPages(*root, *f.model, screens::PictureSources{});
    }
    ~Headless() {
        root.reset();
        f.model.reset();
        ImGui::DestroyContext(context);
        platform::Keychain::use(nullptr);
    }
    void step() {
        platform::mainExecutor().drain();
        f.main.drain();
        f.clock += 1.0 / 60;
        f.model->menuInput().tick();
        ImGui::NewFrame();
        root->drawHeadless(1280, 800);
        ImGui::Render();
    }
    // `n` passes, then more until a cross-fade between screens has ended.
    void frames(int n) {
        for (int i = 0; i < n; ++i) step();
        vantile::test::waitUntil([&] { return !root->fading() || (step(), false); }, std::chrono::milliseconds(0));
    }
    // Frames until `done` holds (background work finishing); gives up when it is stuck.
    template <typename P>
    bool until(P done) {
        return vantile::test::waitUntil([&] { return done() || (frames(1), false); }, std::chrono::milliseconds(1));
    }
    void click(double x, double y) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(float(x), float(y));
        frames(1);
        io.MouseDown[0] = true;
        frames(1);
        io.MouseDown[0] = false;
        frames(2);
    }
};

TEST(BrowsingWindow, ClicksSelectOpenAndTurnTheTheme) {
    Headless h("browse-clicks", {"nes/Alpha.nes", "snes/Gamma.sfc", "gb/Epsilon.gb"});
    AppModel& app = *h.f.model;
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 3 && !app.library().scanning(); }));
    app.systemTheme = SystemTheme::line;
    app.selectedShelfID = std::optional<std::string>("all");
    h.frames(3);
    // The line layout: the selected tile stands at the margin, the next one after it.
    auto sizes = screens::LineLayout::sizes(1280, 800 - 88, false);
    double rowTop = 44 + sizes.panel + (sizes.row - sizes.tileHeight) / 2;
    double midY = rowTop + sizes.tileHeight / 2;
    h.click(sizes.margin + sizes.tile * 1.5 + screens::LineLayout::kSpacing, midY);
    EXPECT_EQ(app.selectedShelfID(), std::optional<std::string>("favorites")) << "a side tile is selected";
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
    h.frames(20);  // the row glides the chosen tile to the middle
    h.click(sizes.margin + sizes.tile / 2, midY);
    EXPECT_EQ(app.screen().kind, Screen::Kind::games) << "the middle tile opens";
    EXPECT_EQ(app.screen().shelf.id, "favorites");
    app.pop();
    h.frames(3);

    // The bottom bar's hints stand right to left: Settings, then Theme.
    auto width = [](const std::string& t, float size) { return ImGui::GetFont()->CalcTextSizeA(size, 1e6f, 0, t.c_str()).x; };
    float settings = width("Settings", 14), select = std::max(22.0f, width(glyphText(Glyph::select, false), 12) + 12);
    SystemTheme before = app.systemTheme();
    h.click(1280 - 16 - settings - select - 6 - 18 - width("Theme", 14) / 2, 800 - 22);
    EXPECT_NE(app.systemTheme(), before) << "the Theme hint";
    h.click(1280 - 16 - settings / 2, 800 - 22);
    EXPECT_EQ(app.screen(), Screen::settings()) << "the Settings hint";
}

// A double-click on a side tile: the first click selects it and the row slides it to the
// middle, another tile slides under the pointer, and the second click opens the shelf
// the first one selected. Later single clicks keep the rule of select, then open.
TEST(BrowsingWindow, TheSecondClickOfADoubleClickOpensTheShelfTheFirstSelected) {
    Headless h("browse-double-click", {"nes/Alpha.nes", "snes/Gamma.sfc", "gb/Epsilon.gb"});
    AppModel& app = *h.f.model;
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 3 && !app.library().scanning(); }));
    app.systemTheme = SystemTheme::line;
    app.selectedShelfID = std::optional<std::string>("all");
    h.frames(30);
    // The right part of the tile beside the selected one, at rest.
    auto sizes = screens::LineLayout::sizes(1280, 800 - 88, false);
    double y = 44 + sizes.panel + (sizes.row - sizes.tileHeight) / 2 + sizes.tileHeight / 2;
    double x = sizes.margin + sizes.tile * 1.8 + screens::LineLayout::kSpacing;
    h.click(x, y);
    h.frames(6);
    h.click(x, y);  // 10 frames of 1/60 s after the first: a double-click
    EXPECT_EQ(app.screen().kind, Screen::Kind::games) << "the second click opened nothing";
    EXPECT_EQ(app.screen().shelf.id, "favorites");
    if (app.screen().kind == Screen::Kind::games) app.pop();
    h.frames(30);

    // Two single clicks apart: the first selects, the second selects the tile that has
    // slid under the pointer since.
    ASSERT_EQ(app.selectedShelfID(), std::optional<std::string>("favorites"));
    h.click(x, y);
    h.frames(30);
    const auto first = app.selectedShelfID();
    EXPECT_NE(first, std::optional<std::string>("favorites"));
    h.click(x, y);
    h.frames(30);
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()}) << "a late second click opened a shelf";
    EXPECT_NE(app.selectedShelfID(), first);
}

TEST(BrowsingWindow, AFingerDragsThePlaylistsListAndOpensNothing) {
    Headless h("browse-playlists-drag");
    AppModel& app = *h.f.model;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(app.library().createPlaylist("List " + std::to_string(100 + i), std::nullopt));
    app.push(Screen::playlists());
    h.frames(3);
    const float row = screens::ui::PlaylistsScreenView::kRowHeight;
    const float x = 300, y = ui::kTopBarHeight + row * 2 + row / 2;  // the third row at rest
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    h.frames(1);
    io.MouseDown[0] = true;
    h.frames(1);
    for (int k = 1; k <= 10; ++k) {  // five rows up
        io.MousePos = ImVec2(x, y - row / 2 * float(k));
        h.frames(1);
    }
    io.MouseDown[0] = false;
    h.frames(2);
    EXPECT_EQ(app.stack(), (std::vector<Screen>{Screen::systems(), Screen::playlists()})) << "a drag is no tap";
    // The row under the same point is now five further down the list.
    h.click(x, y);
    ASSERT_EQ(app.screen().kind, Screen::Kind::games);
    EXPECT_EQ(app.screen().shelf.id, "playlist:" + app.library().playlists()[6].id);
}

TEST(BrowsingWindow, EmptyLibraryButtonsByClick) {
    Headless h("browse-empty-clicks");
    AppModel& app = *h.f.model;
    ASSERT_TRUE(h.until([&] { return !app.library().scanning(); }));
    h.frames(3);
    // The rows of the empty library, then its two pills: "Look Again", "How to Add Games".
    auto rows = screens::EmptyLibrary::rows(false, "", h.f.documents().string());
    double y = 44 + 40;
    auto font = ImGui::GetFont();
    for (const auto& row : rows) {
        if (row.kind == screens::EmptyLibrary::Kind::buttons) break;
        y += font->CalcTextSizeA(float(row.size), 1e6f, float(560 - 52), row.text.c_str()).y + 12;
    }
    // The pills, semibold, centred side by side in the window.
    ImFont* pillFace = ui::Fonts::face(ui::style(15, Weight::semibold), 15);
    float lookAgain = pillFace->CalcTextSizeA(15, 1e6f, 0, "Look Again").x + 32;
    float help = pillFace->CalcTextSizeA(15, 1e6f, 0, "How to Add Games").x + 32;
    float pills = 640 - (lookAgain + 12 + help) / 2;
    auto press = [&](SDL_Scancode key) {
        app.menuInput().key(key, true);
        app.menuInput().key(key, false);
        h.frames(2);
    };
    // The help page takes the screen: the Theme command no longer reaches the home screen.
    h.click(pills + lookAgain + 12 + 40, y + 17);
    SystemTheme theme = app.systemTheme();
    press(SDL_SCANCODE_S);
    EXPECT_EQ(app.systemTheme(), theme) << "the help page is open";
    press(SDL_SCANCODE_BACKSPACE);
    press(SDL_SCANCODE_S);
    EXPECT_NE(app.systemTheme(), theme) << "the help page closed";
    app.systemTheme = theme;
    h.frames(2);

    // A game copied in, then "Look Again" finds it.
    auto nes = h.f.roms->url() / "nes";
    std::filesystem::create_directories(nes);
    std::ofstream(nes / "Alpha.nes", std::ios::binary) << std::string(32768, '\0');
    h.click(pills + lookAgain / 2, y + 17);
    EXPECT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); })) << "Look Again";
}

#ifdef VANTILE_NES_DEMO
// The whole app from an empty documents and config folder: the wizard picks the folder
// with the NES demo, home shows its shelf, the theme turns, the demo is played and left,
// and a restart comes back on the same theme and shelf. Once by keyboard, once by a
// controller only; a picture at each step.
enum class Command { up, down, left, right, confirm, back, theme, options, next };

void press(Harness& h, bool controller, Command c, int times = 1) {
    for (int i = 0; i < times; ++i) {
        if (!controller) {
            static const std::map<Command, SDL_Scancode> keys = {
                {Command::up, SDL_SCANCODE_UP},         {Command::down, SDL_SCANCODE_DOWN},
                {Command::left, SDL_SCANCODE_LEFT},     {Command::right, SDL_SCANCODE_RIGHT},
                {Command::confirm, SDL_SCANCODE_RETURN}, {Command::back, SDL_SCANCODE_BACKSPACE},
                {Command::theme, SDL_SCANCODE_S},       {Command::options, SDL_SCANCODE_TAB},
                {Command::next, SDL_SCANCODE_W}};
            h.key(keys.at(c));
            continue;
        }
        h.pad([c](platform::Gamepad& p) {
            switch (c) {
            case Command::up: p.dpadUp = true; break;
            case Command::down: p.dpadDown = true; break;
            case Command::left: p.dpadLeft = true; break;
            case Command::right: p.dpadRight = true; break;
            case Command::confirm: p.buttonA = true; break;
            case Command::back: p.buttonB = true; break;
            case Command::theme: p.buttonY = true; break;
            case Command::options: p.buttonMenu = true; break;
            case Command::next: p.rightShoulder = true; break;
            }
        });
    }
}

void wholeApp(bool controller) {
    std::string way = controller ? "controller" : "keyboard";
    Harness h("whole-" + way);
    SKIP_WITHOUT_WINDOW(h);
    auto games = h.f.root / "games";
    std::filesystem::create_directories(games / "nes");
    std::filesystem::copy_file(VANTILE_NES_DEMO, games / "nes" / "Vantile Demo.nes");
    setenv("HOME", h.f.root.c_str(), 1);  // the folder browser's first place
    auto start = [&] {
        auto env = h.f.environment();
        env.makeSession = [](BuiltInSystem s, const std::string& name, const std::string& path) {
            return session::GameLauncher::makeSession(s, name, path);
        };
        env.clock = [&h] { return h.f.clock; };
        h.root.reset();
        h.f.model = std::make_unique<AppModel>(env);
        h.root = std::make_unique<ui::RootView>(*h.f.model, std::vector<std::string>{"vantile"});
        ui::addBrowsingPages(*h.root, *h.f.model, fixturePictures());
        h.frames(3);
        return std::ref(*h.f.model);
    };
    int step = 0;
    auto shot = [&](const std::string& what) {
        h.shot("whole-" + way + "-" + (step < 10 ? "0" : "") + std::to_string(step) + "-" + what);
        ++step;
    };
    AppModel& app = start();
    ASSERT_EQ(app.stack(), (std::vector<Screen>{Screen::systems(), Screen::wizard()})) << "vantile opens the wizard";
    shot("wizard");

    press(h, controller, Command::down);
    press(h, controller, Command::confirm);  // Choose a folder…
    shot("folder-browser");
    press(h, controller, Command::next);  // the first place: home
    int at = rowIndex(h.f.root, "games");
    ASSERT_GE(at, 0);
    press(h, controller, Command::down, at);
    press(h, controller, Command::confirm);  // into "games"
    shot("folder-games");
    press(h, controller, Command::options);  // choose the folder shown
    ASSERT_EQ(app.roms().url(), games);
    shot("wizard-bios");
    press(h, controller, Command::down, 2);
    press(h, controller, Command::confirm);  // Later
    shot("wizard-pictures");
    press(h, controller, Command::confirm);  // Continue
    shot("wizard-summary");
    press(h, controller, Command::confirm);  // Start
    ASSERT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    h.frames(3);
    for (int i = 0; i < 12 && app.selectedShelfID() != std::optional<std::string>("nes"); ++i)
        press(h, controller, Command::right);
    ASSERT_EQ(app.selectedShelfID(), std::optional<std::string>("nes"));
    shot("home-nes");

    press(h, controller, Command::theme);
    SystemTheme chosen = app.systemTheme();
    EXPECT_EQ(chosen, SystemTheme::grid);
    shot("theme-toast");
    press(h, controller, Command::confirm);
    ASSERT_EQ(app.screen().kind, Screen::Kind::games);
    EXPECT_EQ(app.screen().shelf.id, "nes");
    shot("games");
    press(h, controller, Command::confirm);
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr; }));
    h.frames(20);
    shot("playing");

    ASSERT_NE(h.root->gameScreen(), nullptr);
    if (controller) {
        // Start and select held together open the game's menu.
        platform::Gamepad held;
        held.id = 77;
        held.buttonMenu = true;
        held.buttonOptions = true;
        platform::GameControllers::shared().setForTesting({held});
        ASSERT_TRUE(h.until([&] { return app.gameMenuOpen(); }));
        platform::Gamepad released;
        released.id = 77;
        released.buttonOptions = false;
        platform::GameControllers::shared().setForTesting({released});
        h.frames(3);
    } else {
        // The keyboard has no key of its own for the game's menu: the picture's menu does.
        h.root->gameScreen()->openMenu();
        h.frames(3);
    }
    ASSERT_TRUE(app.gameMenuOpen());
    shot("game-menu");
    press(h, controller, Command::right, 8);
    press(h, controller, Command::confirm);  // Quit, the menu's last entry
    ASSERT_TRUE(h.until([&] { return app.session() == nullptr; }));
    h.frames(3);
    ASSERT_EQ(app.screen().kind, Screen::Kind::games) << "back on the games screen";
    shot("games-again");
    press(h, controller, Command::back);
    EXPECT_EQ(app.stack(), std::vector<Screen>{Screen::systems()});
    EXPECT_EQ(app.selectedShelfID(), std::optional<std::string>("nes")) << "home on the same shelf";
    shot("home-again");

    // A new model and root view on the same folders: the theme and the shelf are back.
    AppModel& again = start();
    ASSERT_TRUE(h.until([&] { return again.library().gameCount() == 1 && !again.library().scanning(); }));
    EXPECT_EQ(again.stack(), std::vector<Screen>{Screen::systems()}) << "no wizard once set up";
    EXPECT_EQ(again.systemTheme(), chosen);
    EXPECT_EQ(again.selectedShelfID(), std::optional<std::string>("nes"));
    press(h, controller, Command::confirm);
    EXPECT_EQ(again.screen().shelf.id, "nes") << "the restored shelf is the one selected";
    shot("restarted");
}

TEST(BrowsingWindow, WholeAppByKeyboardLong) { wholeApp(false); }
TEST(BrowsingWindow, WholeAppByControllerLong) { wholeApp(true); }
#endif
