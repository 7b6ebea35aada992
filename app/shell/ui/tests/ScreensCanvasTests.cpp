// The browsing views' touch targets over ImGui without a window: a tap, a long press
// (held 0.45 s without moving more than 10 points) that fires once and whose lift is
// not also a tap, and presses that are neither.
#include "app/shell/ui/ScreensCanvas.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantile::shell::ui {
namespace {

using screens::ui::Touch;

// Mouse steps, one per frame: where the pointer is, whether the button is down, and the
// frame's length.
struct Step {
    float x, y;
    bool down;
    double seconds = 1.0 / 60;
};

std::vector<Touch> play(const std::vector<Step>& steps) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ScreensCanvas canvas;
    std::vector<Touch> out;
    for (const auto& s : steps) {
        io.DeltaTime = float(s.seconds);
        io.MousePos = ImVec2(s.x, s.y);
        io.MouseDown[0] = s.down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        out.push_back(canvas.touch("row", {100, 100, 300, 64}));
        ImGui::End();
        ImGui::EndFrame();
    }
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    return out;
}

TEST(ScreensCanvas, TapsAndLongPresses) {
    const Touch n = Touch::none, tap = Touch::tap, lp = Touch::longPress;
    struct Row {
        const char* what;
        std::vector<Step> steps;
        std::vector<Touch> expected;
    };
    const Row rows[] = {
        {"a tap", {{150, 130, false}, {150, 130, true}, {150, 130, false}}, {n, n, tap}},
        {"held 0.5 s: one long press, and the lift is not a tap",
         {{150, 130, false}, {150, 130, true}, {150, 130, true, 0.2}, {150, 130, true, 0.2}, {150, 130, true, 0.2},
          {150, 130, true, 0.2}, {150, 130, false}},
         {n, n, n, n, lp, n, n}},
        {"held long but moved 20 points: no long press",
         {{150, 130, false}, {150, 130, true}, {170, 130, true, 0.3}, {170, 130, true, 0.3}, {170, 130, true, 0.3}},
         {n, n, n, n, n}},
        {"let go outside: nothing",
         {{150, 130, false}, {150, 130, true}, {150, 300, true}, {150, 300, false}}, {n, n, n, n}},
        {"a second press after a long one taps again",
         {{150, 130, false}, {150, 130, true}, {150, 130, true, 0.5}, {150, 130, true, 0.1}, {150, 130, false},
          {150, 130, true}, {150, 130, false}},
         {n, n, lp, n, n, n, tap}},
    };
    for (const auto& r : rows) EXPECT_EQ(play(r.steps), r.expected) << r.what;
}

}  // namespace
}  // namespace vantile::shell::ui
