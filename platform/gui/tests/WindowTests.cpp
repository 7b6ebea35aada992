#include "platform/gui/Window.hpp"

#include "emukit/PNG.hpp"
#include "platform/Files.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <gtest/gtest.h>
#include <imgui.h>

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
