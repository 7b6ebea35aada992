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

using namespace vantile::platform;

// Needs a display (Xvfb in CI); skips without one.
TEST(Window, DrawsGLAndImGuiAndSavesAScreenshot) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under Xvfb to test the window";
    std::string error;
    auto window = Window::open({"Vantile test", 320, 200, false}, error);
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
    auto window = Window::open({"Vantile test", 320, 200, false}, error);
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
