/*
 * Checks the picture's geometry and uniform block by arithmetic, then draws real frames and
 * compares pixels read back from the window. The drawing tests share one window and GL context,
 * opened once for the suite, while each test gets its own frame source. A test publishes a
 * picture, renders it through a view and looks at chosen pixels. Most looks are tested one effect
 * at a time with unsmoothed pixels, so the expected colour can be worked out by hand. Without a
 * window the drawing tests are skipped and the geometry tests still run.
 */
#include "app/session/ui/GameGLView.hpp"

#include "app/session/ui/tests/GLTestWindow.hpp"
#include "emukit/PNG.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <cmath>
#include <cstddef>
#include <filesystem>

using namespace vantile;
using namespace vantile::session;

namespace {

// The whole factor of 4 lets a test name the exact window pixels that belong to a source pixel.
// Changing either size breaks the coordinates used below.
constexpr int kW = 1024, kH = 960;  // 256 x 240 source pixels at 4 x 4 each

// Pixels are 0xAARRGGBB, both in the pictures published and in those read back.
uint8_t red(uint32_t p) { return (p >> 16) & 0xFF; }
uint8_t green(uint32_t p) { return (p >> 8) & 0xFF; }
uint8_t blue(uint32_t p) { return p & 0xFF; }

std::vector<uint32_t> flat(int w, int h, uint32_t colour) { return std::vector<uint32_t>(size_t(w) * h, colour); }

// The fixed test picture: colour bars over a grey ramp, a white frame and checkerboard.
std::vector<uint32_t> testPicture(int w, int h) {
    static const uint32_t bars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                     0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
    std::vector<uint32_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c;
            // At a width of 256 each bar is 32 pixels wide; x 255 gives index 7, the last one.
            if (y < h / 2) c = bars[x * 8 / w];
            else if (y < h * 3 / 4) {
                // At a width of 256 the grey equals x and runs over the full 0 to 255. The width
                // must be above 1, or this divides by zero.
                uint32_t v = uint32_t(x * 255 / (w - 1));
                c = 0xFF000000 | v << 16 | v << 8 | v;
            } else c = ((x / 8 + y / 8) & 1) ? 0xFFFFFFFF : 0xFF202020;
            // The frame comes last, so it covers the edges of all three bands.
            if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) c = 0xFFFFFFFF;
            p[size_t(y) * w + x] = c;
        }
    return p;
}

std::filesystem::path outputFolder() {
    // The folder is a macro that the build has to define.
    std::filesystem::path folder = VANTILE_TEST_OUTPUT;
    std::filesystem::create_directories(folder);
    return folder;
}

class GameGLViewTest : public ::testing::Test {
protected:
    // The window is kept as a raw static pointer because it spans the whole suite;
    // TearDownTestSuite deletes it. If opening fails it stays null and why_ holds the reason for
    // the skip.
    static void SetUpTestSuite() { window_ = gltest::openTestWindow(kW, kH, why_).release(); }
    static void TearDownTestSuite() {
        delete window_;
        window_ = nullptr;
    }
    void SetUp() override {
        if (!window_) GTEST_SKIP() << why_;
        // The pixel tests use kW as the row length, so a drawable of another size would make them
        // read the wrong places. A failure here keeps the test body from running.
        ASSERT_EQ(window_->drawableWidth(), kW);
        ASSERT_EQ(window_->drawableHeight(), kH);
    }

    // Publishes `picture` (unless empty), draws one frame and reads the window back.
    std::vector<uint32_t> draw(GameGLView& view, const std::vector<uint32_t>& picture, int w, int h,
                               double aspect = 1.0) {
        // An empty picture means a tick without a new frame: nothing is published, yet the view
        // still renders.
        if (!picture.empty()) frames_.publish(picture.data(), w, h, aspect);
        view.render({0, 0, float(kW), float(kH)}, kH);
        int rw = 0, rh = 0;
        return window_->readPixels(rw, rh);
    }
    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y) * kW + x]; }

    static void save(const std::vector<uint32_t>& pixels, const std::string& name) {
        auto png = PNG::encode(pixels.data(), kW, kH);
        // A failed assertion leaves only this helper; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(platform::writeFileAtomically(outputFolder() / name, png));
    }

    static platform::Window* window_;
    static std::string why_;
    // Each test has a new fixture object, so it starts with nothing published. Views made one
    // after another within a test share this source.
    VideoFrameSource frames_;
};
platform::Window* GameGLViewTest::window_ = nullptr;
std::string GameGLViewTest::why_;

