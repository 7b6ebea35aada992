// The home screen's texts in the look's face and weight: monospaced in the retro looks,
// the app's name and titles semibold, as every other screen draws them.
#include "ShellHarness.hpp"

#include "app/shell/ui/BrowsingPages.hpp"
#include "app/shell/ui/UIKit.hpp"

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;

namespace {
// Where the status line's letters begin: the leftmost pixel of the top bar's right half
// that stands out from the bar (the line ends 16 points from the window's right edge).
int statusInkStart(Harness& h) {
    int w = 0, hh = 0;
    auto px = h.window->readPixels(w, hh);
    const uint32_t bar = px[size_t(22) * w + (w - 4)] & 0xFFFFFF;
    auto apart = [](uint32_t a, uint32_t b) {
        int d = 0;
        for (int s = 0; s < 24; s += 8) d += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
        return d;
    };
    for (int x = w / 2; x < w - 8; ++x)
        for (int y = 8; y < 36; ++y)
            if (apart(px[size_t(y) * w + x] & 0xFFFFFF, bar) > 60) return x;
    return w;
}
}  // namespace

TEST(HomeFaces, TheStatusLineTakesTheRetroLooksMonospacedFace) {
    Harness h("home-faces");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.openOneTestGame();
    ui::addBrowsingPages(*h.root, app);
    const std::string status = "iiiiiiiiiiiiiiii";
    for (SystemTheme theme : {SystemTheme::amber, SystemTheme::mono, SystemTheme::line}) {
        SCOPED_TRACE(rawValue(theme));
        app.systemTheme = theme;
        app.notice = status;
        h.frames(4);
        h.shot("home-faces-" + rawValue(theme));
        int w = 0, hh = 0;
        h.window->readPixels(w, hh);
        const double drawn = double(w - 16 - statusInkStart(h));
        TextStyle mono{13};
        mono.mono = true;
        TextStyle proportional{13};
        auto widthIn = [&](const TextStyle& st) {
            return double(ui::Fonts::face(st, 13)->CalcTextSizeA(13, FLT_MAX, 0, status.c_str()).x);
        };
        const double expected = widthIn(theme == SystemTheme::line ? proportional : mono);
        const double other = widthIn(theme == SystemTheme::line ? mono : proportional);
        ASSERT_GT(std::abs(expected - other), 20) << "the two faces must tell apart";
        EXPECT_LT(std::abs(drawn - expected), std::abs(drawn - other))
            << "drawn " << drawn << " points wide; the look's face gives " << expected << ", the other " << other;
    }
}

// Ten-point text keeps its hyphens wherever it lands between pixel rows ("CD-i", not
// "CD i", under the games grid's cards): the hyphen's stroke is drawn, not lost when the
// face baked for larger text is scaled down.
TEST(HomeFaces, TenPointTextKeepsItsHyphens) {
    Harness h("faces-hyphen");
    SKIP_WITHOUT_WINDOW(h);
    h.open();
    h.frames(1);
    ImFont* face = ui::Fonts::face(ui::style(10), 10);
    const float left = 20, dWidth = face->CalcTextSizeA(10, FLT_MAX, 0, "CD").x,
                hyphen = face->CalcTextSizeA(10, FLT_MAX, 0, "CD-").x - dWidth;
    for (float offset : {0.0f, 0.2f, 0.4f, 0.5f, 0.6f, 0.8f}) {
        SCOPED_TRACE(offset);
        h.window->pumpEvents(nullptr);
        h.window->beginFrame();
        glViewport(0, 0, h.window->drawableWidth(), h.window->drawableHeight());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui::GetForegroundDrawList()->AddText(face, 10, ImVec2(left, 20 + offset), IM_COL32_WHITE, "CD-i");
        h.window->endFrame();
        int w = 0, hh = 0;
        auto px = h.window->readPixels(w, hh);
        int brightest = 0;
        for (int y = 18; y < 36; ++y)
            for (int x = int(std::ceil(left + dWidth)); x < int(left + dWidth + hyphen); ++x)
                brightest = std::max(brightest, int(px[size_t(y) * w + x] & 0xFF));
        EXPECT_GT(brightest, 110) << "the hyphen is hardly drawn";
    }
}
