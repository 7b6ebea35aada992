// The manual viewer in the screens' look: the palette's background behind the bars and
// the title semibold in the palette's text colour.
#include "ShellHarness.hpp"

#include "app/shell/ui/UIKit.hpp"

#include <fstream>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;
namespace fs = std::filesystem;

namespace {
// Ink of the title band [0, 420) × [0, 48): how far each pixel lies above the ground.
long ink(Harness& h, uint32_t ground) {
    // Reads back the last frame drawn, so each measurement has to be taken before another frame
    // replaces it. Brightness is the plain sum of the three channels, 0 to 765: a white pixel on a
    // ground of 0x101010 adds 765 - 48 = 717. Pixels darker than the ground count as zero, so the
    // measure only works for text lighter than its ground.
    int w = 0, hh = 0;
    auto px = h.window->readPixels(w, hh);
    auto luma = [](uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); };
    long sum = 0;
    for (int y = 0; y < std::min(hh, 48); ++y)
        for (int x = 0; x < std::min(w, 420); ++x) sum += std::max(0, luma(px[size_t(y) * w + x]) - luma(ground));
    return sum;
}
}  // namespace

TEST(ManualWindow, TheViewerTakesTheLooksGroundAndASemiboldTitleInTheTextColour) {
    Harness h("manual-look");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.open();
    h.frames(3);
    const fs::path pdf = h.f.documents() / "look.pdf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the viewer is asked to open it.
    std::ofstream(pdf, std::ios::binary)
        << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>\nendobj\n"
           "4 0 obj\n<< /Length 21 >>\nstream\n0 0 1 rg 0 0 100 100 re f\nendstream\nendobj\n"
           "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const std::string title = "Manual Of The Hill Game";
    app.manual = session::ManualRequest{1, pdf, title};
    h.frames(3);
    ASSERT_NE(h.root->manualView(), nullptr);
    h.shot("manual-look");
    const uint32_t ground = Palette::background(), text = Palette::text();
    int w = 0, hh = 0;
    h.window->readPixels(w, hh);
    EXPECT_EQ(h.pixel(w - 4, 4), ground) << "the title bar's ground";
    EXPECT_EQ(h.pixel(w - 4, hh - 4), ground) << "the bottom bar's ground";
    EXPECT_GT(countColour(h, 0, 0, 420, 48, text), 40) << "the title is not in the palette's text colour";
    const long semibold = ink(h, ground);

    // The same title in the regular face, where the viewer draws it, for comparison.
    app.manual = std::nullopt;
    h.frames(2);
    // This frame is driven by hand instead of through h.frames: the test clears it to the
    // palette's ground and adds the one line of text itself. At 18 pixels from y = 15 the title
    // lies inside the 48 rows that ink sums.
    h.window->pumpEvents(nullptr);
    h.window->beginFrame();
    glViewport(0, 0, h.window->drawableWidth(), h.window->drawableHeight());
    glClearColor(((ground >> 16) & 0xFF) / 255.0f, ((ground >> 8) & 0xFF) / 255.0f, (ground & 0xFF) / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui::GetForegroundDrawList()->AddText(ui::Fonts::face(ui::style(18), 18), 18, ImVec2(16, 15), ui::colour(text),
                                            title.c_str());
    h.window->endFrame();
    const long regular = ink(h, ground);
    // Without this check a title that drew nothing would let the ratio below pass on any ink at
    // all.
    ASSERT_GT(regular, 0);
    EXPECT_GT(double(semibold), 1.15 * double(regular)) << "the title is not drawn semibold";
}