// Builds a look with one effect set and the rest at their defaults, so a changed pixel can be
// traced to that effect.
DisplayLook only(float DisplayLook::*field, float value) {
    DisplayLook look;
    look.*field = value;
    return look;
}

}  // namespace

TEST(GameGLViewGeometry, PictureIsFittedWholeAndCentred) {
    // The picture is exactly a quarter of the drawable in both directions, so no bars remain.
    PixelRect r = fittedPicture(256, 240, 1024, 960, 1.0f);
    EXPECT_EQ(r, (PixelRect{0, 0, 1024, 960}));
    r = fittedPicture(256, 240, 1280, 800, 8.0f / 7.0f);
    EXPECT_FLOAT_EQ(r.height, 800);
    // The height limits the scale: 800 / 240 is 3.33, which makes the width 256 * 3.33 * 8 / 7,
    // about 975.2.
    EXPECT_NEAR(r.width, 800.0 / 240 * 256 * 8 / 7, 0.01);
    // The left edge is rounded to a whole pixel: half of the remaining 304.8 is 152.4, which gives
    // 152.
    EXPECT_EQ(r.x, std::round((1280 - r.width) / 2));
    // A tall picture on a wide drawable: bars left and right.
    r = fittedPicture(224, 288, 1000, 500, 1.0f);
    // The scale is 500 / 288, so the picture is about 389 wide and leaves about 306 on each side.
    EXPECT_FLOAT_EQ(r.height, 500);
    EXPECT_EQ(r.y, 0);
    EXPECT_GT(r.x, 0);
}

TEST(GameGLViewGeometry, UniformBlockLayoutAndPlainLook) {
    // The offsets are fixed because the shader reads this block by position. A field added or
    // moved in the struct alone would shift what the shader sees.
    EXPECT_EQ(offsetof(VideoUniforms, smoothing), 32u);
    EXPECT_EQ(offsetof(VideoUniforms, tint), 44u);
    EXPECT_EQ(offsetof(VideoUniforms, curvature), 48u);
    EXPECT_EQ(offsetof(VideoUniforms, lcdGrid), 92u);
    EXPECT_EQ(offsetof(VideoUniforms, corner), 96u);

    VideoUniforms plain = makeUniforms(256, 240, 1024, 960, 1.0, VideoSmoothing::smooth, 7, std::nullopt);
    EXPECT_EQ(plain.smoothing, 2u);
    EXPECT_EQ(plain.frameCounter, 7u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&plain);
    // With no look given, every byte from 40 on must be zero, tint and the later look fields
    // included. Going byte by byte also covers fields that have no check of their own.
    for (size_t i = 40; i < sizeof plain; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;

    VideoUniforms gb = makeUniforms(160, 144, 640, 576, 1.0, VideoSmoothing::sharp, 1,
                                    DisplayLook::period(BuiltInSystem::gameboy));
    EXPECT_EQ(gb.lookOn, 1u);
    // The Game Boy's green tint goes to the shader as its raw value, 1.
    EXPECT_EQ(gb.tint, 1u);
    EXPECT_FLOAT_EQ(gb.lcdGrid, 0.35f);
    EXPECT_EQ(gb.reserved, 0.0f);
}

TEST_F(GameGLViewTest, NothingIsDrawnBeforeTheFirstPicture) {
    GameGLView view(frames_);
    ASSERT_TRUE(view.ready());
    // The window is made red first, so a black result proves that render clears it even without a
    // picture.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto pixels = draw(view, {}, 0, 0);
    EXPECT_EQ(at(pixels, kW / 2, kH / 2), 0xFF000000u);  // cleared to black, no picture
    // A render with no picture does not count. Once a picture has been shown, ticks without a new
    // one do count, as the persistence test checks.
    EXPECT_EQ(view.frameCounter(), 0u);
}

TEST_F(GameGLViewTest, PlainPixelsShowTheSourceExactly) {
    GameGLView view(frames_);
    view.setSmoothing(VideoSmoothing::pixels);
    auto picture = testPicture(256, 240);
    auto pixels = draw(view, picture, 256, 240);
    // Offset 2 lands inside the 4 x 4 block of each source pixel, away from its edges. Steps of 7
    // and 5 spread the samples over all bands of the picture.
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 256; x += 5)
            ASSERT_EQ(at(pixels, x * 4 + 2, y * 4 + 2), picture[size_t(y) * 256 + x]) << x << "," << y;
    save(pixels, "look-plain.png");
    EXPECT_EQ(view.drawn().width, 256);
    EXPECT_EQ(view.drawn().picture, (PixelRect{0, 0, kW, kH}));
}

