// A game's manual from the game menu: the viewer covers the game, shows the pages and
// closes on Escape back to the menu, whose keys work again.
#include "ShellHarness.hpp"

#include "app/session/ui/GameMenuView.hpp"
#include "app/session/ui/GameScreen.hpp"
#include "emukit/testing/TestCore.hpp"

#include <fstream>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;
namespace fs = std::filesystem;

namespace {

// A one-page PDF, 200 × 100 points, filled with pure blue.
std::string bluePagePDF() {
    std::string content = "0 0 1 rg 0 0 200 100 re f";
    // Object n stands at index n - 1, which references such as 2 0 R rely on. /Length is taken
    // from the content itself, 25 bytes here, so the two stay in step when the drawing changes.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is noted before the object is appended, because the cross-reference table
        // must point at the object's first byte: object 1 begins at 9, right after the header
        // line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // A cross-reference entry is exactly 20 bytes, trailing space and newline included; the
        // first one reads 0000000009 00000 n.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

TEST(ManualWindow, TheMenusManualShowsItsPagesAndClosesBackToAMenuTheKeysMove) {
    Harness h("manual-from-menu");
    SKIP_WITHOUT_WINDOW(h);
    AppModel& app = h.openOneTestGame();
    ASSERT_EQ(app.library().gameCount(), 1);
    const library::Game game = app.library().allGames().front();
    fs::path manuals = h.f.documents() / "Vantile" / "Media" / "manual" / game.systemID;
    fs::create_directories(manuals);
    std::ofstream(manuals / session::manualFileName({game.systemID, game.title, game.canonical, game.fileTitle()}),
                  std::ios::binary)
        << bluePagePDF();

    app.launch(game);
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr && h.root->gameScreen() != nullptr; }));
    h.frames(3);
    session::GameScreen* screen = h.root->gameScreen();
    h.key(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(app.gameMenuOpen());
    // The cast to a reference throws if the layer is not the game menu. The reference is used
    // until the end of the test, so the menu view has to live on beneath the manual.
    auto& menu = dynamic_cast<session::GameMenuView&>(*screen->menuLayer()).menu();
    using Item = session::GameMenu::Item;
    // The bound of 12 ends the loop when the menu has no Manual entry; the assertion below then
    // fails instead of the test hanging.
    for (int i = 0; i < 12 && menu.items()[size_t(menu.selection)] != Item::manual; ++i) h.key(SDL_SCANCODE_RIGHT);
    ASSERT_EQ(menu.items()[size_t(menu.selection)], Item::manual);

    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(app.manual()) << "Enter on Manual publishes no manual";
    h.frames(2);
    ASSERT_NE(h.root->manualView(), nullptr) << "no viewer presented";
    EXPECT_EQ(h.root->manualView()->document().pageCount(), 1);
    h.shot("manual-open");
    // The page fills the window's width less its margins, under the title bar: the
    // middle of the window is the page's blue.
    int w = 0, hh = 0;
    h.window->readPixels(w, hh);
    // The page is twice as wide as it is high, so at a width of w - 16 half its height is (w - 16)
    // / 4. With w = 1280 that is 316, and the probe lies at y = 48 + 8 + 316 = 372.
    EXPECT_EQ(h.pixel(w / 2, 48 + 8 + (w - 16) / 4), 0x0000FFu) << "the page is not shown";
    EXPECT_GT(countColour(h, 0, 0, w, hh, 0x0000FF), w * hh / 8);

    // Keys inside the manual leave the menu alone.
    const int selection = menu.selection;
    h.key(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(menu.selection, selection) << "the menu moved under the manual";

    h.key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(app.manual()) << "Escape did not close the manual";
    h.frames(1);
    EXPECT_EQ(h.root->manualView(), nullptr);
    EXPECT_TRUE(app.gameMenuOpen()) << "the menu closed with the manual";
    // Holds only while neither the menu nor the game beneath draws pure blue. The size is still
    // the one read while the manual was open.
    EXPECT_EQ(countColour(h, 0, 0, w, hh, 0x0000FF), 0) << "the page is still drawn";
    h.shot("manual-closed");
    h.key(SDL_SCANCODE_LEFT);
    EXPECT_NE(menu.selection, selection) << "the arrows no longer move the menu";
    h.key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(app.gameMenuOpen()) << "Escape no longer closes the menu";
}
