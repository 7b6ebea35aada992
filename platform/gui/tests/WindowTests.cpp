#include "platform/gui/Window.hpp"

#include "emukit/PNG.hpp"
#include "platform/Files.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace vantile::platform;

namespace {
// A small window without vsync, its passes as fast as they come.
Window::Options smallWindow() {
    Window::Options options;
    options.title = "Vantile test";
    options.width = 320;
    options.height = 200;
    options.vsync = false;
    return options;
}
}  // namespace

// Needs a display (Xvfb in CI); skips without one.
TEST(Window, DrawsGLAndImGuiAndSavesAScreenshot) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under Xvfb to test the window";
    std::string error;
    auto window = Window::open(smallWindow(), error);
    if (!window) GTEST_SKIP() << error;
    auto file = std::filesystem::temp_directory_path() / ("vantile-window-" + std::to_string(getpid()) + ".png");
    for (int frame = 0; frame < 3; ++frame) {
        window->pumpEvents(nullptr);
        window->beginFrame();
        glViewport(0, 0, window->drawableWidth(), window->drawableHeight());
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(20, 20), IM_COL32(0, 255, 0, 255));
        if (frame == 2) window->saveScreenshot(file);
        window->endFrame();
    }
    ASSERT_TRUE(window->screenshotSaved());
    auto png = readFile(file);
    ASSERT_TRUE(png);
    auto image = vantile::PNG::decode(*png);
    ASSERT_TRUE(image);
    auto at = [&](int x, int y) {
        const uint8_t* p = &image->rgba[(static_cast<size_t>(y) * image->width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(5, 5), (std::array<int, 3>{0, 255, 0}));     // ImGui over the picture, top left
    EXPECT_EQ(at(100, 100), (std::array<int, 3>{255, 0, 0}));  // the GL clear
    std::filesystem::remove(file);
}

// A Return pressed and released before the next frame (automated or remote input, a
// fast typist) still ends a text field's entry.
TEST(Window, KeyPressAndReleaseInOneFrameStillReachesTheField) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under Xvfb to test the window";
    std::string error;
    auto window = Window::open(smallWindow(), error);
    if (!window) GTEST_SKIP() << error;
    std::string value = "name";
    int returns = 0;
    auto frame = [&](int n) {
        window->pumpEvents(nullptr);
        window->beginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
        if (n == 0) ImGui::SetKeyboardFocusHere();
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", value.c_str());
        if (ImGui::InputText("##name", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue)) ++returns;
        value = buffer;
        ImGui::End();
        window->endFrame();
    };
    for (int n = 0; n < 3; ++n) frame(n);
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        e.key.keysym.sym = SDLK_RETURN;
        e.key.windowID = SDL_GetWindowID(window->sdlWindow());
        SDL_PushEvent(&e);
    }
    for (int n = 3; n < 6; ++n) frame(n);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(value, "name");
}

// A window given a pass clock draws its passes at that clock's seconds, not the
// machine's: a glide or a double click takes the same passes on a busy machine as on an
// idle one. A clock that stands still still moves ImGui on (it asserts otherwise).
TEST(Window, APassClockGivesImGuiItsTime) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under Xvfb to test the window";
    double clock = 100;
    Window::Options options = smallWindow();
    options.passClock = [&] { return clock; };
    std::string error;
    auto window = Window::open(options, error);
    if (!window) GTEST_SKIP() << error;
    std::vector<double> times;
    auto pass = [&] {
        window->pumpEvents(nullptr);
        window->beginFrame();
        times.push_back(ImGui::GetTime());
        window->endFrame();
    };
    pass();  // the first pass, with no pass before it, is a 60th of a second
    for (double step : {0.5, 0.25, 0.0, 2.0}) {
        clock += step;
        pass();
    }
    ASSERT_EQ(times.size(), 5u);
    EXPECT_NEAR(times[0], 1.0 / 60, 1e-6);
    EXPECT_NEAR(times[1] - times[0], 0.5, 1e-6);
    EXPECT_NEAR(times[2] - times[1], 0.25, 1e-6);
    EXPECT_GT(times[3], times[2]);
    EXPECT_NEAR(times[3] - times[2], 0.0, 1e-4);
    EXPECT_NEAR(times[4] - times[3], 2.0, 1e-4);
}

// A window fits the display's usable area with its frame: the default 1280 x 800 on the
// small laptop screens, where it would lose its bottom (the hint bar) under the panel or
// off the screen, and a kept place that a smaller or another screen no longer holds.
TEST(WindowPlace, FitsTheUsableAreaFrameAndAll) {
    struct Case {
        const char* what;
        WindowRect usable, wanted;
        WindowFrame frame;
        bool keep;
        WindowRect fitted;
    } cases[] = {
        {"room to spare: centred", {0, 0, 1920, 1080}, {0, 0, 1280, 800}, {}, false, {320, 140, 1280, 800}},
        {"1280x800 screen, top panel and title bar", {0, 27, 1280, 773}, {0, 0, 1280, 800}, {30, 1, 1, 1}, false,
         {1, 57, 1278, 742}},
        {"1366x768 screen, bottom panel", {0, 0, 1366, 728}, {0, 0, 1280, 800}, {}, false, {43, 0, 1280, 728}},
        {"a kept place stays", {0, 0, 1920, 1080}, {100, 80, 900, 600}, {}, true, {100, 80, 900, 600}},
        {"a kept place past the edge comes back", {0, 0, 1366, 768}, {900, 500, 900, 600}, {}, true,
         {466, 168, 900, 600}},
        {"a second screen's place", {1920, 0, 1280, 1024}, {2000, 100, 800, 600}, {20, 0, 0, 0}, true,
         {2000, 100, 800, 600}},
        {"a kept size too large for a smaller screen", {0, 0, 1280, 800}, {50, 40, 1600, 1000}, {}, true,
         {0, 0, 1280, 800}},
    };
    for (const auto& c : cases) EXPECT_EQ(fitWindow(c.usable, c.wanted, c.frame, c.keep), c.fitted) << c.what;
}