// The programs are built once per context (prepare() before the first game): preparing
// leaves the window's drawing state as it was, and a view made after another one went
// away still draws with them.
TEST_F(GameGLViewTest, PreparedProgramsOutliveTheirViewsAndLeaveTheStateAlone) {
    // Unusual values, so that a reset to defaults would be noticed as well as a change.
    glViewport(3, 4, 50, 60);
    glEnable(GL_SCISSOR_TEST);
    GameGLView::prepare();
    GLint viewport[4] = {}, framebuffer = -1;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 4, 50, 60}));
    // Framebuffer 0 is the window itself; a leftover offscreen target would catch the next
    // drawing.
    EXPECT_EQ(framebuffer, 0);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // The context is shared by the suite, so a scissor test left on would clip later drawing. The
    // small viewport stays, and render must set its own for the pixels below to match.
    glDisable(GL_SCISSOR_TEST);
    auto picture = testPicture(256, 240);
    // The first view is destroyed at the end of its round, so the second round shows that the
    // programs did not go with it.
    for (int round = 0; round < 2; ++round) {
        GameGLView view(frames_);
        ASSERT_TRUE(view.ready());
        view.setSmoothing(VideoSmoothing::pixels);
        auto pixels = draw(view, picture, 256, 240);
        for (int y = 0; y < 240; y += 11)
            for (int x = 0; x < 256; x += 9)
                ASSERT_EQ(at(pixels, x * 4 + 2, y * 4 + 2), picture[size_t(y) * 256 + x]) << round << ": " << x << "," << y;
    }
}

// The picture rectangle keeps each system's pixel aspect.
TEST_F(GameGLViewTest, PictureRectangleKeepsThePixelAspect) {
    struct Case {
        const char* what;
        int w, h;
        double aspect;
    };
    const Case cases[] = {
        {"nes", 256, 240, 8.0 / 7.0},      {"snes", 256, 224, 8.0 / 7.0}, {"megadrive", 320, 224, 1.0},
        {"gameboy", 160, 144, 1.0},        {"gba", 240, 160, 1.0},         {"pcengine", 256, 232, 8.0 / 7.0},
        {"c64", 320, 200, 0.9365},         {"amiga hires", 640, 256, 0.5}, {"arcade vertical", 224, 288, 1.0},
        {"apple2", 280, 192, 1.0 / 0.857}, {"lynx", 160, 102, 1.0},        {"msx2 wide", 512, 212, 0.5},
    };
    // One view serves all the cases, so it also has to cope with a new picture size each time.
    GameGLView view(frames_);
    view.setSmoothing(VideoSmoothing::pixels);
    for (const Case& c : cases) {
        auto pixels = draw(view, flat(c.w, c.h, 0xFFFFFFFF), c.w, c.h, c.aspect);
        // The box starts inside out and grows with each pixel that is not black. If nothing is
        // drawn the width comes out as -1024 and the checks fail.
        int left = kW, right = -1, top = kH, bottom = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (at(pixels, x, y) != 0xFF000000u) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        // For nes the width is the limit: 256 * 8 / 7 is 292.6, the scale is 3.5, and the picture
        // is 1024 x 840 with its top at 60.
        PixelRect want = fittedPicture(float(c.w), float(c.h), kW, kH, float(c.aspect));
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(left, want.x, 1);
        EXPECT_NEAR(top, want.y, 1);
        // Edges may fall between pixels and be off by one, so the sizes get a little more room
        // than that.
        EXPECT_NEAR(right + 1 - left, want.width, 1.5);
        EXPECT_NEAR(bottom + 1 - top, want.height, 1.5);
        double shown = double(right + 1 - left) / (bottom + 1 - top);
        // Tested against the source numbers and not against fittedPicture, so a mistake there
        // cannot confirm itself. For nes both sides are about 1.219.
        EXPECT_NEAR(shown, c.w * c.aspect / c.h, 0.01);
    }
}

