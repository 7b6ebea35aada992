// The pad, the on-screen keyboard and the manual viewer in a real window (Xvfb in CI);
// the pictures are kept in the test output folder for a look.
#include "app/session/ui/ManualView.hpp"
#include "app/session/ui/TouchPadDrawing.hpp"

#include "app/session/ui/GameScreen.hpp"
#include "app/session/ui/tests/GLTestWindow.hpp"
#include "emukit/InputSpec.hpp"
#include "emukit/StubCore.hpp"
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

// Where the game screen's pad puts the first control `wanted` picks, laid out as the
// screen lays out its NES pad.
TouchRect padControl(GameScreen& screen, const std::function<bool(const TouchControl&)>& wanted) {
    TouchPadView probe;
    probe.setBounds({double(screen.frame().width), double(screen.frame().height)}, {});
    probe.topInset = screen.frame().padTopInset;
    probe.setControls(TouchLayout::controls(BuiltInSystem::nes, false));
    for (const auto& c : probe.controls())
        if (wanted(c)) return probe.rect(c);
    return {};
}

}  // namespace

TEST(TouchScreensWindow, PadKeyboardAndManualDrawInAWindow) {
    std::string error;
    auto window = gltest::openTestWindow(844, 390, error);
    if (!window) GTEST_SKIP() << error;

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

// The game screen with the app's layers: a mouse press on the pad's A button presses
// the emulated A; a press on the picture reaches nothing else; Escape-free keys go to
// the bindings through the hardware keyboard bridge.
TEST(TouchScreensWindow, GameScreenLayersPressEmulatedButtons) {
    std::string error;
    auto window = gltest::openTestWindow(390, 844, error);
    if (!window) GTEST_SKIP() << error;
    auto session = std::make_shared<GameSession>(
        std::make_unique<StubCore>(BuiltInSystem::nes, "NES", 256, 240, 60, 1), "NES", std::nullopt);
    GameScreen screen(session, nullptr, standardScreenParts());
    screen.appear();
    for (int i = 0; i < 2; ++i) {
        window->pumpEvents(nullptr);
        window->beginFrame();
        screen.draw(*window);
        window->endFrame();
    }
    uint32_t aBit = 0, bBit = 0;
    for (const auto& b : inputSpec(BuiltInSystem::nes).buttons) {
        if (b.id == "a") aBit = b.mask();
        if (b.id == "b") bBit = b.mask();
    }
    // Where the pad put A in this window.
    const TouchRect a = padControl(screen, [](const TouchControl& c) { return c.label == "A"; });
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = int(a.midX());
    e.button.y = int(a.midY());
    screen.handleEvent(e);
    EXPECT_EQ(session->input().state(0) & aBit, aBit);
    e.type = SDL_MOUSEBUTTONUP;
    screen.handleEvent(e);
    EXPECT_EQ(session->input().state(0) & aBit, 0u);
    // Z (key 6) holds b through the bindings.
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.scancode = SDL_SCANCODE_Z;
    screen.handleEvent(k);
    EXPECT_EQ(session->input().state(0) & bBit, bBit);
    k.type = SDL_KEYUP;
    screen.handleEvent(k);
    EXPECT_EQ(session->input().state(0) & bBit, 0u);
    screen.disappear();
}

// The pad's right arm held while Escape opens the menu, then let go over the open menu:
// the release still reaches the pad, so the character stops once the game resumes
// (before, the menu swallowed it and the game walked right with nothing held).
TEST(TouchScreensWindow, PadReleaseUnderTheOpenMenuReachesThePad) {
    std::string error;
    auto window = gltest::openTestWindow(390, 844, error);
    if (!window) GTEST_SKIP() << error;
    auto session = std::make_shared<GameSession>(
        std::make_unique<StubCore>(BuiltInSystem::nes, "NES", 256, 240, 60, 1), "NES", std::nullopt);
    GameScreen screen(session, nullptr, standardScreenParts());
    screen.appear();
    auto pass = [&] {
        window->pumpEvents(nullptr);
        window->beginFrame();
        screen.draw(*window);
        window->endFrame();
    };
    pass();
    pass();
    uint32_t rightBit = 0;
    for (const auto& b : inputSpec(BuiltInSystem::nes).buttons)
        if (b.id == "right") rightBit = b.mask();
    ASSERT_NE(rightBit, 0u);
    const TouchRect pad =
        padControl(screen, [](const TouchControl& c) { return c.shape == TouchControl::Shape::dpad; });
    ASSERT_GT(pad.width, 0);

    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = int(pad.x + pad.width * 0.9);  // the right arm
    press.button.y = int(pad.midY());
    screen.handleEvent(press);
    pass();
    ASSERT_EQ(session->input().state(0) & rightBit, rightBit);

    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    screen.handleEvent(escape);
    pass();
    ASSERT_TRUE(screen.menuOpen());

    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    screen.handleEvent(release);
    pass();
    EXPECT_TRUE(screen.menuOpen()) << "the release was the pad's, not a tap on the menu";
    screen.resume();
    pass();
    EXPECT_EQ(session->input().state(0) & rightBit, 0u);
    screen.disappear();
}
