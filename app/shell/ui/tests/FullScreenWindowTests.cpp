// F11 and Alt+Enter on a display whose window manager does not carry a full-screen
// request out (none at all, as under Xvfb): the program keeps drawing to the window it
// really has, and the keys pressed again leave everything as it was.
#include "ShellHarness.hpp"

#include "XWindowSize.hpp"

#include <fstream>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;

namespace {

constexpr int kWidth = 800, kHeight = 500;

// The last frame less the top bar's clock (its right end moves with the minutes).
std::vector<uint32_t> withoutClock(Harness& h) {
    int w = 0, hh = 0;
    auto px = h.window->readPixels(w, hh);
    for (int y = 0; y < std::min(hh, 60); ++y)
        for (int x = w * 3 / 4; x < w; ++x) px[size_t(y) * w + x] = 0;
    return px;
}

std::vector<uint32_t> settledPicture(Harness& h) {
    return h.atRest([&] { return withoutClock(h); });
}

// Each full-screen key twice: the picture after each press is the one before.
void keysTwiceKeepThePicture(Harness& h, const std::string& where) {
    auto before = settledPicture(h);
    int w = 0, hh = 0;
    h.window->readPixels(w, hh);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(hh, kHeight);
    struct Key {
        const char* name;
        SDL_Scancode code;
        Uint16 mod;
    };
    for (Key key : {Key{"F11", SDL_SCANCODE_F11, KMOD_NONE}, Key{"Alt+Enter", SDL_SCANCODE_RETURN, KMOD_LALT}}) {
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(where + ", " + key.name + " pressed " + std::to_string(time) + (time == 1 ? " time" : " times"));
            h.key(key.code, 1, key.mod);
            h.frames(3);
            int xw = 0, xh = 0;
            if (!xWindowSize(h.window->sdlWindow(), xw, xh)) GTEST_SKIP() << "no X server to ask for the window's size";
            if (xw != kWidth || xh != kHeight)
                GTEST_SKIP() << "a window manager filled the screen: this display carries the request out";
            EXPECT_EQ(h.window->width(), kWidth);
            EXPECT_EQ(h.window->height(), kHeight);
            EXPECT_EQ(h.window->fullScreen(), time == 1);
            auto now = settledPicture(h);
            h.window->readPixels(w, hh);
            EXPECT_EQ(w, kWidth);
            EXPECT_EQ(hh, kHeight);
            EXPECT_TRUE(now == before) << "the picture moved or was cut";
            if (now != before) h.shot("full-screen-" + where + "-" + key.name + "-" + std::to_string(time));
        }
    }
}

}  // namespace

TEST(FullScreenWindow, KeysPressedTwiceLeaveTheHomeScreenAsItWas) {
    Harness h("full-screen-home", {"vantile"}, kWidth, kHeight);
    SKIP_WITHOUT_WINDOW(h);
    h.layOutOneGame();
    AppModel& app = h.open({"vantile"}, false);
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    h.until([&] { return h.f.pool.waitIdle(), true; });
    keysTwiceKeepThePicture(h, "home");
}

#ifdef VANTILE_NES_DEMO
TEST(FullScreenWindow, KeysPressedTwiceLeaveTheGamePictureAsItWas) {
    Harness h("full-screen-game", {"vantile"}, kWidth, kHeight);
    SKIP_WITHOUT_WINDOW(h);
    h.f.defaults.set("Setup Done", true);
    std::filesystem::create_directories(h.f.documents() / "ROMs" / "nes");
    std::filesystem::copy_file(VANTILE_NES_DEMO, h.f.documents() / "ROMs" / "nes" / "Full Screen Demo.nes");
    AppModel& app = h.open();
    ASSERT_TRUE(h.until([&] { return app.library().gameCount() == 1 && !app.library().scanning(); }));
    app.launch(app.library().allGames().front());
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr; }));
    // A still picture: the game stopped once it has drawn a few frames.
    vantile::test::waitOnProgress([&] { return app.session()->emulatedFrames() > 30 || (h.frames(1), false); },
                                  [&] { return app.session()->emulatedFrames(); }, 600, std::chrono::milliseconds(100));
    app.session()->setPaused(true);
    h.frames(5);
    keysTwiceKeepThePicture(h, "game");
    app.end();
}
#endif