// Scanlines: the lower half of every source line is darker by the look's factor.
TEST_F(GameGLViewTest, ScanlineRowsAreDarkerByTheFactor) {
    for (BuiltInSystem s : {BuiltInSystem::nes, BuiltInSystem::laserdisc, BuiltInSystem::cdi, BuiltInSystem::x68000}) {
        float factor = DisplayLook::period(s).scanlines;
        GameGLView view(frames_);
        view.setSmoothing(VideoSmoothing::pixels);
        view.setLook(only(&DisplayLook::scanlines, factor));
        auto pixels = draw(view, flat(256, 240, 0xFFFFFFFF), 256, 240);
        SCOPED_TRACE(rawValue(s));
        for (int line : {10, 120, 200}) {
            EXPECT_EQ(green(at(pixels, 300, line * 4 + 0)), 255);
            EXPECT_EQ(green(at(pixels, 300, line * 4 + 1)), 255);
            EXPECT_NEAR(green(at(pixels, 300, line * 4 + 2)), 255 * (1 - factor), 1.5);
            EXPECT_NEAR(green(at(pixels, 300, line * 4 + 3)), 255 * (1 - factor), 1.5);
        }
    }
}

// The aperture grille keeps one primary per column and dims the others by the mask.
TEST_F(GameGLViewTest, MaskDimsTheOtherPrimaries) {
    float m = DisplayLook::period(BuiltInSystem::megadrive).mask;
    GameGLView view(frames_);
    view.setSmoothing(VideoSmoothing::pixels);
    view.setLook(only(&DisplayLook::mask, m));
    auto pixels = draw(view, flat(256, 240, 0xFFFFFFFF), 256, 240);
    double dim = 255 * (1 - m);
    // Three neighbouring columns make one red, green and blue group. 300 divides by 3, so the
    // group starts there.
    uint32_t r = at(pixels, 300, 100), g = at(pixels, 301, 100), b = at(pixels, 302, 100);
    EXPECT_EQ(red(r), 255);
    EXPECT_NEAR(green(r), dim, 1.5);
    EXPECT_EQ(green(g), 255);
    EXPECT_NEAR(blue(g), dim, 1.5);
    EXPECT_EQ(blue(b), 255);
    EXPECT_NEAR(red(b), dim, 1.5);
}

// The LCD grid: the first row and column of every source pixel are the dark gap.
TEST_F(GameGLViewTest, LCDGridDarkensTheGapsBetweenPixels) {
    for (BuiltInSystem s : {BuiltInSystem::gameboy, BuiltInSystem::gba, BuiltInSystem::wonderswan}) {
        float grid = DisplayLook::period(s).lcdGrid;
        GameGLView view(frames_);
        view.setSmoothing(VideoSmoothing::pixels);
        view.setLook(only(&DisplayLook::lcdGrid, grid));
        auto pixels = draw(view, flat(256, 240, 0xFFFFFFFF), 256, 240);
        SCOPED_TRACE(rawValue(s));
        // Column 40 is the first of its source pixel and row 41 is not, so only the column gap is
        // tested. For gameboy the grid of 0.35 leaves about 166 of 255.
        EXPECT_NEAR(green(at(pixels, 40, 41)), 255 * (1 - grid), 1.5);  // gap column
        EXPECT_NEAR(green(at(pixels, 41, 40)), 255 * (1 - grid), 1.5);  // gap row
        EXPECT_EQ(green(at(pixels, 42, 42)), 255);                      // inside the pixel
    }
}

