// The pad, the on-screen keyboard and the manual viewer in a real window (Xvfb in CI);
// the pictures are kept in the test output folder for a look.
#include "app/session/ui/ManualView.hpp"
#include "app/session/ui/TouchPadDrawing.hpp"

#include "platform/gui/Window.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vantile;
using namespace vantile::session;
namespace fs = std::filesystem;

namespace {
fs::path outputFolder() {
#ifdef VANTILE_TEST_OUTPUT
    fs::path dir = VANTILE_TEST_OUTPUT;
#else
    fs::path dir = fs::temp_directory_path() / "vantile-test-output";
#endif
    fs::create_directories(dir);
    return dir;
}

// Draws a few frames with `draw` and returns the last one's pixels (0xAARRGGBB).
std::vector<uint32_t> render(platform::Window& window, const std::function<void()>& draw, const fs::path& png) {
    std::vector<uint32_t> pixels;
    for (int frame = 0; frame < 3; ++frame) {
        window.pumpEvents(nullptr);
        window.beginFrame();
        glViewport(0, 0, window.drawableWidth(), window.drawableHeight());
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        draw();
        if (frame == 2) window.saveScreenshot(png);
        window.endFrame();
    }
    int w, h;
    pixels = window.readPixels(w, h);
    return pixels;
}

const char* kBluePagePDF =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>\nendobj\n"
    "4 0 obj\n<< /Length 21 >>\nstream\n0 0 1 rg 0 0 100 100 re f\nendstream\nendobj\n"
    "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}  // namespace

TEST(TouchScreensWindow, PadKeyboardAndManualDrawInAWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under Xvfb to test the window";
    std::string error;
    auto window = platform::Window::open({"Vantile touch test", 844, 390, false}, error);
    if (!window) GTEST_SKIP() << error;
    setTouchCaptionFont(window->bodyFont());

    TouchPadView pad;
    pad.setBounds({844, 390}, {});
    pad.setControls(TouchLayout::controls(BuiltInSystem::snes, false));
    TouchRect a;
    for (const auto& c : pad.controls())
        if (c.label == "A") a = pad.rect(c);
    pad.update({{1, a.midX(), a.midY(), Touch::Phase::began, 0}}, false);
    auto pixels = render(*window, [&] { drawTouchPad(ImGui::GetForegroundDrawList(), pad); }, outputFolder() / "touch-pad-snes.png");
    ASSERT_EQ(pixels.size(), size_t(844) * 390);
    // The lit A button is reddish over the grey background.
    uint32_t centre = pixels[size_t(a.midY()) * 844 + size_t(a.midX() + a.width / 4)];
    EXPECT_GT((centre >> 16) & 0xFF, (centre & 0xFF) + 40);

    KeyboardView keyboard;
    keyboard.setBounds({844, 390}, {});
    render(*window, [&] { drawKeyboard(ImGui::GetForegroundDrawList(), keyboard); }, outputFolder() / "keyboard.png");

    fs::path pdf = outputFolder() / "blue-page.pdf";
    std::ofstream(pdf, std::ios::binary) << kBluePagePDF;
    ManualView manual(pdf, "Blue Manual");
    ASSERT_TRUE(manual.document().readable());
    pixels = render(*window, [&] { manual.draw(844, 390); }, outputFolder() / "manual.png");
    uint32_t mid = pixels[size_t(120) * 844 + 422];
    EXPECT_EQ(mid & 0xFFFFFF, 0x0000FFu);
}
