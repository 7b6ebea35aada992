// The toast's capsule drawn into a real window at moments the test chooses: it comes in
// from 90 % of its size with a fade over 0.15 s and goes the same way over 0.3 s.
#include "app/screens/ui/ToastDrawing.hpp"

#include "app/shell/Palette.hpp"
#include "app/shell/ui/Parts.hpp"
#include "platform/gui/Window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vantile::screens::ui {
namespace {

// Both stay 0 when no pixel differs from the ground, which is how the test recognises a frame with
// no toast in it.
struct Seen {
    int width = 0;       // of everything that differs from the ground, points across
    int fill = 0;        // the capsule's fill near its left end, one channel (the ground is 128)
};

class ToastWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under Xvfb to test drawing";
        // SDL's dummy driver shows no real window, so the setting is dropped and SDL picks a
        // driver itself.
        if (const char* d = std::getenv("SDL_VIDEODRIVER"); d && std::strcmp(d, "dummy") == 0) unsetenv("SDL_VIDEODRIVER");
        platform::Window::Options options;
        options.width = 640;
        options.height = 240;
        options.vsync = false;
        std::string why;
        window_ = platform::Window::open(options, why);
        if (!window_) GTEST_SKIP() << why;
        shell::ui::Fonts::install();
    }

    Seen draw(Toast& toast, double now) {
        window_->pumpEvents([](const SDL_Event&) {});
        window_->beginFrame();
        float w = float(window_->width()), h = float(window_->height());
        shell::ui::beginLayer("toast", w, h);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // All three channels are 128, so the 0x808080 comparisons below hold whichever order red
        // and blue are stored in.
        dl->AddRectFilled({0, 0}, {w, h}, IM_COL32(128, 128, 128, 255));
        drawToast(dl, ImGui::GetFont(), {0, 0}, {w, h}, toast, now);
        shell::ui::endLayer();
        window_->endFrame();
        int pw = 0, ph = 0;
        auto px = window_->readPixels(pw, ph);
        Seen seen;
        int left = pw, right = -1, row = -1;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                if ((px[size_t(y) * pw + x] & 0xFFFFFF) != 0x808080) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    // Rows are scanned from the top, so the first one that differs is the
                    // capsule's top edge.
                    if (row < 0) row = y;
                }
        if (right < 0) return seen;
        seen.width = right - left + 1;
        // The capsule's vertical centre, a few points in from its left end.
        int top = row, bottom = row;
        // Walks down the middle column without stopping at the first ground pixel. The last
        // differing row wins, so a gap in between cannot cut the height short.
        for (int y = row; y < ph; ++y)
            if ((px[size_t(y) * pw + (left + right) / 2] & 0xFFFFFF) != 0x808080) bottom = y;
        // Eight pixels in is past the left edge of the shape. The low byte is a single channel,
        // enough for a grey fill.
        seen.fill = int(px[size_t((top + bottom) / 2) * pw + left + 8] & 0xFF);
        return seen;
    }

    std::unique_ptr<platform::Window> window_;
};

TEST_F(ToastWindow, TheCapsuleComesInAndGoesOutScaledAndFaded) {
    Toast toast;
    toast.set("Cover Flow", 10.0);
    // The settled toast is measured first, as the yardstick for the rest. The times then jump back
    // to 10.0, so drawing has to depend on the toast and `now`, not on the order of frames.
    Seen whole = draw(toast, 11.0);
    ASSERT_GT(whole.width, 100);
    // 128 * (1 - 199 / 255) is about 28.1, cut to 28, so 25 to 31 passes.
    EXPECT_NEAR(whole.fill, int(128 * (1 - 199 / 255.0)), 3) << "black at 78 % over the ground";

    EXPECT_EQ(draw(toast, 10.0).width, 0) << "at the change it has not come in yet";
    // 0.05 s is a third of the way through coming in.
    Seen coming = draw(toast, 10.05);
    EXPECT_GT(coming.width, whole.width * 0.9 - 2);
    EXPECT_LT(coming.width, whole.width - 2) << "smaller while coming in";
    EXPECT_GT(coming.fill, whole.fill + 5) << "fainter while coming in";
    EXPECT_LT(coming.fill, 126);
    Seen in = draw(toast, 10.15);
    EXPECT_NEAR(in.width, whole.width, 1) << "whole 0.15 s after the change";
    EXPECT_NEAR(in.fill, whole.fill, 1);

    EXPECT_NEAR(draw(toast, 11.49).width, whole.width, 1) << "up until 1.5 s after the change";
    // The hide falls at 11.5, so this is 0.1 s into the 0.3 s of leaving.
    Seen going = draw(toast, 11.6);
    EXPECT_LT(going.width, whole.width - 2) << "smaller while going";
    EXPECT_GT(going.width, whole.width * 0.9 - 2);
    EXPECT_GT(going.fill, whole.fill + 5) << "fainter while going";
    Seen later = draw(toast, 11.75);
    EXPECT_LE(later.width, going.width);
    EXPECT_GE(later.fill, going.fill);
    EXPECT_EQ(draw(toast, 11.8).width, 0) << "gone 0.3 s after its hide";
}

}  // namespace
}  // namespace vantile::screens::ui