// The afterglow decays by the persistence rate once the picture goes dark; an equal
// look keeps it, a different one restarts it with the current picture.
TEST_F(GameGLViewTest, PersistenceDecaysByItsRate) {
    for (BuiltInSystem s : {BuiltInSystem::gameboy, BuiltInSystem::vectrex, BuiltInSystem::pet}) {
        float rate = DisplayLook::period(s).persistence;
        GameGLView view(frames_);
        view.setSmoothing(VideoSmoothing::pixels);
        view.setLook(only(&DisplayLook::persistence, rate));
        auto white = flat(256, 240, 0xFFFFFFFF), black = flat(256, 240, 0xFF000000);
        auto pixels = draw(view, white, 256, 240);
        // The first picture is shown at full strength. Mixed with an empty afterglow, white at a
        // rate of 0.55 would reach only about 115.
        EXPECT_EQ(green(at(pixels, 500, 500)), 255);  // first picture: no afterglow yet
        SCOPED_TRACE(rawValue(s));
        for (int k = 1; k <= 4; ++k) {
            pixels = draw(view, black, 256, 240);
            // Black adds nothing, so each frame keeps the rate's share of the last: at 0.55 that
            // is 140, 77, 42 and 23. Stored bytes are rounded each time, hence the tolerance of 2.
            EXPECT_NEAR(green(at(pixels, 500, 500)), 255 * std::pow(rate, k), 2.0) << "frame " << k;
        }
        // A tick without a new picture draws the same afterglow again.
        int passes = view.persistencePasses();
        uint32_t counter = view.frameCounter();
        auto again = draw(view, {}, 256, 240);
        // The afterglow moves on with new pictures and not with ticks; otherwise it would fade
        // faster on a window that redraws more often.
        EXPECT_EQ(view.persistencePasses(), passes);
        EXPECT_EQ(view.frameCounter(), counter + 1);
        EXPECT_EQ(at(again, 500, 500), at(pixels, 500, 500));

        view.setLook(only(&DisplayLook::persistence, rate));  // equal: afterglow goes on
        pixels = draw(view, white, 256, 240);
        // White comes in at 1 - rate, and the four black frames before it have left rate to the
        // 4th, which is multiplied by the rate once more. At 0.55 that is 114.8 + 12.8, about 128.
        EXPECT_NEAR(green(at(pixels, 500, 500)), 255 * (1 - rate) + 255 * std::pow(rate, 5), 2.0);
        view.setLook(only(&DisplayLook::persistence, rate / 2));  // different: starts afresh
        pixels = draw(view, black, 256, 240);
        // Had the old afterglow been kept, half the rate would still leave a visible grey here.
        EXPECT_EQ(green(at(pixels, 500, 500)), 0);
    }
}

TEST_F(GameGLViewTest, CurvatureBendsTheCornersAway) {
    GameGLView view(frames_);
    view.setSmoothing(VideoSmoothing::pixels);
    view.setLook(only(&DisplayLook::curvature, DisplayLook::period(BuiltInSystem::atari2600).curvature));
    auto pixels = draw(view, flat(256, 240, 0xFFFFFFFF), 256, 240);
    // Opposite corners are tested, and the middle as well, so a wholly black window cannot pass.
    EXPECT_EQ(at(pixels, 0, 0), 0xFF000000u);
    EXPECT_EQ(at(pixels, kW - 1, kH - 1), 0xFF000000u);
    EXPECT_EQ(at(pixels, kW / 2, kH / 2), 0xFFFFFFFFu);
    // The edges bow outwards: a few rows at the middle of the top edge fall off the glass.
    EXPECT_EQ(at(pixels, kW / 2, 4), 0xFF000000u);
    // Row 4 is black and row 24 white, so the curved edge lies between them; the exact row is left
    // open.
    EXPECT_EQ(at(pixels, kW / 2, 24), 0xFFFFFFFFu);
}

TEST_F(GameGLViewTest, TintsColourTheScreen) {
    GameGLView view(frames_);
    view.setSmoothing(VideoSmoothing::pixels);
    // This local hides the function of the same name, which is why it is called as ::green below.
    DisplayLook green;
    green.tint = DisplayLook::Tint::gameBoyGreen;
    view.setLook(green);
    // A grey source has equal channels, so any difference between them comes from the tint.
    auto pixels = draw(view, flat(256, 240, 0xFF808080), 256, 240);
    uint32_t p = at(pixels, 500, 500);
    EXPECT_GT(::green(p), red(p) + 25);
    EXPECT_GT(::green(p), blue(p) + 80);

    DisplayLook lcd;
    lcd.tint = DisplayLook::Tint::colourLCD;
    view.setLook(lcd);
    pixels = draw(view, flat(256, 240, 0xFFFF0000), 256, 240);
    p = at(pixels, 500, 500);
    // The source is pure red, so the green and blue found below can only have come from the tint.
    EXPECT_GT(red(p), 180);
    EXPECT_GT(::green(p), 10);  // the LCD's colours bleed into each other
    EXPECT_GT(blue(p), 10);
}

// Every period look drawn from the fixed test picture, kept as PNGs.
TEST_F(GameGLViewTest, EveryPeriodLookRendersTheTestPicture) {
    auto picture = testPicture(256, 240);
    for (BuiltInSystem s : {BuiltInSystem::nes, BuiltInSystem::atari2600, BuiltInSystem::snes, BuiltInSystem::megadrive,
                            BuiltInSystem::c64, BuiltInSystem::pet, BuiltInSystem::gameboy,
                            BuiltInSystem::gameboycolor, BuiltInSystem::gba, BuiltInSystem::virtualBoy,
                            BuiltInSystem::vectrex, BuiltInSystem::lynx}) {
        GameGLView view(frames_);
        // Smoothing is left at the view's default, unlike in the tests that compare exact pixels.
        view.setLook(DisplayLook::period(s));
        draw(view, picture, 256, 240, 8.0 / 7.0);
        // The second draw is the one that is kept, so looks with persistence are shown with an
        // earlier frame mixed in.
        auto pixels = draw(view, picture, 256, 240, 8.0 / 7.0);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        int lit = 0;
        for (uint32_t p : pixels) lit += (p & 0xFFFFFF) != 0;
        // A rough check that more than half the window is not black. At this aspect the picture
        // covers 1024 x 840, so a look may darken or cut off part of it and still pass.
        EXPECT_GT(lit, kW * kH / 2) << rawValue(s);
        save(pixels, "look-" + rawValue(s) + ".png");
    }
}

TEST_F(GameGLViewTest, ANewPictureSizeRestartsTheAfterglow) {
    GameGLView view(frames_);
    view.setSmoothing(VideoSmoothing::pixels);
    view.setLook(only(&DisplayLook::persistence, 0.5f));
    draw(view, flat(256, 240, 0xFFFFFFFF), 256, 240);
    // The second white frame goes through the afterglow that the first one started.
    draw(view, flat(256, 240, 0xFFFFFFFF), 256, 240);
    EXPECT_TRUE(view.afterglowPrimed());
    // 128 x 120 has the same shape and fills the window too, so pixel (500, 500) is still inside
    // the picture.
    auto pixels = draw(view, flat(128, 120, 0xFF000000), 128, 120);
    EXPECT_EQ(green(at(pixels, 500, 500)), 0);  // not half of the white afterglow
    EXPECT_EQ(view.drawn().width, 128);
    // One pass for each of the three pictures, including the one that restarts the afterglow.
    EXPECT_EQ(view.persistencePasses(), 3);
}
